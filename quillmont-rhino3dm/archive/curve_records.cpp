/*
 * Decodes curve records into Curve3dm values that carry sampled points with parameters, Bezier
 * segments and, where available, an exact or NURBS form. read_3dm_curve picks a reader by class
 * id; the poly curve reader calls read_3dm_nested_curve for its segments, which comes back to
 * read_3dm_curve one level deeper. Fields must be read in stored order, since each read moves the
 * cursor. The class readers answer with none on bad data, while the knot, control vertex and
 * nested curve readers return an error with a message.
 */
#include "quillmont-rhino3dm/archive/curve_records.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-rhino3dm/archive/class_chunk.hpp"
#include "quillmont-rhino3dm/archive/class_ids.hpp"
#include "quillmont/conic.hpp"
#include "quillmont/curve_to_nurbs.hpp"
#include "quillmont/nurbs/bezier_conversion.hpp"

namespace quillmont::rhino3dm {

namespace {

// The record's major version is 1.
bool version_one(Cursor3dm& c) {
    // The major version is the upper half of one byte: 0x10 to 0x1F pass, 0x20 does not. The byte
    // is consumed either way.
    const auto version = c.read_u8();
    return version && (*version >> 4) == 1;
}

std::optional<Vec3> curve_point3(Cursor3dm& c) {
    const auto p = c.read_point3();
    if (!p) return std::nullopt;
    return vec3_of(*p);
}

std::optional<double> curve_number(Cursor3dm& c) {
    const auto x = c.read_f64();
    if (!x) return std::nullopt;
    return *x;
}

// Count times per-item bytes, saturated, so that the wanted size of a short read is never a
// wrapped one.
std::uint64_t bytes_for(std::uint64_t count, std::uint64_t each) {
    if (each != 0 && count > std::numeric_limits<std::uint64_t>::max() / each)
        return std::numeric_limits<std::uint64_t>::max();
    return count * each;
}

// Expects a count from read_count, so not negative. The size is checked before the reserve, which
// keeps a false count from asking for memory the record could not fill, and lets the loop
// dereference each read without a test.
Read3dm<std::vector<double>> read_doubles(Cursor3dm& c, std::int32_t count) {
    if (auto ok = c.need(bytes_for(static_cast<std::uint64_t>(count), 8)); !ok)
        return tl::unexpected(ok.error());
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < count; ++k) out.push_back(*c.read_f64());
    return out;
}

// A fallback only: curves that already have Bezier segments are left alone. Four points give three
// straight cubics; with none or one the loop does not run, as it starts at 1 rather than
// subtracting from the size.
void straight_beziers(Curve3dm& curve) {
    if (!curve.beziers.empty()) return;
    for (std::size_t k = 1; k < curve.points.size(); ++k)
        curve.beziers.push_back(straight_cubic(curve.points[k - 1], curve.points[k]));
}

std::optional<Curve3dm> read_line(Cursor3dm& c) {
    if (!version_one(c)) return std::nullopt;
    const auto from = curve_point3(c);
    const auto to = curve_point3(c);
    const auto t0 = curve_number(c);
    const auto t1 = curve_number(c);
    // The four reads are tested together, before any of them is dereferenced.
    if (!from || !to || !t0 || !t1) return std::nullopt;
    Curve3dm curve;
    // A degree 1 curve with two poles takes 2 + 1 + 1 = 4 knots, so each end parameter is doubled.
    // If the validity test refuses the result, the line is still returned with its exact form and
    // points.
    NurbsCurve nurbs = nurbs_curve_new(1, {*from, *to}, std::nullopt, {*t0, *t0, *t1, *t1});
    if (nurbs_curve_is_valid(nurbs)) curve.nurbs = std::move(nurbs);
    curve.exact = Curve{Curve::Line{*from, *to}};
    curve.points = {*from, *to};
    curve.params = {*t0, *t1};
    straight_beziers(curve);
    return curve;
}

std::optional<Curve3dm> read_arc(Cursor3dm& c) {
    if (!version_one(c)) return std::nullopt;
    Frame frame;
    const auto origin = curve_point3(c);
    const auto x = curve_point3(c);
    const auto y = curve_point3(c);
    const auto z = curve_point3(c);
    // The 32 bytes after the four vectors, and the 72 after the radius, are not used but must be
    // passed to reach the numbers behind them.
    if (!origin || !x || !y || !z || !c.skip(32)) return std::nullopt;
    const auto radius = curve_number(c);
    if (!radius || !c.skip(72)) return std::nullopt;
    const auto a0 = curve_number(c);
    const auto a1 = curve_number(c);
    const auto t0 = curve_number(c);
    const auto t1 = curve_number(c);
    if (!a0 || !a1 || !t0 || !t1) return std::nullopt;
    frame = Frame{*origin, *x, *y, *z};
    Curve3dm curve;
    curve.exact = Curve{Curve::Circle{*radius, *a0, *a1, frame}};
    const double sweep = *a1 - *a0;
    for (const ParamSample& s : ellipse_arc_points(frame, *radius, *radius, *a0, *a1)) {
        // Samples are parameterised by angle, and the curve by t0 to t1. With angles 0 to 2 and a
        // domain of 10 to 20, a sample at 0.5 has f = 0.25 and gets 12.5. A zero sweep puts every
        // sample at t0 instead of dividing by zero.
        const double f = sweep != 0.0 ? (s.t - *a0) / sweep : 0.0;
        curve.points.push_back(s.point);
        curve.params.push_back(f * (*t1 - *t0) + *t0);
    }
    curve.beziers = arc_to_beziers(*origin, *x, *y, *radius, *radius, *a0, *a1);
    return curve;
}

// k / divisor for k from start up to end.
std::vector<double> uniform_parameters(std::uint64_t start, std::uint64_t end, double divisor) {
    std::vector<double> out;
    for (std::uint64_t k = start; k < end; ++k) out.push_back(static_cast<double>(k) / divisor);
    return out;
}

std::optional<Curve3dm> read_polyline(Cursor3dm& c) {
    if (!version_one(c)) return std::nullopt;
    const auto n = c.read_count("a polyline's points");
    // Each point takes three doubles, 24 bytes. Checking the whole block first bounds the reserve
    // and makes the dereference in the loop valid.
    if (!n || !c.need(bytes_for(static_cast<std::uint64_t>(*n), 24))) return std::nullopt;
    Curve3dm curve;
    curve.points.reserve(static_cast<std::size_t>(*n));
    for (std::int32_t k = 0; k < *n; ++k) curve.points.push_back(*curve_point3(c));
    const auto m = c.read_count("a polyline's parameters");
    if (!m) return std::nullopt;
    auto params = read_doubles(c, *m);
    if (!params) return std::nullopt;
    if (params->size() == curve.points.size()) {
        curve.params = std::move(*params);
    } else {
        const auto count = static_cast<std::uint64_t>(*n);
        // When the stored parameters do not match the points in number, they are replaced by even
        // steps from 0 to 1: five points get 0, 0.25, 0.5, 0.75, 1. A single point divides by 1,
        // not by 0.
        curve.params = uniform_parameters(0, count, static_cast<double>(count > 1 ? count - 1 : 1));
    }
    straight_beziers(curve);
    return curve;
}

std::optional<Curve3dm> read_nurbs(Cursor3dm& c) {
    if (!version_one(c)) return std::nullopt;
    const auto dimension = c.read_count("a curve's dimension");
    // Each read runs only if the one before it succeeded; otherwise a placeholder 0 stands in, and
    // the test below rejects the record because of the earlier failure.
    const auto rational = dimension ? c.read_i32() : Read3dm<std::int32_t>{0};
    const auto order = rational ? c.read_count("a curve's order") : Read3dm<std::int32_t>{0};
    const auto poles = order ? c.read_count("a curve's poles") : Read3dm<std::int32_t>{0};
    if (!dimension || !rational || !order || !poles || *order < 2) return std::nullopt;
    // These 56 bytes are not used; they lie between the counts and the knots.
    if (!c.skip(8) || !c.skip(48)) return std::nullopt;
    auto knots = read_3dm_knots(c, *order, *poles);
    // The pole count is stored again before the control vertices and is read here only to get past
    // it.
    if (!knots || !c.read_count("a curve's poles")) return std::nullopt;
    auto cvs = read_3dm_control_vertices(c, static_cast<std::uint64_t>(*poles), *dimension,
                                         *rational != 0);
    if (!cvs) return std::nullopt;
    const std::size_t degree = static_cast<std::size_t>(*order - 1);
    NurbsCurve nurbs =
        nurbs_curve_new(degree, std::move(cvs->poles), std::move(cvs->weights), std::move(*knots));
    // Must come before the knots are indexed below.
    if (!nurbs_curve_is_valid(nurbs)) return std::nullopt;
    Curve3dm curve;
    // The curve's domain runs from knots[degree] to knots[pole count]. A cubic with four poles has
    // eight knots, and its domain is knots[3] to knots[4].
    const double t0 = nurbs.knots[degree];
    const double t1 = nurbs.knots[nurbs.poles.size()];
    for (const ParamSample& s : flatten_nurbs_curve(nurbs, t0, t1)) {
        curve.points.push_back(s.point);
        curve.params.push_back(s.t);
    }
    for (const BezierSpan& span : nurbs_curve_to_beziers(nurbs))
        curve.beziers.push_back(span.segment);
    // The exact form takes a copy, so it has to be set before nurbs is moved from on the next
    // line.
    curve.exact = Curve{Curve::Nurbs{nurbs}};
    curve.nurbs = std::move(nurbs);
    // Has an effect only if the conversion above gave no spans.
    straight_beziers(curve);
    return curve;
}

// The segment's Bezier spans placed over [a, b] of the poly curve; none when the segment has no
// cubic-or-lower NURBS form over a proper domain.
std::optional<std::vector<BezierSpan>> segment_beziers_in_span(const Curve3dm& segment, double a,
                                                               double b) {
    // Declared out here because form may point into it until the function returns.
    std::optional<NurbsCurve> converted;
    const NurbsCurve* form = segment.nurbs          ? &*segment.nurbs
                             : segment.joined_nurbs ? &*segment.joined_nurbs
                                                    : nullptr;
    if (!form && segment.exact) {
        converted = curve_to_nurbs(*segment.exact);
        if (converted) form = &*converted;
    }
    // The size comparison keeps the knot index at the pole count within the vector.
    if (!form || form->degree > 3 || form->knots.size() <= form->poles.size()) return std::nullopt;
    const double d0 = form->knots[form->degree];
    const double d1 = form->knots[form->poles.size()];
    // Written as a negation so that a NaN bound is refused too, along with an empty or reversed
    // domain; the division below relies on it.
    if (!(d0 < d1)) return std::nullopt;
    std::vector<BezierSpan> spans = nurbs_curve_to_beziers(*form);
    for (BezierSpan& span : spans) {
        // Maps the segment's domain linearly onto [a, b]. A span 0 to 1 of the domain 0 to 2,
        // placed on [5, 6], becomes 5 to 5.5.
        span.t0 = (span.t0 - d0) / (d1 - d0) * (b - a) + a;
        span.t1 = (span.t1 - d0) / (d1 - d0) * (b - a) + a;
    }
    return spans;
}

std::optional<Curve3dm> read_poly_curve(Cursor3dm& c, int depth) {
    // Poly curves can hold poly curves, so this limit is what stops the recursion on deeply nested
    // data.
    if (depth >= kMaxCurveNesting) return std::nullopt;
    if (!c.skip(1)) return std::nullopt;
    const auto count = c.read_count("a poly curve");
    if (!count || !c.skip(8) || !c.skip(48)) return std::nullopt;
    const auto m = c.read_count("a poly curve's parameters");
    if (!m) return std::nullopt;
    const auto params = read_doubles(c, *m);
    if (!params) return std::nullopt;
    Curve3dm curve;
    // Starts as an engaged, empty list. The first segment without usable spans resets it, and it
    // stays off for the rest, so a joined curve is made only from a complete set of segments.
    std::optional<std::vector<BezierSpan>> joined{std::in_place};
    for (std::int32_t i = 0; i < *count; ++i) {
        auto segment = read_3dm_nested_curve(c, depth + 1);
        // One unreadable segment makes the whole poly curve unreadable.
        if (!segment) return std::nullopt;
        const auto at = static_cast<std::size_t>(i);
        // Segment i covers the stored interval from params[i] to params[i + 1] if that increases,
        // otherwise [i, i + 1]. With parameters 0, 5, 9, segment 1 covers 5 to 9; with no
        // parameters it covers 1 to 2.
        double a = i, b = i + 1.0;
        if (at + 1 < params->size() && (*params)[at + 1] > (*params)[at])
            a = (*params)[at], b = (*params)[at + 1];
        if (joined) {
            auto spans = segment_beziers_in_span(*segment, a, b);
            if (spans) {
                joined->insert(joined->end(), spans->begin(), spans->end());
            } else {
                joined.reset();
            }
        }
        // The segment's own parameter range, or 0 to 1 when it has none that increases.
        double v = 0.0, u = 1.0;
        if (!segment->params.empty() && segment->params.back() > segment->params.front())
            v = segment->params.front(), u = segment->params.back();
        const std::size_t n = std::min(segment->points.size(), segment->params.size());
        for (std::size_t j = 0; j < n; ++j) {
            const double s = u - v > 0.0 ? (segment->params[j] - v) / (u - v) : 0.0;
            const double t = s * (b - a) + a;
            // Keeps the parameters strictly increasing and drops the repeated point at a joint: if
            // one segment ends at 5 and the next starts at 5, the second sample at 5 is left out.
            if (!curve.params.empty() && curve.params.back() >= t) continue;
            curve.points.push_back(segment->points[j]);
            curve.params.push_back(t);
        }
        curve.beziers.insert(curve.beziers.end(), segment->beziers.begin(), segment->beziers.end());
    }
    if (curve.points.size() < 2) return std::nullopt;
    if (joined) curve.joined_nurbs = beziers_to_nurbs_curve(*joined);
    straight_beziers(curve);
    return curve;
}

}  // namespace

