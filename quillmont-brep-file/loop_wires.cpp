// One loop of a face as a wire: singular trims become poles, closed curves are split at their
// seams or turned to start where a neighbour meets them, and the loop's parameter curves are
// made consistent across seams and poles and written as Curve2ds records.

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::brep_file {

namespace {

constexpr double kLoopTwoPi = 6.283185307179586;
constexpr std::string_view kLoopPcurveWhat = "a parameter curve";

double loop_uv_area(const std::vector<TrimEdgeUse>& uses) {
    double sum = 0.0;
    const Point2* first = nullptr;
    const Point2* prev = nullptr;
    for (const TrimEdgeUse& u : uses) {
        for (const Point2& q : u.uv) {
            if (prev != nullptr) sum += prev->x * q.y - q.x * prev->y;
            if (first == nullptr) first = &q;
            prev = &q;
        }
    }
    if (prev != nullptr && first != nullptr) sum += prev->x * first->y - first->x * prev->y;
    return 0.5 * sum;
}

// The integer nearest to x, halves away from zero.
double nearest_integer(double x) { return std::round(x); }

bool append_point2(std::string& out, const Point2& p) {
    out.push_back(' ');
    if (!append_real(out, p.x)) return false;
    out.push_back(' ');
    return append_real(out, p.y);
}

}  // namespace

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

void close_loop_period(std::optional<std::size_t> b, std::vector<TrimEdgeUse>& uses,
                       double period) {
    if (!b || uses.empty() || uses.back().uv.empty() || uses.front().uv.empty()) return;
    const double diff = uses.back().uv.back().x - uses.front().uv.front().x;
    const double m = nearest_integer(diff / period);
    if (m == 0.0 || !(std::fabs(diff - m * period) < 1e-6 * std::fmax(1.0, period / kLoopTwoPi)))
        return;
    for (std::size_t i = *b + 1; i < uses.size(); ++i) {
        for (Point2& q : uses[i].uv) q.x -= m * period;
    }
}

namespace {

// A piece's deviation: from the surface point at the middle of its two (u, v) samples to the
// curve at the middle of their parameters.
double piece_deviation(const SurfaceEntry& entry, const Curve& curve, double t0, Point2 q0,
                       double t1, Point2 q1) {
    const Point2 mid = (q0 + q1) * 0.5;
    return distance(entry_point(entry, mid.x, mid.y), written_curve_point(curve, (t0 + t1) / 2.0));
}

// The largest of the deviations (those that are not NaN); 0 for none.
double largest_deviation(std::span<const double> deviations) {
    double dev = 0.0;
    for (const double d : deviations) {
        if (d > dev) dev = d;
    }
    return dev;
}

}  // namespace

double pcurve_deviation(std::span<const double> params, std::span<const Point2> uv,
                        const SurfaceEntry& entry, const Curve& curve) {
    const std::size_t n = std::min(params.size(), uv.size());
    double dev = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double d = piece_deviation(entry, curve, params[i], uv[i], params[i + 1], uv[i + 1]);
        if (d > dev) dev = d;
    }
    return dev;
}

namespace {

// The largest distance between the edge curve and the parameter curve that runs linearly in the
// edge parameter between the knots (ts, uvs), lifted onto the surface. The reader checks an edge
// at points of its own choosing, so this looks inside every piece and at every break of the edge
// curve, not only at the samples the parameter curve was made from.
double linear_pcurve_gap(const SurfaceEntry& entry, const Curve& K, std::span<const double> ts,
                         std::span<const Point2> uvs) {
    const std::size_t n = std::min(ts.size(), uvs.size());
    if (n == 0) return 0.0;
    std::vector<std::pair<double, Point2>> knots;
    knots.reserve(n);
    for (std::size_t i = 0; i < n; ++i) knots.emplace_back(ts[i], uvs[i]);
    std::sort(knots.begin(), knots.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const double lo = knots.front().first;
    const double hi = knots.back().first;
    const auto uv_at = [&](double t) {
        auto it = std::lower_bound(knots.begin(), knots.end(), t,
                                   [](const auto& k, double x) { return k.first < x; });
        if (it == knots.begin()) return it->second;
        if (it == knots.end()) return knots.back().second;
        const auto& [t1, q1] = *it;
        const auto& [t0, q0] = *(it - 1);
        const double s = t1 > t0 ? (t - t0) / (t1 - t0) : 0.0;
        return q0 + (q1 - q0) * s;
    };
    std::vector<double> breaks;
    breaks.reserve(n + 2);
    for (const auto& k : knots) breaks.push_back(k.first);
    for (const double b : curve_interior_knots(K)) {
        if (b > lo && b < hi) breaks.push_back(b);
    }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    double gap = 0.0;
    const auto check = [&](double t) {
        const Point2 q = uv_at(t);
        const double d = distance(entry_point(entry, q.x, q.y), written_curve_point(K, t));
        if (d > gap) gap = d;
    };
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        for (int k = 0; k < 4; ++k) check(breaks[i] + (breaks[i + 1] - breaks[i]) * (k / 4.0));
    }
    check(breaks.back());
    return gap;
}

// The largest distance of the edge curve from a plane over [t0, t1], at every break of the curve
// and inside every piece: the planar image of the curve misses it by exactly that much.
double planar_pcurve_gap(const Surface::Plane& plane, const Curve& K, double t0, double t1) {
    const double lo = std::fmin(t0, t1);
    const double hi = std::fmax(t0, t1);
    std::vector<double> breaks{lo};
    for (const double b : curve_interior_knots(K)) {
        if (b > lo && b < hi) breaks.push_back(b);
    }
    breaks.push_back(hi);
    std::sort(breaks.begin(), breaks.end());
    double gap = 0.0;
    const auto check = [&](double t) {
        const double d = std::fabs(dot(plane.frame.z_axis, written_curve_point(K, t) - plane.frame.origin));
        if (d > gap) gap = d;
    };
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        for (int k = 0; k < 4; ++k) check(breaks[i] + (breaks[i + 1] - breaks[i]) * (k / 4.0));
    }
    check(hi);
    return gap;
}

// How far the pieces that deviate by more than `tol` do so, weighted by their span of the edge
// parameter: halving pieces that converge shrinks it, halving pieces whose curve stands off
// the surface does not.
double excess_over(std::span<const double> ts, std::span<const double> devs, double tol) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < ts.size() && i < devs.size(); ++i) {
        if (devs[i] > tol) sum += std::fabs(ts[i + 1] - ts[i]) * devs[i];
    }
    return sum;
}

// The polyline B-spline of a use's samples, refined against the edge curve; the record text
// and twice its final deviation.
WriteResult<std::pair<std::string, double>> polyline_pcurve_record(const SurfaceEntry& entry,
                                                                   const Curve& K,
                                                                   const TrimEdgeUse& use,
                                                                   double tol2, double tol3) {
    const std::size_t n0 = std::min(use.params.size(), use.uv.size());
    std::vector<double> ts(use.params.begin(), use.params.begin() + static_cast<std::ptrdiff_t>(n0));
    std::vector<Point2> uvs(use.uv.begin(), use.uv.begin() + static_cast<std::ptrdiff_t>(n0));
    // Each pass splits the pieces that deviate too far. The deviation of every piece is kept
    // from one pass to the next: only the halves of split pieces are measured anew.
    std::vector<double> devs;
    for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
        devs.push_back(piece_deviation(entry, K, ts[i], uvs[i], ts[i + 1], uvs[i + 1]));
    }
    double dev = largest_deviation(devs);
    double excess = excess_over(ts, devs, tol3);
    // Samples that follow the trim's own parameter curve are not refined by inversions, which
    // would lead back to the edge curve's path.
    for (int pass = 0; use.own_path == 0 && pass < 12 && dev > tol3 && ts.size() <= 4096; ++pass) {
        std::vector<double> nts;
        std::vector<Point2> nuv;
        std::vector<double> ndevs;
        nts.reserve(ts.size() * 2);
        nuv.reserve(ts.size() * 2);
        ndevs.reserve(ts.size() * 2);
        bool inserted = false;
        for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
            nts.push_back(ts[i]);
            nuv.push_back(uvs[i]);
            if (!(devs[i] > tol3)) {
                ndevs.push_back(devs[i]);
                continue;
            }
            const double tm = (ts[i] + ts[i + 1]) / 2.0;
            const Vec3 cm = written_curve_point(K, tm);
            auto q = surface_uv_near(entry, cm, uvs[i]);
            if (!q) return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat});
            const double u = distance(entry_point(entry, uvs[i].x, q->y), cm) > tol2 ? q->x
                                                                                    : uvs[i].x;
            const Point2 qm{u, q->y};
            nts.push_back(tm);
            nuv.push_back(qm);
            ndevs.push_back(piece_deviation(entry, K, ts[i], uvs[i], tm, qm));
            ndevs.push_back(piece_deviation(entry, K, tm, qm, ts[i + 1], uvs[i + 1]));
            inserted = true;
        }
        if (!ts.empty()) {
            nts.push_back(ts.back());
            nuv.push_back(uvs.back());
        }
        devs = std::move(ndevs);
        const double ndev = largest_deviation(devs);
        ts = std::move(nts);
        uvs = std::move(nuv);
        // A pass that barely lowers the largest deviation usually means refining does not help
        // (the edge curve stands off the surface). A curve whose speed changes sharply inside a
        // piece also lowers it slowly, yet the rest of the curve still converges: while far
        // above the tolerance, the passes go on while both the deviation and the excess fall.
        const double nexcess = excess_over(ts, devs, tol3);
        const bool go_on =
            inserted &&
            (ndev < 0.67 * dev || (ndev > 100.0 * tol3 && ndev < dev && nexcess < 0.67 * excess));
        excess = nexcess;
        dev = ndev;
        if (!go_on) break;
    }
    if (use.forward == 0) {
        std::reverse(ts.begin(), ts.end());
        std::reverse(uvs.begin(), uvs.end());
    }
    const std::size_t n = ts.size();
    std::string out = fmt::format("7 0 0 1 {} {}", n, n);
    for (const Point2& q : uvs) {
        if (!append_point2(out, q)) return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat});
    }
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(' ');
        if (!append_real(out, ts[i])) return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat});
        out += (i == 0 || i + 1 == n) ? " 2" : " 1";
    }
    return std::pair<std::string, double>{std::move(out), std::fmax(2.0 * dev, 1.2 * linear_pcurve_gap(entry, K, ts, uvs))};
}

