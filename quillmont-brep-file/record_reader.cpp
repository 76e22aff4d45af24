// Readers of the Curve2ds, Curves and Surfaces records.

#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "quillmont-brep-file/affordable.hpp"
#include "quillmont-brep-file/read_try.hpp"
#include "quillmont-brep-file/records.hpp"

namespace quillmont::brep_file {

namespace {

ReadError nesting_error(const TokenCursor& cursor, std::string_view what) {
    return fmt::format("line {}: {} records nest deeper than {} levels", cursor.next_line(), what,
                       kMaxRecordNesting);
}

// The longest expanded knot list worth keeping for `poles` poles (those read, so bounded by the
// document's size) of a degree. A degree above the conversion's limit, or above the pole count
// (more than even a periodic B-spline admits), refuses the record on conversion whatever its
// knots are, so none is kept: a hostile degree must not let a multiplicity reach an allocation.
std::size_t knot_bound(std::uint64_t poles, std::uint64_t degree) {
    if (degree > kMaxNurbsDegree || degree > poles) return 0;
    return static_cast<std::size_t>(poles + degree + 1);
}

struct Poles {
    std::vector<Vec3> points;
    std::optional<std::vector<double>> weights;
};

ReadResult<Poles> read_poles(TokenCursor& cursor, std::uint64_t count, bool rational, bool is_3d) {
    Poles poles;
    const std::size_t per_pole = (is_3d ? 3 : 2) + (rational ? 1 : 0);
    poles.points.reserve(affordable(cursor, count, per_pole));
    if (rational) poles.weights.emplace().reserve(poles.points.capacity());
    // The reals of up to 48 poles at a time, then spread into points and weights.
    double reals[48 * 4];
    for (std::uint64_t left = count; left != 0;) {
        const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(left, 48));
        if (const std::size_t taken = take_reals(cursor, reals, m * per_pole);
            taken != m * per_pole) {
            const bool weight = rational && taken % per_pole == per_pole - 1;
            return tl::unexpected(real_error(cursor, weight ? "a weight" : "a pole"));
        }
        for (const double* r = reals; r != reals + m * per_pole; r += per_pole) {
            poles.points.push_back({r[0], r[1], is_3d ? r[2] : 0.0});
            if (rational) poles.weights->push_back(r[per_pole - 1]);
        }
        left -= m;
    }
    return poles;
}

// Appends one knot `multiplicity` times. `max_knots` caps the expanded list: a multiplicity can
// ask for more knots than memory holds. Past it the list is left empty, and the conversion
// refuses the record as one whose counts do not fit; the knots after are still read.
void append_knot(double value, std::int64_t multiplicity, std::size_t max_knots,
                 std::vector<double>& knots, bool& refused) {
    if (refused) return;
    const auto m = static_cast<std::uint64_t>(multiplicity);
    if (m > max_knots - knots.size()) {
        refused = true;
        knots.clear();
        return;
    }
    // Within the reserved capacity: no push reallocates.
    for (std::uint64_t k = 0; k < m; ++k) knots.push_back(value);
}

// read_knots' loop on the text read directly: false for a token only the cursor reads.
bool read_knots_directly(DirectText& text, std::uint64_t count, std::size_t max_knots,
                         std::vector<double>& knots) {
    bool refused = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        double value;
        std::int64_t multiplicity;
        if (!text.take_real(value) || !text.take_count(multiplicity)) return false;
        append_knot(value, multiplicity, max_knots, knots, refused);
    }
    return true;
}

// How many values of `per_value` reals each the direct reads can take from `text` on: a value
// starts at or before `last`, and each real takes a byte and a separator.
std::uint64_t direct_values_at_most(const DirectText& text, std::size_t per_value) {
    if (!text.open()) return 0;
    return (static_cast<std::uint64_t>(text.last - text.at) / 2 + 1) / per_value;
}

