#include "quillmont-ifc/geometry/openings.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-brep/fill/convex_subtraction.hpp"
#include "quillmont-brep/fill/polygon_mesh.hpp"
#include "quillmont-csg/bsp.hpp"
#include "quillmont-ifc/geometry/ifc_booleans.hpp"
#include "quillmont-ifc/geometry/item_outputs.hpp"
#include "quillmont-ifc/geometry/opening_geometry.hpp"
#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-platform/env.hpp"
#include "quillmont/key_table.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/seeded_hash.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::ifc {

namespace {

bool voiddbg_set() {
    const auto value = platform::env_var("QUILLMONT_VOIDDBG");
    return value && is_valid_utf8(*value);
}

Transform scale_transform(double s) {
    return {{s, 0.0, 0.0}, {0.0, s, 0.0}, {0.0, 0.0, s}, {0.0, 0.0, 0.0}};
}

// Exact only for a rigid placement, which is all IFC's local placements make.
Transform rigid_inverse(const Transform& t) {
    const Vec3 x{t.x.x, t.y.x, t.z.x};
    const Vec3 y{t.x.y, t.y.y, t.z.y};
    const Vec3 z{t.x.z, t.y.z, t.z.z};
    return {x, y, z, -Vec3{dot(t.x, t.origin), dot(t.y, t.origin), dot(t.z, t.origin)}};
}

Transform placement_of(const EntityArena& arena, const IfcProductRecord& p) {
    return p.has_placement ? ifc_local_placement(arena, p.placement, 0) : Transform::identity();
}

PolygonMeshOptions item_mesh_options() {
    PolygonMeshOptions options;
    options.uv_mode = 0;
    return options;
}

Mesh collector_mesh(const IfcItemCollector& c) {
    Mesh m = mesh_polygons(c.polygons, item_mesh_options());
    append_element_mesh(m, c.mesh);
    return m;
}

// The opening's items joined into one solid. Openings are often two extrusions that meet
// face to face inside the wall (one out of each side); cut one after the other, or as one
// mesh with the shared faces left inside it, they leave those faces as a two-sided membrane
// across the hole. Items that do not meet are kept side by side; a union the budget refuses
// leaves them side by side too.
Mesh opening_cutter_mesh(const IfcItemCollector& c, csg::CsgWork& work) {
    // Beyond a few items an opening is taken as it comes: each join is a boolean.
    constexpr std::size_t kMaxJoinedItems = 16;
    const auto& runs = c.mesh_item_runs;
    const bool keyed = c.polygon_items.size() == c.polygons.size() &&
                       (c.mesh.positions.empty() || (!runs.empty() && runs.front().first == 0));
    if (!keyed) return collector_mesh(c);
    // Each polygon and mesh triangle by the part of its item, parts in order of appearance.
    std::vector<std::optional<std::uint64_t>> order;
    const auto part_of = [&](const std::optional<std::uint64_t>& item) -> std::size_t {
        const auto it = std::find(order.begin(), order.end(), item);
        if (it != order.end()) return static_cast<std::size_t>(it - order.begin());
        order.push_back(item);
        return order.size() - 1;
    };
    std::vector<IfcItemCollector> pieces;
    const auto piece = [&](std::size_t k) -> IfcItemCollector& {
        if (pieces.size() <= k) pieces.resize(k + 1);
        return pieces[k];
    };
    for (std::size_t i = 0; i < c.polygons.size(); ++i) {
        const std::size_t k = part_of(c.polygon_items[i]);
        if (order.size() > kMaxJoinedItems) return collector_mesh(c);
        piece(k).polygons.push_back(c.polygons[i]);
    }
    for (std::size_t t = 0; t + 2 < c.mesh.indices.size(); t += 3) {
        // The run holding the triangle's first corner: the last that starts at or before it.
        const std::uint32_t v = c.mesh.indices[t];
        const auto run = std::upper_bound(
            runs.begin(), runs.end(), v,
            [](std::uint32_t x, const auto& r) { return static_cast<std::size_t>(x) < r.first; });
        if (run == runs.begin()) return collector_mesh(c);
        const std::size_t k = part_of(std::prev(run)->second);
        if (order.size() > kMaxJoinedItems) return collector_mesh(c);
        mesh_push_facet(piece(k).mesh, c.mesh.positions[v], c.mesh.positions[c.mesh.indices[t + 1]],
                        c.mesh.positions[c.mesh.indices[t + 2]]);
    }
    if (order.size() < 2) return collector_mesh(c);
    std::vector<Mesh> parts;
    for (const IfcItemCollector& p : pieces) {
        Mesh m = collector_mesh(p);
        if (!m.indices.empty()) parts.push_back(std::move(m));
    }
    if (parts.size() < 2) return collector_mesh(c);
    const auto box_of = [](const Mesh& m) {
        PolygonBox b;
        for (const Vec3& p : m.positions) b.add(p);
        return b;
    };
    Mesh joined = std::move(parts.front());
    for (std::size_t k = 1; k < parts.size(); ++k) {
        if (box_of(joined).meets(box_of(parts[k]), 10.0 * csg::kPlaneBand)) {
            if (std::optional<Mesh> u =
                    mesh_csg_boolean_within(joined, parts[k], csg::CsgOp::Union, work);
                u && !u->indices.empty()) {
                joined = std::move(*u);
                continue;
            }
        }
        append_element_mesh(joined, parts[k]);
    }
    return joined;
}

// Rounded half away from zero and saturated; NaN gives 0.
std::int64_t grid_key(double v) {
    const double r = std::round(v * 1e6);
    if (std::isnan(r)) return 0;
    constexpr double top = 9.2233720368547748e18;  // 2^63
    if (r >= top) return std::numeric_limits<std::int64_t>::max();
    if (r < -top) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

struct GridPoint {
    std::int64_t x, y, z;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

struct GridHash {
    std::size_t operator()(const GridPoint& p) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(p.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(p.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(p.z) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

// One class per distinct grid point, numbered in order of first appearance.
std::vector<std::uint32_t> weld_classes(const Mesh& mesh) {
    std::unordered_map<GridPoint, std::uint32_t, GridHash> seen;
    seen.reserve(mesh.positions.size());
    std::vector<std::uint32_t> out;
    out.reserve(mesh.positions.size());
    for (const Vec3& p : mesh.positions) {
        const GridPoint g{grid_key(p.x), grid_key(p.y), grid_key(p.z)};
        const auto [it, fresh] = seen.try_emplace(g, static_cast<std::uint32_t>(seen.size()));
        out.push_back(it->second);
    }
    return out;
}

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

double absolute_volume(const Mesh& m) {
    return std::fabs(mesh_volume(m));
}

std::size_t triangle_count(const Mesh& m) {
    return m.indices.size() / 3;
}

void invert_polygons(std::vector<csg::CsgPolygon>& polygons) {
    for (csg::CsgPolygon& p : polygons) csg::detail::flip_polygon(p);
}

// For each vertex the lowest-numbered vertex it is joined to by steps of at most tol (a union
// over a grid of cells of size tol).
std::vector<std::uint32_t> near_vertices(const Mesh& m, double tol) {
    const std::size_t n = m.positions.size();
    std::vector<std::uint32_t> parent(n);
    for (std::uint32_t i = 0; i < n; ++i) parent[i] = i;
    // The filled cells by id, each with its vertices chained from its last one.
    constexpr std::uint32_t kNone = quillmont::detail::IdTable::kNone;
    quillmont::detail::IdTable table(n);
    std::vector<GridPoint> cells;
    std::vector<std::uint32_t> last;              // per cell
    std::vector<std::uint32_t> before(n, kNone);  // per vertex: the one filed before it
    const auto cell_id = [&](const GridPoint& g, std::uint64_t h) {
        return table.find(h, [&](std::uint32_t c) { return cells[c] == g; });
    };
    const auto cell_of = [&](double v) {
        const double c = std::floor(v / tol);
        if (!(c > -9.0e18 && c < 9.0e18)) return std::int64_t{0};
        return static_cast<std::int64_t>(c);
    };
    // A boolean's result repeats each point once per face that holds it: a repeat joins the
    // point's first copy, whose neighbourhood is already searched, and is not filed.
    quillmont::detail::IdTable copies(n);
    const auto point_hash = [](const Vec3& p) {
        const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
        return quillmont::detail::mix64(
            bits(p.x) ^ quillmont::detail::mix64(bits(p.y) ^ quillmont::detail::mix64(bits(p.z))));
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        const Vec3& p = m.positions[i];
        const std::uint64_t ph = point_hash(p);
        const std::uint32_t first =
            copies.find(ph, [&](std::uint32_t j) { return m.positions[j] == p; });
        if (first != kNone) {
            parent[i] = find_root(parent, first);
            continue;
        }
        copies.insert(ph, i);
        const GridPoint g{cell_of(p.x), cell_of(p.y), cell_of(p.z)};
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const GridPoint q{g.x + dx, g.y + dy, g.z + dz};
                    const std::uint32_t c = cell_id(q, GridHash{}(q));
                    if (c == kNone) continue;
                    // Joins give every vertex its group's lowest number, whatever their order.
                    for (std::uint32_t j = last[c]; j != kNone; j = before[j]) {
                        if (!(distance(m.positions[j], p) <= tol)) continue;
                        const std::uint32_t a = find_root(parent, i);
                        const std::uint32_t b = find_root(parent, j);
                        if (a != b) parent[std::max(a, b)] = std::min(a, b);
                    }
                }
            }
        }
        const std::uint64_t h = GridHash{}(g);
        std::uint32_t c = cell_id(g, h);
        if (c == kNone) {
            c = static_cast<std::uint32_t>(cells.size());
            table.insert(h, c);
            cells.push_back(g);
            last.push_back(kNone);
        }
        before[i] = last[c];
        last[c] = i;
    }
    for (std::uint32_t i = 0; i < n; ++i) parent[i] = find_root(parent, i);
    return parent;
}

// Open welded edges (min << 32 | max of their ends) with their uses one way less the other,
// never zero, by key.
using EdgeBalance = std::vector<std::pair<std::uint64_t, int>>;

int balance_of(const EdgeBalance& balance, std::uint64_t key) {
    const auto it = std::lower_bound(balance.begin(), balance.end(), std::pair{key, INT_MIN});
    return it != balance.end() && it->first == key ? it->second : 0;
}

// Loops of up to eight open edges that no point closes (a triangle the boolean lost) are
// filled by a fan, turned against the edges around them.
void fill_small_holes(Mesh& m, const EdgeBalance& balance) {
    std::unordered_map<std::uint32_t, std::uint32_t> missing;  // one missing edge per start
    std::unordered_set<std::uint32_t> forked;
    for (const auto& [k, c] : balance) {
        if (c != 1 && c != -1) continue;
        const auto lo = static_cast<std::uint32_t>(k >> 32);
        const auto hi = static_cast<std::uint32_t>(k & 0xFFFFFFFFu);
        const auto [from, to] = c == 1 ? std::pair{hi, lo} : std::pair{lo, hi};
        if (!missing.emplace(from, to).second) forked.insert(from);
    }
    const bool normals = m.normals.size() == m.positions.size();
    const bool uvs = m.uvs.size() == m.positions.size();
    const bool colors = m.colors.size() == m.positions.size();
    std::unordered_set<std::uint32_t> used;
    for (const auto& [start, next0] : missing) {
        if (used.contains(start) || forked.contains(start)) continue;
        std::vector<std::uint32_t> loop{start};
        std::uint32_t at = next0;
        while (at != start && loop.size() <= 8) {
            const auto it = missing.find(at);
            if (it == missing.end() || forked.contains(at) || used.contains(at)) break;
            loop.push_back(at);
            at = it->second;
        }
        if (at != start || loop.size() < 3 || loop.size() > 8) continue;
        for (const std::uint32_t v : loop) used.insert(v);
        const Vec3 o = m.positions[loop[0]];
        Vec3 n{0.0, 0.0, 0.0};
        for (std::size_t i = 1; i + 1 < loop.size(); ++i)
            n = n + cross(m.positions[loop[i]] - o, m.positions[loop[i + 1]] - o);
        const double len = length(n);
        n = len > 1e-30 ? n / len : Vec3{0.0, 0.0, 1.0};
        const auto base = static_cast<std::uint32_t>(m.positions.size());
        for (const std::uint32_t v : loop) {
            m.positions.push_back(m.positions[v]);
            if (normals) m.normals.push_back(n);
            if (uvs) m.uvs.push_back({0.0, 0.0});
            if (colors) m.colors.push_back(m.colors[v]);
        }
        for (std::uint32_t i = 1; i + 1 < loop.size(); ++i)
            m.indices.insert(m.indices.end(), {base, base + i, base + i + 1});
    }
}

std::uint64_t welded_edge_key(std::uint32_t a, std::uint32_t b) {
    return std::uint64_t{std::min(a, b)} << 32 | std::max(a, b);
}

// Each welded edge's uses one way less the other: an edge whose count is not zero is open.
EdgeBalance edge_balance(const Mesh& m, const std::vector<std::uint32_t>& rep) {
    quillmont::detail::KeyMap<int> uses;
    uses.reserve(m.indices.size());
    const std::size_t triangles = triangle_count(m);
    for (std::size_t t = 0; t < triangles; ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t a = rep[m.indices[3 * t + k]];
            const std::uint32_t b = rep[m.indices[3 * t + (k + 1) % 3]];
            if (a != b) uses[welded_edge_key(a, b)] += a < b ? 1 : -1;
        }
    }
    EdgeBalance open;
    for (const auto& [k, c] : uses) {
        if (c != 0) open.emplace_back(k, c);
    }
    std::sort(open.begin(), open.end());
    return open;
}

// The welded vertices at the ends of open edges, ascending.
std::vector<std::uint32_t> open_edge_ends(const EdgeBalance& balance) {
    std::vector<std::uint32_t> loose;
    for (const auto& [k, c] : balance) {
        loose.push_back(static_cast<std::uint32_t>(k >> 32));
        loose.push_back(static_cast<std::uint32_t>(k & 0xFFFFFFFFu));
    }
    std::sort(loose.begin(), loose.end());
    loose.erase(std::unique(loose.begin(), loose.end()), loose.end());
    return loose;
}

// The ends of open edges may stand further apart than the weld takes; only they move. False
// when none did.
bool join_open_ends(Mesh& m, const std::vector<std::uint32_t>& rep,
                    const std::vector<std::uint32_t>& loose, double loose_tol) {
    Mesh ends;
    for (const std::uint32_t q : loose) ends.positions.push_back(m.positions[q]);
    const std::vector<std::uint32_t> joined = near_vertices(ends, loose_tol);
    std::unordered_map<std::uint32_t, Vec3> moved;
    for (std::size_t i = 0; i < loose.size(); ++i) {
        if (joined[i] != i) moved.emplace(loose[i], ends.positions[joined[i]]);
    }
    if (moved.empty()) return false;
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        if (const auto it = moved.find(rep[i]); it != moved.end()) m.positions[i] = it->second;
    }
    return true;
}

// Open edges split at the open ends that lie on them (found by x among the ends beside them),
// each piece a triangle with the third corner. False when no edge was split.
bool split_at_open_ends(Mesh& m, const std::vector<std::uint32_t>& rep, const EdgeBalance& balance,
                        const std::vector<std::uint32_t>& loose, double loose_tol) {
    const std::size_t n = m.positions.size();
    const std::size_t triangles = triangle_count(m);
    const bool normals = m.normals.size() == n;
    const bool uvs = m.uvs.size() == n;
    const bool colors = m.colors.size() == n;
    std::vector<std::uint32_t> out;
    out.reserve(m.indices.size());
    bool changed = false;
    std::vector<std::pair<double, std::uint32_t>> found;
    std::vector<std::pair<double, std::uint32_t>> by_x;
    by_x.reserve(loose.size());
    for (const std::uint32_t q : loose) by_x.emplace_back(m.positions[q].x, q);
    std::sort(by_x.begin(), by_x.end());
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::array<std::uint32_t, 3> v{m.indices[3 * t], m.indices[3 * t + 1],
                                             m.indices[3 * t + 2]};
        bool split = false;
        for (std::size_t k = 0; k < 3 && !split; ++k) {
            const std::uint32_t a = v[k], b = v[(k + 1) % 3], c = v[(k + 2) % 3];
            if (balance_of(balance, welded_edge_key(rep[a], rep[b])) == 0) continue;
            const Vec3 pa = m.positions[a];
            const Vec3 d = m.positions[b] - pa;
            const double dd = length_squared(d);
            if (!(dd > 0.0)) continue;
            found.clear();
            const double x_lo = std::fmin(pa.x, m.positions[b].x) - loose_tol;
            const double x_hi = std::fmax(pa.x, m.positions[b].x) + loose_tol;
            for (auto e =
                     std::lower_bound(by_x.begin(), by_x.end(), std::pair{x_lo, std::uint32_t{0}});
                 e != by_x.end() && e->first <= x_hi; ++e) {
                const std::uint32_t q = e->second;
                if (q == rep[a] || q == rep[b]) continue;
                const Vec3 p = m.positions[q];
                const double s = dot(p - pa, d) / dd;
                if (!(s > 0.0 && s < 1.0) || !(distance(p, pa + s * d) <= loose_tol) ||
                    !(distance(p, pa) > loose_tol) || !(distance(p, m.positions[b]) > loose_tol))
                    continue;
                found.emplace_back(s, q);
            }
            if (found.empty()) continue;
            std::sort(found.begin(), found.end());
            split = true;
            changed = true;
            std::uint32_t prev = a;
            for (const auto& [s, q] : found) {
                // A corner of this triangle's own, with the third corner's attributes.
                const auto w = static_cast<std::uint32_t>(m.positions.size());
                m.positions.push_back(m.positions[q]);
                if (normals) m.normals.push_back(m.normals[c]);
                if (uvs) m.uvs.push_back(m.uvs[c]);
                if (colors) m.colors.push_back(m.colors[c]);
                out.insert(out.end(), {prev, w, c});
                prev = w;
            }
            out.insert(out.end(), {prev, b, c});
        }
        if (!split) out.insert(out.end(), v.begin(), v.end());
    }
    m.indices = std::move(out);
    return changed;
}

