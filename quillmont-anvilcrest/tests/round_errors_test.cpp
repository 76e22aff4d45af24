/*
 * Drives rounding, chamfering and their take-back into failure and compares the error text word
 * for word. The fixtures build bodies with awkward corners or damage a good body in one place, so
 * that a call gets past the other checks and stops at the one under test. A table pairs each
 * expected text with a call, and one loop runs them all. A second test calls the direction probe
 * directly, because its failures are easier to reach there than through a whole fillet. Rewording
 * an error message in the library means changing it here too.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/round/face_tests.hpp"
#include "quillmont-anvilcrest/round/take_back.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/sweep/revolve.hpp"
#include "quillmont-anvilcrest/tests/round_support.hpp"

namespace quillmont::anvilcrest {
namespace round_errors_fixtures {

namespace rt = round_test;

// Comparisons with this value are false, so a plain "radius <= 0" test would let it through; the
// table uses it as a radius to check that it is refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The body stands on z = 0 and reaches up to h, which is why points on top edges in the table have
// z equal to the height. The result is dereferenced unchecked, so the profile must be one that
// extrudes.
TrimmedBrep extruded(const Profile& p, double h) {
    return *extrude(p, Frame{}, h);
}

// A square pyramid: its apex has four edges.
TrimmedBrep pyramid(double half, double height) {
    SolidBuilder b(1e-6);
    const Vec3 apex{0, 0, height};
    // The corners run counter-clockwise seen from above. The base face lists them in reverse so
    // that its normal points down, out of the body.
    const Vec3 base[4] = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    (void)add_planar_face(b, {base[3], base[2], base[1], base[0]}, true);
    // The modulo closes the ring: the last side uses corners 3 and 0. Base edge first, apex last
    // gives outward normals, for instance towards -y for side 0.
    for (int i = 0; i < 4; ++i) (void)add_planar_face(b, {base[i], base[(i + 1) % 4], apex}, true);
    return std::move(b).finish();
}

// A pointed three-sided pyramid on a small triangle.
TrimmedBrep spike() {
    SolidBuilder b(1e-6);
    const Vec3 apex{0, 0, 20};
    // The corners lie 120 degrees apart on a circle of radius 1, so with the apex at height 20 the
    // sides are almost vertical and the tip is very sharp.
    const Vec3 base[3] = {{1, 0, 0}, {-0.5, 0.866025403784, 0}, {-0.5, -0.866025403784, 0}};
    (void)add_planar_face(b, {base[2], base[1], base[0]}, true);
    for (int i = 0; i < 3; ++i) (void)add_planar_face(b, {base[i], base[(i + 1) % 3], apex}, true);
    return std::move(b).finish();
}

// A box of 10 by 10 by 5 with a box of 5 standing on one corner: at (5, 5, 5) the two edges
// along the foot are concave and the edge up the standing box is convex.
TrimmedBrep stepped_block() {
    SolidBuilder b(1e-6);
    // Corners are listed counter-clockwise as seen from outside, so each normal points out of the
    // body.
    auto face = [&](std::vector<Vec3> points) { (void)add_planar_face(b, points, true); };
    face({{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}});
    // This L-shaped face is the top of the low box without the 5 by 5 foot of the standing one.
    // Its last corner, (5, 5, 5), is the mixed corner the fixture exists for.
    face({{5, 0, 5}, {10, 0, 5}, {10, 10, 5}, {0, 10, 5}, {0, 5, 5}, {5, 5, 5}});
    face({{0, 0, 10}, {5, 0, 10}, {5, 5, 10}, {0, 5, 10}});
    // Where the two boxes are flush, their walls are one L-shaped face. Two separate faces would
    // add a flat edge at z = 5 that the test does not want.
    face({{0, 0, 0}, {0, 0, 10}, {0, 5, 10}, {0, 5, 5}, {0, 10, 5}, {0, 10, 0}});
    face({{0, 0, 0}, {10, 0, 0}, {10, 0, 5}, {5, 0, 5}, {5, 0, 10}, {0, 0, 10}});
    face({{10, 0, 0}, {10, 10, 0}, {10, 10, 5}, {10, 0, 5}});
    face({{0, 10, 0}, {0, 10, 5}, {10, 10, 5}, {10, 10, 0}});
    face({{5, 0, 5}, {5, 5, 5}, {5, 5, 10}, {5, 0, 10}});
    face({{0, 5, 5}, {0, 5, 10}, {5, 5, 10}, {5, 5, 5}});
    return std::move(b).finish();
}

// The box with the space curve of the edge through p turned into a degree-1 spline.
TrimmedBrep box_with_spline_edge(const Vec3& p) {
    TrimmedBrep box = rt::box10();
    // The scan is made before any curve is changed, and trims are neither added nor removed below,
    // so its trim numbers stay valid through the loop.
    const auto scan = scan_solid_edges(box);
    const std::uint64_t e = rt::edge_near(box, p);
    for (std::uint64_t t = 0; t < box.trims.size(); ++t) {
        if (scan.edge_of_trim[t] != e) continue;
        const auto& line = std::get<Curve::Line>(box.space_curves[*box.trims[t].space_curve].kind);
        NurbsCurve n;
        // The end points are copied here, before the push_back below, which may move the space
        // curves and leave the reference to the line dangling.
        n.poles = {line.start, line.end};
        // With these knots and degree 1 the spline is the same straight segment, so just the kind
        // of curve differs from a plain box.
        n.knots = {0, 0, 1, 1};
        n.degree = 1;
        box.space_curves.push_back(Curve{Curve::Nurbs{n}});
        box.trims[t].space_curve = box.space_curves.size() - 1;
    }
    return box;
}

TrimmedBrep without_surface(TrimmedBrep body, std::uint64_t face) {
    // Drops the face's link alone. The surface stays in the list, so the surface numbers of the
    // other faces do not shift.
    body.faces[face].surface.reset();
    return body;
}

// The first plane face through p.
std::uint64_t face_through(const TrimmedBrep& body, const Vec3& p) {
    for (std::uint64_t f = 0; f < body.faces.size(); ++f) {
        const auto* plane =
            std::get_if<Surface::Plane>(&body.surfaces[*body.faces[f].surface]->kind);
        if (plane != nullptr && std::abs(dot(p - plane->frame.origin, plane->frame.z_axis)) < 1e-9)
            return f;
    }
    return body.faces.size();
}

// The body with the surface of a face changed by `edit`.
template <class Edit>
TrimmedBrep with_surface(TrimmedBrep body, std::uint64_t face, Edit edit) {
    // Edits a copy and appends it, so other faces that use the same surface keep the old one.
    // Loops and trims are untouched, which lets edge numbers found on the original body be used on
    // the changed one.
    Surface s = *body.surfaces[*body.faces[face].surface];
    edit(s);
    body.surfaces.push_back(s);
    body.faces[face].surface = body.surfaces.size() - 1;
    return body;
}

// The body with a face whose first loop lists a trim the body does not have.
TrimmedBrep without_points(TrimmedBrep body, std::uint64_t face) {
    // The number lies 7 past the end of the list, so any code that follows the loop must notice it
    // before indexing.
    body.loops[body.faces[face].loops[0]].trims.push_back(body.trims.size() + 7);
    return body;
}

// Holds the call instead of its result, so that the work happens inside the loop, under the trace
// that names the case.
struct Case {
    const char* text;
    std::function<KernelResult<TrimmedBrep>()> run;
};

std::vector<std::uint64_t> near(const TrimmedBrep& b, const std::vector<Vec3>& at) {
    return rt::edges_near(b, at);
}

}  // namespace round_errors_fixtures

namespace {

// A call stops at the first check that fails, so each body and radius must pass the checks made
// earlier. When a check is added or moved in the library, a case may start to report a different
// text although its own check still works.
TEST(RoundErrors, EachFailureTextOnACaseThatRaisesIt) {
    using namespace round_errors_fixtures;
    const TrimmedBrep box = rt::box10();
    const TrimmedBrep cylinder = *build_cylinder(5, 10);
    // Its wall is 1 high, too short for a rounding of radius 2, while its rim radius of 5 is large
    // enough.
    const TrimmedBrep flat_cylinder = *build_cylinder(5, 1);
    // The corner (5, 0) lies in the middle of a straight side, so two walls of one plane meet
    // there in an edge with no angle.
    const TrimmedBrep split_side =
        extruded(profile_polygon({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}), 4);
    // The inner corner (5, 5) gives a concave upright edge, which meets two convex top edges at
    // (5, 5, 4).
    const TrimmedBrep ell =
        extruded(profile_polygon({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}), 4);
    // The end arcs have radius 2 about x = -5 and x = 5, so (7, 0) is the far point of one of
    // them.
    const TrimmedBrep slot = extruded(profile_slot(0, 0, 10, 2), 3);
    const TrimmedBrep thin = *build_cuboid(10, 10, 1);
    const TrimmedBrep pyr = pyramid(5, 5);
    const TrimmedBrep sharp = spike();
    // Walls without top or bottom: an upright edge has a face on both sides but none to end
    // against.
    const TrimmedBrep sheet = *extrude_open(profile_rect(4, 4), Frame{}, 2);
    const TrimmedBrep torus = *build_torus(5, 1);
    const TrimmedBrep sphere = *build_sphere(2);
    const TrimmedBrep cone = *build_cone(5, 10);
    const Vec3 apex{0, 0, 5};
    // Corners are numbered round the base as in the pyramid fixture, and the edge is found by its
    // midpoint. Neighbouring numbers, such as 0 and 1, share a side face; 0 and 2 are opposite and
    // share none.
    auto apex_edge = [&](int i) {
        const Vec3 corner{i == 0 || i == 3 ? -5.0 : 5.0, i < 2 ? -5.0 : 5.0, 0.0};
        return rt::edge_near(pyr, 0.5 * (corner + apex));
    };
    // The case that uses this rim asks for radius 5, the rim's own, and so shows that an equal
    // radius is refused as well as a larger one.
    const std::uint64_t rim = rt::edge_near(cylinder, {0, 5, 10});
    const std::uint64_t flat_rim = rt::edge_near(flat_cylinder, {0, 5, 1});
    // Here the round wall meets itself, so the edge is straight but has no planes beside it.
    const std::uint64_t seam = rt::edge_near(cylinder, {5, 0, 5});
    const std::uint64_t slot_arc = rt::edge_near(slot, {7, 0, 3});
    const std::uint64_t wall = rt::face_of_kind<Surface::Cylinder>(cylinder);
    Profile quarter;
    quarter.start = {0, 0};
    // A quarter disc of radius 2. Turned fully about the y axis it becomes half a ball, whose rim
    // at y = 0 lies between a plane and a sphere.
    quarter.segments = {LineSegment{{2, 0}}, ArcSegment{{0, 2}, {0, 0}, 1}, LineSegment{{0, 0}}};
    const TrimmedBrep dome = *revolve(quarter, Axis{{0, 0, 0}, {0, 1, 0}}, 2 * std::numbers::pi);
    Profile d_shape;
    d_shape.start = {-3, 0};
    // Half a disc of radius 3. The arc meets the straight side at right angles, so the join at
    // either end is a real corner, not a tangent one.
    d_shape.segments = {LineSegment{{3, 0}}, ArcSegment{{-3, 0}, {0, 0}, 1}};
    const TrimmedBrep half_disc = extruded(d_shape, 2);
    const TrimmedBrep step = stepped_block();
    // A segment of a disc: its arc meets the chord aslant.
    Profile segment;
    // The chord lies at y = 1.5 and the arc runs from 30 to 150 degrees, meeting the chord at 60
    // degrees. In the half disc that angle is 90.
    const double c30 = 3 * std::cos(std::numbers::pi / 6), s30 = 3 * std::sin(std::numbers::pi / 6);
    segment.start = {c30, s30};
    segment.segments = {ArcSegment{{-c30, s30}, {0, 0}, 1}, LineSegment{{c30, s30}}};
    const TrimmedBrep disc_segment = extruded(segment, 2);
    // The ring on top is 5 - 4 = 1 wide, so a rounding of radius 2 at the outer rim would reach
    // past it into the hole.
    const TrimmedBrep tube = extruded(profile_with_hole(profile_circle(5), profile_circle(4)), 10);
    // The lambdas capture the bodies above by reference, so they must run before this test
    // returns. Chamfer failures carry the "fillet:" prefix too, while the take-back calls use
    // prefixes of their own.
    const Case cases[] = {
        {"fillet: the radius must be positive",
         [&] { return fillet(box, std::vector<std::uint64_t>{}, kNaN); }},
        {"fillet: the radius must be positive",
         [&] { return chamfer(box, std::vector<std::uint64_t>{0}, -1); }},
        {"fillet: no such edge",
         [&] {
             // A box has 12 edges, numbered 0 to 11, so 12 is the first number out of range. The
             // valid 0 before it shows that the whole list is checked.
             return fillet(box, std::vector<std::uint64_t>{0, 12}, 1);
         }},
        {"fillet: only straight edges and circular edges can be rounded",
         [&] {
             // The edge number is looked up on the plain box, which relies on both bodies
             // numbering their edges alike.
             return fillet(box_with_spline_edge({0, 5, 5}), near(box, {{0, 5, 5}}), 1);
         }},
        {"fillet: a straight edge to round must lie between two planes",
         [&] { return fillet(cylinder, std::vector<std::uint64_t>{seam}, 1); }},
        {"fillet: the faces are flat across this edge: nothing to round",
         [&] {
             return fillet(split_side, near(split_side, {{5, 0, 2}}), 1);
         }},
        {"fillet: the radius is bigger than the circular edge's own",
         [&] { return fillet(slot, std::vector<std::uint64_t>{slot_arc}, 2.5); }},
        {"fillet: a rounded edge ends nowhere",
         [&] {
             return fillet(sheet, near(sheet, {{2, 2, 1}}), 0.5);
         }},
        {"fillet: a rounded edge ends against a face with no surface",
         [&] {
             // The edge runs along x and ends on the face at x = 5, the one that has lost its
             // surface.
             return fillet(without_surface(box, face_through(box, {5, 0, 0})),
                           near(box, {{0, 5, 5}}), 1);
         }},
        {"fillet: more than three rounded edges meet at a corner",
         [&] {
             return fillet(
                 pyr,
                 std::vector<std::uint64_t>{apex_edge(0), apex_edge(1), apex_edge(2), apex_edge(3)},
                 0.2);
         }},
        {"fillet: the edge's rounding runs off its face",
         [&] {
             // On a square edge the rounding reaches 3 down the side face, which is just 1 high.
             return fillet(thin, near(thin, {{0, 5, 0.5}}), 3);
         }},
        // Past half the side the rounded faces turn over onto themselves: still a closed body,
        // but of overlapping bands.
        {"fillet: the radius is too large for the edge: its rounding runs past the edge's ends",
         [&] {
             // Each edge is 10 long and gives up 6 at both ends: 12 is more than there is. A
             // radius just past half the side is the hard case, because the body still closes.
             return fillet(box, std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                           6);
         }},
        {"fillet: the radius is too large for the edge: its rounding runs past the edge's ends",
         [&] {
             return fillet(box, std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                           9);
         }},
        {"fillet: two rounded edges meet at a concave corner",
         [&] {
             // The two edges meet at (5, 5, 4); the first is concave and the second convex.
             return fillet(ell, near(ell, {{5, 5, 2}, {7, 5, 4}}), 0.5);
         }},
        {"fillet: two rounded edges meet without a face in common",
         [&] {
             return fillet(pyr, std::vector<std::uint64_t>{apex_edge(0), apex_edge(2)}, 0.2);
         }},
        {"fillet: three chamfered edges meet at a corner both convex and concave",
         [&] {
             return chamfer(ell, near(ell, {{5, 5, 2}, {7, 5, 4}, {5, 7, 4}}), 0.5);
         }},
        {"fillet: three rounded edges meet at a corner that is not three faces",
         [&] {
             // Three of the apex's four edges are chosen, so four faces meet there, not the three
             // a single ball could touch.
             return fillet(
                 pyr, std::vector<std::uint64_t>{apex_edge(0), apex_edge(1), apex_edge(2)}, 0.2);
         }},
        {"fillet: three rounded edges meet at too sharp a corner for a ball",
         [&] {
             // The radius is tiny on purpose: such a ball would sit about 0.4 below the tip and
             // fit easily, so the refusal comes from the sharpness and not from the size.
             return fillet(
                 sharp, near(sharp, {{0.5, 0, 10}, {-0.25, 0.433, 10}, {-0.25, -0.433, 10}}), 0.01);
         }},
        {"fillet: a rim to round must lie on a plane",
         [&] { return fillet(torus, std::vector<std::uint64_t>{0}, 0.2); }},
        {"fillet: the radius is larger than the rim's",
         [&] { return fillet(cylinder, std::vector<std::uint64_t>{rim}, 5); }},
        {"fillet: the rim's rounding runs off its wall",
         [&] { return fillet(flat_cylinder, std::vector<std::uint64_t>{flat_rim}, 2); }},
        {"fillet: a circular edge to round must lie between a plane and a cylinder -- this arc "
         "lies between a plane and a sphere",
         [&] {
             const TrimmedBrep ball_end =
                 with_surface(slot, rt::face_of_kind<Surface::Cylinder>(slot), [](Surface& s) {
                     // Taken by value because the next line overwrites s, and a reference into it
                     // would no longer be valid.
                     const auto c = std::get<Surface::Cylinder>(s.kind);
                     s = Surface{Surface::Sphere{c.frame, c.radius}};
                 });
             // The curves still describe the old cylinder. The case depends on the kind of surface
             // beside the arc, not on a body that fits together.
             return fillet(ball_end, std::vector<std::uint64_t>{slot_arc}, 0.5);
         }},
        {"fillet: a circular edge to round must lie between a plane and a cylinder -- this arc "
         "lies between a plane and a cone (a whole circle there is rounded)",
         [&] {
             const TrimmedBrep cone_end =
                 with_surface(slot, rt::face_of_kind<Surface::Cylinder>(slot), [](Surface& s) {
                     const auto c = std::get<Surface::Cylinder>(s.kind);
                     s = Surface{Surface::Cone{c.frame, c.radius, 0.1}};
                 });
             return fillet(cone_end, std::vector<std::uint64_t>{slot_arc}, 0.5);
         }},
        {"fillet: a corner at a circular edge is not rounded -- only a tangent join is",
         [&] {
             // The arc and the straight top edge meet at x = -3 and x = 3, where their directions
             // differ by a right angle.
             return fillet(half_disc, near(half_disc, {{0, 3, 2}, {0, 0, 2}}), 0.3);
         }},
        {"fillet: three rounded edges meet at a corner concave between two of them",
         [&] {
             // The edges meet at (5, 5, 5): two along the foot are concave and the upright one is
             // convex.
             return fillet(step, near(step, {{5, 2, 5}, {2, 5, 5}, {5, 5, 8}}), 0.5);
         }},
        {"fillet: a circular edge to round must lie between two faces",
         [&] {
             return fillet(sphere, near(sphere, {{0, 0, 0}}), 0.2);
         }},
        {"fillet: a rounded circular edge ends against a face that is not square to it",
         [&] {
             return fillet(disc_segment, near(disc_segment, {{0, 3, 2}}), 0.2);
         }},
        {"fillet: a face could not be carried",
         [&] {
             // The damaged face at z = -5 does not touch the rounded edge at z = 5, so this shows
             // that faces far from the rounding are carried over too.
             return fillet(without_points(box, face_through(box, {0, 0, -5})),
                           near(box, {{0, 5, 5}}), 1);
         }},
        {"fillet: a rim to round must lie between a plane and a cylinder or a cone",
         [&] {
             return fillet(dome, near(dome, {{0, 0, 2}}), 0.5);
         }},
        {"fillet: the rim's walls are not one cylinder",
         [&] {
             return fillet(
                 with_surface(cylinder, wall,
                              [](Surface& s) { std::get<Surface::Cylinder>(s.kind).radius = 5.5; }),
                 std::vector<std::uint64_t>{rim}, 1);
         }},
        {"fillet: a rim to round must be square to its wall's axis",
         [&] {
             return fillet(with_surface(cylinder, wall,
                                        [](Surface& s) {
                                            auto& f = std::get<Surface::Cylinder>(s.kind).frame;
                                            // Tilts the axis by about 0.6 degrees, which is enough
                                            // to be refused. The y axis is then computed again as
                                            // z cross x, so that the frame stays right-handed.
                                            f.z_axis = normalize_or(Vec3{0, 0.01, 1});
                                            f.y_axis = cross(f.z_axis, f.x_axis);
                                        }),
                           std::vector<std::uint64_t>{rim}, 1);
         }},
        {"fillet: the rim's rounding runs off its face",
         [&] {
             return fillet(tube, near(tube, {{0, 5, 10}}), 2);
         }},
        {"unfillet: the solid's faces are not given as space edges",
         [&] { return unfillet(without_points(rt::rounded_box(rt::kOneEdge, 1, false), 0), 6); }},
        {"unfillet: the face is not a round -- a fillet's band or ball",
         [&] { return unfillet(box, 0); }},
        {"unfillet: the face is not a round -- a fillet's band or ball",
         [&] { return unfillet(box, 6); }},
        {"unfillet: the face is not a round -- a fillet's band or ball",
         [&] { return unfillet(cone, rt::face_of_kind<Surface::Cone>(cone)); }},
        {"unchamfer: the face is not a chamfer -- a flat bevel between two planes, or a cone round "
         "a rim",
         [&] { return unchamfer(box, 0); }},
        {"unchamfer: the face is not a chamfer -- a flat bevel between two planes, or a cone round "
         "a rim",
         [&] { return unchamfer(cylinder, rt::face_of_kind<Surface::Cylinder>(cylinder)); }},
        {"unfillet: a face has no surface",
         [&] { return unfillet(without_surface(rt::rounded_box(rt::kOneEdge, 1, false), 0), 6); }},
        {"unfillet: a band of the round does not lie between two planes it is tangent to",
         [&] { return unfillet(cylinder, rt::face_of_kind<Surface::Cylinder>(cylinder)); }},
        {"unfillet: a band of the round lies between parallel planes",
         [&] { return unfillet(slot, rt::face_of_kind<Surface::Cylinder>(slot)); }},
        {"unfillet: a ball of the round meets fewer than two of its bands",
         [&] { return unfillet(sphere, rt::face_of_kind<Surface::Sphere>(sphere)); }},
        {"unfillet: a rim band of the round has no plane square to its axis beside it",
         [&] { return unfillet(torus, rt::face_of_kind<Surface::Torus>(torus)); }},
        {"refillet: the radius must be positive and finite", [&] { return refillet(box, 99, 0); }},
        {"rechamfer: the distance must be positive and finite",
         [&] { return rechamfer(box, 99, std::numeric_limits<double>::infinity()); }},
        {"refillet: the face is not a round -- a fillet's band or ball",
         [&] { return refillet(box, 99, 1); }},
        // A flush merge that hands back a solid without the restored edges (a box elsewhere).
        {"refillet: the round's sharp edges could not be found again",
         [&] {
             const TrimmedBrep r = rt::rounded_box(rt::kOneEdge, 1, false);
             return refillet(r, rt::face_of_kind<Surface::Cylinder>(r), 2, [](const TrimmedBrep&) {
                 return std::optional(*build_cuboid(1, 1, 1));
             });
         }},
        {"rechamfer: the chamfer's sharp edges could not be found again",
         [&] {
             const TrimmedBrep r = rt::rounded_box(rt::kOneEdge, 1, true);
             // The bevel is found as the last face, since it is a plane like the others and cannot
             // be picked out by its kind of surface.
             return rechamfer(r, r.faces.size() - 1, 2, [](const TrimmedBrep&) {
                 return std::optional(*build_cuboid(1, 1, 1));
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = c.run();
        // Compares the whole text, not a part of it. A failed comparison does not end the loop, so
        // one run reports all the cases that are wrong.
        EXPECT_EQ(rt::error_text(r), c.text);
    }
}

// Calls the probe with one input spoiled at a time, then once with good input to show that the
// same face and point do give an answer.
TEST(RoundErrors, TheDirectionIntoAFaceNeedsAnEdgeAcrossItsNormalAndAFace) {
    using namespace round_errors_fixtures;
    const TrimmedBrep box = rt::box10();
    const std::uint64_t top = face_through(box, {0, 0, 5});
    // The middle of the top face's edge at y = 5, which runs along x.
    const Vec3 p{0, 5, 5};
    auto text = [](const KernelResult<Vec3>& r) {
        return r ? std::string("(no error)") : kernel_error_display(r.error());
    };
    EXPECT_EQ(text(direction_into_face(box, top, p, {0, 0, 1}, {0, 0, 1})),
              "fillet: the edge runs along its face's normal");
    EXPECT_EQ(text(direction_into_face(without_surface(box, top), top, p, {1, 0, 0}, {0, 0, 1})),
              "fillet: a face with no surface");
    // Probed from a point far off the face, no probe lands inside it.
    EXPECT_EQ(text(direction_into_face(box, top, {0, 50, 5}, {1, 0, 0}, {0, 0, 1})),
              "fillet: could not tell which way the face lies from the edge");
    // From an edge at y = 5 the face lies towards smaller y, so the direction is -y with length 1.
    const auto into = direction_into_face(box, top, p, {1, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(into);
    EXPECT_NEAR(into->y, -1.0, 1e-12);
}

}  // namespace
}  // namespace quillmont::anvilcrest
