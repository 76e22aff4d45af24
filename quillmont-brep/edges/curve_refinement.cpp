/*
 * Replaces the stored polyline of an edge by a finer one along its exact curve, or returns none so
 * that the stored points stand. refine_edge_against_curve collects how much the faces twist along
 * the stored segments, finds the curve's parameters at the edge's ends, samples the curve and
 * measures the stored points against the samples. Twisting segments are then bisected, and the
 * result is given up if a point of it lies off the job's own face. Face data and (u, v) hints
 * travel through the job's memo, where later trims of the same edge find them.
 */
#include "quillmont-brep/edges/curve_refinement.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "quillmont-brep/curve_on_face.hpp"
#include "quillmont-brep/edges/refinement_need.hpp"
#include "quillmont-brep/edges/trimmed_edge_curves.hpp"
#include "quillmont-brep/edges/twist_bisection.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont-brep/params/mesh_caps.hpp"
#include "quillmont-brep/trimmed_edge.hpp"
#include "quillmont/box_diagonal.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont {

namespace {

// The cap is tested after a round has been sampled and the count doubles from a power of two, so a
// cap of 1000 would end at 1024 chords.
constexpr std::uint32_t kMaxSubChords = 65536 / kMeshCapDivisor;

// A curve parameter with its point. The point is not always the curve's value at t: where stored
// edge points are kept, it is the stored one, which may stand slightly off the curve.
struct RefineParamSample {
    double t = 0.0;
    Vec3 point;
};

// The projection is clamped to the segment, so past an end the distance is to that end: from (3,
// 1, 0) to the segment (0, 0, 0) to (2, 0, 0), s = 1.5 becomes 1 and the result is the square root
// of 2. A segment of zero length counts as the point a.
double segment_distance(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    const double dd = dot(d, d);
    double s = 0.0;
    if (dd > 0.0) s = clamp_num(dot(p - a, d) / dd, 0.0, 1.0);
    return distance(p, a + d * s);
}

// Distance to a polyline walked by a cursor that never moves back.
struct WalkCursor {
    std::size_t segment = 0;
    std::span<const Vec3> polyline;

