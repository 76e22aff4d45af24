/*
 * Assembles a body from loops of points, turning each side into a trim and recognising shared
 * edges by their welded vertices. Faces of every kind go through add_loop, which pools both ends
 * of a side, finds or issues the edge id for that pair and settles the edge's curve. Lists only
 * grow while faces are added, so indices handed out stay valid. into_parts and finish move the
 * contents out and end the builder's use.
 */
#include "quillmont-anvilcrest/foundation/topology.hpp"

#include <fmt/format.h>

#include "quillmont-anvilcrest/foundation/edge_merge.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {

SolidBuilder::SolidBuilder(double tolerance)
    : body_(trimmed_brep_new()), pool_(vertex_pool_new(tolerance)) {}

std::uint64_t SolidBuilder::add_loop(const std::vector<Vec3>& p, const CurveSlots* curves,
                                     LoopKind kind) {
    const std::size_t n = p.size();
    if (curves != nullptr && curves->size() != n) {
        throw InternalFault(fmt::format(
            "face_with_curves: one curve slot per boundary segment -- {} points, {} curves", n,
            curves->size()));
    }
    BrepLoop loop;
    loop.kind = kind;
    loop.trims.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = i + 1 == n ? 0 : i + 1;
        const std::uint64_t a = vertex_pool_insert(pool_, p[i]);
        const std::uint64_t b = vertex_pool_insert(pool_, p[j]);
        // Sorting drops the direction, so a side from 7 to 3 finds the edge its neighbour made
        // from 3 to 7.
        const std::uint64_t lo = std::min(a, b);
        const std::uint64_t hi = std::max(a, b);
        std::uint64_t* slot = nullptr;
        // Testing hi is enough, as lo is no larger. Wider indices would collide if packed, so they
        // go to the nested map.
        if (hi <= 0xFFFFFFFFu) {
            slot = &edge_ids_.try_emplace((lo << 32) | hi, next_edge_).first->second;
        } else {
            slot = &wide_ids_[lo].try_emplace(hi, next_edge_).first->second;
        }
        // try_emplace stores next_edge_ only for a new pair. Ids issued earlier are lower, so
        // equality means the id has just been taken.
        if (*slot == next_edge_) ++next_edge_;
        const std::uint64_t e = *slot;

        std::optional<std::uint64_t> curve;
        // The first curve named for an edge wins, and a later face's slot for it is ignored.
        // Cylinder caps, passed without curves, get their circles here.
        if (const auto found = edge_curves_.find(e); found != edge_curves_.end()) {
            curve = found->second;
        } else if (curves != nullptr && (*curves)[i]) {
            const std::uint64_t k = *(*curves)[i];
            // A slot past the curve list would leave a trim naming nothing: a caller fault.
            if (k >= body_.space_curves.size()) {
                throw InternalFault(fmt::format(
                    "solid builder: curve {} named for a side, but the body has {} curves", k,
                    body_.space_curves.size()));
            }
            edge_curves_.emplace(e, k);
            curve = k;
        }
        // The points are stored as given, not as pooled, so two faces may hold slightly different
        // ends for one edge.
        body_.point_lists.push_back({p[i], p[j]});
        BrepTrim trim;
        trim.point_list = body_.point_lists.size() - 1;
        trim.edge = e;
        trim.space_curve = curve;
        body_.trims.push_back(trim);
        loop.trims.push_back(body_.trims.size() - 1);
        // One entry per trim, in the same order and with the side's direction kept. A trim added
        // without its pair would put the two lists out of step.
        vertex_pairs_.emplace_back(a, b);
    }
    body_.loops.push_back(std::move(loop));
    return body_.loops.size() - 1;
}

std::uint64_t SolidBuilder::add_face(Surface surface, const std::vector<Vec3>& outer,
                                     const std::optional<CurveSlots>& outer_curves,
                                     const std::vector<std::vector<Vec3>>& holes,
                                     const std::optional<std::vector<CurveSlots>>& hole_curves,
                                     bool reversed) {
    body_.surfaces.emplace_back(std::move(surface));
    BrepFace face;
    face.surface = body_.surfaces.size() - 1;
    face.reversed = reversed ? 1 : 0;
    face.loops.push_back(add_loop(outer, outer_curves ? &*outer_curves : nullptr, LoopKind::Outer));
    for (std::size_t h = 0; h < holes.size(); ++h) {
        // hole_curves may be absent or shorter than holes; the remaining holes name no curves.
        const CurveSlots* c = hole_curves && h < hole_curves->size() ? &(*hole_curves)[h] : nullptr;
        face.loops.push_back(add_loop(holes[h], c, LoopKind::Inner));
    }
    body_.faces.push_back(std::move(face));
    return body_.faces.size() - 1;
}

