// Booleans whose cut runs where the surfaces' intersection has no march to close it or meets
// them at a grazing angle: every new edge gets its exact curve, and the result is a closed,
// oriented solid with the volume of a closed form or of an independent reference.

#include "quillmont-anvilcrest/tests/boolean_support.hpp"

#include "quillmont-anvilcrest/boolean/result_check.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

using namespace test;

struct ExactCase {
    std::string name;
    TrimmedBrep a;
    TrimmedBrep b;
    BooleanOp op;
    double tol;
    double volume;
};

// The area two circles of radii r and q whose centres stand d apart share.
double lens(double r, double q, double d) {
    return r * r * std::acos((d * d + r * r - q * q) / (2 * d * r)) +
           q * q * std::acos((d * d + q * q - r * r) / (2 * d * q)) -
           0.5 * std::sqrt((-d + r + q) * (d + r - q) * (d - r + q) * (d + r + q));
}

TEST(BooleanExactCurves, ParallelCylindersAndAGrazingTorusCloseWithTheirVolumes) {
    std::vector<ExactCase> cases;
    const auto all_three = [&](const std::string& name, const TrimmedBrep& a, const TrimmedBrep& b,
                               double va, double vb, double common, double tol) {
        const struct {
            BooleanOp op;
            const char* word;
            double volume;
        } ops[] = {{BooleanOp::Join, "join", va + vb - common},
                   {BooleanOp::Cut, "cut", va - common},
                   {BooleanOp::Common, "common", common}};
        for (const auto& o : ops)
            cases.push_back({fmt::format("{}, {}", name, o.word), a, b, o.op, tol, o.volume});
    };
    // Cylinders with parallel axes meet in lines along them: unit ones standing side by side, a
    // thinner one standing out of both ends of a unit one, and unit ones shifted along their axes.
    for (const double d : {0.5, 1.0, 1.5}) {
        all_three(fmt::format("cylinders {} apart", d), cylinder_z(1, 2, 0, 0, 0),
                  cylinder_z(1, 2, d, 0, 0), 2 * kPi, 2 * kPi, 2 * lens(1, 1, d), 1e-3);
    }
    all_three("thinner cylinder through the ends", cylinder_z(1, 2, 0, 0, 0),
              cylinder_z(0.6, 3, 0.9, 0.3, -0.5), 2 * kPi, 0.36 * kPi * 3,
              2 * lens(1, 0.6, std::hypot(0.9, 0.3)), 1e-3);
    all_three("cylinders shifted along their axes", cylinder_z(1, 2, 0, 0, 0),
              cylinder_z(1, 2, 0.7, 0.4, 0.6), 2 * kPi, 2 * kPi,
              1.4 * lens(1, 1, std::hypot(0.7, 0.4)), 1e-3);
    // A cylinder of the tube's radius through the ring of torus(3, 1), its axis 0.2 off the tube
    // circle, meeting the tube at a tenth of a radian. The volumes are Open CASCADE's
    // (BRepAlgoAPI_Fuse, Cut and Common of the same operands read from their BRep texts,
    // BRepGProp at 1e-9); a quadrature of the tube's height over the cylinder's disc gives
    // 5.33480969011 for the common.
    const TrimmedBrep torus = moved(build_torus(3, 1), {0, 0, 0});
    const TrimmedBrep rod = cylinder_z(1, 4, 3, 0.2, -2);
    cases.push_back({"torus join cylinder", torus, rod, BooleanOp::Join, 1e-3, 66.44918734});
    cases.push_back({"torus cut cylinder", torus, rod, BooleanOp::Cut, 1e-3, 53.88281673});
    for (const double tol : {1e-3, 1e-4}) {
        cases.push_back({fmt::format("torus common cylinder at {}", tol), torus, rod,
                         BooleanOp::Common, tol, 5.3348096799});
    }
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.name);
        NullProgressSink sink;
        auto out = run_boolean(c.a, c.b, c.op, c.tol, sink);
        ASSERT_TRUE(out) << error_text(out);
        EXPECT_EQ(curveless_trims(*out, c.tol), 0u);
        // Closed and oriented as the next boolean's operand check meshes it.
        const BrepMesh m = mesh_brep_default_filler(*out, c.tol, 0.0);
        EXPECT_EQ(mesh_is_closed_oriented(weld_mesh(m.mesh)), 0u);
        EXPECT_NEAR(enclosed_volume(*out, 1e-3).volume, c.volume, 1e-6 * c.volume);
    }
}

