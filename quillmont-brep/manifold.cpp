#include "quillmont-brep/manifold.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "quillmont-brep/collapsed_sides.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t find_root(std::vector<std::uint64_t>& parent, std::uint64_t x) {
    if (x >= parent.size()) throw InternalFault("union-find: element beyond the parent list");
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

struct Box {
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity()};
    bool empty = true;

    void add(const Vec3& p) {
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
        empty = false;
    }
    double diagonal() const { return empty ? 0.0 : distance(lo, hi); }
};

int free_sides(const Surface& s) {
    const ClosedDirections closed = surface_closed_directions(s);
    const CollapsedSides c = surface_collapsed_sides(s);
    return (!closed.u && !c.side_u_start) + (!closed.u && !c.side_u_end) +
           (!closed.v && !c.side_v_start) + (!closed.v && !c.side_v_end);
}

struct Corner {
    std::uint64_t slot;  // incoming slot of the outgoing use
    std::uint64_t in_use;
    std::uint64_t out_use;
};

// Merging shared slots that lie within tol of each other. The result is the connected
// components of the "within tol" relation, whatever the order of the joins, so each slot need
// only reach one member of every nearby set. Slots are kept in groups per grid cell whose
// members are already joined; a group remembers its first member (the representative) and the
// largest distance of a member from it, so a group that cannot hold a point within tol is
// passed over without looking at its members, and one already joined is passed over at once.
// Coinciding slots (a vertex where many faces meet) thus cost a few lookups each, not a scan
// of the cluster.
class DistanceMerger {
public:
    DistanceMerger(double tol, std::vector<std::uint64_t>& parent, std::size_t expected)
        : tol_(tol), inv_tol_(1.0 / tol), parent_(parent), cells_table_(expected) {}

    void add(std::uint64_t slot, const Vec3& p) {
        // A point that is not finite is never within tol of anything.
        if (!is_finite(p)) return;
        const Cell home = cell_of(p);
        for (int i = -1; i <= 1; ++i) {
            for (int j = -1; j <= 1; ++j) {
                for (int k = -1; k <= 1; ++k) {
                    const Cell c{step(home[0], i), step(home[1], j), step(home[2], k)};
                    // A saturated cell repeats itself among its neighbours: visit it once.
                    if ((i != 0 && c[0] == home[0]) || (j != 0 && c[1] == home[1]) ||
                        (k != 0 && c[2] == home[2])) {
                        continue;
                    }
                    const std::uint32_t cell = find_cell(c);
                    if (cell == detail::IdTable::kNone) continue;
                    for (std::uint32_t g = cell_groups_[cell]; g != kNoGroup; g = groups_[g].next) {
                        reach(slot, p, groups_[g]);
                    }
                }
            }
        }
        insert(slot, p, home);
    }

private:
    using Cell = std::array<std::int64_t, 3>;
    static constexpr std::uint32_t kNoGroup = std::numeric_limits<std::uint32_t>::max();

    struct Member {
        std::uint64_t slot;
        Vec3 point;
    };
    struct Group {
        std::uint64_t rep;
        Vec3 rep_point;
        double radius = 0.0;  // largest distance of a member from rep_point
        std::vector<Member> members;  // besides the representative, positions that differ
        std::uint32_t next = kNoGroup;  // next group of the same cell
    };

    static std::int64_t step(std::int64_t a, int d) {
        if (d > 0 && a == std::numeric_limits<std::int64_t>::max()) return a;
        if (d < 0 && a == std::numeric_limits<std::int64_t>::min()) return a;
        return a + d;
    }

    Cell cell_of(const Vec3& p) const {
        return {saturate_cast<std::int64_t>(std::floor(p.x * inv_tol_)),
                saturate_cast<std::int64_t>(std::floor(p.y * inv_tol_)),
                saturate_cast<std::int64_t>(std::floor(p.z * inv_tol_))};
    }

    std::uint32_t find_cell(const Cell& c) const {
        return cells_table_.find(detail::hash_words(c),
                                 [&](std::uint32_t id) { return cells_[id] == c; });
    }

    void join(std::uint64_t a, std::uint64_t b) { union_roots(parent_, a, b); }

