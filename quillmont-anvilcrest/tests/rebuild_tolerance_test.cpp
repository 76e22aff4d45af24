// Bores through a block at fine tolerances: the operand meshes stay closed without flat
// triangles, and the cut closes with the closed-form volume at every tolerance of the table.
// Booleans at 1e-6 give the solid they give at 1e-3, and the working tolerance stays fine where
// faces of the two operands nearly meet.

#include <map>

#include "quillmont-anvilcrest/boolean/facing.hpp"
#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"
#include "quillmont-anvilcrest/boolean/result_check.hpp"
#include "quillmont-anvilcrest/boolean/working_tolerance.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/tests/boolean_support.hpp"
#include "quillmont-anvilcrest/tests/closed_forms.hpp"
#include "quillmont-brep/manifold.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

using namespace test;

TEST(RebuildTolerance, FineMeshesHaveNoFlatTriangles) {
    // At 1e-6 the wall's rows meet the rims' denser rows, and the mesher leaves triangles whose
    // middle corner lies on the chord of the other two; their normals point along the wall.
    const double tol = 1e-6;
    const TrimmedBrep bore = cylinder_z(0.5, 4, 0, 0, -2);
    auto mesh = check_mesh_closed(bore, 1, tol, "the second solid", true);
    ASSERT_TRUE(mesh) << error_text(mesh);
    // Every directed edge has its reverse: the splits that replace flat triangles keep it closed.
    std::map<std::array<double, 6>, int> edges;
    double area = 0.0;
    for (const BspPolygon& p : mesh->polygons) {
        const auto& c = p.source_triangle;
        double longest = 0.0;
        for (int k = 0; k < 3; ++k) {
            const Vec3& a = c[k];
            const Vec3& b = c[(k + 1) % 3];
            longest = std::max(longest, distance(a, b));
            ++edges[{a.x, a.y, a.z, b.x, b.y, b.z}];
            --edges[{b.x, b.y, b.z, a.x, a.y, a.z}];
        }
        const double twice_area = length(cross(c[1] - c[0], c[2] - c[0]));
        EXPECT_GT(twice_area / longest, 0.1 * tol);
        area += 0.5 * twice_area;
    }
    std::size_t open = 0;
    for (const auto& [edge, count] : edges) open += count != 0;
    EXPECT_EQ(open, 0u);
    const double exact = 2 * kPi * 0.5 * 4 + 2 * kPi * 0.25;
    EXPECT_NEAR(area, exact, 1e-4);
}

TEST(RebuildTolerance, BoresCloseAtEveryTolerance) {
    const TrimmedBrep block = box_at({2, 2, 2}, {0, 0, 0});
    struct Bore {
        const char* name;
        TrimmedBrep tool;
        double removed;
    };
    // Through the middle, and along the block's vertical edge, where a quarter is inside.
    const std::vector<Bore> bores{
        {"centred", cylinder_z(0.5, 4, 0, 0, -2), kPi * 0.25 * 2},
        {"on the edge", cylinder_z(0.5, 4, 1, 1, -2), kPi * 0.25 * 2 / 4}};
    NullProgressSink sink;
    for (const Bore& bore : bores) {
        for (const double tol : {1e-5, 1e-4, 1e-3}) {
            SCOPED_TRACE(::testing::Message() << bore.name << " at " << tol);
            auto out = boolean_solids(block, bore.tool, BooleanOp::Cut, tol, sink);
            ASSERT_TRUE(out) << error_text(out);
            const ManifoldCounts counts = brep_manifold_counts(out->solid);
            EXPECT_EQ(counts.open_edges, 0u);
            EXPECT_EQ(counts.multi_face_edges, 0u);
            EXPECT_EQ(out->solid.faces.size(), 7u);
            EXPECT_NEAR(solid_volume(out->solid, 1e-5), 8 - bore.removed, 1e-4);
        }
    }
}

TrimmedBrep turned_x(TrimmedBrep body, double angle) {
    auto out = rotate_solid(body, Axis{{0, 0, 0}, {1, 0, 0}}, angle);
    EXPECT_TRUE(out);
    return std::move(*out);
}

using anvilcrest::test::crossed_cylinders_volume;

// Four rods of radius 0.2 as one tool, 4 apart, from z0 up by h.
TrimmedBrep four_rods(double h, double z0) {
    TrimmedBrep rods = cylinder_z(0.2, h, -2, -2, z0);
    for (const auto& [x, y] : {std::pair{2.0, -2.0}, {-2.0, 2.0}, {2.0, 2.0}})
        append_solid(rods, cylinder_z(0.2, h, x, y, z0));
    return rods;
}

