#include "quillmont/bezier.hpp"

#include <array>
#include <cmath>

#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

struct H4 {
    double x, y, z, w;
};

H4 weighted(const BezierSegment& s, int i) {
    const Vec3& p = s.poles[static_cast<std::size_t>(i)];
    const double w = s.weights[static_cast<std::size_t>(i)];
    return {w * p.x, w * p.y, w * p.z, w};
}

// (1 − t)·a + t·b on all four components.
H4 mix(const H4& a, const H4& b, double t) {
    const double s = 1.0 - t;
    return {s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z, s * a.w + t * b.w};
}

using HomogeneousCubic = std::array<H4, 4>;

HomogeneousCubic weighted_poles(const BezierSegment& s) {
    return {weighted(s, 0), weighted(s, 1), weighted(s, 2), weighted(s, 3)};
}

// One de Casteljau triangle at t: the poles of the parts over [0, t] and over [t, 1]; both end
// or start at the point at t.
struct CubicHalves {
    HomogeneousCubic left;
    HomogeneousCubic right;
};

CubicHalves split_at(const HomogeneousCubic& h, double t) {
    const H4 a01 = mix(h[0], h[1], t);
    const H4 a12 = mix(h[1], h[2], t);
    const H4 a23 = mix(h[2], h[3], t);
    const H4 b01 = mix(a01, a12, t);
    const H4 b12 = mix(a12, a23, t);
    const H4 c = mix(b01, b12, t);
    return {{h[0], a01, b01, c}, {c, b12, a23, h[3]}};
}

// Every pole, weight and weighted pole finite, and the poles' box small enough that distances
// between points of the hull stay finite. Halving anything else gives NaN or infinite
// deviations at every level, so it would always run to the depth bound.
bool flattening_is_finite(const BezierSegment& s) {
    Vec3 lo = s.poles[0];
    Vec3 hi = s.poles[0];
    for (int i = 0; i < 4; ++i) {
        const H4 h = weighted(s, i);
        if (!std::isfinite(h.x) || !std::isfinite(h.y) || !std::isfinite(h.z) ||
            !std::isfinite(h.w)) {
            return false;
        }
        const Vec3& p = s.poles[static_cast<std::size_t>(i)];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
    return std::isfinite(dot(hi - lo, hi - lo));
}

Vec3 pole_of(const H4& h) {
    if (!(std::fabs(h.w) > 1e-12)) return {};
    const double s = 1.0 / h.w;
    return {h.x * s, h.y * s, h.z * s};
}

void flatten_between(const BezierSegment& s, double ua, const Vec3& pa, double ub, const Vec3& pb,
                     double tolerance, std::uint32_t depth, std::vector<Vec3>& out) {
    const double um = (ua + ub) * 0.5;
    const Vec3 pm = eval_rational_cubic_bezier(s, um);
    // The midpoint alone misses an S-shaped piece whose middle lies on the chord: the quarter
    // points must lie within the tolerance of the chord too. A NaN deviation splits; the depth
    // bound ends it (bezier_flatten_step lets only finite segments in, so that happens only
    // near a point where the weights vanish).
    const auto off_chord = [&](double f) {
        const Vec3 q = eval_rational_cubic_bezier(s, ua + f * (ub - ua));
        return !(distance_to_segment(q, pa, pb) <= tolerance);
    };
    if (depth <= 19 &&
        (!(length(pm - (pa + pb) * 0.5) <= tolerance) || off_chord(0.25) || off_chord(0.75))) {
        flatten_between(s, ua, pa, um, pm, tolerance, depth + 1, out);
        flatten_between(s, um, pm, ub, pb, tolerance, depth + 1, out);
        return;
    }
    out.push_back(pb);
}

}  // namespace

Vec3 eval_rational_cubic_bezier(const BezierSegment& s, double u) {
    // w·P / w need not give P back bit for bit; the ends are exact by definition.
    if (u == 0.0) return s.poles[0];
    if (u == 1.0) return s.poles[3];
    const H4 c = split_at(weighted_poles(s), u).left[3];
    if (!(std::fabs(c.w) > 0x1p-52)) return {};
    return {c.x / c.w, c.y / c.w, c.z / c.w};
}

BezierSegment straight_cubic(const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    return {{a, a + d / 3.0, a + 2.0 * d / 3.0, b}, {1.0, 1.0, 1.0, 1.0}};
}

BezierSegment bezier_segment_between(const BezierSegment& seg, double t0, double t1) {
    const double s = std::fabs(t1) > 1e-12 ? t0 / t1 : 0.0;
    // The part [t0, t1] is the part from s of the part [0, t1].
    const HomogeneousCubic left = split_at(weighted_poles(seg), t1).left;
    const HomogeneousCubic h = split_at(left, s).right;
    return {{pole_of(h[0]), pole_of(h[1]), pole_of(h[2]), pole_of(h[3])},
            {h[0].w, h[1].w, h[2].w, h[3].w}};
}

std::vector<Vec3> bezier_flatten(const BezierSegment& segment, double tolerance) {
    std::vector<Vec3> out;
    out.push_back(eval_rational_cubic_bezier(segment, 0.0));
    bezier_flatten_step(segment, 0.0, 1.0, max_num(tolerance, 1e-12), 0, out);
    return out;
}

void bezier_flatten_step(const BezierSegment& segment, double ua, double ub, double tolerance,
                         std::uint32_t depth, std::vector<Vec3>& output) {
    if (!flattening_is_finite(segment)) {
        output.push_back(eval_rational_cubic_bezier(segment, ub));
        return;
    }
    // Each step needs the points at both ends; they are passed down instead of re-evaluated.
    flatten_between(segment, ua, eval_rational_cubic_bezier(segment, ua), ub,
                    eval_rational_cubic_bezier(segment, ub), tolerance, depth, output);
}

}  // namespace quillmont