// The closing lines of a spline surface that closes on itself without a period: a parameter on
// one stands for both ends of the domain.
struct ClosingLines {
    bool u = false;
    bool v = false;
    SurfaceDomain d{};

    explicit ClosingLines(const SurfaceEntry& entry) {
        const ClosedDirections cd = entry_closed(entry);
        u = cd.u && is_nurbs_or_extrusion(entry.written);
        v = cd.v && !is_periodic_v_surface(entry.written) && entry.v_scaled == 0;
        if (u || v) d = surface_domain(entry.written);
    }

    // How far a sample lies from the nearer end of the domain across a closing line, as a share
    // of the domain; infinite where no line closes.
    double share_off(const Point2& q) const {
        double s = HUGE_VAL;
        const auto off = [](double c, double lo, double hi) {
            return std::fmin(std::fabs(c - lo), std::fabs(c - hi)) / std::fabs(hi - lo);
        };
        if (u) s = std::fmin(s, off(q.x, d.u0, d.u1));
        if (v) s = std::fmin(s, off(q.y, d.v0, d.v1));
        return s;
    }

    // Whether a use's samples leave the lines rather than run along one (a seam).
    bool left_by(std::span<const Point2> uvs) const {
        return (u || v) && std::any_of(uvs.begin(), uvs.end(),
                                       [&](const Point2& q) { return share_off(q) > 1e-4; });
    }

    // A sample the inversions' snap took onto a line while its point stands off it (a millionth
    // of the domain is far in space on a long closing row) goes back to the side of the line
    // the point lies on: a traced edge leaving the line would otherwise stand still on it.
    Point2 beside(const SurfaceEntry& entry, Point2 q, const Vec3& p, double fine) const {
        const bool on_u = u && (q.x == d.u0 || q.x == d.u1);
        const bool on_v = v && (q.y == d.v0 || q.y == d.v1);
        if (!on_u && !on_v) return q;
        const double at = distance(entry_point(entry, q.x, q.y), p);
        if (!(at > fine)) return q;
        const Point2 r = surface_uv_checked(entry.written, q, p);
        // Only a move along the line's own side, which brings the sample nearer its point.
        if (!is_finite(r) || !(share_off(r) <= 1e-6) ||
            !(distance(entry_point(entry, r.x, r.y), p) < at)) {
            return q;
        }
        return r;
    }
};

// A cubic through (u, v) samples at their edge parameters (ascending): each piece is the Hermite
// cubic of its two ends, with the tangent a piece leaves a sample by and the one the piece before
// arrives by kept apart, so that the cubic may turn a corner where the edge curve does (a traced
// curve's joins are only C0 or C1, and a tangent averaged across such a join keeps the pieces
// beside it from converging).
struct HermitePcurve {
    std::vector<double> ts;
    std::vector<Point2> uvs;
    std::vector<Point2> leaving;   // d(u, v) / dt at each sample, towards the next
    std::vector<Point2> arriving;  // d(u, v) / dt at each sample, from the one before