// The booleans place the points of a split within their plane band of the planes, so one side
// of an edge can carry a point that the other side's straight edge misses by more than an
// exact weld sees: such points are put into those edges (the triangle fanned from its third
// corner) and points that close are snapped together, so that the cut host closes again.
// True when the mesh was left with no open edge, so that closing it again would change nothing.
bool close_t_junctions(Mesh& m, double tol, double loose_tol) {
    for (int pass = 0; pass < 6; ++pass) {
        const std::size_t n = m.positions.size();
        if (n == 0 || m.indices.size() < 3) return false;
        const std::vector<std::uint32_t> rep = near_vertices(m, tol);
        for (std::size_t i = 0; i < n; ++i) m.positions[i] = m.positions[rep[i]];
        const EdgeBalance balance = edge_balance(m, rep);
        const std::vector<std::uint32_t> loose = open_edge_ends(balance);
        if (loose.empty()) return true;
        if (join_open_ends(m, rep, loose, loose_tol)) continue;
        if (!split_at_open_ends(m, rep, balance, loose, loose_tol)) {
            fill_small_holes(m, balance);
            return false;
        }
    }
    return false;
}

// The general boolean of the host mesh with one opening's cutters, checked against the
// volumes: it may neither grow the host nor take more than the opening holds.
enum class BooleanCut : std::uint8_t { Cut, Refused, Spent };

