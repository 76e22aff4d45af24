// The boundary stations of a trim sampled from its parameter-space curve: the curve's polyline
// subdivided on the surface, then refined where the faces of the edge (the partner trims'
// samples, or inversion where a face has none) bend or turn along a segment, with the memo
// carrying the (u, v) of the edge's ends on each face from trim to trim.

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-brep/curve_on_face.hpp"
#include "quillmont-brep/edges/face_edge_data.hpp"
#include "quillmont-brep/edges/refinement_need.hpp"
#include "quillmont-brep/edges/trim_jobs.hpp"
#include "quillmont-brep/edges/uv_segment_sampling.hpp"
#include "quillmont-brep/params/total_order.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/uv_wrap.hpp"

namespace quillmont {

namespace {

bool plane_kind(const Surface* s) {
    return s && std::holds_alternative<Surface::Plane>(s->kind);
}

SharedPartnerSamples partner_samples_for(const BoundaryMemo& memo, std::uint64_t edge_key,
                                         const EdgeFace& face, const TrimPartner& partner) {
    const EdgeFaceKey key{edge_key, face.surface_index};
    SharedPartnerSamples found =
        memo.partner_samples.read([&](const auto& map) -> SharedPartnerSamples {
            const auto it = map.find(key);
            return it == map.end() ? nullptr : it->second;
        });
    if (found) return found;
    const std::vector<Vec3> uvs = curve_polyline(*partner.pcurve, partner.t0, partner.t1);
    std::vector<PartnerSample> samples;
    samples.reserve(uvs.size());
    for (const Vec3& c : uvs) {
        PartnerSample s;
        s.u = c.x;
        s.v = c.y;
        s.point = surface_point(*face.surface, c.x, c.y);
        if (auto n = surface_normal_robust(*face.surface, c.x, c.y)) {
            s.has_normal = 1;
            s.normal = *n;
        }
        samples.push_back(s);
    }
    found = std::make_shared<const std::vector<PartnerSample>>(std::move(samples));
    memo.partner_samples.write([&](auto& map) { map.insert_or_assign(key, found); });
    return found;
}

double chord_distance(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    const double dd = dot(d, d);
    const double s = dd > 0.0 ? clamp_num(dot(p - a, d) / dd, 0.0, 1.0) : 0.0;
    return distance(p, a + d * s);
}

// Subdivision of a pcurve piece at its own parameter midpoints, appending the start station of
// every final piece (never the end). A piece is kept when its midpoint lies within tol of the
// chord's midpoint and its quarter points within tol of the chord: the midpoint alone passes
// an S-shaped piece whose halves bulge to either side. Nothing is added once out holds cap.
template <class UvAt, class PointAt>
void subdivide_pcurve_piece(const UvAt& uv_at, const PointAt& point_at, double ta, Point2 a,
                            const Vec3& pa, double tb, Point2 b, const Vec3& pb, double tol,
                            std::uint32_t depth, std::size_t cap, std::vector<EdgeStation>& out) {
    if (out.size() >= cap) return;
    if (depth == 0) {
        out.push_back({a.x, a.y, pa});
        return;
    }
    const double tm = (ta + tb) * 0.5;
    const Point2 m = uv_at(tm);
    const Vec3 pm = point_at(m);
    bool split = length(pm - (pa + pb) * 0.5) > tol;
    if (!split) {
        for (const double f : {0.25, 0.75}) {
            if (chord_distance(point_at(uv_at(ta + (tb - ta) * f)), pa, pb) > tol) split = true;
        }
    }
    if (!split) {
        out.push_back({a.x, a.y, pa});
        return;
    }
    subdivide_pcurve_piece(uv_at, point_at, ta, a, pa, tm, m, pm, tol, depth - 1, cap, out);
    subdivide_pcurve_piece(uv_at, point_at, tm, m, pm, tb, b, pb, tol, depth - 1, cap, out);
}

// Whether a piece's ends coincide in space while its midpoint lies away from them: at any
// tolerance the piece is more than one chord.
bool pcurve_closed_piece(const Vec3& pa, const Vec3& pm, const Vec3& pb) {
    const double scale = std::max({1.0, length(pa), length(pb)});
    return distance(pa, pb) <= 1e-9 * scale && distance(pm, pa) > 1e-6 * scale;
}

// The distinct knots strictly inside (ta, tb), in the direction from ta to tb. Knots come from
// files: they are filtered and sorted here rather than trusted to ascend.
std::vector<double> breaks_between(const std::vector<double>& knots, double ta, double tb) {
    const double lo = min_num(ta, tb), hi = max_num(ta, tb);
    std::vector<double> out;
    for (const double k : knots) {
        if (lo < k && k < hi) out.push_back(k);
    }
    std::sort(out.begin(), out.end(), f64_total_less);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (ta > tb) std::reverse(out.begin(), out.end());
    return out;
}

// The pcurve's (u, v) are kept as given; a closed free-form surface is evaluated at them
// wrapped into its domain, where a pcurve on the next period (or one that runs round the
// whole period) would otherwise be clamped onto the domain's edge.
struct WrappedPoint {
    const Surface& surface;
    ClosedDirections closed{};

