/*
 * Turns IFC curve entities into lists of points that stand for the curve as a chain of straight
 * chords. ifc_curve_points looks at the entity's type and hands over to one reader per kind;
 * trimmed and composite curves call back into it with a depth one higher, which is what bounds the
 * recursion. Circles and ellipses, whole or trimmed, end in conic_arc, which picks the number of
 * chords from the size of the curve. The arena is only read and no state is kept between calls.
 * Failures come back as views of string literals, so a message needs no owner; a new one must
 * outlive the call in the same way.
 */
#include "quillmont-ifc/curves/curve_points.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-platform/saturate_cast.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::ifc {

namespace {

std::optional<EntityRef> resolve(const EntityArena& arena, std::uint64_t name) {
    return step::arena_resolve_id(arena, name);
}

// A conic whose Position is missing or not a reference is drawn in the identity frame, around the
// origin, and is not refused.
Transform position_of(const EntityArena& arena, EntityRef curve) {
    const StepValue p = step::instance_attr(curve, "Position");
    if (!p.is(StepValue::Reference)) return Transform::identity();
    return ifc_axis_placement(arena, p.reference_name());
}

// The farthest a chord may stand off its arc, in metres, and the most segments per turn that
// this asks of a big circle. A fixed count per turn is a fixed angle: at 32 a wall of 15 m
// radius is drawn 35 mm inside its arc at each chord's middle, and an opening drawn for the true
// wall, reaching a few centimetres past its face, leaves a sliver of the wall standing.
constexpr double kMaxChordOffsetMetres = 1e-3;
// This caps only what the chord offset asks for. A settings count above 1024 still wins, because
// conic_segments_per_turn takes the larger of the two at the end.
constexpr double kMostSegmentsPerTurn = 1024.0;

// Segments per turn for a conic of the larger semi axis r, in units of `metres` each: the
// settings' count, or more where that count's chords would stand off the arc by more than
// kMaxChordOffsetMetres.
double conic_segments_per_turn(double r, double metres, std::uint32_t segments_per_turn) {
    // Fewer than three chords per turn would enclose no area, so a smaller setting is raised to 3.
    const double base = std::max<double>(segments_per_turn, 3);
    // For a file in millimetres `metres` is 0.001 and the allowed offset becomes 1 unit.
    const double offset = kMaxChordOffsetMetres / metres;  // in the conic's units
    // Written as a negated test so that NaN also ends here. With r above the offset, 1 - offset /
    // r lies between 0 and 1, where acos is defined; a conic smaller than the offset needs no
    // refinement.
    if (!(std::isfinite(r) && std::isfinite(offset) && offset > 0.0 && r > offset)) return base;
    // A chord of angle 2π/n stands r·(1 − cos(π/n)) off its arc.
    const double needed = std::ceil(kFullTurn / 2.0 / std::acos(1.0 - offset / r));
    // For a radius of 15 m the offset asks for 273 chords, so a setting of 32 is raised to 273.
    // From a radius of about 212 m the cap of 1024 takes over. It also catches the infinity that
    // arises when a huge r makes acos return 0.
    return std::max(base, std::min(needed, kMostSegmentsPerTurn));
}

// start + i·sweep/n for i = 0..n on the conic origin + a·cos t·x + b·sin t·y.
std::vector<Vec3> conic_points(const Transform& frame, double a, double b, double start,
                               double sweep, double per_turn) {
    // The chords are shared out by the part of a turn swept: a quarter turn at 32 per turn gets 8.
    const double wanted = std::ceil(std::abs(sweep) / kFullTurn * per_turn);
    // At least two chords, so that even a very short arc keeps a point between its ends.
    const std::uint64_t n = std::max<std::uint64_t>(saturate_cast<std::uint64_t>(wanted), 2);
    std::vector<Vec3> out;
    out.reserve(n + 1);
    for (std::uint64_t i = 0; i <= n; ++i) {
        // Each angle is worked out from i and not by adding a step to the last one, so rounding
        // does not pile up along the arc. For a full turn the last point falls on the first again,
        // up to rounding.
        const double t = start + (static_cast<double>(i) * sweep) / static_cast<double>(n);
        out.push_back(frame.origin + frame.x * (a * std::cos(t)) + frame.y * (b * std::sin(t)));
    }
    return out;
}

// The semi axes of a circle or an ellipse, or its message.
tl::expected<std::pair<double, double>, std::string_view> conic_axes(EntityRef curve) {
    // A type other than IFCCIRCLE is read as an ellipse, so callers must have checked the type
    // first. The sign of the axes is not checked here.
    if (step::entity_type_name(curve) == "IFCCIRCLE") {
        const auto r = step::instance_attr_number(curve, "Radius");
        if (!r) return tl::unexpected(std::string_view("IfcCircle has no Radius"));
        return std::pair{*r, *r};
    }
    const auto a = step::instance_attr_number(curve, "SemiAxis1");
    if (!a) return tl::unexpected(std::string_view("IfcEllipse has no SemiAxis1"));
    const auto b = step::instance_attr_number(curve, "SemiAxis2");
    if (!b) return tl::unexpected(std::string_view("IfcEllipse has no SemiAxis2"));
    return std::pair{*a, *b};
}

// `sweep` is signed: a negative one walks the conic backwards from `start`. Both are in radians on
// the conic's own parameter.
CurvePoints conic_arc(const EntityArena& arena, EntityRef curve, double start, double sweep,
                      const IfcCurveSettings& settings) {
    const auto axes = conic_axes(curve);
    if (!axes) return tl::unexpected(axes.error());
    // The larger axis decides the chord count because the chords stand off furthest there. The
    // absolute value keeps a negative axis from counting as small.
    const double r = std::max(std::abs(axes->first), std::abs(axes->second));
    const double per_turn = conic_segments_per_turn(
        r, settings.length_scale * settings.metres_per_unit, settings.circle_segments);
    return conic_points(position_of(arena, curve), axes->first, axes->second, start, sweep,
                        per_turn);
}

// One trim as read from the file. Both forms may be set until preferred() has run; neither is set
// when nothing readable was found.
struct TrimSelect {
    std::optional<double> parameter;
    std::optional<Vec3> point;
};

// Which of a trim's two forms wins when both are given: the MasterRepresentation's choice, the
// parameter when it is unspecified. Files often carry both, and the one not chosen may be in
// another unit or simply wrong.
bool prefers_points(EntityRef curve) {
    const auto master = step::instance_attr_text(curve, "MasterRepresentation");
    // A missing MasterRepresentation gives false, and so does a text other than CARTESIAN, which
    // leaves the parameter as the choice.
    return master && step::same_name_ignoring_case(*master, "CARTESIAN");
}

// The trim with only the preferred form kept when it has both.
TrimSelect preferred(TrimSelect trim, bool points) {
    // A form that stands alone is kept even when the other one is preferred, since it is the only
    // information about that end.
    if (trim.point && trim.parameter) {
        if (points) {
            trim.parameter.reset();
        } else {
            trim.point.reset();
        }
    }
    return trim;
}

// Reads a number wrapped in a type name, as in IFCPARAMETERVALUE(90.). The wrapped values lie in
// the arena under the typed value's range, and the first of them is taken.
std::optional<double> first_inner_number(const EntityArena& arena, const StepValue& typed) {
    const step::ValueSpan inner = step::arena_values(arena, typed.range());
    if (inner.empty()) return std::nullopt;
    return number_of(inner[0]);
}

TrimSelect read_trim_select(const EntityArena& arena, EntityRef curve, std::string_view name) {
    TrimSelect trim;
    // Sorts a value by its form: a reference is read as a point, a bare or wrapped number as a
    // parameter. Later values replace earlier ones of the same form.
    const auto take = [&](const StepValue& v) {
        if (v.is(StepValue::Reference)) {
            trim.point = ifc_point(arena, v.reference_name());
        } else if (const auto x = number_of(v)) {
            trim.parameter = x;
        } else if (v.is(StepValue::Typed)) {
            trim.parameter = first_inner_number(arena, v);
        }
    };
    const StepValue v = step::instance_attr(curve, name);
    // A trim is normally a list of one or two selections, but a single value written without the
    // list is read as well.
    if (v.is(StepValue::List)) {
        for (const StepValue& e : step::arena_values(arena, v.range())) take(e);
    } else {
        take(v);
    }
    return trim;
}

// A point trim gives the conic's own parameter at the point: on an ellipse that is the polar
// angle of the point scaled onto the unit circle, not the point's polar angle, which lands past
// the point on the flatter side and makes the arc overshoot its end.
std::optional<double> trim_angle(const TrimSelect& trim, const Transform& frame,
                                 std::pair<double, double> axes, double factor) {
    // The factor brings the file's angle unit to radians: with degrees, 90 times π/180 gives π/2.
    if (trim.parameter) return *trim.parameter * factor;
    if (trim.point) {
        const Vec3 d = *trim.point - frame.origin;
        const double x = dot(d, frame.x);
        const double y = dot(d, frame.y);
        // With semi axes 4 and 2, the point (2.83, 1.41) has a polar angle of about 27 degrees,
        // but dividing by the axes gives (0.71, 0.71) and so the parameter 45 degrees. For equal
        // axes both ways agree, and the test for positive axes avoids dividing by the zeros used
        // when the axes are missing.
        if (axes.first > 0.0 && axes.second > 0.0 && axes.first != axes.second)
            return std::atan2(y / axes.second, x / axes.first);
        return std::atan2(y, x);
    }
    return std::nullopt;
}

// Gives the two ends of the trimmed line, in reverse order when `sense` is false. The line's own
// Pnt and Dir are needed only for parameter trims.
CurvePoints trimmed_line(const EntityArena& arena, EntityRef line, const TrimSelect& t1,
                         const TrimSelect& t2, bool sense) {
    const auto ordered = [&](Vec3 a, Vec3 b) {
        return sense ? std::vector<Vec3>{a, b} : std::vector<Vec3>{b, a};
    };
    // Points serve only as a pair. One point and one parameter fall through to the parameter path
    // and are refused there, since the point is not converted to a parameter.
    if (t1.point && t2.point) return ordered(*t1.point, *t2.point);
    const StepValue pnt = step::instance_attr(line, "Pnt");
    const auto origin =
        pnt.is(StepValue::Reference) ? ifc_point(arena, pnt.reference_name()) : std::nullopt;
    if (!origin) return tl::unexpected(std::string_view("IfcLine has no Pnt"));
    const StepValue dir = step::instance_attr(line, "Dir");
    const auto vector =
        dir.is(StepValue::Reference) ? resolve(arena, dir.reference_name()) : std::nullopt;
    if (!vector) return tl::unexpected(std::string_view("IfcLine has no Dir"));
    // The line's parameter counts in lengths of its vector, so the magnitude scales it; without
    // one, a length of 1 is assumed.
    const double magnitude = step::instance_attr_number(*vector, "Magnitude").value_or(1.0);
    const StepValue o = step::instance_attr(*vector, "Orientation");
    const auto d =
        o.is(StepValue::Reference) ? direction_of(arena, o.reference_name()) : std::nullopt;
    if (!d) return tl::unexpected(std::string_view("IfcVector has no Orientation"));
    if (!t1.parameter || !t2.parameter)
        return tl::unexpected(
            std::string_view("IfcTrimmedCurve on a line needs parameter or point trims"));
    // With origin (0, 0, 0), direction (1, 0, 0), magnitude 2 and trims 1 and 3, the ends are (2,
    // 0, 0) and (6, 0, 0). No angle factor applies to a line.
    return ordered(*origin + *d * (*t1.parameter * magnitude),
                   *origin + *d * (*t2.parameter * magnitude));
}

CurvePoints trimmed_curve_points(const EntityArena& arena, EntityRef curve,
                                 const IfcCurveSettings& settings, std::uint64_t depth) {
    const StepValue basis_ref = step::instance_attr(curve, "BasisCurve");
    if (!basis_ref.is(StepValue::Reference))
        return tl::unexpected(std::string_view("IfcTrimmedCurve has no BasisCurve"));
    const auto basis = resolve(arena, basis_ref.reference_name());
    if (!basis) return tl::unexpected(std::string_view("IfcTrimmedCurve BasisCurve is dangling"));
    const bool points = prefers_points(curve);
    // The choice of form is made for each trim on its own, so one end may still come out as a
    // point and the other as a parameter when the file gives a single form for each.
    const TrimSelect t1 = preferred(read_trim_select(arena, curve, "Trim1"), points);
    const TrimSelect t2 = preferred(read_trim_select(arena, curve, "Trim2"), points);
    // Only an explicit false reverses the direction; a missing SenseAgreement counts as true.
    const bool sense = !is_logical_false(step::instance_attr(curve, "SenseAgreement"));
    const std::string_view type = step::entity_type_name(*basis);
    if (type == "IFCLINE") return trimmed_line(arena, *basis, t1, t2, sense);
    if (type != "IFCCIRCLE" && type != "IFCELLIPSE")
        return ifc_curve_points(arena, basis_ref.reference_name(), settings, depth + 1);
    const Transform frame = position_of(arena, *basis);
    // Missing axes are reported by conic_arc, after the trims.
    const auto axes = conic_axes(*basis).value_or(std::pair{0.0, 0.0});
    const auto a1 = trim_angle(t1, frame, axes, settings.angle_factor);
    // Angles that are not finite must be stopped here: fmod would turn them into NaN, which fails
    // both sign tests below and would pass on as the sweep.
    if (!a1 || !std::isfinite(*a1))
        return tl::unexpected(std::string_view("IfcTrimmedCurve: unusable Trim1"));
    const auto a2 = trim_angle(t2, frame, axes, settings.angle_factor);
    if (!a2 || !std::isfinite(*a2))
        return tl::unexpected(std::string_view("IfcTrimmedCurve: unusable Trim2"));
    // Whole turns are taken off by a remainder rather than one at a time, so that huge angles
    // cost nothing; the result is the sweep the turn-by-turn rule gives.
    double sweep = std::fmod(*a2 - *a1, kFullTurn);
    // From 270 to 90 degrees the difference is -180. With agreeing sense a turn is added and the
    // arc runs +180; against it the -180 stays. Equal trims leave 0, which becomes a whole turn in
    // the wanted direction, so a trimmed curve with the same start and end is the full conic.
    if (sense) {
        if (sweep <= 0.0) sweep += kFullTurn;
    } else if (sweep >= 0.0) {
        sweep -= kFullTurn;
    }
    return conic_arc(arena, *basis, *a1, sweep, settings);
}

// Joins the segments' points in file order. A segment that cannot be found or names no parent
// curve is passed over, but a parent curve that fails to read fails the whole composite with its
// message.
CurvePoints composite_curve_points(const EntityArena& arena, EntityRef curve,
                                   const IfcCurveSettings& settings, std::uint64_t depth) {
    std::vector<Vec3> out;
    const std::vector<std::uint64_t> names = attr_refs(curve, "Segments");
    // A segment listed twice is its geometry walked twice: the curve retraces itself, and as
    // a profile it would cover its area once per pass.
    std::vector<std::uint64_t> sorted = names;
    // A copy is sorted to bring equal names together; `names` itself keeps the order in which the
    // curve is walked.
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return tl::unexpected(std::string_view(
            "IfcCompositeCurve lists one of its segments more than once, so it retraces itself"));
    for (const std::uint64_t name : names) {
        const auto segment = resolve(arena, name);
        if (!segment) continue;
        const StepValue parent = step::instance_attr(*segment, "ParentCurve");
        if (!parent.is(StepValue::Reference)) continue;
        auto points = ifc_curve_points(arena, parent.reference_name(), settings, depth + 1);
        if (!points) return points;
        // SameSense false means that the segment runs against its parent curve, so its points are
        // reversed before they are joined on.
        if (is_logical_false(step::instance_attr(*segment, "SameSense")) && points->size() >= 2)
            std::reverse(points->begin(), points->end());
        // The end of one segment is normally the start of the next, and this keeps the shared
        // point once: (0,0)-(1,0) followed by (1,0)-(1,1) gives three points. A closed curve still
        // ends on its first point, since only neighbours are compared.
        for (const Vec3& p : *points) push_distinct(out, p);
    }
    if (out.size() < 2)
        return tl::unexpected(std::string_view("IfcCompositeCurve produced fewer than two points"));
    return out;
}

CurvePoints bspline_curve_points(const EntityArena& arena, EntityRef curve,
                                 const IfcCurveSettings& settings) {
    const auto degree = step::instance_attr_number(curve, "Degree");
    if (!degree) return tl::unexpected(std::string_view("IfcBSplineCurve has no Degree"));
    // The negated comparison also refuses a degree that is NaN.
    if (!(*degree >= 1.0))
        return tl::unexpected(std::string_view("IfcBSplineCurve has a degree below one"));
    // References that give no point are left out, which lowers the pole count and so the number of
    // knots expected below.
    std::vector<Vec3> poles = points_of_refs(arena, attr_refs(curve, "ControlPointsList"));
    const std::vector<double> knots = ifc_number_list(curve, "Knots");
    const std::vector<std::uint64_t> mults = ifc_multiplicities(curve, "KnotMultiplicities");
    if (poles.size() < 2 || knots.empty() || knots.size() != mults.size())
        return tl::unexpected(
            std::string_view("IfcBSplineCurveWithKnots is missing its control points or knots"));
    const std::size_t p = saturate_cast<std::size_t>(*degree);
    constexpr std::string_view kApart = "IfcBSplineCurveWithKnots does not hold together";
    // The multiplicities are summed against the count the curve needs before any knot is
    // written, so a file's huge multiplicity is refused instead of allocated.
    if (p >= poles.size()) return tl::unexpected(kApart);
    // A B-spline needs poles + degree + 1 knots. Four poles of degree 3 need 8, which knots 0 and
    // 1 with multiplicities 4 and 4 supply as 0,0,0,0,1,1,1,1.
    const std::size_t needed = poles.size() + p + 1;
    std::vector<double> flat = expand_knot_multiplicities(knots, mults, needed);
    if (flat.size() != needed) return tl::unexpected(kApart);
    std::vector<double> weights = ifc_number_list(curve, "WeightsData");
    std::optional<std::vector<double>> w;
    // Weights are used only when there is one per pole; with a different number the curve is read
    // without weights.
    if (weights.size() == poles.size()) w = std::move(weights);
    double extent = 0.0;
    // The box starts inside out, so that the first pole sets both corners. fmin and fmax pass over
    // a NaN when the other argument is a number.
    Vec3 lo{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
            std::numeric_limits<double>::max()};
    Vec3 hi = -lo;
    for (const Vec3& q : poles) {
        lo = {std::fmin(lo.x, q.x), std::fmin(lo.y, q.y), std::fmin(lo.z, q.z)};
        hi = {std::fmax(hi.x, q.x), std::fmax(hi.y, q.y), std::fmax(hi.z, q.z)};
    }
    // The extent has to be taken before the poles are moved into the curve below.
    extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    const NurbsCurve nurbs = nurbs_curve_new(p, std::move(poles), std::move(w), std::move(flat));
    // The shape of the data is checked before the curve is evaluated, and the finite domain after
    // it, because the start parameters are spread evenly between t0 and t1.
    if (!nurbs_curve_is_valid(nurbs)) return tl::unexpected(kApart);
    const auto [t0, t1] = nurbs_curve_domain(nurbs);
    if (!std::isfinite(t0) || !std::isfinite(t1)) return tl::unexpected(kApart);
    // Each stretch between interior knots gets its own share of samples, so a curve with many
    // knots does not start out too coarse. One span with a setting of 1 is first raised to 2
    // samples and then to the overall minimum of 4.
    const std::size_t spans = nurbs_curve_interior_knots(nurbs).size() + 1;
    const std::size_t count =
        std::max<std::size_t>(spans * std::max<std::uint32_t>(settings.arc_segments, 2), 4);
    // The tolerance follows the size of the control polygon: 10 units across allow 0.003. The tiny
    // floor keeps it above zero when the poles coincide.
    const double tolerance = std::max(extent, 2.220446049250313e-16) * 3e-4;
    std::vector<double> params(count + 1);
    for (std::size_t i = 0; i <= count; ++i)
        params[i] = t0 + (static_cast<double>(i) * (t1 - t0)) / static_cast<double>(count);
    std::vector<Vec3> points(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) points[i] = nurbs_curve_point(nurbs, params[i]);
    // Midpoints go in where a chord strays from the curve, at most six passes.
    for (int pass = 0; pass < 6; ++pass) {
        // New lists are built on each pass, parameters and points in step, so that index i means
        // the same place in both. A pass can at most double the chords, so six passes turn 4 into
        // 256 at most.
        std::vector<double> next_t{params.front()};
        std::vector<Vec3> next_p{points.front()};
        bool changed = false;
        for (std::size_t i = 0; i + 1 < params.size(); ++i) {
            // A chord no longer than the tolerance is left alone, which saves evaluating the curve
            // where splitting could not matter.
            if (distance(points[i], points[i + 1]) > tolerance) {
                const double tm = 0.5 * (params[i] + params[i + 1]);
                const Vec3 pm = nurbs_curve_point(nurbs, tm);
                // The curve at the middle parameter is compared with the middle of the chord, not
                // with its nearest point, so a straight stretch run through at uneven speed may be
                // split too.
                if (distance(pm, midpoint(points[i], points[i + 1])) > tolerance) {
                    next_t.push_back(tm);
                    next_p.push_back(pm);
                    changed = true;
                }
            }
            next_t.push_back(params[i + 1]);
            next_p.push_back(points[i + 1]);
        }
        params = std::move(next_t);
        points = std::move(next_p);
        // A pass without a split leaves the same chords, so further passes would find nothing
        // either.
        if (!changed) break;
    }
    return points;
}

}  // namespace