// read_poles on the text read directly, into a curve's or a surface's lists: false for a token
// only the cursor reads, and for more poles than the text there can hold (so the lists never
// reserve more than the text could fill).
bool read_poles_directly(DirectText& text, std::uint64_t count, bool rational, bool is_3d,
                         std::vector<Vec3>& points, std::vector<double>& weights) {
    const std::size_t per_pole = (is_3d ? 3 : 2) + (rational ? 1 : 0);
    if (count > direct_values_at_most(text, per_pole)) return false;
    const auto n = static_cast<std::size_t>(count);
    points.reserve(n);
    if (rational) weights.reserve(n);
    double reals[48 * 4];
    for (std::size_t left = n; left != 0;) {
        const std::size_t m = std::min<std::size_t>(left, 48);
        if (text.take_reals(reals, m * per_pole) != m * per_pole) return false;
        for (const double* r = reals; r != reals + m * per_pole; r += per_pole) {
            points.push_back({r[0], r[1], is_3d ? r[2] : 0.0});
            if (rational) weights.push_back(r[per_pole - 1]);
        }
        left -= m;
    }
    // As nurbs_curve_new and nurbs_surface_new fill a missing weight list.
    if (!rational) weights.assign(n, 1.0);
    return true;
}

// The cap is what a kept list can reach, so reserving it up front makes the list the read's
// only allocation.
ReadResult<std::vector<double>> read_knots(TokenCursor& cursor, std::uint64_t count,
                                           std::size_t max_knots) {
    std::vector<double> knots;
    knots.reserve(max_knots);
    // Two knots and more are read straight from the text, as runs of reals are; a token of
    // another form leaves the whole list to the loop below, from its first knot.
    if (DirectText text; count >= 2 && start_direct(cursor, text)) {
        if (read_knots_directly(text, count, max_knots, knots)) {
            resume_cursor(cursor, text.at);
            return knots;
        }
        knots.clear();
    }
    bool refused = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        QM_TRY_REAL(value, cursor, "a knot");
        QM_TRY_COUNT(multiplicity, cursor, "a multiplicity");
        append_knot(value, multiplicity, max_knots, knots, refused);
    }
    return knots;
}

ReadResult<CurveRecord> read_curve_at(TokenCursor& cursor, bool is_3d, std::size_t depth);
ReadResult<SurfaceRecord> read_surface_at(TokenCursor& cursor, std::size_t depth);

ReadResult<CurveRecord::Nurbs> read_bezier_curve(TokenCursor& cursor, bool is_3d) {
    QM_TRY_INT(rational, cursor, "a Bezier");
    QM_TRY_COUNT(degree_read, cursor, "a degree");
    const auto degree = static_cast<std::uint64_t>(degree_read);
    QM_TRY_ASSIGN(poles, read_poles(cursor, degree + 1, rational != 0, is_3d));
    CurveRecord::Nurbs record;
    record.curve = nurbs_curve_new(static_cast<std::size_t>(degree), std::move(poles.points),
                                   std::move(poles.weights), bezier_knots(degree));
    return record;
}

ReadResult<CurveRecord::Nurbs> read_bspline_curve(TokenCursor& cursor, bool is_3d) {
    QM_TRY_INT(rational, cursor, "a B-spline");
    QM_TRY_INT(periodic, cursor, "a B-spline");
    QM_TRY_COUNT(degree_read, cursor, "a degree");
    const auto degree = static_cast<std::uint64_t>(degree_read);
    QM_TRY_COUNT(pole_count, cursor, "a pole count");
    QM_TRY_COUNT(knot_count, cursor, "a knot count");
    QM_TRY_ASSIGN(poles,
                  read_poles(cursor, static_cast<std::uint64_t>(pole_count), rational != 0, is_3d));
    QM_TRY_ASSIGN(knots, read_knots(cursor, static_cast<std::uint64_t>(knot_count),
                                    knot_bound(poles.points.size(), degree)));
    CurveRecord::Nurbs record;
    record.curve = nurbs_curve_new(static_cast<std::size_t>(degree), std::move(poles.points),
                                   std::move(poles.weights), std::move(knots));
    record.periodic = periodic != 0;
    return record;
}