// The host minus cutters that do not meet one another, as the polygon boolean makes a
// difference, except that the host's polygons away from every cutter's box are kept whole: the
// cutter's planes would split them without taking anything, and a wall with a row of windows would
// end in splinters (and slivers too thin to keep, which open it). The host's own tree, built from
// all of it, only decides which of the cutter's polygons lie inside. None once the work is spent.
// The host's polygons and its inverted tree, kept while the host mesh stays as it is: a host
// whose openings are refused one after another is not split into a tree again for each.
struct HostTree {
    bool built = false;
    csg::PolygonSet polygons;
    csg::detail::BspTree inside;
};

// `closed` (when given) is set to whether the result was left with no open edge.
std::optional<Mesh> cut_difference(const Mesh& host, std::span<const Mesh* const> cutters,
                                   csg::CsgWork& work, HostTree* kept = nullptr,
                                   bool* closed = nullptr) {
    if (work.spent) return std::nullopt;
    HostTree local;
    HostTree& tree = kept != nullptr ? *kept : local;
    if (!tree.built) tree.polygons = csg::mesh_to_polygons(mesh_welded(host, 1e-6));
    csg::PolygonSet a = tree.polygons;
    csg::PolygonSet b;
    std::vector<PolygonBox> boxes;
    for (const Mesh* cutter : cutters) {
        csg::PolygonSet piece = csg::mesh_to_polygons(mesh_welded(*cutter, 1e-6));
        if (piece.empty()) continue;
        PolygonBox& box = boxes.emplace_back();
        for (const csg::CsgPolygon& p : piece)
            for (const Vec3& q : p.points) box.add(q);
        b.insert(b.end(), std::make_move_iterator(piece.begin()),
                 std::make_move_iterator(piece.end()));
    }
    const double margin = 10.0 * csg::kPlaneBand;
    const auto near_a_cutter = [&](const csg::CsgPolygon& p) {
        const PolygonBox pb = polygon_box(p);
        return std::any_of(boxes.begin(), boxes.end(),
                           [&](const PolygonBox& box) { return pb.meets(box, margin); });
    };
    csg::PolygonSet near_polygons;
    csg::PolygonSet result;
    for (csg::CsgPolygon& p : a) {
        if (near_a_cutter(p)) {
            near_polygons.push_back(p);
        } else {
            result.push_back(std::move(p));
        }
    }
    if (near_polygons.empty()) {
        if (closed != nullptr) *closed = false;
        return host;
    }
    if (!tree.built) {
        csg::detail::bsp_build(tree.inside, tree.polygons, &work);
        csg::detail::bsp_invert(tree.inside);
        if (work.spent) return std::nullopt;
        tree.built = true;
    }
    const csg::detail::BspTree& inside_host = tree.inside;
    csg::detail::BspTree inside_cutter;
    csg::detail::bsp_build(inside_cutter, b, &work);
    // The host's polygons less what lies inside the cutter, flush faces included.
    invert_polygons(near_polygons);
    near_polygons = csg::detail::bsp_clip_polygons(inside_cutter, std::move(near_polygons), &work);
    invert_polygons(near_polygons);
    // The cutter's polygons inside the host, turned to face into the hole.
    csg::PolygonSet walls = csg::detail::bsp_clip_polygons(inside_host, std::move(b), &work);
    invert_polygons(walls);
    walls = csg::detail::bsp_clip_polygons(inside_host, std::move(walls), &work);
    if (work.spent) return std::nullopt;
    result.insert(result.end(), std::make_move_iterator(near_polygons.begin()),
                  std::make_move_iterator(near_polygons.end()));
    result.insert(result.end(), std::make_move_iterator(walls.begin()),
                  std::make_move_iterator(walls.end()));
    if (!result.empty()) csg::detail::repair_t_junctions(result);
    Mesh out = csg::csg_rings(result);
    mesh_weld_attributes(out, 1e-6);
    // Closed before its volume is weighed: a seam left open shifts it.
    const bool shut = close_t_junctions(out, 2.0 * csg::kPlaneBand, 20.0 * csg::kPlaneBand);
    if (closed != nullptr) *closed = shut;
    return out;
}

