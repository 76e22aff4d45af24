/*
 * Builds the side faces of one extruded profile segment and hands them to the caller's
 * SolidBuilder, the only state the functions share. segment_wall picks the builder by segment
 * kind. The arc and spline walls sample the segment, lift the samples into a closed loop between
 * the two height planes, register exact curves for the four sides and tag each loop edge with its
 * curve. Those curves must be added before the face, because the tags are the ids add_curve
 * returns. Straight walls skip sampling and tagging and pass four corners.
 */
#include "quillmont-anvilcrest/sweep/walls.hpp"

#include <cmath>
#include <numbers>
#include <variant>

#include "quillmont/conic.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A wall's closed boundary: loop holds 2n points for n samples, so sample j sits at index j on the
// bottom and 2n - 1 - j on top.
struct Rows {
    std::vector<Vec3> loop;  // bottom row forward, then top row backward
    std::size_t n = 0;
};

Rows wall_rows(const Frame& frame, const std::vector<Point2>& samples, const HeightPlane& start,
               const HeightPlane& end) {
    Rows rows;
    rows.n = samples.size();
    rows.loop.reserve(2 * rows.n);
    for (const Point2& p : samples) rows.loop.push_back(lift_point(frame, p, start));
    // Walks the samples backward so the loop closes without crossing itself: three samples give b0
    // b1 b2 t2 t1 t0. The decrement inside the test lets the unsigned index reach 0 without
    // wrapping.
    for (std::size_t k = rows.n; k-- > 0;) rows.loop.push_back(lift_point(frame, samples[k], end));
    return rows;
}

// bottom, end line, top, start line: the edge tags of a wall loop of 2n points.
CurveSlots wall_slots(std::size_t n, std::uint64_t bottom, std::uint64_t top,
                      std::uint64_t end_line, std::uint64_t start_line) {
    // Slot i tags the edge from point i to point i + 1, and the last slot the edge back to point
    // 0. With n = 3, slots 0 and 1 are bottom, 2 is the end line, 3 and 4 are top and 5 is the
    // start line. n must be at least 1, as n - 1 is unsigned.
    CurveSlots slots(2 * n);
    for (std::size_t i = 0; i + 1 < n; ++i) slots[i] = bottom;
    slots[n - 1] = end_line;
    for (std::size_t i = n; i + 1 < 2 * n; ++i) slots[i] = top;
    slots[2 * n - 1] = start_line;
    return slots;
}

// Registers the arc's edge on one height plane and returns its id. A level plane keeps a true
// circle; a tilted one cuts the cylinder in an ellipse, so the arc becomes a rational spline
// instead.
std::uint64_t arc_edge_curve(SolidBuilder& builder, const Frame& frame, const Point2& centre,
                             double r, double a0, double a1, const HeightPlane& plane) {
    if (plane.flat()) {
        const Frame circle{frame.origin + centre.x * frame.x_axis + centre.y * frame.y_axis +
                               plane.height * frame.z_axis,
                           frame.x_axis, frame.y_axis, frame.z_axis};
        return builder.add_curve(Curve{Curve::Circle{r, a0, a1, circle}});
    }
    std::vector<BezierSegment> pieces =
        arc_to_beziers({centre.x, centre.y, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, r, r, a0, a1);
    // The plane is affine in (x, y), so lifting the control points keeps the curve exact.
    for (BezierSegment& piece : pieces) {
        for (Vec3& pole : piece.poles) pole = lift_point(frame, {pole.x, pole.y}, plane);
    }
    return builder.add_curve(Curve{Curve::Nurbs{chain_beziers_to_nurbs(pieces)}});
}

// Lifts only the control points; weights and knots carry over, so the 3D curve has the same
// parameter as the 2D one. A spline without weights gets all ones.
NurbsCurve lifted_spline(const NurbsCurve2& spline, const Frame& frame, const HeightPlane& plane) {
    std::vector<Vec3> poles;
    poles.reserve(spline.points.size());
    for (const Point2& p : spline.points) poles.push_back(lift_point(frame, p, plane));
    std::vector<double> weights =
        spline.weights ? *spline.weights : std::vector<double>(spline.points.size(), 1.0);
    return nurbs_curve_new(spline.degree, std::move(poles), std::move(weights), spline.knots);
}

}  // namespace

