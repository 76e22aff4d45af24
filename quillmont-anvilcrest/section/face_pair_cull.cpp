/*
 * Decides how two faces with nearby triangles relate: they cross, they overlap on a common
 * surface, or they share a surface without overlapping and are discarded. The surface kinds settle
 * the clear cases first, and the rest are sampled by projecting each face's triangle corners onto
 * the other's surface. Pairs on a common surface then need proof of shared area, after which the
 * boundary edges lying on the other face are joined into closed rings. Boundary loops come from a
 * cache passed in by the caller, with key 0 for the first body and 1 for the second.
 */
#include "quillmont-anvilcrest/section/face_pair_cull.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quillmont-anvilcrest/boolean/shared_surfaces.hpp"
#include "quillmont-anvilcrest/section/section_curves.hpp"
#include "quillmont-anvilcrest/section/surface_projector.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::anvilcrest {

namespace {

bool is_round(const Surface& s) {
    return std::holds_alternative<Surface::Cylinder>(s.kind) ||
           std::holds_alternative<Surface::Cone>(s.kind) ||
           std::holds_alternative<Surface::Sphere>(s.kind) ||
           std::holds_alternative<Surface::Torus>(s.kind);
}

// The allowance is relative to the larger number: near 1000 it is 1e-9, so a knot off by 5e-10
// still matches. NaN equals nothing, itself included.
bool numbers_equal(double x, double y) {
    return std::fabs(x - y) <= std::fmax(std::fmax(std::fabs(x), std::fabs(y)), 1e-300) * 1e-12;
}

bool lists_equal(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!numbers_equal(a[i], b[i])) return false;
    }
    return true;
}

// Poles are compared one by one in stored order, so the same shape with reversed or different
// parameters does not match here and is left to sampling. The counts come first because
// poles_differ looks only at the common length.
bool same_patch(const NurbsSurface& a, const NurbsSurface& b, double tol) {
    return a.degree_u == b.degree_u && a.degree_v == b.degree_v && a.count_u == b.count_u &&
           a.count_v == b.count_v && lists_equal(a.knots_u, b.knots_u) &&
           lists_equal(a.knots_v, b.knots_v) && lists_equal(a.weights, b.weights) &&
           !poles_differ(a.poles, b.poles, 0, tol);
}

struct UniqueTriangles {
    std::vector<std::uint32_t> ids;
    std::vector<Triangle> triangles;
};

// A triangle appears in one pair for each partner it has; sorting and removing repeats means it is
// tested once. Entry i of triangles belongs to entry i of ids.
UniqueTriangles unique_triangles(const MeshedSolid& mesh,
                                 std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs,
                                 bool first) {
    UniqueTriangles u;
    u.ids.reserve(pairs.size());
    for (const auto& [a, b] : pairs) u.ids.push_back(first ? a : b);
    std::sort(u.ids.begin(), u.ids.end());
    u.ids.erase(std::unique(u.ids.begin(), u.ids.end()), u.ids.end());
    u.triangles.reserve(u.ids.size());
    for (const std::uint32_t t : u.ids) u.triangles.push_back(mesh.triangles.at(t));
    return u;
}

// One run of the sampling test: the near triangles of one side all on the other's surface.
bool sampling_run(const UniqueTriangles& side, const Surface& s, const MeshedSolid& other,
                  std::uint32_t other_face, double tolerance) {
    const double h = 2.0 * tolerance;
    const SurfaceDomain dom = surface_domain(s);
    const ClosedDirections closed = surface_closed_directions(s);
    const double slack_u = std::fabs(dom.u1 - dom.u0) * 1e-6;
    const double slack_v = std::fabs(dom.v1 - dom.v0) * 1e-6;
    SurfaceProjector projector(s, tolerance);
    bool full_hit = false;
    for (const Triangle& t : side.triangles) {
        const Vec3 centroid = (t.a + t.b + t.c) / 3.0;
        bool near = false;
        // Triangles away from the other face say nothing about a shared surface and are skipped.
        // The centroid catches a large triangle whose corners all lie outside a small face that it
        // covers.
        for (const Vec3& p : {t.a, t.b, t.c, centroid}) {
            if (closest_on_face_mesh(other, other_face, p, h) <= h) {
                near = true;
                break;
            }
        }
        if (!near) continue;
        bool all_direct = true;
        for (const Vec3& c : {t.a, t.b, t.c}) {
            const std::optional<Vec3> q = projector.project_point(c);
            if (!q) return false;
            if (distance(*q, c) <= tolerance) continue;
            all_direct = false;
            // A corner off the surface is still accepted if its projection landed on an edge of
            // the domain, since the triangle may simply reach past the end of the surface. A
            // closed direction has no such edge, so a corner off a surface closed both ways ends
            // the run as false.
            const Point2 uv = surface_uv_of_point_unhinted(s, *q);
            if (!is_finite(uv)) return false;
            if (!closed.u &&
                (std::fabs(uv.x - dom.u0) <= slack_u || std::fabs(uv.x - dom.u1) <= slack_u)) {
                continue;
            }
            if (closed.v) return false;
            if (std::fabs(uv.y - dom.v0) <= slack_v || std::fabs(uv.y - dom.v1) <= slack_v) {
                continue;
            }
            return false;
        }
        // Corners excused at a domain edge prove nothing by themselves, so at least one near
        // triangle must have all three corners on the surface. With no near triangle the run is
        // false.
        if (all_direct) full_hit = true;
    }
    return full_hit;
}