// A cut may neither grow the host nor take more than the opening holds, nor take all of it.
// (With a NaN volume neither comparison holds and the cut is taken.)
double cutter_volume(const OpeningCutter& record) {
    double vc = -0.0;
    for (const Mesh& c : record.cutters) vc += absolute_volume(c);
    return vc;
}

bool cut_accepted(const Mesh& host, double vc, const Mesh& result) {
    if (result.indices.empty()) return false;
    const double vh = absolute_volume(host);
    const double tol = std::fmax(vh * 1e-6, 1e-9);
    const double vr = absolute_volume(result);
    return !(vr > vh + tol || vh - vc - tol > vr);
}

BooleanCut boolean_cut(Mesh& m, const OpeningCutter& record, csg::CsgWork& work,
                       HostTree& host_tree, bool& closed) {
    Mesh r = m;
    bool shut = closed;
    for (const Mesh& c : record.cutters) {
        const Mesh* one = &c;
        // Only the first cutter meets the host as it is.
        std::optional<Mesh> next =
            cut_difference(r, std::span(&one, 1), work,
                           &c == &record.cutters.front() ? &host_tree : nullptr, &shut);
        if (!next) return BooleanCut::Spent;
        r = std::move(*next);
        if (r.indices.empty()) return BooleanCut::Refused;
    }
    if (!cut_accepted(m, cutter_volume(record), r)) return BooleanCut::Refused;
    m = std::move(r);
    closed = shut;
    return BooleanCut::Cut;
}