    // Moves on while the next segment is at least as near, then measures there. It stops at the
    // first local minimum, so points must be asked in their order along the polyline; a point
    // asked out of order is measured against the wrong stretch. An empty polyline gives 0 and a
    // single point its plain distance.
    double distance_to(const Vec3& p) {
        if (polyline.size() < 2) return polyline.empty() ? 0.0 : distance(p, polyline[0]);
        const std::size_t last = polyline.size() - 2;
        const auto seg = [&](std::size_t c) {
            return segment_distance(p, polyline[c], polyline[c + 1]);
        };
        while (segment < last && !(seg(segment) < seg(segment + 1))) ++segment;
        double d = seg(segment);
        // An earlier point may have carried the cursor past the corner that is nearest to this
        // one, so the segment behind is tried as well.
        if (segment > 0) d = min_num(d, seg(segment - 1));
        return d;
    }
};

// A scale for the size of the curve, taken from nine evenly spaced points with both ends included.
// A bulge between two samples is missed, so it serves for relative tolerances and not as a bound.
double nine_point_diagonal(const NurbsCurve& curve, double d0, double d1) {
    std::array<Vec3, 9> samples;
    for (int i = 0; i <= 8; ++i) samples[i] = nurbs_curve_point(curve, d0 + i * (d1 - d0) * 0.125);
    return detail::box_diagonal(samples);
}

// Finds the parameter of p while staying close to the hint. Where a curve closes or passes near
// itself, several parameters fit one point about equally well, and the closest one overall may
// jump to the other branch. That one is taken at once if it lies within an eighth of the domain
// from the hint; otherwise a local search competes with it.
double nurbs_param_near(const NurbsCurve& nurbs, const Vec3& p, double hint) {
    const auto [d0, d1] = nurbs_curve_domain(nurbs);
    const double tg = nurbs_curve_closest_param(nurbs, p);
    const double w = std::fabs(d1 - d0) * 0.125;
    const double lo = max_num(hint - w, d0);
    const double hi = min_num(hint + w, d1);
    // With the domain [0, 8] and hint 1 the window is [0, 2], so a closest parameter of 7.9 at the
    // seam leads to the local search. A hint more than an eighth outside the domain leaves no
    // window, and the overall result stands.
    if (!(hi > lo) || (lo <= tg && tg <= hi)) return tg;
    const auto dist2 = [&](double t) {
        const Vec3 d = nurbs_curve_point(nurbs, t) - p;
        return dot(d, d);
    };
    double best = lo;
    double best_d = dist2(lo);
    // The scan at 65 positions picks the right valley first, because the narrowing below assumes a
    // single minimum in its bracket.
    for (int i = 1; i <= 64; ++i) {
        const double t = lo + i * (hi - lo) / 64.0;
        const double d = dist2(t);
        if (d < best_d) {
            best = t;
            best_d = d;
        }
    }
    // One scan step to either side of the best position brackets the minimum, cut off at the
    // window's ends.
    double a = max_num(best - (hi - lo) / 64.0, lo);
    double b = min_num(best + (hi - lo) / 64.0, hi);
    // Each step keeps two thirds of the bracket, so 80 steps shrink it by a factor of about 1e-14,
    // near the limit of doubles.
    for (int i = 0; i < 80; ++i) {
        const double t1 = a + (b - a) / 3.0;
        const double t2 = a + 2.0 * (b - a) / 3.0;
        if (dist2(t2) > dist2(t1)) {
            b = t2;
        } else {
            a = t1;
        }
    }
    const double tl = (a + b) * 0.5;
    // The floor matters when the overall result hits the point almost exactly: twice a distance of
    // nearly zero would reject a local result that differs by rounding alone.
    const double e = 1e-9 * max_num(nine_point_diagonal(nurbs, d0, d1), 1e-9);
    const double dl = distance(nurbs_curve_point(nurbs, tl), p);
    const double dg = distance(nurbs_curve_point(nurbs, tg), p);
    // With distances above the floor, an overall result 0.001 away loses to a local one 0.0015
    // away but wins against one 0.003 away.
    return dl <= 2.0 * max_num(dg, e) ? tl : tg;
}

void refine_nurbs_edge_params(const NurbsCurve& nurbs, std::span<const Vec3> points,
                              std::vector<double>& params) {
    // The first point has no predecessor, so the second one's parameter is its hint. On a closed
    // curve this decides whether the edge starts at the low or the high end of the domain. It
    // needs at least two parameters, one per point, and those already found must lie in the
    // curve's domain.
    params[0] = nurbs_param_near(nurbs, points[0], params[1]);
    for (std::size_t i = 1; i < points.size(); ++i) {
        params[i] = nurbs_param_near(nurbs, points[i], params[i - 1]);
    }
}

void unwrap_closed_curve_params(const std::optional<std::pair<double, double>>& periodic,
                                std::vector<double>& params) {
    // Turns parameters that jump at the seam into a continuous run by taking every step the short
    // way round. With the period [0, 1], the values 0.8, 0.95, 0.1 become 0.8, 0.95, 1.1. The
    // results may leave the domain, so they have to be evaluated periodically.
    if (!periodic || params.empty()) return;
    const double p = periodic->second - periodic->first;
    // Steps are measured between the values as they came in; the slot before the current one
    // already holds its unwrapped value.
    double prev_in = params[0];
    for (std::size_t i = 1; i < params.size(); ++i) {
        const double in = params[i];
        // For the step from 0.95 to 0.1 this is fmod(-0.35, 1) = -0.35, which the next line lifts
        // to 0.65; less half a period, the step is +0.15. fmod keeps the sign of its first
        // argument, hence the lift. A step of exactly half a period comes out as negative.
        double r = std::fmod(in - prev_in + p / 2.0, p);
        if (r < 0.0) r += std::fabs(p);
        params[i] = params[i - 1] + r - p / 2.0;
        prev_in = in;
    }
}

bool curve_points_off_face(std::span<const Vec3> points, const Surface& s, double limit) {
    // The result for one point is the hint for the next, which keeps the inversion on the same
    // part of the surface along the edge.
    std::optional<Point2> hint;
    for (const Vec3& p : points) {
        const Point2 r = surface_uv_of_point(s, p, hint);
        hint = r;
        if (distance(surface_point(s, r.x, r.y), p) <= limit) continue;
        // A hint can lead the inversion to the wrong foot point, so a point is called off the face
        // only after a second try without one. A NaN distance fails both comparisons and counts as
        // off.
        const Point2 cold = surface_uv_of_point(s, p, std::nullopt);
        if (distance(surface_point(s, cold.x, cold.y), p) <= limit) continue;
        return true;
    }
    return false;
}

// Both directions are accepted because an edge may run against its curve. Two equal neighbours or
// a NaN fail both, while fewer than two values pass.
bool strictly_monotonic(std::span<const double> v) {
    bool up = true, down = true;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (!(v[i] > v[i - 1])) up = false;
        if (!(v[i] < v[i - 1])) down = false;
    }
    return up || down;
}

