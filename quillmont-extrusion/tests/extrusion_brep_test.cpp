/*
 * Checks the boundary representation of extrusions mainly by measuring it: volume and area are
 * integrated face by face and compared with closed forms or stored reference values. The volume
 * comes from the flux through the faces, so a face with the wrong reversed byte shows up as a
 * wrong total. Other tests pin the face order (outer sides, hole sides, start cap, end cap), the
 * kind of surface each segment yields, and the treatment of degenerate input. Many index directly
 * into faces and surfaces and depend on that order.
 */
#include "quillmont-extrusion/extrusion_brep.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "quillmont-extrusion/tests/profile_fixtures.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::extrusion {
namespace {

using testing::circle_ring;
using testing::near;
using testing::spec_of;
using testing::square_ring;

// Reads the loop's first trim alone, whose point list must be set. The reference stays valid only
// as long as the body does.
const std::vector<Vec3>& loop_points(const TrimmedBrep& body, std::uint64_t loop) {
    return body.point_lists[*body.trims[body.loops[loop].trims[0]].point_list];
}

// Twice the signed area vector of a closed polygon (Newell).
Vec3 area_vector(const std::vector<Vec3>& pts) {
    // After the halving, the length is the enclosed area and the direction follows the winding:
    // the unit square walked counter-clockwise gives (0, 0, 1).
    Vec3 sum;
    for (std::size_t i = 0; i < pts.size(); ++i) sum += cross(pts[i], pts[(i + 1) % pts.size()]);
    return sum * 0.5;
}

// The flux of the position through a face, a third of which is the face's share of the
// body's volume by the divergence theorem. The loops' winding is not promised (the body says
// its loops are not oriented), so a plane face counts its loops' area unsigned. The side faces are
// integrated over their own surface, so only the caps carry the flattening error; the face's
// reversed byte decides the side the flux counts to.
struct Share {
    // Signed, and dependent on where the origin lies. Only the sum over a closed body is its
    // volume.
    double volume = 0.0;
    double area = 0.0;
};

Share face_share(const TrimmedBrep& body, const BrepFace& face) {
    const Surface* surface = brep_face_surface(body, face);
    // A side without a surface adds neither volume nor area.
    if (!surface) return {};
    const double sign = face.reversed ? -1.0 : 1.0;
    if (const auto* plane = std::get_if<Surface::Plane>(&surface->kind)) {
        const Vec3 n = surface_normal(*surface, 0, 0);
        double area = 0.0;
        // Loops are summed with their signs, so a hole wound against the outer loop subtracts: a 2
        // by 2 cap with a hole of radius 0.5 gives about 4 - 0.785. The absolute value comes after
        // the sum.
        for (std::uint64_t l : face.loops) area += dot(area_vector(loop_points(body, l)), n);
        // Position times normal is constant on a plane, so the flux is that constant times the
        // area. In a unit square prism of height 2 at the origin, the faces x = 1, y = 1 and z = 2
        // give 2/3 each and the other three give 0, 2 in total.
        return {sign * dot(plane->frame.origin, n) * std::fabs(area) / 3.0, std::fabs(area)};
    }
    // Used as it stands for extrusion surfaces, whose curve has knots from 0 to 1 and whose v
    // covers the vector once. A cylinder replaces the range with angles and heights read from its
    // loop.
    double u0 = 0.0, u1 = 1.0, v0 = 0.0, v1 = 1.0;
    if (const auto* cyl = std::get_if<Surface::Cylinder>(&surface->kind)) {
        const auto& pts = loop_points(body, face.loops[0]);
        const Frame& f = cyl->frame;
        double prev = 0.0;
        u0 = std::numeric_limits<double>::infinity();
        u1 = -u0;
        v0 = u0;
        v1 = -u0;
        // The first half of the loop is the bottom edge. The top repeats its angles in reverse, so
        // the bottom is enough for the u range.
        for (std::size_t i = 0; i < pts.size() / 2; ++i) {
            const Vec3 d = pts[i] - f.origin;
            double a = std::atan2(dot(d, f.y_axis), dot(d, f.x_axis));
            // atan2 jumps at half a turn, so each angle is moved next to its predecessor: after
            // 3.1, a raw -3.1 differs by -6.2, which the remainder turns into about 0.083, giving
            // 3.183. Neighbouring points must be less than half a turn apart.
            if (i > 0) a = prev + std::remainder(a - prev, 2.0 * kPi);
            prev = a;
            u0 = std::min(u0, a);
            u1 = std::max(u1, a);
        }
        for (const Vec3& p : pts) {
            v0 = std::min(v0, dot(p - f.origin, f.z_axis));
            v1 = std::max(v1, dot(p - f.origin, f.z_axis));
        }
    }
    // Gauss-Legendre in both directions; the integrand is linear in v.
    constexpr std::array<double, 3> x{-0.7745966692414834, 0.0, 0.7745966692414834};
    // The weights belong to the interval from -1 to 1 and sum to 2, which is why the jacobian
    // carries a factor of one half per direction.
    constexpr std::array<double, 3> w{5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
    // Only u is cut into pieces. Along v the three nodes already integrate the linear integrand
    // exactly.
    const int pieces = 256;
    const double hu = (u1 - u0) / pieces;
    double sum = 0.0;
    double area = 0.0;
    for (int k = 0; k < pieces; ++k) {
        for (int i = 0; i < 3; ++i) {
            const double u = u0 + hu * (k + 0.5 + 0.5 * x[i]);
            for (int j = 0; j < 3; ++j) {
                const double v = v0 + (v1 - v0) * (0.5 + 0.5 * x[j]);
                // The outermost node lies about 0.11 of a piece inside the edge. For a u range of
                // 1 that is roughly 4e-4, so a step of 1e-6 stays within the patch.
                const double e = 1e-6;
                const Vec3 su =
                    (surface_point(*surface, u + e, v) - surface_point(*surface, u - e, v)) /
                    (2 * e);
                const Vec3 sv =
                    (surface_point(*surface, u, v + e) - surface_point(*surface, u, v - e)) /
                    (2 * e);
                const Vec3 n = cross(su, sv);
                // The sign taken from the reversed byte refers to surface_normal, while the flux
                // uses the cross product of the partials. The sum means something only if the two
                // agree at every node.
                EXPECT_GT(dot(n, surface_normal(*surface, u, v)), 0.0);
                sum += w[i] * w[j] * dot(surface_point(*surface, u, v), n);
                area += w[i] * w[j] * length(n);
            }
        }
    }
    const double jacobian = 0.5 * hu * 0.5 * (v1 - v0);
    // The reversed sign goes to the volume alone; area counts positive for either facing.
    return {sign * sum * jacobian / 3.0, area * jacobian};
}

Share body_measures(const TrimmedBrep& body) {
    Share total;
    for (const BrepFace& face : body.faces) {
        const Share s = face_share(body, face);
        total.volume += s.volume;
        total.area += s.area;
    }
    return total;
}

double body_volume(const TrimmedBrep& body) {
    return body_measures(body).volume;
}

// The outward normal of a face at its surface's parameter origin.
Vec3 outward(const TrimmedBrep& body, const BrepFace& face) {
    // One sample describes the whole face only if its normal is constant, so this suits the plane
    // faces it is called on.
    const Vec3 n = surface_normal(*brep_face_surface(body, face), 0, 0);
    return face.reversed ? -n : n;
}

TEST(ExtrusionBrep, RefusesScaleTwistAndUnusableVectors) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::array<double, 2> scale;
        double twist;
        Vec3 vector;
    };
    // Each case spoils one input of an extrusion that is otherwise plain, so a refusal can be
    // traced to that input.
    for (const Case& c :
         {Case{"twist", {1, 1}, 5.0, {0, 0, 1}}, Case{"scale", {1, 0.5}, 0.0, {0, 0, 1}},
          Case{"zero vector", {1, 1}, 0.0, {0, 0, 0}},
          Case{"NaN vector", {1, 1}, 0.0, {0, kNan, 1}},
          Case{"infinite vector", {1, 1}, 0.0, {inf, 0, 1}},
          Case{"NaN twist", {1, 1}, kNan, {0, 0, 1}}}) {
        SCOPED_TRACE(c.what);
        ExtrusionSpec spec = spec_of(square_ring(0, 0, 1), c.vector);
        spec.end_scale = c.scale;
        spec.twist_degrees = c.twist;
        EXPECT_FALSE(extrusion_to_brep(spec, 0.5).has_value());
    }
}

