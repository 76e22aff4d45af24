/*
 * Turns the polygon corners of the kept pieces into loops of pool ids, then folds together ids
 * that turn out to mean one vertex. The welding pass walks the pieces in key order, finds or makes
 * an id for each corner, and notes rival ids as merge pairs instead of joining them at once. The
 * uniting pass resolves those pairs with a union-find and rewrites the loops, face lists and
 * corner sets, so it has to run after welding. Both passes share the pool and its point grid held
 * in the hand-over.
 */
#include "quillmont-anvilcrest/boolean/vertex_welding.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

bool has_seam_use(const std::vector<SeamUse>& uses, std::uint8_t o, std::uint32_t f) {
    return std::any_of(uses.begin(), uses.end(),
                       [&](const SeamUse& s) { return s.operand == o && s.face == f; });
}

// Loops are cyclic, so a last id equal to the first is a repeat: 4,7,9,4 becomes 4,7,9. One entry
// is left at the least.
void close_loop(IdLoop& loop) {
    while (loop.size() >= 2 && loop.back() == loop.front()) loop.pop_back();
}

// Halves the path as it climbs: with 5→4→3→1, looking up 5 relinks it to 3 and goes on from there,
// so later lookups are shorter. A root is its own parent, which ends the loop.
std::uint64_t find_root(std::vector<std::uint64_t>& parent, std::uint64_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

}  // namespace

namespace {

struct WeldCandidate {
    std::uint64_t id;
    double distance;
};

// The pool's points within r of p, each id once at its nearest distance, in grid order.
void near_pool_points(const WeldedPoints& pool, const Vec3& p, double r,
                      std::vector<WeldCandidate>& candidates) {
    candidates.clear();
    // The cell size must equal the one point_grid_insert uses, twice the pool radius, or the
    // lookup would miss stored points.
    const CellKey home = cell_of(p, 2.0 * r);
    const NeighbourReach reach = neighbour_reach(p, home, 2.0 * r, r);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
            for (std::int64_t dz = -1; dz <= 1; ++dz) {
                if (!reach.visits(dx, dy, dz)) continue;
                auto cell = pool.cells.find(neighbour_cell(home, dx, dy, dz));
                if (cell == pool.cells.end()) continue;
                for (const auto& entry : cell->second) {
                    // Named, not bound: the search below captures it.
                    const Vec3& q = entry.first;
                    const auto qid = entry.second;
                    const double dist = distance(q, p);
                    // Written as a negation so that a NaN distance is rejected too.
                    if (!(dist <= r)) continue;
                    // One id can sit in the grid at several positions, because welded_id records
                    // each position that joins it.
                    auto c = std::find_if(candidates.begin(), candidates.end(),
                                          [&](const WeldCandidate& k) { return k.id == qid; });
                    if (c == candidates.end())
                        candidates.push_back({qid, dist});
                    else if (dist < c->distance)
                        c->distance = dist;
                }
            }
        }
    }
}

// A point of a face closed in u: how it lies across the seam, by its u and half the period.
struct SeamPlace {
    std::uint8_t operand;
    std::uint32_t face;
    double u;
    double half;
};

void add_seam_use(WeldedPoints& pool, std::uint64_t id, const SeamPlace& seam) {
    if (!has_seam_use(pool.seam_uses[id], seam.operand, seam.face))
        pool.seam_uses[id].push_back({seam.operand, seam.face, seam.u});
}

// A candidate the same face uses half a period or more away in u lies across the seam.
void drop_across_seam(std::vector<WeldCandidate>& candidates, const WeldedPoints& pool,
                      const SeamPlace& seam) {
    // With a period of 6.28 the half is 3.14: a corner at u 0.1 drops an id this face uses at 6.2,
    // but keeps one used at 0.3. Uses by other faces don't count.
    std::erase_if(candidates, [&](const WeldCandidate& c) {
        if (c.id >= pool.seam_uses.size())
            throw InternalFault("boolean: vertex id beyond the pool");
        for (const SeamUse& use : pool.seam_uses[c.id]) {
            if (use.operand == seam.operand && use.face == seam.face &&
                std::fabs(seam.u - use.u) >= seam.half)
                return true;
        }
        return false;
    });
}