std::vector<PolygonBox> cutter_boxes(const OpeningCutter& record) {
    std::vector<PolygonBox> out;
    for (const Mesh& c : record.cutters) {
        PolygonBox& b = out.emplace_back();
        for (const Vec3& p : c.positions) b.add(p);
    }
    return out;
}

bool boxes_meet(const std::vector<PolygonBox>& a, const std::vector<PolygonBox>& b) {
    const double margin = 10.0 * csg::kPlaneBand;
    for (const PolygonBox& x : a) {
        for (const PolygonBox& y : b) {
            if (x.meets(y, margin)) return true;
        }
    }
    return false;
}

// Openings whose pieces stand apart from each other and from the others of their batch, so
// that one boolean takes a whole batch: the host's tree is then built once for a row of windows.
// An opening whose own pieces meet is a batch of its own.
std::vector<std::vector<std::size_t>> opening_batches(const std::vector<OpeningCutter>& records) {
    std::vector<std::vector<std::size_t>> batches;
    std::vector<std::vector<PolygonBox>> taken;
    std::vector<bool> alone;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].cutters.empty()) continue;
        std::vector<PolygonBox> boxes = cutter_boxes(records[i]);
        bool self_meeting = false;
        for (std::size_t a = 0; a < boxes.size() && !self_meeting; ++a) {
            for (std::size_t b = a + 1; b < boxes.size() && !self_meeting; ++b)
                self_meeting = boxes_meet({boxes[a]}, {boxes[b]});
        }
        std::size_t k = 0;
        if (!self_meeting) {
            while (k < batches.size() && (alone[k] || boxes_meet(taken[k], boxes))) ++k;
        } else {
            k = batches.size();
        }
        if (k == batches.size()) {
            batches.emplace_back();
            taken.emplace_back();
            alone.push_back(self_meeting);
        }
        batches[k].push_back(i);
        taken[k].insert(taken[k].end(), boxes.begin(), boxes.end());
    }
    return batches;
}

// Cuts m by every record; the warnings of the openings left uncut are appended.
void cut_mesh_here(Mesh& m, const std::vector<OpeningCutter>& records,
                   std::vector<IfcItemWarning>& warnings, const std::atomic<std::uint8_t>* cancel,
                   std::uint64_t boolean_work) {
    // Clipping leaves the walls of a hole short of the faces it opens (its planes are moved
    // apart to keep flush faces out), so the polygon boolean, whose result closes, cuts every
    // opening; clipping is what a convex opening in a convex host falls back to when the
    // boolean gives nothing usable.
    if (records.empty()) return;
    // One budget for the element: a few big faceted openings cannot hold the open up.
    csg::CsgWork work{boolean_work, false, cancel};
    const auto cancelled = [&] {
        return cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0;
    };
    std::vector<std::pair<std::size_t, IfcItemWarning>> refused;
    // What is known of the host as it stands; forgotten whenever a cut changes it.
    HostTree host_tree;
    std::optional<bool> host_convex;
    // Whether the host as it stands came out of a boolean that left no open edge: closing it
    // again at the end would find nothing to do.
    bool closed = false;
    const auto replace_host = [&](Mesh next, bool shut) {
        m = std::move(next);
        host_tree = HostTree{};
        host_convex.reset();
        closed = shut;
    };
    const auto one_by_one = [&](std::size_t i) {
        const OpeningCutter& r = records[i];
        const BooleanCut outcome = boolean_cut(m, r, work, host_tree, closed);
        if (outcome == BooleanCut::Cut) {
            host_tree = HostTree{};
            host_convex.reset();
            return;
        }
        if (outcome == BooleanCut::Spent && cancelled()) return;
        // Clipping takes a convex host only; a host found not to be is not tried again.
        if (!host_convex) host_convex = convex_mesh_planes(m).has_value();
        if (*host_convex) {
            if (std::optional<Mesh> clipped = clip_mesh(m, r.cutters);
                clipped && cut_accepted(m, cutter_volume(r), *clipped)) {
                replace_host(std::move(*clipped), false);
                return;
            }
        }
        refused.push_back(
            {i,
             {r.type_name, outcome == BooleanCut::Spent ? kOpeningTooCostly : kOpeningNotCut,
              r.instance}});
    };
    // The small batches first: each batch builds the host's tree again from the host as the
    // batches before it left it, and a big batch leaves the host's faces split round every one
    // of its holes (a slab's 50 openings take its 4 thousand triangles to 35 thousand), so the
    // big batch goes last, when no tree is built after it.
    std::vector<std::vector<std::size_t>> batches = opening_batches(records);
    std::stable_sort(batches.begin(), batches.end(),
                     [](const auto& a, const auto& b) { return a.size() < b.size(); });
    for (const std::vector<std::size_t>& batch : batches) {
        if (cancelled()) return;
        if (batch.size() > 1) {
            std::vector<const Mesh*> cutters;
            double vc = -0.0;
            for (const std::size_t i : batch) {
                for (const Mesh& c : records[i].cutters) cutters.push_back(&c);
                vc += cutter_volume(records[i]);
            }
            bool shut = false;
            std::optional<Mesh> r = cut_difference(m, cutters, work, &host_tree, &shut);
            if (r && cut_accepted(m, vc, *r)) {
                replace_host(std::move(*r), shut);
                continue;
            }
            if (!r && cancelled()) return;
            // A host that a difference makes larger is no single solid (its shells overlap or
            // turn inside out): no volume weighs these cuts, and each opening on its own would
            // be refused too, after a boolean of the whole host apiece.
            if (r && absolute_volume(*r) > absolute_volume(m) * (1.0 + 1e-6) + 1e-9) {
                for (const std::size_t i : batch)
                    refused.push_back(
                        {i, {records[i].type_name, kOpeningNotCut, records[i].instance}});
                continue;
            }
        }
        // A batch the checks refuse is cut again opening by opening, to name the ones at fault.
        for (const std::size_t i : batch) {
            if (cancelled()) return;
            one_by_one(i);
        }
    }
    std::stable_sort(refused.begin(), refused.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [i, w] : refused) warnings.push_back(std::move(w));
    if (!closed) close_t_junctions(m, 2.0 * csg::kPlaneBand, 20.0 * csg::kPlaneBand);
}

void shift_mesh(Mesh& m, const Vec3& by) {
    for (Vec3& p : m.positions) p = p + by;
}

