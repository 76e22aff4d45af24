/*
 * Joins chains of edges that share a curve and the same faces into single edges, and rewrites the
 * trims to match. merge_edges indexes the body, finds the vertices a boundary may run through,
 * holds some of them back, and unites the edges at the rest. Only then does it take the old trims
 * out of the body and write one new trim per run. `pairs` gives the start and end vertex of each
 * old trim in loop direction and stays indexed by old trim throughout. Sorted vertices and
 * first-seen edge order keep hash order out of the result.
 */
#include "quillmont-anvilcrest/foundation/edge_merge.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {

namespace edge_merge_detail {

// What must agree between two edges before they can become one. `curve` and `ends` come from the
// edge's first trim. `uses` counts trims and `faces` distinct faces, so an edge used twice by one
// face (one face, two uses) differs from a border edge of that face (one face, one use).
struct EdgeInfo {
    std::optional<std::uint64_t> curve;
    std::set<std::uint64_t> faces;
    std::uint64_t uses = 0;
    std::pair<std::uint64_t, std::uint64_t> ends;
    bool has_pcurve = false;
};

// Lookup for keys that have to be present; a missing one is a broken invariant and throws
// InternalFault.
template <class Map, class Key>
auto& at(Map& map, const Key& key) {
    const auto found = map.find(key);
    if (found == map.end()) throw InternalFault("no entry found for key");
    return found->second;
}

// The lookup tables for one merge, filled by index_edges and only read afterwards. It refers to
// the body without owning it, so it must be gone before merge_edges empties the body's trims.
struct Merge {
    const TrimmedBrep& body;
    const VertexPairs& pairs;
    std::unordered_map<std::uint64_t, std::uint64_t> trim_faces;
    std::unordered_map<std::uint64_t, EdgeInfo> edges;
    std::vector<std::uint64_t> edge_order;  // edge keys in first-seen trim order
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> vertex_edges;
    std::unordered_map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> trim_places;
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> trims_of_edge;

    // The (u, v) ends of a trim's line parameter curve, none when it has no Line.
    std::optional<std::pair<Point2, Point2>> line_ends(std::uint64_t trim) const {
        const BrepTrim& t = body.trims[trim];
        const Curve* c = brep_pcurve(body, t.pcurve);
        if (c == nullptr) return std::nullopt;
        const auto* line = std::get_if<Curve::Line>(&c->kind);
        if (line == nullptr) return std::nullopt;
        const Vec3 s = lerp(line->start, line->end, t.t0);
        const Vec3 e = lerp(line->start, line->end, t.t1);
        return std::pair{Point2{s.x, s.y}, Point2{e.x, e.y}};
    }
    bool has_any_pcurve(std::uint64_t trim) const { return body.trims[trim].pcurve.has_value(); }

    // Whether one trim runs straight into the next in parameter space. Both conditions are written
    // as negated comparisons so that a NaN fails them.
    bool turn_straight(std::uint64_t in, std::uint64_t out) const {
        const auto a = line_ends(in);
        const auto b = line_ends(out);
        if (a && b) {
            const auto [s_in, e_in] = *a;
            const auto [s_out, e_out] = *b;
            const double m = std::max({length(s_in), length(e_in), length(e_out)});
            // The allowed gap follows the size of the parameters but never drops below 1e-9: at
            // lengths up to 50 it is 5e-8.
            if (!(distance(e_in, s_out) <= std::max(m, 1.0) * 1e-9)) return false;
            const Point2 d_in = e_in - s_in;
            const Point2 d_out = e_out - s_out;
            // The cross product over both lengths is the sine of the turn, so this limits the turn
            // itself whatever the lengths. It also lets an exact reversal through, which the dot
            // product below refuses along with a line of zero length.
            if (!(std::abs(cross(d_in, d_out)) <= length(d_in) * length(d_out) * 1e-9))
                return false;
            return dot(d_in, d_out) > 0.0;
        }
        // Without two lines to compare, only a pair with no parameter curves at all counts as
        // straight. A spline, or a curve on one side only, keeps the vertex.
        return !has_any_pcurve(in) && !has_any_pcurve(out);
    }