// Appends p unless it repeats the last point. The limit applies to the squared distance, so 1e-20
// means points 1e-10 units apart; a repeat of an earlier point is kept.
void push_distinct(std::vector<Vec3>& points, const Vec3& p) {
    if (points.empty() || distance_squared(points.back(), p) > 1e-20) points.push_back(p);
}

// The result may be shorter than `names`, because names that give no point are dropped without an
// error.
std::vector<Vec3> points_of_refs(const EntityArena& arena,
                                 const std::vector<std::uint64_t>& names) {
    std::vector<Vec3> out;
    out.reserve(names.size());
    for (const std::uint64_t n : names) {
        if (const auto p = ifc_point(arena, n)) out.push_back(*p);
    }
    return out;
}

// An entity that is missing or has no CoordList gives nullopt, while an empty list gives an empty
// vector; indexed_poly_curve_points reports the two cases with different messages.
std::optional<std::vector<Vec3>> ifc_point_list(const EntityArena& arena, std::uint64_t name) {
    const auto entity = resolve(arena, name);
    if (!entity) return std::nullopt;
    const StepValue list = step::instance_attr(*entity, "CoordList");
    if (!list.is(StepValue::List)) return std::nullopt;
    const step::ValueSpan entries = step::arena_values(arena, list.range());
    std::vector<Vec3> out;
    out.reserve(entries.size());
    for (const StepValue& e : entries) {
        if (!e.is(StepValue::List) || e.range().count == 0) continue;
        const step::ValueSpan c = step::arena_values(arena, e.range());
        double xyz[3] = {0.0, 0.0, 0.0};
        // The same loop serves lists of two and of three coordinates: (3, 4) becomes (3, 4, 0). A
        // coordinate that is not a number also counts as 0.
        for (std::size_t k = 0; k < 3 && k < c.size(); ++k) xyz[k] = number_of(c[k]).value_or(0.0);
        out.push_back({xyz[0], xyz[1], xyz[2]});
    }
    return out;
}