std::uint64_t SolidBuilder::face_with_curves_and_params(Surface surface, const ParamLoop& outer,
                                                        const std::vector<ParamLoop>& holes,
                                                        bool reversed) {
    body_.surfaces.emplace_back(std::move(surface));
    BrepFace face;
    face.surface = body_.surfaces.size() - 1;
    face.reversed = reversed ? 1 : 0;
    auto add = [&](const ParamLoop& l, LoopKind kind) {
        // add_loop makes one trim per point, so this check keeps params[k] in range below.
        if (l.params.size() != l.points.size()) {
            throw InternalFault("face_with_curves_and_params: one (u, v) per boundary point");
        }
        const std::uint64_t loop = add_loop(l.points, l.curves ? &*l.curves : nullptr, kind);
        // The reference stays valid because the loop below adds nothing to body_.loops.
        const std::vector<std::uint64_t>& trims = body_.loops[loop].trims;
        for (std::size_t k = 0; k < trims.size(); ++k) {
            const Point2 a = l.params[k];
            const Point2 b = l.params[k + 1 == trims.size() ? 0 : k + 1];
            // A straight segment in (u, v), run over t from 0 to 1. The last one returns to
            // params[0], so the loop must close in parameters too: a sphere's last side ends at
            // (0, -pi / 2), where its first began.
            std::optional<Curve>& line = body_.pcurves.emplace_back();
            line.emplace(Curve{Curve::Line{{a.x, a.y, 0.0}, {b.x, b.y, 0.0}}});
            BrepTrim& t = body_.trims[trims[k]];
            t.pcurve = body_.pcurves.size() - 1;
            t.t0 = 0.0;
            t.t1 = 1.0;
        }
        face.loops.push_back(loop);
    };
    add(outer, LoopKind::Outer);
    for (const ParamLoop& h : holes) add(h, LoopKind::Inner);
    body_.faces.push_back(std::move(face));
    return body_.faces.size() - 1;
}

// Each side with distinct ends adds a new line even if its edge has one: a cuboid adds 24 lines,
// of which its trims name 12. The comparison is exact, so points 1e-13 apart still get a line.
std::uint64_t SolidBuilder::add_polygon_face(Surface surface, const std::vector<Vec3>& p) {
    CurveSlots curves(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec3& a = p[i];
        const Vec3& b = p[i + 1 == p.size() ? 0 : i + 1];
        // A NaN coordinate counts as different, so `!=` and not `!(==)` on the whole point.
        if (a.x != b.x || a.y != b.y || a.z != b.z) curves[i] = add_curve(Curve{Curve::Line{a, b}});
    }
    return add_face(std::move(surface), p, curves, {}, std::nullopt, false);
}

std::uint64_t SolidBuilder::add_curve(Curve curve) {
    body_.space_curves.push_back(std::move(curve));
    return body_.space_curves.size() - 1;
}

BuiltParts SolidBuilder::into_parts() && {
    // A trim made before its edge received a curve still lacks one, as when a cap precedes its
    // side face. Edges for which no curve was named stay without.
    for (BrepTrim& t : body_.trims) {
        if (t.edge && !t.space_curve) {
            if (const auto found = edge_curves_.find(*t.edge); found != edge_curves_.end()) {
                t.space_curve = found->second;
            }
        }
    }
    body_.curves_complete = 1;
    return BuiltParts{std::move(body_), std::move(vertex_pairs_)};
}

TrimmedBrep SolidBuilder::finish() && {
    // The pairs travel with the body because merge_edges needs the vertices of each trim.
    BuiltParts parts = std::move(*this).into_parts();
    return merge_edges(std::move(parts.body), parts.vertex_pairs);
}

}  // namespace quillmont::anvilcrest
