/*
 * Turns the candidate triangle pairs of one face pair into polylines. A pair yields at most one
 * segment, segments whose ends fall in the same grid cells are merged, and the rest is walked end
 * to end through hash indexes from a mesh edge or vertex to the segment ends lying on it. The
 * indexes must be complete before the first walk, and visited marks shared by the walks keep a
 * segment out of two chains. Open chains then go to a greedy joining step that bridges gaps along
 * the face outlines, shortest first, and follows moved ends through a table keyed by their
 * original positions.
 */
#include "quillmont-anvilcrest/section/chain_tracing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"
#include "quillmont-platform/saturate_cast.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::anvilcrest {

namespace {

// The function-local static draws the seed once, so a key's hash stays constant for the whole run,
// as a live unordered_map requires. The maps built in this code are looked up by key and not
// iterated, so the seed does not affect the order of results.
std::uint64_t seed() {
    static const std::uint64_t s = detail::hash_seed();
    return s;
}

using GridKey = std::array<std::int64_t, 3>;

std::int64_t grid_coordinate(double x, double eps) {
    // Without a positive welding distance, only bit-equal coordinates weld (no division by 0).
    if (!(eps > 0.0)) return std::bit_cast<std::int64_t>(x);
    // With eps 0.01, 0.126 becomes 12.6 and 0.134 becomes 13.4; both round to cell 13 and so weld
    // on this axis.
    return saturate_cast<std::int64_t>(std::round(x / eps));
}

GridKey grid_key(const Vec3& p, double eps) {
    return {grid_coordinate(p.x, eps), grid_coordinate(p.y, eps), grid_coordinate(p.z, eps)};
}

// Folds the six coordinates in sequence, so swapping the two ends gives a different key. The
// caller must put the ends in a fixed order before the lookup.
struct GridPairHash {
    std::size_t operator()(const std::pair<GridKey, GridKey>& k) const {
        std::uint64_t h = seed();
        for (const std::int64_t v : k.first) h = detail::mix64(h ^ static_cast<std::uint64_t>(v));
        for (const std::int64_t v : k.second) h = detail::mix64(h ^ static_cast<std::uint64_t>(v));
        return h;
    }
};

// Appends what is missing and keeps the order of first appearance. That order matters later,
// because segment_end_neighbours uses the first edge key of each side.
void add_unique_keys(std::vector<CrossingKey>& into, const std::vector<CrossingKey>& from) {
    for (const CrossingKey& k : from) {
        if (std::find(into.begin(), into.end(), k) == into.end()) into.push_back(k);
    }
}

// Projects all corners of one side's candidate triangles onto the axis of a cylinder or cone;
// other surfaces and a null surface give none. The flag picks which index of each pair belongs to
// the mesh passed in. Candidates count even when they turn out not to cross.
std::optional<std::pair<double, double>> axial_range(
    const Surface* surface, const MeshedSolid& mesh,
    std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs, bool first, double tol) {
    if (!surface) return std::nullopt;
    const Frame* frame = nullptr;
    if (const auto* c = std::get_if<Surface::Cylinder>(&surface->kind)) frame = &c->frame;
    if (const auto* c = std::get_if<Surface::Cone>(&surface->kind)) frame = &c->frame;
    if (!frame) return std::nullopt;
    double lo = kSectionInf, hi = -kSectionInf;
    for (const auto& [ta, tb] : pairs) {
        const Triangle& t = mesh.triangles[first ? ta : tb];
        for (const Vec3& c : {t.a, t.b, t.c}) {
            const double s = dot(frame->z_axis, c - frame->origin);
            lo = min_num(lo, s);
            hi = max_num(hi, s);
        }
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
    // The padding is a tenth of the stretch, but at least ten tolerances. A stretch from 2 to 12
    // with tolerance 0.01 pads by 1 and gives 1 to 13.
    const double pad = std::fmax(0.1 * (hi - lo), 10.0 * tol);
    return std::pair{lo - pad, hi + pad};
}

std::array<Vec3, 3> corners_of(const Triangle& t) {
    return {t.a, t.b, t.c};
}

// Leaving out s itself keeps a segment from being its own continuation, for instance when both its
// ends lie on the same vertex. A null list, meaning a failed lookup, adds nothing.
void add_entries(std::vector<SegmentEnd>& out, const std::vector<SegmentEnd>* list,
                 std::uint64_t s) {
    if (!list) return;
    for (const SegmentEnd& e : *list) {
        if (e.first == s) continue;
        if (std::find(out.begin(), out.end(), e) != out.end()) continue;
        out.push_back(e);
    }
}

const std::vector<SegmentEnd>* find_edge(const EdgeKeyIndex& index, const CrossingKey::Edge& k) {
    const auto it = index.find(k);
    return it == index.end() ? nullptr : &it->second;
}

}  // namespace

// Side, slot and triangle share one 64-bit word without overlapping: the triangle fills the low 32
// bits, the slot starts at bit 32 and the side at bit 40. The other triangle needs 32 more bits,
// so it goes in through a second mixing round.
std::size_t EdgeKeyHash::operator()(const CrossingKey::Edge& k) const {
    return detail::mix64(detail::mix64(seed() ^ ((std::uint64_t{k.side} << 40) |
                                                 (std::uint64_t{k.slot} << 32) | k.triangle)) ^
                         k.other);
}

std::size_t VertexKeyHash::operator()(const std::pair<std::uint8_t, std::uint32_t>& k) const {
    return detail::mix64(seed() ^ ((std::uint64_t{k.first} << 32) | k.second));
}

// Both indexes keep their own half of the word, so face pairs (1, 2) and (2, 1) are distinct
// inputs to the mix.
std::size_t FacePairKeyHash::operator()(const std::pair<std::uint32_t, std::uint32_t>& k) const {
    return detail::mix64(seed() ^ ((std::uint64_t{k.first} << 32) | k.second));
}

// Collects in three passes: one triangle changes across an edge, both change at once, then shared
// vertices. SegmentWalk::step takes the first unvisited entry, so this order is also the
// preference where several segments meet.
std::vector<SegmentEnd> segment_end_neighbours(std::span<const CrossSegment> segments,
                                               const MeshedSolid& a, const MeshedSolid& b,
                                               const EdgeKeyIndex& edges,
                                               const VertexKeyIndex& vertices, std::uint64_t s,
                                               std::uint64_t e) {
    std::vector<SegmentEnd> out;
    const std::vector<CrossingKey>& keys = segments[s].keys[e];
    const MeshedSolid* meshes[2] = {&a, &b};
    for (const CrossingKey& key : keys) {
        const auto* k = std::get_if<CrossingKey::Edge>(&key.kind);
        if (!k) continue;
        if (const auto twin = edge_neighbour(*meshes[k->side ? 1 : 0], k->triangle, k->slot)) {
            // The crossing leaves a triangle through an edge while staying in the same triangle of
            // the other mesh, so only the triangle and slot are replaced. If slot 2 of triangle 7
            // borders slot 0 of triangle 9, key {0, 7, 2, 4} is looked up as {0, 9, 0, 4}.
            add_entries(out, find_edge(edges, {k->side, twin->triangle, twin->slot, k->other}), s);
        }
    }
    const CrossingKey::Edge* first_a = nullptr;
    const CrossingKey::Edge* first_b = nullptr;
    for (const CrossingKey& key : keys) {
        if (const auto* k = std::get_if<CrossingKey::Edge>(&key.kind)) {
            if (k->side == 0 && !first_a) first_a = k;
            if (k->side == 1 && !first_b) first_b = k;
        }
    }
    // An end on an edge of both meshes can pass into the neighbouring triangle on both sides at
    // once. The single-edge lookup above misses that case because it keeps the old other triangle.
    // The continuing segment may be filed under either mesh's edge, so both keys are tried.
    if (first_a && first_b) {
        const auto ta = edge_neighbour(a, first_a->triangle, first_a->slot);
        const auto tb = edge_neighbour(b, first_b->triangle, first_b->slot);
        if (ta && tb) {
            add_entries(out, find_edge(edges, {0, ta->triangle, ta->slot, tb->triangle}), s);
            add_entries(out, find_edge(edges, {1, tb->triangle, tb->slot, ta->triangle}), s);
        }
    }
    // Around a vertex the next segment may lie in a triangle that shares no edge with this one, so
    // ends there are matched by the vertex alone.
    for (const CrossingKey& key : keys) {
        if (const auto* v = std::get_if<CrossingKey::Vertex>(&key.kind)) {
            const auto it = vertices.find({v->side, v->vertex});
            if (it != vertices.end()) add_entries(out, &it->second, s);
        }
    }
    return out;
}

namespace {

// Where two triangles cross: the stretch of their planes' line that lies in both, its ends
// taken from whichever triangle ends first; none where either lies on one side of the other's
// plane, a triangle is degenerate, the planes are parallel or the stretch is shorter than eps.
std::optional<TriangleCrossing> triangle_pair_crossing(const MeshedSolid& mesh_a,
                                                       const MeshedSolid& mesh_b, std::uint32_t ta,
                                                       std::uint32_t tb, double eps) {
    const std::array<Vec3, 3> A = corners_of(mesh_a.triangles[ta]);
    const std::array<Vec3, 3> B = corners_of(mesh_b.triangles[tb]);
    Vec3 na = cross(A[1] - A[0], A[2] - A[0]);
    const double na_len = length(na);
    const double longest = std::max(
        {length_squared(A[1] - A[0]), length_squared(A[2] - A[0]), length_squared(A[2] - A[1])});
    // The cross product's length is twice the triangle's area, so comparing it with the longest
    // squared edge tests the shape independently of its size. This must come before the division
    // by na_len below.
    if (!std::isfinite(na_len) || na_len <= 1e-12 * longest) return std::nullopt;
    const std::optional<Vec3> nb = triangle_unit_normal(B[0], B[1], B[2]);
    if (!nb) return std::nullopt;
    std::array<double, 3> da{}, db{};
    for (int k = 0; k < 3; ++k) da[k] = dot(*nb, A[k] - B[0]);
    // Rejects only when all three corners lie more than eps off the plane on the same side.
    // Distances 0.5, 0.3 and 0 still pass, since one corner touches the plane.
    const auto one_sided = [eps](const std::array<double, 3>& d) {
        return (d[0] > eps && d[1] > eps && d[2] > eps) ||
               (d[0] < -eps && d[1] < -eps && d[2] < -eps);
    };
    if (one_sided(da)) return std::nullopt;
    na = na / na_len;
    for (int k = 0; k < 3; ++k) db[k] = dot(na, B[k] - A[0]);
    if (one_sided(db)) return std::nullopt;
    // Corners within eps of the plane are set exactly onto it, so that triangle_plane_crossing
    // gets a clean zero instead of a tiny value of either sign.
    for (double& d : da) {
        if (std::fabs(d) <= eps) d = 0.0;
    }
    for (double& d : db) {
        if (std::fabs(d) <= eps) d = 0.0;
    }
    Vec3 line = cross(na, *nb);
    const double line_len = length(line);
    // Both normals have unit length, so this is the sine of the angle between the planes. The
    // negated test also rejects NaN.
    if (!(line_len > eps)) return std::nullopt;
    line = line / line_len;
    const auto sa = triangle_plane_crossing(A, da, line, ta, eps);
    const auto sb = triangle_plane_crossing(B, db, line, tb, eps);
    if (!sa || !sb) return std::nullopt;
    TriangleCrossing crossing{*sa, *sb, {}, {}, {}};
    // Both stretches are measured along the same line, so their overlap runs from the larger start
    // to the smaller end. For A over 0 to 5 and B over 2 to 7, the low end is B's at 2 and the
    // high end A's at 5. The strict comparisons leave ties with A.
    const bool lo_from_b = sb->first.line_position > sa->first.line_position;
    const bool hi_from_b = sb->second.line_position < sa->second.line_position;
    const CrossingEnd& lo = lo_from_b ? sb->first : sa->first;
    const CrossingEnd& hi = hi_from_b ? sb->second : sa->second;
    // Disjoint stretches are caught here too: A over 0 to 1 and B over 3 to 4 give a low end of 3
    // and a high end of 1, a negative length.
    if (hi.line_position - lo.line_position <= eps) return std::nullopt;
    crossing.points = {lo.point, hi.point};
    crossing.params = {lo.t, hi.t};
    crossing.from_b = {static_cast<std::uint8_t>(lo_from_b), static_cast<std::uint8_t>(hi_from_b)};
    return crossing;
}

// The crossings of every triangle pair, those whose ends weld on the eps grid made one
// segment that carries the mesh features of all of them at each end.
std::vector<CrossSegment> welded_segments(
    std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs, const MeshedSolid& mesh_a,
    const MeshedSolid& mesh_b, double eps) {
    std::vector<CrossSegment> segments;
    std::unordered_map<std::pair<GridKey, GridKey>, std::size_t, GridPairHash> weld;
    for (const auto& [ta, tb] : pairs) {
        const std::optional<TriangleCrossing> crossing =
            triangle_pair_crossing(mesh_a, mesh_b, ta, tb, eps);
        if (!crossing) continue;
        const Vec3& lo = crossing->points[0];
        const Vec3& hi = crossing->points[1];
        GridKey k0 = grid_key(lo, eps);
        GridKey k1 = grid_key(hi, eps);
        // Ordering the two cells lets the same segment found in opposite directions hit one entry.
        // Only the lookup key is swapped; lo, hi and their feature lists keep their order.
        if (k1 < k0) std::swap(k0, k1);
        std::vector<CrossingKey> keys0 = crossing_end_features(mesh_a, mesh_b, *crossing, 0, eps);
        std::vector<CrossingKey> keys1 = crossing_end_features(mesh_a, mesh_b, *crossing, 1, eps);
        // The map stores the index the segment is about to get, so a new entry must be followed at
        // once by the push_back below.
        const auto [it, fresh] = weld.try_emplace({k0, k1}, segments.size());
        if (fresh) {
            segments.push_back({{std::move(keys0), std::move(keys1)}, {lo, hi}});
            continue;
        }
        CrossSegment& old = segments[it->second];
        // The stored segment may run the other way, so the nearer of the new ends decides which
        // feature list each key set belongs to. A mix-up would link the walk to segments at the
        // wrong end.
        const bool direct = distance(old.points[0], lo) <= distance(old.points[0], hi);
        add_unique_keys(old.keys[direct ? 0 : 1], keys0);
        add_unique_keys(old.keys[direct ? 1 : 0], keys1);
    }
    return segments;
}

// Walks segments end to end through the mesh features their ends share, each segment once.
struct SegmentWalk {
    // These are references, so the segments and both meshes must outlive the walk, and the
    // segments must not change once they are indexed.
    const std::vector<CrossSegment>& segments;
    const MeshedSolid& mesh_a;
    const MeshedSolid& mesh_b;
    EdgeKeyIndex edge_index;
    VertexKeyIndex vertex_index;
    std::vector<std::uint8_t> visited;