// Sub-chords double until every midpoint lies within tol of its chord, at most 65,536.
std::vector<RefineParamSample> sample_per_segment(const PeriodicCurve& periodic,
                                            std::span<const Vec3> points,
                                            std::span<const double> params, double tol,
                                            double& deviation) {
    std::vector<RefineParamSample> out;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double p0 = params[i];
        const double dp = params[i + 1] - p0;
        // Starts with the stored chord itself, so a segment that is already fine enough gains no
        // points.
        std::uint32_t k = 1;
        std::vector<Vec3> s;
        for (;;) {
            s.assign(k + 1, Vec3{});
            // The ends are the stored points and not the curve's values there, so the stored
            // points survive in the result and adjoining segments share them exactly.
            s[0] = points[i];
            s[k] = points[i + 1];
            for (std::uint32_t j = 1; j < k; ++j)
                s[j] = curve_point_periodic(periodic, p0 + j * dp / k);
            bool coarse = false;
            double worst = 0.0;
            // The round ends at the first midpoint over tol, so worst covers all midpoints just in
            // a round that passes.
            for (std::uint32_t j = 0; j < k && !coarse; ++j) {
                const Vec3 m = curve_point_periodic(periodic, p0 + (j + 0.5) * dp / k);
                const double d = segment_distance(m, s[j], s[j + 1]);
                coarse = d > tol;
                worst = max_num(worst, d);
            }
            if (!coarse || k >= kMaxSubChords) {
                // Keeps the largest value over the segments, which is why the caller must start
                // deviation at 0.
                deviation = max_num(deviation, worst);
                break;
            }
            k *= 2;
        }
        // A segment adds its start and inner samples but leaves out its end, which the next
        // segment adds as its start. The last point follows after the loop, so no point is
        // doubled.
        out.push_back({p0, points[i]});
        for (std::uint32_t j = 1; j < k; ++j) out.push_back({p0 + j * dp / k, s[j]});
    }
    out.push_back({params[n - 1], points[n - 1]});
    return out;
}

std::vector<RefineParamSample> sample_uniform_afresh(const Curve& working, double t_first,
                                                     double t_last, double tol, double& deviation) {
    const double span = t_last - t_first;
    // A spline's range may run past its domain end when the edge crosses the seam, so splines are
    // evaluated periodically here. A falling range works too, with a negative span.
    const auto eval = [&](double t) {
        if (const auto* nc = std::get_if<Curve::Nurbs>(&working.kind)) {
            return nurbs_curve_point_periodic(nc->curve, t);
        }
        return curve_point(working, t);
    };
    // Begins with two chords, because the single chord of a full turn would join a point to
    // itself.
    std::uint32_t m = 2;
    std::vector<RefineParamSample> s;
    std::vector<RefineParamSample> previous;
    std::vector<RefineParamSample> mids;
    // Each doubling keeps the points of the last round, its samples and the midpoints it asked,
    // wherever their parameters come out to the same bits.
    const auto reuse = [](std::span<const RefineParamSample> from, std::size_t k, double t) {
        // Equal bits are required, so reuse saves evaluations without changing a sample.
        return k < from.size() &&
               std::bit_cast<std::uint64_t>(from[k].t) == std::bit_cast<std::uint64_t>(t);
    };
    for (;;) {
        s.assign(m + 1, RefineParamSample{});
        // Two chords over [0, 1] leave samples at 0, 0.5 and 1 and midpoints at 0.25 and 0.75;
        // with four chords, the even positions come from the samples and the odd ones from the
        // midpoints. If the last round stopped after 0.25, the one at 0.75 is evaluated now.
        for (std::uint32_t i = 0; i <= m; ++i) {
            const double t = t_first + i * span / m;
            if (i % 2 == 0 && reuse(previous, i / 2, t))
                s[i] = previous[i / 2];
            else if (i % 2 == 1 && reuse(mids, i / 2, t))
                s[i] = mids[i / 2];
            else
                s[i] = {t, eval(t)};
        }
        mids.clear();
        bool coarse = false;
        double worst = 0.0;
        for (std::uint32_t i = 0; i < m && !coarse; ++i) {
            const double t = t_first + (i + 0.5) * span / m;
            mids.push_back({t, eval(t)});
            const double d = segment_distance(mids.back().point, s[i].point, s[i + 1].point);
            coarse = d > tol;
            worst = max_num(worst, d);
        }
        if (!coarse || m >= kMaxSubChords) {
            deviation = worst;
            break;
        }
        m *= 2;
        // The finished round becomes the source for the next one. What s receives is overwritten
        // at once, so just its storage is reused.
        std::swap(previous, s);
    }
    return s;
}

