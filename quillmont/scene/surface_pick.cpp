/*
 * Answers point and ray questions on trimmed surface patches: whether a parameter pair lies inside
 * the trim loops, a coarse triangle grid standing in for the patches, and the nearest hit of a
 * segment. Picking clips the segment to each patch's box, samples the signed offset from the
 * surface along it, bisects where the sign changes and then checks the trim. The even-odd test in
 * patch_contains decides what belongs to a patch for both the grid and the pick. Projections pass
 * their parameters on as the hint for the next one.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/point_inversion.hpp"
#include "quillmont/scene/gpu_surface.hpp"

namespace quillmont {

namespace {

struct PickProjection {
    Point2 uv;
    double offset = 0.0;  // signed distance along the surface normal
};

// A projection that yields parameters that are not numbers counts as failed.
std::optional<PickProjection> pick_project(const Surface& surface, const Vec3& q,
                                           std::optional<Point2> hint) {
    const Point2 uv = surface_uv_of_point(surface, q, hint);
    if (!is_finite(uv)) return std::nullopt;
    // The patch's reversed flag plays no part in this sign; the callers compare signs with each
    // other and never read one as inside or outside.
    const double s = dot(q - surface_point(surface, uv.x, uv.y), surface_normal(surface, uv.x, uv.y));
    return PickProjection{uv, s};
}

// t is the fraction of the way along the picked segment, 0 at its start and 1 at its end.
struct PickCandidate {
    double t;
    Point2 uv;
};

// The projection gives angles in the surface's own range ([-pi, pi] on a cylinder) while a
// face's loops may lie one turn further ([0, 2 pi]); the trim test then also tries the
// parameters a whole turn away that stay in the patch's rectangle and name the same point.
bool pick_trim_contains(const GpuSurfacePatch& patch, Point2 uv, const Vec3& on_surface, double accept) {
    if (patch_contains(patch, uv.x, uv.y)) return true;
    constexpr double kTurn = 2.0 * kPi;
    constexpr double kShifts[3] = {0.0, kTurn, -kTurn};
    // The slack keeps rounding in the added turn from pushing a point on the rectangle's side out
    // of range.
    const double margin_u = 1e-9 * std::max(1.0, std::fabs(patch.u_max - patch.u_min));
    const double margin_v = 1e-9 * std::max(1.0, std::fabs(patch.v_max - patch.v_min));
    for (const double du : kShifts) {
        for (const double dv : kShifts) {
            if (du == 0.0 && dv == 0.0) continue;
            const double u = uv.x + du;
            const double v = uv.y + dv;
            if (u < patch.u_min - margin_u || u > patch.u_max + margin_u || v < patch.v_min - margin_v ||
                v > patch.v_max + margin_v) {
                continue;
            }
            // The distance check drops shifts that name another point, as on a surface that does
            // not repeat in that direction. On a cylinder patch over [0, 2 pi], a projected u of
            // -1 becomes about 5.283 and gives the same point.
            if (distance(surface_point(patch.surface, u, v), on_surface) <= accept && patch_contains(patch, u, v)) {
                return true;
            }
        }
    }
    return false;
}

// Bisection on the segment parameter between two samples whose offsets differ in sign bit.
std::optional<PickCandidate> pick_refine(const Surface& surface, const Vec3& from, const Vec3& d,
                                         double ta, double sa, double tb, Point2 hint) {
    // The first midpoint stands apart because its failure means no candidate at all, while a later
    // failure keeps the best one so far. The sign change stays between ta and tb throughout, with
    // sa the offset at ta.
    double tm = 0.5 * (ta + tb);
    auto m = pick_project(surface, from + d * tm, hint);
    if (!m) return std::nullopt;
    PickCandidate best{tm, m->uv};
    if (std::signbit(m->offset) != std::signbit(sa)) {
        tb = tm;
    } else {
        ta = tm;
        sa = m->offset;
    }
    Point2 last = m->uv;
    // Together with the first midpoint this makes 40 halvings, each projection hinted by the one
    // before it.
    for (int step = 0; step < 39; ++step) {
        tm = 0.5 * (ta + tb);
        m = pick_project(surface, from + d * tm, last);
        if (!m) break;
        best = {tm, m->uv};
        last = m->uv;
        if (std::signbit(m->offset) != std::signbit(sa)) {
            tb = tm;
        } else {
            ta = tm;
            sa = m->offset;
        }
    }
    return best;
}

double pick_axis(const Vec3& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

}  // namespace

// Even-odd rule: each crossing to the right of the point flips the answer, and holes share the
// same flag, so a point in a hole flips twice and ends outside. For (0.5, 0.5) in the unit square
// the sides cross at 0 and 1, and only 1 lies to the right: inside. A point on the square's right
// side counts as outside, one on its left side as inside. Loops under three points are ignored.
bool patch_contains(const GpuSurfacePatch& patch, double u, double v) {
    bool inside = false;
    const auto loop_parity = [&](const std::vector<Point2>& loop) {
        const std::size_t n = loop.size();
        if (n < 3) return;
        for (std::size_t k = 0; k < n; ++k) {
            const Point2& p = loop[k];
            const Point2& q = loop[k == 0 ? n - 1 : k - 1];
            // The half-open comparison counts a vertex shared by two edges once and passes over
            // horizontal edges, so the division below never meets a zero height.
            if ((v < p.y) != (v < q.y)) {
                const double ux = p.x + (v - p.y) * (q.x - p.x) / (q.y - p.y);
                if (ux > u) inside = !inside;
            }
        }
    };
    loop_parity(patch.outer);
    for (const auto& hole : patch.holes) loop_parity(hole);
    return inside;
}

Mesh surface_proxy_mesh(const std::vector<GpuSurfacePatch>& patches, std::uint64_t n) {
    Mesh mesh;
    if (n == 0) return mesh;
    // The grid of one patch must fit the mesh's u32 indices; a larger resolution is refused
    // before any work rather than wrapped.
    if (n >= 0xFFFFull) throw InternalFault("surface proxy mesh: resolution " + std::to_string(n) + " is too large");
    // The largest resolution let through, 65534, gives 65535 squared = 4294836225 vertices, still
    // under 2^32.
    const std::uint64_t side = n + 1;
    const double nd = static_cast<double>(n);
    for (const GpuSurfacePatch& patch : patches) {
        mesh_check_vertex_room(mesh.positions.size(), side * side);
        // Triangles are pushed before their vertices, so base must be the vertex count at this
        // point. A patch that keeps no cell adds neither, and the next one starts from the same
        // base.
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        const auto vertex = [&](std::uint64_t i, std::uint64_t m) {
            return static_cast<std::uint32_t>(base + m * side + i);
        };
        bool kept = false;
        for (std::uint64_t c = 0; c < n; ++c) {
            const double vc = patch.v_min + ((static_cast<double>(c) + 0.5) / nd) * (patch.v_max - patch.v_min);
            for (std::uint64_t k = 0; k < n; ++k) {
                const double uc = patch.u_min + ((static_cast<double>(k) + 0.5) / nd) * (patch.u_max - patch.u_min);
                // A cell stays or goes whole by its centre, so the proxy's border follows the grid
                // and not the trim curve.
                if (!patch_contains(patch, uc, vc)) continue;
                kept = true;
                // With n = 2 a row holds 3 vertices, so cell k = 1, c = 0 has the corners base +
                // 1, + 2, + 4 and + 5.
                const std::uint32_t a = vertex(k, c);
                const std::uint32_t b = vertex(k + 1, c);
                const std::uint32_t d = vertex(k, c + 1);
                const std::uint32_t e = vertex(k + 1, c + 1);
                // A reversed patch swaps the winding here and negates the normals below; the two
                // must change together.
                if (patch.reversed == 0) {
                    mesh_push_triangle(mesh, a, b, e);
                    mesh_push_triangle(mesh, a, e, d);
                } else {
                    mesh_push_triangle(mesh, a, e, b);
                    mesh_push_triangle(mesh, a, d, e);
                }
            }
        }
        // Once one cell is kept the full grid is stored, including vertices no triangle uses,
        // because the indices assume complete rows.
        if (!kept) continue;
        mesh.positions.reserve(mesh.positions.size() + side * side);
        mesh.normals.reserve(mesh.normals.size() + side * side);
        for (std::uint64_t m = 0; m <= n; ++m) {
            const double v = patch.v_min + (static_cast<double>(m) / nd) * (patch.v_max - patch.v_min);
            for (std::uint64_t i = 0; i <= n; ++i) {
                const double u = patch.u_min + (static_cast<double>(i) / nd) * (patch.u_max - patch.u_min);
                mesh.positions.push_back(surface_point(patch.surface, u, v));
                const Vec3 normal = surface_normal(patch.surface, u, v);
                mesh.normals.push_back(patch.reversed != 0 ? -normal : normal);
            }
        }
    }
    return mesh;
}

std::optional<SurfaceHit> surface_pick(const std::vector<GpuSurfacePatch>& patches, const Vec3& from,
                                       const Vec3& to) {
    const Vec3 d = to - from;
    const double length_d = length(d);
    // The negated comparison also turns away a NaN length.
    if (!(length_d > 0.0) || !std::isfinite(length_d) || patches.empty()) return std::nullopt;

    std::optional<SurfaceHit> hit;
    double hit_t = 0.0;
    for (std::size_t p = 0; p < patches.size(); ++p) {
        const GpuSurfacePatch& patch = patches[p];
        const SceneBox box = surface_record_bounds(surface_record(patch), Transform::identity());
        if (box_is_empty(box)) continue;
        const double diag = max_num(length(box.max - box.min), 1e-9);
        // The padding keeps a flat box, or a surface lying right on the box's side, from being
        // clipped to an empty range.
        const double pad = 0.01 * diag;

        double t0 = 0.0;
        double t1 = 1.0;
        bool missed = false;
        for (int axis = 0; axis < 3 && !missed; ++axis) {
            const double da = pick_axis(d, axis);
            const double fa = pick_axis(from, axis);
            const double lo = pick_axis(box.min, axis) - pad;
            const double hi = pick_axis(box.max, axis) + pad;
            // Nearly parallel to this pair of planes, the segment is either between them all along
            // or misses; dividing by da would blow up.
            if (std::fabs(da) < 1e-12) {
                missed = fa < lo || fa > hi;
                continue;
            }
            const double ta = (lo - fa) / da;
            const double tb = (hi - fa) / da;
            t0 = max_num(t0, min_num(ta, tb));
            t1 = min_num(t1, max_num(ta, tb));
            missed = t0 > t1;
        }
        if (missed) continue;
        // A hit on an earlier patch shortens the search, since anything beyond it cannot win.
        if (hit) t1 = min_num(t1, hit_t);
        if (!(t0 < t1)) continue;

        // Steps are about 2% of the box diagonal: 5 units of clipped segment against a diagonal of
        // 5 give about 50. The floor of 32 serves short stretches, the cap of 4096 bounds the
        // work.
        const auto steps = std::clamp<std::int64_t>(
            saturate_cast<std::int64_t>(std::ceil(length_d * (t1 - t0) / (0.02 * diag))), 32, 4096);
        const double accept = 1e-4 * diag;

        std::optional<PickProjection> previous;
        double previous_t = 0.0;
        std::optional<Point2> hint;
        for (std::int64_t k = 0; k <= steps; ++k) {
            const double t = t0 + (static_cast<double>(k) / static_cast<double>(steps)) * (t1 - t0);
            const auto current = pick_project(patch.surface, from + d * t, hint);
            if (!current) {
                // Forgetting the previous sample keeps a sign change from being read across a
                // failed projection; the hint is kept.
                previous.reset();
                continue;
            }
            hint = current->uv;
            if (previous && std::signbit(previous->offset) != std::signbit(current->offset)) {
                const auto candidate = pick_refine(patch.surface, from, d, previous_t, previous->offset,
                                                   t, current->uv);
                if (candidate) {
                    const Vec3 on_surface = surface_point(patch.surface, candidate->uv.x, candidate->uv.y);
                    // The sign can also flip where the projection jumps to another part of the
                    // surface, so the refined point must really lie near it. A crossing that fails
                    // here or falls outside the trim lets the walk go on, for instance through a
                    // hole to the far wall.
                    if (distance(from + d * candidate->t, on_surface) <= accept &&
                        pick_trim_contains(patch, candidate->uv, on_surface, accept)) {
                        if (!hit || hit_t > candidate->t) {
                            hit = SurfaceHit{on_surface, p};
                            hit_t = candidate->t;
                        }
                        // Samples run in order of t, so the first accepted crossing is the nearest
                        // found on this patch.
                        break;
                    }
                }
            }
            previous = current;
            previous_t = t;
        }
    }
    return hit;
}

}  // namespace quillmont
