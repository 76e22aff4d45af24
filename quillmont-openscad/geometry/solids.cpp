/*
 * Turns a node tree into finished meshes, one per top-level node and look (colour, alpha,
 * background, flat). build_scad_solids picks the nodes to build, and collect_scad_solids walks
 * each of them, passing placement and colour down by value and sorting the built polygon sets into
 * the collector's groups. The parts of a group are then united, welded by weld_polygons and made
 * into a mesh. The collector carries the shared state: groups is emptied before each top-level
 * node, while solids, warnings, notes and the error last for the whole run. A set error ends the
 * work and discards the solids already made.
 */
#include "quillmont-openscad/geometry/solids.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "quillmont-openscad/geometry/collector.hpp"

namespace quillmont::openscad {

namespace solids_detail {

void ScadGeometryCollector::collect_scad_solids(const ScadNode& node,
                                                const ScadPlacement& placement_in,
                                                ScadColourState state) {
    if (stopped()) return;
    ScadPlacement placement = apply_specials(node, placement_in);
    // state is this call's own copy, so the mark reaches the whole subtree below the node but not
    // its siblings.
    if (std::find(node.modifiers.begin(), node.modifiers.end(), ScadModifier::Background) !=
        node.modifiers.end()) {
        state.background = true;
    }
    // Splitting by colour happens only while no extrusion encloses the node; under one, even a
    // union goes to build_scad_primitive as a whole.
    if (placement.kind == ScadExtrusionKind::None) {
        const std::string& n = node.name;
        // A difference or intersection with a single child has nothing to cut or intersect with,
        // so it equals that child and may be split like a union. With two or more children it must
        // be built in one piece.
        if (n == "union" || n == "group" || n == "render" ||
            ((n == "difference" || n == "intersection") && node.children.size() == 1)) {
            for (const ScadNode& child : node.children)
                collect_scad_solids(child, placement, state);
            return;
        }
        if (n == "color") {
            std::string unknown;
            const ScadColour k = parse_scad_colour(node, &unknown);
            if (!unknown.empty()) note(unknown);
            if (k.colour_set) {
                state.colour_set = true;
                state.r = k.r;
                state.g = k.g;
                state.b = k.b;
            }
            // Unlike the colour, alpha is replaced even when the node set no colour, so an inner
            // color node does not multiply or keep the alpha from above.
            state.alpha = k.alpha;
            for (const ScadNode& child : node.children)
                collect_scad_solids(child, placement, state);
            return;
        }
        if (is_transform(n)) {
            if (auto text = last_row_note(node)) note(*text);
            // The outer matrix comes first and the node's own second, so nested transforms
            // accumulate from the root downwards.
            placement.transform =
                compose_transforms(placement.transform, scad_transform_matrix(node));
            for (const ScadNode& child : node.children)
                collect_scad_solids(child, placement, state);
            return;
        }
    }
    // From here the node is built as one piece. inherited_ lends the colour from above to that
    // build and collected_ is emptied to receive what the build finds; the result is copied out
    // and inherited_ put back before the empty check can return.
    const ScadColourState saved = inherited_;
    inherited_ = state;
    collected_ = Collected{};
    Solid g = build_scad_primitive(node, placement);
    const Collected got = collected_;
    inherited_ = saved;
    if (!g || g->empty()) return;
    ScadSolidGroup key;
    // A colour found inside the piece beats the one handed down, and alpha is decided by its own
    // flag: a piece can take its colour from within and its alpha from above.
    key.colour_set = got.colour_set ? true : state.colour_set;
    key.r = got.colour_set ? got.r : state.r;
    key.g = got.colour_set ? got.g : state.g;
    key.b = got.colour_set ? got.b : state.b;
    key.alpha = got.alpha_set ? got.alpha : state.alpha;
    key.background = state.background;
    key.flat = got.flat;
    for (ScadSolidGroup& group : groups) {
        // Two uncoloured pieces match whatever their r, g and b hold; coloured ones need equal
        // channels.
        const bool colour_same = key.colour_set ? (group.colour_set && group.r == key.r &&
                                                   group.g == key.g && group.b == key.b)
                                                : !group.colour_set;
        // Alpha is compared by its bits, so a NaN alpha matches itself and does not open a new
        // group for each piece. Flat and solid pieces stay apart even in the same colour.
        if (group.flat == key.flat && colour_same &&
            std::bit_cast<std::uint32_t>(group.alpha) == std::bit_cast<std::uint32_t>(key.alpha) &&
            group.background == key.background) {
            group.parts.push_back(std::move(*g));
            return;
        }
    }
    // The group keeps the name of the node that opened it; pieces joining later leave it
    // unchanged.
    key.name = node.name;
    key.parts.push_back(std::move(*g));
    groups.push_back(std::move(key));
}

// Points of the finished solid that lie within a hair of each other (the booleans compute the
// same corner by different planes) are made one, so that the saved faces meet edge to edge;
// the points left on another face's edge are then put into that edge.
void weld_polygons(PolygonSet& set) {
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi{-lo.x, -lo.y, -lo.z};
    for (const csg::CsgPolygon& poly : set) {
        for (const Vec3& q : poly.points) {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
    }
    const double diag = std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y) +
                                  (hi.z - lo.z) * (hi.z - lo.z));
    // An empty set leaves the box at infinity and a set with one distinct point has no diagonal.
    // Both return here untouched, which also keeps tol and cell above zero for the divisions
    // below.
    if (!(diag > 0) || !std::isfinite(diag)) return;
    // The tolerance grows with the model: a diagonal of 100 gives 1e-6, and cells 1.6e-5 wide.
    const double tol = 1e-8 * diag;
    struct Key {
        std::int64_t x, y, z;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
            h ^= static_cast<std::uint64_t>(k.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
            h ^= static_cast<std::uint64_t>(k.z) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
            return static_cast<std::size_t>(h);
        }
    };
    // Cells many times the tolerance wide: a point looks into a neighbour cell only along
    // the axes where it lies within the tolerance of its own cell's side, one cell mostly.
    const double cell = 16 * tol;
    const auto key = [&](const Vec3& q) {
        return Key{static_cast<std::int64_t>(std::floor((q.x - lo.x) / cell)),
                   static_cast<std::int64_t>(std::floor((q.y - lo.y) / cell)),
                   static_cast<std::int64_t>(std::floor((q.z - lo.z) / cell))};
    };
    // The neighbour offsets to look at along one axis: the own cell, and the one on a side the
    // point lies near.
    const auto reach = [&](double offset, std::int64_t k, std::int64_t(&out)[3]) {
        const double inside = offset - static_cast<double>(k) * cell;
        std::size_t m = 0;
        out[m++] = 0;
        if (inside <= tol) out[m++] = -1;
        if (cell - inside <= tol) out[m++] = 1;
        return m;
    };
    std::unordered_map<Key, std::vector<std::uint32_t>, KeyHash> cells;
    std::vector<Vec3> kept;
    bool moved = false;
    // The first point seen at a place stays fixed and later ones snap onto it, so no point moves
    // further than tol and chains do not creep. With points at 0, 0.8 and 1.6 tol on a line, the
    // second snaps to 0 while the third is kept as a new point. Equal corners end up bit for bit
    // equal, which slab_boundary needs because it matches edges by exact coordinates.
    for (csg::CsgPolygon& poly : set) {
        for (Vec3& q : poly.points) {
            const Key k = key(q);
            std::int64_t ox[3], oy[3], oz[3];
            const std::size_t nx = reach(q.x - lo.x, k.x, ox);
            const std::size_t ny = reach(q.y - lo.y, k.y, oy);
            const std::size_t nz = reach(q.z - lo.z, k.z, oz);
            std::optional<std::uint32_t> near;
            for (std::size_t ix = 0; ix < nx && !near; ++ix) {
                for (std::size_t iy = 0; iy < ny && !near; ++iy) {
                    for (std::size_t iz = 0; iz < nz && !near; ++iz) {
                        const auto it = cells.find(Key{k.x + ox[ix], k.y + oy[iy], k.z + oz[iz]});
                        if (it == cells.end()) continue;
                        for (const std::uint32_t i : it->second) {
                            const Vec3& r = kept[i];
                            const double d = std::sqrt((r.x - q.x) * (r.x - q.x) +
                                                       (r.y - q.y) * (r.y - q.y) +
                                                       (r.z - q.z) * (r.z - q.z));
                            if (d <= tol) {
                                near = i;
                                break;
                            }
                        }
                    }
                }
            }
            if (near) {
                const Vec3& r = kept[*near];
                // Exact duplicates do not count as moved, so a set whose corners already agree
                // skips the rebuild below.
                moved = moved || r.x != q.x || r.y != q.y || r.z != q.z;
                q = r;
            } else {
                cells[k].push_back(static_cast<std::uint32_t>(kept.size()));
                kept.push_back(q);
            }
        }
    }
    // Snapping can shrink an edge to nothing. Repeated neighbours are dropped, then the last point
    // where it equals the first, and a ring left with fewer than three points goes. The survivors
    // keep their old plane rather than one recomputed from the moved points.
    if (moved) {
        PolygonSet out;
        out.reserve(set.size());
        for (csg::CsgPolygon& poly : set) {
            std::vector<Vec3> ring;
            ring.reserve(poly.points.size());
            for (const Vec3& q : poly.points) {
                if (ring.empty() || !(ring.back().x == q.x && ring.back().y == q.y &&
                                      ring.back().z == q.z)) {
                    ring.push_back(q);
                }
            }
            while (ring.size() > 1 && ring.front().x == ring.back().x &&
                   ring.front().y == ring.back().y && ring.front().z == ring.back().z) {
                ring.pop_back();
            }
            if (ring.size() < 3) continue;
            csg::CsgPolygon kept_polygon{std::move(ring), poly.plane};
            out.push_back(std::move(kept_polygon));
        }
        set = std::move(out);
    }
    // Runs even when nothing moved, and after the snapping, so that it works on the final corners.
    csg::detail::repair_t_junctions(set);
}

// Returns the first marked node in source order, or null when there is none; later marks are
// ignored. The pointer refers into nodes, which must outlive its use.
const ScadNode* find_scad_root_node(const std::vector<ScadNode>& nodes) {
    // Pre-order without recursion: instantiation trees can be as deep as a program recurses.
    std::vector<const ScadNode*> stack;
    // Pushed in reverse so that the first node is popped first; the children below go in the same
    // way.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        const ScadNode* n = stack.back();
        stack.pop_back();
        if (std::find(n->modifiers.begin(), n->modifiers.end(), ScadModifier::Root) !=
            n->modifiers.end()) {
            return n;
        }
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
    }
    return nullptr;
}

}  // namespace solids_detail

