// One loop of a face as its edge uses: singular trims become poles, closed curves are split at
// their seams or turned to start where a neighbour meets them, and consecutive uses are joined;
// loop_wires.cpp then makes the loop's parameter curves consistent and writes its wire.

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont-brep-file/loop_pcurves.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::brep_file {


std::optional<std::size_t> nearest_point_index(std::span<const Vec3> points, std::size_t count,
                                               const Vec3& target) {
    if (count == 0) return std::nullopt;
    count = std::min(count, points.size());
    std::size_t best = 0;
    double best_d = distance(points[0], target);
    for (std::size_t i = 1; i < count; ++i) {
        const double d = distance(points[i], target);
        // Total order: a NaN distance sorts after every number.
        if (std::isnan(best_d) ? !std::isnan(d) : d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

WriteResult<bool> is_singular(const BodyWriter& w, const SurfaceEntry& entry, std::uint64_t k) {
    const TrimmedBrep& body = *w.body;
    if (k >= body.trims.size()) return write_error(BrepWriteError::DanglingIndex{k, "trim"});
    const BrepTrim& t = body.trims[k];
    const std::vector<Vec3>* list = brep_point_list(body, t.point_list);
    if (list == nullptr || list->size() < 2) {
        return write_error(BrepWriteError::TrimWithoutEdge{k});
    }
    const Vec3 p0 = list->front();
    double spread = 0.0;
    for (const Vec3& p : *list) {
        const double d = distance(p, p0);
        if (d > spread) spread = d;
    }
    if (!t.space_curve) {
        if (spread <= pool_tolerance(w)) return true;
        return write_error(BrepWriteError::InexactTrim{k, spread});
    }
    const double e = w.size * 1e-5;
    if (spread > e) return false;
    const auto uv = surface_uv_near(entry, p0, std::nullopt);
    if (!uv) return false;
    const Surface& ws = entry.written;
    double up = uv->x + 1.0;
    const auto* ext = std::get_if<Surface::Extrusion>(&ws.kind);
    if (std::holds_alternative<Surface::Nurbs>(ws.kind) ||
        (ext != nullptr && std::holds_alternative<Curve::Nurbs>(ext->curve.kind))) {
        const SurfaceDomain d = surface_domain(ws);
        const double lo = std::fmin(d.u0, d.u1);
        const double hi = std::fmax(d.u0, d.u1);
        const double delta = std::fmin((hi - lo) / 2.0, 1.0);
        up = hi >= uv->x + delta ? uv->x + delta : uv->x - delta;
    }
    return distance(entry_point(entry, up, uv->y), entry_point(entry, uv->x, uv->y)) <= e;
}

namespace {

// Consecutive trims of a loop whose ends a file leaves a hair apart (within a millionth of the
// body's size) still meet: the use's start takes the vertex where the one before it ended, or
// the wire falls apart at that corner.
void join_across_gap(BodyWriter& w, std::uint64_t end_vertex, const TrimEdgeUse& next) {
    const EdgeRecord& e = w.edges[next.edge];
    const std::uint64_t start = next.forward == 1 ? e.start : e.end;
    const std::uint64_t a = vertex_root(w, end_vertex);
    const std::uint64_t b = vertex_root(w, start);
    if (a == b) return;
    const double gap = std::fmax(w.size * 1e-6, 1e-7);
    if (distance(w.pool.points[a], w.pool.points[b]) <= gap) join_vertices(w, b, a);
}

// Whether a use's last (u, v) lies where moving u (or, on a spline, v) no longer moves the
// surface point.
bool ends_at_pole(const SurfaceEntry& entry, const TrimEdgeUse& use, double size) {
    if (use.uv.empty()) return false;
    const Point2 q = use.uv.back();
    const Surface& ws = entry.written;
    double up = q.x + 1.0;
    if (is_nurbs_or_extrusion(ws)) {
        const SurfaceDomain d = surface_domain(ws);
        const double lo = std::fmin(d.u0, d.u1);
        const double hi = std::fmax(d.u0, d.u1);
        const double delta = std::fmin((hi - lo) / 2.0, 1.0);
        up = hi >= q.x + delta ? q.x + delta : q.x - delta;
    }
    const double tol = std::fmax(size * 1e-7, 1e-9);
    if (distance(entry_point(entry, q.x, q.y), use.end_point) > tol) return false;
    if (distance(entry_point(entry, up, q.y), entry_point(entry, q.x, q.y)) <= tol) return true;
    // A spline's row of constant u may be collapsed as well (a pole along v): STEP faces give
    // no degenerate edge there either.
    if (!is_nurbs_or_extrusion(ws)) return false;
    const SurfaceDomain d = surface_domain(ws);
    const double lo = std::fmin(d.v0, d.v1);
    const double hi = std::fmax(d.v0, d.v1);
    const double delta = std::fmin((hi - lo) / 2.0, 1.0);
    if (!(delta > 0.0)) return false;
    const double vp = hi >= q.y + delta ? q.y + delta : q.y - delta;
    return distance(entry_point(entry, q.x, vp), entry_point(entry, q.x, q.y)) <= tol;
}

// Whether each trim of a loop is singular (a pole's point, no edge).
WriteResult<std::vector<std::uint8_t>> singular_trims(const BodyWriter& w,
                                                      const SurfaceEntry& entry,
                                                      std::span<const std::uint64_t> trims) {
    std::vector<std::uint8_t> singular(trims.size(), 0);
    for (std::size_t i = 0; i < trims.size(); ++i) {
        auto s = is_singular(w, entry, trims[i]);
        if (!s) return tl::unexpected(s.error());
        singular[i] = *s ? 1 : 0;
    }
    return singular;
}

// What the stages of a loop's edges share: the uses written so far, the poles between them, the
// vertex a run of singular trims left for the next use, and the (u, v) the next use starts near.
struct LoopEdgeStages {
    BodyWriter& w;
    const SurfaceEntry& entry;
    const TrimmedBrep& body;
    const std::uint64_t surface_key;
    const double tol;
    const std::uint64_t trim_count;
    std::vector<TrimEdgeUse> uses{};
    std::vector<PoleMark> poles{};
    // The vertex of a run of singular trims that no edge use has followed yet.
    bool has_pending = false;
    std::uint64_t pending = 0;
    UvHint hint{};

    std::uint64_t use_end_vertex(const TrimEdgeUse& u) const {
        const EdgeRecord& e = w.edges[u.edge];
        return u.forward == 1 ? e.end : e.start;
    }

    void add_singular(const BrepTrim& t);
    WriteResult<void> add_real(std::uint64_t k, bool next_singular);
    void start_at_neighbour(const BrepTrim& t, std::vector<Vec3>& pts) const;
    void start_where_split(const BrepTrim& t, const Vec3& P0, std::vector<Vec3>& pts) const;
    void start_at(const Vec3& target, std::vector<Vec3>& pts) const;
    WriteResult<std::optional<std::size_t>> seam_split(const Curve& K, std::uint64_t k,
                                                       const std::vector<Vec3>& pts, double t0,
                                                       double t1, const Vec3& P0, bool& dir) const;
    WriteResult<void> write_uses(std::uint64_t k, std::uint64_t c, EdgeKey key,
                                 std::vector<Vec3> pts, std::optional<std::size_t> split, bool dir,
                                 const Vec3& P0);
    void close_loop();
};

// A run of singular trims is one pole after the use before it, its vertex wide enough to hold
// every trim's points.
void LoopEdgeStages::add_singular(const BrepTrim& t) {
    const std::vector<Vec3>& list = body.point_lists[*t.point_list];
    std::uint64_t v = 0;
    if (!has_pending) {
        v = insert_vertex(w, list.front(), 0.0);
        poles.push_back({uses.size() - 1, v});
        join_vertices(w, use_end_vertex(uses.back()), v);
        has_pending = true;
        pending = v;
    } else {
        v = pending;
    }
    double r = 0.0;
    for (const Vec3& p : list) r = std::fmax(r, distance(w.pool.points[v], p));
    r *= 1.01;
    w.vertex_tolerances[v] = std::fmax(w.vertex_tolerances[v], r + w.size * 1e-9);
}

// A trim on an edge with a curve: its points turned to start where a neighbour meets a closed
// curve, split at the seam where it runs over it, and written as one or two uses.
WriteResult<void> LoopEdgeStages::add_real(std::uint64_t k, bool next_singular) {
    const BrepTrim& t = body.trims[k];
    std::vector<Vec3> pts = trim_points_in_order(body, k);
    const std::size_t np = pts.size();
    const EdgeKey key = t.edge ? EdgeKey{1, *t.edge} : EdgeKey{0, k};
    const std::uint64_t c = *t.space_curve;
    if (c >= body.space_curves.size()) {
        return write_error(BrepWriteError::DanglingIndex{c, "curve3d"});
    }
    const Curve& K = curve_basis(body.space_curves[c]);
    if (std::holds_alternative<Curve::Sampled>(K.kind)) {
        return write_error(BrepWriteError::UnsupportedTrimCurve{k, "Curve::Sampled"});
    }
    if (std::holds_alternative<Curve::Unsupported>(K.kind)) {
        return write_error(BrepWriteError::UnsupportedTrimCurve{k, "Curve::Unsupported"});
    }
    const auto [t0, t1] = written_curve_domain(K);
    const Vec3 P0 = written_curve_point(K, t0);
    const Vec3 P1 = written_curve_point(K, t1);
    const bool conic = std::holds_alternative<Curve::Circle>(K.kind) ||
                       std::holds_alternative<Curve::Ellipse>(K.kind);
    const bool closed = !conic && distance(P0, P1) <= tol;
    if (closed && np >= 3 && distance(pts[np - 1], pts[0]) <= tol && t.edge) {
        start_at_neighbour(t, pts);
        start_where_split(t, P0, pts);
    }
    std::optional<std::size_t> split;
    bool dir = true;
    if (closed && pts.size() >= 2) {
        auto s = seam_split(K, k, pts, t0, t1, P0, dir);
        if (!s) return tl::unexpected(s.error());
        split = *s;
    }
    auto written = write_uses(k, c, key, std::move(pts), split, dir, P0);
    if (!written) return tl::unexpected(written.error());
    // A use that ends at a pole of the surface with no singular trim after it (a seam edge run
    // down to a sphere's pole and back up) turns there as if one followed: the uses on either
    // side may then lie a whole turn apart, bridged by the pole's degenerate edge.
    if (!next_singular && ends_at_pole(entry, uses.back(), w.size)) {
        const std::uint64_t v = use_end_vertex(uses.back());
        poles.push_back({uses.size() - 1, v});
        has_pending = true;
        pending = v;
    }
    return {};
}

// A closed trim on a closed curve starts where another trim of a loop holding its edge meets
// it, so that the neighbours share that vertex.
void LoopEdgeStages::start_at_neighbour(const BrepTrim& t, std::vector<Vec3>& pts) const {
    const double f = std::fmax(tol, w.size * 1e-6);
    std::optional<Vec3> target;
    for (const BrepLoop& L : body.loops) {
        if (L.trims.size() < 2) continue;
        const bool holds = std::any_of(L.trims.begin(), L.trims.end(), [&](std::uint64_t x) {
            return x < trim_count && body.trims[x].edge == t.edge;
        });
        if (!holds) continue;
        for (const std::uint64_t x : L.trims) {
            if (x >= trim_count) continue;
            const BrepTrim& o = body.trims[x];
            if (o.edge == t.edge) continue;
            const std::vector<Vec3> op = trim_points_in_order(body, x);
            if (op.empty()) continue;
            const auto near = [&](const Vec3& X) {
                return std::any_of(pts.begin(), pts.end(),
                                   [&](const Vec3& p) { return distance(p, X) <= f; });
            };
            if (near(op.front())) {
                target = op.front();
            } else if (near(op.back())) {
                target = op.back();
            }
            if (target) break;
        }
        if (target) break;
    }
    if (target) start_at(*target, pts);
}

void LoopEdgeStages::start_at(const Vec3& target, std::vector<Vec3>& pts) const {
    const std::size_t np = pts.size();
    const auto i = nearest_point_index(pts, np - 1, target);
    if (i && distance(pts[*i], target) <= std::fmax(tol, w.size * 1e-6)) {
        std::vector<Vec3> turned;
        turned.reserve(np);
        turned.push_back(target);
        for (std::size_t q = *i + 1; q + 1 < np; ++q) turned.push_back(pts[q]);
        for (std::size_t q = 0; q < *i; ++q) turned.push_back(pts[q]);
        turned.push_back(target);
        pts = std::move(turned);
    }
}

// A closed trim of an edge that another face's trim already split over its curve's seam starts
// where that split did: split from another start, its two pieces would not be the other's, and
// each use would take the other's piece under its key the wrong way round.
void LoopEdgeStages::start_where_split(const BrepTrim& t, const Vec3& P0,
                                       std::vector<Vec3>& pts) const {
    for (const EdgeKey key : {EdgeKey{1, *t.edge}, EdgeKey{0, *t.edge + trim_count}}) {
        const auto it = w.edge_keys.find(key);
        if (it == w.edge_keys.end()) continue;
        for (const std::uint64_t e : it->second) {
            if (e >= w.edges.size()) continue;
            const EdgeRecord& r = w.edges[e];
            for (const std::uint64_t v : {r.start, r.end}) {
                const Vec3& p = w.pool.points[vertex_root(w, v)];
                if (distance(p, P0) > std::fmax(tol, w.size * 1e-6)) {
                    start_at(p, pts);
                    return;
                }
            }
        }
    }
}

// Where a trim on a closed curve runs over the curve's seam (its parameters jump back by more
// than half the domain), the point it is split at; `dir` whether it runs along the curve.
WriteResult<std::optional<std::size_t>> LoopEdgeStages::seam_split(const Curve& K, std::uint64_t k,
                                                                   const std::vector<Vec3>& pts,
                                                                   double t0, double t1,
                                                                   const Vec3& P0,
                                                                   bool& dir) const {
    const std::size_t m = pts.size();
    auto a = written_curve_parameter(K, pts[0], k);
    if (!a) return tl::unexpected(a.error());
    auto b = written_curve_parameter(K, pts[m - 1], k);
    if (!b) return tl::unexpected(b.error());
    dir = curve_follows_points(K, *a, pts);
    // A trim that closes round a closed curve goes the way its points' parameters advance, each
    // step taken the short way round: the curve's way out of its first point may tell nothing
    // where that point is a corner of a traced curve, or where a coarse step spans a bend.
    if (m >= 3 && t1 != t0 && distance(pts[m - 1], pts[0]) <= tol) {
        const double domain = std::fabs(t1 - t0);
        double sum = 0.0;
        double previous = *a;
        for (std::size_t i = 1; i < m; ++i) {
            auto c = written_curve_parameter(K, pts[i], k);
            if (!c) return tl::unexpected(c.error());
            double step = std::fmod(*c - previous, domain);
            if (step > domain / 2.0) step -= domain;
            if (step < -domain / 2.0) step += domain;
            sum += step;
            previous = *c;
        }
        if (std::fabs(sum) > domain / 2.0) dir = sum > 0.0;
    }
    const double g = std::fmax(tol, w.size * 1e-7);
    // A start turned onto a neighbour's vertex may sit as far from the seam as that turn
    // reaches; split there and one piece is a sliver that a partner written whole takes for a
    // full turn.
    const double seam_reach = std::fmax(tol, w.size * 1e-6);
    bool do_split = false;
    if (distance(P0, pts[0]) <= seam_reach) {
        do_split = false;
    } else if (distance(pts[m - 1], pts[0]) <= tol) {
        do_split = true;
    } else {
        const bool ordered = !(*a > *b);
        do_split = !(ordered == dir) && !(distance(P0, pts[m - 1]) <= g);
    }
    if (!do_split) return std::optional<std::size_t>{};
    const double half = (t1 - t0) / 2.0;
    auto prev = written_curve_parameter(K, pts[0], k);
    if (!prev) return tl::unexpected(prev.error());
    double pp = *prev;
    for (std::size_t i = 1; i < m; ++i) {
        auto cur = written_curve_parameter(K, pts[i], k);
        if (!cur) return tl::unexpected(cur.error());
        if (dir ? *cur < pp - half : *cur > pp + half) return std::optional<std::size_t>{i};
        pp = *cur;
    }
    return std::optional<std::size_t>{};
}

// The trim's use, or its two uses either side of the seam (each keyed apart, the curve's start
// shared between them), the first joined to a pending pole's vertex and to the use before it.
WriteResult<void> LoopEdgeStages::write_uses(std::uint64_t k, std::uint64_t c, EdgeKey key,
                                             std::vector<Vec3> pts,
                                             std::optional<std::size_t> split, bool dir,
                                             const Vec3& P0) {
    const bool join = has_pending;
    const std::uint64_t join_vertex = has_pending ? pending : 0;
    const std::size_t before = uses.size();
    if (!split) {
        auto u =
            write_real_edge(w, surface_key, k, c, key, std::move(pts), hint, join, join_vertex);
        if (!u) return tl::unexpected(u.error());
        uses.push_back(std::move(*u));
    } else {
        const std::size_t i = *split;
        std::vector<Vec3> pa(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(i));
        pa.push_back(P0);
        std::vector<Vec3> pb{P0};
        pb.insert(pb.end(), pts.begin() + static_cast<std::ptrdiff_t>(i), pts.end());
        const EdgeKey ka{static_cast<std::uint8_t>(!dir && key.flag == 1),
                         dir ? key.value + trim_count : key.value};
        const EdgeKey kb{static_cast<std::uint8_t>(dir && key.flag == 1),
                         dir ? key.value : key.value + trim_count};
        auto ua = write_real_edge(w, surface_key, k, c, ka, std::move(pa), hint, join, join_vertex);
        if (!ua) return tl::unexpected(ua.error());
        auto ub = write_real_edge(w, surface_key, k, c, kb, std::move(pb), hint, false, 0);
        if (!ub) return tl::unexpected(ub.error());
        uses.push_back(std::move(*ua));
        uses.push_back(std::move(*ub));
    }
    if (!join && before > 0) join_across_gap(w, use_end_vertex(uses[before - 1]), uses[before]);
    has_pending = false;
    return {};
}

// The loop closes: its last use meets the first, over a pending pole's vertex where a run of
// singular trims ends it.
void LoopEdgeStages::close_loop() {
    // Other edges of this wire meet a closed edge at its vertex: a later use may no longer turn
    // the edge's range to start elsewhere.
    if (uses.size() > 1 || !poles.empty()) {
        for (const TrimEdgeUse& u : uses) {
            if (u.closed == 1) w.edges[u.edge].range_movable = 0;
        }
    }
    if (!has_pending && uses.size() > 1)
        join_across_gap(w, use_end_vertex(uses.back()), uses.front());
    if (has_pending) {
        poles.back().position = uses.size() - 1;
        const TrimEdgeUse& u0 = uses.front();
        const EdgeRecord& e0 = w.edges[u0.edge];
        join_vertices(w, u0.forward == 1 ? e0.start : e0.end, pending);
    }
}

}  // namespace

WriteResult<std::vector<WireItem>> write_brep_edges(BodyWriter& w, std::uint64_t face,
                                                    std::uint64_t loop,
                                                    std::span<const std::uint64_t> trims,
                                                    std::uint64_t surface_key, bool outer,
                                                    bool reversed, FaceSample& sample) {
    const SurfaceEntry& entry = surface_entry(w, surface_key);
    const std::size_t n = trims.size();
    auto found = singular_trims(w, entry, trims);
    if (!found) return tl::unexpected(found.error());
    const std::vector<std::uint8_t>& singular = *found;
    // A trim on a straight line that leaves a point of the face and comes back to it within a
    // hundred-thousandth of the body (a hair a boolean left at a fine tolerance) bounds
    // nothing: as an edge it would have no range and no curve on the face. (A closed trim on a
    // curve, a tiny arc round to its own vertex, is an edge.)
    const double hair_reach = w.size * 1e-5;
    std::vector<std::uint8_t> hair(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (singular[i] != 0 || trims[i] >= w.body->trims.size()) continue;
        const BrepTrim& t = w.body->trims[trims[i]];
        const Curve* K = brep_space_curve(*w.body, t.space_curve);
        if (K == nullptr || !std::holds_alternative<Curve::Line>(curve_basis(*K).kind)) continue;
        const std::vector<Vec3>* list = brep_point_list(*w.body, t.point_list);
        if (list == nullptr || list->size() < 2) continue;
        if (!(distance(list->front(), list->back()) <= pool_tolerance(w))) continue;
        double spread = 0.0;
        for (const Vec3& p : *list) spread = std::fmax(spread, distance(p, list->front()));
        if (spread <= hair_reach) hair[i] = 1;
    }
    std::size_t first = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (singular[i] == 0 && hair[i] == 0) {
            first = i;
            break;
        }
    }
    if (first == n) return write_error(BrepWriteError::LoopWithoutEdge{face, loop});

    const TrimmedBrep& body = *w.body;
    LoopEdgeStages s{w, entry, body, surface_key, pool_tolerance(w), body.trims.size()};
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t pos = (first + j) % n;
        const std::uint64_t k = trims[pos];
        if (singular[pos] == 1) {
            s.add_singular(body.trims[k]);
            continue;
        }
        if (hair[pos] == 1) continue;
        auto added = s.add_real(k, singular[(first + j + 1) % n] == 1);
        if (!added) return tl::unexpected(added.error());
    }
    s.close_loop();
    return finish_loop_wire(w, face, loop, surface_key, outer, reversed, sample, std::move(s.uses),
                            std::move(s.poles), s.hint);
}

// The loop's last use ends at the vertex its first starts at, so the whole turns between them
// are the shift, whatever the remainder the vertex's tolerance leaves: beside a cone's apex a
// vertex a hair off spans a few millionths of a turn.
void close_loop_period(std::optional<std::size_t> b, std::vector<TrimEdgeUse>& uses,
                       double period) {
    if (!b || uses.empty() || uses.back().uv.empty() || uses.front().uv.empty()) return;
    const double diff = uses.back().uv.back().x - uses.front().uv.front().x;
    const double m = nearest_integer(diff / period);
    if (m == 0.0 || !(std::fabs(diff - m * period) < 0.25 * period)) return;
    for (std::size_t i = *b + 1; i < uses.size(); ++i) {
        for (Point2& q : uses[i].uv) q.x -= m * period;
    }
}

}  // namespace quillmont::brep_file