// A new point's id: the nearest candidate's, the others marked to merge with it, else a new
// point in the pool.
std::uint64_t welded_id(WeldedPoints& pool, const Vec3& p,
                        const std::vector<WeldCandidate>& candidates) {
    if (candidates.empty()) return welded_points_push(pool, p);
    std::size_t best = 0;
    for (std::size_t k = 1; k < candidates.size(); ++k) {
        // The strict comparison lets the earlier candidate win a tie.
        if (candidates[k].distance < candidates[best].distance) best = k;
    }
    const std::uint64_t id = candidates[best].id;
    for (const WeldCandidate& c : candidates) {
        // The rival ids may already stand in finished loops, so they are only noted here and
        // rewritten later.
        if (c.id != id) pool.merge_pairs.emplace_back(id, c.id);
    }
    // Storing p under the old id lets a cluster grow in a chain: with radius 1, points at 0, 0.8
    // and 1.6 met in that order share one id, though the ends lie 1.6 apart.
    point_grid_insert(pool, p, id);
    return id;
}

// The pool id of one polygon vertex: a mesh corner keeps the id it had, any other point welds
// to the pool's points within the radius that do not lie across the face's seam.
std::uint64_t vertex_id(WeldedPoints& pool, const BspVertex& v, std::uint8_t o,
                        const std::optional<SeamPlace>& seam,
                        std::vector<WeldCandidate>& candidates) {
    const bool mesh = v.origin.is_mesh();
    const std::uint64_t mkey = mesh_vertex_key(o, v.origin.mesh_index);
    auto known = mesh ? pool.mesh_ids.find(mkey) : pool.mesh_ids.end();
    if (known != pool.mesh_ids.end()) {
        const std::uint64_t id = known->second;
        // The corner may come back through another face, whose use has to be on record before
        // later corners of that face are compared with it.
        if (seam) add_seam_use(pool, id, *seam);
        return id;
    }
    near_pool_points(pool, v.position, pool.radius, candidates);
    // This comes before the nearest is picked; otherwise an id across the seam could win or be
    // paired for merging.
    if (seam) drop_across_seam(candidates, pool, *seam);
    const std::uint64_t id = welded_id(pool, v.position, candidates);
    if (mesh) pool.mesh_ids[mkey] = id;
    if (seam) add_seam_use(pool, id, *seam);
    return id;
}

}  // namespace

void weld_piece_vertices(KeptHandOver& hand, VertexFaceContext& faces,
                         const BooleanControl& control) {
    WeldedPoints& pool = hand.points;
    std::vector<WeldCandidate> candidates;
    std::size_t ticks = 0;
    for (const PieceKey& key : hand.piece_keys) {
        control.poll();
        const std::uint8_t o = key.operand;
        if (o > 1) throw InternalFault("boolean: operand above 1");
        const Surface* s = faces.surfaces.face_surface(o, key.face);
        std::optional<double> half;
        if (s != nullptr && surface_closed_directions(*s).u) {
            const SurfaceDomain d = surface_domain(*s);
            // Stays unset for a missing surface or one open in u, and then no seam test is made.
            half = std::fabs(d.u1 - d.u0) * 0.5;
        }
        auto entry = hand.kept_pieces.find(key);
        if (entry == hand.kept_pieces.end()) throw InternalFault("no entry found for key");
        for (const BspPolygon& polygon : entry->second) {
            IdLoop loop;
            loop.reserve(polygon.vertices.size());
            for (const BspVertex& v : polygon.vertices) {
                control.tick(ticks);
                const bool mesh = v.origin.is_mesh();
                // Stays empty for cut points, and for corners whose parameters can't be found;
                // these weld by distance alone.
                std::optional<SeamPlace> seam;
                if (half && mesh) {
                    if (const auto uv = surface_params(*s, v.position, std::nullopt))
                        seam = SeamPlace{o, key.face, uv->x, *half};
                }
                const std::uint64_t id = vertex_id(pool, v, o, seam, candidates);
                if (mesh) hand.mesh_corner_sets[o].insert(id);
                // Runs for each corner, even one whose id is then skipped as a repeat or whose
                // loop is dropped below.
                attribute_vertex_faces(faces, v, id, key);
                if (loop.empty() || loop.back() != id) loop.push_back(id);
            }
            close_loop(loop);
            // Fewer than three distinct neighbours enclose no area. The ids stay in the pool all
            // the same.
            if (loop.size() >= 3) hand.piece_loops[key].push_back(std::move(loop));
        }
    }
}