    // Checks the turn at v in every loop that uses edge m, since a vertex that is straight in one
    // face's parameters may be a corner in another's. A trim that lies in no loop has no neighbour
    // to test and refuses the vertex.
    bool straight_on(std::uint64_t v, std::uint64_t m) const {
        const auto found = trims_of_edge.find(m);
        if (found == trims_of_edge.end()) return true;
        for (const std::uint64_t i : found->second) {
            const auto place = trim_places.find(i);
            if (place == trim_places.end()) return false;
            const auto [l, u] = place->second;
            const std::vector<std::uint64_t>& trims = body.loops[l].trims;
            const std::size_t n = trims.size();
            std::uint64_t in = 0;
            std::uint64_t out = 0;
            if (pairs[i].second == v) {
                in = i;
                out = trims[(u + 1) % n];
            } else {
                in = trims[(u + n - 1) % n];
                // Adding n before subtracting keeps the unsigned index from wrapping: at u = 0 in
                // a loop of four trims the previous one is (0 + 4 - 1) % 4 = 3.
                out = i;
            }
            if (!turn_straight(in, out)) return false;
        }
        return true;
    }

    // A vertex can go only if exactly two edges meet there and they agree in curve, faces, number
    // of uses and presence of parameter curves. Two edges without any curve are refused as well,
    // since nothing shows that they continue each other.
    bool passable(std::uint64_t v) const {
        const auto found = vertex_edges.find(v);
        if (found == vertex_edges.end() || found->second.size() != 2) return false;
        const EdgeInfo& m = edges.at(found->second[0]);
        const EdgeInfo& o = edges.at(found->second[1]);
        if (!m.curve || !o.curve || *m.curve != *o.curve) return false;
        if (m.faces != o.faces || m.uses != o.uses) return false;
        // A closed edge is listed once at its vertex, so with one other edge it would pass the
        // count of two. It has no second end, and a walk along it would never leave the vertex.
        if (m.ends.first == m.ends.second || o.ends.first == o.ends.second) return false;
        if (m.has_pcurve != o.has_pcurve) return false;
        return !m.has_pcurve || straight_on(v, found->second[0]);
    }

    // v must be an end of the edge; any other vertex would yield the first end.
    std::uint64_t other_end(std::uint64_t edge, std::uint64_t v) const {
        const EdgeInfo& e = edges.at(edge);
        return e.ends.first == v ? e.ends.second : e.ends.first;
    }
    // Meant for passable vertices, whose list holds exactly two edges.
    std::uint64_t other_edge(std::uint64_t v, std::uint64_t edge) const {
        const auto& list = vertex_edges.at(v);
        return list[0] == edge ? list[1] : list[0];
    }
};

// Finds the group an edge belongs to, then points each key on the path straight at the root to
// shorten later lookups. With 7 -> 5 -> 2, asking for 7 returns 2 and leaves both 7 and 5 pointing
// at 2.
std::uint64_t resolve_merged_id(std::unordered_map<std::uint64_t, std::uint64_t>& parent,
                                std::uint64_t key) {
    std::uint64_t root = key;
    while (true) {
        const std::uint64_t p = at(parent, root);
        if (p == root) break;
        root = p;
    }
    while (key != root) {
        std::uint64_t& p = at(parent, key);
        key = std::exchange(p, root);
    }
    return root;
}

}  // namespace edge_merge_detail

using namespace edge_merge_detail;

namespace {

// The trims' faces, the edges with what each shares, every vertex's edges and every trim's
// place in its loop.
void index_edges(Merge& m) {
    const TrimmedBrep& body = m.body;
    const VertexPairs& pairs = m.pairs;
    for (std::uint64_t f = 0; f < body.faces.size(); ++f) {
        for (const std::uint64_t l : body.faces[f].loops) {
            if (const BrepLoop* loop = brep_loop(body, l)) {
                for (const std::uint64_t t : loop->trims) m.trim_faces[t] = f;
            }
        }
    }
    for (std::uint64_t i = 0; i < body.trims.size(); ++i) {
        const BrepTrim& t = body.trims[i];
        const std::uint64_t key = *t.edge;
        auto [it, fresh] = m.edges.try_emplace(key);
        EdgeInfo& info = it->second;
        if (fresh) {
            info.curve = t.space_curve;
            info.ends = pairs[i];
            m.edge_order.push_back(key);
        }
        if (const auto f = m.trim_faces.find(i); f != m.trim_faces.end())
            info.faces.insert(f->second);
        ++info.uses;
        if (t.pcurve) info.has_pcurve = true;
        m.trims_of_edge[key].push_back(i);
    }
    for (const std::uint64_t key : m.edge_order) {
        const EdgeInfo& info = m.edges.at(key);
        for (const std::uint64_t v : {info.ends.first, info.ends.second}) {
            auto& list = m.vertex_edges[v];
            // A closed edge names its vertex twice but is entered once, so the list length counts
            // distinct edges.
            if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
        }
    }
    for (std::uint64_t l = 0; l < body.loops.size(); ++l) {
        const auto& trims = body.loops[l].trims;
        for (std::uint64_t u = 0; u < trims.size(); ++u) m.trim_places[trims[u]] = {l, u};
    }
}

// The vertices in id order, each with whether the boundary may run through it.
struct Passing {
    std::vector<std::uint64_t> vertices;
    std::unordered_map<std::uint64_t, bool> passable;