TEST(BooleanExactCurves, EachJoinOfAChainOfSpheresIsTheNextJoinsOperand) {
    // Unit spheres each overlapping the one before. A sphere face with a hole keeps its seam
    // from pole to pole through the equator, so its mesh closes when the result is joined again.
    // In the second chain the fourth sphere leaves the third a face round its south pole whose
    // rim doubles back in longitude, crossing the meridian through the face's middle three times:
    // its pole is the one on the side of that middle, not of the rim's first crossing. In the
    // third the last sphere's rim crosses the seam's meridian near both poles: the seam from the
    // south pole ends on the crossing nearest it instead of running across the rim to the other.
    // In the fourth the last sphere cuts the circle where the second and third meet, and the
    // short piece of it left ends where the cut crosses it, off the circle by more than the fine
    // tolerance: that piece keeps the circle all the same. In the fifth the first two spheres
    // meet at a tenth of a radian, and the points of their circle that the join of the third
    // keeps lie off it by up to 1.1e-4: they keep the circle too.
    const struct {
        std::vector<Vec3> centres;
        // Open CASCADE's BRepAlgoAPI_Fuse of the same chain, BRepGProp at 1e-9; for the third,
        // whose last fuse Open CASCADE gets wrong (12.4877, invalid), the union's volume by
        // exact chords of the balls over a grid of 4000 by 4000.
        double volume;
    } chains[] = {
        {{{0.508, -0.233, -0.055}, {1.195, -0.741, -0.479}, {1.357, -1.121, -0.849}},
         10.37365448},
        {{{0.591, 0.514, -0.442},
          {-0.045, 0.265, -0.712},
          {0.446, 0.656, -0.923},
          {0.272, -0.177, -0.817},
          {0.197, -0.299, -0.041}},
         11.06772393},
        {{{-0.441, 0.350, -0.389},
          {-0.491, -0.028, -0.750},
          {-0.935, 0.185, -1.137},
          {-1.697, -0.206, -1.157},
          {-1.371, 0.374, -1.276}},
         12.8279564},
        {{{0.024, -0.468, -0.367}, {-0.212, -0.885, 0.693}, {-0.281, -0.793, 0.194}}, 9.368859},
        {{{-0.121, 0.022, -0.056}, {-0.136, 0.203, -0.819}}, 6.922863128},
    };
    for (const auto& chain : chains) {
        NullProgressSink sink;
        TrimmedBrep body = sphere_at(1, {0, 0, 0});
        for (const Vec3& c : chain.centres) {
            SCOPED_TRACE(::testing::Message() << "sphere at " << c.x << ", " << c.y << ", " << c.z);
            auto out = run_boolean(body, sphere_at(1, c), BooleanOp::Join, 1e-3, sink);
            ASSERT_TRUE(out) << error_text(out);
            EXPECT_EQ(curveless_trims(*out, 1e-3), 0u);
            const BrepMesh m = mesh_brep_default_filler(*out, 1e-3, 0.0);
            EXPECT_EQ(mesh_is_closed_oriented(weld_mesh(m.mesh)), 0u);
            body = std::move(*out);
            if (&c == &chain.centres[0]) {
                const double d = length(c);
                const double two = 8 * kPi / 3 - kPi * (4 + d) * (2 - d) * (2 - d) / 12;
                EXPECT_NEAR(solid_volume(m), two, 2e-3 * two);
            }
        }
        // Open CASCADE measures ours, read from its BRep text, within 6e-7 of these (the fourth
        // 1.1e-5 below).
        EXPECT_NEAR(enclosed_volume(body, 1e-3).volume, chain.volume, 1e-5 * chain.volume);
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest::boolean