// Staying more than h away from the other face's boundary is what separates real overlap from
// faces that merely touch along an edge. A face without boundary loops has no edge to stay clear
// of.
bool inside_region(const MeshedSolid& other, std::uint32_t face, const BoundaryLoops& loops,
                   const Vec3& p, double h) {
    if (!(closest_on_face_mesh(other, face, p, h) <= h)) return false;
    return loops.empty() || boundary_distance(loops, p) > h;
}

bool any_boundary_point_inside(const BoundaryLoops& own, const MeshedSolid& other,
                               std::uint32_t other_face, const BoundaryLoops& other_loops,
                               double h) {
    for (const auto& loop : own) {
        for (const BoundaryEdge& e : loop) {
            for (const Vec3& p : e.points) {
                if (inside_region(other, other_face, other_loops, p, h)) return true;
            }
        }
    }
    return false;
}

// Consecutive edges repeat their common end point, so a point within eps of the last one is
// dropped.
void append_ring_point(std::vector<Vec3>& ring, const Vec3& p, double eps) {
    if (!ring.empty() && distance(ring.back(), p) <= eps) return;
    ring.push_back(p);
}

void loop_rings(const std::vector<BoundaryEdge>& loop, const MeshedSolid& other,
                std::uint32_t other_face, double h, double eps,
                std::vector<std::vector<Vec3>>& rings) {
    const std::size_t n = loop.size();
    std::vector<std::uint8_t> on(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        // A seam never counts as lying on the other face, so it breaks the loop into runs.
        if (loop[k].seam) continue;
        bool all = true;
        for (const Vec3& p : loop[k].points) {
            if (!(closest_on_face_mesh(other, other_face, p, h) <= h)) {
                all = false;
                break;
            }
        }
        on[k] = all ? 1 : 0;
    }
    // The whole loop lies on the other face and forms one ring. Its closing repeat is removed
    // first, and fewer than three distinct points make no ring.
    if (std::all_of(on.begin(), on.end(), [](std::uint8_t x) { return x != 0; })) {
        std::vector<Vec3> ring;
        for (const BoundaryEdge& e : loop) {
            for (const Vec3& p : e.points) append_ring_point(ring, p, eps);
        }
        while (ring.size() > 2 && distance(ring.back(), ring.front()) <= eps) ring.pop_back();
        if (ring.size() >= 3 && distance(ring.back(), ring.front()) > eps) {
            rings.push_back(std::move(ring));
        }
        return;
    }
    // A run starts at an edge whose predecessor is not on the face, and the indices wrap round.
    // With flags 1, 0, 1, 1, 1 the only start is edge 2, and the run takes edges 2, 3, 4 and 0.
    for (std::size_t r = 0; r < n; ++r) {
        if (!on[r] || on[(r + n - 1) % n]) continue;
        std::vector<Vec3> ring;
        for (std::size_t k = 0; k < n && on[(r + k) % n]; ++k) {
            for (const Vec3& p : loop[(r + k) % n].points) append_ring_point(ring, p, eps);
        }
        // Only a run that returns to its own start is kept, with at least three points besides the
        // closing repeat; open runs add nothing.
        if (ring.size() >= 4 && distance(ring.back(), ring.front()) <= eps) {
            ring.pop_back();
            rings.push_back(std::move(ring));
        }
    }
}