    void fit_tangents() {
        const std::size_t n = ts.size();
        leaving.assign(n, Point2{0.0, 0.0});
        if (n < 2) {
            arriving = leaving;
            return;
        }
        const auto slope = [&](std::size_t i) { return (uvs[i + 1] - uvs[i]) * (1.0 / (ts[i + 1] - ts[i])); };
        if (n == 2) {
            leaving[0] = leaving[1] = slope(0);
            arriving = leaving;
            return;
        }
        // Second order at every sample: the tangent of the parabola through three samples.
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double h0 = ts[i] - ts[i - 1];
            const double h1 = ts[i + 1] - ts[i];
            leaving[i] = (slope(i - 1) * h1 + slope(i) * h0) * (1.0 / (h0 + h1));
        }
        const auto end = [&](std::size_t a, std::size_t b, std::size_t c) {
            // The parabola's tangent at sample a, with b and c the next two away from it.
            const double h0 = ts[b] - ts[a];
            const double h1 = ts[c] - ts[b];
            const Point2 s0 = (uvs[b] - uvs[a]) * (1.0 / h0);
            const Point2 s1 = (uvs[c] - uvs[b]) * (1.0 / h1);
            return s0 + (s0 - s1) * (h0 / (h0 + h1));
        };
        leaving[0] = end(0, 1, 2);
        leaving[n - 1] = end(n - 1, n - 2, n - 3);
        arriving = leaving;
    }

    // Where the surface is regular, the tangents the edge curve's own direction gives: the
    // curve's derivative on each side of a sample (one-sided differences of second order)
    // expressed in the surface's partial derivatives (central differences). With them a piece
    // follows the curve to the fourth order of its length.
    void follow_curve(const SurfaceEntry& entry, const Curve& K) {
        const std::size_t n = ts.size();
        if (n < 2) return;
        const double span = ts.back() - ts.front();
        const double dt = span * 1e-6;
        // The written surface's domain, bounds only where it does not close on itself.
        const SurfaceDomain dom = surface_domain(entry.written);
        const bool nurbs = std::holds_alternative<Surface::Nurbs>(entry.written.kind);
        const double lo_u = nurbs ? std::fmin(dom.u0, dom.u1) : -std::numeric_limits<double>::infinity();
        const double hi_u = nurbs ? std::fmax(dom.u0, dom.u1) : std::numeric_limits<double>::infinity();
        const double lo_v = nurbs ? std::fmin(dom.v0, dom.v1) : -std::numeric_limits<double>::infinity();
        const double hi_v = nurbs ? std::fmax(dom.v0, dom.v1) : std::numeric_limits<double>::infinity();
        const auto P = [&](double t) { return written_curve_point(K, t); };
        for (std::size_t i = 0; i < n; ++i) {
            const double t = ts[i];
            const Vec3 p = P(t);
            const Vec3 ahead = (P(t + dt) * 4.0 - p * 3.0 - P(t + 2.0 * dt)) * (1.0 / (2.0 * dt));
            const Vec3 behind = (p * 3.0 - P(t - dt) * 4.0 + P(t - 2.0 * dt)) * (1.0 / (2.0 * dt));
            const Point2 q = uvs[i];
            const double h = 1e-6;
            // Differences stay inside a bounded domain: a spline runs on past its ends as its
            // end pieces' polynomials do, which is not the surface.
            const auto side = [&](double x, double lo, double hi, double& a0, double& a1) {
                a0 = x - h;
                a1 = x + h;
                if (std::isfinite(lo) && a0 < lo) a0 = x, a1 = x + 2.0 * h;
                if (std::isfinite(hi) && a1 > hi) a0 = x - 2.0 * h, a1 = x;
            };
            double u0, u1, v0, v1;
            side(q.x, lo_u, hi_u, u0, u1);
            side(q.y, lo_v, hi_v, v0, v1);
            const Vec3 su = (entry_point(entry, u1, q.y) - entry_point(entry, u0, q.y)) * (1.0 / (u1 - u0));
            const Vec3 sv = (entry_point(entry, q.x, v1) - entry_point(entry, q.x, v0)) * (1.0 / (v1 - v0));
            const double a = dot(su, su);
            const double b = dot(su, sv);
            const double c = dot(sv, sv);
            const double det = a * c - b * b;
            // Near a pole or an apex the partials lose their rank: the neighbours' tangent stays.
            if (!(det > 1e-6 * a * c) || !(a > 0.0) || !(c > 0.0)) continue;
            const auto in_uv = [&](const Vec3& d) {
                const double ru = dot(su, d);
                const double rv = dot(sv, d);
                return Point2{(c * ru - b * rv) / det, (a * rv - b * ru) / det};
            };
            const Point2 out = in_uv(ahead);
            const Point2 in = in_uv(behind);
            if (is_finite(out) && is_finite(in)) {
                leaving[i] = out;
                arriving[i] = in;
            }
        }
        keep_iso_lines();
    }

    // A run of samples at one u (or one v), a seam or a closing row, stays on it exactly: the
    // tangents there have no component across it.
    void keep_iso_lines() {
        const std::size_t n = ts.size();
        for (std::size_t i = 0; i < n; ++i) {
            bool same_x = true;
            bool same_y = true;
            bool any = false;
            for (const std::size_t j : {i - 1, i + 1}) {
                if (j >= n) continue;  // i - 1 wraps past the start
                any = true;
                same_x = same_x && uvs[j].x == uvs[i].x;
                same_y = same_y && uvs[j].y == uvs[i].y;
            }
            if (!any) continue;
            if (same_x) leaving[i].x = arriving[i].x = 0.0;
            if (same_y) leaving[i].y = arriving[i].y = 0.0;
        }
    }

    // The inner poles inside a spline surface's domain: past its ends the surface is its end
    // pieces' polynomials run on, and a curve of poles out there leaves the face. A tangent
    // reaching past an end loses the part across it, its pole then lying on the end.
    void keep_poles_inside(const SurfaceEntry& entry) {
        if (!std::holds_alternative<Surface::Nurbs>(entry.written.kind)) return;
        const SurfaceDomain dom = surface_domain(entry.written);
        const auto inside = [](double base, double& slope, double reach, double a, double b) {
            const double lo = std::fmin(a, b);
            const double hi = std::fmax(a, b);
            if (!(base >= lo && base <= hi) || !(reach > 0.0)) return;
            const double pole = base + slope * reach;
            if (pole > hi) slope = (hi - base) / reach;
            if (pole < lo) slope = (lo - base) / reach;
        };
        for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
            const double h = (ts[i + 1] - ts[i]) / 3.0;
            inside(uvs[i].x, leaving[i].x, h, dom.u0, dom.u1);
            inside(uvs[i].y, leaving[i].y, h, dom.v0, dom.v1);
            // The pole before sample i + 1 lies behind it along the arriving tangent.
            double back_x = -arriving[i + 1].x;
            double back_y = -arriving[i + 1].y;
            inside(uvs[i + 1].x, back_x, h, dom.u0, dom.u1);
            inside(uvs[i + 1].y, back_y, h, dom.v0, dom.v1);
            arriving[i + 1] = Point2{-back_x, -back_y};
        }
    }

    // The two inner Bezier poles of piece i.
    std::pair<Point2, Point2> inner_poles(std::size_t i) const {
        const double h = ts[i + 1] - ts[i];
        return {uvs[i] + leaving[i] * (h / 3.0), uvs[i + 1] - arriving[i + 1] * (h / 3.0)};
    }

    // Whether piece i moves in (u, v) while its ends lie within `reach` of each other on the
    // surface.
    bool hair_piece(const SurfaceEntry& entry, std::size_t i, double reach) const {
        const Point2 a = uvs[i];
        const Point2 b = uvs[i + 1];
        if (!(distance(a, b) > 0.0)) return false;
        return distance(entry_point(entry, a.x, a.y), entry_point(entry, b.x, b.y)) <= reach;
    }

    // Piece i's two tangents shortened alike, where they reach past each other along its chord
    // (the speeds at its two ends far apart), so that it runs along the chord once.
    void fit_along_chord(std::size_t i) {
        const Point2 chord = uvs[i + 1] - uvs[i];
        const double len2 = chord.x * chord.x + chord.y * chord.y;
        if (!(len2 > 0.0)) return;
        const double h = ts[i + 1] - ts[i];
        const double a = (leaving[i].x * chord.x + leaving[i].y * chord.y) * (h / 3.0) / len2;
        const double b = (arriving[i + 1].x * chord.x + arriving[i + 1].y * chord.y) * (h / 3.0) / len2;
        if (!(a >= 0.0) || !(b >= 0.0) || !(a + b > 1.0)) return;
        const double f = 0.999 / (a + b);
        leaving[i] = leaving[i] * f;
        arriving[i + 1] = arriving[i + 1] * f;
    }

    // Whether piece i runs on along its chord without turning back: its Bezier poles advance
    // along the chord in order, so it can neither loop nor cross itself. A tangent far too long
    // for its piece (beside a join of the edge curve where its speed leaps) breaks this.
    bool advances(std::size_t i) const {
        const Point2 chord = uvs[i + 1] - uvs[i];
        const double len2 = chord.x * chord.x + chord.y * chord.y;
        const double scale = 1.0 + std::fmax(std::hypot(uvs[i].x, uvs[i].y), std::hypot(uvs[i + 1].x, uvs[i + 1].y));
        if (!(len2 > 1e-24 * scale * scale)) return true;  // a piece that stands still (a pole)
        const auto [b1, b2] = inner_poles(i);
        const auto along = [&](const Point2& p) {
            const Point2 d = p - uvs[i];
            return (d.x * chord.x + d.y * chord.y) / len2;
        };
        const double s1 = along(b1);
        const double s2 = along(b2);
        return s1 >= 0.0 && s1 <= s2 && s2 <= 1.0;
    }

    // The (u, v) of piece i (ts[i] .. ts[i + 1]) at t.
    Point2 piece_at(std::size_t i, double t) const {
        const double h = ts[i + 1] - ts[i];
        const double s = h > 0.0 ? (t - ts[i]) / h : 0.0;
        const double s2 = s * s;
        const double s3 = s2 * s;
        return uvs[i] * (2 * s3 - 3 * s2 + 1) + leaving[i] * (h * (s3 - 2 * s2 + s)) +
               uvs[i + 1] * (-2 * s3 + 3 * s2) + arriving[i + 1] * (h * (s3 - s2));
    }

    Point2 at(double t) const {
        const auto it = std::upper_bound(ts.begin(), ts.end(), t);
        std::size_t i = it == ts.begin() ? 0 : static_cast<std::size_t>(it - ts.begin()) - 1;
        if (i + 1 >= ts.size()) i = ts.size() - 2;
        return piece_at(i, t);
    }
};

// How far piece i of the cubic, lifted onto the surface, strays from the edge curve: at a
// quarter, the middle and three quarters of the piece.
double hermite_piece_deviation(const SurfaceEntry& entry, const Curve& K, const HermitePcurve& c,
                               std::size_t i) {
    double dev = 0.0;
    for (const double f : {0.25, 0.5, 0.75}) {
        const double t = c.ts[i] + (c.ts[i + 1] - c.ts[i]) * f;
        const Point2 q = c.piece_at(i, t);
        const double d = distance(entry_point(entry, q.x, q.y), written_curve_point(K, t));
        if (!(d <= dev)) dev = d;
    }
    return dev;
}