// Accepts the same ids as read_3dm_curve dispatches on; a class added to one belongs in the other
// as well.
bool is_3dm_curve_class(const Uuid3dm& id) {
    return id == kLineCurveClass || id == kArcCurveClass || id == kPolylineCurveClass ||
           id == kPolyCurveClass || id == kNurbsCurveClass || id == kNurbsCurveClassToo;
}

// The cursor is taken by value, so the caller's position does not move. Only poly curves use
// depth.
std::optional<Curve3dm> read_3dm_curve(const Uuid3dm& id, Cursor3dm data, int depth) {
    if (id == kLineCurveClass) return read_line(data);
    if (id == kArcCurveClass) return read_arc(data);
    if (id == kPolylineCurveClass) return read_polyline(data);
    if (id == kPolyCurveClass) return read_poly_curve(data, depth);
    if (id == kNurbsCurveClass || id == kNurbsCurveClassToo) return read_nurbs(data);
    return std::nullopt;
}

Read3dm<Curve3dm> read_3dm_nested_curve(Cursor3dm& c, int depth) {
    // The class chunk is read through a copy. The caller's cursor stays put while the curve is
    // decoded and then passes one whole chunk, however much of the content the decoder used.
    Cursor3dm look = c;
    TRY_3DM(klass, read_3dm_class_chunk(look));
    if (!*klass) return parse_failure("a curve was expected here");
    auto curve = read_3dm_curve((*klass)->class_id, (*klass)->data, depth);
    if (!curve)
        return parse_failure(std::string("a curve of class ") + class_text_3dm((*klass)->class_id));
    TRY_3DM(passed, c.read_chunk());
    return std::move(*curve);
}