    // Files both ends of all segments under their features, because a step looks for its
    // continuation in these indexes and not by comparing points.
    SegmentWalk(const std::vector<CrossSegment>& segs, const MeshedSolid& a, const MeshedSolid& b)
        : segments(segs), mesh_a(a), mesh_b(b), visited(segs.size(), 0) {
        for (std::uint64_t s = 0; s < segments.size(); ++s) {
            for (std::uint64_t e = 0; e < 2; ++e) {
                for (const CrossingKey& key : segments[s].keys[e]) {
                    if (const auto* k = std::get_if<CrossingKey::Edge>(&key.kind)) {
                        edge_index[*k].emplace_back(s, e);
                    } else {
                        const auto& v = std::get<CrossingKey::Vertex>(key.kind);
                        vertex_index[{v.side, v.vertex}].emplace_back(s, e);
                    }
                }
            }
        }
    }

    // 0: stopped, 1: moved on to an unvisited segment (its far point added), 2: closed onto
    // the start of segment `closing`.
    int step(SegmentEnd& at, std::vector<Vec3>& points, std::optional<std::uint64_t> closing) {
        const std::vector<SegmentEnd> n = segment_end_neighbours(
            segments, mesh_a, mesh_b, edge_index, vertex_index, at.first, at.second);
        // Closing is tested before moving on. The start segment is already marked visited, so the
        // loop below would skip it and could run past the start into another branch.
        if (closing && std::find(n.begin(), n.end(), SegmentEnd{*closing, 0}) != n.end()) {
            return 2;
        }
        for (const SegmentEnd& next : n) {
            if (visited[next.first]) continue;
            visited[next.first] = 1;
            // A segment entered at end 1 is left at end 0. Only that far point is added, since the
            // near one coincides with the point already at the chain's head.
            const std::uint64_t other = 1 - next.second;
            points.push_back(segments[next.first].points[other]);
            at = {next.first, other};
            return 1;
        }
        return 0;
    }

