// How the B-rep tables become the body's records.

#include <algorithm>
#include <compare>
#include <variant>

#include <fmt/format.h>

#include "quillmont-rhino3dm/archive/brep_records.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::rhino3dm {

namespace {

// The entry's polyline at t: held at its first point before the first parameter and at its last
// after the last, linear in between.
Vec3 polyline_point(const Curve3dm& e, double t) {
    // Both branches of TrimEvaluator have to give a point for whatever t is asked, so a curve with
    // no points answers with a default one instead of reading past an empty list.
    if (e.points.empty()) return Vec3{};
    Vec3 a = e.points[0];
    // Starting d at the first parameter makes span 0 on the first step, so a t at or before it
    // gives s = 0 and the first point. The same guard keeps repeated parameters from dividing by
    // zero. With parameters 0 and 2 and points (0,0) and (4,0), t = 0.5 gives s = 0.25 and (1,0).
    double d = e.params.empty() ? 0.0 : e.params[0];
    const std::size_t n = std::min(e.points.size(), e.params.size());
    for (std::size_t j = 0; j < n; ++j) {
        if (t <= e.params[j]) {
            const double span = e.params[j] - d;
            const double s = span > 0.0 ? (t - d) / span : 0.0;
            return a + (e.points[j] - a) * s;
        }
        a = e.points[j];
        d = e.params[j];
    }
    return e.points.back();
}

// Parameters that are missing, or whose last does not exceed the first, give 0 to 1, so the
// uniform seeds still span a real interval.
std::pair<double, double> entry_range(const Curve3dm& e) {
    if (!e.params.empty() && e.params.front() < e.params.back())
        return {e.params.front(), e.params.back()};
    return {0.0, 1.0};
}

// The trim curve at t: its exact form when it has one, else its polyline.
struct TrimEvaluator {
    // Held by reference, so the curve must outlive the evaluator.
    const Curve3dm& entry;
    std::optional<Curve> exact;

