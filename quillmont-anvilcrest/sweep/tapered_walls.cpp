/*
 * Adds the side faces between a bottom loop and its top loop at height d to the SolidBuilder.
 * tapered_loop_walls finds which side of the loop holds the material and hands over to
 * tapered_walls, which lays both profiles out with placed_segments and walks the bottom one while
 * a cursor moves through the top one. A line or an arc takes one top segment, a Bezier as many as
 * its pieces hold. Face boundaries run forward along the bottom and back along the top.
 */
#include "quillmont-anvilcrest/sweep/tapered_walls.hpp"

#include <cmath>
#include <numbers>

#include "quillmont-anvilcrest/sweep/sweep_util.hpp"
#include "quillmont-anvilcrest/sweep/walls.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr std::string_view kTaperedKinds =
    "extrude: a tapered profile must be lines, arcs and Beziers";
constexpr double kTaperTwoPi = 2.0 * std::numbers::pi;

Vec3 at_height(const Frame& frame, const Point2& p, double h) {
    return frame.origin + p.x * frame.x_axis + p.y * frame.y_axis + h * frame.z_axis;
}

// The direction is turned round when the material lies right of travel, so that the normal points
// away from the material. With standard axes, b0 = (0, 0), b1 = (1, 0), t0 straight above b0 and
// material_left set, cross(+x, +z) gives -y, the right of travel. A line of no length gets no
// face.
void tapered_line_wall(SolidBuilder& builder, const Frame& frame, const Point2& b0,
                       const Point2& b1, const Point2& t0, const Point2& t1, double d,
                       bool material_left) {
    const Vec3 B0 = at_height(frame, b0, 0.0);
    const Vec3 B1 = at_height(frame, b1, 0.0);
    const Vec3 T0 = at_height(frame, t0, d);
    const Vec3 T1 = at_height(frame, t1, d);
    const auto dir = try_normalize(material_left ? B1 - B0 : B0 - B1);
    if (!dir) return;
    const auto n = try_normalize(cross(*dir, T0 - B0));
    if (!n) return;
    builder.add_polygon_face(Surface{Surface::Plane{Frame{B0, *dir, cross(*n, *dir), *n}}},
                             {B0, B1, T1, T0});
}

// The top radius is measured from the bottom arc's centre, so both arcs must share it. rb = 5, rt
// = 4 and d = 2 give an angle of atan(-0.5), about -0.464, negative since the cone narrows
// upwards.
void tapered_arc_wall(SolidBuilder& builder, const Frame& frame, const Point2& b0,
                      const ArcSegment& base, const Point2& t0, const ArcSegment& top, double d,
                      bool material_left) {
    const Point2& c = base.centre;
    const double rb = distance(b0, c);
    const double rt = distance(t0, c);
    const Vec3 centre = at_height(frame, c, 0.0);
    const Frame cone_frame{centre, frame.x_axis, frame.y_axis, frame.z_axis};
    const Surface cone{Surface::Cone{cone_frame, rb, std::atan((rt - rb) / d)}};
    std::vector<Vec3> loop;
    const std::vector<Point2> bottom = segment_points(b0, base);
    const std::vector<Point2> upper = segment_points(t0, top);
    for (const Point2& p : bottom) loop.push_back(at_height(frame, p, 0.0));
    for (std::size_t k = upper.size(); k-- > 0;) loop.push_back(at_height(frame, upper[k], d));
    const double a0 = std::atan2(b0.y - c.y, b0.x - c.x);
    double a1 = std::atan2(base.end.y - c.y, base.end.x - c.x);
    // atan2 stays within one turn, so a1 is moved past a0 in the direction of travel:
    // counter-clockwise from 170 to -170 degrees becomes 170 to 190. Equal angles become a full
    // turn.
    if (base.ccw && a1 <= a0) a1 += kTaperTwoPi;
    if (!base.ccw && a1 >= a0) a1 -= kTaperTwoPi;
    Frame top_frame = cone_frame;
    top_frame.origin = centre + d * frame.z_axis;
    const std::uint64_t k0 = builder.add_curve(Curve{Curve::Circle{rb, a0, a1, cone_frame}});
    const std::uint64_t k1 = builder.add_curve(Curve{Curve::Circle{rt, a0, a1, top_frame}});
    const std::uint64_t k2 = builder.add_curve(
        Curve{Curve::Line{at_height(frame, base.end, 0.0), at_height(frame, top.end, d)}});
    const std::uint64_t k3 =
        builder.add_curve(Curve{Curve::Line{at_height(frame, t0, d), at_height(frame, b0, 0.0)}});
    const std::size_t nb = bottom.size();
    const std::size_t nt = upper.size();
    CurveSlots slots(nb + nt);
    // Slot i belongs to the edge from loop point i to the next. With nb = nt = 3 the slots read
    // k0, k0, k2, k1, k1, k3.
    for (std::size_t i = 0; i + 1 < nb; ++i) slots[i] = k0;
    slots[nb - 1] = k2;
    for (std::size_t i = nb; i + 1 < nb + nt; ++i) slots[i] = k1;
    slots[nb + nt - 1] = k3;
    // The last argument is true when the material lies on the side away from the centre, as for a
    // clockwise arc with material on its left.
    builder.add_face(cone, loop, slots, {}, std::nullopt, material_left != (base.ccw != 0));
}