// A traced curve's end spans may be far shorter than their neighbours while as long in the edge
// parameter; a cubic piece there, a hair long in (u, v), is taken by a reader's check of the wire
// for the edge crossing itself, where a polyline's segment is not. The runs of such pieces at the
// curve's ends stay, and `end_reach` says how far from each end they run, for the vertex there
// to take them in. Any other is merged into its neighbour, or shares the two pieces' parameters
// evenly with it, where the result still follows the edge curve within `tol` and runs along its
// chord; false when one cannot be.
bool merge_hair_pieces(const SurfaceEntry& entry, const Curve& K, HermitePcurve& c, double tol2,
                       double tol, std::pair<double, double>& end_reach) {
    // Piece i of a candidate, its tangents fitted along its chord, within tol of the curve.
    const auto sound = [&](HermitePcurve& h, std::size_t i) {
        h.fit_along_chord(i);
        if (h.hair_piece(entry, i, tol) || !h.advances(i)) return false;
        for (int k = 1; k < 16; ++k) {
            const double t = h.ts[i] + (h.ts[i + 1] - h.ts[i]) * (k / 16.0);
            const Point2 q = h.piece_at(i, t);
            if (!(distance(entry_point(entry, q.x, q.y), written_curve_point(K, t)) <= tol)) return false;
        }
        return true;
    };
    // The reader's check passes over what lies within a vertex's tolerance.
    const auto point = [&](std::size_t k) { return entry_point(entry, c.uvs[k].x, c.uvs[k].y); };
    std::size_t first = 0;
    while (first + 1 < c.ts.size() && c.hair_piece(entry, first, tol)) ++first;
    if (first + 1 >= c.ts.size()) return false;
    std::size_t last = c.ts.size() - 1;
    while (last > first && c.hair_piece(entry, last - 1, tol)) --last;
    end_reach = {distance(point(0), point(first)), distance(point(c.ts.size() - 1), point(last))};
    const std::size_t tail = c.ts.size() - 1 - last;
    for (std::size_t i = first; i + 1 + tail < c.ts.size();) {
        if (c.ts.size() < 3 || !c.hair_piece(entry, i, tol)) {
            ++i;
            continue;
        }
        // The sample shared with the neighbour (the one after the piece, or before it at the
        // curve's end) goes, or moves to the middle of the two pieces' parameters.
        const std::size_t drop = i + 2 < c.ts.size() ? i + 1 : i;
        const std::size_t piece = drop == i + 1 ? i : i - 1;
        HermitePcurve merged = c;
        const auto at = [](auto& v, std::size_t k) { return v.begin() + static_cast<std::ptrdiff_t>(k); };
        merged.ts.erase(at(merged.ts, drop));
        merged.uvs.erase(at(merged.uvs, drop));
        merged.leaving.erase(at(merged.leaving, drop));
        merged.arriving.erase(at(merged.arriving, drop));
        if (sound(merged, piece)) {
            c = std::move(merged);
            i = piece;
            continue;
        }
        HermitePcurve moved = c;
        const double tm = (c.ts[piece] + c.ts[piece + 2]) / 2.0;
        const Vec3 cm = written_curve_point(K, tm);
        const Point2 from = c.uvs[piece];
        auto q = surface_uv_near(entry, cm, from);
        if (!q) return false;
        moved.ts[drop] = tm;
        moved.uvs[drop] = Point2{distance(entry_point(entry, from.x, q->y), cm) > tol2 ? q->x : from.x, q->y};
        moved.fit_tangents();
        moved.follow_curve(entry, K);
        if (!sound(moved, piece) || !sound(moved, piece + 1)) return false;
        c = std::move(moved);
        i = piece;
    }
    return true;
}

// The largest distance between the edge curve and the cubic lifted onto the surface, inside every
// piece and at every break of the edge curve (the reader checks an edge at points of its own).
double hermite_pcurve_gap(const SurfaceEntry& entry, const Curve& K, const HermitePcurve& c) {
    std::vector<double> breaks = c.ts;
    const double lo = c.ts.front();
    const double hi = c.ts.back();
    for (const double b : curve_interior_knots(K)) {
        if (b > lo && b < hi) breaks.push_back(b);
    }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    double gap = 0.0;
    const auto check = [&](double t) {
        const Point2 q = c.at(t);
        const double d = distance(entry_point(entry, q.x, q.y), written_curve_point(K, t));
        if (!(d <= gap)) gap = d;
    };
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        for (int k = 0; k < 8; ++k) check(breaks[i] + (breaks[i + 1] - breaks[i]) * (k / 8.0));
    }
    check(breaks.back());
    return gap;
}

// A use's samples as the points of a cubic in the edge curve's direction; false where their
// parameters do not rise strictly or are too few for one.
bool hermite_from_use(const TrimEdgeUse& use, HermitePcurve& c) {
    const std::size_t n0 = std::min(use.params.size(), use.uv.size());
    c.ts.assign(use.params.begin(), use.params.begin() + static_cast<std::ptrdiff_t>(n0));
    c.uvs.assign(use.uv.begin(), use.uv.begin() + static_cast<std::ptrdiff_t>(n0));
    if (use.forward == 0) {
        std::reverse(c.ts.begin(), c.ts.end());
        std::reverse(c.uvs.begin(), c.uvs.end());
    }
    for (std::size_t i = 0; i + 1 < c.ts.size(); ++i) {
        if (!(c.ts[i + 1] > c.ts[i])) return false;
    }
    return c.ts.size() >= 3;
}

// The edge curve's joins become samples too: a piece then never has a join inside it, where its
// curve may turn a corner that a cubic follows only by splitting down to it.
template <class Lift>
WriteResult<void> add_hermite_joins(const SurfaceEntry& entry, const Curve& K, HermitePcurve& c,
                                    double tol2, const Lift& lifted) {
    const double lo = c.ts.front();
    const double hi = c.ts.back();
    const double gap = (hi - lo) * 1e-9;
    std::vector<double> joins;
    for (const double k : curve_interior_knots(K)) {
        if (k > lo + gap && k < hi - gap) joins.push_back(k);
    }
    std::sort(joins.begin(), joins.end());
    if (joins.empty()) return {};
    std::vector<double> nts;
    std::vector<Point2> nuv;
    nts.reserve(c.ts.size() + joins.size());
    nuv.reserve(c.ts.size() + joins.size());
    std::size_t j = 0;
    for (std::size_t i = 0; i < c.ts.size(); ++i) {
        while (i > 0 && j < joins.size() && joins[j] < c.ts[i]) {
            const double t = joins[j++];
            if (!(t - nts.back() > gap) || !(c.ts[i] - t > gap)) continue;
            const Vec3 p = written_curve_point(K, t);
            auto q = surface_uv_near(entry, p, nuv.back());
            if (!q) return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat});
            const double u =
                distance(entry_point(entry, nuv.back().x, q->y), p) > tol2 ? q->x : nuv.back().x;
            nts.push_back(t);
            nuv.push_back(lifted(Point2{u, q->y}, p));
        }
        nts.push_back(c.ts[i]);
        nuv.push_back(c.uvs[i]);
    }
    c.ts = std::move(nts);
    c.uvs = std::move(nuv);
    return {};
}

// Pieces that stray from the edge curve, or do not advance, are halved pass by pass; whether
// every piece came within the tolerance. A piece whose curve turns a corner inside it converges
// only as fast as the piece shrinks: more passes than a polyline's, each splitting only the
// pieces that still stray.
template <class Lift>
WriteResult<bool> refine_hermite_pieces(const SurfaceEntry& entry, const Curve& K, HermitePcurve& c,
                                        double tol2, double tol3, const Lift& lifted) {
    for (int pass = 0; pass < 40 && c.ts.size() <= 4096; ++pass) {
        std::vector<double> nts;
        std::vector<Point2> nuv;
        nts.reserve(c.ts.size() * 2);
        nuv.reserve(c.ts.size() * 2);
        bool inserted = false;
        for (std::size_t i = 0; i + 1 < c.ts.size(); ++i) {
            nts.push_back(c.ts[i]);
            nuv.push_back(c.uvs[i]);
            if (!(hermite_piece_deviation(entry, K, c, i) > tol3) && c.advances(i)) continue;
            const double tm = (c.ts[i] + c.ts[i + 1]) / 2.0;
            const Vec3 cm = written_curve_point(K, tm);
            auto q = surface_uv_near(entry, cm, c.uvs[i]);
            if (!q) return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat});
            const double u =
                distance(entry_point(entry, c.uvs[i].x, q->y), cm) > tol2 ? q->x : c.uvs[i].x;
            nts.push_back(tm);
            nuv.push_back(lifted(Point2{u, q->y}, cm));
            inserted = true;
        }
        nts.push_back(c.ts.back());
        nuv.push_back(c.uvs.back());
        if (!inserted) return true;
        c.ts = std::move(nts);
        c.uvs = std::move(nuv);
        c.fit_tangents();
        c.follow_curve(entry, K);
    }
    return false;
}

// The cubic as a Curve2ds record: Bezier pieces sharing their end poles, each inner knot three
// times.
WriteResult<std::string> hermite_record_text(const HermitePcurve& c) {
    const std::size_t n = c.ts.size();
    std::string out = fmt::format("7 0 0 3 {} {}", 3 * n - 2, n);
    const auto fail = [] { return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat}); };
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto [b1, b2] = c.inner_poles(i);
        if (!append_point2(out, c.uvs[i]) || !append_point2(out, b1) || !append_point2(out, b2)) {
            return fail();
        }
    }
    if (!append_point2(out, c.uvs.back())) return fail();
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(' ');
        if (!append_real(out, c.ts[i])) return fail();
        out += (i == 0 || i + 1 == n) ? " 4" : " 3";
    }
    return out;
}