TEST(RebuildTolerance, FineTolerancesGiveTheCoarseSolid) {
    // Each at 1e-6 once failed ("not a closed solid"), took minutes or was refused past the
    // triangle budget.
    struct Row {
        const char* name;
        TrimmedBrep a;
        TrimmedBrep b;
        BooleanOp op;
        double exact;
        double within = 1e-6;  // of exact; more where the lifted mesh misses the faces by more
    };
    const double cap = kPi * 0.25 * (3.0 - 0.5) / 3.0;  // unit sphere cap of height 0.5
    std::vector<Row> rows;
    rows.push_back({"box cut bore", box_at({2, 2, 2}, {0, 0, 0}), cylinder_z(0.5, 4, 0, 0, -2),
                    BooleanOp::Cut, 8 - kPi * 0.5});
    rows.push_back({"box minus half a sphere", box_at({2, 2, 2}, {0, 0, 0}),
                    sphere_at(0.8, {0, 0, 1}), BooleanOp::Cut, 8 - 2.0 / 3.0 * kPi * 0.512});
    rows.push_back({"box join cylinder", box_at({2, 2, 2}, {0, 0, 0}), cylinder_z(0.5, 4, 0, 0, -2),
                    BooleanOp::Join, 8 + kPi * 0.5});
    rows.push_back({"spheres one apart cut", sphere_at(1, {0, 0, 0}), sphere_at(1, {1, 0, 0}),
                    BooleanOp::Cut, 4.0 / 3.0 * kPi - 2 * cap});
    // Touching from inside at one point.
    rows.push_back({"tangent spheres common", sphere_at(1, {0, 0, 0}), sphere_at(0.5, {0.5, 0, 0}),
                    BooleanOp::Common, kPi / 6, 1e-5});
    rows.push_back({"cylinders crossed common", turned_x(cylinder_z(0.5, 4, 0, 0, -2), kPi / 2),
                    cylinder_z(0.4, 4, 0, 0, -2), BooleanOp::Common, crossed_cylinders_volume(),
                    1e-5});
    // Holes and bosses of 0.2 in a plate: a tool of many small lumps.
    const double rods = 4 * kPi * 0.04;
    rows.push_back({"plate with bores", box_at({6, 6, 0.5}, {0, 0, 0}), four_rods(2, -1),
                    BooleanOp::Cut, 18 - rods * 0.5});
    rows.push_back({"bosses on a plate", box_at({6, 6, 0.5}, {0, 0, 0}), four_rods(1, 0),
                    BooleanOp::Join, 18 + rods * 0.75});
    NullProgressSink sink;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto coarse = boolean_solids(r.a, r.b, r.op, 1e-3, sink);
        auto fine = boolean_solids(r.a, r.b, r.op, 1e-6, sink);
        ASSERT_TRUE(coarse) << error_text(coarse);
        ASSERT_TRUE(fine) << error_text(fine);
        const ManifoldCounts c = brep_manifold_counts(coarse->solid);
        const ManifoldCounts f = brep_manifold_counts(fine->solid);
        EXPECT_EQ(f.open_edges, 0u);
        EXPECT_EQ(f.multi_face_edges, 0u);
        EXPECT_EQ(f.faces, c.faces);
        EXPECT_EQ(f.edges, c.edges);
        EXPECT_NEAR(enclosed_volume(fine->solid, 1e-3).volume, r.exact, r.within * r.exact);
    }
}

TEST(RebuildTolerance, SmallRoundLumpsMeshAtAFineToleranceAsAtTheCoarse) {
    // The radius and edge shares hold the chords of lumps of planes and round faces; their own
    // small extent does not make a fine caller's mesh finer than 1e-3's.
    const TrimmedBrep plate = box_at({6, 6, 0.5}, {0, 0, 0});
    const TrimmedBrep bosses = four_rods(1, 0);
    const double working = boolean_working_tolerance(plate, bosses, 1e-6);
    auto fine = check_mesh_closed(bosses, 1, working, "the second solid", true);
    auto coarse = check_mesh_closed(bosses, 1, 1e-3, "the second solid", true);
    ASSERT_TRUE(fine) << error_text(fine);
    ASSERT_TRUE(coarse) << error_text(coarse);
    EXPECT_EQ(fine->polygons.size(), coarse->polygons.size());

    // Small lumps beside a plate 20 times their size in the same operand: one that bends
    // without a radius (a cone 0.3 high) keeps its own share; a fat torus is held by the radius
    // inside its tube (0.15 - 0.1), not by its minor one; a rod by its radius alone.
    struct Lump {
        const char* name;
        TrimmedBrep body;
        double most;
        double least;
    };
    const std::vector<Lump> lumps{
        {"cone", moved(build_cone(0.1, 0.3), {2.5, 2.5, 1}), 4e-4 * 0.3, 0.0},
        {"fat torus", moved(build_torus(0.15, 0.1), {2.5, 2.5, 1}), 5e-3 * 0.05, 0.0},
        {"rod", cylinder_z(0.1, 0.3, 2.5, 2.5, 1), 5e-3 * 0.1, 4e-4 * 0.3 * 2}};
    for (const Lump& lump : lumps) {
        SCOPED_TRACE(lump.name);
        TrimmedBrep body = box_at({6, 6, 0.5}, {0, 0, 0});
        append_solid(body, trimmed_brep_clone(lump.body));
        const double w = boolean_working_tolerance(body, box_at({2, 2, 2}, {0, 0, 0}), 1e-6);
        EXPECT_LE(w, lump.most * 1.001);
        EXPECT_GT(w, lump.least);
    }
}