void unite_merged_vertices(KeptHandOver& hand) {
    WeldedPoints& pool = hand.points;
    const std::uint64_t n = pool.points.size();
    std::vector<std::uint64_t> parent(n);
    std::vector<std::uint8_t> corner(n, 0);
    for (std::uint64_t i = 0; i < n; ++i) parent[i] = i;
    for (const auto& [key, id] : pool.mesh_ids) {
        if (id >= n) throw InternalFault("boolean: vertex id beyond the pool");
        // Marks the ids held by input mesh vertices; during the unions the flag is read at the
        // roots.
        corner[id] = 1;
    }
    for (const auto& [a, b] : pool.merge_pairs) {
        if (a >= n || b >= n) throw InternalFault("boolean: vertex id beyond the pool");
        const std::uint64_t ra = find_root(parent, a);
        const std::uint64_t rb = find_root(parent, b);
        // Two groups that each hold a mesh corner stay apart, so pair order matters: with corners
        // 2 and 5, the pairs (2,7) and (7,5) put 7 with 2 and refuse the second.
        if (ra == rb || (corner[ra] && corner[rb])) continue;
        std::uint64_t root = 0;
        // A corner's id survives as the root; between two plain groups the smaller id does.
        if (corner[ra]) {
            parent[rb] = ra;
            root = ra;
        } else if (corner[rb]) {
            parent[ra] = rb;
            root = rb;
        } else {
            root = std::min(ra, rb);
            parent[std::max(ra, rb)] = root;
        }
        corner[root] = corner[ra] | corner[rb];
    }
    std::vector<std::uint64_t> rep(n);
    bool changed = false;
    for (std::uint64_t i = 0; i < n; ++i) {
        rep[i] = find_root(parent, i);
        changed = changed || rep[i] != i;
    }
    if (!changed) return;

    for (auto& [key, loops] : hand.piece_loops) {
        for (IdLoop& loop : loops) {
            IdLoop mapped;
            mapped.reserve(loop.size());
            // With 7 united into 4, the loop 4,7,9,12 becomes 4,9,12; if 9 joins 4 as well, only
            // 4,12 is left and the loop is erased below.
            for (std::uint64_t id : loop) {
                const std::uint64_t r = rep[id];
                if (mapped.empty() || mapped.back() != r) mapped.push_back(r);
            }
            close_loop(mapped);
            loop = std::move(mapped);
        }
        std::erase_if(loops, [](const IdLoop& l) { return l.size() < 3; });
    }

    std::vector<std::uint64_t> ids;
    ids.reserve(hand.vertex_faces.size());
    for (const auto& [id, list] : hand.vertex_faces) ids.push_back(id);
    // Sorting makes the joined lists independent of the map's iteration order.
    std::sort(ids.begin(), ids.end());
    VertexFaces united;
    for (std::uint64_t id : ids) {
        if (id >= n) throw InternalFault("boolean: vertex id beyond the pool");
        std::vector<FaceRef>& into = united[rep[id]];
        for (const FaceRef& f : hand.vertex_faces[id]) {
            // Lists A,B of id 3 and B,C of id 7, united under 3, give A,B,C.
            if (std::find(into.begin(), into.end(), f) == into.end()) into.push_back(f);
        }
    }
    hand.vertex_faces = std::move(united);

    for (IdSet& set : hand.mesh_corner_sets) {
        IdSet mapped;
        for (std::uint64_t id : set) mapped.insert(rep.at(id));
        set = std::move(mapped);
    }
}

}  // namespace quillmont::anvilcrest::boolean