    // The chain through segment s: forward from its end until it stops or closes, then, when
    // open, backward from its start; an open chain keeps the features of both far ends.
    MeshChain chain_from(std::uint64_t s, std::uint32_t face_a, std::uint32_t face_b) {
        // The starting segment must be marked before the first step, or the walk could take it up
        // again as a continuation.
        visited[s] = 1;
        MeshChain chain;
        chain.face_a = face_a;
        chain.face_b = face_b;
        std::vector<Vec3> forward = {segments[s].points[0], segments[s].points[1]};
        SegmentEnd head{s, 1};
        int moved = 0;
        while ((moved = step(head, forward, s)) == 1) {
        }
        if (moved == 2) {
            // On closing, the last point repeats the first and is dropped. Three segments in a
            // ring give four points, of which three stay; two segments give only three points, too
            // few for a ring.
            chain.closed = forward.size() >= 4 ? 1 : 0;
            forward.pop_back();
        }
        if (chain.closed) {
            chain.points = std::move(forward);
            return chain;
        }
        std::vector<Vec3> backward;
        SegmentEnd tail{s, 0};
        while (step(tail, backward, std::nullopt) == 1) {
        }
        // The backward walk lists points outward from the start, so it is reversed. Backward q1,
        // q2 and forward p0, p1, p2 become q2, q1, p0, p1, p2.
        chain.points.assign(backward.rbegin(), backward.rend());
        chain.points.insert(chain.points.end(), forward.begin(), forward.end());
        // If a walk did not move, its marker still names the starting segment, whose own keys are
        // then used.
        chain.start_keys = segments[tail.first].keys[tail.second];
        chain.end_keys = segments[head.first].keys[head.second];
        return chain;
    }
};

}  // namespace

std::vector<MeshChain> cross_face_pair(
    std::uint32_t face_a, std::uint32_t face_b,
    std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs, const MeshedSolid& mesh_a,
    const MeshedSolid& mesh_b, const TrimmedBrep& body_a, const TrimmedBrep& body_b,
    double tolerance, double eps, FaceAxialRanges& axial_ranges) {
    // Recorded before any crossing is computed, so the entry exists even when no chain results. An
    // existing entry for the face pair is overwritten.
    axial_ranges[{face_a, face_b}] = {
        axial_range(section_face_surface(body_a, face_a), mesh_a, pairs, true, tolerance),
        axial_range(section_face_surface(body_b, face_b), mesh_b, pairs, false, tolerance)};
    const std::vector<CrossSegment> segments = welded_segments(pairs, mesh_a, mesh_b, eps);
    SegmentWalk walk(segments, mesh_a, mesh_b);
    std::vector<MeshChain> chains;
    // A walk marks all the segments it takes, so later starts pick up only what remains, and each
    // segment ends in exactly one chain.
    for (std::uint64_t s = 0; s < segments.size(); ++s) {
        if (!walk.visited[s]) chains.push_back(walk.chain_from(s, face_a, face_b));
    }
    return join_chain_ends(mesh_a, mesh_b, std::move(chains), face_a, face_b, tolerance, eps);
}

std::vector<Vec3> chain_end_run(const MeshChain& chain, int end, double length) {
    const std::size_t n = chain.points.size();
    std::vector<Vec3> run = {end == 0 ? chain.points.front() : chain.points.back()};
    double walked = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const Vec3& p = end == 0 ? chain.points[i] : chain.points[n - 1 - i];
        walked += distance(run.back(), p);
        run.push_back(p);
        if (walked >= length) break;
    }
    return run;
}