    void reach(std::uint64_t slot, const Vec3& p, const Group& g) {
        if (find_root(parent_, g.rep) == find_root(parent_, slot)) return;
        const double dr = distance(p, g.rep_point);
        if (dr <= tol_) {
            join(slot, g.rep);
            return;
        }
        // No member can lie within tol when dr − radius exceeds it (with a margin for the
        // rounding of the three distances).
        const double margin = 8.0 * std::numeric_limits<double>::epsilon() * (dr + g.radius + tol_);
        if (dr - g.radius > tol_ + margin) return;
        for (const Member& m : g.members) {
            if (distance(p, m.point) <= tol_) {
                join(slot, m.slot);
                return;
            }
        }
    }

    void insert(std::uint64_t slot, const Vec3& p, const Cell& home) {
        std::uint32_t cell = find_cell(home);
        if (cell == detail::IdTable::kNone) {
            cells_table_.insert(detail::hash_words(home), cells_.size());
            cell = static_cast<std::uint32_t>(cells_.size());
            cells_.push_back(home);
            cell_groups_.push_back(kNoGroup);
        }
        // A group of this cell whose representative lies within tol was joined above.
        std::uint32_t* link = &cell_groups_[cell];
        for (std::uint32_t g = *link; g != kNoGroup; g = groups_[g].next) {
            Group& group = groups_[g];
            const double dr = distance(p, group.rep_point);
            if (dr <= tol_) {
                if (p != group.rep_point) {
                    group.members.push_back({slot, p});
                    group.radius = std::max(group.radius, dr);
                }
                return;
            }
            link = &group.next;
        }
        if (groups_.size() >= kNoGroup) throw InternalFault("census: too many vertex groups");
        *link = static_cast<std::uint32_t>(groups_.size());
        groups_.push_back(Group{slot, p, 0.0, {}, kNoGroup});
    }

    double tol_;
    double inv_tol_;
    std::vector<std::uint64_t>& parent_;
    detail::IdTable cells_table_;
    std::vector<Cell> cells_;
    std::vector<std::uint32_t> cell_groups_;  // per cell, its first group
    std::vector<Group> groups_;
};

}  // namespace

void union_roots(std::vector<std::uint64_t>& parent, std::uint64_t a, std::uint64_t b) {
    const std::uint64_t ra = find_root(parent, a);
    const std::uint64_t rb = find_root(parent, b);
    if (ra == rb) return;
    if (ra < rb) {
        parent[rb] = ra;
    } else {
        parent[ra] = rb;
    }
}

namespace {

using LoopRanges = std::vector<std::pair<std::size_t, std::size_t>>;

// A trim's use on face f, with its ends and middle in space from its points, or from its
// pcurve on the surface (the body's trim ends first) when it has none.
TrimUse trim_use(const TrimmedBrep& body, std::uint64_t t, const BrepTrim& trim, std::size_t f,
                 const Surface* s) {
    TrimUse use;
    use.edge = trim.edge;
    use.face = f;
    if (const auto* list = brep_point_list(body, trim.point_list)) {
        if (!list->empty()) {
            use.has_points = 1;
            use.start = list->front();
            use.end = list->back();
            use.mid = (*list)[list->size() / 2];
        }
    } else if (const Curve* pc = brep_pcurve(body, trim.pcurve); pc && s) {
        auto on_surface = [&](double param) {
            const Vec3 uv = curve_point(*pc, param);
            return surface_point(*s, uv.x, uv.y);
        };
        use.has_points = 1;
        use.mid = on_surface((trim.t0 + trim.t1) * 0.5);
        if (const auto it = body.trim_ends.find(t); it != body.trim_ends.end()) {
            use.start = it->second.first;
            use.end = it->second.second;
        } else {
            use.start = on_surface(trim.t0);
            use.end = on_surface(trim.t1);
        }
    }
    return use;
}

// Uses, face by face; each loop is counted at its first use only, its uses' range kept. Gives
// the free sides of the faces whose boundary is not known by its trims.
std::uint64_t gather_uses(const TrimmedBrep& body, ManifoldCensus& census,
                          LoopRanges& loop_ranges) {
    std::vector<std::uint8_t> loop_seen(body.loops.size(), 0);
    std::uint64_t free_side_total = 0;
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        const BrepFace& face = body.faces[f];
        const Surface* s = brep_face_surface(body, face);
        // A face with neither a surface nor a trim with points has a boundary of unknown
        // shape (a surface the reader refused, say): it stands for one free side, so that a
        // body of such faces is never taken for a closed solid.
        if (face.loops.empty()) {
            free_side_total += s ? static_cast<std::uint64_t>(free_sides(*s)) : 1;
            continue;
        }
        const std::size_t face_first_use = census.uses.size();
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (!loop || loop_seen[l]) continue;
            loop_seen[l] = 1;
            const std::size_t first = census.uses.size();
            for (const std::uint64_t t : loop->trims) {
                const BrepTrim* trim = brep_trim(body, t);
                if (!trim) continue;
                census.uses.push_back(trim_use(body, t, *trim, f, s));
            }
            if (census.uses.size() > first) loop_ranges.emplace_back(first, census.uses.size());
        }
        const bool pointed = std::any_of(census.uses.begin() + face_first_use, census.uses.end(),
                                         [](const TrimUse& u) { return u.has_points != 0; });
        if (!s && !pointed) ++free_side_total;
    }
    return free_side_total;
}

