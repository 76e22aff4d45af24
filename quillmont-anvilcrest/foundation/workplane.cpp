/*
 * Face queries build on one another: the centroid comes from the outer boundary, the normal from
 * inverting that centroid on the surface, and the frame and the reference from both. The search
 * runs the other way, testing every face of a body against a stored reference. Outward direction
 * is settled in oriented_normal, which the normal query and the search share. Most failures show
 * as an empty optional, passed up by each caller.
 */
#include "quillmont-anvilcrest/foundation/workplane.hpp"

#include <cmath>
#include <limits>

#include "quillmont/point_inversion.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest {

namespace workplane_detail {

const BrepFace* face_at(const TrimmedBrep& body, std::uint64_t face) {
    return brep_face(body, face);
}

// The surface normal knows nothing of the solid; a face marked reversed uses its surface the other
// way round, so the sign flips here.
Vec3 oriented_normal(const Surface& surface, const BrepFace& face, Point2 uv) {
    const Vec3 n = surface_normal(surface, uv.x, uv.y);
    return face.reversed != 0 ? -n : n;
}

double coordinate(const Vec3& p, std::uint8_t axis) {
    return axis == 1 ? p.y : axis == 2 ? p.z : p.x;
}

}  // namespace workplane_detail

using namespace workplane_detail;

std::uint32_t surface_kind_index(const Surface& surface) {
    return static_cast<std::uint32_t>(surface.kind.index());
}

// The mean of the boundary points of loops[0], not an area centroid: holes do not move it, but
// closely spaced points pull it towards them. On a curved face it can lie off the surface, so
// callers that need a surface point must project it. One unreadable trim voids the whole result,
// as a partial mean would be a different point.
std::optional<Vec3> face_centroid(const TrimmedBrep& body, std::uint64_t face) {
    const BrepFace* f = face_at(body, face);
    if (f == nullptr || f->loops.empty()) return std::nullopt;
    const BrepLoop* loop = brep_loop(body, f->loops[0]);
    if (loop == nullptr || loop->trims.empty()) return std::nullopt;
    Vec3 sum{0.0, 0.0, 0.0};
    std::uint64_t count = 0;
    for (const std::uint64_t t : loop->trims) {
        const BrepTrim* trim = brep_trim(body, t);
        if (trim == nullptr) return std::nullopt;
        const std::vector<Vec3>* points = brep_point_list(body, trim->point_list);
        // An empty list has no vertex to count; it makes the face unreadable (bodies from the
        // kernel never hold one).
        if (points == nullptr || points->empty()) return std::nullopt;
        // The end of one trim is the start of the next, so the last point of each list is dropped
        // to count a corner once. A square of four two-point trims adds 4 points, not 8.
        const std::size_t used = points->size() == 1 ? 1 : points->size() - 1;
        for (std::size_t i = 0; i < used; ++i) sum = sum + (*points)[i];
        count += used;
    }
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
}

std::optional<Vec3> face_normal_at_centroid(const TrimmedBrep& body, std::uint64_t face) {
    const BrepFace* f = face_at(body, face);
    if (f == nullptr) return std::nullopt;
    const Surface* surface = brep_face_surface(body, *f);
    if (surface == nullptr) return std::nullopt;
    const auto c = face_centroid(body, face);
    if (!c) return std::nullopt;
    // The centroid may be off the surface, so the normal is taken at the (u, v) found by inverting
    // it.
    return oriented_normal(*surface, *f, surface_uv_of_point_unhinted(*surface, *c));
}

// Unlike face_centroid, this skips what it cannot read and returns the rest. Points shared by
// neighbouring trims appear twice, which does no harm to the largest and smallest distances taken
// from the list.
std::vector<Vec3> face_boundary_points(const TrimmedBrep& body, std::uint64_t face) {
    std::vector<Vec3> out;
    const BrepFace* f = face_at(body, face);
    if (f == nullptr) return out;
    for (const std::uint64_t l : f->loops) {
        const BrepLoop* loop = brep_loop(body, l);
        if (loop == nullptr) continue;
        for (const std::uint64_t t : loop->trims) {
            const BrepTrim* trim = brep_trim(body, t);
            if (trim == nullptr) continue;
            if (const auto* points = brep_point_list(body, trim->point_list)) {
                out.insert(out.end(), points->begin(), points->end());
            }
        }
    }
    return out;
}

tl::expected<std::optional<Frame>, KernelError> face_frame_at_centroid(const TrimmedBrep& body,
                                                                       std::uint64_t face) {
    const auto c = face_centroid(body, face);
    const auto n = face_normal_at_centroid(body, face);
    if (!c || !n) return std::optional<Frame>();
    const double len = length(*n);
    if (!(len > 1e-30)) return kernel_error(KernelError::DegenerateDirection{});
    Frame f;
    f.origin = *c;
    f.z_axis = *n / len;
    // The x axis is made from world x, or from world y when z lies within about 26 degrees of
    // world x, where the subtraction below would leave little. For z = (0, 0, 1) this gives x =
    // (1, 0, 0) and y = (0, 1, 0).
    const Vec3 r = !(std::abs(f.z_axis.x) <= 0.9) ? Vec3{0.0, 1.0, 0.0} : Vec3{1.0, 0.0, 0.0};
    const Vec3 x = r - f.z_axis * dot(r, f.z_axis);
    const double xl = length(x);
    f.x_axis = xl > 1e-30 ? x / xl : Vec3{0.0, 0.0, 1.0};
    f.y_axis = cross(f.z_axis, f.x_axis);
    return std::optional<Frame>(f);
}

