#include "quillmont/bezier.hpp"

#include <cmath>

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

Vec3 pole_of(const H4& h) {
    if (!(std::fabs(h.w) > 1e-12)) return {};
    const double s = 1.0 / h.w;
    return {h.x * s, h.y * s, h.z * s};
}

void flatten_between(const BezierSegment& s, double ua, const Vec3& pa, double ub, const Vec3& pb,
                     double tolerance, std::uint32_t depth, std::vector<Vec3>& out) {
    const double um = (ua + ub) * 0.5;
    const Vec3 pm = eval_rational_cubic_bezier(s, um);
    // A NaN deviation splits too; the depth bound ends it.
    if (depth <= 19 && !(length(pm - (pa + pb) * 0.5) <= tolerance)) {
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
    const H4 a01 = mix(weighted(s, 0), weighted(s, 1), u);
    const H4 a12 = mix(weighted(s, 1), weighted(s, 2), u);
    const H4 a23 = mix(weighted(s, 2), weighted(s, 3), u);
    const H4 b01 = mix(a01, a12, u);
    const H4 b12 = mix(a12, a23, u);
    const H4 c = mix(b01, b12, u);
    if (!(std::fabs(c.w) > 0x1p-52)) return {};
    return {c.x / c.w, c.y / c.w, c.z / c.w};
}

BezierSegment straight_cubic(const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    return {{a, a + d / 3.0, a + 2.0 * d / 3.0, b}, {1.0, 1.0, 1.0, 1.0}};
}

BezierSegment bezier_segment_between(const BezierSegment& seg, double t0, double t1) {
    const double s = std::fabs(t1) > 1e-12 ? t0 / t1 : 0.0;
    const H4 h0 = weighted(seg, 0);
    const H4 h1 = weighted(seg, 1);
    const H4 h2 = weighted(seg, 2);
    const H4 h3 = weighted(seg, 3);
    // Left part [0, t1]: h0, a01, b01, c.
    const H4 a01 = mix(h0, h1, t1);
    const H4 a12 = mix(h1, h2, t1);
    const H4 a23 = mix(h2, h3, t1);
    const H4 b01 = mix(a01, a12, t1);
    const H4 b12 = mix(a12, a23, t1);
    const H4 c = mix(b01, b12, t1);
    // Right part of the left part from s: z, y12, x23, c.
    const H4 x01 = mix(h0, a01, s);
    const H4 x12 = mix(a01, b01, s);
    const H4 x23 = mix(b01, c, s);
    const H4 y01 = mix(x01, x12, s);
    const H4 y12 = mix(x12, x23, s);
    const H4 z = mix(y01, y12, s);
    return {{pole_of(z), pole_of(y12), pole_of(x23), pole_of(c)}, {z.w, y12.w, x23.w, c.w}};
}

std::vector<Vec3> bezier_flatten(const BezierSegment& segment, double tolerance) {
    std::vector<Vec3> out;
    out.push_back(eval_rational_cubic_bezier(segment, 0.0));
    bezier_flatten_step(segment, 0.0, 1.0, max_num(tolerance, 1e-12), 0, out);
    return out;
}

void bezier_flatten_step(const BezierSegment& segment, double ua, double ub, double tolerance,
                         std::uint32_t depth, std::vector<Vec3>& output) {
    // Each step needs the points at both ends; they are passed down instead of re-evaluated.
    flatten_between(segment, ua, eval_rational_cubic_bezier(segment, ua), ub,
                    eval_rational_cubic_bezier(segment, ub), tolerance, depth, output);
}

}  // namespace quillmont