Read3dm<std::vector<double>> read_3dm_knots(Cursor3dm& c, std::int32_t order, std::int32_t poles) {
    TRY_3DM(count, c.read_count("a knot vector"));
    // The sum is formed in 64 bits because two large 32-bit counts could overflow. A cubic (order
    // 4) with four poles stores 4 + 4 - 2 = 6 knots.
    if (std::int64_t{*count} != std::int64_t{order} + poles - 2)
        return parse_failure("a knot vector does not fit its order and poles");
    // Returned early because front and back below need at least one stored knot.
    if (*count == 0) return std::vector<double>{0.0, 1.0};
    TRY_3DM(stored, read_doubles(c, *count));
    std::vector<double> knots;
    knots.reserve(stored->size() + 2);
    // The archive leaves out one knot at each end, so the first and last are repeated: 0 0 0 1 1 1
    // becomes 0 0 0 0 1 1 1 1, which is order plus poles in number.
    knots.push_back(stored->front());
    knots.insert(knots.end(), stored->begin(), stored->end());
    knots.push_back(stored->back());
    return knots;
}

Read3dm<ControlVertices3dm> read_3dm_control_vertices(Cursor3dm& c, std::uint64_t count,
                                                      std::int32_t dimension, bool rational) {
    const std::uint64_t cv_size = static_cast<std::uint64_t>(dimension) + (rational ? 1 : 0);
    // Both products saturate, so an impossible size is refused here rather than wrapping to a
    // small one that would pass.
    if (auto ok = c.need(bytes_for(bytes_for(count, cv_size), 8)); !ok)
        return tl::unexpected(ok.error());
    ControlVertices3dm out;
    out.poles.reserve(count);
    if (rational) out.weights.emplace().reserve(count);
    // The weight follows the coordinates, so in two dimensions it sits in slot 2 and in three
    // dimensions in slot 3.
    const std::size_t weight_slot = static_cast<std::size_t>(std::min(dimension, 3));
    for (std::uint64_t k = 0; k < count; ++k) {
        double slot[4] = {0.0, 0.0, 0.0, 0.0};
        for (std::uint64_t j = 0; j < cv_size; ++j) {
            const double x = *c.read_f64();
            // Coordinates beyond the fourth are still read, to keep the cursor in step, but are
            // dropped.
            if (j < 4) slot[j] = x;
        }
        const double w = rational ? slot[weight_slot] : 1.0;
        // Rational vertices are stored multiplied by their weight: 2, 4, 6 with weight 2 gives the
        // pole 1, 2, 3. A zero weight leaves the coordinates as stored instead of dividing by
        // zero.
        const double scale = w != 0.0 ? 1.0 / w : 1.0;
        Vec3 p{slot[0] * scale, slot[1] * scale, slot[2] * scale};
        // Below three dimensions a slot may hold the weight instead of a coordinate, so the unused
        // axes are set to zero.
        if (dimension < 2) p.y = 0.0;
        if (dimension < 3) p.z = 0.0;
        out.poles.push_back(p);
        if (rational) out.weights->push_back(w);
    }
    return out;
}