    Vec3 operator()(double t) const {
        return exact ? curve_point(*exact, t) : polyline_point(entry, t);
    }
};

// Plain < is no valid ordering for std::sort once a NaN is present; strong_order ranks every
// double. It also tells -0.0 from 0.0, so both stay.
void sort_unique(std::vector<double>& v) {
    std::sort(v.begin(), v.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
    v.erase(std::unique(v.begin(), v.end(),
                        [](double a, double b) { return std::strong_order(a, b) == 0; }),
            v.end());
}

// Picks the parameters at which the trim, lifted onto the surface, is followed closely by straight
// pieces. The seeds must be ascending, since the first and last are taken as the range and
// neighbours as segments.
std::vector<ParamSample> flatten_trim_on_surface(const TrimEvaluator& trim, const Surface& surface,
                                                 const std::vector<double>& seeds) {
    if (seeds.empty()) return {};
    const auto at = [&](double t) {
        const Vec3 uv = trim(t);
        return surface_point(surface, uv.x, uv.y);
    };
    // Nine evenly spaced points give a rough box of the lifted curve. The tolerance is a
    // thousandth of its diagonal, so a box 50 across allows 0.05; the 1e-9 floor keeps it above
    // zero when the points coincide.
    const double a = seeds.front();
    const double b = seeds.back();
    Vec3 lo = at(a), hi = lo;
    for (int k = 1; k <= 8; ++k) {
        const Vec3 p = at(a + k * (b - a) / 8.0);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const double tolerance = std::max(distance(lo, hi), 1e-9) * 0.001;
    if (seeds.size() == 1) return {{a, at(a)}};
    std::vector<ParamSample> samples;
    samples.reserve(seeds.size());
    for (const double t : seeds) samples.push_back({t, at(t)});
    // A pass splits a segment at most once, so eight passes turn one segment into at most 256 and
    // bound the work on a curve that never settles.
    for (int pass = 0; pass < 8; ++pass) {
        std::vector<ParamSample> next;
        next.reserve(samples.size() * 2);
        bool inserted = false;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            next.push_back(samples[k]);
            if (k + 1 == samples.size()) break;
            const ParamSample& p = samples[k];
            const ParamSample& q = samples[k + 1];
            // Written as a negation so that a NaN distance also leaves the segment unsplit.
            if (!(distance(p.point, q.point) > tolerance)) continue;
            const double tm = 0.5 * (p.t + q.t);
            const Vec3 pm = at(tm);
            if (distance(pm, midpoint(p.point, q.point)) > tolerance) {
                next.push_back({tm, pm});
                inserted = true;
            }
        }
        samples = std::move(next);
        if (!inserted) break;
    }
    return simplify_sampled_curve(samples, tolerance);
}

// Works from the stored entry and returns a polyline in the surface's parameter space; the surface
// only decides where samples are needed.
Curve resample(const Curve3dm& entry, const Surface& surface) {
    const auto [t0, t1] = entry_range(entry);
    std::vector<double> uniform;
    // Twelve steps make thirteen seeds with the end value added below: a range of 0 to 6 gives 0,
    // 0.5, 1 and so on up to 6.
    for (int k = 0; k < 12; ++k) uniform.push_back(t0 + k * (t1 - t0) / 12.0);
    uniform.push_back((t1 - t0) + t0);
    TrimEvaluator trim{entry, std::nullopt};
    if (entry.nurbs) {
        trim.exact = Curve{Curve::Nurbs{*entry.nurbs}};
    } else if (entry.exact) {
        trim.exact = *entry.exact;
    }
    std::vector<double> seeds;
    // An exact form can be evaluated anywhere, so even seeds are enough. A polyline bends at its
    // own parameters, so these join the seeds, and the merged list must be sorted before it is
    // flattened.
    if (trim.exact) {
        seeds = uniform;
    } else {
        seeds = entry.params;
        seeds.insert(seeds.end(), uniform.begin(), uniform.end());
        sort_unique(seeds);
    }
    std::vector<double> params;
    for (const ParamSample& s : flatten_trim_on_surface(trim, surface, seeds))
        params.push_back(s.t);
    // Simplification may drop a polyline's own vertices; adding their parameters back keeps every
    // stored corner in the result.
    if (!trim.exact) params.insert(params.end(), entry.params.begin(), entry.params.end());
    sort_unique(params);
    std::vector<Vec3> points;
    points.reserve(params.size());
    for (const double t : params) points.push_back(trim(t));
    return Curve{Curve::Sampled{std::move(points), std::move(params)}};
}

// Loop and face indices were stored signed; a negative one reads back as itself.
std::int64_t signed_index(std::uint64_t i) {
    return static_cast<std::int64_t>(i);
}

}  // namespace

Curve curve3dm_to_sampled(Curve3dm curve) {
    return Curve{Curve::Sampled{std::move(curve.points), std::move(curve.params)}};
}

// Falls from the exact form to the joined NURBS to the polyline. A missing entry still yields a
// curve, so positions in the space curve table stay as stored and edges can refer to them by
// index.
Curve curve3dm_to_space_curve(const std::optional<Curve3dm>& entry) {
    if (!entry) return Curve{Curve::Unsupported{"a 3d curve openNURBS wrote and this cannot read"}};
    if (entry->exact) return *entry->exact;
    if (entry->joined_nurbs) return Curve{Curve::Nurbs{*entry->joined_nurbs}};
    return curve3dm_to_sampled(*entry);
}

// Runs before the indices are checked, so each one is tested here and a bad one leaves that trim's
// ends unset.
void complete_3dm_trims(TrimmedBrep& body, const BrepTrims3dm& trims,
                        const std::vector<BrepVertex3dm>& vertices,
                        const std::vector<std::optional<std::uint64_t>>& edges) {
    body.trims = trims.trims;
    for (std::size_t i = 0; i < body.trims.size() && i < trims.vertices.size(); ++i) {
        const auto [v0, v1] = trims.vertices[i];
        if (!v0 || !v1 || *v0 >= vertices.size() || *v1 >= vertices.size()) continue;
        const BrepVertex3dm& a = vertices[*v0];
        const BrepVertex3dm& b = vertices[*v1];
        body.trim_ends[i] = std::pair{a.point, b.point};
        const double tolerance = std::max(a.tolerance, b.tolerance);
        // An edge keeps the largest tolerance of the vertices its trims end at: if it holds 0.01,
        // ends of 0.002 and 0.02 raise it to 0.02. A vertex tolerance of 0 means none was usable,
        // so it sets nothing.
        if (const auto key = body.trims[i].edge; key && tolerance > 0.0) {
            double& now = body.edge_tolerances[*key];
            now = std::max(now, tolerance);
        }
    }
    for (BrepTrim& trim : body.trims) {
        trim.space_curve = std::nullopt;
        // A trim reaches its space curve through its edge: with edge 3, and edges[3] holding 5, it
        // gets curve 5. When the edge table came back empty, no trim gets one.
        if (trim.edge && *trim.edge < edges.size()) trim.space_curve = edges[*trim.edge];
    }
}

// Needs the body's faces, loops, trims and surfaces in place, and entries numbered like
// body.pcurves. It precedes the index check, so references out of range are passed over here.
void resample_3dm_trim_curves(TrimmedBrep& body,
                              const std::vector<std::optional<Curve3dm>>& entries) {
    for (const BrepFace& face : body.faces) {
        if (!face.surface || *face.surface >= body.surfaces.size() || !body.surfaces[*face.surface])
            continue;
        const Surface& surface = *body.surfaces[*face.surface];
        for (const std::uint64_t l : face.loops) {
            if (l >= body.loops.size()) continue;
            for (const std::uint64_t t : body.loops[l].trims) {
                if (t >= body.trims.size()) continue;
                const auto c = body.trims[t].pcurve;
                if (!c || *c >= entries.size() || !entries[*c] || *c >= body.pcurves.size())
                    continue;
                // Each call starts from the stored entry, so a curve shared by several trims is
                // not resampled from an earlier result; the last face visited decides its samples.
                body.pcurves[*c] = resample(*entries[*c], surface);
            }
        }
    }
}

// A face without a surface and a trim without a curve pass, as a negative index was already turned
// into none for them. Loop and trim lists keep negatives: -1 becomes 18446744073709551615, exceeds
// any table size and is refused, and the message prints it as -1.
Read3dm<void> check_3dm_brep_indices(const TrimmedBrep& body) {
    for (const BrepFace& face : body.faces) {
        if (face.surface && *face.surface >= body.surfaces.size())
            return parse_failure(fmt::format(
                "a face sits on surface {} of {}, so the tables were not read in the order they "
                "were written",
                *face.surface, body.surfaces.size()));
        for (const std::uint64_t l : face.loops)
            if (l >= body.loops.size())
                return parse_failure(
                    fmt::format("a face names loop {} of {}", signed_index(l), body.loops.size()));
    }
    for (const BrepLoop& loop : body.loops)
        for (const std::uint64_t t : loop.trims)
            if (t >= body.trims.size())
                return parse_failure(
                    fmt::format("a loop names trim {} of {}", signed_index(t), body.trims.size()));
    for (const BrepTrim& trim : body.trims)
        if (trim.pcurve && *trim.pcurve >= body.pcurves.size())
            return parse_failure(
                fmt::format("a trim names curve {} of {}", *trim.pcurve, body.pcurves.size()));
    return {};
}

}  // namespace quillmont::rhino3dm
