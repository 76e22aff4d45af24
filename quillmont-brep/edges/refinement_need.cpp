/*
 * Estimates how finely a chord between two edge points must be split and inserts the stations this
 * asks for. The basic measure compares the normals at the two ends of one chord, so it is blind to
 * a bend that turns back between them. The subdividing estimates therefore repeat it on finer
 * samples until the summed need settles, one on a single surface, the other on the normal records
 * of an edge's faces. The recursive refinement relies on the latter, and first looks for a crease,
 * where splitting would not reduce the turn.
 */
#include "quillmont-brep/edges/refinement_need.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "quillmont-brep/curve_on_face.hpp"
#include "quillmont-brep/edges/face_edge_data.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont {

namespace {

constexpr double kFifteenDegrees = std::numbers::pi / 12.0;

bool surface_is_plane(const Surface& s) {
    return std::holds_alternative<Surface::Plane>(s.kind);
}

// The largest need over the faces whose records are present at both stations.
double faces_need(const EdgeStation& a, std::span<const StationFaceNormal> na, const EdgeStation& b,
                  std::span<const StationFaceNormal> nb, const EdgeFaceSet& faces) {
    double best = 0.0;
    // Record k of both stations belongs to face k, so the three lists are walked in step and cut
    // to the shortest. A face without a surface, or with a record absent at either end, adds
    // nothing.
    const std::size_t n = std::min({faces.faces.size(), na.size(), nb.size()});
    for (std::size_t k = 0; k < n; ++k) {
        if (!na[k].present || !nb[k].present || !faces.faces[k].surface) continue;
        const double need =
            segment_refine_need(*faces.faces[k].surface, Point2{na[k].u, na[k].v}, a.point, b.point,
                                na[k].normal, nb[k].normal, faces.tol)
                .first;
        best = max_num(best, need);
    }
    return best;
}

// Halves the parameters and evaluates the surface there, so the new point lies on the surface and
// not on the chord. Between (0, 2) and (1, 4) it takes (0.5, 3).
EdgeStation station_at_mid(const Surface& surface, const EdgeStation& p, const EdgeStation& q) {
    const double u = (p.u + q.u) * 0.5;
    const double v = (p.v + q.v) * 0.5;
    return {u, v, surface_point(surface, u, v)};
}

}  // namespace