std::uint64_t scad_fragment_count(double r, const ScadPlacement& p) {
    // Written as a negated test so that a NaN radius also lands here, along with negative and tiny
    // ones.
    if (!(r >= 1e-6)) return 3;
    if (p.fragment_number > 0) {
        const std::uint64_t n = scad_position(p.fragment_number);
        return n >= 3 ? n : 3;
    }
    // The floors of 0.01 prevent a division by zero and cap the angle rule at 36000 segments. A
    // NaN setting passes through std::max, and the other rule then decides alone.
    const double a = 360.0 / std::max(p.fragment_angle, 0.01);
    const double b = r * 6.283185307179586 / std::max(p.fragment_size, 0.01);
    // The coarser rule wins. With angle 12 and size 2, radius 10 gives 30 by angle and 31.4 by
    // size, so 30; radius 5 gives 15.7 by size, rounded up to 16. Counts below 6 become 5.
    const double m = std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b));
    const std::uint64_t n = scad_position(std::ceil(m));
    return n >= 6 ? n : 5;
}

tl::expected<ScadSolidsResult, std::string> build_scad_solids(const std::vector<ScadNode>& nodes,
                                                              const ScadGeometryOptions& options) {
    using namespace solids_detail;
    ScadGeometryCollector geometry(options);
    std::vector<const ScadNode*> build;
    // A marked root replaces the whole list. It is walked from a fresh placement and colour, so
    // transforms and colours of the nodes around it have no effect.
    if (const ScadNode* root = find_scad_root_node(nodes)) {
        build.push_back(root);
    } else {
        for (const ScadNode& n : nodes) build.push_back(&n);
    }
    for (const ScadNode* node : build) {
        geometry.groups.clear();
        geometry.collect_scad_solids(*node, ScadPlacement{}, ScadColourState{});
        for (ScadSolidGroup& group : geometry.groups) {
            std::vector<PolygonSet> parts = std::move(group.parts);
            // Unites neighbours in rounds, 5 parts becoming 3, then 2, then 1, so that a part
            // passes through few unions instead of one ever larger set meeting each part in turn.
            while (parts.size() > 1 && !geometry.error) {
                std::vector<PolygonSet> next;
                next.reserve((parts.size() + 1) / 2);
                for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
                    Solid u = geometry.boolean(std::move(parts[i]), std::move(parts[i + 1]),
                                               CsgOp::Union);
                    // A union without a result stands in as an empty set to keep the round going;
                    // the loop condition then sees any error.
                    next.push_back(u ? std::move(*u) : PolygonSet{});
                }
                if (parts.size() % 2 == 1) next.push_back(std::move(parts.back()));
                parts = std::move(next);
            }
            // Leaves before welding, since parts may be half united; the check after this loop
            // stops the outer one too.
            if (geometry.error) break;
            if (!parts.empty()) weld_polygons(parts[0]);
            Mesh mesh = csg::csg_rings(parts.empty() ? PolygonSet{} : parts[0]);
            if (mesh.indices.empty()) {
                // Polygons that make no triangle: points too far out or all too close together.
                geometry.add_scad_warning(group.name + ": its faces came out without area");
                continue;
            }
            geometry.solids.push_back(ScadSolid{group.name, std::move(mesh), group.colour_set,
                                                group.r, group.g, group.b, group.alpha,
                                                group.background, group.flat});
        }
        if (geometry.error) break;
    }
    if (geometry.error) return tl::unexpected(std::move(*geometry.error));
    return ScadSolidsResult{std::move(geometry.solids), std::move(geometry.warnings),
                            std::move(geometry.notes)};
}

}  // namespace quillmont::openscad