    Vec3 operator()(Point2 p) const {
        const Point2 w = wrap_uv_into_domain(surface, closed.u, closed.v, p.x, p.y);
        return surface_point(surface, w.x, w.y);
    }
};

// How many periods of the surface's closed directions the polyline's farthest point lies from
// the domain's low end: about 1 for a curve inside the domain.
double pcurve_turns(const std::vector<Point2>& uvs, const Surface& surface,
                    ClosedDirections closed) {
    if (!closed.u && !closed.v) return 0.0;
    const SurfaceDomain d = surface_domain(surface);
    double turns = 0.0;
    for (int c = 0; c < 2; ++c) {
        if (!(c == 0 ? closed.u : closed.v)) continue;
        const double a = c == 0 ? d.u0 : d.v0, b = c == 0 ? d.u1 : d.v1;
        const double lo = min_num(a, b), span = std::fabs(b - a);
        if (!(span > 0.0)) continue;
        for (const Point2 p : uvs)
            turns = max_num(turns, std::fabs((c == 0 ? p.x : p.y) - lo) / span);
    }
    return turns;
}

// The pcurve's polyline in (u, v), in the trim's direction.
std::vector<Point2> pcurve_uvs(const TrimJob::Pcurve& job) {
    std::vector<Point2> uvs;
    {
        const std::vector<Vec3> poly = curve_polyline(*job.pcurve, job.t0, job.t1);
        uvs.reserve(poly.size());
        for (const Vec3& p : poly) uvs.push_back({p.x, p.y});
    }
    if (job.reversed) std::reverse(uvs.begin(), uvs.end());
    return uvs;
}

// Straight in (u, v) between the polyline's points: split by the fraction.
void subdivide_straight_piece(const WrappedPoint& point_at, Point2 ua, const Vec3& pa, Point2 ub,
                              const Vec3& pb, std::size_t n, double t, std::size_t cap,
                              std::vector<EdgeStation>& stations) {
    const auto lerp = [&](double f) { return ua + (ub - ua) * f; };
    // A single straight pcurve may split as deep as a curved pcurve's 16 pieces together
    // (4,096 pieces): a line in (u, v) can be a wide arc in space.
    const std::uint32_t depth = n == 2 ? 12 : 8;
    if (pcurve_closed_piece(pa, point_at(lerp(0.5)), pb)) {
        // A piece that comes back to its start in space (a full turn round a closed surface)
        // is cut in four first, as two levels of halving would, whatever the tolerance: fewer
        // pieces leave a loop of fewer than three points.
        Vec3 qa = pa;
        for (int q = 0; q < 4; ++q) {
            const double fb = (q + 1) / 4.0;
            const Point2 uq = lerp(q / 4.0);
            const Point2 uqb = q == 3 ? ub : lerp(fb);
            const Vec3 qb = q == 3 ? pb : point_at(uqb);
            subdivide_pcurve_piece(lerp, point_at, q / 4.0, uq, qa, fb, uqb, qb, t, depth - 2, cap,
                                   stations);
            qa = qb;
        }
    } else {
        subdivide_pcurve_piece(lerp, point_at, 0.0, ua, pa, 1.0, ub, pb, t, depth, cap, stations);
    }
}

// A curved pcurve is split at its own parameter midpoints: a straight uv segment between two
// of its samples can stand far off the edge (a circle on a plane has no sag in uv at all).
void subdivide_curved_piece(const TrimJob::Pcurve& job, const Curve& basis,
                            const std::vector<double>& knots, const WrappedPoint& point_at,
                            const std::vector<Point2>& uvs, std::size_t i, const Vec3& pa,
                            const Vec3& pb, double t, std::size_t cap,
                            std::vector<EdgeStation>& stations) {
    const std::size_t n = uvs.size();
    const double step = (job.t1 - job.t0) / static_cast<double>(n - 1);
    const std::size_t k = job.reversed ? n - 1 - i : i;
    const double ta = job.t0 + static_cast<double>(k) * step;
    const double tb = job.reversed ? ta - step : ta + step;
    const auto on_pcurve = [&](double tt) {
        const Vec3 c = curve_point(basis, tt);
        return Point2{c.x, c.y};
    };
    // The curve's own break parameters inside the piece split it first: a kink between two
    // samples is invisible to midpoint tests.
    double ca = ta;
    Point2 ua = uvs[i];
    Vec3 qa = pa;
    for (const double knot : breaks_between(knots, ta, tb)) {
        const Point2 uk = on_pcurve(knot);
        const Vec3 qk = point_at(uk);
        subdivide_pcurve_piece(on_pcurve, point_at, ca, ua, qa, knot, uk, qk, t, 8, cap, stations);
        ca = knot;
        ua = uk;
        qa = qk;
    }
    subdivide_pcurve_piece(on_pcurve, point_at, ca, ua, qa, tb, uvs[i + 1], pb, t, 8, cap,
                           stations);
}

// The stations of the polyline's pieces, each subdivided on the surface, and the last point;
// the subdivisions stop once cap stations are made.
std::vector<EdgeStation> subdivide_on_surface(const TrimJob::Pcurve& job,
                                              const std::vector<Point2>& uvs,
                                              const WrappedPoint& point_at, double t,
                                              std::size_t cap) {
    const std::size_t n = uvs.size();
    std::vector<EdgeStation> stations;
    if (n == 1) {
        stations.push_back({uvs[0].x, uvs[0].y, point_at(uvs[0])});
        return stations;
    }
    if (n < 2) return stations;
    const Curve& basis = curve_basis(*job.pcurve);
    const bool piecewise_linear = std::holds_alternative<Curve::Line>(basis.kind) ||
                                  std::holds_alternative<Curve::Sampled>(basis.kind) ||
                                  std::holds_alternative<Curve::Unsupported>(basis.kind);
    const std::vector<double> knots =
        piecewise_linear ? std::vector<double>{} : curve_interior_knots(basis);
    Vec3 pa = point_at(uvs[0]);
    std::size_t i = 0;
    for (; i + 1 < n && stations.size() < cap; ++i) {
        const Vec3 pb = point_at(uvs[i + 1]);
        if (piecewise_linear)
            subdivide_straight_piece(point_at, uvs[i], pa, uvs[i + 1], pb, n, t, cap, stations);
        else
            subdivide_curved_piece(job, basis, knots, point_at, uvs, i, pa, pb, t, cap, stations);
        pa = pb;
    }
    stations.push_back({uvs[i].x, uvs[i].y, pa});
    return stations;
}

// Which pcurve segments, by the faces' data at the polyline's points, tell of a need to
// refine; none when no segment does.
std::vector<bool> flag_pcurve_segments(const std::vector<Point2>& uvs, const WrappedPoint& point_at,
                                       const StationContext& context, const EdgeFaceSet& face_set,
                                       const Surface& surface) {
    const std::size_t n = uvs.size();
    std::vector<EdgeStation> pcurve_stations;
    std::vector<std::vector<StationFaceNormal>> pcurve_normals;
    pcurve_stations.reserve(n);
    pcurve_normals.reserve(n);
    for (const Point2 uv : uvs) {
        const EdgeStation s{uv.x, uv.y, point_at(uv)};
        pcurve_normals.push_back(face_data_at_edge_point(context, s.u, s.v, s.point));
        pcurve_stations.push_back(s);
    }
    std::vector<bool> flags(n - 1, false);
    bool any = false;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        flags[k] = segment_refine_need_on_faces(pcurve_stations[k], pcurve_normals[k],
                                                pcurve_stations[k + 1], pcurve_normals[k + 1],
                                                context, face_set, surface) > 1.0;
        any = any || flags[k];
    }
    if (!any) flags.clear();
    return flags;
}

// The stations with the flagged pcurve segments' pieces refined where the faces still need it;
// the refinement stops once cap stations are made.
std::vector<EdgeStation> refine_flagged(const std::vector<EdgeStation>& stations,
                                        const std::vector<Point2>& uvs,
                                        const std::vector<bool>& flags,
                                        const StationContext& context, const EdgeFaceSet& face_set,
                                        const Surface& surface, double tol, std::size_t cap) {
    const std::size_t n = uvs.size();
    std::vector<EdgeStation> refined;
    refined.reserve(stations.size());
    std::size_t k = 0;
    std::optional<std::vector<StationFaceNormal>> cached;
    for (std::size_t i = 0; i + 1 < stations.size(); ++i) {
        const EdgeStation& s = stations[i];
        const EdgeStation& s2 = stations[i + 1];
        if (k + 1 < n && s.u == uvs[k + 1].x && s.v == uvs[k + 1].y) {
            ++k;
            cached.reset();
        }
        refined.push_back(s);
        if (k + 1 < n && flags[k] && refined.size() < cap) {
            std::vector<StationFaceNormal> ns =
                cached ? std::move(*cached) : face_data_at_edge_point(context, s.u, s.v, s.point);
            std::vector<StationFaceNormal> ns2 =
                face_data_at_edge_point(context, s2.u, s2.v, s2.point);
            if (segment_refine_need_on_faces(s, ns, s2, ns2, context, face_set, surface) > 1.0) {
                refine_face_edge_segment(s, ns, s2, ns2, context, face_set, tol, surface, 4.0 * tol,
                                         0, refined);
            }
            cached = std::move(ns2);
        } else {
            cached.reset();
        }
    }
    refined.push_back(stations.back());
    return refined;
}

// Refinement where the faces of the edge bend or turn along a segment, unless every face is a
// plane; the memo carries the (u, v) of the edge's ends on each face.
void refine_against_faces(const TrimJob::Pcurve& job, double tol, const std::vector<Point2>& uvs,
                          const WrappedPoint& point_at, std::size_t cap,
                          std::vector<EdgeStation>& stations) {
    const Surface& surface = *job.surface;
    const BoundaryMemo& memo = *job.memo;
    std::vector<EdgeFace> faces{{job.surface_index, job.surface}};
    faces.insert(faces.end(), job.neighbours.begin(), job.neighbours.end());
    const bool all_planes = std::all_of(faces.begin(), faces.end(),
                                        [](const EdgeFace& f) { return plane_kind(f.surface); });
    if (all_planes) return;
    const double accept = 2.0 * job.edge_tolerance + 2.0 * tol;
    const Vec3 start_key = job.end_points ? job.end_points->first : stations.front().point;
    const Vec3 end_key = job.end_points ? job.end_points->second : stations.back().point;
    refine_memo_insert(memo, job.surface_index, start_key,
                       {stations.front().u, stations.front().v});
    refine_memo_insert(memo, job.surface_index, end_key, {stations.back().u, stations.back().v});
    std::vector<std::optional<Point2>> hints(faces.size());
    std::vector<SharedPartnerSamples> partners(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        hints[i] = refine_memo_get(memo, faces[i].surface_index, start_key);
        if (i == 0 || plane_kind(faces[i].surface) || !faces[i].surface) continue;
        if (i - 1 >= job.partners.size() || !job.partners[i - 1].pcurve || !job.edge_key) {
            continue;
        }
        partners[i] = partner_samples_for(memo, *job.edge_key, faces[i], job.partners[i - 1]);
    }
    std::vector<std::uint64_t> cursors(faces.size(), 0);
    const StationContext context{faces, hints, partners, cursors, accept};
    const EdgeFaceSet face_set{faces, tol};

    const std::vector<bool> flags = flag_pcurve_segments(uvs, point_at, context, face_set, surface);
    if (flags.empty()) return;
    std::vector<EdgeStation> refined =
        refine_flagged(stations, uvs, flags, context, face_set, surface, tol, cap);
    for (std::size_t i = 1; i < faces.size(); ++i) {
        if (hints[i]) refine_memo_insert(memo, faces[i].surface_index, end_key, *hints[i]);
    }
    stations = std::move(refined);
}

// A vertex may carry a larger tolerance than its edges, and its point is where every edge there
// ends: the snap reaches that far. Stations next to the end that are no farther from the vertex
// than the end lie inside the vertex and go (an edge shorter than its vertex's tolerance), when
// that is within a few tolerances; past them no station may be as near the vertex, so the end
// piece keeps its direction. A vertex farther along the trim, as a file's vertex tolerance
// spanning the edge allows, would fold the piece back: no snap. Closed trims keep their
// stations (both ends are near the one vertex).
void snap_end_to_vertex(const TrimJob::Pcurve& job, double tol, double limit, bool closed,
                        bool at_start, const Vec3& vertex, std::vector<EdgeStation>& stations) {
    const std::size_t n = stations.size();
    const std::size_t end = at_start ? 0 : n - 1;
    const double d = distance(stations[end].point, vertex);
    if (d <= limit) {
        stations[end].point = vertex;
        return;
    }
    if (!(d <= job.end_tolerance)) return;
    const auto inward = [&](std::size_t k) { return at_start ? k : n - 1 - k; };
    // Stations next to the end within d of the vertex; only while d stays within a few
    // tolerances, so that dropping them moves the boundary by little.
    std::size_t inside = 0;
    const bool may_drop = !closed && d <= 4.0 * tol;
    while (may_drop && inside + 2 < n &&
           !(distance(stations[inward(inside + 1)].point, vertex) > d)) {
        ++inside;
    }
    // A trim a few tolerances long that lies wholly inside the vertex is one chord to it: its
    // stations cannot tell the vertex's side apart.
    if (may_drop && n > 2) {
        double length = 0.0;
        bool within = true;
        for (std::size_t k = 0; k < n; ++k) {
            if (k > 0) length += distance(stations[k].point, stations[k - 1].point);
            within = within && distance(stations[k].point, vertex) <= job.end_tolerance;
        }
        if (within && length <= 4.0 * tol) {
            stations.erase(stations.begin() + 1, stations.end() - 1);
            (at_start ? stations.front() : stations.back()).point = vertex;
            return;
        }
    }
    const std::size_t last_checked = closed ? n - 2 : n - 1;
    for (std::size_t k = inside + 1; k <= last_checked; ++k) {
        if (!(distance(stations[inward(k)].point, vertex) > d)) return;
    }
    const auto from = static_cast<std::ptrdiff_t>(at_start ? 1 : n - 1 - inside);
    stations.erase(stations.begin() + from,
                   stations.begin() + from + static_cast<std::ptrdiff_t>(inside));
    (at_start ? stations.front() : stations.back()).point = vertex;
}

}  // namespace