std::vector<Vec3> indexed_points(const std::vector<Vec3>& points, const StepValue& indices,
                                 const EntityArena& arena) {
    std::vector<Vec3> out;
    if (!indices.is(StepValue::List)) return out;
    for (const StepValue& e : step::arena_values(arena, indices.range())) {
        const auto k = number_of(e);
        if (!k) continue;
        const std::uint64_t index = saturate_cast<std::uint64_t>(*k);
        // Indices in the file count from 1, so index 1 picks points[0] and the highest valid one
        // equals the number of points. Indices outside that range are skipped.
        if (index >= 1 && index <= points.size()) out.push_back(points[index - 1]);
    }
    return out;
}

// Fits the circle through the three points seen in the xy plane and walks it from p0 by way of p1
// to p2.
std::vector<Vec3> arc_through_points(const Vec3& p0, const Vec3& p1, const Vec3& p2,
                                     std::uint32_t segments) {
    // d is four times the signed area of the triangle and the divisor for the centre below. Points
    // in a line, or two that coincide, bring it to zero; the three points are then returned as
    // they are. The negated test does the same for NaN.
    const double d = 2.0 * (p0.x * (p1.y - p2.y) + p1.x * (p2.y - p0.y) + p2.x * (p0.y - p1.y));
    if (!(std::abs(d) >= 1e-12)) return {p0, p1, p2};
    const double s0 = p0.x * p0.x + p0.y * p0.y;
    const double s1 = p1.x * p1.x + p1.y * p1.y;
    const double s2 = p2.x * p2.x + p2.y * p2.y;
    // The centre is the point equally far from all three. For (1,0), (0,1), (-1,0) d is 4, both
    // sums are 0 and the centre is (0,0) with radius 1.
    const double cx = (s0 * (p1.y - p2.y) + s1 * (p2.y - p0.y) + s2 * (p0.y - p1.y)) / d;
    const double cy = (s0 * (p2.x - p1.x) + s1 * (p0.x - p2.x) + s2 * (p1.x - p0.x)) / d;
    const double r = std::hypot(p0.x - cx, p0.y - cy);
    const double a0 = std::atan2(p0.y - cy, p0.x - cx);
    double a1 = std::atan2(p1.y - cy, p1.x - cx);
    // The angles of p1 and p2 are lifted into the turn that begins at a0, so that comparing them
    // tells which point is met first when going counter-clockwise.
    double a2 = std::atan2(p2.y - cy, p2.x - cx);
    while (a1 < a0) a1 += kFullTurn;
    while (a2 < a0) a2 += kFullTurn;
    const std::uint32_t n = segments < 3 ? 2 : segments;
    // From (1,0) through (0,1) to (-1,0) the angles are 0, π/2 and π, and the sweep is +π. Through
    // (0,-1) the middle angle becomes 3π/2, beyond the end, so the arc must run the other way and
    // the sweep is -π.
    const double sweep = a1 <= a2 ? a2 - a0 : -(a0 + kFullTurn - a2);
    std::vector<Vec3> out;
    out.reserve(n + 1);
    for (std::uint32_t i = 0; i <= n; ++i) {
        const double t = a0 + (static_cast<double>(i) / n) * sweep;
        // The arc lies flat at the height of p0; the z of the other two points is not used.
        out.push_back({cx + r * std::cos(t), cy + r * std::sin(t), p0.z});
    }
    return out;
}