std::size_t nearest_sample(double t, std::size_t n) {
    const double x = t * static_cast<double>(n);
    // Written as a negation so that NaN also ends at 0.
    if (!(x > 0.0)) return 0;
    const double r = std::round(x);  // halves away from zero
    return r >= static_cast<double>(n) ? n : static_cast<std::size_t>(r);
}

}  // namespace

std::vector<PlacedSegment> placed_segments(const Profile& loop, bool closed) {
    std::vector<PlacedSegment> out;
    out.reserve(loop.segments.size() + 1);
    Point2 at = loop.start;
    for (const Segment& s : loop.segments) {
        out.push_back({at, s});
        at = segment_end(s, at);
    }
    // With otherwise matching counts, a closing line on the bottom that the top lacks leaves
    // tapered_walls one top segment short, and it throws.
    if (closed && distance(at, loop.start) > 1e-9) out.push_back({at, LineSegment{loop.start}});
    return out;
}

// The bottom stretch and its top become two chains with the same number of cubics, so that their
// poles pair off into a ruled surface. t0 must not exceed t1, as the boundary needs at least one
// bottom sample.
void tapered_bezier_wall(SolidBuilder& builder, const Frame& frame, const Point2& s,
                         const Point2& c1, const Point2& c2, const Point2& e, double t0, double t1,
                         const TaperTop& top, double d, bool material_left) {
    BezierSegment base;
    const std::array<Point2, 4> pts{s, c1, c2, e};
    for (std::size_t i = 0; i < 4; ++i) {
        base.poles[i] = at_height(frame, pts[i], 0.0);
        base.weights[i] = 1.0;
    }
    std::vector<BezierSegment> bottom_list;
    std::vector<BezierSegment> top_list;
    if (top.point) {
        bottom_list.push_back(bezier_segment_between(base, t0, t1));
        const Vec3 p = at_height(frame, *top.point, d);
        // Four equal poles make the point a cubic too, to pair with the four poles of the bottom
        // stretch.
        top_list.push_back(BezierSegment{{p, p, p, p}, {1.0, 1.0, 1.0, 1.0}});
    } else {
        if (top.segments.empty() || top.params.size() < top.segments.size() + 1) {
            throw InternalFault("tapered_bezier_wall: a curve piece without its segments");
        }
        for (std::size_t i = 0; i < top.segments.size(); ++i) {
            // Cuts out the bottom stretch under top segment i, hence one parameter more than there
            // are segments.
            bottom_list.push_back(bezier_segment_between(base, top.params[i], top.params[i + 1]));
            const PlacedSegment& g = top.segments[i];
            const Point2 end = segment_end(g.segment, g.start);
            if (const auto* b = std::get_if<BezierSegment2>(&g.segment)) {
                top_list.push_back(
                    BezierSegment{{at_height(frame, g.start, d), at_height(frame, b->c1, d),
                                   at_height(frame, b->c2, d), at_height(frame, b->end, d)},
                                  {1.0, 1.0, 1.0, 1.0}});
            } else {
                top_list.push_back(
                    straight_cubic(at_height(frame, g.start, d), at_height(frame, end, d)));
            }
        }
    }
    NurbsCurve bottom_curve = chain_beziers_to_nurbs(bottom_list);
    NurbsCurve top_curve = chain_beziers_to_nurbs(top_list);
    std::vector<Vec3> poles;
    const std::size_t pairs = std::min(bottom_curve.poles.size(), top_curve.poles.size());
    // Bottom and top poles alternate, as the surface has two poles in its linear direction.
    for (std::size_t i = 0; i < pairs; ++i) {
        poles.push_back(bottom_curve.poles[i]);
        poles.push_back(top_curve.poles[i]);
    }
    const Surface surface{
        Surface::Nurbs{nurbs_surface_new(3, 1, bottom_curve.poles.size(), 2, std::move(poles),
                                         std::nullopt, bottom_curve.knots, {0.0, 0.0, 1.0, 1.0})}};

    const std::vector<Point2> q = segment_points(s, BezierSegment2{c1, c2, e});
    const std::size_t last = q.size() - 1;
    // The ends snap to samples of the whole curve, so two stretches that meet at one parameter
    // share a vertex. With last = 8, the stretch 0.3 .. 0.8 takes samples 2 .. 6.
    const std::size_t i0 = std::min(nearest_sample(t0, last), last);
    const std::size_t i1 = std::min(nearest_sample(t1, last), last);
    std::vector<Vec3> loop;
    for (std::size_t i = i0; i <= i1; ++i) loop.push_back(at_height(frame, q[i], 0.0));
    const std::size_t nb = loop.size();
    std::vector<Vec3> upper;
    if (top.point) {
        upper.push_back(at_height(frame, *top.point, d));
    } else {
        for (std::size_t i = 0; i < top.segments.size(); ++i) {
            const std::vector<Point2> row =
                segment_points(top.segments[i].start, top.segments[i].segment);
            // The first point of a later row repeats the end of the row before it and is left out.
            for (std::size_t j = i == 0 ? 0 : 1; j < row.size(); ++j) {
                upper.push_back(at_height(frame, row[j], d));
            }
        }
    }
    loop.insert(loop.end(), upper.rbegin(), upper.rend());
    const std::size_t nt = upper.size();
    const std::uint64_t k0 = builder.add_curve(Curve{Curve::Nurbs{std::move(bottom_curve)}});
    const std::uint64_t k1 = builder.add_curve(Curve{Curve::Line{loop[nb - 1], loop[nb]}});
    const std::uint64_t k2 = builder.add_curve(Curve{Curve::Line{loop.back(), loop.front()}});
    std::optional<std::uint64_t> k3;
    // A wall closed to a point has nt = 1 and no top edge: with nb = 5 the slots are four times
    // k0, then k1 and k2, and k3 is not used.
    if (nt >= 2) k3 = builder.add_curve(Curve{Curve::Nurbs{std::move(top_curve)}});
    CurveSlots slots(nb + nt);
    for (std::size_t i = 0; i + 1 < nb; ++i) slots[i] = k0;
    slots[nb - 1] = k1;
    for (std::size_t i = nb; i + 1 < nb + nt; ++i) slots[i] = k3;
    slots[nb + nt - 1] = k2;
    builder.add_face(surface, loop, slots, {}, std::nullopt, !material_left);
}