std::pair<double, double> segment_refine_need(const Surface& surface, std::optional<Point2> uv_a,
                                              const Vec3& a, const Vec3& b, const Vec3& n_a,
                                              const Vec3& n_b, double tol) {
    const double g = vector_angle(a, b, n_a, n_b, tol);
    // Written as a negation so that a NaN angle also leaves with a need of zero.
    if (!(g > 0.0)) return {0.0, g};
    // One unit is a turn of 15 degrees: 30 degrees give 2.0, 12 degrees give 0.8. The tolerance
    // below can raise this value but not lower it.
    const double base = g / kFifteenDegrees;
    if (tol <= 0.0 || g <= 0.001 || !uv_a) return {base, g};

    const double l = length(b - a);
    const Vec3 dh = (b - a) / l;
    // Direction across the chord in the tangent plane at a. It vanishes when the chord runs along
    // the normal; ls then stays infinite and only the turn along the chord counts.
    const Vec3 w = cross(n_a, dh);
    const double t = length(w);
    constexpr double inf = std::numeric_limits<double>::infinity();
    double ls = inf;
    if (t > 1e-30) {
        const SurfaceDomain d = surface_domain(surface);
        const double u_lo = min_num(d.u0, d.u1), u_hi = max_num(d.u0, d.u1);
        const double v_lo = min_num(d.v0, d.v1), v_hi = max_num(d.v0, d.v1);
        // The absolute term keeps the difference step above zero when a parameter range is empty.
        // A range of 2 gives a step of 2.0001e-5.
        const double hu = (u_hi - u_lo) * 1e-5 + 1e-9;
        const double hv = (v_hi - v_lo) * 1e-5 + 1e-9;
        const double u = uv_a->x, v = uv_a->y;
        const Vec3 s0 = surface_point(surface, u, v);
        const Vec3 su = (surface_point(surface, min_num(u + hu, u_hi), v) -
                         surface_point(surface, max_num(u - hu, u_lo), v)) /
                        (2.0 * hu);
        const Vec3 sv = (surface_point(surface, u, min_num(v + hv, v_hi)) -
                         surface_point(surface, u, max_num(v - hv, v_lo))) /
                        (2.0 * hv);
        const double e = dot(su, su), f = dot(su, sv), gg = dot(sv, sv);
        // Solves the first fundamental form for the parameter step whose image is the unit vector
        // wh. The determinant reaches zero where su and sv are parallel or one of them vanishes,
        // as at a pole, and the probe across is then skipped.
        const double det = e * gg - f * f;
        if (det > 1e-30) {
            const Vec3 wh = w / t;
            const double p = dot(su, wh), q = dot(sv, wh);
            const double du = (gg * p - f * q) / det;
            const double dv = (e * q - f * p) / det;
            // Steps about one chord length across, held inside the domain, so the bend is probed
            // on a patch of the segment's own size.
            const double u2 = clamp_num(u + du * l, u_lo, u_hi);
            const double v2 = clamp_num(v + dv * l, v_lo, v_hi);
            const Vec3 pt = surface_point(surface, u2, v2);
            const double across = length(pt - s0);
            if (!(4.0 * tol >= across)) {
                const Vec3 m = surface_point(surface, (u + u2) * 0.5, (v + v2) * 0.5);
                const double s = length(m - (s0 + pt) * 0.5);
                if (!(1e-12 * across >= s)) {
                    // Curvature from the sag s of a chord. With across 2 and s 0.1, kappa is 0.2,
                    // and a tolerance of 0.01 gives ls = sqrt(0.32 / 0.2), about 1.265.
                    const double kappa = 8.0 * s / (across * across);
                    ls = std::sqrt(8.0 * (4.0 * tol) / kappa);
                }
            }
        }
    }
    // Here g / l is the average curvature along the chord. With g 0.1, l 10 and tol 0.01, ln is 4;
    // if ls is no shorter, the need is 0.1 * 4 / 0.16 = 2.5, against a base of 0.38.
    const double ln = std::sqrt(16.0 * tol / (g / l));
    const double big_l = min_num(ln, ls);
    // Coincident ends make g / l infinite and ln zero, so they fall back to the base need.
    if (std::isfinite(big_l) && big_l > 0.0) {
        const double need = max_num(base, g * big_l / (16.0 * tol));
        return {std::isnan(need) ? base : need, g};
    }
    return {base, g};
}

// Returns the largest need of a single piece seen at any level, starting with the whole chord. The
// sum over the pieces serves only to decide when to stop.
double segment_refine_need_on_surface(const Surface& surface, const Vec3& a, Point2 uv_a,
                                      const Vec3& n_a, const Vec3& b, Point2 uv_b, const Vec3& n_b,
                                      double tol, double accept) {
    using edge_refine_detail::SurfaceSample;
    // Each pass puts a sample between every two (the kept ones move to the even places); the
    // fourth, at 17 samples, is the last.
    constexpr std::size_t kMaxSamples = 17;
    std::array<SurfaceSample, kMaxSamples> samples;
    samples[0] = {uv_a.x, uv_a.y, a, n_a};
    samples[1] = {uv_b.x, uv_b.y, b, n_b};
    std::size_t count = 2;
    // Midpoints along an iso-parameter edge share their u or v.
    SurfacePoints points(surface);
    double result = segment_refine_need(surface, uv_a, a, b, n_a, n_b, tol).first;
    double prev = result;
    bool first_pass = true;
    while (true) {
        // Runs from the back so that no sample is overwritten before it is moved: with three
        // samples, 2 goes to 4, then 1 goes to 2.
        for (std::size_t i = count - 1; i > 0; --i) samples[2 * i] = samples[i];
        count = 2 * count - 1;
        for (std::size_t i = 1; i < count; i += 2) {
            const SurfaceSample& p = samples[i - 1];
            const SurfaceSample& q = samples[i + 1];
            const Point2 mid{(p.u + q.u) * 0.5, (p.v + q.v) * 0.5};
            const Vec3 m = points(mid.x, mid.y);
            // The parameter midpoint can lie far from the chord, as when the ends sit on opposite
            // sides of a seam: angles 0.1 and 6.2 on a cylinder average to the far side. Such
            // samples would report a false bend, so the result so far stands.
            if (length(m - (p.point + q.point) * 0.5) > length(q.point - p.point) * 0.5 + accept) {
                return result;
            }
            const auto n = surface_normal_robust(surface, mid.x, mid.y);
            if (!n) return result;
            samples[i] = {mid.x, mid.y, m, *n};
        }
        double sum = 0.0, top = 0.0;
        for (std::size_t i = 0; i + 1 < count; ++i) {
            const double need =
                segment_refine_need(surface, Point2{samples[i].u, samples[i].v}, samples[i].point,
                                    samples[i + 1].point, samples[i].normal,
                                    samples[i + 1].normal, tol)
                    .first;
            sum += need;
            top = max_num(top, need);
        }
        result = max_num(result, top);
        // Growth of at most 10 percent counts as settled: 4.0 followed by 4.3 stops. The first
        // pass is exempt because a symmetric bend can show equal normals at both ends and the
        // middle, which would look settled at zero.
        if (!first_pass && prev * 1.1 >= sum) return result;
        if (count >= kMaxSamples) return result;
        prev = sum;
        first_pass = false;
    }
}