TEST(RebuildTolerance, NearlyMeetingFacesKeepTheWorkingToleranceFine) {
    // The tool's top stands 1e-4 below the block's: at 1e-6 the cut leaves that sliver on top.
    const TrimmedBrep block = box_at({2, 2, 2}, {0, 0, 0});
    const double top = 1 - 1e-4;
    const TrimmedBrep tool = box_at({2, 3, top + 1.5}, {1, 0, (top - 1.5) / 2});
    const double working = boolean_working_tolerance(block, tool, 1e-6);
    EXPECT_GE(working, 1e-6);
    EXPECT_LE(working, 1e-5);
    // Apart from such faces, a fine tolerance is coarsened, a coarse one kept.
    const TrimmedBrep bore = cylinder_z(0.5, 4, 0, 0, -2);
    EXPECT_GT(boolean_working_tolerance(block, bore, 1e-6), 1e-4);
    EXPECT_EQ(boolean_working_tolerance(block, bore, 1e-3), 1e-3);

    NullProgressSink sink;
    auto out = boolean_solids(block, tool, BooleanOp::Cut, 1e-6, sink);
    ASSERT_TRUE(out) << error_text(out);
    const ManifoldCounts counts = brep_manifold_counts(out->solid);
    EXPECT_EQ(counts.open_edges, 0u);
    EXPECT_EQ(counts.faces, 8u);
    EXPECT_NEAR(solid_volume(out->solid, 1e-5), 4 + 2e-4, 1e-9);

    // A bore 1e-4 narrower than the rod it is cut from leaves a wall far thinner than the
    // chords of a mesh at the coarse working tolerance.
    const TrimmedBrep rod = cylinder_z(0.5001, 2, 0, 0, 0);
    const TrimmedBrep narrower = cylinder_z(0.5, 4, 0, 0, -1);
    EXPECT_LE(boolean_working_tolerance(rod, narrower, 1e-6), 1e-5);
    auto tube = boolean_solids(rod, narrower, BooleanOp::Cut, 1e-6, sink);
    ASSERT_TRUE(tube) << error_text(tube);
    EXPECT_EQ(brep_manifold_counts(tube->solid).open_edges, 0u);
    EXPECT_NEAR(enclosed_volume(tube->solid, 1e-5).volume, kPi * (0.5001 * 0.5001 - 0.25) * 2,
                1e-8);
}

TEST(RebuildTolerance, TangentSpheresCloseAtTheFirstWorkingTolerance) {
    // A sphere inside another, touching it at one point, turned about the outer one's centre:
    // near the contact both meshes nearly coincide and cross, and a patch of the outer sphere
    // judged by them was once kept, its rim without curves, so the boolean failed at the working
    // tolerance (at 1e-3 and at 1e-6 alike) and only closed on a retry at twice it.
    const TrimmedBrep outer = sphere_at(1, {0, 0, 0});
    const struct {
        BooleanOp op;
        std::vector<double> angles;
        double volume;
    } rows[] = {{BooleanOp::Common, {0.0, 0.01, 0.03, 0.1, 0.2, 0.3}, kPi / 6},
                {BooleanOp::Join, {0.01, 0.3}, 4 * kPi / 3}};
    NullProgressSink sink;
    for (const auto& row : rows) {
        for (const double angle : row.angles) {
            const TrimmedBrep inner =
                sphere_at(0.5, {0.5 * std::cos(angle), 0.5 * std::sin(angle), 0});
            for (const double tol : {1e-3, 1e-6}) {
                SCOPED_TRACE(::testing::Message()
                             << boolean_op_name(row.op) << " turned by " << angle << " at " << tol);
                auto state = boolean_hand_over(outer, inner, row.op, tol, sink);
                ASSERT_TRUE(state) << error_text(state);
                auto out = rebuild_boolean(**state, BooleanControl(sink, nullptr));
                EXPECT_TRUE(out) << error_text(out);
                if (!out) continue;
                const ManifoldCounts counts = brep_manifold_counts(out->solid);
                EXPECT_EQ(counts.open_edges, 0u);
                EXPECT_EQ(counts.multi_face_edges, 0u);
                EXPECT_NEAR(enclosed_volume(out->solid, 1e-4).volume, row.volume,
                            1e-6 * row.volume);
            }
        }
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest::boolean
