/*
 * Moves a curve by a signed distance along a caller's direction, choosing the method by the kind
 * of curve. A line is rebuilt from its two moved ends and an arc gets a new radius, while a NURBS
 * curve is sampled, refitted as a cubic and measured against the exact offset. The remaining kinds
 * are refused with an error that names them.
 */
#include "quillmont-anvilcrest/spline_fits/wall_curve_offset.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/spline_fits/point_rows_fit.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr std::string_view kWallArcGone = "too thick: a wall's arc is gone";
constexpr std::string_view kCurveOffsetNotFitted = "a free-form wall's offset cannot be fitted";
constexpr std::string_view kCurveOffsetNotMatched =
    "a free-form wall's offset cannot be matched within the tolerance";
constexpr std::string_view kCurveOffsetTooManyPoles =
    "a free-form wall's curve has too many poles to offset";

KernelResult<Curve> offset_nurbs(const Curve& curve, const NurbsCurve& nurbs, double d,
                                 const OffsetDirection& direction, double tolerance) {
    const std::uint64_t poles = nurbs.poles.size();
    // Tested before the multiplication by 8 below, which bounds both the sample count and the size
    // of the fit.
    if (poles >= kOffsetCurveMaxPoles)
        return kernel_error(KernelError::Shell{kCurveOffsetTooManyPoles});
    // The number of intervals is eight per pole but at least 24: 3 poles give 24 intervals, 4
    // poles give 32, and there is one sample more than intervals.
    const std::uint64_t m = 8 * poles >= 25 ? 8 * poles : 24;
    const auto [t0, t1] = curve_domain(curve);
    // The true offset at a parameter of the original curve, used both for the samples and for the
    // check.
    const auto exact = [&](double s) { return curve_point(curve, s) + d * direction(s); };
    const auto md = static_cast<double>(m);
    std::vector<Vec3> samples;
    std::vector<double> params;
    samples.reserve(m + 1);
    params.reserve(m + 1);
    for (std::uint64_t j = 0; j <= m; ++j) {
        const double f = static_cast<double>(j);
        samples.push_back(exact(t0 + f * (t1 - t0) / md));
        params.push_back(j == m ? 1.0 : f / md);
    }
    auto fitted = fit_cubic_through_points(samples, params);
    if (!fitted) return kernel_error(KernelError::Shell{kCurveOffsetNotFitted});
    double worst = 0.0;
    for (std::uint64_t i = 0; i < m; ++i) {
        const double fi = static_cast<double>(i);
        const double s0 = t0 + fi * (t1 - t0) / md;
        const double s1 = t0 + (fi + 1.0) * (t1 - t0) / md;
        // The fit passes through the samples, so its error shows between them. The fitted curve
        // runs over 0..1 and the original over t0..t1, so each midpoint is computed in its own
        // range.
        const double u = (params[i] + params[i + 1]) * 0.5;
        const double gap = distance(nurbs_curve_point(*fitted, u), exact((s0 + s1) * 0.5));
        worst = std::fmax(worst, gap);
    }
    if (worst > tolerance) return kernel_error(KernelError::Shell{kCurveOffsetNotMatched});
    return Curve{Curve::Nurbs{std::move(*fitted)}};
}

}  // namespace

KernelResult<Curve> offset_wall_curve(const Curve& curve, double d,
                                      const OffsetDirection& direction, double tolerance) {
    return std::visit(
        [&](const auto& c) -> KernelResult<Curve> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Curve::Line>) {
                const auto [t0, t1] = curve_domain(curve);
                // The direction is read at the two ends alone; whatever it does in between has no
                // effect on the result.
                return Curve{Curve::Line{curve_point(curve, t0) + d * direction(t0),
                                         curve_point(curve, t1) + d * direction(t1)}};
            } else if constexpr (std::is_same_v<T, Curve::Circle>) {
                // The direction at the middle of the arc stands for the whole arc, and its part
                // along the radius changes the radius. With radius 5, d = 2 and a unit direction
                // towards the centre, r is 5 - 2 = 3; with d = 6 it would be -1, which is refused.
                const double tm = (c.t0 + c.t1) * 0.5;
                const Vec3 radial = curve_point(curve, tm) - c.frame.origin;
                const double len = length(radial);
                const Vec3 u = len > 1e-30 ? radial / len : Vec3{0.0, 0.0, 1.0};
                const double r = c.radius + d * dot(direction(tm), u);
                // NaN radii fail too: tolerance >= NaN is false, so test the kept case.
                if (!(r > tolerance)) return kernel_error(KernelError::Shell{kWallArcGone});
                // The copy keeps the frame and the parameter range, so the new arc is concentric
                // and its ends stay at the same angles.
                Curve::Circle out = c;
                out.radius = r;
                return Curve{out};
            } else if constexpr (std::is_same_v<T, Curve::Nurbs>) {
                return offset_nurbs(curve, c.curve, d, direction, tolerance);
            } else if constexpr (std::is_same_v<T, Curve::Ellipse>) {
                return kernel_error(KernelError::UnsupportedCurve{"Ellipse"});
            } else if constexpr (std::is_same_v<T, Curve::Parabola>) {
                return kernel_error(KernelError::UnsupportedCurve{"Parabola"});
            } else if constexpr (std::is_same_v<T, Curve::Hyperbola>) {
                return kernel_error(KernelError::UnsupportedCurve{"Hyperbola"});
            } else if constexpr (std::is_same_v<T, Curve::Sampled>) {
                return kernel_error(KernelError::UnsupportedCurve{"Sampled"});
            } else if constexpr (std::is_same_v<T, Curve::Trimmed>) {
                return kernel_error(KernelError::UnsupportedCurve{"Trimmed"});
            } else {
                // A kind added to Curve without a branch above must have a kind_text member, or
                // this does not compile.
                return kernel_error(KernelError::UnsupportedCurve{std::string(c.kind_text)});
            }
        },
        curve.kind);
}

}  // namespace quillmont::anvilcrest