ReadResult<CurveRecord> read_curve_at(TokenCursor& cursor, bool is_3d, std::size_t depth) {
    if (depth > kMaxRecordNesting) return tl::unexpected(nesting_error(cursor, "curve"));
    const TokenLine line = cursor.next_line();
    QM_TRY_INT(kind, cursor, "a curve kind");
    switch (kind) {
        case 1: {
            double r[6];
            const std::size_t n = is_3d ? 6 : 4;
            if (take_reals(cursor, r, n) != n) return tl::unexpected(real_error(cursor, "a line"));
            if (!is_3d) return CurveRecord{CurveRecord::Line{{r[0], r[1], 0.0}, {r[2], r[3], 0.0}}};
            return CurveRecord{CurveRecord::Line{{r[0], r[1], r[2]}, {r[3], r[4], r[5]}}};
        }
        case 2: {
            QM_TRY_ASSIGN(a, read_axis_placement(cursor, is_3d, "a circle"));
            QM_TRY_REAL(radius, cursor, "a radius");
            return CurveRecord{CurveRecord::Circle{a.origin, a.axis, a.x_direction, radius}};
        }
        case 3:
        case 5: {
            QM_TRY_ASSIGN(
                a, read_axis_placement(cursor, is_3d, kind == 3 ? "an ellipse" : "a hyperbola"));
            QM_TRY_REAL(major, cursor, "a radius");
            QM_TRY_REAL(minor, cursor, "a radius");
            if (kind == 3) {
                return CurveRecord{
                    CurveRecord::Ellipse{a.origin, a.axis, a.x_direction, major, minor}};
            }
            return CurveRecord{
                CurveRecord::Hyperbola{a.origin, a.axis, a.x_direction, major, minor}};
        }
        case 4: {
            QM_TRY_ASSIGN(a, read_axis_placement(cursor, is_3d, "a parabola"));
            QM_TRY_REAL(focal, cursor, "a focal length");
            return CurveRecord{CurveRecord::Parabola{a.origin, a.axis, a.x_direction, focal}};
        }
        case 6: {
            QM_TRY_ASSIGN(nurbs, read_bezier_curve(cursor, is_3d));
            return CurveRecord{std::move(nurbs)};
        }
        case kBSplineCurveKind: {
            QM_TRY_ASSIGN(nurbs, read_bspline_curve(cursor, is_3d));
            return CurveRecord{std::move(nurbs)};
        }
        case 8: {
            QM_TRY_REAL(first, cursor, "a trimmed curve");
            QM_TRY_REAL(last, cursor, "a trimmed curve");
            QM_TRY_ASSIGN(basis, read_curve_at(cursor, is_3d, depth + 1));
            return CurveRecord{
                CurveRecord::Trimmed{first, last, Box<CurveRecord>(std::move(basis))}};
        }
        case 9: {
            QM_TRY_REAL(distance, cursor, "an offset");
            Vec3 direction{0.0, 0.0, 1.0};
            if (is_3d) {
                QM_TRY_ASSIGN(d, read_point(cursor, true, "an offset"));
                direction = d;
            }
            QM_TRY_ASSIGN(basis, read_curve_at(cursor, is_3d, depth + 1));
            return CurveRecord{
                CurveRecord::Offset{distance, direction, Box<CurveRecord>(std::move(basis))}};
        }
        default:
            return tl::unexpected(fmt::format("line {}: {} is not a kind of curve", line, kind));
    }
}

ReadResult<SurfaceRecord::Nurbs> read_bezier_surface(TokenCursor& cursor) {
    QM_TRY_INT(rational_u, cursor, "a Bezier");
    QM_TRY_INT(rational_v, cursor, "a Bezier");
    const TokenLine degrees_line = cursor.next_line();
    QM_TRY_COUNT(degree_u_read, cursor, "a degree");
    const auto degree_u = static_cast<std::uint64_t>(degree_u_read);
    QM_TRY_COUNT(degree_v_read, cursor, "a degree");
    const auto degree_v = static_cast<std::uint64_t>(degree_v_read);
    // Degrees are at most 2^63 - 1, so the counts cannot overflow; their product can.
    const std::uint64_t count_u = degree_u + 1;
    const std::uint64_t count_v = degree_v + 1;
    if (count_u > std::numeric_limits<std::uint64_t>::max() / count_v) {
        return tl::unexpected(fmt::format(
            "line {}: a Bezier surface of degrees {} and {} has more poles than can be counted",
            degrees_line, degree_u, degree_v));
    }
    QM_TRY_ASSIGN(poles,
                  read_poles(cursor, count_u * count_v, rational_u != 0 || rational_v != 0, true));
    SurfaceRecord::Nurbs record;
    record.surface =
        nurbs_surface_new(degree_u, degree_v, count_u, count_v, std::move(poles.points),
                          std::move(poles.weights), bezier_knots(degree_u), bezier_knots(degree_v));
    return record;
}