// The merge tolerance from the size of the uses' points.
double merge_tolerance(const std::vector<TrimUse>& uses) {
    Box box;
    for (const TrimUse& u : uses) {
        if (!u.has_points) continue;
        box.add(u.start);
        box.add(u.end);
        box.add(u.mid);
    }
    const double size = box.diagonal();
    return (size > 0.0 && std::isnormal(size)) ? size * 1e-7 : 1e-12;
}

struct CensusEdgeIds {
    std::uint64_t first_free = 0;
    std::uint64_t next_free = 0;
};

// Edge ids: a use without an edge gets one of its own, a degenerate use none. Keys so large
// that the census's own ids would wrap are renumbered densely (a hostile body; the grouping is
// what matters).
CensusEdgeIds number_edges(std::vector<TrimUse>& uses, double tol) {
    const std::size_t n_uses = uses.size();
    std::optional<std::uint64_t> largest;
    for (const TrimUse& u : uses) {
        if (u.edge) largest = std::max(largest.value_or(0), *u.edge);
    }
    if (largest && *largest > kU64Max - 2 * static_cast<std::uint64_t>(n_uses) - 2) {
        BrepKeyMap<std::uint64_t> dense;
        for (TrimUse& u : uses) {
            if (u.edge) u.edge = dense.try_emplace(*u.edge, dense.size()).first->second;
        }
        largest = dense.empty() ? std::nullopt : std::optional<std::uint64_t>(dense.size() - 1);
    }
    CensusEdgeIds ids;
    ids.first_free = largest ? *largest + 1 : 0;
    ids.next_free = ids.first_free;
    for (TrimUse& u : uses) {
        const bool degenerate =
            !u.has_points || (distance(u.start, u.end) <= tol && distance(u.start, u.mid) <= tol);
        if (degenerate) {
            u.edge.reset();
        } else if (!u.edge) {
            u.edge = ids.next_free++;
        }
    }
    return ids;
}

void group_edges(ManifoldCensus& census, std::uint64_t free_side_total) {
    for (std::size_t i = 0; i < census.uses.size(); ++i) {
        if (census.uses[i].edge) census.edge_uses[*census.uses[i].edge].push_back(i);
    }
    for (const auto& [id, group] : census.edge_uses) {
        if (group.size() == 1) ++census.open_edges;
        if (group.size() >= 3) ++census.multi_face_edges;
    }
    census.edges = census.edge_uses.size() + free_side_total;
}

// Which uses of the loop [b, e) run against it: the first use with points turns to meet the
// second, and each later one to start where the one before ended.
void loop_flips(const std::vector<TrimUse>& uses, std::size_t b, std::size_t e,
                std::vector<std::uint8_t>& flip) {
    std::size_t first_pointed = e;
    std::size_t second_pointed = e;
    for (std::size_t i = b; i < e; ++i) {
        if (!uses[i].has_points) continue;
        if (first_pointed == e) {
            first_pointed = i;
        } else {
            second_pointed = i;
            break;
        }
    }
    if (first_pointed == e) return;
    const TrimUse& p0 = uses[first_pointed];
    if (second_pointed != e) {
        const TrimUse& p1 = uses[second_pointed];
        const double d_b = min_num(distance(p0.end, p1.start), distance(p0.end, p1.end));
        const double d_a = min_num(distance(p0.start, p1.start), distance(p0.start, p1.end));
        flip[first_pointed] = !(d_a >= d_b);
    }
    Vec3 o = flip[first_pointed] ? p0.start : p0.end;
    for (std::size_t i = first_pointed + 1; i < e; ++i) {
        const TrimUse& u = uses[i];
        if (!u.has_points) continue;
        flip[i] = distance(u.end, o) < distance(u.start, o);
        o = flip[i] ? u.start : u.end;
    }
}