// The tests for shared area stop at the first success: A's boundary points inside B, centroids of
// A's triangles inside B, B's boundary points inside A, and finally a search over B's triangles.
// Rings from both faces go into one list, A's first, so outlines that coincide can appear twice.
FacePairVerdict confirm_and_trace(const MeshedSolid& mesh_a, const MeshedSolid& mesh_b,
                                  const TrimmedBrep& body_a, const TrimmedBrep& body_b,
                                  std::uint32_t fa, std::uint32_t fb, const UniqueTriangles& ua,
                                  const UniqueTriangles& ub, double h, double eps,
                                  BoundaryEdgeCache& cache) {
    const BoundaryLoops& la = face_boundary_edges(cache, 0, body_a, fa);
    const BoundaryLoops& lb = face_boundary_edges(cache, 1, body_b, fb);
    bool confirmed = any_boundary_point_inside(la, mesh_b, fb, lb, h);
    for (std::size_t i = 0; !confirmed && i < ua.triangles.size(); ++i) {
        const Triangle& t = ua.triangles[i];
        confirmed = inside_region(mesh_b, fb, lb, ((t.a + t.b) + t.c) / 3.0, h);
    }
    if (!confirmed) confirmed = any_boundary_point_inside(lb, mesh_a, fa, la, h);
    if (!confirmed) {
        std::size_t cursor = 0;
        confirmed = overlap_triangle_exists(ub.triangles, cursor, h, mesh_a, fa, h, la);
    }
    if (!confirmed) return {FacePairVerdict::Discard{}};
    FacePairVerdict::Overlap overlap;
    for (const auto& loop : la) loop_rings(loop, mesh_b, fb, h, eps, overlap.rings);
    for (const auto& loop : lb) loop_rings(loop, mesh_a, fa, h, eps, overlap.rings);
    return {std::move(overlap)};
}

}  // namespace

// Compares from start up to the end of the shorter list and ignores any surplus. A NaN distance
// counts as a difference.
bool poles_differ(std::span<const Vec3> a, std::span<const Vec3> b, std::size_t start,
                  double dist) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = start; i < n; ++i) {
        if (!(distance(a[i], b[i]) <= dist)) return true;
    }
    return false;
}

FacePairVerdict cull_face_pair(const MeshedSolid& mesh_a, const MeshedSolid& mesh_b,
                               const TrimmedBrep& body_a, const TrimmedBrep& body_b,
                               std::uint32_t face_a, std::uint32_t face_b,
                               std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs,
                               double tolerance, double model_epsilon, BoundaryEdgeCache& cache) {
    const Surface* raw_a = section_face_surface(body_a, face_a);
    const Surface* raw_b = section_face_surface(body_b, face_b);
    if (!raw_a || !raw_b) return {FacePairVerdict::Cross{}};
    // A free-form patch that is flat is treated as a plane and so takes the plane branches. These
    // optionals own the planes that sa and sb may refer to, so they must outlive both lambdas.
    const std::optional<Surface> flat_a = plane_of_flat_patch(*raw_a);
    const std::optional<Surface> flat_b = plane_of_flat_patch(*raw_b);
    const Surface& sa = flat_a ? *flat_a : *raw_a;
    const Surface& sb = flat_b ? *flat_b : *raw_b;
    const UniqueTriangles ua = unique_triangles(mesh_a, pairs, true);
    const UniqueTriangles ub = unique_triangles(mesh_b, pairs, false);
    const double h = 2.0 * tolerance;
    const auto confirm = [&] {
        return confirm_and_trace(mesh_a, mesh_b, body_a, body_b, face_a, face_b, ua, ub, h,
                                 model_epsilon, cache);
    };
    const auto sampling = [&] {
        return sampling_run(ua, sb, mesh_b, face_b, tolerance) &&
               sampling_run(ub, sa, mesh_a, face_a, tolerance);
    };
    const auto* pa = std::get_if<Surface::Plane>(&sa.kind);
    const auto* pb = std::get_if<Surface::Plane>(&sb.kind);
    if (is_round(sa) && is_round(sb)) {
        return boolean::same_round_surface(sa, sb, tolerance)
                   ? confirm()
                   : FacePairVerdict{FacePairVerdict::Cross{}};
    }
    if ((pa && is_round(sb)) || (is_round(sa) && pb)) return {FacePairVerdict::Cross{}};
    if (pa && pb) {
        // For unit normals this length is the sine of the angle between them, so planes tilted by
        // 0.002 radians cross, while opposite normals count as parallel. Sampling then separates
        // coincident planes from offset ones.
        if (length(cross(pa->frame.z_axis, pb->frame.z_axis)) > 0.001) {
            return {FacePairVerdict::Cross{}};
        }
        return sampling() ? confirm() : FacePairVerdict{FacePairVerdict::Cross{}};
    }
    const auto* na = std::get_if<Surface::Nurbs>(&sa.kind);
    const auto* nb = std::get_if<Surface::Nurbs>(&sb.kind);
    // Matching patches need no sampling. Every other pair must pass in both directions, and the
    // second run is made only when the first succeeds.
    if (na && nb && same_patch(na->surface, nb->surface, tolerance)) return confirm();
    return sampling() ? confirm() : FacePairVerdict{FacePairVerdict::Cross{}};
}

}  // namespace quillmont::anvilcrest