CurvePoints indexed_poly_curve_points(const EntityArena& arena, EntityRef curve,
                                      std::uint32_t arc_segments) {
    const StepValue points_ref = step::instance_attr(curve, "Points");
    if (!points_ref.is(StepValue::Reference))
        return tl::unexpected(std::string_view("IfcIndexedPolyCurve has no Points"));
    const auto points = ifc_point_list(arena, points_ref.reference_name());
    if (!points) return tl::unexpected(std::string_view("unreadable IfcCartesianPointList"));
    if (points->empty()) return tl::unexpected(std::string_view("empty IfcCartesianPointList"));
    const StepValue segments = step::instance_attr(curve, "Segments");
    // Without a list of segments the points are joined in the order in which they are stored.
    if (!segments.is(StepValue::List)) return *points;
    std::vector<Vec3> out;
    for (const StepValue& s : step::arena_values(arena, segments.range())) {
        if (!s.is(StepValue::Typed)) continue;
        const std::string& type = arena.type_names[s.type_id()];
        const step::ValueSpan inner = step::arena_values(arena, s.range());
        // The indices are a list inside the typed value, as in IFCLINEINDEX((1,2)). A segment
        // without such a list is skipped before its type is looked at.
        if (inner.empty() || !inner[0].is(StepValue::List)) continue;
        if (type == "IFCLINEINDEX") {
            for (const Vec3& p : indexed_points(*points, inner[0], arena)) push_distinct(out, p);
        } else if (type == "IFCARCINDEX") {
            // Unlike a line segment, an arc cannot do without one of its points, so an index out
            // of range ends the search and the whole segment is skipped. Indices after the third
            // are not read.
            const step::ValueSpan idx = step::arena_values(arena, inner[0].range());
            std::vector<Vec3> three;
            for (std::size_t k = 0; k < idx.size() && three.size() < 3; ++k) {
                const auto v = number_of(idx[k]);
                if (!v) continue;
                const std::uint64_t index = saturate_cast<std::uint64_t>(*v);
                if (index < 1 || index > points->size()) break;
                three.push_back((*points)[index - 1]);
            }
            if (three.size() < 3) continue;
            // The first point of the arc repeats the end of the segment before it, and
            // push_distinct takes it out.
            for (const Vec3& p : arc_through_points(three[0], three[1], three[2], arc_segments))
                push_distinct(out, p);
        } else {
            // A segment of unknown type refuses the whole curve, because leaving it out would
            // close the gap with a straight chord.
            return tl::unexpected(std::string_view("unsupported IfcIndexedPolyCurve segment type"));
        }
    }
    if (out.size() < 2)
        return tl::unexpected(
            std::string_view("IfcIndexedPolyCurve produced fewer than two points"));
    return out;
}