// Slots, chained along each loop: a use's outgoing end joins the next use's incoming one, at a
// corner.
std::vector<Corner> chain_loops(const std::vector<TrimUse>& uses, const LoopRanges& loop_ranges,
                                std::vector<std::uint64_t>& parent) {
    std::vector<std::uint8_t> flip(uses.size(), 0);
    std::vector<Corner> corners;
    corners.reserve(uses.size());
    for (const auto& [b, e] : loop_ranges) {
        loop_flips(uses, b, e, flip);
        for (std::size_t i = b; i < e; ++i) {
            const std::size_t w = i + 1 < e ? i + 1 : b;
            if (!uses[i].has_points) union_roots(parent, 2 * i, 2 * i + 1);
            const std::uint64_t outgoing = 2 * i + 1 - flip[i];
            const std::uint64_t incoming = 2 * w + flip[w];
            union_roots(parent, outgoing, incoming);
            corners.push_back({incoming, i, w});
        }
    }
    return corners;
}

// Uses of one edge share their ends, matched by direction.
void join_edge_ends(const ManifoldCensus& census, std::vector<std::uint64_t>& parent) {
    for (const auto& [id, group] : census.edge_uses) {
        if (group.size() < 2) continue;
        const std::uint64_t r = group[0];
        const TrimUse& ref = census.uses[r];
        if (!ref.has_points) continue;
        for (std::size_t k = 1; k < group.size(); ++k) {
            const std::uint64_t e = group[k];
            const TrimUse& u = census.uses[e];
            if (!u.has_points) continue;
            const double same = distance(u.start, ref.start) + distance(u.end, ref.end);
            const double cross = distance(u.start, ref.end) + distance(u.end, ref.start);
            if (cross >= same) {
                union_roots(parent, 2 * e, 2 * r);
                union_roots(parent, 2 * e + 1, 2 * r + 1);
            } else {
                union_roots(parent, 2 * e, 2 * r + 1);
                union_roots(parent, 2 * e + 1, 2 * r);
            }
        }
    }
}

// Shared slots: those whose set holds an end of an edge with two or more uses.
std::vector<std::uint8_t> shared_slots(const ManifoldCensus& census,
                                       std::vector<std::uint64_t>& parent) {
    std::vector<std::uint8_t> marked(parent.size(), 0);
    for (const auto& [id, group] : census.edge_uses) {
        if (group.size() < 2) continue;
        for (const std::uint64_t u : group) {
            marked[find_root(parent, 2 * u)] = 1;
            marked[find_root(parent, 2 * u + 1)] = 1;
        }
    }
    std::vector<std::uint8_t> shared(parent.size(), 0);
    for (std::size_t s = 0; s < parent.size(); ++s) shared[s] = marked[find_root(parent, s)];
    return shared;
}

// Vertices: the roots, in increasing order; each slot's vertex, and each vertex's point from
// its first slot with points.
std::size_t number_vertices(ManifoldCensus& census, std::vector<std::uint64_t>& parent) {
    std::vector<std::uint64_t> roots(parent.size());
    for (std::size_t s = 0; s < parent.size(); ++s) roots[s] = find_root(parent, s);
    std::vector<std::uint64_t> vertex_roots = roots;
    std::sort(vertex_roots.begin(), vertex_roots.end());
    vertex_roots.erase(std::unique(vertex_roots.begin(), vertex_roots.end()), vertex_roots.end());
    if (vertex_roots.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw InternalFault("census: more vertices than a u32 numbers");
    }
    census.vertices = vertex_roots.size();
    census.slot_vertices.resize(parent.size());
    census.vertex_points.assign(vertex_roots.size(), VertexPoint{});
    for (std::size_t s = 0; s < parent.size(); ++s) {
        const auto it = std::lower_bound(vertex_roots.begin(), vertex_roots.end(), roots[s]);
        if (it == vertex_roots.end() || *it != roots[s]) {
            throw InternalFault("every slot's root is a vertex");
        }
        const auto v = static_cast<std::uint32_t>(it - vertex_roots.begin());
        census.slot_vertices[s] = v;
        const TrimUse& u = census.uses[s / 2];
        if (u.has_points && !census.vertex_points[v].found) {
            census.vertex_points[v] = {1, s % 2 == 0 ? u.start : u.end};
        }
    }
    return vertex_roots.size();
}