ReadResult<SurfaceRecord::Nurbs> read_bspline_surface(TokenCursor& cursor) {
    QM_TRY_INT(rational_u, cursor, "a B-spline");
    QM_TRY_INT(rational_v, cursor, "a B-spline");
    QM_TRY_INT(periodic_u, cursor, "a B-spline");
    QM_TRY_INT(periodic_v, cursor, "a B-spline");
    QM_TRY_COUNT(degree_u_read, cursor, "a degree");
    const auto degree_u = static_cast<std::uint64_t>(degree_u_read);
    QM_TRY_COUNT(degree_v_read, cursor, "a degree");
    const auto degree_v = static_cast<std::uint64_t>(degree_v_read);
    const TokenLine counts_line = cursor.next_line();
    QM_TRY_COUNT(count_u, cursor, "a pole count");
    QM_TRY_COUNT(count_v, cursor, "a pole count");
    QM_TRY_COUNT(knots_u_count, cursor, "a knot count");
    QM_TRY_COUNT(knots_v_count, cursor, "a knot count");
    const auto cu = static_cast<std::uint64_t>(count_u);
    const auto cv = static_cast<std::uint64_t>(count_v);
    if (cv != 0 && cu > std::numeric_limits<std::uint64_t>::max() / cv) {
        return tl::unexpected(fmt::format("line {}: {} by {} poles are more than can be counted",
                                          counts_line, cu, cv));
    }
    QM_TRY_ASSIGN(poles, read_poles(cursor, cu * cv, rational_u != 0 || rational_v != 0, true));
    // Without poles a direction needs no knots: the bound then only admits a short list.
    const std::uint64_t read = poles.points.size();
    QM_TRY_ASSIGN(knots_u, read_knots(cursor, static_cast<std::uint64_t>(knots_u_count),
                                      knot_bound(read == 0 ? 0 : cu, degree_u)));
    QM_TRY_ASSIGN(knots_v, read_knots(cursor, static_cast<std::uint64_t>(knots_v_count),
                                      knot_bound(read == 0 ? 0 : cv, degree_v)));
    SurfaceRecord::Nurbs record;
    record.surface =
        nurbs_surface_new(degree_u, degree_v, cu, cv, std::move(poles.points),
                          std::move(poles.weights), std::move(knots_u), std::move(knots_v));
    record.periodic_u = periodic_u != 0;
    record.periodic_v = periodic_v != 0;
    return record;
}