// The parameter curve of a use as a cubic B-spline through its samples (C1 but where the edge
// curve turns a corner), refined where a piece strays from the edge curve; the record text and
// its gap from the edge curve, and in `end_reach` how far from each end hair-long pieces run. A
// cubic needs a small fraction of the pieces a polyline needs for the same gap, and a reader
// that integrates over the face piece by piece (Open CASCADE's adaptive volume) stays accurate
// with few pieces: a sphere's face bounded by a circle as a polyline of 1824 pieces integrated
// 3e-4 too large. None when the samples do not make a cubic within the tolerance.
WriteResult<std::optional<std::pair<std::string, double>>> cubic_pcurve_record(
    const SurfaceEntry& entry, const Curve& K, const TrimEdgeUse& use, double tol2, double tol3,
    std::pair<double, double>& end_reach) {
    using Record = std::optional<std::pair<std::string, double>>;
    HermitePcurve c;
    if (!hermite_from_use(use, c)) return Record{};
    // Samples added below keep to the side of a closing line the edge leaves it by.
    const ClosingLines lines(entry);
    const bool leaves_line = use.own_path == 0 && lines.left_by(c.uvs);
    const auto lifted = [&](Point2 q, const Vec3& p) {
        return leaves_line ? lines.beside(entry, q, p, tol2) : q;
    };
    if (auto joined = add_hermite_joins(entry, K, c, tol2, lifted); !joined) {
        return tl::unexpected(joined.error());
    }
    c.fit_tangents();
    c.follow_curve(entry, K);
    auto within = refine_hermite_pieces(entry, K, c, tol2, tol3, lifted);
    if (!within) return tl::unexpected(within.error());
    if (!*within || !merge_hair_pieces(entry, K, c, tol2, tol3, end_reach)) return Record{};
    c.keep_poles_inside(entry);
    const double gap = hermite_pcurve_gap(entry, K, c);
    if (!(gap <= 4.0 * tol3)) return Record{};
    auto out = hermite_record_text(c);
    if (!out) return tl::unexpected(out.error());
    return Record{std::pair{std::move(*out), 1.2 * gap}};
}

// The exact image of an edge curve in a plane's (u, v).
WriteResult<std::optional<std::string>> planar_pcurve_record(const Surface::Plane& plane,
                                                             const Curve& K) {
    const Frame& f = plane.frame;
    const auto image = [&](const Vec3& p) {
        return Point2{dot(f.x_axis, p - f.origin), dot(f.y_axis, p - f.origin)};
    };
    const auto dimage = [&](const Vec3& d) { return Point2{dot(f.x_axis, d), dot(f.y_axis, d)}; };
    std::string out;
    const auto fail = [] { return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat}); };
    if (const auto* l = std::get_if<Curve::Line>(&K.kind)) {
        const Vec3 d = l->end - l->start;
        const double len = length(d);
        const Vec3 dir = len > 1e-30 ? d / len : Vec3{1.0, 0.0, 0.0};
        out = "1";
        if (!append_point2(out, image(l->start)) || !append_point2(out, dimage(dir))) return fail();
        return out;
    }
    if (const auto* c = std::get_if<Curve::Circle>(&K.kind)) {
        out = "2";
        if (!append_point2(out, image(c->frame.origin)) || !append_point2(out, dimage(c->frame.x_axis)) ||
            !append_point2(out, dimage(c->frame.y_axis))) {
            return fail();
        }
        out.push_back(' ');
        if (!append_real(out, c->radius)) return fail();
        return out;
    }
    if (const auto* e = std::get_if<Curve::Ellipse>(&K.kind)) {
        out = "3";
        if (!append_point2(out, image(e->frame.origin)) || !append_point2(out, dimage(e->frame.x_axis)) ||
            !append_point2(out, dimage(e->frame.y_axis))) {
            return fail();
        }
        out.push_back(' ');
        if (!append_real(out, e->a)) return fail();
        out.push_back(' ');
        if (!append_real(out, e->b)) return fail();
        return out;
    }
    if (const auto* nb = std::get_if<Curve::Nurbs>(&K.kind)) {
        const NurbsCurve& c = nb->curve;
        bool rational = false;
        for (const double w : c.weights) {
            if (w != 1.0) rational = true;
        }
        auto knots = knots_text(c.knots, kLoopPcurveWhat);
        if (!knots) return tl::unexpected(knots.error());
        out = fmt::format("7 {} 0 {} {} {}", rational ? 1 : 0, c.degree, c.poles.size(), knots->count);
        const std::size_t n = std::min(c.poles.size(), c.weights.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (!append_point2(out, image(c.poles[i]))) return fail();
            if (rational) {
                out.push_back(' ');
                if (!append_real(out, c.weights[i])) return fail();
            }
        }
        out += knots->text;
        return out;
    }
    return std::optional<std::string>{};
}

// Each use that leaves a closing line has its samples beside the line, not on it; a use along
// the line, a seam, keeps its samples on it.
void lift_off_closing_lines(const BodyWriter& w, const SurfaceEntry& entry,
                            std::vector<TrimEdgeUse>& uses, double fine) {
    const ClosingLines lines(entry);
    for (TrimEdgeUse& use : uses) {
        if (use.own_path != 0 || !w.edges[use.edge].curve || !lines.left_by(use.uv)) continue;
        const Curve& K = *w.edges[use.edge].curve;
        for (std::size_t i = 0; i < use.uv.size() && i < use.params.size(); ++i) {
            use.uv[i] = lines.beside(entry, use.uv[i], written_curve_point(K, use.params[i]), fine);
        }
    }
}

// A point on the closing line of a closed spline has a parameter at either end of the domain
// along `y_axis` (v) or u. The sampler takes the end nearer the sample before it, so a use that
// runs along the line, or one that begins the loop there, may land on the end away from its
// face and leave a gap of a whole domain in the wire. Each run of samples on the line (round the
// loop) takes the end that the samples on both sides of it lie near, where they agree; a side
// whose sample is near neither end leaves it to the other. A pole after a use ends a run there:
// the loop may cross to the other end over the pole's degenerate edge, so the samples before it
// and those after it each take their own side. `on_line` tells whether a sample whose parameter
// lies a hair from an end still has its point on the line (a seam edge a little off the line
// where the surface moves slowly across it); `on_seam` whether its point is the line's, else a
// sample beside the end on its side keeps its parameter.
template <class OnLine, class OnSeam>
void keep_closing_line_side(std::vector<TrimEdgeUse>& uses, double lo, double hi, bool y_axis,
                            std::span<const PoleMark> poles, OnLine&& on_line, OnSeam&& on_seam) {
    const double slack = std::fabs(hi - lo) * 1e-6;
    if (!(slack > 0.0) || !std::isfinite(slack)) return;
    std::vector<Point2*> at;
    // Whether a pole lies between a sample and the next.
    std::vector<std::uint8_t> pole_after;
    for (std::size_t k = 0; k < uses.size(); ++k) {
        const bool pole = std::any_of(poles.begin(), poles.end(),
                                      [&](const PoleMark& p) { return p.position == k; });
        for (Point2& q : uses[k].uv) {
            at.push_back(&q);
            pole_after.push_back(0);
        }
        if (pole && !pole_after.empty()) pole_after.back() = 1;
    }
    const std::size_t n = at.size();
    const auto coord = [y_axis](Point2& q) -> double& { return y_axis ? q.y : q.x; };
    const double near = std::fabs(hi - lo) * 1e-4;
    const auto end_of = [&](std::size_t i) -> int {
        const double c = coord(*at[i]);
        if (std::fabs(c - lo) <= slack) return 0;
        if (std::fabs(c - hi) <= slack) return 1;
        if (std::fabs(c - lo) <= near && on_line(*at[i], lo)) return 0;
        if (std::fabs(c - hi) <= near && on_line(*at[i], hi)) return 1;
        return -1;
    };
    // The end a sample beside the line lies clearly near (within a quarter of the domain); -1
    // for one far from both, such as the far side of a pole.
    const double quarter = std::fabs(hi - lo) / 4.0;
    const auto side_of = [&](std::size_t i) -> int {
        const double c = coord(*at[i]);
        if (std::fabs(c - lo) < quarter) return 0;
        if (std::fabs(c - hi) < quarter) return 1;
        return -1;
    };
    std::vector<int> ends(n);
    std::size_t start = n;
    for (std::size_t i = 0; i < n; ++i) {
        ends[i] = end_of(i);
        if (ends[i] < 0 && start == n) start = i;
    }
    if (start == n) return;  // the whole loop on the line: nothing to take a side from
    for (std::size_t k = 1; k <= n; ++k) {
        const std::size_t i = (start + k) % n;
        if (ends[i] < 0) continue;
        std::size_t len = 0;
        while (ends[(i + len) % n] >= 0) {
            ++len;
            if (pole_after[(i + len - 1) % n] == 1) break;
        }
        const std::size_t before = (i + n - 1) % n;
        const std::size_t last = (i + len - 1) % n;
        const std::size_t after = (i + len) % n;
        const int a = pole_after[before] == 1 ? -1 : side_of(before);
        const int b = pole_after[last] == 1 ? -1 : side_of(after);
        const int side = a < 0 ? b : (b < 0 || b == a ? a : -1);
        if (side >= 0) {
            const double c = side == 0 ? lo : hi;
            for (std::size_t j = 0; j < len; ++j) {
                // A sample already on the side's end of the domain whose point stands off the
                // line keeps its parameter: a traced edge leaving the seam moves away from it
                // at once in space, however slowly in (u, v) on a long closing row.
                Point2& q = *at[(i + j) % n];
                if (ends[(i + j) % n] == side && coord(q) != c && !on_seam(q, c)) continue;
                coord(q) = c;
            }
        }
        k += len - 1;
    }
}