std::vector<double> edge_segment_needs(std::span<const Vec3> polyline,
                                       std::span<const Surface* const> surfaces,
                                       std::span<const std::optional<Point2>> hints, double tol,
                                       double slack) {
    if (polyline.size() < 2) return {};
    std::vector<double> needs(polyline.size() - 1, 0.0);
    const double accept = 2.0 * tol + 2.0 * slack;
    for (std::size_t j = 0; j < surfaces.size(); ++j) {
        if (!surfaces[j] || surface_is_plane(*surfaces[j])) continue;
        const Surface& s = *surfaces[j];
        std::optional<Point2> hint = j < hints.size() ? hints[j] : std::nullopt;
        bool prev_valid = false;
        Point2 prev_uv{};
        Vec3 prev_n{};
        for (std::size_t i = 0; i < polyline.size(); ++i) {
            // The previous point's parameters seed the next inversion, even when that point was
            // too far from the surface to be used.
            const Point2 uv = surface_uv_of_point(s, polyline[i], hint);
            hint = uv;
            std::optional<Vec3> n;
            if (distance(surface_point(s, uv.x, uv.y), polyline[i]) <= accept) {
                n = surface_normal_robust(s, uv.x, uv.y);
            }
            if (n && prev_valid) {
                const double need = segment_refine_need_on_surface(
                    s, polyline[i - 1], prev_uv, prev_n, polyline[i], uv, *n, tol, accept);
                needs[i - 1] = max_num(needs[i - 1], need);
            }
            // A point without a usable normal drops both segments that touch it, on this surface
            // only. The saved parameters and normal are read only while this flag is set.
            prev_valid = n.has_value();
            if (n) {
                prev_uv = uv;
                prev_n = *n;
            }
        }
    }
    return needs;
}

// Bisects like the estimate on one surface, but new stations take the normals of the edge's faces
// from the context. The list grows 2, 3, 5, 9, 17, and the size test ends the loop there.
double segment_refine_need_on_faces(const EdgeStation& a, std::span<const StationFaceNormal> na,
                                    const EdgeStation& b, std::span<const StationFaceNormal> nb,
                                    const StationContext& context, const EdgeFaceSet& faces,
                                    const Surface& surface) {
    double result = faces_need(a, na, b, nb, faces);
    double prev = result;
    struct Station {
        EdgeStation s;
        std::vector<StationFaceNormal> normals;
    };
    std::vector<Station> list{{a, {na.begin(), na.end()}}, {b, {nb.begin(), nb.end()}}};
    bool first_pass = true;
    while (list.size() <= 16) {
        std::vector<Station> next;
        next.reserve(list.size() * 2 - 1);
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            next.push_back(list[i]);
            const EdgeStation m = station_at_mid(surface, list[i].s, list[i + 1].s);
            next.push_back({m, face_data_at_edge_point(context, m.u, m.v, m.point)});
        }
        next.push_back(list.back());
        double sum = 0.0, top = 0.0;
        for (std::size_t i = 0; i + 1 < next.size(); ++i) {
            const double need =
                faces_need(next[i].s, next[i].normals, next[i + 1].s, next[i + 1].normals, faces);
            sum += need;
            top = max_num(top, need);
        }
        result = max_num(result, top);
        if (!first_pass && sum <= prev * 1.1) break;
        prev = sum;
        first_pass = false;
        list = std::move(next);
    }
    return result;
}