std::vector<ParamSample> flatten_nurbs_curve(const NurbsCurve& curve, double t0, double t1) {
    std::vector<ParamSample> samples;
    for (int k = 0; k <= 12; ++k) {
        // The last sample takes t1 itself, so rounding cannot move the end of the curve.
        const double t = k == 12 ? t1 : t0 + k * (t1 - t0) / 12.0;
        samples.push_back({t, nurbs_curve_point(curve, t)});
    }
    // Estimates the curve's size from points at eighths of the domain. The tolerance is a
    // thousandth of the box diagonal, 0.05 for a diagonal of 50, and the floor keeps it above zero
    // for a curve shrunk to a point.
    Vec3 lo = samples.front().point, hi = lo;
    for (int k = 0; k <= 8; ++k) {
        const Vec3 p = nurbs_curve_point(curve, t0 + k * (t1 - t0) / 8.0);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const double tolerance = std::max(distance(lo, hi), 1e-9) * 0.001;
    // Each pass can at most double the 12 starting intervals, so eight passes end with no more
    // than 12 * 256 + 1 = 3073 samples.
    for (int pass = 0; pass < 8; ++pass) {
        std::vector<ParamSample> next;
        next.reserve(samples.size() * 2);
        bool inserted = false;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            next.push_back(samples[k]);
            if (k + 1 == samples.size()) break;
            const ParamSample& a = samples[k];
            const ParamSample& b = samples[k + 1];
            // Chords no longer than the tolerance are not split, which avoids refining detail too
            // small to matter.
            if (!(distance(a.point, b.point) > tolerance)) continue;
            const double tm = 0.5 * (a.t + b.t);
            const Vec3 pm = nurbs_curve_point(curve, tm);
            // Compares the point at the middle parameter with the middle of the chord. A straight
            // stretch travelled at uneven speed can therefore be split too; the simplification at
            // the end works on all the samples gathered.
            if (distance(pm, midpoint(a.point, b.point)) > tolerance) {
                next.push_back({tm, pm});
                inserted = true;
            }
        }
        samples = std::move(next);
        // With nothing inserted the next pass would test the same chords again, so the loop can
        // stop.
        if (!inserted) break;
    }
    return simplify_sampled_curve(samples, tolerance);
}

}  // namespace quillmont::rhino3dm