// What the stages of a loop's wire share: the face's surface and how it closes, the loop's edge
// uses (moved about in (u, v) stage by stage) and the poles between them.
struct LoopWireStages {
    BodyWriter& w;
    const SurfaceEntry& entry;
    const Surface& ws;
    std::vector<TrimEdgeUse>& uses;
    const std::vector<PoleMark>& poles;
    const ClosedDirections cd;
    const bool periodic_u;
    const bool closed_spline;
    const bool periodic_v;
    const std::size_t n;
    const double size;
    // The turn of u: a closed spline's u domain, else a whole angle.
    double period = kLoopTwoPi;
    double tol2 = 0.0;
    double tol3 = 0.0;

    LoopWireStages(BodyWriter& w_, const SurfaceEntry& entry_, std::vector<TrimEdgeUse>& uses_,
                   const std::vector<PoleMark>& poles_)
        : w(w_),
          entry(entry_),
          ws(entry_.written),
          uses(uses_),
          poles(poles_),
          cd(entry_closed(entry_)),
          periodic_u(cd.u && !is_nurbs_or_extrusion(ws)),
          closed_spline(cd.u && is_nurbs_or_extrusion(ws)),
          periodic_v(is_periodic_v_surface(ws)),
          n(uses_.size()),
          size(w_.size) {}

    bool pole_at(std::size_t i) const {
        return std::any_of(poles.begin(), poles.end(),
                           [&](const PoleMark& p) { return p.position == i; });
    }

    void keep_closing_lines();
    WriteResult<void> unwind_periodic_u();
    bool crosses_spline_seam();
    void turn_between_poles(bool outer, bool reversed);
    void back_into_spline_domain();
    void meet_across_v_turns();
    void meet_leaping_ends();
    void into_periods(bool outer, FaceSample& sample);
    void take_sample_point(FaceSample& sample);
    WriteResult<std::pair<std::string, double>> pcurve_of(TrimEdgeUse& use, const Curve& K);
    bool runs_straight(const TrimEdgeUse& use, const Curve& K) const;
    WriteResult<std::pair<std::string, double>> straight_pcurve(const TrimEdgeUse& use,
                                                                const Curve& K) const;
    WriteResult<std::pair<std::string, double>> curved_pcurve(const TrimEdgeUse& use,
                                                              const Curve& K);
    void file_pcurve(const TrimEdgeUse& use, const std::string& R, double T, bool flip);
    WriteResult<void> add_pole_edges(std::size_t i, std::vector<WireItem>& wire);
};

// A closed spline's closing lines, and the v line of a surface closed but not periodic in v,
// keep each use's samples on the side of the line its face lies on.
void LoopWireStages::keep_closing_lines() {
    if (!(closed_spline || (cd.v && !periodic_v && entry.v_scaled == 0))) return;
    const SurfaceDomain d = surface_domain(ws);
    // Within the reach of the parameter curves' own refinement.
    const double reach = std::fmax(size * 1e-6, 1e-7);
    // Within the inversions' own noise: the sample's point is the line's.
    const double fine = std::isnan(size * 1e-9) ? 1e-7 : std::fmax(size * 1e-9, 1e-7);
    const auto on_line = [this](bool y_axis, double within) {
        return [this, within, y_axis](const Point2& q, double end) {
            const Point2 e = y_axis ? Point2{q.x, end} : Point2{end, q.y};
            return distance(entry_point(entry, e.x, e.y), entry_point(entry, q.x, q.y)) <= within;
        };
    };
    lift_off_closing_lines(w, entry, uses, fine);
    if (closed_spline)
        keep_closing_line_side(uses, d.u0, d.u1, false, poles, on_line(false, reach),
                               on_line(false, fine));
    if (cd.v && !periodic_v && entry.v_scaled == 0)
        keep_closing_line_side(uses, d.v0, d.v1, true, poles, on_line(true, reach),
                               on_line(true, fine));
}

// The winding of a periodic surface: a loop that sums to whole turns round it has closed uses
// turned until it does not, and is then sampled again in the new directions.
WriteResult<void> LoopWireStages::unwind_periodic_u() {
    bool toggled = false;
    for (std::size_t round = 0; round < n; ++round) {
        double wsum = 0.0;
        for (const TrimEdgeUse& u : uses) wsum += u.uv.back().x - u.uv.front().x;
        const double k = nearest_integer(wsum / kLoopTwoPi);
        if (k == 0.0 || std::isnan(k)) break;
        TrimEdgeUse* pick = nullptr;
        for (TrimEdgeUse& u : uses) {
            if (u.closed == 1 && ((u.uv.front().x < u.uv.back().x) == (k > 0.0))) {
                pick = &u;
                break;
            }
        }
        if (pick == nullptr) break;
        pick->forward = pick->forward == 1 ? 0 : 1;
        std::reverse(pick->uv.begin(), pick->uv.end());
        toggled = true;
    }
    if (!toggled) return {};
    UvHint h;
    for (std::size_t i = 0; i < n; ++i) {
        const EdgeRecord& e = w.edges[uses[i].edge];
        if (!e.curve) throw InternalFault("brep writer: edge use without curve");
        const bool after_pole = std::any_of(poles.begin(), poles.end(), [&](const PoleMark& p) {
            return (p.position + 1) % n == i;
        });
        const Curve curve = *e.curve;
        auto s = parameter_curve_samples(curve, e.t0, e.t1, entry, size, h, uses[i].forward == 1,
                                         after_pole);
        if (!s) return tl::unexpected(s.error());
        uses[i].params = std::move(s->params);
        uses[i].uv = std::move(s->uv);
        uses[i].own_path = s->own_path ? 1 : 0;
        if (uses[i].uv.empty()) throw InternalFault("brep writer: edge use without samples");
        if (uses[i].closed == 1) {
            h = closing_uv(entry, uses[i].end_point, uses[i].uv.front(), uses[i].uv.back());
        }
    }
    return {};
}

// A loop may not jump over the seam of a closed spline surface, within a use or between two. A
// jump across a pole is no crossing: the pole's degenerate edge bridges it. Takes the spline's
// period on the way.
bool LoopWireStages::crosses_spline_seam() {
    const SurfaceDomain d = surface_domain(ws);
    period = std::fabs(d.u1 - d.u0);
    const double half = period / 2.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<Point2>& uv = uses[i].uv;
        for (std::size_t k = 1; k < uv.size(); ++k) {
            if (std::fabs(uv[k].x - uv[k - 1].x) > half) return true;
        }
        if (!pole_at(i) && std::fabs(uses[(i + 1) % n].uv.front().x - uv.back().x) > half) {
            return true;
        }
    }
    return false;
}

// Whole turns between poles. On a closed spline surface the turn is its u domain: the two uses
// of a seam between poles (a spline sphere) otherwise share one side and enclose nothing. Of the
// shifts by a turn either way after each pole, the one that encloses area on the face's side
// with the least shifting is taken.
void LoopWireStages::turn_between_poles(bool outer, bool reversed) {
    const auto first_u = [](const std::vector<TrimEdgeUse>& us) { return us.front().uv.front().x; };
    const auto last_u = [](const std::vector<TrimEdgeUse>& us) { return us.back().uv.back().x; };
    std::optional<std::size_t> closing;
    std::vector<std::size_t> breaks;
    const bool closes = std::any_of(poles.begin(), poles.end(),
                                    [&](const PoleMark& p) { return p.position == n - 1; });
    for (std::size_t i = 0; i < poles.size(); ++i) {
        if (poles[i].position == n - 1) continue;
        if (!closes && i + 1 == poles.size()) {
            closing = poles[i].position;
            continue;
        }
        breaks.push_back(poles[i].position);
    }
    close_loop_period(closing, uses, period);
    const std::size_t m = breaks.size();
    if (m == 0) return;
    const std::size_t used = std::min<std::size_t>(m, 6);
    std::size_t combos = 1;
    for (std::size_t j = 0; j < used; ++j) combos *= 3;
    const double shift_of[3] = {0.0, period, -period};
    const auto shifts_for = [&](std::size_t c) {
        std::vector<double> s(m, 0.0);
        std::size_t x = c;
        for (std::size_t j = 0; j < used; ++j) {
            s[j] = shift_of[x % 3];
            x /= 3;
        }
        return s;
    };
    const auto apply = [&](std::vector<TrimEdgeUse>& us, const std::vector<double>& s) {
        for (std::size_t j = 0; j < m; ++j) {
            if (s[j] == 0.0) continue;
            for (std::size_t i = breaks[j] + 1; i < us.size(); ++i) {
                for (Point2& q : us[i].uv) q.x += s[j];
            }
        }
        close_loop_period(closing, us, period);
    };
    // Loops run counter-clockwise round their face in (u, v) whichever side the face takes
    // (bodies from patches), unless the body says they follow the face's side.
    const bool turned = reversed && w.body->loops_oriented == 1;
    std::optional<std::size_t> best;
    double best_cost = 0.0;
    for (std::size_t c = 0; c < combos; ++c) {
        const std::vector<double> s = shifts_for(c);
        std::vector<TrimEdgeUse> copy = uses;
        apply(copy, s);
        const double A = loop_uv_area(copy);
        if (std::fabs(A) <= 1e-12) continue;
        double cost = 0.0;
        for (const double x : s) cost += std::fabs(x);
        cost += std::fabs(last_u(copy) - first_u(copy));
        if ((A > 0.0) != (turned != outer)) cost += 1e9;
        if (!best || cost < best_cost) {
            best = c;
            best_cost = cost;
        }
    }
    if (best) apply(uses, shifts_for(*best));
}