CurvePoints ifc_curve_points(const EntityArena& arena, std::uint64_t curve,
                             const IfcCurveSettings& settings, std::uint64_t depth) {
    // The limit also ends curves that refer back to themselves, such as a composite curve with
    // itself as a segment's parent. Readers that call back in here must pass depth + 1 for this to
    // hold.
    if (depth >= kCurveDepthLimit)
        return tl::unexpected(std::string_view("curve nested too deeply"));
    const auto entity = resolve(arena, curve);
    if (!entity) return tl::unexpected(std::string_view("dangling reference: no such curve"));
    const std::string_view type = step::entity_type_name(*entity);
    // A whole conic starts at angle 0 and comes back to it, so the start point is repeated at the
    // end of the list.
    if (type == "IFCCIRCLE" || type == "IFCELLIPSE")
        return conic_arc(arena, *entity, 0.0, kFullTurn, settings);
    // A polyline is returned as read, without a check on the number of points, so callers must
    // allow for an empty list or a single point.
    if (type == "IFCPOLYLINE") return points_of_refs(arena, attr_refs(*entity, "Points"));
    if (type == "IFCTRIMMEDCURVE") return trimmed_curve_points(arena, *entity, settings, depth);
    if (type == "IFCCOMPOSITECURVE") return composite_curve_points(arena, *entity, settings, depth);
    if (type == "IFCINDEXEDPOLYCURVE")
        return indexed_poly_curve_points(arena, *entity, settings.arc_segments);
    if (type == "IFCBSPLINECURVEWITHKNOTS" || type == "IFCRATIONALBSPLINECURVEWITHKNOTS")
        return bspline_curve_points(arena, *entity, settings);
    // Known kinds that are not read get messages of their own, so that they can be told apart from
    // a type that is not recognised.
    if (type == "IFCPCURVE")
        return tl::unexpected(std::string_view(
            "curve not read: curves in a surface's parameter space are not supported"));
    if (type == "IFCOFFSETCURVE2D" || type == "IFCOFFSETCURVE3D")
        return tl::unexpected(std::string_view("curve not read: offset curves are not supported"));
    return tl::unexpected(std::string_view("unsupported bounding curve type"));
}

}  // namespace quillmont::ifc