ReadResult<SurfaceRecord> read_surface_at(TokenCursor& cursor, std::size_t depth) {
    if (depth > kMaxRecordNesting) return tl::unexpected(nesting_error(cursor, "surface"));
    const TokenLine line = cursor.next_line();
    QM_TRY_INT(kind, cursor, "a surface kind");
    switch (kind) {
        case 1: {
            QM_TRY_ASSIGN(a, read_axis_placement(cursor, true, "a plane"));
            return SurfaceRecord{SurfaceRecord::Plane{a}};
        }
        case 2:
        case 4: {
            QM_TRY_ASSIGN(a,
                          read_axis_placement(cursor, true, kind == 2 ? "a cylinder" : "a sphere"));
            QM_TRY_REAL(radius, cursor, "a radius");
            if (kind == 2) return SurfaceRecord{SurfaceRecord::Cylinder{a, radius}};
            return SurfaceRecord{SurfaceRecord::Sphere{a, radius}};
        }
        case 3: {
            QM_TRY_ASSIGN(a, read_axis_placement(cursor, true, "a cone"));
            QM_TRY_REAL(radius, cursor, "a radius");
            QM_TRY_REAL(angle, cursor, "an angle");
            return SurfaceRecord{SurfaceRecord::Cone{a, radius, angle}};
        }
        case 5: {
            QM_TRY_ASSIGN(a, read_axis_placement(cursor, true, "a torus"));
            QM_TRY_REAL(major, cursor, "a radius");
            QM_TRY_REAL(minor, cursor, "a radius");
            return SurfaceRecord{SurfaceRecord::Torus{a, major, minor}};
        }
        case 6: {
            QM_TRY_ASSIGN(direction, read_point(cursor, true, "an extrusion"));
            QM_TRY_ASSIGN(basis, read_curve_at(cursor, true, depth + 1));
            return SurfaceRecord{
                SurfaceRecord::Extrusion{Box<CurveRecord>(std::move(basis)), direction}};
        }
        case 7: {
            QM_TRY_ASSIGN(location, read_point(cursor, true, "a revolution"));
            QM_TRY_ASSIGN(direction, read_point(cursor, true, "a revolution"));
            QM_TRY_ASSIGN(basis, read_curve_at(cursor, true, depth + 1));
            return SurfaceRecord{
                SurfaceRecord::Revolution{Box<CurveRecord>(std::move(basis)), location, direction}};
        }
        case 8: {
            QM_TRY_ASSIGN(nurbs, read_bezier_surface(cursor));
            return SurfaceRecord{std::move(nurbs)};
        }
        case kBSplineSurfaceKind: {
            QM_TRY_ASSIGN(nurbs, read_bspline_surface(cursor));
            return SurfaceRecord{std::move(nurbs)};
        }
        case 10: {
            double bounds[4];
            for (double& b : bounds) {
                QM_TRY_REAL(value, cursor, "a trimmed surface");
                b = value;
            }
            QM_TRY_ASSIGN(basis, read_surface_at(cursor, depth + 1));
            return SurfaceRecord{SurfaceRecord::Trimmed{
                Box<SurfaceRecord>(std::move(basis)), bounds[0], bounds[1], bounds[2], bounds[3]}};
        }
        case 11: {
            QM_TRY_REAL(distance, cursor, "an offset");
            QM_TRY_ASSIGN(basis, read_surface_at(cursor, depth + 1));
            return SurfaceRecord{
                SurfaceRecord::Offset{Box<SurfaceRecord>(std::move(basis)), distance}};
        }
        default:
            return tl::unexpected(fmt::format("line {}: {} is not a kind of surface", line, kind));
    }
}

}  // namespace

std::vector<double> bezier_knots(std::size_t degree) {
    std::vector<double> knots;
    // A degree past the poles the file holds fails before this is asked for.
    knots.reserve(2 * degree + 2);
    knots.insert(knots.end(), degree + 1, 0.0);
    knots.insert(knots.end(), degree + 1, 1.0);
    return knots;
}

ReadResult<Vec3> read_point(TokenCursor& cursor, bool is_3d, std::string_view label) {
    // Inline takes: a point's coordinates are often lone digits.
    Vec3 p;
    if (!take_real(cursor, p.x) || !take_real(cursor, p.y) || (is_3d && !take_real(cursor, p.z))) {
        return tl::unexpected(real_error(cursor, label));
    }
    return p;
}