NurbsCurve chain_beziers_to_nurbs(const std::vector<BezierSegment>& segments) {
    std::vector<Vec3> poles;
    std::vector<double> weights;
    std::vector<double> knots{0.0, 0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Later pieces skip their first pole, already present as the previous piece's last. Two
        // pieces give 7 poles.
        for (std::size_t j = i == 0 ? 0 : 1; j < 4; ++j) {
            poles.push_back(segments[i].poles[j]);
            weights.push_back(segments[i].weights[j]);
        }
        const double k = static_cast<double>(i + 1);
        // Inner joints repeat three times, the cubic degree, and the end four times to clamp it.
        // Two pieces give 0 0 0 0 1 1 1 2 2 2 2, the 11 knots that 7 cubic poles need.
        const int repeat = i + 1 == segments.size() ? 4 : 3;
        for (int r = 0; r < repeat; ++r) knots.push_back(k);
    }
    return nurbs_curve_new(3, std::move(poles), std::move(weights), std::move(knots));
}

void line_wall(SolidBuilder& builder, const Frame& frame, const Point2& from, const Point2& to,
               const HeightPlane& start, const HeightPlane& end, bool material_left) {
    const Point2 d = to - from;
    const double len = length(d);
    // A segment this short has no usable direction, so it adds no face at all.
    if (len < 1e-12) return;
    Vec3 t = (d.x * frame.x_axis + d.y * frame.y_axis) / len;
    // Flipping the tangent flips the normal computed from it, which turns the face away from the
    // material. The plane's second axis stays along frame.z_axis either way.
    if (!material_left) t = -t;
    const auto tn = try_normalize(t);
    if (!tn) return;
    const auto n = try_normalize(cross(*tn, frame.z_axis));
    if (!n) return;
    const Frame plane{frame.origin + from.x * frame.x_axis + from.y * frame.y_axis, *tn,
                      cross(*n, *tn), *n};
    builder.add_polygon_face(Surface{Surface::Plane{plane}},
                             {lift_point(frame, from, start), lift_point(frame, to, start),
                              lift_point(frame, to, end), lift_point(frame, from, end)});
}

void arc_wall(SolidBuilder& builder, const Frame& frame, const Point2& start_point,
              const Segment& segment, const HeightPlane& start, const HeightPlane& end,
              bool material_left) {
    const auto* arc = std::get_if<ArcSegment>(&segment);
    if (arc == nullptr) throw InternalFault("arc_wall called on a non-arc segment");
    const Point2& s = start_point;
    const Point2& c = arc->centre;
    const double r = std::hypot(s.x - c.x, s.y - c.y);
    const Frame axis{frame.origin + c.x * frame.x_axis + c.y * frame.y_axis, frame.x_axis,
                     frame.y_axis, frame.z_axis};
    const std::vector<Point2> samples = segment_points(s, segment);
    const Rows rows = wall_rows(frame, samples, start, end);
    const double a0 = std::atan2(s.y - c.y, s.x - c.x);
    double a1 = std::atan2(arc->end.y - c.y, arc->end.x - c.x);
    // atan2 jumps at half a turn, so the end angle is moved to the side the arc travels.
    // Counter-clockwise from 170 to -170 degrees ends at 190, a sweep of 20. Equal angles become a
    // full turn.
    if (arc->ccw != 0 && a0 >= a1) a1 += kTwoPi;
    if (arc->ccw == 0 && a1 >= a0) a1 -= kTwoPi;
    const std::uint64_t bottom = arc_edge_curve(builder, frame, c, r, a0, a1, start);
    const std::uint64_t top = arc_edge_curve(builder, frame, c, r, a0, a1, end);
    const std::uint64_t end_line = builder.add_curve(
        Curve{Curve::Line{lift_point(frame, arc->end, start), lift_point(frame, arc->end, end)}});
    const std::uint64_t start_line = builder.add_curve(
        Curve{Curve::Line{lift_point(frame, s, end), lift_point(frame, s, start)}});
    // The cylinder's normal points away from the axis. A counter-clockwise arc has its centre on
    // the left, so material on the left needs no reversal; changing either one does.
    builder.add_face(Surface{Surface::Cylinder{axis, r}}, rows.loop,
                     wall_slots(rows.n, bottom, top, end_line, start_line), {}, std::nullopt,
                     material_left != (arc->ccw != 0));
}