// Fans: a vertex whose corners' edges fall into two or more groups pinches.
void count_pinches(ManifoldCensus& census, const std::vector<Corner>& corners,
                   std::size_t vertex_count, std::uint64_t next_free) {
    auto edge_id = [&](std::uint64_t use) {
        const auto& e = census.uses[use].edge;
        return e ? *e : use + next_free;  // a degenerate use stands for an edge of its own
    };
    std::vector<std::uint64_t> corner_count(vertex_count + 1, 0);
    for (const Corner& c : corners) ++corner_count[census.slot_vertices[c.slot] + 1];
    for (std::size_t v = 1; v < corner_count.size(); ++v) corner_count[v] += corner_count[v - 1];
    std::vector<const Corner*> by_vertex(corners.size());
    {
        std::vector<std::uint64_t> fill(corner_count.begin(), corner_count.end() - 1);
        for (const Corner& c : corners) by_vertex[fill[census.slot_vertices[c.slot]]++] = &c;
    }
    std::vector<std::uint64_t> ids;
    std::vector<std::uint64_t> local;
    for (std::size_t v = 0; v < vertex_count; ++v) {
        const std::uint64_t b = corner_count[v];
        const std::uint64_t e = corner_count[v + 1];
        if (e - b < 2) continue;  // one corner joins its two ids: one group
        ids.clear();
        for (std::uint64_t k = b; k < e; ++k) {
            ids.push_back(edge_id(by_vertex[k]->in_use));
            ids.push_back(edge_id(by_vertex[k]->out_use));
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        local.resize(ids.size());
        for (std::size_t i = 0; i < local.size(); ++i) local[i] = i;
        auto local_of = [&](std::uint64_t id) {
            return static_cast<std::uint64_t>(std::lower_bound(ids.begin(), ids.end(), id) -
                                              ids.begin());
        };
        std::uint64_t sets = ids.size();
        for (std::uint64_t k = b; k < e; ++k) {
            const std::uint64_t a = find_root(local, local_of(edge_id(by_vertex[k]->in_use)));
            const std::uint64_t c = find_root(local, local_of(edge_id(by_vertex[k]->out_use)));
            if (a != c) {
                union_roots(local, a, c);
                --sets;
            }
        }
        if (sets >= 2) ++census.pinch_vertices;
    }
}

}  // namespace

ManifoldCensus manifold_census(const TrimmedBrep& body) {
    ManifoldCensus census;
    census.faces = body.faces.size();
    LoopRanges loop_ranges;
    const std::uint64_t free_side_total = gather_uses(body, census, loop_ranges);
    census.open_edges = free_side_total;
    const std::size_t n_uses = census.uses.size();
    const double tol = merge_tolerance(census.uses);
    const CensusEdgeIds edge_ids = number_edges(census.uses, tol);
    group_edges(census, free_side_total);

    // Slot 2i is the start of use i, 2i + 1 its end; slots that meet share a root.
    std::vector<std::uint64_t> parent(2 * n_uses);
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    const std::vector<Corner> corners = chain_loops(census.uses, loop_ranges, parent);
    join_edge_ends(census, parent);
    const std::vector<std::uint8_t> shared = shared_slots(census, parent);
    {
        DistanceMerger merger(tol, parent, n_uses);
        for (std::size_t s = 0; s < parent.size(); ++s) {
            const TrimUse& u = census.uses[s / 2];
            if (!shared[s] || !u.has_points) continue;
            merger.add(s, s % 2 == 0 ? u.start : u.end);
        }
    }
    const std::size_t vertex_count = number_vertices(census, parent);
    count_pinches(census, corners, vertex_count, edge_ids.next_free);

    census.first_free_edge_id = edge_ids.first_free;
    return census;
}

ManifoldCounts brep_manifold_counts(const TrimmedBrep& body) {
    const ManifoldCensus c = manifold_census(body);
    return {c.faces, c.edges, c.vertices, c.open_edges, c.multi_face_edges, c.pinch_vertices};
}

}  // namespace quillmont