KernelResult<void> tapered_loop_walls(SolidBuilder& builder, const Frame& frame,
                                      const Profile& bottom, const Profile& top,
                                      const std::vector<std::vector<TaperPiece>>& pieces, double d,
                                      bool is_outer) {
    // An outer loop running counter-clockwise and a hole running clockwise both have the material
    // on their left, hence the comparison.
    const bool ccw = polygon_is_ccw(sample_loop(bottom, kSweepSteps));
    return tapered_walls(builder, frame, bottom, top, pieces, d, is_outer == ccw, true);
}

// pieces is indexed by bottom segment, lines and arcs included, while v counts the top segments
// used. For a line, a Bezier with a point piece and a curve piece of two segments, then a line,
// the top indices are 0, then 1 and 2, then 3. Kinds that cannot be paired return an error, and
// running out of top segments throws; faces added before that stay in the builder.
KernelResult<void> tapered_walls(SolidBuilder& builder, const Frame& frame, const Profile& bottom,
                                 const Profile& top,
                                 const std::vector<std::vector<TaperPiece>>& pieces, double d,
                                 bool material_left, bool closed) {
    const std::vector<PlacedSegment> base = placed_segments(bottom, closed);
    const std::vector<PlacedSegment> upper = placed_segments(top, closed);
    const auto refused = [] { return kernel_error(KernelError::InvalidSegment{kTaperedKinds}); };
    std::size_t v = 0;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const PlacedSegment& b = base[i];
        if (const auto* bez = std::get_if<BezierSegment2>(&b.segment)) {
            if (i >= pieces.size()) throw InternalFault("tapered_walls: a Bezier without pieces");
            for (const TaperPiece& piece : pieces[i]) {
                TaperTop t;
                double t0 = 0.0;
                double t1 = 1.0;
                if (const auto* point = std::get_if<TaperPointPiece>(&piece)) {
                    // v stays where it is, as a stretch closed to a point has no segment in the
                    // top outline.
                    t.point = point->point;
                    t0 = point->t0;
                    t1 = point->t1;
                } else {
                    const auto& curve = std::get<TaperCurvePiece>(piece);
                    const std::size_t k = curve.segments.size();
                    if (v + k > upper.size())
                        throw InternalFault("tapered_walls: top pieces run out");
                    t.segments.assign(upper.begin() + static_cast<std::ptrdiff_t>(v),
                                      upper.begin() + static_cast<std::ptrdiff_t>(v + k));
                    t.params = curve.params;
                    t0 = curve.t0;
                    t1 = curve.t1;
                    v += k;
                }
                tapered_bezier_wall(builder, frame, b.start, bez->c1, bez->c2, bez->end, t0, t1, t,
                                    d, material_left);
            }
            continue;
        }
        const bool is_line = std::holds_alternative<LineSegment>(b.segment);
        const bool is_arc = std::holds_alternative<ArcSegment>(b.segment);
        if (!is_line && !is_arc) return refused();
        if (v >= upper.size()) throw InternalFault("tapered_walls: top pieces run out");
        const PlacedSegment& t = upper[v++];
        if (is_line) {
            const auto* tl = std::get_if<LineSegment>(&t.segment);
            if (tl == nullptr) return refused();
            tapered_line_wall(builder, frame, b.start, std::get<LineSegment>(b.segment).end,
                              t.start, tl->end, d, material_left);
        } else {
            const auto* ta = std::get_if<ArcSegment>(&t.segment);
            if (ta == nullptr) return refused();
            tapered_arc_wall(builder, frame, b.start, std::get<ArcSegment>(b.segment), t.start, *ta,
                             d, material_left);
        }
    }
    return {};
}

}  // namespace quillmont::anvilcrest