// A closed spline is written over its domain only, and past it the surface runs on as its end
// pieces' polynomials do: a loop that the turns between poles left a whole domain away (its seam
// use on the domain's other end) is moved back into it.
void LoopWireStages::back_into_spline_domain() {
    const SurfaceDomain d = surface_domain(ws);
    const double u0 = std::fmin(d.u0, d.u1);
    const double u1 = std::fmax(d.u0, d.u1);
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const TrimEdgeUse& u : uses) {
        for (const Point2& q : u.uv) {
            if (q.x < lo) lo = q.x;
            if (q.x > hi) hi = q.x;
        }
    }
    const double slack = period * 1e-9;
    double shift = 0.0;
    if (lo < u0 - slack) shift = std::ceil((u0 - slack - lo) / period) * period;
    if (hi > u1 + slack) shift = -std::ceil((hi - u1 - slack) / period) * period;
    if (shift != 0.0 && lo + shift >= u0 - slack && hi + shift <= u1 + slack) {
        for (TrimEdgeUse& u : uses) {
            for (Point2& q : u.uv) q.x += shift;
        }
    }
}

// Consecutive uses meet at a vertex, so in v (no poles there) they must also meet in (u, v): a
// use sampled a whole turn of v away from its neighbour is moved back by that turn.
void LoopWireStages::meet_across_v_turns() {
    for (std::size_t i = 1; i < n; ++i) {
        const double diff = uses[i - 1].uv.back().y - uses[i].uv.front().y;
        const double k = nearest_integer(diff / kLoopTwoPi);
        if (k == 0.0 || !std::isfinite(k)) continue;
        for (Point2& q : uses[i].uv) q.y += k * kLoopTwoPi;
    }
}

// A trim's end moved onto its vertex from within the vertex's tolerance may invert, beside a
// nearly collapsed row, to a (u, v) far along the row from where the trim ran, and the next use
// then starts elsewhere: the wire would be open in (u, v). Where a use's last step leaps far
// beyond its steps before, and the neighbour's end lies on the vertex within its tolerance about
// a step on from there, the use ends (or starts) on the neighbour's end.
void LoopWireStages::meet_leaping_ends() {
    const auto leaps_to = [](const std::vector<Point2>& s, bool at_end, Point2 q) {
        const std::size_t m = s.size();
        if (m < 3) return false;
        const Point2 e = at_end ? s[m - 1] : s[0];
        const Point2 p1 = at_end ? s[m - 2] : s[1];
        const Point2 p2 = at_end ? s[m - 3] : s[2];
        const double step = distance(p1, p2);
        return step > 0.0 && distance(e, p1) > 10.0 * step && distance(q, p1) <= 4.0 * step;
    };
    for (std::size_t i = 0; n >= 2 && i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        if (pole_at(i)) continue;
        std::vector<Point2>& a = uses[i].uv;
        std::vector<Point2>& b = uses[j].uv;
        if (!(distance(a.back(), b.front()) > 1e-9)) continue;
        const EdgeRecord& e = w.edges[uses[i].edge];
        const std::uint64_t v = vertex_root(w, uses[i].forward == 1 ? e.end : e.start);
        const Vec3 at = w.pool.points[v];
        const double reach = w.vertex_tolerances[v];
        const auto on_vertex = [&](Point2 q) {
            return distance(entry_point(entry, q.x, q.y), at) <= reach;
        };
        if (leaps_to(a, true, b.front()) && on_vertex(b.front())) {
            a.back() = b.front();
        } else if (leaps_to(b, false, a.back()) && on_vertex(a.back())) {
            b.front() = a.back();
        }
    }
}

// Into the first period of each periodic direction. Each wire alone lies in the first period,
// but the outer one of a face that runs round the surface from a seam elsewhere spans two: the
// holes go into its period.
void LoopWireStages::into_periods(bool outer, FaceSample& sample) {
    const auto into_first_period = [&](bool along_u) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const TrimEdgeUse& u : uses) {
            for (const Point2& q : u.uv) {
                const double x = along_u ? q.x : q.y;
                lo = std::fmin(lo, x);
                hi = std::fmax(hi, x);
            }
        }
        if (!(hi - lo <= kLoopTwoPi + 1e-9)) return;
        double d = 0.0;
        if (lo < -1e-9) {
            d = std::ceil(lo / -kLoopTwoPi) * kLoopTwoPi;
        } else if (lo >= kLoopTwoPi) {
            d = -std::floor(lo / kLoopTwoPi) * kLoopTwoPi;
        }
        if (d == 0.0 || !std::isfinite(d)) return;
        for (TrimEdgeUse& u : uses) {
            for (Point2& q : u.uv) (along_u ? q.x : q.y) += d;
        }
    };
    if (periodic_u) into_first_period(true);
    if (periodic_v) into_first_period(false);
    const auto into_outer_period = [&](bool along_u, std::optional<double>& start) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const TrimEdgeUse& u : uses) {
            for (const Point2& q : u.uv) {
                const double x = along_u ? q.x : q.y;
                lo = std::fmin(lo, x);
                hi = std::fmax(hi, x);
            }
        }
        if (!(lo <= hi) || !std::isfinite(hi - lo)) return;
        if (outer) {
            start = lo;
            return;
        }
        if (!start) return;
        const double d = -std::floor(((lo + hi) / 2.0 - *start) / kLoopTwoPi) * kLoopTwoPi;
        if (d == 0.0 || !std::isfinite(d)) return;
        for (TrimEdgeUse& u : uses) {
            for (Point2& q : u.uv) (along_u ? q.x : q.y) += d;
        }
    };
    if (periodic_u) into_outer_period(true, sample.outer_u);
    if (periodic_v) into_outer_period(false, sample.outer_v);
}

// The face's sample point: the middle sample of the first loop written.
void LoopWireStages::take_sample_point(FaceSample& sample) {
    if (sample.present) return;
    const auto& uv0 = uses.front().uv;
    const Point2 q = uv0[uv0.size() / 2];
    sample.present = true;
    sample.point = entry_point(entry, q.x, q.y);
    sample.uv = q;
}

// A use's Curve2ds record and the tolerance it asks of its edge: exact on a plane, a line where
// the samples lie on one, else a cubic or a polyline through them.
WriteResult<std::pair<std::string, double>> LoopWireStages::pcurve_of(TrimEdgeUse& use,
                                                                      const Curve& K) {
    const double et0 = w.edges[use.edge].t0;
    const double et1 = w.edges[use.edge].t1;
    std::optional<std::string> exact;
    if (const auto* plane = std::get_if<Surface::Plane>(&ws.kind)) {
        auto r = planar_pcurve_record(*plane, K);
        if (!r) return tl::unexpected(r.error());
        exact = std::move(*r);
    }
    if (exact) {
        std::string R = std::move(*exact);
        const double T =
            size * 1e-9 + 1.2 * planar_pcurve_gap(std::get<Surface::Plane>(ws.kind), K, et0, et1);
        return std::pair{std::move(R), T};
    }
    if (runs_straight(use, K)) return straight_pcurve(use, K);
    return curved_pcurve(use, K);
}