// The passes over a body's faces refine the edges of one spline curve several times in a row,
// and a curve far longer than the tolerance takes tens of thousands of chords each time: the
// last samplings on this thread are kept, each with a copy of its curve and its numbers that a
// new call must match to the bit.
std::vector<RefineParamSample> sample_uniform(const Curve& working, double t_first, double t_last,
                                              double tol, double& deviation) {
    const auto* nc = std::get_if<Curve::Nurbs>(&working.kind);
    if (!nc) return sample_uniform_afresh(working, t_first, t_last, tol, deviation);
    struct Entry {
        NurbsCurve curve;
        // Bit patterns of the two range ends and the tolerance. The tolerance belongs to the key
        // because it decides how far the chords were split.
        std::array<std::uint64_t, 3> numbers;
        double deviation = 0.0;
        std::vector<RefineParamSample> samples;
    };
    constexpr std::size_t kEntries = 4;
    // One set per thread, so no lock is needed.
    thread_local std::array<std::unique_ptr<Entry>, kEntries> entries;
    thread_local std::size_t next = 0;
    const std::array<std::uint64_t, 3> numbers{std::bit_cast<std::uint64_t>(t_first),
                                               std::bit_cast<std::uint64_t>(t_last),
                                               std::bit_cast<std::uint64_t>(tol)};
    for (const auto& e : entries) {
        // The three numbers are compared first, which spares the comparison of whole curves in
        // most misses.
        if (e && e->numbers == numbers && nurbs_curve_same_bits(e->curve, nc->curve)) {
            deviation = e->deviation;
            return e->samples;
        }
    }
    double made_deviation = 0.0;
    std::vector<RefineParamSample> samples =
        sample_uniform_afresh(working, t_first, t_last, tol, made_deviation);
    deviation = made_deviation;
    auto& slot = entries[next];
    // The slots are replaced in turn, 0, 1, 2, 3 and 0 again. A hit does not move an entry back in
    // that order.
    next = (next + 1) % kEntries;
    slot = std::make_unique<Entry>(Entry{nc->curve, numbers, made_deviation, samples});
    return samples;
}

bool is_circle_or_ellipse(const Curve& c) {
    return std::holds_alternative<Curve::Circle>(c.kind) ||
           std::holds_alternative<Curve::Ellipse>(c.kind);
}

// Null for other kinds of curve, so half_turn_apart, which dereferences the result, must be called
// for a circle or ellipse.
const Frame* conic_frame(const Curve& c) {
    if (const auto* x = std::get_if<Curve::Circle>(&c.kind)) return &x->frame;
    if (const auto* x = std::get_if<Curve::Ellipse>(&c.kind)) return &x->frame;
    return nullptr;
}

// The edge's data on one face: from the memo when another trim of the edge made it, else from
// the edge's points inverted onto the surface (their end (u, v) kept in the memo).
SharedEdgeFaceData edge_data_on_face(const TrimJob::Polyline& job, const EdgeFace& face,
                                     double projection_limit) {
    const BoundaryMemo& memo = *job.memo;
    const std::vector<Vec3>& points = *job.points;
    const std::size_t n = points.size();
    SharedEdgeFaceData data;
    // An edge without a key is neither looked up nor stored, so its data is made afresh on each
    // call.
    if (job.edge_key) data = memo_edge_face_data(memo, *job.edge_key, face.surface_index);
    if (data) return data;
    std::optional<Point2> hint = refine_memo_get(memo, face.surface_index, points.front());
    std::vector<std::optional<Point2>> uvs(n);
    // A point that cannot be placed leaves a gap in uvs and the hint unchanged, so the next point
    // starts from the last one that was found.
    for (std::size_t i = 0; i < n; ++i) {
        uvs[i] = surface_uv_of_point_robust(*face.surface, points[i], hint, projection_limit);
        if (uvs[i]) hint = uvs[i];
    }
    // The ends have to be read before uvs is moved away below. The last point is recorded second,
    // so it becomes the surface's latest guess when it was found.
    if (uvs.front()) refine_memo_insert(memo, face.surface_index, points.front(), *uvs.front());
    if (uvs.back()) refine_memo_insert(memo, face.surface_index, points.back(), *uvs.back());
    data = std::make_shared<const EdgeFaceData>(
        edge_face_refine_data(job, *face.surface, std::move(uvs)));
    if (job.edge_key) memo_store_edge_face_data(memo, *job.edge_key, face.surface_index, data);
    return data;
}