namespace {

// The placement of a run of reals: origin, axis (in space only), x and y directions.
AxisPlacement placement_of(const double* r, bool is_3d) {
    AxisPlacement a;
    if (is_3d) {
        a.origin = {r[0], r[1], r[2]};
        a.axis = {r[3], r[4], r[5]};
        a.x_direction = {r[6], r[7], r[8]};
        a.y_direction = {r[9], r[10], r[11]};
    } else {
        a.origin = {r[0], r[1], 0.0};
        a.x_direction = {r[2], r[3], 0.0};
        a.y_direction = {r[4], r[5], 0.0};
        const double handedness = r[2] * r[5] - r[3] * r[4];
        a.axis = {0.0, 0.0, handedness < 0.0 ? -1.0 : 1.0};
    }
    return a;
}

// read_bspline_curve on the text read directly, past the kind, into the record's curve.
bool read_bspline_curve_directly(DirectText& text, bool is_3d, CurveRecord::Nurbs& record) {
    std::int64_t rational, periodic, degree, pole_count, knot_count;
    if (!text.take_int(rational) || !text.take_int(periodic) || !text.take_count(degree) ||
        !text.take_count(pole_count) || !text.take_count(knot_count)) {
        return false;
    }
    NurbsCurve& curve = record.curve;
    if (!read_poles_directly(text, static_cast<std::uint64_t>(pole_count), rational != 0, is_3d,
                             curve.poles, curve.weights)) {
        return false;
    }
    const std::size_t max_knots =
        knot_bound(curve.poles.size(), static_cast<std::uint64_t>(degree));
    curve.knots.reserve(max_knots);
    if (!read_knots_directly(text, static_cast<std::uint64_t>(knot_count), max_knots,
                             curve.knots)) {
        return false;
    }
    curve.degree = static_cast<std::size_t>(degree);
    record.periodic = periodic != 0;
    return true;
}

// The lines, conics and B-splines of a table read straight from the text (DirectText), into
// `record` as read_curve_at reads them: false for the other kinds and for a token only the
// cursor reads.
bool read_curve_directly(DirectText& text, bool is_3d, CurveRecord& record) {
    std::int64_t kind;
    if (!text.take_int(kind)) return false;
    if (kind == kBSplineCurveKind) {
        return read_bspline_curve_directly(text, is_3d, record.kind.emplace<CurveRecord::Nurbs>());
    }
    const std::size_t placement = is_3d ? 12 : 6;
    std::size_t n;
    switch (kind) {
        case 1:
            n = is_3d ? 6 : 4;
            break;
        case 2:
        case 4:
            n = placement + 1;
            break;
        case 3:
        case 5:
            n = placement + 2;
            break;
        default:
            return false;
    }
    double r[14];
    if (text.take_reals(r, n) != n) return false;
    if (kind == 1) {
        record = is_3d ? CurveRecord{CurveRecord::Line{{r[0], r[1], r[2]}, {r[3], r[4], r[5]}}}
                       : CurveRecord{CurveRecord::Line{{r[0], r[1], 0.0}, {r[2], r[3], 0.0}}};
        return true;
    }
    const AxisPlacement a = placement_of(r, is_3d);
    const double* const radii = r + placement;
    switch (kind) {
        case 2:
            record = CurveRecord{CurveRecord::Circle{a.origin, a.axis, a.x_direction, radii[0]}};
            break;
        case 3:
            record = CurveRecord{
                CurveRecord::Ellipse{a.origin, a.axis, a.x_direction, radii[0], radii[1]}};
            break;
        case 4:
            record = CurveRecord{CurveRecord::Parabola{a.origin, a.axis, a.x_direction, radii[0]}};
            break;
        default:
            record = CurveRecord{
                CurveRecord::Hyperbola{a.origin, a.axis, a.x_direction, radii[0], radii[1]}};
            break;
    }
    return true;
}

// read_bspline_surface on the text read directly, past the kind, into the record's surface.
bool read_bspline_surface_directly(DirectText& text, SurfaceRecord::Nurbs& record) {
    std::int64_t flags[4];   // rational in u and v, periodic in u and v
    std::int64_t counts[6];  // degrees, pole counts and knot counts in u and v
    for (std::int64_t& flag : flags) {
        if (!text.take_int(flag)) return false;
    }
    for (std::int64_t& count : counts) {
        if (!text.take_count(count)) return false;
    }
    const auto cu = static_cast<std::uint64_t>(counts[2]);
    const auto cv = static_cast<std::uint64_t>(counts[3]);
    // A product past the counting range is the cursor's message.
    if (cv != 0 && cu > std::numeric_limits<std::uint64_t>::max() / cv) return false;
    NurbsSurface& surface = record.surface;
    if (!read_poles_directly(text, cu * cv, flags[0] != 0 || flags[1] != 0, true, surface.poles,
                             surface.weights)) {
        return false;
    }
    const bool read = !surface.poles.empty();
    const std::size_t max_u = knot_bound(read ? cu : 0, static_cast<std::uint64_t>(counts[0]));
    const std::size_t max_v = knot_bound(read ? cv : 0, static_cast<std::uint64_t>(counts[1]));
    surface.knots_u.reserve(max_u);
    surface.knots_v.reserve(max_v);
    if (!read_knots_directly(text, static_cast<std::uint64_t>(counts[4]), max_u, surface.knots_u) ||
        !read_knots_directly(text, static_cast<std::uint64_t>(counts[5]), max_v, surface.knots_v)) {
        return false;
    }
    surface.degree_u = static_cast<std::uint64_t>(counts[0]);
    surface.degree_v = static_cast<std::uint64_t>(counts[1]);
    surface.count_u = cu;
    surface.count_v = cv;
    record.periodic_u = flags[2] != 0;
    record.periodic_v = flags[3] != 0;
    return true;
}

}  // namespace