// The size is measured from the raw centroid, while the stored point is its projection onto the
// surface. The normal is made unit because find_face_by_reference compares its dot product with a
// fixed bound.
std::optional<FaceRef> face_reference(const TrimmedBrep& body, std::uint64_t face) {
    const BrepFace* f = face_at(body, face);
    if (f == nullptr) return std::nullopt;
    const Surface* surface = brep_face_surface(body, *f);
    if (surface == nullptr) return std::nullopt;
    const auto c = face_centroid(body, face);
    if (!c) return std::nullopt;
    const Point2 uv = surface_uv_of_point_unhinted(*surface, *c);
    const auto n = face_normal_at_centroid(body, face);
    if (!n) return std::nullopt;
    const double len = length(*n);
    if (!(len > 1e-30)) return std::nullopt;
    FaceRef ref;
    ref.point = surface_point(*surface, uv.x, uv.y);
    ref.normal = *n / len;
    double far = 0.0;
    for (const Vec3& p : face_boundary_points(body, face)) far = std::fmax(far, distance(*c, p));
    // A flat 2 by 2 square has its corners 1.414 from the centroid, so its size is 2.83. The floor
    // keeps the size above zero for a face shrunk to a point.
    ref.size = std::fmax(2.0 * far, 1e-9);
    ref.kind = surface_kind_index(*surface);
    return ref;
}