    bool is_passable(std::uint64_t v) const {
        const auto found = passable.find(v);
        return found != passable.end() && found->second;
    }
};

Passing passing_vertices(const Merge& m) {
    Passing p;
    p.vertices.reserve(m.vertex_edges.size());
    for (const auto& [v, _] : m.vertex_edges) p.vertices.push_back(v);
    std::sort(p.vertices.begin(), p.vertices.end());
    for (const std::uint64_t v : p.vertices) p.passable[v] = m.passable(v);
    return p;
}

// The vertices that stay although passable: on a closed ring of passable vertices its least
// and the least of the two across from it, so no merged edge is a loop; on a run that ends at
// one vertex both ways the same; and each loop's start where its first trim is a spline.
std::unordered_set<std::uint64_t> kept_vertices(const Merge& m, const Passing& passing) {
    std::unordered_set<std::uint64_t> breaks;
    std::unordered_set<std::uint64_t> visited;
    for (const std::uint64_t y : passing.vertices) {
        if (visited.count(y) != 0 || !passing.is_passable(y)) continue;
        // Walks from y along one edge: the passable vertices met, and where it stopped (none
        // when it came back to y).
        auto walk = [&](std::uint64_t edge,
                        std::vector<std::uint64_t>& met) -> std::optional<std::uint64_t> {
            std::uint64_t at_v = y;
            for (;;) {
                const std::uint64_t t = m.other_end(edge, at_v);
                // The test for y has to come before the visited test: y is already marked, and a
                // closed ring would otherwise look like a run that stops at y.
                if (t == y) return std::nullopt;
                if (!passing.is_passable(t) || visited.count(t) != 0) return t;
                met.push_back(t);
                visited.insert(t);
                edge = m.other_edge(t, edge);
                at_v = t;
            }
        };
        const auto& ye = m.vertex_edges.at(y);
        std::vector<std::uint64_t> first;
        visited.insert(y);
        const auto stop = walk(ye[0], first);
        std::vector<std::uint64_t> ring;
        if (!stop) {
            ring.push_back(y);
            ring.insert(ring.end(), first.begin(), first.end());
            std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
        } else {
            std::vector<std::uint64_t> second;
            const auto stop2 = walk(ye[1], second);
            if (stop2 && *stop2 == *stop) {
                // `first` was collected outwards from y, so it is reversed to give one path from
                // the shared stop through y and round again. The stop takes index 0.
                ring.push_back(*stop);
                ring.insert(ring.end(), first.rbegin(), first.rend());
                ring.push_back(y);
                ring.insert(ring.end(), second.begin(), second.end());
            }
        }
        const std::size_t n = ring.size();
        if (n >= 2) {
            breaks.insert(ring[0]);
            // The two candidates mirror each other, so the choice does not depend on the direction
            // walked. Ring 3, 8, 5, 9, 6 compares 5 and 9 and keeps 5; walked the other way, 3, 6,
            // 9, 5, 8, it compares 9 and 5 and keeps 5 again. For an even n both indices are the
            // same.
            const std::uint64_t extra = std::min(ring[n / 2], ring[(n - n / 2) % n]);
            if (extra == ring[0]) throw InternalFault("a ring of two or more");
            breaks.insert(extra);
        }
    }
    const TrimmedBrep& body = m.body;
    for (const BrepLoop& loop : body.loops) {
        if (loop.trims.empty()) continue;
        const std::uint64_t t = loop.trims[0];
        if (t >= body.trims.size()) continue;
        const Curve* c = brep_space_curve(body, body.trims[t].space_curve);
        if (c != nullptr && std::holds_alternative<Curve::Nurbs>(c->kind))
            breaks.insert(m.pairs[t].first);
    }
    return breaks;
}

// The merged edges: each trim's new edge id (groups numbered by their least old edge) and the
// ids of edges united from two or more.
struct MergedIds {
    std::vector<std::uint64_t> of_trim;
    BrepKeySet marked;
};

// Unites the two edges at each removable vertex, then renumbers all groups from 0, including edges
// that were not merged. If edges 4, 7 and 9 exist and 7 meets 9 at a removable vertex, the roots
// are 4 and 7, the new ids 0 and 1, and only 1 is marked.
MergedIds merged_edge_ids(const Merge& m, const Passing& passing,
                          const std::unordered_set<std::uint64_t>& removable) {
    std::unordered_map<std::uint64_t, std::uint64_t> parent;
    for (const std::uint64_t key : m.edge_order) parent[key] = key;
    for (const std::uint64_t v : passing.vertices) {
        if (removable.count(v) == 0) continue;
        const auto& list = m.vertex_edges.at(v);
        const std::uint64_t a = resolve_merged_id(parent, list[0]);
        const std::uint64_t b = resolve_merged_id(parent, list[1]);
        // The larger root is hung under the smaller, so a root is the least old edge of its group,
        // which the numbering below relies on.
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
    std::vector<std::uint64_t> roots;
    std::unordered_map<std::uint64_t, std::uint64_t> group_size;
    for (const std::uint64_t key : m.edge_order) {
        const std::uint64_t r = resolve_merged_id(parent, key);
        if (++group_size[r] == 1) roots.push_back(r);
    }
    std::sort(roots.begin(), roots.end());
    std::unordered_map<std::uint64_t, std::uint64_t> new_id;
    for (std::uint64_t k = 0; k < roots.size(); ++k) new_id[roots[k]] = k;
    MergedIds ids;
    for (const std::uint64_t r : roots) {
        if (group_size[r] >= 2) ids.marked.insert(at(new_id, r));
    }
    const std::vector<BrepTrim>& trims = m.body.trims;
    ids.of_trim.resize(trims.size());
    for (std::uint64_t i = 0; i < trims.size(); ++i) {
        ids.of_trim[i] = at(new_id, resolve_merged_id(parent, *trims[i].edge));
    }
    return ids;
}

// A loop's trims in runs that become one trim each: a run ends where the next trim starts at a
// vertex that stays or lies on another edge. A loop without a cut is one run from the trim that
// starts at its least vertex.
std::vector<std::vector<std::uint64_t>> loop_runs(
    const std::vector<std::uint64_t>& trims, const VertexPairs& pairs,
    const std::unordered_set<std::uint64_t>& removable, const std::vector<std::uint64_t>& ids) {
    const std::size_t n = trims.size();
    std::vector<bool> cut(n);
    std::vector<std::size_t> cuts;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t t = trims[k];
        const std::uint64_t t2 = trims[(k + 1) % n];
        cut[k] = !(removable.count(pairs[t].second) != 0 && ids[t] == ids[t2]);
        if (cut[k]) cuts.push_back(k);
    }
    std::vector<std::vector<std::uint64_t>> runs;
    // With no cut there is no natural start, so the least start vertex decides and the run does
    // not depend on where the loop happened to begin.
    if (cuts.empty()) {
        std::size_t start = 0;
        for (std::size_t k = 1; k < n; ++k) {
            if (pairs[trims[k]].first < pairs[trims[start]].first) start = k;
        }
        std::vector<std::uint64_t> run;
        for (std::size_t k = 0; k < n; ++k) run.push_back(trims[(start + k) % n]);
        runs.push_back(std::move(run));
    } else {
        // Starting just after the last cut keeps a run that crosses the end of the list in one
        // piece. With five trims and cuts after 1 and 3 the runs are 4, 0, 1 and 2, 3. The final
        // step lands on the last cut, so no run is left unfinished.
        const std::size_t first = (cuts.back() + 1) % n;
        std::vector<std::uint64_t> run;
        for (std::size_t s = 0; s < n; ++s) {
            const std::size_t k = (first + s) % n;
            run.push_back(trims[k]);
            if (cut[k]) runs.push_back(std::exchange(run, {}));
        }
    }
    return runs;
}

// The body's trims, point lists and parameter curves before the merge, read while the merged
// ones are written.
struct OldTrims {
    std::vector<BrepTrim> trims;
    std::vector<std::vector<Vec3>> points;
    std::vector<std::optional<Curve>> pcurves;