std::uint64_t pcurve_station_cap(std::uint64_t n, double tol, double body_size) {
    constexpr std::uint64_t kFloor = std::uint64_t{1} << 14;
    constexpr double kPerSize = 64.0;
    constexpr std::uint64_t kTop = std::uint64_t{1} << 62;
    const double per = kPerSize * body_size / tol;
    const std::uint64_t cap = !(per > static_cast<double>(kFloor)) ? kFloor
                              : per >= static_cast<double>(kTop)   ? kTop
                                                                 : static_cast<std::uint64_t>(per);
    // The pcurve's own points are the file's: each is a station whatever the cap.
    return n >= kTop ? kTop + kTop : cap + n;
}

std::vector<EdgeStation> sample_pcurve_job(const TrimJob::Pcurve& job, double tol,
                                           std::optional<Point2>& hint) {
    job.stations_cut.write([](std::uint64_t& c) { c = 0; });
    if (!job.pcurve || !job.surface || !job.memo) return {};
    const Surface& surface = *job.surface;

    const std::vector<Point2> uvs = pcurve_uvs(job);
    const std::size_t n = uvs.size();
    if (n > 0) hint = uvs.back();
    const double t = std::isnan(tol) ? 1e-9 : max_num(tol, 1e-9);
    WrappedPoint point_at{surface};
    if (!surface_is_analytic(surface)) point_at.closed = surface_closed_directions(surface);
    const std::uint64_t cap = pcurve_station_cap(n, t, job.memo->body_size);
    const auto list_cap = static_cast<std::size_t>(
        std::min<std::uint64_t>(cap, std::numeric_limits<std::size_t>::max()));
    // A turn round a closed direction takes four stations at least (a piece that closes in
    // space is cut in four): a curve that runs more turns than a quarter of the cap cannot be
    // followed within it, and far out its points lie more than a period apart, where wrapping
    // each back into the domain costs as many steps as the turns have binary digits.
    if (pcurve_turns(uvs, surface, point_at.closed) > static_cast<double>(cap) / 4.0) {
        job.stations_cut.write([&](std::uint64_t& c) { c = cap; });
        return {};
    }
    std::vector<EdgeStation> stations = subdivide_on_surface(job, uvs, point_at, t, list_cap);
    if (n >= 2 && stations.size() >= 2 && stations.size() < list_cap)
        refine_against_faces(job, tol, uvs, point_at, list_cap, stations);
    if (stations.size() >= list_cap) {
        // Cut short: the loop reading refuses the face rather than weld a ring of this size.
        job.stations_cut.write([&](std::uint64_t& c) { c = cap; });
        return stations;
    }
    if (stations.size() >= 2 && job.end_points) {
        const double limit =
            std::isnan(job.edge_tolerance) ? tol : max_num(tol, job.edge_tolerance);
        const bool closed = job.end_points->first == job.end_points->second;
        snap_end_to_vertex(job, tol, limit, closed, true, job.end_points->first, stations);
        snap_end_to_vertex(job, tol, limit, closed, false, job.end_points->second, stations);
    }
    return stations;
}

}  // namespace quillmont