// The booleans' plane bands are absolute, so a georeferenced host (coordinates in the
// millions) is cut about its own centre and moved back.
// Cutter points a hair off one of the host's face planes are put onto it. The booleans' plane
// band is absolute, so in a file of millimetres an opening written 0.04 um short of the wall's
// end stays that far inside it, and the cut leaves that sliver of wall across the hole: the
// end face and the opening's own face back to back. Hosts of many planes are left alone.
void snap_cutters_to_host_planes(const Mesh& host, std::vector<OpeningCutter>& records) {
    constexpr std::size_t kMaxPlanes = 256;
    PolygonBox box;
    for (const Vec3& p : host.positions) box.add(p);
    const double tol = 1e-6 * length(box.hi - box.lo);
    if (!(tol > 0.0) || !std::isfinite(tol)) return;
    struct Plane {
        Vec3 n;
        double d;
    };
    std::vector<Plane> planes;
    for (std::size_t t = 0; t + 2 < host.indices.size(); t += 3) {
        const auto [a, b, c] = mesh_triangle(host, t / 3);
        const Vec3 big = cross(b - a, c - a);
        const double len = length(big);
        if (!(len > 0.0)) continue;
        const Vec3 n = big / len;
        const double d = dot(n, a);
        const bool known = std::any_of(planes.begin(), planes.end(), [&](const Plane& p) {
            return dot(p.n, n) > 1.0 - 1e-12 && std::abs(p.d - d) <= tol * 1e-3;
        });
        if (known) continue;
        if (planes.size() == kMaxPlanes) return;
        planes.push_back({n, d});
    }
    for (OpeningCutter& r : records) {
        for (Mesh& c : r.cutters) {
            for (Vec3& q : c.positions) {
                for (const Plane& p : planes) {
                    const double off = dot(p.n, q) - p.d;
                    if (off != 0.0 && std::abs(off) < tol) q = q - p.n * off;
                }
            }
        }
    }
}

// Cutter pieces whose boxes stand apart from the host's: cuts only take from the host, so its
// box never grows and they can never meet it. Without them a part of an aggregate, which
// inherits every opening of the whole, is cut by the few that reach it rather than by all, each
// boolean splitting and clipping against the lot. An opening left with no piece is dropped
// with nothing to say, as a cut that removes nothing is.
void drop_cutters_apart(const Mesh& host, std::vector<OpeningCutter>& records) {
    PolygonBox box;
    for (const Vec3& p : host.positions) box.add(p);
    const double margin = 10.0 * csg::kPlaneBand;
    for (OpeningCutter& r : records) {
        std::erase_if(r.cutters, [&](const Mesh& c) {
            PolygonBox cb;
            for (const Vec3& p : c.positions) cb.add(p);
            return !cb.meets(box, margin);
        });
    }
}

// The booleans' bands are fixed lengths fit for metres: the host and its cutters are cut in
// metres (`metres` per unit of their coordinates) and brought back.
void cut_mesh(Mesh& m, std::vector<OpeningCutter>& records, std::vector<IfcItemWarning>& warnings,
              const std::atomic<std::uint8_t>* cancel, std::uint64_t boolean_work, double metres) {
    PolygonBox box;
    for (const Vec3& p : m.positions) box.add(p);
    Vec3 centre = (box.lo + box.hi) * 0.5;
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z))
        centre = {0.0, 0.0, 0.0};
    shift_mesh(m, -centre);
    for (OpeningCutter& r : records) {
        for (Mesh& c : r.cutters) shift_mesh(c, -centre);
    }
    scale_mesh_positions(m, metres);
    for (OpeningCutter& r : records) {
        for (Mesh& c : r.cutters) scale_mesh_positions(c, metres);
    }
    drop_cutters_apart(m, records);
    snap_cutters_to_host_planes(m, records);
    cut_mesh_here(m, records, warnings, cancel, boolean_work);
    scale_mesh_positions(m, 1.0 / metres);
    shift_mesh(m, centre);
}

Surface::Plane triangle_plane(const Vec3& a, const Vec3& b, const Vec3& n) {
    Frame f;
    f.origin = a;
    f.z_axis = n;
    const Vec3 e = b - a;
    f.x_axis = e / length(e);
    f.y_axis = cross(n, f.x_axis);
    return {f};
}

// Straight sampled edges get their line before the kernel sees the bodies: the space edges
// it would make for them otherwise cost it seconds of refinement per wall.
void give_straight_edges_lines(TrimmedBrep& body) {
    for (BrepTrim& t : body.trims) {
        if (t.space_curve || !t.point_list || *t.point_list >= body.point_lists.size()) continue;
        const std::vector<Vec3>& p = body.point_lists[*t.point_list];
        if (p.size() != 2 || p[0] == p[1]) continue;
        body.space_curves.push_back(Curve{Curve::Line{p[0], p[1]}});
        t.space_curve = body.space_curves.size() - 1;
    }
}

void give_straight_edges_lines(BrepPiece& piece) {
    give_straight_edges_lines(piece.body);
    for (BrepPiece& p : piece.first) give_straight_edges_lines(p);
    for (BrepPiece& p : piece.second) give_straight_edges_lines(p);
}

}  // namespace

std::vector<Mesh> mesh_connected_pieces(const Mesh& mesh) {
    const std::vector<std::uint32_t> cls = weld_classes(mesh);
    std::vector<std::uint32_t> parent(cls.empty() ? 0
                                                  : *std::max_element(cls.begin(), cls.end()) + 1);
    for (std::uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
    const std::size_t triangles = triangle_count(mesh);
    const auto class_of = [&](std::size_t corner) -> std::optional<std::uint32_t> {
        const std::uint32_t v = mesh.indices[corner];
        if (v >= cls.size()) return std::nullopt;
        return cls[v];
    };
    const auto join = [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ra = find_root(parent, a);
        const std::uint32_t rb = find_root(parent, b);
        if (ra != rb) parent[ra] = rb;
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto a = class_of(3 * t), b = class_of(3 * t + 1), c = class_of(3 * t + 2);
        if (!a || !b || !c) continue;
        join(*a, *b);
        join(*b, *c);
    }
    // Triangles by the root of their first corner, groups in order of first appearance.
    std::unordered_map<std::uint32_t, std::uint32_t> group_of_root;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto a = class_of(3 * t);
        if (!a || !class_of(3 * t + 1) || !class_of(3 * t + 2)) continue;
        const std::uint32_t root = find_root(parent, *a);
        const auto [it, fresh] =
            group_of_root.try_emplace(root, static_cast<std::uint32_t>(groups.size()));
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(t);
    }
    if (groups.size() < 2) return {mesh};
    const bool normals = mesh.normals.size() == mesh.positions.size() && !mesh.normals.empty();
    std::vector<Mesh> out;
    out.reserve(groups.size());
    std::vector<std::uint32_t> renumber(mesh.positions.size(), UINT32_MAX);
    for (const auto& group : groups) {
        Mesh piece;
        std::vector<std::uint32_t> used;
        for (const std::size_t t : group) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = mesh.indices[3 * t + static_cast<std::size_t>(k)];
                if (renumber[v] == UINT32_MAX) {
                    renumber[v] = static_cast<std::uint32_t>(piece.positions.size());
                    used.push_back(v);
                    piece.positions.push_back(mesh.positions[v]);
                    if (normals) piece.normals.push_back(mesh.normals[v]);
                }
                piece.indices.push_back(renumber[v]);
            }
        }
        for (const std::uint32_t v : used) renumber[v] = UINT32_MAX;
        out.push_back(std::move(piece));
    }
    return out;
}

