#include <gtest/gtest.h>

#include <cmath>

#include "quillmont-csg/primitives.hpp"
#include "quillmont-ifc/geometry/ifc_booleans.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::ifc {
namespace {

Mesh box_mesh(const Vec3& corner, const Vec3& size) {
    return csg::csg_box(csg::CsgPlacement{corner}, size.x, size.y, size.z);
}

// Closed and consistently oriented once coincident points are merged exactly.
std::uint64_t open_or_misoriented_edges(const Mesh& mesh) {
    Mesh welded = mesh;
    mesh_weld(welded, 0.0);
    return mesh_is_closed_oriented(welded);
}

TEST(MeshCsgBoolean, BoxBooleansKeepClosedFormVolumesAndStayClosed) {
    // A 4 x 2 x 3 box and a 1 x 1 x 5 bar through it: the bar passes wholly through, so the
    // difference has a hole and the union sticks out on both sides.
    const Mesh host = box_mesh({0, 0, 0}, {4, 2, 3});
    const Mesh bar = box_mesh({1, 0.5, -1}, {1, 1, 5});
    struct Case {
        csg::CsgOp op;
        double volume;
    };
    for (const Case c :
         {Case{csg::CsgOp::Difference, 24.0 - 3.0}, Case{csg::CsgOp::Union, 24.0 + 2.0},
          Case{csg::CsgOp::Intersection, 3.0}}) {
        SCOPED_TRACE(static_cast<int>(c.op));
        const Mesh result = mesh_csg_boolean(host, bar, c.op);
        EXPECT_NEAR(mesh_volume(result), c.volume, 1e-6 * c.volume);
        EXPECT_EQ(open_or_misoriented_edges(result), 0u);
    }
}

TEST(MeshCsgBoolean, SpentWorkGivesNoneAndACancelSpendsIt) {
    const Mesh host = box_mesh({0, 0, 0}, {4, 2, 3});
    const Mesh bar = box_mesh({1, 0.5, -1}, {1, 1, 5});
    csg::CsgWork tiny{4, false};
    EXPECT_FALSE(mesh_csg_boolean_within(host, bar, csg::CsgOp::Difference, tiny));
    EXPECT_TRUE(tiny.spent);

    std::atomic<std::uint8_t> cancel{1};
    csg::CsgWork plenty{kMeshBooleanWork, false, &cancel};
    EXPECT_FALSE(mesh_csg_boolean_within(host, bar, csg::CsgOp::Difference, plenty));

    cancel = 0;
    csg::CsgWork again{kMeshBooleanWork, false, &cancel};
    const auto done = mesh_csg_boolean_within(host, bar, csg::CsgOp::Difference, again);
    ASSERT_TRUE(done);
    EXPECT_NEAR(mesh_volume(*done), 21.0, 21e-6);
}

}  // namespace
}  // namespace quillmont::ifc
