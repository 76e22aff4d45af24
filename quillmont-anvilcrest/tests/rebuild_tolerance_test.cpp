// Bores through a block at fine tolerances: the operand meshes stay closed without flat
// triangles, and the cut closes with the closed-form volume at every tolerance of the table.

#include <map>

#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"
#include "quillmont-anvilcrest/tests/boolean_support.hpp"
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

}  // namespace
}  // namespace quillmont::anvilcrest::boolean