std::optional<TrimmedBrep> faceted_body_of_mesh(const Mesh& source) {
    const Mesh mesh = mesh_welded(source, 1e-6);
    const std::uint64_t n = mesh.positions.size();
    std::vector<IfcFaceRecord> records;
    records.reserve(triangle_count(mesh));
    for (std::size_t t = 0; t < triangle_count(mesh); ++t) {
        const std::uint32_t* v = &mesh.indices[3 * t];
        if (v[0] >= n || v[1] >= n || v[2] >= n) continue;
        const Vec3 a = mesh.positions[v[0]], b = mesh.positions[v[1]], c = mesh.positions[v[2]];
        const Vec3 big = cross(b - a, c - a);
        const double len = length(big);
        if (!(len > 1e-30) || !(length(b - a) > 1e-30)) continue;
        IfcFaceRecord r;
        r.surface.kind = triangle_plane(a, b, big / len);
        EdgeLoopRecord loop;
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t p = v[k], q = v[(k + 1) % 3];
            loop.edges.push_back(
                {{mesh.positions[p], mesh.positions[q]}, std::min(p, q) * n + std::max(p, q)});
        }
        r.loops.push_back(std::move(loop));
        records.push_back(std::move(r));
    }
    if (records.empty()) return std::nullopt;
    return assemble_face_brep(std::move(records)).body;
}

ElementBodySource cut_pieces_source(std::shared_ptr<const OpeningCutPieces> cut,
                                    std::shared_ptr<BodyFailureLog> log) {
    auto logged = std::make_shared<std::once_flag>();
    return [cut = std::move(cut), log = std::move(log),
            logged = std::move(logged)]() -> std::optional<std::vector<TrimmedBrep>> {
        if (!cut) return std::nullopt;
        BrepBooleanResult bodies = evaluate_brep_boolean_tree(std::span(&cut->difference, 1));
        if (bodies) return std::move(*bodies);
        const std::string& reason = bodies.error().reason;
        std::optional<TrimmedBrep> faceted;
        try {
            if (!cut->cut_mesh.indices.empty()) faceted = faceted_body_of_mesh(cut->cut_mesh);
        } catch (...) {
            faceted.reset();
        }
        const unsigned long long host = cut->host;
        if (cut->trace) {
            if (faceted) {
                std::fprintf(stderr,
                             "[voiddbg] host #%llu: the exact cut was refused (%s); its body is "
                             "the cut mesh\n",
                             host, reason.c_str());
            } else {
                std::fprintf(stderr, "[voiddbg] host #%llu: a cut was refused; no surfaces\n",
                             host);
            }
        }
        if (log) {
            std::call_once(*logged, [&] {
                log->add(fmt::format(
                    "#{}: its exact cut failed, so {}{}{}", host,
                    faceted ? "its body is its cut mesh's facets" : "it has its mesh only",
                    reason.empty() ? "" : ": ", reason));
            });
        }
        if (!faceted) return std::nullopt;
        std::vector<TrimmedBrep> out;
        out.push_back(std::move(*faceted));
        return out;
    };
}

