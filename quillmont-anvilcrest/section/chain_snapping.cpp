/*
 * Refines a mesh chain in three passes: each point is moved against the two face surfaces, each
 * gap between neighbours is offered for subdivision, and points within eps of the last one kept
 * are dropped. The first and last points of an open chain are refined against a boundary edge
 * curve in place of a surface wherever the key and distance tests find one. Each refined point is
 * the hint for the next, so points must be handled in chain order. The points, snapped and params
 * arrays grow and shrink together and stay parallel.
 */
#include "quillmont-anvilcrest/section/chain_snapping.hpp"

#include "quillmont-anvilcrest/section/crossing_refinement.hpp"
#include "quillmont-anvilcrest/section/curve_closest_point.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::anvilcrest {

namespace {

constexpr std::int32_t kRefineDepth = 12;

}  // namespace

const Curve* face_edge_curve_near(const TrimmedBrep& body, const MeshedSolid& mesh,
                                  std::uint8_t side, std::uint32_t face,
                                  std::span<const CrossingKey> keys, const Vec3& point,
                                  double tol) {
    // One key of this side on the face boundary is enough; without one the curves are not
    // searched, however near they run.
    bool on_boundary = false;
    for (const CrossingKey& key : keys) {
        if (const auto* v = std::get_if<CrossingKey::Vertex>(&key.kind)) {
            // A key's indices belong to its own body's mesh, so the other side's keys must not be
            // looked up in this one.
            if (v->side != side) continue;
            if (face_outline(mesh, face).boundary_vertices.contains(v->vertex)) on_boundary = true;
        } else {
            const auto& k = std::get<CrossingKey::Edge>(key.kind);
            if (k.side != side) continue;
            if (is_face_boundary_edge(mesh, k.triangle, k.slot)) on_boundary = true;
        }
        if (on_boundary) break;
    }
    if (!on_boundary) return nullptr;
    const BrepFace* f = brep_face(body, face);
    if (!f) return nullptr;
    const Curve* best = nullptr;
    double best_d = 0.0;
    for (const std::uint64_t l : f->loops) {
        const BrepLoop* loop = brep_loop(body, l);
        if (!loop) continue;
        for (const std::uint64_t t : loop->trims) {
            const BrepTrim* trim = brep_trim(body, t);
            const Curve* curve = trim ? brep_space_curve(body, trim->space_curve) : nullptr;
            if (!curve) continue;
            const std::optional<Vec3> q = closest_point_on_curve(*curve, point);
            if (!q) continue;
            const double d = distance(*q, point);
            // The negated test also rejects a NaN distance. With tol 0.01, a curve 0.03 away
            // qualifies and one 0.05 away does not.
            if (!(d <= 4.0 * tol)) continue;
            if (!best || d < best_d) {
                best = curve;
                best_d = d;
            }
        }
    }
    return best;
}

SnappedChain snap_chain(MeshChain chain, const TrimmedBrep& body_a, const TrimmedBrep& body_b,
                        const MeshedSolid& mesh_a, const MeshedSolid& mesh_b, double tolerance,
                        double mesh_tolerance, double eps) {
    SnappedChain out;
    out.face_a = chain.face_a;
    out.face_b = chain.face_b;
    out.closed = chain.closed;
    const Surface* sa = section_face_surface(body_a, chain.face_a);
    const Surface* sb = section_face_surface(body_b, chain.face_b);
    const std::size_t n = chain.points.size();
    // Without both surfaces the mesh points pass through unmoved, flagged 0 and with empty
    // parameters, and no eps filtering takes place.
    if (!sa || !sb) {
        out.points = std::move(chain.points);
        out.snapped.assign(out.points.size(), 0);
        out.params.assign(out.points.size(), {});
        return out;
    }
    std::vector<RefinedPoint> snapped;
    snapped.reserve(n);
    RefinedPoint hint{};
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& p = chain.points[i];
        const bool start = !chain.closed && i == 0;
        // An open chain of one point counts as a start only, so its end_curves stay empty.
        const bool end = !chain.closed && !start && i + 1 == n;
        RefinedPoint r;
        if (!start && !end) {
            r = refine_crossing_point({sa, nullptr}, {sb, nullptr}, p, hint, tolerance,
                                      mesh_tolerance);
        } else {
            const auto& keys = start ? chain.start_keys : chain.end_keys;
            const Curve* ca =
                face_edge_curve_near(body_a, mesh_a, 0, chain.face_a, keys, p, mesh_tolerance);
            const Curve* cb =
                face_edge_curve_near(body_b, mesh_b, 1, chain.face_b, keys, p, mesh_tolerance);
            auto& curves = start ? out.start_curves : out.end_curves;
            if (ca) curves.push_back(*ca);
            if (cb) curves.push_back(*cb);
            // Each side is given either its surface or its edge curve, with the other pointer
            // null.
            const CrossingSide side_a = ca ? CrossingSide{nullptr, ca} : CrossingSide{sa, nullptr};
            const CrossingSide side_b = cb ? CrossingSide{nullptr, cb} : CrossingSide{sb, nullptr};
            r = refine_crossing_point(side_a, side_b, p, hint, tolerance, mesh_tolerance);
            // The curve stood in for the surface during refinement, so the surface parameters are
            // found from the refined point, with the previous point's as the hint.
            if (ca) r.uv_a = surface_uv_of_point(*sa, r.point, hint.uv_a);
            if (cb) r.uv_b = surface_uv_of_point(*sb, r.point, hint.uv_b);
        }
        snapped.push_back(r);
        hint = r;
    }
    std::vector<RefinedPoint> refined;
    refined.reserve(snapped.size());
    for (std::size_t i = 0; i < snapped.size(); ++i) {
        refined.push_back(snapped[i]);
        // A closed chain also has a gap from last to first: with 4 points, i = 3 pairs with (3 +
        // 1) % 4 = 0. A single point would pair with itself.
        if (i + 1 < snapped.size() || (chain.closed && snapped.size() > 1)) {
            subdivide_crossing(*sa, *sb, snapped[i], snapped[(i + 1) % snapped.size()], tolerance,
                               mesh_tolerance, kRefineDepth, refined);
        }
    }
    for (const RefinedPoint& r : refined) {
        // Distance is measured from the last kept point, so small steps add up: with eps 1 and
        // points at 0, 0.6 and 1.2, only 0.6 goes.
        if (!out.points.empty() && distance(out.points.back(), r.point) <= eps) continue;
        out.points.push_back(r.point);
        out.snapped.push_back(r.on_both);
        out.params.push_back({r.uv_a, r.uv_b});
    }
    if (chain.closed) {
        // The pass above never compares the last point with the first. The first is kept, and the
        // size test leaves at least one point.
        while (out.points.size() >= 2 && distance(out.points.back(), out.points.front()) <= eps) {
            out.points.pop_back();
            out.snapped.pop_back();
            out.params.pop_back();
        }
        // Fewer than three remaining points cannot form a loop, so the chain is marked open.
        out.closed = out.points.size() >= 3 ? 1 : 0;
    }
    return out;
}

}  // namespace quillmont::anvilcrest
