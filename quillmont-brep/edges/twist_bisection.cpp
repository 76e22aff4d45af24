/*
 * Measures how far face normals turn about the segments of an edge and inserts curve points where
 * that turn needs them. bisect_twisting_segment compares the turn of a segment with that of its
 * halves, asks trimmed_curve_split whether a half holding the whole turn is a crease, and
 * otherwise recurses where edge_segment_needs reports more than 1. New points come from
 * curve_point_periodic, which can take parameters past a closed curve's domain.
 */
#include "quillmont-brep/edges/twist_bisection.hpp"

#include <cmath>

#include "quillmont-brep/curve_on_face.hpp"
#include "quillmont-brep/edges/refinement_need.hpp"
#include "quillmont-brep/edges/trimmed_edge_curves.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont {

Vec3 curve_point_periodic(const PeriodicCurve& context, double t) {
    if (context.periodic && context.follow_parameters) {
        const auto [t0, t1] = *context.periodic;
        double r = std::fmod(t - t0, t1 - t0);
        // fmod keeps the sign of t - t0: over [0, 1], t = -0.25 leaves -0.25 and becomes 0.75,
        // while t = 1 maps to 0.
        if (r < 0.0) r += std::fabs(t1 - t0);
        return curve_point(context.curve, t0 + r);
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&context.curve.kind)) {
        return nurbs_curve_point_periodic(n->curve, t);
    }
    return curve_point(context.curve, t);
}

std::vector<double> segment_normal_turn_angles(const TwistFaces& faces,
                                               std::span<const Vec3> points) {
    if (points.size() < 2) return {};
    std::vector<double> values(points.size() - 1, 0.0);
    const double limit = 2.0 * faces.tol + 2.0 * faces.slack;
    for (std::size_t j = 0; j < faces.surfaces.size(); ++j) {
        const Surface* s = faces.surfaces[j];
        if (!s || std::holds_alternative<Surface::Plane>(s->kind)) continue;
        std::optional<Point2> hint = j < faces.hints.size() ? faces.hints[j] : std::nullopt;
        bool has_held = false;
        Vec3 held{};
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point2 r = surface_uv_of_point(*s, points[i], hint);
            hint = r;
            // A point this far off the surface gives no usable normal for the face. Clearing
            // has_held drops this face's share of both segments touching the point, and ensures
            // that held belongs to points[i - 1] whenever it is used.
            if (distance(surface_point(*s, r.x, r.y), points[i]) > limit) {
                has_held = false;
                continue;
            }
            const auto n = surface_normal_robust(*s, r.x, r.y);
            if (!n) {
                has_held = false;
                continue;
            }
            if (has_held) {
                const Vec3 d = points[i] - points[i - 1];
                const double l = length(d);
                double angle = 0.0;
                if (l > faces.tol) {
                    const Vec3 u = d / l;
                    // Only the parts of the normals across the segment are compared, so a normal
                    // that merely tips along the segment's direction adds no angle.
                    const Vec3 a = held - u * dot(held, u);
                    const Vec3 b = *n - u * dot(*n, u);
                    const double la = length(a), lb = length(b);
                    // A remainder shorter than 0.5 means the normal lies within 30° of the
                    // segment, where the angle about it is poorly defined; the angle then stays 0.
                    if (!(la < 0.5 || lb < 0.5)) {
                        angle = std::acos(clamp_num(dot(a, b) / (la * lb), -1.0, 1.0));
                    }
                }
                values[i - 1] = max_num(values[i - 1], angle);
            }
            held = *n;
            has_held = true;
        }
    }
    return values;
}

void bisect_twisting_segment(const PeriodicCurve& periodic, double a, double b, const Vec3& pa,
                             const Vec3& pb, const TwistFaces& faces, double stop_distance,
                             std::uint32_t depth, std::vector<Vec3>& out) {
    if (depth > 15) return;
    const double v = (a + b) * 0.5;
    const Vec3 m = curve_point_periodic(periodic, v);
    const Vec3 whole_points[2] = {pa, pb};
    const Vec3 half_points[3] = {pa, m, pb};
    const double whole = segment_normal_turn_angles(faces, whole_points)[0];
    const std::vector<double> halves = segment_normal_turn_angles(faces, half_points);
    const double limit = whole - 0.001;
    // A half that holds all but 0.001 of the turn may contain a crease; if so, nothing is added,
    // not even m. With whole = 0.5, halves of 0.5 and 0 lead to a test of the first, halves of
    // 0.25 each to none. The second condition leaves out flat segments, where limit is negative.
    if (halves[0] >= limit && halves[0] > 0.001) {
        // Works on copies, because trimmed_curve_split moves its end points and the recursion
        // below still needs pa and m.
        Vec3 s = pa, e = m;
        if (trimmed_curve_split(periodic, a, v, s, e, halves[0], faces, stop_distance)) return;
    }
    if (halves[1] >= limit && halves[1] > 0.001) {
        Vec3 s = m, e = pb;
        if (trimmed_curve_split(periodic, v, b, s, e, halves[1], faces, stop_distance)) return;
    }
    const std::vector<double> twist =
        edge_segment_needs(half_points, faces.surfaces, faces.hints, faces.tol, faces.slack);
    if (twist[0] > 1.0) {
        bisect_twisting_segment(periodic, a, v, pa, m, faces, stop_distance, depth + 1, out);
    }
    out.push_back(m);
    if (twist[1] > 1.0) {
        bisect_twisting_segment(periodic, v, b, m, pb, faces, stop_distance, depth + 1, out);
    }
}

}  // namespace quillmont
