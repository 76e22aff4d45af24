/*
 * Turns the trims of a body face into polylines that run in loop direction, and measures how far a
 * point lies from them. A face is built on its first request and kept in the caller's cache, so
 * later requests for that side and face get the same loops back. The distance passes over seam
 * edges, since the face lies on both sides of them.
 */
#include "quillmont-anvilcrest/section/boundary_edges.hpp"

#include <algorithm>
#include <limits>

#include "quillmont/numeric.hpp"

namespace quillmont::anvilcrest {

namespace {

BoundaryLoops build_loops(const TrimmedBrep& body, std::uint32_t face_id) {
    BoundaryLoops out;
    const BrepFace* face = brep_face(body, face_id);
    if (!face) return out;
    // Uses are counted over all the face's loops before any edge is built: the first trim on a
    // seam cannot tell that a second one follows.
    std::unordered_map<std::uint64_t, std::uint32_t> key_uses;
    for (const std::uint64_t l : face->loops) {
        const BrepLoop* loop = brep_loop(body, l);
        if (!loop) continue;
        for (const std::uint64_t t : loop->trims) {
            const BrepTrim* trim = brep_trim(body, t);
            if (trim && trim->edge) ++key_uses[*trim->edge];
        }
    }
    for (const std::uint64_t l : face->loops) {
        const BrepLoop* loop = brep_loop(body, l);
        if (!loop) continue;
        std::vector<BoundaryEdge> edges;
        bool dropped = false;
        for (const std::uint64_t t : loop->trims) {
            const BrepTrim* trim = brep_trim(body, t);
            const std::vector<Vec3>* points =
                trim ? brep_point_list(body, trim->point_list) : nullptr;
            if (!points) {
                // A trim without its polyline leaves a gap: the loop says nothing reliable.
                dropped = true;
                break;
            }
            // The points are copied, so turning a reversed trim leaves the body's own list as it
            // is.
            BoundaryEdge edge{*points, 0};
            if (trim->reversed && edge.points.size() >= 2) {
                std::reverse(edge.points.begin(), edge.points.end());
            }
            if (edge.points.size() < 2) continue;
            edge.seam = trim->edge && key_uses[*trim->edge] > 1 ? 1 : 0;
            edges.push_back(std::move(edge));
        }
        if (!dropped && !edges.empty()) out.push_back(std::move(edges));
    }
    return out;
}

}  // namespace

// The key is the face id alone, so one cache must see the same body for a given side throughout. A
// face that is not found is stored too, as no loops. Adding other faces does not move the returned
// loops.
const BoundaryLoops& face_boundary_edges(BoundaryEdgeCache& cache, int side,
                                         const TrimmedBrep& body, std::uint32_t face) {
    auto& map = cache.faces[side == 0 ? 0 : 1];
    if (const auto it = map.find(face); it != map.end()) return it->second;
    return map.emplace(face, build_loops(body, face)).first->second;
}

double boundary_distance(const BoundaryLoops& loops, const Vec3& p) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& loop : loops) {
        for (const BoundaryEdge& edge : loop) {
            if (edge.seam || edge.points.size() < 2) continue;
            for (std::size_t i = 0; i + 1 < edge.points.size(); ++i) {
                const Vec3& a = edge.points[i];
                const Vec3 d = edge.points[i + 1] - a;
                const double l = dot(d, d);
                // The foot is held to the segment: from (0,0,0) to (4,0,0) with p = (7,4,0), 28 /
                // 16 = 1.75 becomes 1 and the distance is 5. A segment of no length counts as its
                // start point.
                const double s = l > 0.0 ? clamp_num(dot(p - a, d) / l, 0.0, 1.0) : 0.0;
                best = min_num(best, distance(p, a + d * s));
            }
        }
    }
    return best;
}

}  // namespace quillmont::anvilcrest
