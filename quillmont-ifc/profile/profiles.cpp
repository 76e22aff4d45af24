/*
 * Turns a profile entity into an outline of point rings, with Bezier curves beside them for
 * circles. build_profile resolves the entity, lets dispatch pick the builder for its type, then
 * orients the rings, applies the profile's Position and checks the reach, in that order. A derived
 * profile goes through build_profile again for its parent, so the parent is placed before the
 * Operator maps it, and the derived profile's own Position comes last. Failures travel up as a
 * text in the result, and each step returns at the first one.
 */
#include "quillmont-ifc/profile/profiles.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-ifc/curves/curve_points.hpp"
#include "quillmont-ifc/profile/fillet_outline.hpp"
#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont/conic.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::ifc {

namespace {

using Fail = tl::unexpected<std::string_view>;

// An attribute that gives no number counts as 0, which for a radius means a sharp corner. Code
// that must tell a missing value from 0 reads the attribute directly, as l_shape does for Width.
double number(EntityRef e, std::string_view name) {
    return step::instance_attr_number(e, name).value_or(0.0);
}

// A slope attribute present and not 0 (NaN counts as not 0).
bool sloped(EntityRef e, std::string_view name) {
    const auto v = step::instance_attr_number(e, name);
    return v && !(*v == 0.0);
}

// How far a sloped flange's inner face rises above its stated thickness at the web (and falls
// below it at the tip): the thickness holds at the middle of the outstand, as steel tables give
// it, so the slope leaves the section's area as it is.
double flange_rise(EntityRef e, const IfcCurveSettings& settings, double outstand) {
    const double slope =
        step::instance_attr_number(e, "FlangeSlope").value_or(0.0) * settings.angle_factor;
    // With an outstand of 50 and a slope of 0.1 radians the rise is 25 * tan(0.1), about 2.5, so a
    // flange stated as 10 thick is 12.5 at the web and 7.5 at the tip. A slope that is not finite
    // counts as none.
    return std::isfinite(slope) ? 0.5 * outstand * std::tan(slope) : 0.0;
}

// The shoelace sum over x and y: positive for a counter-clockwise ring, negative for a clockwise
// one, 0 for an empty one. The unit square gives 2 or -2. Callers need only the sign, so it is not
// halved.
double twice_area(const std::vector<Vec3>& ring) {
    double s = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec3& a = ring[i];
        const Vec3& b = ring[(i + 1) % ring.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return s;
}

std::vector<BezierSegment> circle_beziers(double r) {
    return arc_to_beziers({0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, r, r, 0.0, kFullTurn);
}

// Takes half sides, and runs counter-clockwise from the bottom left when both are positive.
std::vector<Vec3> rectangle_ring(double a, double b) {
    return {{-a, -b, 0.0}, {a, -b, 0.0}, {a, b, 0.0}, {-a, b, 0.0}};
}

tl::expected<std::vector<Vec3>, std::string_view> ifc_bounding_ring(
    const EntityArena& arena, std::uint64_t curve, const IfcCurveSettings& settings) {
    auto points = ifc_curve_points(arena, curve, settings, 0);
    if (!points) return Fail(points.error());
    // Rings are kept open, so end points within 1e-10 of the first are dropped (the test compares
    // squares). Stopping at one point keeps front and back valid and leaves a collapsed curve to
    // the count check below.
    while (points->size() > 1 && distance_squared(points->back(), points->front()) <= 1e-20)
        points->pop_back();
    if (points->size() < 3) return Fail("bounding curve produced fewer than three points");
    return std::move(*points);
}

// A right-angled fillet is a quarter turn and so gets a quarter of a full circle's segments, but
// at least 4: 64 gives 16, while 12 would give 3 and is raised to 4. Corners of other angles use
// the same number.
std::uint32_t fillet_segments(const IfcCurveSettings& settings) {
    return std::max<std::uint32_t>(settings.circle_segments / 4, 4);
}

// Goes along the line at half the thickness to its left, then back on the right, which makes one
// closed band. The line (0,0) to (10,0) with thickness 2 gives (0,1), (10,1), (10,-1), (0,-1).
// That runs clockwise; build_profile turns it round afterwards.
ProfileResult centre_line(const EntityArena& arena, EntityRef profile,
                          const IfcCurveSettings& settings) {
    const StepValue curve = step::instance_attr(profile, "Curve");
    if (!curve.is(StepValue::Reference)) return Fail("profile has no outer curve");
    const double h = 0.5 * number(profile, "Thickness");
    auto points = ifc_curve_points(arena, curve.reference_name(), settings, 0);
    if (!points) return Fail(points.error());
    // Written as a negated test so that a NaN thickness fails as well as one that is 0 or
    // negative.
    if (points->size() < 2 || !(h > 0.0))
        return Fail("centreline profile needs a polyline and a thickness");
    IfcProfileOutline out;
    const std::size_t n = points->size();
    for (std::size_t i = 0; i < n; ++i)
        push_distinct(out.outer, (*points)[i] + centreline_offset(*points, i, h));
    // The index is unsigned, so it is tested before it is lowered: the body sees n - 1 down to 0
    // and the loop ends without a test for a negative value.
    for (std::size_t i = n; i-- > 0;)
        push_distinct(out.outer, (*points)[i] - centreline_offset(*points, i, h));
    return out;
}

// The scale acts on the point before the axes do, so the origin is not scaled. The axes need not
// be perpendicular: an axis2 of (0,-1) beside an axis1 of (1,0) mirrors the profile.
Vec3 apply_operator(const IfcOperator2D& op, const Vec3& p) {
    return op.origin + op.axis1 * (op.scale * p.x) + op.axis2 * (op.scale * p.y);
}

// Declared ahead because derived and build_profile call each other.
ProfileResult build_profile(const EntityArena& arena, std::uint64_t name,
                            const IfcCurveSettings& settings, std::uint32_t depth);

ProfileResult derived(const EntityArena& arena, EntityRef profile, const IfcCurveSettings& settings,
                      std::uint32_t depth) {
    const StepValue parent = step::instance_attr(profile, "ParentProfile");
    if (!parent.is(StepValue::Reference)) return Fail("IfcDerivedProfileDef has no parent profile");
    // The depth grows by one per parent, so a chain of derived profiles that leads back to itself
    // ends in an error here instead of recursing without end.
    if (depth >= kProfileDepthLimit) return Fail(kProfileTooDeep);
    ProfileResult out = build_profile(arena, parent.reference_name(), settings, depth + 1);
    if (!out) return out;
    const StepValue op_ref = step::instance_attr(profile, "Operator");
    // Without an operator the parent's outline is passed on as it is.
    if (!op_ref.is(StepValue::Reference)) return out;
    if (!ifc_operator_scales_usable(arena, op_ref.reference_name()))
        return Fail(
            "IfcDerivedProfileDef's Operator has a scale that is not a normal number "
            "within 1e100");
    const IfcOperator2D op = ifc_transformation_operator_2d(arena, op_ref.reference_name());
    // A mirroring operator reverses the direction of the rings. The build_profile call that led
    // here orients them again once this returns.
    for (Vec3& p : out->outer) p = apply_operator(op, p);
    for (auto& hole : out->holes)
        for (Vec3& p : hole) p = apply_operator(op, p);
    // Moving the poles moves the whole curve, because a Bezier segment keeps its shape relation to
    // its poles under such a linear map with an offset. The curves therefore stay in step with the
    // rings.
    const auto map_segments = [&](std::vector<BezierSegment>& segments) {
        for (BezierSegment& s : segments)
            for (Vec3& p : s.poles) p = apply_operator(op, p);
    };
    map_segments(out->outer_beziers);
    for (auto& list : out->inner_beziers) map_segments(list);
    return out;
}

// The rectangle of half sides a and b with its corners rounded by r (at most the shorter half
// side); sharp without a radius.
std::vector<Vec3> rounded_ring(double a, double b, double r, const IfcCurveSettings& settings) {
    // A negative or NaN radius also takes the sharp path.
    if (!(r > 0.0)) return rectangle_ring(a, b);
    // A larger radius would make the arcs of neighbouring corners overlap. With a = 50, b = 10 and
    // r = 30 the radius becomes 10, and each short side turns into a half circle.
    r = std::min(r, std::min(a, b));
    FilletOutline path(fillet_segments(settings));
    // Begun mid-side: the outline's first corner is drawn sharp.
    path.fillet_path_point(0.0, -b);
    path.fillet_path_corner(a, -b, r);
    path.fillet_path_corner(a, b, r);
    path.fillet_path_corner(-a, b, r);
    path.fillet_path_corner(-a, -b, r);
    return std::move(path).fillet_path_finish();
}

IfcProfileOutline rectangle(EntityRef e, std::string_view type, const IfcCurveSettings& settings) {
    IfcProfileOutline out;
    const double a = 0.5 * number(e, "XDim");
    const double b = 0.5 * number(e, "YDim");
    const double outer_radius = type == "IFCROUNDEDRECTANGLEPROFILEDEF"
                                    ? number(e, "RoundingRadius")
                                : type == "IFCRECTANGLEHOLLOWPROFILEDEF" ? number(e, "OuterFilletRadius")
                                                                         : 0.0;
    out.outer = rounded_ring(a, b, outer_radius, settings);
    if (type == "IFCRECTANGLEHOLLOWPROFILEDEF") {
        const double t = number(e, "WallThickness");
        // The hole needs a wall that leaves space in both directions; otherwise the section stays
        // solid. A box of 100 by 60 with a wall of 5 gets a hole of 90 by 50, but with a wall of
        // 30 it gets none.
        if (t > 0.0 && a > t && b > t)
            out.holes.push_back(
                rounded_ring(a - t, b - t, number(e, "InnerFilletRadius"), settings));
    }
    return out;
}

// Gives each circle twice: as a ring of chords and as Bezier segments of the same radius. A hole
// adds to both lists together, so holes and inner_beziers match one to one.
IfcProfileOutline circle(EntityRef e, std::string_view type, const IfcCurveSettings& settings) {
    IfcProfileOutline out;
    const double r = number(e, "Radius");
    out.outer = circle_ring(r, settings.circle_segments);
    out.outer_beziers = circle_beziers(r);
    if (type == "IFCCIRCLEHOLLOWPROFILEDEF") {
        const double t = number(e, "WallThickness");
        if (t > 0.0 && r > t) {
            out.holes.push_back(circle_ring(r - t, settings.circle_segments));
            out.inner_beziers.push_back(circle_beziers(r - t));
        }
    }
    return out;
}

// The filleted shapes walk their outline from the bottom left, counter-clockwise.
ProfileResult i_shape(EntityRef e, const IfcCurveSettings& settings) {
    FilletOutline path(fillet_segments(settings));
    const double w = 0.5 * number(e, "OverallWidth");
    const double d = 0.5 * number(e, "OverallDepth");
    const double u = 0.5 * number(e, "WebThickness");
    const double tf = number(e, "FlangeThickness");
    const double r = number(e, "FilletRadius");
    const double edge = number(e, "FlangeEdgeRadius");
    const double rise = flange_rise(e, settings, w - u);
    // Checked only with a slope. The first test keeps some thickness at the flange's thin end, the
    // second keeps a straight piece of web between the thickened roots. A NaN fails both.
    if (rise != 0.0 && (!(tf - rise > 0.0) || !(d - tf - rise > 0.0)))
        return Fail("profile not read: the I-shape's sloped flanges leave no flange or web");
    path.fillet_path_point(-w, -d);
    path.fillet_path_point(w, -d);
    // Width 200, depth 200, web 10, flange 10 and a slope of 0.1 radians give an outstand of 95
    // and a rise of about 4.77. The lower flange's inner face then climbs from y = -94.77 at the
    // tip to -85.23 at the web.
    path.fillet_path_corner(w, tf - d - rise, edge);
    path.fillet_path_corner(u, tf - d + rise, r);
    path.fillet_path_corner(u, d - tf - rise, r);
    path.fillet_path_corner(w, d - tf + rise, edge);
    path.fillet_path_point(w, d);
    path.fillet_path_point(-w, d);
    path.fillet_path_corner(-w, d - tf + rise, edge);
    path.fillet_path_corner(-u, d - tf - rise, r);
    path.fillet_path_corner(-u, tf - d + rise, r);
    path.fillet_path_corner(-w, tf - d - rise, edge);
    IfcProfileOutline out;
    out.outer = std::move(path).fillet_path_finish();
    return out;
}

ProfileResult l_shape(EntityRef e, const IfcCurveSettings& settings) {
    FilletOutline path(fillet_segments(settings));
    // Refused rather than drawn with straight legs, which would give a wrong section without
    // notice.
    if (sloped(e, "LegSlope"))
        return Fail("profile not read: L-shapes with sloped legs are not supported");
    const double depth_d = number(e, "Depth");
    // An absent Width means equal legs, so the depth stands in for it.
    const double u = 0.5 * step::instance_attr_number(e, "Width").value_or(depth_d);
    const double d = 0.5 * depth_d;
    const double t = number(e, "Thickness");
    const double r = number(e, "FilletRadius");
    const double edge = number(e, "EdgeRadius");
    path.fillet_path_point(-u, -d);
    path.fillet_path_point(u, -d);
    path.fillet_path_corner(u, t - d, edge);
    // The inner corner where the legs meet takes the fillet, and the two leg ends take the edge
    // radius. With Depth 100, no Width and Thickness 10, this corner is at (-40,-40), as the shape
    // is centred on its bounding box.
    path.fillet_path_corner(t - u, t - d, r);
    path.fillet_path_corner(t - u, d, edge);
    path.fillet_path_point(-u, d);
    IfcProfileOutline out;
    out.outer = std::move(path).fillet_path_finish();
    return out;
}

ProfileResult t_shape(EntityRef e, const IfcCurveSettings& settings) {
    FilletOutline path(fillet_segments(settings));
    if (sloped(e, "WebSlope") || sloped(e, "FlangeSlope"))
        return Fail("profile not read: T-shapes with a sloped web or flanges are not supported");
    const double d = 0.5 * number(e, "Depth");
    const double w = 0.5 * number(e, "FlangeWidth");
    const double u = 0.5 * number(e, "WebThickness");
    const double tf = number(e, "FlangeThickness");
    const double r = number(e, "FilletRadius");
    path.fillet_path_point(-u, -d);
    path.fillet_path_point(u, -d);
    // The web stands below and the flange lies on top, and only the two corners where they meet
    // are rounded. With Depth 100 and a flange of 10, the flange's underside is at y = 40.
    path.fillet_path_corner(u, d - tf, r);
    path.fillet_path_point(w, d - tf);
    path.fillet_path_point(w, d);
    path.fillet_path_point(-w, d);
    path.fillet_path_point(-w, d - tf);
    path.fillet_path_corner(-u, d - tf, r);
    IfcProfileOutline out;
    out.outer = std::move(path).fillet_path_finish();
    return out;
}

ProfileResult u_shape(EntityRef e, const IfcCurveSettings& settings) {
    FilletOutline path(fillet_segments(settings));
    const double d = 0.5 * number(e, "Depth");
    const double w = 0.5 * number(e, "FlangeWidth");
    const double tw = number(e, "WebThickness");
    const double tf = number(e, "FlangeThickness");
    const double r = number(e, "FilletRadius");
    const double edge = number(e, "EdgeRadius");
    // The web sits at one edge, so the outstand is the full flange width less the web, where the
    // I-shape has half of that on each side. A flange of 50 with a web of 6 gives 44.
    const double rise = flange_rise(e, settings, 2.0 * w - tw);
    if (rise != 0.0 && (!(tf - rise > 0.0) || !(d - tf - rise > 0.0)))
        return Fail("profile not read: the U-shape's sloped flanges leave no flange or web");
    path.fillet_path_point(-w, -d);
    path.fillet_path_point(w, -d);
    path.fillet_path_corner(w, tf - d - rise, edge);
    path.fillet_path_corner(tw - w, tf - d + rise, r);
    path.fillet_path_corner(tw - w, d - tf - rise, r);
    path.fillet_path_corner(w, d - tf + rise, edge);
    path.fillet_path_point(w, d);
    path.fillet_path_point(-w, d);
    IfcProfileOutline out;
    out.outer = std::move(path).fillet_path_finish();
    return out;
}

// A lipped channel about its box's centre: the web at -x, the flanges along y = +-d, and the lips
// (Girth long) turned in at +x. The internal fillet rounds the four inner corners.
ProfileResult c_shape(EntityRef e, const IfcCurveSettings& settings) {
    FilletOutline path(fillet_segments(settings));
    const double d = 0.5 * number(e, "Depth");
    const double w = 0.5 * number(e, "Width");
    const double t = number(e, "WallThickness");
    const double g = number(e, "Girth");
    const double r = number(e, "InternalFilletRadius");
    // The two walls must fit within the width, each lip must be longer than the wall is thick, and
    // the lips together must leave a gap, as g is compared with half the depth. Since t < g < d,
    // the walls then fit within the depth too.
    if (!(t > 0.0) || !(2.0 * t < 2.0 * w) || !(g > t) || !(g < d))
        return Fail("profile not read: the C-shape's wall and lips do not fit its depth and width");
    // A wall of one thickness bent round an inner radius has the outer radius that radius
    // plus the wall: rounded inside only, each bend would be thicker than the wall. The path
    // starts at a lip's sharp end: a filleted first corner has no side before it yet.
    const double outer = r > 0.0 ? r + t : 0.0;
    // From the lower lip's end the path follows the inside round to the upper lip, crosses its end
    // and returns along the outside. With Depth 200, Width 60, wall 3 and Girth 20 it starts at
    // (30,-80), then (27,-80), and reaches the upper lip at (27,80).
    path.fillet_path_point(w, g - d);
    path.fillet_path_point(w - t, g - d);
    path.fillet_path_corner(w - t, t - d, r);
    path.fillet_path_corner(t - w, t - d, r);
    path.fillet_path_corner(t - w, d - t, r);
    path.fillet_path_corner(w - t, d - t, r);
    path.fillet_path_point(w - t, d - g);
    path.fillet_path_point(w, d - g);
    path.fillet_path_corner(w, d, outer);
    path.fillet_path_corner(-w, d, outer);
    path.fillet_path_corner(-w, -d, outer);
    path.fillet_path_corner(w, -d, outer);
    IfcProfileOutline out;
    out.outer = std::move(path).fillet_path_finish();
    return out;
}

ProfileResult arbitrary(const EntityArena& arena, EntityRef e, std::string_view type,
                        const IfcCurveSettings& settings) {
    // The curve may run in either direction in the file, so this ring relies on build_profile to
    // orient it. Only the point rings are filled here, not the Bezier lists.
    IfcProfileOutline out;
    const StepValue outer = step::instance_attr(e, "OuterCurve");
    if (!outer.is(StepValue::Reference)) return Fail("profile has no outer curve");
    auto ring = ifc_bounding_ring(arena, outer.reference_name(), settings);
    if (!ring) return Fail(ring.error());
    out.outer = std::move(*ring);
    if (type == "IFCARBITRARYPROFILEDEFWITHVOIDS") {
        // An unreadable inner curve loses that hole only.
        for (const std::uint64_t c : attr_refs(e, "InnerCurves")) {
            if (auto hole = ifc_bounding_ring(arena, c, settings))
                out.holes.push_back(std::move(*hole));
        }
    }
    return out;
}

// Only a derived profile nests another, so only that branch needs the depth. The refused types
// have their own messages so that a user can see which shape was left out.
ProfileResult dispatch(const EntityArena& arena, EntityRef e, const IfcCurveSettings& settings,
                       std::uint32_t depth) {
    const std::string_view type = step::entity_type_name(e);
    if (type == "IFCRECTANGLEPROFILEDEF" || type == "IFCRECTANGLEHOLLOWPROFILEDEF" ||
        type == "IFCROUNDEDRECTANGLEPROFILEDEF")
        return rectangle(e, type, settings);
    if (type == "IFCCIRCLEPROFILEDEF" || type == "IFCCIRCLEHOLLOWPROFILEDEF")
        return circle(e, type, settings);
    if (type == "IFCISHAPEPROFILEDEF") return i_shape(e, settings);
    if (type == "IFCLSHAPEPROFILEDEF") return l_shape(e, settings);
    if (type == "IFCTSHAPEPROFILEDEF") return t_shape(e, settings);
    if (type == "IFCUSHAPEPROFILEDEF") return u_shape(e, settings);
    if (type == "IFCARBITRARYCLOSEDPROFILEDEF" || type == "IFCARBITRARYPROFILEDEFWITHVOIDS")
        return arbitrary(arena, e, type, settings);
    if (type == "IFCCENTERLINEPROFILEDEF") return centre_line(arena, e, settings);
    if (type == "IFCDERIVEDPROFILEDEF") return derived(arena, e, settings, depth);
    if (type == "IFCCSHAPEPROFILEDEF") return c_shape(e, settings);
    if (type == "IFCZSHAPEPROFILEDEF")
        return Fail("profile not read: Z-shape profiles are not supported");
    if (type == "IFCELLIPSEPROFILEDEF")
        return Fail("profile not read: ellipse profiles are not supported");
    if (type == "IFCTRAPEZIUMPROFILEDEF")
        return Fail("profile not read: trapezium profiles are not supported");
    if (type == "IFCCOMPOSITEPROFILEDEF")
        return Fail("profile not read: composite profiles are not supported");
    return Fail("unsupported profile type");
}

// Every point and pole finite and within kIfcModelReach of the origin, so that the extrusion's
// areas and volumes are too.
bool within_reach(const IfcProfileOutline& outline) {
    // Each comparison is false for NaN and for infinity, so one test covers both the range and
    // finiteness.
    const auto near = [](const Vec3& p) {
        return std::abs(p.x) <= kIfcModelReach && std::abs(p.y) <= kIfcModelReach &&
               std::abs(p.z) <= kIfcModelReach;
    };
    const auto ring_near = [&](const std::vector<Vec3>& ring) {
        return std::all_of(ring.begin(), ring.end(), near);
    };
    const auto segments_near = [&](const std::vector<BezierSegment>& segments) {
        return std::all_of(segments.begin(), segments.end(), [&](const BezierSegment& b) {
            return std::all_of(b.poles.begin(), b.poles.end(), near);
        });
    };
    return ring_near(outline.outer) &&
           std::all_of(outline.holes.begin(), outline.holes.end(), ring_near) &&
           segments_near(outline.outer_beziers) &&
           std::all_of(outline.inner_beziers.begin(), outline.inner_beziers.end(), segments_near);
}

ProfileResult build_profile(const EntityArena& arena, std::uint64_t name,
                            const IfcCurveSettings& settings, std::uint32_t depth) {
    const auto e = step::arena_resolve_id(arena, name);
    if (!e) return Fail("dangling reference: no such profile");
    ProfileResult out = dispatch(arena, *e, settings, depth);
    if (!out) return out;
    // Counted before the steps below, since fewer than three points enclose no area and have no
    // direction.
    if (out->outer.size() < 3) return Fail("profile outer ring has fewer than three points");
    // Done in the profile's own plane, before Position moves the points, because the area's sign
    // is taken from x and y alone.
    orient_profile_rings(*out);
    if (const StepValue p = step::instance_attr(*e, "Position"); p.is(StepValue::Reference)) {
        const Transform t = ifc_axis_placement(arena, p.reference_name());
        for (Vec3& q : out->outer) q = transform_point(t, q);
        for (auto& hole : out->holes)
            for (Vec3& q : hole) q = transform_point(t, q);
        const auto map_segments = [&](std::vector<BezierSegment>& segments) {
            for (BezierSegment& s : segments)
                for (Vec3& q : s.poles) q = transform_point(t, q);
        };
        map_segments(out->outer_beziers);
        for (auto& list : out->inner_beziers) map_segments(list);
    }
    // Comes last so that it sees the coordinates after every mapping: a modest outline can still
    // be carried out of range by its Position, or by the Operator of a derived profile. A parent
    // profile has passed the same check in its own call.
    if (!within_reach(*out))
        return Fail("profile reaches farther than 1e100 from its origin (or is not finite)");
    return out;
}

// A unit direction in the plane, or nothing when the reference, the list or the length is
// unusable, which lets the caller choose a default. Ratios (3,4) give (0.6,0.8), so their length
// adds no scale. A lone ratio has y = 0, and a third is ignored.
std::optional<Vec3> ratios_2d(const EntityArena& arena, EntityRef e, std::string_view name) {
    const StepValue v = step::instance_attr(e, name);
    if (!v.is(StepValue::Reference)) return std::nullopt;
    const auto d = step::arena_resolve_id(arena, v.reference_name());
    if (!d) return std::nullopt;
    const std::vector<double> r = ifc_number_list(*d, "DirectionRatios");
    if (r.empty()) return std::nullopt;
    const Vec3 a{r[0], r.size() > 1 ? r[1] : 0.0, 0.0};
    const double len = length(a);
    if (!(len > 1e-30)) return std::nullopt;
    return a / len;
}

}  // namespace

ProfileResult build_ifc_profile(const EntityArena& arena, std::uint64_t profile,
                                const IfcCurveSettings& settings) {
    return build_profile(arena, profile, settings, 0);
}

// Missing parts fall back one by one, and an unresolved name gives the default operator, so this
// reports no error. Callers that must refuse bad scales check them first, as derived does.
IfcOperator2D ifc_transformation_operator_2d(const EntityArena& arena, std::uint64_t name) {
    IfcOperator2D op;
    const auto e = step::arena_resolve_id(arena, name);
    if (!e) return op;
    if (const StepValue o = step::instance_attr(*e, "LocalOrigin"); o.is(StepValue::Reference)) {
        if (const auto p = step::arena_resolve_id(arena, o.reference_name())) {
            const std::vector<double> c = ifc_number_list(*p, "Coordinates");
            if (!c.empty()) op.origin = {c[0], c.size() > 1 ? c[1] : 0.0, 0.0};
        }
    }
    op.axis1 = ratios_2d(arena, *e, "Axis1").value_or(Vec3{1.0, 0.0, 0.0});
    // Without a second axis, the first is turned a quarter to the left: (0.6,0.8) gives
    // (-0.8,0.6). A stated axis is used as given, so it may mirror or skew the profile.
    op.axis2 = ratios_2d(arena, *e, "Axis2").value_or(Vec3{-op.axis1.y, op.axis1.x, 0.0});
    op.scale = step::instance_attr_number(*e, "Scale").value_or(1.0);
    return op;
}

// An open, counter-clockwise ring whose points lie on the circle, starting at (radius, 0). A count
// of 4 gives quarter turns, and the last point stops one step short of the first. Counts below 3
// are raised to 3, the fewest that enclose an area.
std::vector<Vec3> circle_ring(double radius, std::uint32_t count) {
    const std::uint32_t n = std::max<std::uint32_t>(count, 3);
    std::vector<Vec3> out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double t = i * kFullTurn / n;
        out.push_back({radius * std::cos(t), radius * std::sin(t), 0.0});
    }
    return out;
}

// How far point k moves to lie d to the left of the line; the end points use the normal of their
// one segment. The caller subtracts the result to get the right side.
Vec3 centreline_offset(const std::vector<Vec3>& p, std::size_t k, double d) {
    const std::size_t n = p.size();
    const auto left = [](const Vec3& u, const Vec3& v) {
        const double len = length(v - u);
        if (!(len > 1e-30)) return Vec3{0.0, 0.0, 0.0};
        return Vec3{-(v.y - u.y) / len, (v.x - u.x) / len, 0.0};
    };
    if (n < 2) return {0.0, 0.0, 0.0};
    if (k == 0) return left(p[0], p[1]) * d;
    if (k + 1 >= n) return left(p[n - 2], p[n - 1]) * d;
    const Vec3 a = left(p[k - 1], p[k]);
    const Vec3 b = left(p[k], p[k + 1]);
    const Vec3 s = a + b;
    const double len = std::hypot(s.x, s.y);
    // The two normals cancel where the line doubles straight back, so the first one is used there.
    const Vec3 m = len > 1e-30 ? s / len : a;
    // Lengthened so that both offset sides keep the distance d at a bend. For (0,0), (10,0),
    // (10,10) and d = 1, the normals (0,1) and (-1,0) give the offset (-1,1), which puts the
    // corner at (9,1). The floor of 1e-6 keeps the divisor above 0.
    const Vec3 r = m * (d / std::max(dot(m, a), 1e-6));
    return {r.x, r.y, 0.0};
}

// Leaves the outer ring counter-clockwise and the holes clockwise. A ring with zero area has no
// direction and stays as it is, and running this twice changes nothing more.
void orient_profile_rings(IfcProfileOutline& outline) {
    if (!outline.outer.empty() && twice_area(outline.outer) < 0.0)
        std::reverse(outline.outer.begin(), outline.outer.end());
    for (auto& hole : outline.holes) {
        if (!hole.empty() && twice_area(hole) > 0.0) std::reverse(hole.begin(), hole.end());
    }
}

}  // namespace quillmont::ifc