namespace {

// The host's openings as cutters, each in the host's frame, converted once for both its mesh
// and its pieces. pieces goes (and the host's with it) when an opening gives none.
struct HostOpenings {
    std::vector<OpeningCutter> records;
    std::optional<std::vector<BrepPiece>> pieces;
    std::uint64_t resolved = 0;
    std::uint64_t cutter_count = 0;
};

// The opening's world box, converted once for all the hosts that meet it.
OpeningBoxes::Box opening_world_box(const EntityArena& arena, const IfcProductRecord& opening,
                                    const IfcCurveSettings& settings, OpeningBoxes& boxes) {
    if (const auto known = boxes.find(opening.instance)) return *known;
    IfcCurveSettings plain = settings;
    plain.length_scale = 1.0;
    const IfcItemCollector g =
        product_geometry_from_representations(arena, opening.representations, plain,
                                              placement_of(arena, opening))
            .first;
    PolygonBox box;
    for (const Vec3& p : collector_mesh(g).positions) box.add(p);
    OpeningBoxes::Box out{box.lo, box.hi, !(box.lo.x <= box.hi.x)};
    boxes.store(opening.instance, out);
    return out;
}

// Whether the world box, moved into the host's frame by `to_host`, meets the host's box. The
// moved box is the box of the moved corners, which holds all that the world box held.
bool opening_may_meet(const OpeningBoxes::Box& world, const Transform& to_host,
                      const PolygonBox& host) {
    if (world.empty || !(host.lo.x <= host.hi.x)) return true;
    PolygonBox moved;
    for (int k = 0; k < 8; ++k) {
        const Vec3 corner{(k & 1) ? world.hi.x : world.lo.x, (k & 2) ? world.hi.y : world.lo.y,
                          (k & 4) ? world.hi.z : world.lo.z};
        moved.add(transform_point(to_host, corner));
    }
    // Wider than the cut's own margin: the box of the moved corners is rounded once more.
    const double margin = 10.0 * csg::kPlaneBand + 1e-9 * length(host.hi - host.lo);
    return moved.meets(host, margin) || !std::isfinite(moved.lo.x) || !std::isfinite(moved.hi.x);
}

HostOpenings host_openings(const EntityArena& arena, const IfcProductRecord& host,
                           const std::vector<std::uint64_t>& names, const ProductMap& products,
                           const IfcCurveSettings& settings,
                           const std::atomic<std::uint8_t>* cancel, std::uint64_t boolean_work,
                           IfcItemCollector& collector,
                           std::optional<std::vector<BrepPiece>>& host_pieces,
                           OpeningBoxes* boxes) {
    const bool scaled = !(settings.length_scale == 1.0);
    const Transform pinv = rigid_inverse(placement_of(arena, host));
    HostOpenings out;
    if (host_pieces) out.pieces.emplace();
    csg::CsgWork union_work{boolean_work, false, cancel};
    // World coordinates into the host's: the host's own frame unless placements are applied,
    // scaled as the host is.
    Transform world_to_host = settings.apply_placement ? Transform::identity() : pinv;
    if (scaled)
        world_to_host = compose_transforms(scale_transform(settings.length_scale), world_to_host);
    PolygonBox host_box;
    if (boxes != nullptr) {
        for (const Vec3& p : collector_mesh(collector).positions) host_box.add(p);
    }
    for (const std::uint64_t name : names) {
        const auto it = products.find(name);
        if (it == products.end()) {
            collector.warnings.push_back({std::string(), kOpeningWithoutShape, name});
            continue;
        }
        ++out.resolved;
        const IfcProductRecord& opening = it->second;
        if (boxes != nullptr &&
            !opening_may_meet(opening_world_box(arena, opening, settings, *boxes), world_to_host,
                              host_box))
            continue;
        Transform t = settings.apply_placement
                          ? product_geometry_transform(arena, opening, settings)
                          : compose_transforms(pinv, placement_of(arena, opening));
        // The host is scaled in its own frame too when placements are left to the nodes.
        if (!settings.apply_placement && scaled)
            t = compose_transforms(scale_transform(settings.length_scale), t);
        auto [g, pieces] =
            product_geometry_from_representations(arena, opening.representations, settings, t);
        if (out.pieces) {
            if (!pieces) {
                out.pieces.reset();
                host_pieces.reset();
            } else {
                for (BrepPiece& p : *pieces) out.pieces->push_back(std::move(p));
            }
        }
        Mesh om = opening_cutter_mesh(g, union_work);
        if (om.indices.empty()) {
            collector.warnings.push_back({opening.type_name, kOpeningWithoutShape, name});
            continue;
        }
        OpeningCutter record{opening.type_name, opening.instance, {}};
        if (!om.positions.empty()) record.cutters = mesh_connected_pieces(om);
        out.cutter_count += record.cutters.size();
        out.records.push_back(std::move(record));
    }
    return out;
}

// The host's mesh cut by the cutters in place of its items, and the B-rep difference kept for
// a later exact cut.
void cut_host(IfcItemCollector& collector, const IfcProductRecord& host, HostOpenings& openings,
              std::optional<std::vector<BrepPiece>>& host_pieces,
              const std::atomic<std::uint8_t>* cancel, std::uint64_t boolean_work, bool trace,
              double metres) {
    BrepPiece difference;
    if (host_pieces) {
        difference.boolean = true;
        difference.op = 2;
        difference.first = std::move(*host_pieces);
        difference.second = std::move(*openings.pieces);
        give_straight_edges_lines(difference);
    }
    Mesh m = collector_mesh(collector);
    const bool cut = !m.indices.empty() && openings.cutter_count > 0;
    if (cut) {
        cut_mesh(m, openings.records, collector.warnings, cancel, boolean_work, metres);
        collector.polygons.clear();
        collector.polygon_keys.clear();
        collector.polygon_items.clear();
        collector.mesh_item_runs.clear();
        collector.mesh = std::move(m);
    }
    if (difference.boolean) {
        // Without a cut mesh the fallback would be the host uncut, which is worse than none.
        auto pieces = std::make_shared<OpeningCutPieces>();
        pieces->difference = std::move(difference);
        if (cut) pieces->cut_mesh = collector.mesh;
        pieces->host = host.instance;
        pieces->trace = trace;
        collector.opening_cut = std::move(pieces);
    }
}

}  // namespace

std::optional<OpeningBoxes::Box> OpeningBoxes::find(std::uint64_t opening) const {
    std::lock_guard lock(mutex_);
    const auto it = boxes_.find(opening);
    if (it == boxes_.end()) return std::nullopt;
    return it->second;
}

void OpeningBoxes::store(std::uint64_t opening, const Box& box) {
    std::lock_guard lock(mutex_);
    boxes_.emplace(opening, box);
}

IfcItemCollector cut_ifc_openings(const EntityArena& arena, const IfcProductRecord& host,
                                  const VoidRelations& voids, const ProductMap& products,
                                  const IfcCurveSettings& settings,
                                  const std::atomic<std::uint8_t>* cancel,
                                  std::uint64_t boolean_work, OpeningBoxes* boxes) {
    // Host placement and conversion.
    Transform h = Transform::identity();
    if (settings.apply_placement && host.has_placement)
        h = ifc_local_placement(arena, host.placement, 0);
    const bool scaled = !(settings.length_scale == 1.0);
    if (scaled) h = compose_transforms(scale_transform(settings.length_scale), h);
    auto [collector, host_pieces] =
        product_geometry_from_representations(arena, host.representations, settings, h);
    collector.element = host.instance;
    if (cancel == nullptr) cancel = settings.cancel;

    const auto listed = voids.openings_of_host.find(host.instance);
    if (listed == voids.openings_of_host.end() || listed->second.empty()) {
        collector.brep_pieces = std::move(host_pieces);
        return std::move(collector);
    }
    HostOpenings openings = host_openings(arena, host, listed->second, products, settings, cancel,
                                          boolean_work, collector, host_pieces, boxes);
    const bool trace = voiddbg_set();
    if (trace) {
        std::fprintf(stderr,
                     "[voiddbg] host #%llu declares %zu openings, %llu resolve to a product, "
                     "%llu tessellate to a cutter\n",
                     static_cast<unsigned long long>(host.instance), listed->second.size(),
                     static_cast<unsigned long long>(openings.resolved),
                     static_cast<unsigned long long>(openings.cutter_count));
    }
    cut_host(collector, host, openings, host_pieces, cancel, boolean_work, trace,
             settings.metres_per_unit);
    return std::move(collector);
}

}  // namespace quillmont::ifc