void curve_wall(SolidBuilder& builder, const Frame& frame, const Point2& start_point,
                const Segment& segment, const HeightPlane& start, const HeightPlane& end,
                bool material_left) {
    const std::optional<NurbsCurve2> spline = segment_to_nurbs(segment, start_point);
    if (!spline) throw InternalFault("curve_wall called on a segment with no spline");
    const std::vector<Point2> samples = segment_points(start_point, segment);
    const std::size_t n = samples.size();
    if (n < 2) return;
    const NurbsCurve bottom_spline = lifted_spline(*spline, frame, start);
    const NurbsCurve top_spline = lifted_spline(*spline, frame, end);
    const Point2 e = segment_end(segment, start_point);
    const Point2 s = start_point;
    // The wall's own direction: its samples' mean rise from the start plane to the end one. The
    // planes' difference at the profile origin can be zero or negative away from the origin.
    double rise = 0.0;
    // Heights of 1 and 3 at two samples give a rise of 2, which scales the extrusion vector.
    for (const Point2& p : samples) rise += end.at(p) - start.at(p);
    rise /= static_cast<double>(n);
    const Surface surface{
        Surface::Extrusion{Curve{Curve::Nurbs{bottom_spline}}, rise * frame.z_axis}};
    const Rows rows = wall_rows(frame, samples, start, end);
    // Only the first id is kept; the slots count on the next three curves getting k + 1 to k + 3.
    // Keep these four calls adjacent and in this order: bottom, top, end line, start line.
    const std::uint64_t k = builder.add_curve(Curve{Curve::Nurbs{bottom_spline}});
    builder.add_curve(Curve{Curve::Nurbs{top_spline}});
    builder.add_curve(Curve{Curve::Line{lift_point(frame, e, start), lift_point(frame, e, end)}});
    builder.add_curve(Curve{Curve::Line{lift_point(frame, s, end), lift_point(frame, s, start)}});
    const CurveSlots slots = wall_slots(n, k, k + 1, k + 2, k + 3);
    const bool reversed = !material_left;
    // Explicit parameters need a positive rise to divide by and the sample count that matches
    // equal steps in u. Other walls go to add_face without them.
    if (rise > 0.0 && n == kSweepSteps + 1) {
        const double u0 = spline->knots[spline->degree];
        const double u1 = spline->knots[spline->points.size()];
        std::vector<double> u(n);
        for (std::size_t j = 0; j < n; ++j) {
            // The last sample takes u1 itself, so rounding cannot move it off the end of the
            // range.
            u[j] = j + 1 == n ? u1 : u0 + (u1 - u0) * static_cast<double>(j) / kSweepSteps;
        }
        ParamLoop loop{rows.loop, slots, {}};
        loop.params.reserve(2 * n);
        for (std::size_t j = 0; j < n; ++j) loop.params.push_back({u[j], 0.0});
        for (std::size_t j = n; j-- > 0;) {
            // v is the local height over the mean rise, so tilted planes give values around 1:
            // heights 1 and 3 with rise 2 give 0.5 and 1.5.
            loop.params.push_back({u[j], (end.at(samples[j]) - start.at(samples[j])) / rise});
        }
        builder.face_with_curves_and_params(surface, loop, {}, reversed);
        return;
    }
    builder.add_face(surface, rows.loop, slots, {}, std::nullopt, reversed);
}

void segment_wall(SolidBuilder& builder, const Frame& frame, const Point2& start_point,
                  const Segment& segment, const HeightPlane& start, const HeightPlane& end,
                  bool material_left) {
    if (const auto* line = std::get_if<LineSegment>(&segment)) {
        line_wall(builder, frame, start_point, line->end, start, end, material_left);
    } else if (std::holds_alternative<ArcSegment>(segment)) {
        arc_wall(builder, frame, start_point, segment, start, end, material_left);
    } else {
        // Takes every remaining kind; curve_wall throws if the segment has no spline form.
        curve_wall(builder, frame, start_point, segment, start, end, material_left);
    }
}

}  // namespace quillmont::anvilcrest