// The surfaces the edge is refined against, with a hint for each, and (with the twist test)
// the largest need of any of them per segment of the polyline.
struct EdgeFacesAlong {
    // One entry per stored segment, where a value above 1 asks for bisection. It stays empty
    // without the twist test. The other two vectors run in parallel, a hint for each surface.
    std::vector<double> acc;
    std::vector<const Surface*> surfaces;
    std::vector<std::optional<Point2>> hints;
};

// Face data along the edge, the job's own face first.
EdgeFacesAlong edge_faces_along(bool twist_test, const TrimJob::Polyline& job,
                                double projection_limit) {
    EdgeFacesAlong along;
    if (!twist_test) {
        // Without the twist test the job's own surface is enough and no face data is computed.
        along.surfaces.push_back(job.surface);
        along.hints.push_back(std::nullopt);
        return along;
    }
    const BoundaryMemo& memo = *job.memo;
    const std::size_t n = job.points->size();
    std::vector<EdgeFace> faces{{job.surface_index, job.surface}};
    faces.insert(faces.end(), job.neighbours.begin(), job.neighbours.end());
    // Relies on the caller having checked for at least two points; with none, n - 1 would wrap
    // around.
    along.acc.assign(n - 1, 0.0);
    for (const EdgeFace& face : faces) {
        if (!face.surface) continue;
        const SharedEdgeFaceData data = edge_data_on_face(job, face, projection_limit);
        // A face may report fewer needs than there are segments, and those it leaves out count as
        // 0.
        for (std::size_t i = 0; i < std::min(n - 1, data->needs.size()); ++i) {
            along.acc[i] = max_num(along.acc[i], data->needs[i]);
        }
        along.surfaces.push_back(face.surface);
        std::optional<Point2> face_hint;
        // A hint is passed on just for data held in the memo, so an edge without a key starts with
        // none.
        if (job.edge_key && memo_edge_face_data(memo, *job.edge_key, face.surface_index)) {
            face_hint = data->first_uv;
        }
        along.hints.push_back(face_hint);
    }
    return along;
}

// Two points half a turn apart do not tell which half of the curve the edge is.
bool half_turn_apart(const Curve& curve, const Vec3& p0, const Vec3& pl) {
    const Frame& f = *conic_frame(curve);
    // The angle in the conic's own plane. On an ellipse it differs from the curve parameter in
    // general, but opposite points are half a turn apart in both.
    const auto angle = [&](const Vec3& p) {
        return std::atan2(dot(p - f.origin, f.y_axis), dot(p - f.origin, f.x_axis));
    };
    // Brought into one turn from 0 upwards, so ends at 350 and 170 degrees also give 180.
    double d = std::fmod(angle(pl) - angle(p0), 2.0 * std::numbers::pi);
    if (d < 0.0) d += 2.0 * std::numbers::pi;
    return std::fabs(d - std::numbers::pi) <= 1e-6;
}

