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

// The trims between two points farther apart than tol that have no space curve.
std::size_t curveless_trims(const TrimmedBrep& body, double tol) {
    std::size_t n = 0;
    for (const BrepTrim& t : body.trims) {
        if (t.space_curve || !t.point_list) continue;
        const auto& pl = body.point_lists[*t.point_list];
        if (pl.size() >= 2 && !(distance(pl.front(), pl.back()) < tol)) ++n;
    }
    return n;
}

struct ExactCase {
    std::string name;
    TrimmedBrep a;
    TrimmedBrep b;
    BooleanOp op;
    double tol;
    double volume;
    double slack;  // relative: the check mesh's chords lose a little on curved faces
};

// The area two unit circles d apart share.
double unit_lens(double d) {
    return 2 * std::acos(d / 2) - d / 2 * std::sqrt(4 - d * d);
}

TEST(BooleanExactCurves, ParallelCylindersAndAGrazingTorusCloseWithTheirVolumes) {
    std::vector<ExactCase> cases;
    // Two unit cylinders standing side by side meet in two lines along their axes.
    for (const double d : {0.5, 1.0, 1.5}) {
        const double h = 2.0;
        const double lens = unit_lens(d) * h;
        const struct {
            BooleanOp op;
            const char* word;
            double volume;
        } ops[] = {{BooleanOp::Join, "join", 2 * kPi * h - lens},
                   {BooleanOp::Cut, "cut", kPi * h - lens},
                   {BooleanOp::Common, "common", lens}};
        for (const auto& o : ops) {
            cases.push_back({fmt::format("cylinders {} apart, {}", d, o.word),
                             cylinder_z(1, h, 0, 0, 0), cylinder_z(1, h, d, 0, 0), o.op, 1e-3,
                             o.volume, 5e-4});
        }
    }
    // A cylinder of the tube's radius through the ring of torus(3, 1), its axis 0.2 off the tube
    // circle. The volume is Open CASCADE's (BRepAlgoAPI_Common of the same operands read from
    // their BRep texts, BRepGProp at 1e-9); a quadrature of the tube's height over the cylinder's
    // disc gives 5.33480969011.
    cases.push_back({"torus common cylinder", moved(build_torus(3, 1), {0, 0, 0}),
                     cylinder_z(1, 4, 3, 0.2, -2), BooleanOp::Common, 1e-3, 5.3348096799, 3e-4});
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.name);
        NullProgressSink sink;
        auto out = run_boolean(c.a, c.b, c.op, c.tol, sink);
        ASSERT_TRUE(out) << error_text(out);
        EXPECT_EQ(curveless_trims(*out, c.tol), 0u);
        // Closed and oriented as the next boolean's operand check meshes it.
        const BrepMesh m = mesh_brep_default_filler(*out, c.tol, 0.0);
        EXPECT_EQ(mesh_is_closed_oriented(weld_mesh(m.mesh)), 0u);
        const double v = solid_volume(*out, 1e-4);
        EXPECT_NEAR(v, c.volume, c.slack * c.volume);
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
    // tolerance: that piece keeps the circle all the same.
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
        {{{0.024, -0.468, -0.367}, {-0.212, -0.885, 0.693}, {-0.281, -0.793, 0.194}}, 9.368861},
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
                EXPECT_NEAR(solid_volume(body, 1e-3), two, 2e-3 * two);
            }
        }
        // Open CASCADE measures ours, read from its BRep text, within 6e-7 of these (the fourth
        // 1.1e-5 below).
        EXPECT_NEAR(enclosed_volume(body, 1e-3).volume, chain.volume, 1e-5 * chain.volume);
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest::boolean