bool read_surface_directly(DirectText& text, SurfaceRecord& record) {
    std::int64_t kind;
    if (!text.take_int(kind)) return false;
    if (kind == kBSplineSurfaceKind) {
        return read_bspline_surface_directly(text, record.kind.emplace<SurfaceRecord::Nurbs>());
    }
    if (kind < 1 || kind > 5) return false;
    // A placement, then a radius but for planes, and a second value for cones and tori.
    const std::size_t n = kind == 1 ? 12 : (kind == 3 || kind == 5 ? 14 : 13);
    double r[14];
    if (text.take_reals(r, n) != n) return false;
    const AxisPlacement a = placement_of(r, true);
    switch (kind) {
        case 1:
            record = SurfaceRecord{SurfaceRecord::Plane{a}};
            break;
        case 2:
            record = SurfaceRecord{SurfaceRecord::Cylinder{a, r[12]}};
            break;
        case 3:
            record = SurfaceRecord{SurfaceRecord::Cone{a, r[12], r[13]}};
            break;
        case 4:
            record = SurfaceRecord{SurfaceRecord::Sphere{a, r[12]}};
            break;
        default:
            record = SurfaceRecord{SurfaceRecord::Torus{a, r[12], r[13]}};
            break;
    }
    return true;
}

bool start_direct_at_kind(const TokenCursor& cursor, DirectText& text, std::int64_t bspline_kind) {
    const std::string_view kind = cursor.next.text;
    return kind.size() == 1 &&
           ((kind[0] >= '1' && kind[0] <= '5') || kind[0] == '0' + bspline_kind) &&
           start_direct(cursor, text);
}

ReadResult<AxisPlacement> read_axis_placement(TokenCursor& cursor, bool is_3d,
                                              std::string_view label) {
    // Origin, axis (in space only), x and y directions: one run of reals.
    double r[12];
    const std::size_t n = is_3d ? 12 : 6;
    if (take_reals(cursor, r, n) != n) return tl::unexpected(real_error(cursor, label));
    return placement_of(r, is_3d);
}

ReadResult<CurveRecord> read_curve_record(TokenCursor& cursor, bool is_3d) {
    return read_curve_at(cursor, is_3d, 0);
}

ReadResult<SurfaceRecord> read_surface_record(TokenCursor& cursor) {
    return read_surface_at(cursor, 0);
}

ReadResult<std::vector<CurveRecord>> read_curve_table(TokenCursor& cursor, std::uint64_t count,
                                                      bool is_3d) {
    std::vector<CurveRecord> table;
    // The shortest record, a line in the plane, takes five tokens.
    table.reserve(affordable(cursor, count, 5));
    DirectText text;
    bool direct = start_direct_at_kind(cursor, text, kBSplineCurveKind);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (direct) {
            const char* const first = text.at;
            // Read in place: a B-spline's lists are not moved again.
            if (read_curve_directly(text, is_3d, table.emplace_back())) continue;
            table.pop_back();
            // Other kinds, and other forms, from the record's first token.
            resume_cursor(cursor, first);
        }
        QM_TRY_ASSIGN(record, read_curve_record(cursor, is_3d));
        table.push_back(std::move(record));
        direct = start_direct_at_kind(cursor, text, kBSplineCurveKind);
    }
    if (direct) resume_cursor(cursor, text.at);
    return table;
}

}  // namespace quillmont::brep_file