// The curve's parameters at the edge's ends (a circle or ellipse resampled onto the edge in
// periodic.curve first); none for a curve of another kind, a line unless the faces twist, or
// ends the curve does not reach.
std::optional<std::pair<double, double>> edge_param_range(const Curve& curve,
                                                          const std::vector<Vec3>& points,
                                                          bool twisting, PeriodicCurve& periodic) {
    const Vec3 p0 = points.front();
    const Vec3 pl = points.back();
    if (const auto* line = std::get_if<Curve::Line>(&curve.kind)) {
        const Vec3 d = line->end - line->start;
        const double dd = dot(d, d);
        // A straight chord already matches its line, so a line needs parameters just for bisecting
        // where faces twist. A line of zero length has none.
        if (!twisting || !(dd > 0.0)) return std::nullopt;
        // Projections onto the line, 0 at its start and 1 at its end. An edge that reaches beyond
        // the stored line gives values outside [0, 1].
        return std::pair{dot(p0 - line->start, d) / dd, dot(pl - line->start, d) / dd};
    }
    if (is_circle_or_ellipse(curve)) {
        // The resampled curve replaces the one in periodic, so everything after this must evaluate
        // periodic.curve; the returned range does not belong to the curve passed in.
        periodic.curve = trimmed_edge_resample(curve, points);
        return curve_domain(periodic.curve);
    }
    if (std::holds_alternative<Curve::Parabola>(curve.kind) ||
        std::holds_alternative<Curve::Hyperbola>(curve.kind)) {
        const auto a = conic_param_of_point(curve, p0);
        const auto b = conic_param_of_point(curve, pl);
        if (!a || !b) return std::nullopt;
        return std::pair{*a, *b};
    }
    if (const auto* nc = std::get_if<Curve::Nurbs>(&curve.kind)) {
        const auto range = nurbs_polyline_param_range(nc->curve, points);
        if (!range) return std::nullopt;
        const auto [a, b] = *range;
        const auto [d0, d1] = nurbs_curve_domain(nc->curve);
        Vec3 qa;
        {
            const double span = d1 - d0;
            // A start past the domain end is moved back by one span: with the domain [0, 1], a =
            // 1.2 is evaluated at 0.2.
            qa = nurbs_curve_point(nc->curve, d1 + 1e-9 * std::fabs(span) < a ? a - span : a);
        }
        const Vec3 qb = nurbs_curve_point_periodic(nc->curve, b);
        // The returned pair runs from the edge's first point to its last, so it is turned round
        // when the point at b is nearer to that first point. On a tie, as for a full closed curve,
        // the order stays.
        if (distance(qa, p0) > distance(qb, p0)) return std::pair{b, a};
        return std::pair{a, b};
    }
    return std::nullopt;
}

// A spline that closes on itself is evaluated over its period.
void mark_closed_spline(PeriodicCurve& periodic) {
    const auto* wc = std::get_if<Curve::Nurbs>(&periodic.curve.kind);
    if (!wc) return;
    const auto [d0, d1] = nurbs_curve_domain(wc->curve);
    // The gap allowed between the ends scales with the curve: at a diagonal of 10 it is 1e-8. The
    // floor keeps the limit above zero for a curve shrunk to a point.
    const double diag = nine_point_diagonal(wc->curve, d0, d1);
    if (d1 > d0 && distance(nurbs_curve_point(wc->curve, d1), nurbs_curve_point(wc->curve, d0)) <=
                       1e-9 * max_num(diag, 1e-9)) {
        periodic.periodic = std::pair{d0, d1};
    }
}

// The curve sampled within tol: per segment of the edge's polyline where the key marks it and
// every point has a parameter on the curve, ascending; else uniformly over the range.
std::vector<RefineParamSample> sample_edge_curve(const TrimJob::Polyline& job,
                                                 const PeriodicCurve& periodic, double t_first,
                                                 double t_last, double tol,
                                                 double& sample_deviation) {
    const std::vector<Vec3>& points = *job.points;
    const std::size_t n = points.size();
    // Two points have no inner points to keep, so they go straight to uniform sampling.
    if (n >= 3 && job.key_marked != 0) {
        std::vector<double> params(n);
        bool complete = true;
        for (std::size_t i = 0; i < n && complete; ++i) {
            const auto t = curve_param_in_interval(periodic.curve, points[i], t_first, t_last);
            if (!t)
                complete = false;
            else
                params[i] = *t;
        }
        if (complete) {
            if (const auto* wc = std::get_if<Curve::Nurbs>(&periodic.curve.kind)) {
                // This runs before the unwrapping because its hints are parameters within the
                // domain. The check for order comes last, when the jump at the seam is gone.
                refine_nurbs_edge_params(wc->curve, points, params);
            }
            unwrap_closed_curve_params(periodic.periodic, params);
            if (strictly_monotonic(params))
                return sample_per_segment(periodic, points, params, tol, sample_deviation);
        }
    }
    sample_deviation = 0.0;
    return sample_uniform(periodic.curve, t_first, t_last, tol, sample_deviation);
}