// Whether the line between a use's end samples lies on the edge curve at every sample and
// halfway between samples.
bool LoopWireStages::runs_straight(const TrimEdgeUse& use, const Curve& K) const {
    const double et0 = w.edges[use.edge].t0;
    const double et1 = w.edges[use.edge].t1;
    const double ts = use.forward == 1 ? et0 : et1;
    const double te = use.forward == 1 ? et1 : et0;
    const Point2 A = use.uv.front();
    const Point2 B = use.uv.back();
    const auto straight_at = [&](double p) {
        const double s = (p - ts) / (te - ts);
        const Point2 q = A + (B - A) * s;
        return distance(entry_point(entry, q.x, q.y), written_curve_point(K, p)) <= tol2;
    };
    bool straight = true;
    for (const double p : use.params) {
        if (!straight_at(p)) {
            straight = false;
            break;
        }
    }
    for (std::size_t k = 0; straight && k + 1 < use.params.size(); ++k) {
        if (!straight_at((use.params[k] + use.params[k + 1]) / 2.0)) straight = false;
    }
    return straight;
}

// A line over the edge's range: the parameter line itself at unit speed, else a two-pole
// spline.
WriteResult<std::pair<std::string, double>> LoopWireStages::straight_pcurve(const TrimEdgeUse& use,
                                                                            const Curve& K) const {
    const double et0 = w.edges[use.edge].t0;
    const double et1 = w.edges[use.edge].t1;
    const Point2 A = use.uv.front();
    const Point2 B = use.uv.back();
    const Point2 S2 = use.forward == 1 ? A : B;
    const Point2 E2 = use.forward == 1 ? B : A;
    const double range = et1 - et0;
    const Point2 d = (E2 - S2) * (1.0 / range);
    const double speed = length(E2 - S2) / range;
    const double ends[2] = {et0, et1};
    const Point2 ends_uv[2] = {S2, E2};
    const double T = size * 1e-9 + 1.2 * linear_pcurve_gap(entry, K, ends, ends_uv);
    const auto fail = [] { return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat}); };
    std::string R;
    if (std::fabs(speed - 1.0) <= 1e-9) {
        R = "1";
        if (!append_point2(R, S2 - d * et0) || !append_point2(R, d)) return fail();
    } else {
        R = "7 0 0 1 2 2";
        if (!append_point2(R, S2) || !append_point2(R, E2)) return fail();
        R.push_back(' ');
        if (!append_real(R, et0)) return fail();
        R += " 2 ";
        if (!append_real(R, et1)) return fail();
        R += " 2";
    }
    return std::pair{std::move(R), T};
}

// A cubic through the samples where the use follows the edge curve's inversions and one fits,
// else a polyline.
WriteResult<std::pair<std::string, double>> LoopWireStages::curved_pcurve(const TrimEdgeUse& use,
                                                                          const Curve& K) {
    std::optional<std::pair<std::string, double>> record;
    if (use.own_path == 0) {
        std::pair<double, double> end_reach{0.0, 0.0};
        auto cubic = cubic_pcurve_record(entry, K, use, tol2, tol3, end_reach);
        if (!cubic) return tl::unexpected(cubic.error());
        record = std::move(*cubic);
        if (record) {
            // The vertices take in the hair-long pieces at the curve's ends.
            const EdgeRecord& e = w.edges[use.edge];
            const std::pair<std::uint64_t, double> ends[] = {{e.start, end_reach.first},
                                                             {e.end, end_reach.second}};
            for (const auto& [v, d] : ends) {
                const std::uint64_t r = vertex_root(w, v);
                w.vertex_tolerances[r] = std::fmax(w.vertex_tolerances[r], 1.5 * d);
            }
        }
    }
    if (!record) {
        auto poly = polyline_pcurve_record(entry, K, use, tol2, tol3);
        if (!poly) return tl::unexpected(poly.error());
        record = std::move(*poly);
    }
    return std::pair{std::move(record->first), size * 1e-9 + record->second};
}

// The record is filed on its edge: as the edge's second parameter curve on this surface where a
// use before gave the first (a seam, the two ordered by the wire's direction), else as its own.
void LoopWireStages::file_pcurve(const TrimEdgeUse& use, const std::string& R, double T,
                                 bool flip) {
    w.tables->curves2d.push_back(R);
    const std::uint64_t q = w.tables->curves2d.size();
    EdgeRecord& E = w.edges[use.edge];
    E.tolerance = std::fmax(E.tolerance, T);
    if (R.size() > 1 && R.rfind("7 ", 0) == 0) E.range_movable = 0;
    PcurveRef* ref = nullptr;
    for (PcurveRef& p : E.pcurves) {
        if (p.surface == entry.record && p.seam != 1) {
            ref = &p;
            break;
        }
    }
    if (ref != nullptr) {
        ref->seam = 1;
        if (flip == (use.forward == 1)) {
            ref->pcurve2 = q;
        } else {
            ref->pcurve2 = ref->pcurve;
            ref->pcurve = q;
        }
    } else {
        E.pcurves.push_back(PcurveRef{0, 0, q, entry.record});
    }
}

// The degenerate edges of the poles after use i, each a line in (u, v) from the use's end to the
// next use's start.
WriteResult<void> LoopWireStages::add_pole_edges(std::size_t i, std::vector<WireItem>& wire) {
    for (const PoleMark& pole : poles) {
        if (pole.position != i) continue;
        const Point2 a = uses[i].uv.back();
        const Point2 b = uses[(i + 1) % n].uv.front();
        const double g = length(b - a);
        if (g <= 1e-12) continue;
        std::string pr = "1";
        if (!append_point2(pr, a) || !append_point2(pr, (b - a) * (1.0 / g))) {
            return write_error(BrepWriteError::NotFinite{"a pole"});
        }
        w.tables->curves2d.push_back(std::move(pr));
        const std::uint64_t p = w.tables->curves2d.size();
        EdgeRecord pe;
        pe.pcurves.push_back(PcurveRef{0, 0, p, entry.record});
        pe.t0 = 0.0;
        pe.t1 = g;
        pe.start = pole.vertex;
        pe.end = pole.vertex;
        pe.tolerance = w.vertex_tolerances[pole.vertex];
        pe.range_movable = 0;
        w.edges.push_back(std::move(pe));
        wire.push_back(WireItem{1, w.edges.size() - 1});
    }
    return {};
}

}  // namespace

WriteResult<std::vector<WireItem>> finish_loop_wire(BodyWriter& w, std::uint64_t face,
                                                    std::uint64_t loop, std::uint64_t surface_key,
                                                    bool outer, bool reversed, FaceSample& sample,
                                                    std::vector<TrimEdgeUse> uses,
                                                    std::vector<PoleMark> poles, UvHint /*hint*/) {
    LoopWireStages s(w, surface_entry(w, surface_key), uses, poles);
    for (const TrimEdgeUse& u : uses) {
        if (u.uv.empty()) throw InternalFault("brep writer: edge use without parameter samples");
    }
    s.keep_closing_lines();
    if (s.periodic_u) {
        auto unwound = s.unwind_periodic_u();
        if (!unwound) return tl::unexpected(unwound.error());
    }
    if (s.closed_spline && s.crosses_spline_seam()) {
        return write_error(BrepWriteError::SeamCrossing{face, loop});
    }
    const bool spline_turn = s.closed_spline && s.period > 0.0 && std::isfinite(s.period);
    if ((s.periodic_u || spline_turn) && !poles.empty()) s.turn_between_poles(outer, reversed);
    if (spline_turn && !poles.empty()) s.back_into_spline_domain();
    if (s.periodic_v) s.meet_across_v_turns();
    s.meet_leaping_ends();
    s.into_periods(outer, sample);
    s.take_sample_point(sample);

    // Outer wires run counter-clockwise in (u, v), inner ones clockwise.
    const double area = loop_uv_area(uses);
    const bool flip = area != 0.0 && (outer ? area < 0.0 : area > 0.0);

    // One Curve2ds record per use, filed on its edge; degenerate edges at poles.
    std::vector<WireItem> wire;
    s.tol2 = std::fmax(s.size * 1e-9, 1e-7);
    s.tol3 = std::fmax(s.size * 1e-6, 1e-7);
    if (std::isnan(s.size * 1e-9)) s.tol2 = 1e-7;
    if (std::isnan(s.size * 1e-6)) s.tol3 = 1e-7;
    for (std::size_t i = 0; i < s.n; ++i) {
        TrimEdgeUse& use = uses[i];
        if (!w.edges[use.edge].curve) throw InternalFault("brep writer: edge use without curve");
        const Curve K = *w.edges[use.edge].curve;
        auto record = s.pcurve_of(use, K);
        if (!record) return tl::unexpected(record.error());
        s.file_pcurve(use, record->first, record->second, flip);
        wire.push_back(WireItem{use.forward, use.edge});
        auto poled = s.add_pole_edges(i, wire);
        if (!poled) return tl::unexpected(poled.error());
    }

    // The wire's direction.
    if (flip) {
        std::reverse(wire.begin(), wire.end());
        for (WireItem& item : wire) item.forward = item.forward == 1 ? 0 : 1;
    }
    return wire;
}

}  // namespace quillmont::brep_file