// Faces first pass three cheap filters: same surface kind, surface through the reference point,
// similar normal. What remains is ranked by distance, zero when the point lies inside the trimmed
// region. Several faces may share one plane, which is why the loops have to be looked at.
std::optional<std::uint64_t> find_face_by_reference(const TrimmedBrep& body, const FaceRef& ref,
                                                    std::optional<std::uint64_t> preferred,
                                                    double tolerance) {
    // The slack grows with the face: size 100 with a tolerance of 1e-6 gives 1e-4. It serves both
    // as the limit off the surface and as the margin for a tie.
    const double h = std::fmax(tolerance, 1e-6 * ref.size);
    std::optional<std::uint64_t> best;
    double best_distance = 0.0;
    for (std::uint64_t i = 0; i < body.faces.size(); ++i) {
        const BrepFace& face = body.faces[i];
        const Surface* surface = brep_face_surface(body, face);
        if (surface == nullptr || surface_kind_index(*surface) != ref.kind) continue;
        const Point2 uv = surface_uv_of_point_unhinted(*surface, ref.point);
        if (!(distance(surface_point(*surface, uv.x, uv.y), ref.point) <= h)) continue;
        // A cosine of 0.9 allows about 26 degrees of tilt, and rejects the opposite side of a thin
        // wall, whose normal gives about -1.
        if (!(dot(oriented_normal(*surface, face, uv), ref.normal) >= 0.9)) continue;

        struct UvLoop {
            std::vector<Point2> points;
            bool hole = false;
        };
        std::vector<UvLoop> loops;
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (loop == nullptr) continue;
            UvLoop out;
            out.hole = loop->kind == LoopKind::Inner;
            // On a periodic surface one point has many (u, v) values, so each inversion gets the
            // previous result as its hint. The hint carries over from trim to trim and starts
            // afresh with each loop.
            std::optional<Point2> hint;
            for (const std::uint64_t t : loop->trims) {
                const BrepTrim* trim = brep_trim(body, t);
                if (trim == nullptr) continue;
                const auto* points = brep_point_list(body, trim->point_list);
                if (points == nullptr) continue;
                const std::size_t n = points->size();
                for (std::size_t k = 0; k < n; ++k) {
                    // A reversed trim stores its points against the loop direction; reading it
                    // backwards keeps the polygon's corners in order.
                    const Vec3& p = (*points)[trim->reversed != 0 ? n - 1 - k : k];
                    const Point2 q = surface_uv_of_point(*surface, p, hint);
                    if (!is_finite(q)) continue;
                    out.points.push_back(q);
                    hint = q;
                }
            }
            // Fewer than three points enclose nothing. A face left without an outer polygon is
            // still ranked, by its boundary points.
            if (out.points.size() >= 3) loops.push_back(std::move(out));
        }
        Point2 at = uv;
        if (!loops.empty()) {
            // Inverted again with a loop point as hint, so that the test point is sought near the
            // polygon's own (u, v) values and not a period away.
            const Point2 again = surface_uv_of_point(*surface, ref.point, loops[0].points[0]);
            if (is_finite(again)) at = again;
        }
        // Even-odd rule with a ray towards larger x. The strict comparison on both ends counts a
        // shared corner once and skips level sides, so b.y - a.y is never zero in the division.
        // For (0.5, 0.5) in the unit square only the side x = 1 is crossed, one flip, hence
        // inside.
        auto inside = [&](const std::vector<Point2>& poly) {
            bool in = false;
            for (std::size_t k = 0; k < poly.size(); ++k) {
                const Point2& a = poly[k];
                const Point2& b = poly[(k + 1) % poly.size()];
                if ((at.y < a.y) != (at.y < b.y) &&
                    at.x < a.x + (b.x - a.x) * (at.y - a.y) / (b.y - a.y)) {
                    in = !in;
                }
            }
            return in;
        };
        bool in_outer = false;
        for (const UvLoop& l : loops) {
            if (!l.hole && inside(l.points)) {
                in_outer = true;
                break;
            }
        }
        bool in_hole = false;
        for (const UvLoop& l : loops) {
            if (l.hole && inside(l.points)) in_hole = true;
        }
        // Outside the region the distance runs to the nearest stored boundary point, not to the
        // edge between points. Without any such point it stays infinite and the face is passed
        // over.
        double d = 0.0;
        if (!in_outer || in_hole) {
            d = std::numeric_limits<double>::infinity();
            for (const Vec3& p : face_boundary_points(body, i))
                d = std::fmin(d, distance(ref.point, p));
        }
        if (std::isinf(d)) continue;
        // A later face must be nearer by more than h to take over, so near ties keep the lower
        // index. The preferred face is the exception: it wins any tie within h. With two faces at
        // distance 0, the second replaces the first only if it is the preferred one.
        if (!best) {
            best = i;
            best_distance = d;
        } else if (d < best_distance - h ||
                   (preferred && *preferred == i && std::abs(d - best_distance) <= h)) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

std::optional<std::uint64_t> select_extreme_face(const TrimmedBrep& body, const FaceSelector& s) {
    using K = FaceSelector::Kind;
    std::optional<std::uint64_t> best;
    double best_value = 0.0;
    // The strict comparison keeps the lowest index on a tie. Min offers the negated coordinate: of
    // 3 and 7, -3 is the larger and wins.
    auto offer = [&](std::uint64_t i, double value) {
        if (!best || value > best_value) {
            best = i;
            best_value = value;
        }
    };
    switch (s.kind) {
        case K::Max:
        case K::Min:
            for (std::uint64_t i = 0; i < body.faces.size(); ++i) {
                if (const auto c = face_centroid(body, i)) {
                    const double v = coordinate(*c, s.axis);
                    offer(i, s.kind == K::Min ? -v : v);
                }
            }
            return best;
        case K::Normal: {
            const double len = length(s.direction);
            if (!(len > 1e-30)) return std::nullopt;
            const Vec3 d = s.direction / len;
            for (std::uint64_t i = 0; i < body.faces.size(); ++i) {
                if (const auto n = face_normal_at_centroid(body, i)) offer(i, dot(*n, d));
            }
            return best;
        }
        case K::Index:
            if (s.index < body.faces.size()) return s.index;
            return std::nullopt;
    }
    return std::nullopt;
}

// The result halves the gap between parallel planes and bisects the angle between crossing ones.
// The lengths of the z axes do not matter, and neither do their signs relative to each other.
KernelResult<Frame> midplane_of_frames(const Frame& fa, const Frame& fb) {
    const double la = length(fa.z_axis);
    const double lb = length(fb.z_axis);
    if (!(la > 1e-30) || !(lb > 1e-30)) return kernel_error(KernelError::DegenerateDirection{});
    const Vec3 a = fa.z_axis / la;
    Vec3 b = fb.z_axis / lb;
    // The facing sides of a slab have opposite normals, whose sum would vanish. After the flip the
    // dot product is not negative, so the sum is at least about 1.414 long and can be divided by.
    if (dot(a, b) < 0.0) b = -b;
    const Vec3 sum = a + b;
    const double sl = length(sum);
    Frame out;
    out.z_axis = sum / sl;
    const Vec3 ab = cross(a, b);
    const double abl = length(ab);
    // Crossing planes take x along their common line. Nearly parallel ones have no usable line, so
    // x comes from the first frame, made square to z; that fails if fa.x_axis is zero or runs
    // along z.
    if (abl > 1e-9) {
        out.x_axis = ab / abl;
    } else {
        const Vec3 x = fa.x_axis - out.z_axis * dot(fa.x_axis, out.z_axis);
        const double xl = length(x);
        if (!(xl > 1e-30)) return kernel_error(KernelError::DegenerateDirection{});
        out.x_axis = x / xl;
    }
    const Vec3 m = midpoint(fa.origin, fb.origin);
    // Adding the two plane equations gives the middle plane, and dividing by sl fits it to the
    // unit normal. For z = 0 and z = 10, d = (0 + 10) / 2 = 5. The midpoint of the origins is then
    // dropped onto that plane.
    const double d = (dot(a, fa.origin) + dot(b, fb.origin)) / sl;
    out.origin = m - out.z_axis * (dot(out.z_axis, m) - d);
    out.y_axis = cross(out.z_axis, out.x_axis);
    return out;
}

}  // namespace quillmont::anvilcrest