// What the edge's stored points say of the sampled curve: whether its chords stand off it by
// more than what is left of tol, or else the first point that lies off the curve past the
// limit and how far.
struct ChordVerdict {
    // Complete just when off_point is empty, since the walk ends at the first point past the
    // limit.
    bool coarse = false;
    std::optional<std::size_t> off_point;
    double off_distance = 0.0;
};

ChordVerdict chords_coarse(const std::vector<Vec3>& points, const std::vector<Vec3>& sample_points,
                           double off_curve_limit, double fine_limit) {
    const std::size_t n = points.size();
    ChordVerdict out;
    // One cursor serves points and chord midpoints alike, which works because they are asked in
    // turn along the edge: a point, the middle of its chord, then the next point.
    WalkCursor cursor{0, sample_points};
    for (std::size_t i = 0; i < n; ++i) {
        const double d = cursor.distance_to(points[i]);
        if (d > off_curve_limit) {
            out.off_point = i;
            out.off_distance = d;
            return out;
        }
        // With a tolerance of 0.1 and samples up to 0.03 off the curve, the caller passes 0.07
        // here, so a midpoint 0.08 away marks the edge as coarse.
        if (i + 1 < n && cursor.distance_to((points[i] + points[i + 1]) * 0.5) > fine_limit) {
            out.coarse = true;
        }
    }
    return out;
}

// "[meshdbg face F] refine edge P0 .. PL: " and the rest, when the face is traced.
void trace_refinement(const Vec3& p0, const Vec3& pl, std::string_view rest) {
    const auto face = meshdbg_traced_face();
    if (!face) return;
    meshdbg_write(fmt::format("[meshdbg face {}] refine edge ({:.5f} {:.5f} {:.5f}) .. ({:.5f} "
                              "{:.5f} {:.5f}): {}",
                              *face, p0.x, p0.y, p0.z, pl.x, pl.y, pl.z, rest));
}

// The samples' points, each segment whose faces twist along it more than the tolerance allows
// bisected.
std::vector<Vec3> bisect_twisting_samples(const PeriodicCurve& periodic,
                                          const std::vector<RefineParamSample>& samples,
                                          const std::vector<double>& twist,
                                          const TwistFaces& twist_faces, double tol) {
    std::vector<Vec3> output;
    output.reserve(samples.size());
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
        // The start goes in before the segment is bisected, so the points stay in order along the
        // edge. Its end is left to the next segment or to the line after the loop.
        output.push_back(samples[k].point);
        if (k < twist.size() && twist[k] > 1.0) {
            bisect_twisting_segment(periodic, samples[k].t, samples[k + 1].t, samples[k].point,
                                    samples[k + 1].point, twist_faces, 4.0 * tol, 0, output);
        }
    }
    output.push_back(samples.back().point);
    return output;
}

}  // namespace