    // Two kinds of absence: null when the trim names no valid slot, a pointer to an empty optional
    // when the slot itself is empty. Callers have to test both.
    const std::optional<Curve>* pcurve_of(const BrepTrim& t) const {
        if (!t.pcurve || *t.pcurve >= pcurves.size()) return nullptr;
        return &pcurves[*t.pcurve];
    }
    const std::vector<Vec3>& list_of(const BrepTrim& t) const {
        if (*t.point_list >= points.size()) throw InternalFault("checked above");
        return points[*t.point_list];
    }
};

// One run's trim: the run's points end to end, its first trim's curve and range, and a run of
// straight parameter lines joined into one line.
void append_merged_trim(TrimmedBrep& body, const OldTrims& old,
                        const std::vector<std::uint64_t>& run, std::uint64_t edge) {
    const BrepTrim& t1 = old.trims[run.front()];
    const BrepTrim& tk = old.trims[run.back()];
    std::vector<Vec3> points;
    const auto& first_list = old.list_of(t1);
    if (!first_list.empty()) points.push_back(first_list.front());
    // After the very first point only the last point of each list is taken: three trims with
    // non-empty lists give four points.
    for (const std::uint64_t r : run) {
        const auto& l = old.list_of(old.trims[r]);
        if (!l.empty()) points.push_back(l.back());
    }
    body.point_lists.push_back(std::move(points));
    BrepTrim out;
    out.point_list = body.point_lists.size() - 1;
    out.edge = edge;
    out.space_curve = t1.space_curve;
    out.reversed = t1.reversed;
    out.t0 = t1.t0;
    out.t1 = t1.t1;
    const std::optional<Curve>* p1 = old.pcurve_of(t1);
    const std::optional<Curve>* pk = old.pcurve_of(tk);
    if (t1.pcurve && run.size() >= 2 && tk.pcurve) {
        const Curve::Line* l1 = p1 && *p1 ? std::get_if<Curve::Line>(&(**p1).kind) : nullptr;
        const Curve::Line* lk = pk && *pk ? std::get_if<Curve::Line>(&(**pk).kind) : nullptr;
        if (l1 != nullptr && lk != nullptr) {
            // The new line runs from where the first trim begins to where the last one ends, so
            // its range is reset to 0 and 1. Lines from u = 0 to 2 and from u = 2 to 5 become one
            // from 0 to 5. The lines between are not read, since turn_straight has already found
            // the joins straight.
            body.pcurves.emplace_back(Curve{
                Curve::Line{lerp(l1->start, l1->end, t1.t0), lerp(lk->start, lk->end, tk.t1)}});
            out.pcurve = body.pcurves.size() - 1;
            out.t0 = 0.0;
            out.t1 = 1.0;
        }
    } else if (t1.pcurve) {
        // The curve is copied with the trim's own range still in force; a slot number out of range
        // becomes an empty slot.
        body.pcurves.push_back(p1 ? *p1 : std::nullopt);
        out.pcurve = body.pcurves.size() - 1;
    }
    body.trims.push_back(out);
}

}  // namespace

