#include "quillmont-brep/characteristic_size.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-brep/body_queries.hpp"
#include "quillmont-brep/collapsed_sides.hpp"
#include "quillmont-brep/curve_on_face.hpp"

namespace quillmont {

namespace {

constexpr double kBig = std::numeric_limits<double>::max();

struct Box3 {
    Vec3 lo{kBig, kBig, kBig};
    Vec3 hi{-kBig, -kBig, -kBig};

    void add(const Vec3& p) {
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
};

// The largest of 0 and the three extents, in the order x, y, z, passing over NaN extents.
double largest_extent(const Vec3& lo, const Vec3& hi) {
    double s = 0.0;
    for (const double e : {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) {
        if (!std::isnan(e) && e > s) s = e;
    }
    return s;
}

bool plane_cylinder_or_cone(const Surface& s) {
    return std::holds_alternative<Surface::Plane>(s.kind) ||
           std::holds_alternative<Surface::Cylinder>(s.kind) ||
           std::holds_alternative<Surface::Cone>(s.kind);
}

// Whether every point the sampling below can take on the surface lies inside the box, so that
// its samples cannot widen it: a valid NURBS surface with positive weights lies in the hull of
// its poles, and its evaluated points stray from it by rounding only (a few ulps per blend of
// the triangles, scaled by the spread of the weights); the margin covers that many times over.
bool nurbs_poles_inside(const Surface& s, const Box3& box) {
    const auto* n = std::get_if<Surface::Nurbs>(&s.kind);
    if (n == nullptr || !nurbs_surface_is_valid(n->surface)) return false;
    const NurbsSurface& ns = n->surface;
    double w_lo = kBig, w_hi = 0.0;
    for (const double w : ns.weights) {
        if (!(w > 1e-12 && w < 1e12)) return false;
        w_lo = std::min(w_lo, w);
        w_hi = std::max(w_hi, w);
    }
    if (w_hi > 1e6 * w_lo) return false;
    Box3 poles;
    double magnitude = 0.0;
    for (const Vec3& p : ns.poles) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        poles.add(p);
        magnitude = std::max({magnitude, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    }
    if (!(magnitude < 1e200)) return false;
    const double degrees = static_cast<double>(ns.degree_u + ns.degree_v + 2);
    const double margin = 1e-12 * degrees * magnitude * (w_hi / w_lo);
    return box.lo.x <= poles.lo.x - margin && box.lo.y <= poles.lo.y - margin &&
           box.lo.z <= poles.lo.z - margin && poles.hi.x + margin <= box.hi.x &&
           poles.hi.y + margin <= box.hi.y && poles.hi.z + margin <= box.hi.z;
}

struct UvBox {
    double u0, v0, u1, v1;
};

// A parameter brought into [low, high] of an ordered range: wrapped by whole periods when the
// direction is closed and has width, clamped otherwise.
double into_range(double x, double a, double b, bool closed) {
    const double low = min_num(a, b);
    const double high = max_num(a, b);
    const double width = high - low;
    if (closed && width > 0.0) {
        double r = std::fmod(x - low, width);
        if (r < 0.0) r += width;
        return low + r;
    }
    return clamp_num(x, low, high);
}

// Whether a loop bounds its face from outside; none for a kind that is neither (a slit).
std::optional<bool> loop_is_outer(const BrepFace& face, const BrepLoop& loop,
                                  std::uint64_t loop_index) {
    switch (loop.kind) {
        case LoopKind::Outer:
            return true;
        case LoopKind::Inner:
            return false;
        case LoopKind::Unknown:
            return !face.loops.empty() && face.loops.front() == loop_index;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<LoopPolygon> loop_uv_polygon(const TrimmedBrep& body, std::uint64_t face_index,
                                           std::uint64_t loop_index) {
    const BrepFace* face = brep_face(body, face_index);
    if (!face) return std::nullopt;
    const Surface* surface = brep_face_surface(body, *face);
    const BrepLoop* loop = brep_loop(body, loop_index);
    if (!surface || !loop) return std::nullopt;

    LoopPolygon out;
    const auto outer = loop_is_outer(*face, *loop, loop_index);
    if (!outer) return std::nullopt;
    out.outer = *outer;

    std::vector<Vec3> points;
    for (const std::uint64_t t : loop->trims) {
        const BrepTrim* trim = brep_trim(body, t);
        if (!trim) return std::nullopt;
        const std::size_t first = points.size();
        if (const auto* list = brep_point_list(body, trim->point_list)) {
            points.insert(points.end(), list->begin(), list->end());
        } else if (const Curve* pc = brep_pcurve(body, trim->pcurve)) {
            for (const Vec3& uv : curve_polyline(*pc, trim->t0, trim->t1)) {
                points.push_back(surface_point(*surface, uv.x, uv.y));
            }
        }
        if (trim->reversed)
            std::reverse(points.begin() + static_cast<std::ptrdiff_t>(first), points.end());
    }
    if (points.size() < 3) return std::nullopt;

    Box3 box;
    for (const Vec3& p : points) box.add(p);
    const double tolerance = 0.01 * distance(box.lo, box.hi);

    out.points.reserve(points.size());
    std::optional<Point2> hint;
    for (const Vec3& p : points) {
        const auto uv = surface_uv_of_point_robust(*surface, p, hint, tolerance);
        if (!uv) return std::nullopt;
        out.points.push_back(*uv);
        hint = *uv;
    }
    repair_points_on_collapsed_sides(*surface, out.points);
    auto fitted = trimmed_face_uv_fit(*surface, std::move(out.points));
    if (!fitted) return std::nullopt;
    out.points = std::move(*fitted);
    return out;
}

namespace characteristic_size_detail {

// The union of face_v_range over the faces on surface slot i; none when no face gives one.
std::optional<std::pair<double, double>> used_v_range(const TrimmedBrep& body, std::size_t i) {
    std::optional<std::pair<double, double>> out;
    for (const BrepFace& face : body.faces) {
        if (!face.surface || *face.surface != i) continue;
        const auto r = face_v_range(body, face);
        if (!r) continue;
        out =
            out ? std::pair{std::min(out->first, r->first), std::max(out->second, r->second)} : *r;
    }
    return out;
}

// The (u, v) box of the parameter-space curves of the faces on a plane slot i; none when no
// face's trims give a finite box. A plane's domain is a nominal unit square that says nothing
// of its faces (a face trimmed thousands of units from the frame's origin measured 1).
std::optional<UvBox> used_plane_box(const TrimmedBrep& body, std::size_t i) {
    UvBox box{kBig, kBig, -kBig, -kBig};
    for (const BrepFace& face : body.faces) {
        if (!face.surface || *face.surface != i) continue;
        for (const std::uint64_t li : face.loops) {
            const BrepLoop* loop = brep_loop(body, li);
            if (!loop) continue;
            for (const std::uint64_t ti : loop->trims) {
                const BrepTrim* trim = brep_trim(body, ti);
                const Curve* pc = trim ? brep_pcurve(body, trim->pcurve) : nullptr;
                if (!pc) continue;
                for (const Vec3& p : curve_polyline(*pc, trim->t0, trim->t1)) {
                    box = {min_num(box.u0, p.x), min_num(box.v0, p.y), max_num(box.u1, p.x),
                           max_num(box.v1, p.y)};
                }
            }
        }
    }
    const bool finite = std::isfinite(box.u0) && std::isfinite(box.u1) && std::isfinite(box.v0) &&
                        std::isfinite(box.v1);
    if (finite && box.u1 >= box.u0 && box.v1 >= box.v0 && (box.u1 > box.u0 || box.v1 > box.v0))
        return box;
    return std::nullopt;
}

}  // namespace characteristic_size_detail

namespace {

// The box of every point list's points; whether any list has points.
bool edge_point_box(const TrimmedBrep& body, Box3& b) {
    bool has_points = false;
    for (const auto& list : body.point_lists) {
        for (const Vec3& p : list) b.add(p);
        has_points = has_points || !list.empty();
    }
    return has_points;
}

// The box in (u, v) of an outer loop of face f, traced; none for a hole, a loop that gives no
// outer polygon, one that encloses next to no area, or one that turns against an oriented face.
std::optional<UvBox> outer_loop_box(const TrimmedBrep& body, const BrepFace& face, std::size_t f,
                                    std::uint64_t l) {
    const BrepLoop* loop = brep_loop(body, l);
    if (!loop || loop_is_outer(face, *loop, l) != std::optional<bool>{true}) return std::nullopt;
    const auto polygon = loop_uv_polygon(body, f, l);
    if (!polygon || !polygon->outer) return std::nullopt;
    const auto& pts = polygon->points;
    UvBox box{kBig, kBig, -kBig, -kBig};
    double twice_area = 0.0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Point2& p = pts[i];
        const Point2& q = pts[(i + 1) % pts.size()];
        box = {min_num(box.u0, p.x), min_num(box.v0, p.y), max_num(box.u1, p.x),
               max_num(box.v1, p.y)};
        twice_area += p.x * q.y - q.x * p.y;
    }
    const double area = 0.5 * twice_area;
    if (!(std::fabs(area) > ((box.u1 - box.u0) * 1e-9) * (box.v1 - box.v0))) return std::nullopt;
    if (body.loops_oriented && !((face.reversed ? -area : area) >= 0.0)) return std::nullopt;
    return box;
}

// Each surface's faces' boxes in (u, v), one per face whose outer loops give one; planes,
// cylinders, cones and surfaces inside the edge points' box are not traced.
std::vector<std::vector<UvBox>> traced_face_boxes(const TrimmedBrep& body,
                                                  const std::vector<std::uint8_t>& inside) {
    std::vector<std::vector<UvBox>> face_boxes(body.surfaces.size());
    std::vector<std::uint8_t> loop_seen(body.loops.size(), 0);
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        const BrepFace& face = body.faces[f];
        if (!face.surface) continue;
        const Surface* s = brep_surface(body, face.surface);
        if (s && plane_cylinder_or_cone(*s)) continue;
        std::optional<UvBox> face_box;
        for (const std::uint64_t l : face.loops) {
            if (l < loop_seen.size()) {
                if (loop_seen[l]) continue;
                loop_seen[l] = 1;
            }
            // Only outer loops give a box: holes are not traced, which saves inverting every
            // point of theirs.
            if (*face.surface < inside.size() && inside[*face.surface]) continue;
            const std::optional<UvBox> box = outer_loop_box(body, face, f, l);
            if (!box) continue;
            face_box = face_box
                           ? UvBox{min_num(face_box->u0, box->u0), min_num(face_box->v0, box->v0),
                                   max_num(face_box->u1, box->u1), max_num(face_box->v1, box->v1)}
                           : *box;
        }
        // The loops traced belong to the face's surface slot, which holds a surface.
        if (face_box) face_boxes[*face.surface].push_back(*face_box);
    }
    return face_boxes;
}

// Surface i's samples, 7 by 7 over each box its faces use, added to b. Without a box for every
// face, the whole domain, or the ranges its trims use.
void add_surface_samples(const TrimmedBrep& body, std::size_t i, std::vector<UvBox> boxes,
                         std::uint64_t faces_on, Box3& b) {
    using characteristic_size_detail::used_plane_box;
    using characteristic_size_detail::used_v_range;
    const Surface& s = *body.surfaces[i];
    const SurfaceDomain d = surface_domain(s);
    // Directions whose range comes from the faces' trims: sampled there, not clamped back into
    // the nominal domain.
    bool free_u = false, free_v = false;
    if (boxes.empty() || boxes.size() != faces_on) {
        boxes = {UvBox{d.u0, d.v0, d.u1, d.v1}};
        // A cylinder's or cone's v range is nominal and says nothing of its faces (a cone whose
        // reference circle lies far off reached millions of units out): the v range its faces'
        // trims use stands in for it.
        if (const auto v = used_v_range(body, i)) {
            boxes[0].v0 = v->first;
            boxes[0].v1 = v->second;
            free_v = true;
        }
        if (std::holds_alternative<Surface::Plane>(s.kind)) {
            if (const auto box = used_plane_box(body, i)) {
                boxes[0] = *box;
                free_u = free_v = true;
            }
        }
    }
    const ClosedDirections closed = surface_closed_directions(s);
    for (const UvBox& box : boxes) {
        for (int iu = 0; iu <= 6; ++iu) {
            for (int jv = 0; jv <= 6; ++jv) {
                const double u = (box.u1 - box.u0) * iu / 6.0 + box.u0;
                const double v = jv * (box.v1 - box.v0) / 6.0 + box.v0;
                b.add(surface_point(s, free_u ? u : into_range(u, d.u0, d.u1, closed.u),
                                    free_v ? v : into_range(v, d.v0, d.v1, closed.v)));
            }
        }
    }
}

}  // namespace

double brep_characteristic_size(const TrimmedBrep& body) {
    if (body.bounds) {
        const double s = largest_extent(body.bounds->min, body.bounds->max);
        if (s > 0.0 && std::isfinite(s)) return s;
    }

    Box3 b;
    const bool has_points = edge_point_box(body, b);

    // Surfaces whose samples cannot widen the box of the edge points need neither their loops
    // traced nor their samples taken.
    std::vector<std::uint8_t> inside(body.surfaces.size(), 0);
    if (has_points) {
        for (std::size_t i = 0; i < body.surfaces.size(); ++i) {
            inside[i] = body.surfaces[i] && nurbs_poles_inside(*body.surfaces[i], b);
        }
    }
    std::vector<std::uint64_t> faces_on(body.surfaces.size(), 0);
    for (const BrepFace& face : body.faces) {
        if (face.surface && *face.surface < faces_on.size()) ++faces_on[*face.surface];
    }
    std::vector<std::vector<UvBox>> face_boxes =
        has_points ? traced_face_boxes(body, inside)
                   : std::vector<std::vector<UvBox>>(body.surfaces.size());

    for (std::size_t i = 0; i < body.surfaces.size(); ++i) {
        if (!body.surfaces[i]) continue;
        const Surface& s = *body.surfaces[i];
        if (has_points && (plane_cylinder_or_cone(s) || inside[i])) continue;
        add_surface_samples(body, i, std::move(face_boxes[i]), faces_on[i], b);
    }
    const double s = largest_extent(b.lo, b.hi);
    return s > 0.0 && std::isfinite(s) ? s : 0.0;
}

namespace size_detail {

// The detail in f64, clamped to [0, 1]; NaN stays NaN so that it shows in both results.
double clamped_detail(float detail) {
    const double d = static_cast<double>(detail);
    if (std::isnan(d)) return d;
    return std::min(std::max(d, 0.0), 1.0);
}

}  // namespace size_detail

double tolerance_for_detail(float detail, double size) {
    const double d = size_detail::clamped_detail(detail);
    return size / (600.0 * d * d + 67.0);
}

double max_size_for_detail(float detail, double size) {
    const double d = size_detail::clamped_detail(detail);
    if (d <= 0.0) return 0.0;
    return size / (66.0 * d * d + 4.0);
}

}  // namespace quillmont