std::optional<std::vector<Vec3>> refine_edge_against_curve(bool twist_test,
                                                           const TrimJob::Polyline& job, double tol,
                                                           const Curve& curve) {
    if (!job.points || job.points->size() < 2 || !job.surface || !job.memo) return std::nullopt;
    const std::vector<Vec3>& points = *job.points;
    const std::size_t n = points.size();
    const Vec3 p0 = points.front();
    const Vec3 pl = points.back();

    // The first call with a positive tolerance fixes this value for the job, and later calls read
    // it back whatever their own tol. The projection limit for the face data therefore stays the
    // same, while the off-curve limit follows tol.
    const double job_tol = job.refinement_tolerance.write([&](double& t) {
        if (!(t > 0.0)) t = tol;
        return t;
    });
    const double slack = job.edge_tolerance;
    // With an edge tolerance of 0.01 and tol 0.1 the limit is 0.22.
    const double off_curve_limit = 2.0 * slack + 2.0 * tol;
    const double projection_limit = 2.0 * slack + 2.0 * job_tol;
    const EdgeFacesAlong along = edge_faces_along(twist_test, job, projection_limit);

    // Tested after the face data has been gathered, so a twist test without a positive tolerance
    // still leaves that data in the memo.
    if (!(tol > 0.0)) return std::nullopt;
    bool twisting = false;
    for (const double a : along.acc) twisting = twisting || a > 1.0;
    if (n == 2 && is_circle_or_ellipse(curve) && half_turn_apart(curve, p0, pl))
        return std::nullopt;

    // Holds its own copy of the curve. edge_param_range may replace that copy, so the check for a
    // closed spline has to follow it.
    PeriodicCurve periodic{std::nullopt, job.key_marked != 0, curve};
    const auto range = edge_param_range(curve, points, twisting, periodic);
    if (!range) return std::nullopt;
    const auto [t_first, t_last] = *range;
    // An empty range would put all samples on one point.
    if (t_first == t_last) return std::nullopt;
    mark_closed_spline(periodic);

    double sample_deviation = 0.0;
    std::vector<RefineParamSample> samples =
        sample_edge_curve(job, periodic, t_first, t_last, tol, sample_deviation);
    std::vector<Vec3> sample_points;
    sample_points.reserve(samples.size());
    for (const RefineParamSample& s : samples) sample_points.push_back(s.point);

    // A stored chord is measured against the new polyline, which itself stands up to its own
    // sampling deviation off the curve: the two together must stay within tol of the curve.
    const ChordVerdict verdict =
        chords_coarse(points, sample_points, off_curve_limit, max_num(tol - sample_deviation, 0.0));
    // This must be asked before coarse, which may be unfinished when a point lies off the curve.
    if (verdict.off_point) {
        trace_refinement(p0, pl,
                         fmt::format("kept as stored -- stored point {} stands {} off the exact "
                                     "curve (over {}), the curve says nothing of this edge",
                                     *verdict.off_point, fmt_plain(verdict.off_distance),
                                     fmt_plain(off_curve_limit)));
        return std::nullopt;
    }
    const bool coarse = verdict.coarse;
    if (!twisting && !coarse) {
        trace_refinement(p0, pl,
                         fmt::format("kept as stored ({} points): fine enough and no face twists "
                                     "along it",
                                     n));
        return std::nullopt;
    }

    if (!coarse) {
        // Chords fine enough: the edge's own points stand, at their parameters on the curve.
        samples.clear();
        // Here a face twists, and the bisection needs a parameter for each stored point. If one
        // has none, the stored polyline stands.
        for (const Vec3& p : points) {
            const auto t = curve_param_in_interval(periodic.curve, p, t_first, t_last);
            if (!t) return std::nullopt;
            samples.push_back({*t, p});
        }
        sample_points = points;
    }

    std::vector<double> twist;
    // Three cases: nothing to bisect gives zeros; stored points that stand reuse the needs found
    // per stored segment, one for each pair of samples; a resampled edge has new segments, so its
    // needs are measured again.
    if (!twist_test || (coarse && !twisting)) {
        twist.assign(samples.size() - 1, 0.0);
    } else if (!coarse) {
        twist = along.acc;
    } else {
        twist = edge_segment_needs(sample_points, along.surfaces, along.hints, tol, slack);
    }
    std::vector<Vec3> output = bisect_twisting_samples(
        periodic, samples, twist, TwistFaces{along.surfaces, along.hints, tol, slack}, tol);
    if (curve_points_off_face(output, *job.surface, off_curve_limit)) {
        trace_refinement(p0, pl,
                         "kept as stored -- a point of the exact curve is off this face (walked "
                         "and cold), the curve is not on it");
        return std::nullopt;
    }
    // The stored ends are put back to the bit, because evaluating the curve there may round
    // differently and the edge would no longer meet its neighbours exactly.
    output.front() = p0;
    output.back() = pl;
    trace_refinement(p0, pl,
                     fmt::format("{} stored points refined to {} along the exact curve{}", n,
                                 output.size(), twisting ? " (a face twists along it)" : ""));
    return output;
}

// Evaluates the surface along a parameter curve and adds two offsets that fade out. The x and y of
// the curve point are the (u, v), which the offsets do not change, so the point returned may stand
// off the surface at those parameters.
EdgeStation face_curve_point_blended(const BlendedFaceCurve& context, double t) {
    const Vec3 c = curve_point(*context.pcurve, t);
    // Full weight at a, falling to none at b and clamped beyond both: a = 0 and b = 0.25 give 0.5
    // at t = 0.125. It also works backwards, so a = 1 and b = 0.75 give 0.5 at t = 0.875. Equal
    // ends switch the offset off instead of dividing by zero.
    const auto ramp = [t](double a, double b) {
        if (a == b) return 0.0;
        return clamp_num(1.0 - (t - a) / (b - a), 0.0, 1.0);
    };
    const Vec3 s = surface_point(*context.surface, c.x, c.y);
    return {
        c.x, c.y,
        s + context.c0 * ramp(context.a0, context.b0) + context.c1 * ramp(context.a1, context.b1)};
}

}  // namespace quillmont