// Returns the body unchanged when `pairs` does not match the trims or a trim lacks an edge or a
// point list; the helpers read both without asking again.
TrimmedBrep merge_edges(TrimmedBrep body, const VertexPairs& pairs) {
    if (pairs.size() != body.trims.size()) return body;
    for (const BrepTrim& t : body.trims) {
        if (!t.edge || !t.point_list) return body;
    }
    std::unordered_set<std::uint64_t> removable;
    MergedIds ids;
    {
        // The block ends the life of these references before the lists they read are moved out;
        // only `removable` and `ids` are needed later.
        Merge m{body, pairs, {}, {}, {}, {}, {}, {}};
        index_edges(m);
        const Passing passing = passing_vertices(m);
        const std::unordered_set<std::uint64_t> breaks = kept_vertices(m, passing);
        for (const std::uint64_t v : passing.vertices) {
            if (passing.is_passable(v) && breaks.count(v) == 0) removable.insert(v);
        }
        ids = merged_edge_ids(m, passing, removable);
    }
    body.marked_edges = std::move(ids.marked);

    // The loops still hold old trim numbers, which index `old`, `pairs` and `ids.of_trim`, while
    // the emptied lists in the body fill up again from 0.
    OldTrims old{std::exchange(body.trims, {}), std::exchange(body.point_lists, {}),
                 std::exchange(body.pcurves, {})};
    for (BrepLoop& loop : body.loops) {
        if (loop.trims.empty()) continue;
        std::vector<std::uint64_t> new_trims;
        for (const auto& run : loop_runs(loop.trims, pairs, removable, ids.of_trim)) {
            append_merged_trim(body, old, run, ids.of_trim[run.front()]);
            new_trims.push_back(body.trims.size() - 1);
        }
        // Replaced only after all runs of the loop are written. Trims that belong to no loop are
        // not written back.
        loop.trims = std::move(new_trims);
    }
    return body;
}

}  // namespace quillmont::anvilcrest
