#include "quillmont/uv_wrap.hpp"

#include <cmath>

#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

// The whole number of periods (half away from zero) by which x lies away from reference.
double periods_between(double x, double reference, double period) {
    return std::round((x - reference) / period);
}

}  // namespace

Point2 wrap_uv_into_domain(const Surface& surface, bool wrap_u, bool wrap_v, double u, double v) {
    return UvWrapper(surface, wrap_u, wrap_v)(u, v);
}

UvWrapper::UvWrapper(const Surface& surface, bool wrap_u, bool wrap_v) {
    if (surface_is_analytic(surface) || (!wrap_u && !wrap_v)) return;
    const SurfaceDomain d = surface_domain(surface);
    u_ = range(wrap_u, d.u0, d.u1);
    v_ = range(wrap_v, d.v0, d.v1);
}

UvWrapper::Range UvWrapper::range(bool wraps, double a, double b) {
    if (!wraps) return {};
    const double lo = min_num(a, b);
    const double hi = max_num(a, b);
    return {true, lo, hi, hi - lo};
}

double UvWrapper::Range::wrapped(double x) const {
    double f = std::fmod(x - lo, span);
    if (f < 0.0) f += span;
    return lo + f;
}

void unwrap_uv_polyline(std::span<Point2> points, std::optional<Point2> anchor, bool periodic_u,
                        bool periodic_v, double period_u, double period_v,
                        std::optional<Point2>& end) {
    if (points.empty()) return;
    const bool do_u = periodic_u && period_u > 0.0;
    const bool do_v = periodic_v && period_v > 0.0;
    // A NaN count is "not 0": the point takes the NaN, as the arithmetic says.
    const auto shift = [](double& c, double k, double period) {
        if (k != 0.0) c -= k * period;
    };
    if (anchor) {
        if (do_u) shift(points[0].x, periods_between(points[0].x, anchor->x, period_u), period_u);
        if (do_v) shift(points[0].y, periods_between(points[0].y, anchor->y, period_v), period_v);
    }
    double k_u = 0.0;
    double k_v = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        k_u = do_u ? periods_between(points[i].x, points[i - 1].x, period_u) : 0.0;
        k_v = do_v ? periods_between(points[i].y, points[i - 1].y, period_v) : 0.0;
        shift(points[i].x, k_u, period_u);
        shift(points[i].y, k_v, period_v);
    }
    if (points.size() >= 2 && end && (k_u != 0.0 || k_v != 0.0)) {
        // Per direction, so that a direction left alone keeps its value even beside a period
        // that is not a number.
        shift(end->x, k_u, period_u);
        shift(end->y, k_v, period_v);
    }
}

}  // namespace quillmont