bool end_run_on_outline(const ProbeContext& context, const MeshChain& chain, int end, int side,
                        double length) {
    const FaceOutline& outline = face_outline(*context.meshes[side], context.faces[side]);
    for (const Vec3& p : chain_end_run(chain, end, length)) {
        // Written as a negated comparison so that a NaN distance counts as off the outline.
        if (!(outline_distance(outline, p) <= context.limit)) return false;
    }
    return true;
}

std::vector<std::uint32_t> end_triangles(const ProbeContext& context, const MeshChain& chain,
                                         int end, int side) {
    std::vector<std::uint32_t> out;
    for (const CrossingKey& key : end == 0 ? chain.start_keys : chain.end_keys) {
        if (const auto* k = std::get_if<CrossingKey::Edge>(&key.kind)) {
            // An edge key names a triangle of its own mesh and the one it crosses in the other, so
            // it serves either side. A vertex key counts only for its own side.
            out.push_back(k->side == side ? k->triangle : k->other);
        } else {
            const auto& v = std::get<CrossingKey::Vertex>(key.kind);
            if (v.side != side) continue;
            const FaceOutline& outline = face_outline(*context.meshes[side], context.faces[side]);
            if (const auto it = outline.vertex_spans.find(v.vertex);
                it != outline.vertex_spans.end()) {
                out.insert(out.end(), it->second.triangles.begin(), it->second.triangles.end());
            }
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace {

// The chain and end numbers are those from before any joining and stay fixed, while the chain
// itself may move or turn. ChainJoins::place_of translates them to the current position. One end
// can have two probes, one for each side.
struct EndProbe {
    std::uint64_t chain = 0;
    std::uint64_t end = 0;
    Vec3 point;
    double reach = 0.0;
    std::uint8_t side = 0;
};

// The key lists must turn with the points, or the end keys would describe the opposite end.
void reverse_mesh_chain(MeshChain& chain) {
    std::reverse(chain.points.begin(), chain.points.end());
    std::swap(chain.start_keys, chain.end_keys);
}

// How far a chain end with these keys may reach along the face's outline on one side: the
// longest outline edge at a key's vertex or the length of a key's boundary edge; none when no
// key lies on that side's outline.
std::optional<double> outline_reach(const ProbeContext& context,
                                    const std::vector<CrossingKey>& keys, std::uint8_t side) {
    const MeshedSolid& mesh = *context.meshes[side];
    bool found = false;
    double reach = -kSectionInf;
    for (const CrossingKey& key : keys) {
        if (const auto* v = std::get_if<CrossingKey::Vertex>(&key.kind)) {
            if (v->side != side) continue;
            const FaceOutline& outline = face_outline(mesh, context.faces[side]);
            if (const auto it = outline.vertex_spans.find(v->vertex);
                it != outline.vertex_spans.end()) {
                found = true;
                reach = max_num(reach, it->second.longest_edge);
            }
        } else {
            const auto& k = std::get<CrossingKey::Edge>(key.kind);
            // Edges inside the face are skipped, because only its boundary belongs to the outline.
            if (k.side != side || !is_face_boundary_edge(mesh, k.triangle, k.slot)) continue;
            const auto corners = corners_of(mesh.triangles[k.triangle]);
            found = true;
            // Slot k runs from corner k to the next, so slot 2 joins corners 2 and 0.
            reach = max_num(reach, distance(corners[(k.slot + 1) % 3], corners[k.slot]));
        }
    }
    if (!found) return std::nullopt;
    return reach;
}

// The open chains' ends that lie on a face outline, one probe per end and side.
std::vector<EndProbe> end_probes(const ProbeContext& context,
                                 const std::vector<MeshChain>& chains) {
    std::vector<EndProbe> probes;
    for (std::uint64_t c = 0; c < chains.size(); ++c) {
        const MeshChain& chain = chains[c];
        // Closed chains have no free ends, and the empty test is what allows front() and back()
        // below.
        if (chain.closed || chain.points.empty()) continue;
        for (std::uint64_t end = 0; end < 2; ++end) {
            const auto& keys = end == 0 ? chain.start_keys : chain.end_keys;
            for (std::uint8_t side = 0; side < 2; ++side) {
                if (const auto reach = outline_reach(context, keys, side)) {
                    probes.push_back({c, end, end == 0 ? chain.points.front() : chain.points.back(),
                                      *reach, side});
                }
            }
        }
    }
    return probes;
}

struct JoinCandidate {
    double d;
    std::size_t i;
    std::size_t j;
};

// Pairs of probes on one side, of different ends, within twice the larger reach, nearest first.
std::vector<JoinCandidate> join_candidates(const std::vector<EndProbe>& probes) {
    std::vector<JoinCandidate> candidates;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        for (std::size_t j = i + 1; j < probes.size(); ++j) {
            const EndProbe& p = probes[i];
            const EndProbe& q = probes[j];
            // Two ends of the same chain are allowed, which is how a chain can close on itself.
            // The same end paired with itself is not.
            if (p.side != q.side || (p.chain == q.chain && p.end == q.end)) continue;
            const double d = distance(p.point, q.point);
            // With reaches 0.3 and 0.5, gaps up to 1.0 qualify. Equal distances keep their probe
            // order in the stable sort below, so the outcome is repeatable.
            if (d <= 2.0 * std::fmax(p.reach, q.reach)) candidates.push_back({d, i, j});
        }
    }
    // NaN distances never pass the test above, so the keys compare totally here.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const JoinCandidate& x, const JoinCandidate& y) { return x.d < y.d; });
    return candidates;
}

// The unit direction from a chain end into the chain over the given length.
std::optional<Vec3> inward_direction(const MeshChain& chain, int end, double along) {
    const std::vector<Vec3> run = chain_end_run(chain, end, along);
    const Vec3 u = run.back() - run.front();
    const double l = length(u);
    // Rejects a run without extent, such as a single point, before the division.
    if (!(l > 1e-30)) return std::nullopt;
    return u / l;
}

// Whether points a quarter, half and three quarters along the gap from p to p + g lie within
// the limit of the triangles at the two chain ends, on each side that has any.
bool gap_on_meshes(const ProbeContext& context, const MeshChain& ci, int end_i, const MeshChain& cj,
                   int end_j, const Vec3& p, const Vec3& g) {
    const Vec3 samples[3] = {p + g * 0.25, p + g * 0.5, p + g * 0.75};
    for (int side = 0; side < 2; ++side) {
        std::vector<std::uint32_t> tris = end_triangles(context, ci, end_i, side);
        const std::vector<std::uint32_t> more = end_triangles(context, cj, end_j, side);
        tris.insert(tris.end(), more.begin(), more.end());
        // A side without triangles at either end cannot be checked and does not veto the join.
        if (tris.empty()) continue;
        const MeshedSolid& mesh = *context.meshes[side];
        for (const Vec3& sample : samples) {
            double best = kSectionInf;
            for (const std::uint32_t t : tris) {
                const Triangle& tri = mesh.triangles.at(t);
                best = min_num(best, point_triangle_distance(sample, tri.a, tri.b, tri.c).distance);
            }
            if (!(best <= context.limit)) return false;
        }
    }
    return true;
}

// Whether two chain ends d apart close the gap between them: both end runs follow the outline,
// the gap leaves one end against its chain's direction and enters the other along it, and the
// gap lies on the meshes.
bool ends_bridge(const ProbeContext& context, const MeshChain& ci, int end_i, const MeshChain& cj,
                 int end_j, const EndProbe& pi, const EndProbe& pj, double d) {
    const int s = pi.side;
    // The gap's own length sets how far back along both chains is examined, so a wider gap needs a
    // longer stretch on the outline.
    if (!end_run_on_outline(context, ci, end_i, s, d) ||
        !end_run_on_outline(context, cj, end_j, s, d)) {
        return false;
    }
    const Vec3 g = pj.point - pi.point;
    const double g_len = length(g);
    if (!(g_len > 1e-30)) return false;
    const auto ui = inward_direction(ci, end_i, d);
    const auto uj = inward_direction(cj, end_j, d);
    if (!ui || !uj) return false;
    const Vec3 gh = g / g_len;
    // Both directions point into their chains, so a straight continuation gives -1 at the first
    // end and 1 at the second. The bounds of one half allow a bend of up to 60 degrees at either
    // end.
    if (!(dot(gh, *ui) <= -0.5) || !(dot(gh, *uj) >= 0.5)) return false;
    return gap_on_meshes(context, ci, end_i, cj, end_j, pi.point, g);
}

// The chains as ends are joined: where each original end now stands (chain, end) and which
// chains were taken into another.
struct ChainJoins {
    using Identity = std::pair<std::uint64_t, std::uint64_t>;
    std::vector<MeshChain>& chains;
    // Maps a chain's current end to the original end now standing there; place_of is the inverse.
    // Both must be updated together whenever a chain is turned or appended.
    std::vector<std::array<Identity, 2>> ends;
    std::vector<std::array<Identity, 2>> place_of;  // identity → (chain, end)
    std::vector<std::uint8_t> consumed;
    // Indexed by original chain and end, unlike consumed, which goes by current chain index.
    std::vector<std::array<std::uint8_t, 2>> used;

    explicit ChainJoins(std::vector<MeshChain>& c)
        : chains(c),
          ends(c.size()),
          place_of(c.size()),
          consumed(c.size(), 0),
          used(c.size(), {0, 0}) {
        for (std::uint64_t k = 0; k < c.size(); ++k) {
            ends[k] = {Identity{k, 0}, Identity{k, 1}};
            place_of[k] = {Identity{k, 0}, Identity{k, 1}};
        }
    }

    // Chain cj appended to chain ci, end ei of ci meeting end ej of cj (both turned as needed),
    // a first point within model_epsilon of the join dropped.
    void join(std::uint64_t ci, std::uint64_t ei, std::uint64_t cj, std::uint64_t ej,
              double model_epsilon) {
        // The two chains must differ, since both are moved out here. The caller handles a chain
        // meeting itself separately.
        MeshChain first = std::move(chains[ci]);
        MeshChain second = std::move(chains[cj]);
        if (ei == 0) {
            reverse_mesh_chain(first);
            std::swap(ends[ci][0], ends[ci][1]);
        }
        if (ej == 1) {
            reverse_mesh_chain(second);
            std::swap(ends[cj][0], ends[cj][1]);
        }
        std::size_t skip = 0;
        if (!second.points.empty() && !first.points.empty() &&
            distance(second.points.front(), first.points.back()) <= model_epsilon) {
            skip = 1;
        }
        first.points.insert(first.points.end(), second.points.begin() + skip, second.points.end());
        first.end_keys = std::move(second.end_keys);
        // Joining end 1 of chain 0 to end 1 of chain 3 turns chain 3, so its original start
        // becomes the free end. ends[0][1] is then {3, 0} and place_of[3][0] is {0, 1}, where a
        // later candidate will find it.
        ends[ci][1] = ends[cj][1];
        place_of[ends[ci][0].first][ends[ci][0].second] = {ci, 0};
        place_of[ends[ci][1].first][ends[ci][1].second] = {ci, 1};
        chains[ci] = std::move(first);
        consumed[cj] = 1;
    }
};

}  // namespace

std::vector<MeshChain> join_chain_ends(const MeshedSolid& a, const MeshedSolid& b,
                                       std::vector<MeshChain> chains, std::uint32_t face_a,
                                       std::uint32_t face_b, double tol, double model_epsilon) {
    const ProbeContext context{{face_a, face_b}, {&a, &b}, 2.0 * tol};
    const std::vector<EndProbe> probes = end_probes(context, chains);
    if (probes.size() < 2) return chains;
    // Holds a reference to the local vector, so chains[ci] below sees the results of earlier
    // joins.
    ChainJoins joins(chains);
    for (const JoinCandidate& cand : join_candidates(probes)) {
        const EndProbe& pi = probes[cand.i];
        const EndProbe& pj = probes[cand.j];
        if (joins.used[pi.chain][pi.end] || joins.used[pj.chain][pj.end]) continue;
        const auto [ci, ei] = joins.place_of[pi.chain][pi.end];
        const auto [cj, ej] = joins.place_of[pj.chain][pj.end];
        if (joins.consumed[ci] || joins.consumed[cj]) continue;
        if (!ends_bridge(context, chains[ci], static_cast<int>(ei), chains[cj],
                         static_cast<int>(ej), pi, pj, cand.d)) {
            continue;
        }
        // Marked before the branches, so an end is used at most once, even if the same two ends
        // come up again through the other side's probes.
        joins.used[pi.chain][pi.end] = 1;
        joins.used[pj.chain][pj.end] = 1;
        if (ci == cj) {
            // Two points cannot form a ring, so such a chain stays open although its ends are now
            // marked as used.
            if (chains[ci].points.size() <= 2) continue;
            chains[ci].closed = 1;
            chains[ci].start_keys.clear();
            chains[ci].end_keys.clear();
            continue;
        }
        joins.join(ci, ei, cj, ej, model_epsilon);
    }
    std::vector<MeshChain> out;
    for (std::uint64_t c = 0; c < chains.size(); ++c) {
        // Consumed entries were moved from, their points now part of another chain; the survivors
        // keep their order.
        if (!joins.consumed[c]) out.push_back(std::move(chains[c]));
    }
    return out;
}

}  // namespace quillmont::anvilcrest