TEST(ExtrusionBrep, SquarePrismFacesPointOutOfTheSolid) {
    // The same solid swept up and down: the outward directions of the sides must not change,
    // though the reversed bytes do.
    for (double depth : {2.0, -2.0}) {
        SCOPED_TRACE(depth);
        const auto body = extrusion_to_brep(spec_of(square_ring(0, 0, 1), {0, 0, depth}), 0.5);
        ASSERT_TRUE(body.has_value());
        ASSERT_EQ(body->faces.size(), 6u);
        EXPECT_EQ(body->curves_complete, 1);
        EXPECT_EQ(body->loops_oriented, 0);
        EXPECT_FALSE(body->bounds.has_value());
        // In ring order from the edge along +x, so entry i belongs to faces[i].
        const std::array<Vec3, 4> sides{{{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}};
        for (std::size_t i = 0; i < 4; ++i) {
            const BrepFace& f = body->faces[i];
            ASSERT_TRUE(std::holds_alternative<Surface::Plane>(body->surfaces[*f.surface]->kind));
            // A side's own normal is the edge direction crossed with the vector. For the edge
            // along +x and a downward vector that is (0, 1, 0), pointing into the solid, so the
            // face has to be reversed.
            EXPECT_EQ(f.reversed, depth < 0 ? 1 : 0);
            EXPECT_TRUE(near(outward(*body, f), sides[i], 1e-12));
            ASSERT_EQ(f.loops.size(), 1u);
            // A straight edge flattens to two points at the bottom and two at the top.
            EXPECT_EQ(loop_points(*body, f.loops[0]).size(), 4u);
            EXPECT_EQ(body->loops[f.loops[0]].kind, LoopKind::Outer);
        }
        const BrepFace& start = body->faces[4];
        const BrepFace& end = body->faces[5];
        // Both cap planes keep the normal +z whatever the depth, so the two caps need opposite
        // bytes, and both bytes swap when the vector turns downward.
        EXPECT_EQ(start.reversed, depth < 0 ? 0 : 1);
        EXPECT_EQ(end.reversed, depth < 0 ? 1 : 0);
        EXPECT_TRUE(near(outward(*body, start), Vec3{0, 0, depth < 0 ? 1.0 : -1.0}));
        EXPECT_TRUE(near(outward(*body, end), Vec3{0, 0, depth < 0 ? -1.0 : 1.0}));
        // The start cap's loop runs backwards, the end cap's forwards, moved by the vector.
        EXPECT_EQ(loop_points(*body, start.loops[0]),
                  (std::vector<Vec3>{{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}));
        EXPECT_EQ(loop_points(*body, end.loops[0]),
                  (std::vector<Vec3>{{0, 0, depth}, {1, 0, depth}, {1, 1, depth}, {0, 1, depth}}));
        EXPECT_NEAR(body_volume(*body), 2.0, 1e-9);
    }
}

TEST(ExtrusionBrep, VolumesMatchClosedForms) {
    const double pi = kPi;
    // Shearing keeps the volume at base area times height along the normal, 1 * 2, and moving the
    // origin must not change the summed flux.
    ExtrusionSpec placed = spec_of(square_ring(0, 0, 1), {0.3, -0.2, 2});
    placed.frame.origin = {5, -3, 1};
    ExtrusionSpec turned = spec_of(square_ring(0, 0, 1), {0, 0, 2});
    // The frame's z axis is (0, -1, 0), so this vector runs straight along the normal and the
    // prism is a right one of height 2.
    turned.frame = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 2, 3}};
    turned.vector = {0, -2, 0};
    struct Case {
        const char* what;
        ExtrusionSpec spec;
        double volume;
        double area;  // NaN: no closed form
        double rel_tol;
    };
    // Two caps of area 1 and two pairs of parallelograms. An edge along x crossed with (0.3, -0.2,
    // 2) has length sqrt(0.04 + 4), one along y sqrt(0.09 + 4).
    const double oblique_square = 2 + 2 * std::sqrt(4.04) + 2 * std::sqrt(4.09);
    // Plane bodies are held to 1e-9; round ones get 5e-3 because their caps are polygons. For the
    // circle, the wall 2 * pi * 3 plus two caps of pi gives 8 * pi; for the square hole, (9 - 1) *
    // 2 = 16.
    const std::vector<Case> cases{
        {"square, oblique and moved", placed, 2.0, oblique_square, 1e-9},
        {"square in a turned frame", turned, 2.0, 10.0, 1e-9},
        {"circle", spec_of(circle_ring(0, 0, 1), {0, 0, 3}), 3 * pi, 8 * pi, 5e-3},
        {"circle downward", spec_of(circle_ring(0, 0, 1), {0, 0, -3}), 3 * pi, 8 * pi, 5e-3},
        {"circle oblique", spec_of(circle_ring(0, 0, 1), {1, 0.5, 3}), 3 * pi, kNan, 5e-3},
        {"square with a round hole",
         spec_of(square_ring(-1, -1, 2), {0, 0, 1}, {circle_ring(0, 0, 0.5, false)}), 4 - pi * 0.25,
         8 + pi + 2 * (4 - pi * 0.25), 5e-3},
        {"square with a round hole, downward",
         spec_of(square_ring(-1, -1, 2), {0, 0, -1}, {circle_ring(0, 0, 0.5, false)}),
         4 - pi * 0.25, 8 + pi + 2 * (4 - pi * 0.25), 5e-3},
        {"square with a square hole",
         spec_of(square_ring(0, 0, 3), {0, 0, 2}, {square_ring(1, 1, 1, false)}), 16.0, 24 + 8 + 16,
         1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto body = extrusion_to_brep(c.spec, 0.5);
        ASSERT_TRUE(body.has_value());
        const Share m = body_measures(*body);
        EXPECT_NEAR(m.volume, c.volume, c.volume * c.rel_tol);
        if (!std::isnan(c.area)) {
            EXPECT_NEAR(m.area, c.area, c.area * c.rel_tol);
        }
    }
}

// Oblique prisms, whose walls are extrusion surfaces of the profile's own arcs, against the
// volumes and areas of a peer kernel's prisms of the same profiles.
TEST(ExtrusionBrep, ObliquePrismsMatchThePeerMeasures) {
    const std::string path = std::string(QUILLMONT_TEST_DATA_DIR) + "/prism_measures.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << "cannot open " << path;
    std::map<std::string, Share> peer;
    for (std::string line; std::getline(in, line);) {
        // The rest of the file holds one prism per line: name, volume, area.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        Share m;
        fields >> name >> m.volume >> m.area;
        peer[name] = m;
    }
    ProfileRing half{testing::quarter_arc(0, 0, 1, 0), testing::quarter_arc(0, 0, 1, kPi / 2)};
    // The two arcs leave the half disc open; the straight segment along its diameter closes it.
    half.push_back(straight_cubic(half.back().poles[3], half.front().poles[0]));
    const std::vector<std::pair<std::string, ExtrusionSpec>> cases{
        {"circle_oblique", spec_of(circle_ring(0, 0, 1), {1, 0.5, 3})},
        {"half_disc_oblique", spec_of(half, {0.5, 0, 2})},
        {"holed_oblique",
         spec_of(square_ring(-1, -1, 2), {0.3, 0.2, 1}, {circle_ring(0, 0, 0.5, false)})},
    };
    for (const auto& [name, spec] : cases) {
        SCOPED_TRACE(name);
        // Must precede the lookups below, because operator[] would quietly add a zero entry for a
        // missing name.
        ASSERT_EQ(peer.count(name), 1u);
        const auto body = extrusion_to_brep(spec, 0.5);
        ASSERT_TRUE(body.has_value());
        // The outer ring's side surfaces come first and in segment order, so one index serves both
        // lists. Straight segments must not give an extrusion surface even when the sweep is
        // oblique.
        for (std::size_t i = 0; i < spec.outer.size(); ++i) {
            const bool arc = !segment_is_straight(spec.outer[i], 1e-9);
            EXPECT_EQ(std::holds_alternative<Surface::Extrusion>(body->surfaces[i]->kind), arc);
        }
        // Only the caps are polygons of the flattened profile.
        const Share m = body_measures(*body);
        EXPECT_NEAR(m.volume, peer[name].volume, peer[name].volume * 5e-3);
        EXPECT_NEAR(m.area, peer[name].area, peer[name].area * 5e-3);
    }
}

TEST(ExtrusionBrep, ArcsGiveCylindersAlongTheNormalAndExtrusionSurfacesOtherwise) {
    const auto straight = extrusion_to_brep(spec_of(circle_ring(2, 1, 1.5), {0, 0, 4}), 0.5);
    ASSERT_TRUE(straight.has_value());
    // Four arcs give four sides, followed by the two caps.
    ASSERT_EQ(straight->faces.size(), 6u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto* c = std::get_if<Surface::Cylinder>(&straight->surfaces[i]->kind);
        ASSERT_NE(c, nullptr);
        EXPECT_NEAR(c->radius, 1.5, 1e-12);
        EXPECT_TRUE(near(c->frame.origin, Vec3{2, 1, 0}, 1e-12));
        EXPECT_EQ(straight->faces[i].reversed, 0);
    }
    // A lean of 0.1 over a height of 4 is enough to rule out a cylinder, since the sections across
    // the axis are no longer circles.
    const auto oblique = extrusion_to_brep(spec_of(circle_ring(0, 0, 1), {0.1, 0, 4}), 0.5);
    ASSERT_TRUE(oblique.has_value());
    for (std::size_t i = 0; i < 4; ++i) {
        const auto* e = std::get_if<Surface::Extrusion>(&oblique->surfaces[i]->kind);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->direction, (Vec3{0.1, 0, 4}));
        const auto* nurbs = std::get_if<Curve::Nurbs>(&e->curve.kind);
        ASSERT_NE(nurbs, nullptr);
        EXPECT_EQ(nurbs->curve.degree, 3u);
        // Four zeros and four ones are the clamped knots of a single cubic Bezier segment, so the
        // poles and weights carry over unchanged and the arc stays exact.
        EXPECT_EQ(nurbs->curve.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
        EXPECT_EQ(nurbs->curve.weights[1], circle_ring(0, 0, 1)[i].weights[1]);
    }
    // A hole's arcs turn clockwise: their cylinder faces are reversed to face into the hole.
    const auto holed = extrusion_to_brep(
        spec_of(square_ring(-1, -1, 2), {0, 0, 1}, {circle_ring(0, 0, 0.5, false)}), 0.5);
    ASSERT_TRUE(holed.has_value());
    // Indices 0 to 3 are the square's sides; the hole's four arcs follow.
    for (std::size_t i = 4; i < 8; ++i) {
        EXPECT_TRUE(std::holds_alternative<Surface::Cylinder>(holed->surfaces[i]->kind));
        EXPECT_EQ(holed->faces[i].reversed, 1);
    }
}

TEST(ExtrusionBrep, DegenerateRingsCapsAndSides) {
    // Each side face's loop holds its flattened bottom and the top in reverse.
    const auto circle = extrusion_to_brep(spec_of(circle_ring(0, 0, 1), {0, 0, 1}), 0.5);
    ASSERT_TRUE(circle.has_value());
    const auto& bottom_top = loop_points(*circle, circle->faces[0].loops[0]);
    const auto flat = bezier_flatten(circle_ring(0, 0, 1)[0], 2.0 / 217.0);
    ASSERT_EQ(bottom_top.size(), 2 * flat.size());
    // The loop goes forward along the bottom and back along the top, so it ends directly above its
    // first point.
    EXPECT_TRUE(near(bottom_top.back(), flat.front() + Vec3{0, 0, 1}));

    // An outer ring of one straight segment leaves the caps fewer than three points.
    const ProfileRing line{straight_cubic({0, 0, 0}, {1, 0, 0})};
    EXPECT_FALSE(extrusion_to_brep(spec_of(line), 0.5).has_value());

    // A degenerate hole keeps its side face but cuts no cap loop.
    const auto holed = extrusion_to_brep(
        spec_of(square_ring(0, 0, 3), {0, 0, 1}, {{straight_cubic({1, 1, 0}, {2, 1, 0})}}), 0.5);
    ASSERT_TRUE(holed.has_value());
    // Four sides, one for the hole's single segment, and two caps at indices 5 and 6.
    ASSERT_EQ(holed->faces.size(), 7u);
    EXPECT_EQ(holed->faces[5].loops.size(), 1u);
    EXPECT_EQ(holed->faces[6].loops.size(), 1u);

    // Caps switched off: sides only.
    ExtrusionSpec open = spec_of(square_ring(0, 0, 1));
    open.cap_start = 0;
    open.cap_end = 0;
    const auto sides = extrusion_to_brep(open, 0.5);
    ASSERT_TRUE(sides.has_value());
    EXPECT_EQ(sides->faces.size(), 4u);

    // The vector in the profile plane along two of the sides: those get no surface.
    const auto sideways = extrusion_to_brep(spec_of(square_ring(0, 0, 1), {1, 0, 0}), 0.5);
    ASSERT_TRUE(sideways.has_value());
    // Edges 0 and 2 run along x, parallel to the vector, and sweep no area. Their slots stay in
    // the list as empty entries, so the indices of the other sides do not shift.
    EXPECT_FALSE(sideways->surfaces[0].has_value());
    EXPECT_TRUE(sideways->surfaces[1].has_value());
    EXPECT_FALSE(sideways->surfaces[2].has_value());

    // Holes give inner cap loops.
    const auto ring = extrusion_to_brep(
        spec_of(square_ring(0, 0, 3), {0, 0, 1}, {square_ring(1, 1, 1, false)}), 0.5);
    ASSERT_TRUE(ring.has_value());
    // Four outer and four hole sides come first, so index 8 is the start cap.
    const BrepFace& cap = ring->faces[8];
    ASSERT_EQ(cap.loops.size(), 2u);
    EXPECT_EQ(ring->loops[cap.loops[0]].kind, LoopKind::Outer);
    EXPECT_EQ(ring->loops[cap.loops[1]].kind, LoopKind::Inner);
}

TEST(ExtrusionBrep, LoopsFromPolylines) {
    const std::vector<std::vector<Vec3>> lines{{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {3, 0, 0}}};
    // The first line comes back reversed and lifted by the offset. With a last argument of 0 the
    // first line is outer (kind 0) and the next inner (kind 1); with 1, as in the final check,
    // even the first line is inner.
    const auto loops = loops_from_polylines(lines, {0, 0, 1}, 1, 0);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].points, (std::vector<Vec3>{{1, 0, 1}, {0, 0, 1}}));
    EXPECT_EQ(loops[0].kind, 0);
    EXPECT_EQ(loops[1].kind, 1);
    EXPECT_EQ(loops_from_polylines(lines, {}, 0, 1)[0].kind, 1);
}

}  // namespace
}  // namespace quillmont::extrusion