void refine_face_edge_segment(const EdgeStation& a, std::span<const StationFaceNormal> na,
                              const EdgeStation& b, std::span<const StationFaceNormal> nb,
                              const StationContext& context, const EdgeFaceSet& faces, double tol,
                              const Surface& surface, double crease_length, std::uint32_t depth,
                              std::vector<EdgeStation>& out) {
    if (depth > 15) return;
    const EdgeStation m = station_at_mid(surface, a, b);
    const std::vector<StationFaceNormal> nm = face_data_at_edge_point(context, m.u, m.v, m.point);
    // The slack of 0.001 lets a half that holds practically the whole turn count as holding it. A
    // crease of 0.5 gives halves of 0.5 and 0, and 0.5 passes 0.499; a smooth arc gives 0.25 twice
    // and passes neither test.
    const double c = max_normal_turn(tol, a, na, b, nb) - 0.001;
    const double e = max_normal_turn(tol, a, na, m, nm);
    const double g = max_normal_turn(tol, m, nm, b, nb);
    const CreaseOps ops{crease_length, tol, &surface, &context};
    // A located crease ends the work on the whole segment: not even m is inserted.
    if (e >= c && e > 0.001 && locate_crease(ops, a, {na.begin(), na.end()}, m, nm, e)) return;
    if (g >= c && g > 0.001 && locate_crease(ops, m, nm, b, {nb.begin(), nb.end()}, g)) return;
    const double need_1 = segment_refine_need_on_faces(a, na, m, nm, context, faces, surface);
    const double need_2 = segment_refine_need_on_faces(m, nm, b, nb, context, faces, surface);
    if (need_1 > 1.0) {
        refine_face_edge_segment(a, na, m, nm, context, faces, tol, surface, crease_length,
                                 depth + 1, out);
    }
    // Added between the two recursions to keep the output ordered from a to b, and added even when
    // neither half needs more.
    out.push_back(m);
    if (need_2 > 1.0) {
        refine_face_edge_segment(m, nm, b, nb, context, faces, tol, surface, crease_length,
                                 depth + 1, out);
    }
}

bool locate_crease(const CreaseOps& ops, EdgeStation a, std::vector<StationFaceNormal> na,
                   EdgeStation b, std::vector<StationFaceNormal> nb, double c) {
    // Fixed for the whole search, so small losses at successive halvings cannot add up. A smooth
    // turn of 0.5 splits into 0.25 and 0.25, both under 0.499, and is rejected at the first step.
    const double threshold = c - 0.001;
    for (int i = 0; i < 16; ++i) {
        if (distance(b.point, a.point) <= ops.crease_length) return true;
        const EdgeStation m = station_at_mid(*ops.surface, a, b);
        std::vector<StationFaceNormal> nm =
            face_data_at_edge_point(*ops.context, m.u, m.v, m.point);
        const double a1 = max_normal_turn(ops.tol, a, na, m, nm);
        const double a2 = max_normal_turn(ops.tol, m, nm, b, nb);
        if (max_num(a1, a2) < threshold) return false;
        // Keeps the half with the larger turn, the first one on a tie. The end records are taken
        // by value because they are replaced here.
        if (a1 >= a2) {
            b = m;
            nb = std::move(nm);
        } else {
            a = m;
            na = std::move(nm);
        }
    }
    return true;
}

}  // namespace quillmont
