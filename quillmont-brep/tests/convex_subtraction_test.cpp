/*
 * Checks the subtraction of convex cutters from a convex mesh by numbers worked out by hand
 * instead of stored output. The first test covers the step that turns a mesh into face planes and
 * refuses a shape that is not convex. The later ones run clip_mesh on boxes and compare volumes
 * and areas. l_prism supplies the refused shape, and facts measures what surrounds a square hole
 * centred on the z axis.
 */
#include "quillmont-brep/fill/convex_subtraction.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "mesh_fixtures.hpp"

namespace quillmont {
namespace {

using testing::box_mesh;

// An L-shaped prism: not convex.
Mesh l_prism() {
    Mesh m;
    const Point2 l[6] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    for (const Point2& p : l) m.positions.push_back({p.x, p.y, 0});
    for (const Point2& p : l) m.positions.push_back({p.x, p.y, 1});
    // Wound so that the normals point down; the top copy swaps the last two corners to point up.
    // With the side walls also facing outwards, the concave corner at (1, 1) is what makes the
    // prism unfit, not its winding.
    const std::uint32_t bottom[4][3] = {{0, 2, 1}, {0, 3, 2}, {0, 5, 3}, {3, 5, 4}};
    for (const auto& t : bottom) {
        mesh_push_triangle(m, t[0], t[1], t[2]);
        mesh_push_triangle(m, t[0] + 6, t[2] + 6, t[1] + 6);
    }
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::uint32_t j = (i + 1) % 6;
        mesh_push_triangle(m, i, j, j + 6);
        mesh_push_triangle(m, i, j + 6, i + 6);
    }
    return m;
}

TEST(ConvexMeshPlanes, PlanesAndConvexity) {
    const Mesh cube = box_mesh({0, 0, 0}, {1, 1, 1});
    ASSERT_TRUE(convex_mesh_planes(cube));
    // The twelve triangles give six planes, so coplanar triangles share one.
    EXPECT_EQ(convex_mesh_planes(cube)->size(), 6u);
    EXPECT_FALSE(convex_mesh_planes(l_prism()));
    Mesh inward = cube;
    mesh_flip(inward);
    EXPECT_FALSE(convex_mesh_planes(inward));
    EXPECT_FALSE(convex_mesh_planes(Mesh{}));
    // A quad folded away from its normal: by about 4 degrees it gives two planes, by a hair one.
    for (const auto& [fold, planes] : {std::pair{-0.05, 2u}, std::pair{-1e-3, 1u}}) {
        // The second triangle's normal is (-fold, -fold, 1). For -0.05 it leans by atan(0.0707),
        // about 4 degrees; for -1e-3 by about 0.08 degrees, which is merged into the first plane.
        Mesh quad;
        quad.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, fold}, {0, 1, 0}};
        quad.indices = {0, 1, 3, 1, 2, 3};
        const auto p = convex_mesh_planes(quad);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->size(), planes) << fold;
    }
    const auto grown = cutter_planes(cube);
    ASSERT_TRUE(grown);
    // Holds for a first plane taken from a face through the origin, moved outwards by 1e-6. A face
    // at 1 would give 1 + 1e-6, so this depends on the triangle order of box_mesh.
    EXPECT_NEAR(dot((*grown)[0].point - Vec3{0, 0, 0}, (*grown)[0].normal), 1e-6, 1e-18);
}

TEST(ClipMesh, NoCuttersOrNonConvexInput) {
    const Mesh l = l_prism();
    // Without cutters even a non-convex mesh comes back unchanged; one cutter is enough to have
    // the same mesh refused below.
    const auto copy = clip_mesh(l, {});
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, l);
    const Mesh cube = box_mesh({0, 0, 0}, {1, 1, 1});
    EXPECT_FALSE(clip_mesh(cube, std::vector<Mesh>{l}));
    EXPECT_FALSE(clip_mesh(l, std::vector<Mesh>{cube}));
}

// The volume and the area facing each way of the triangles whose centroid is inside the
// hole's outline.
struct HoleFacts {
    // Taken over the whole mesh, not limited to the outline.
    double volume = 0;
    double wall_area = 0;       // vertical triangles within the hole's outline
    double flat_in_hole = 0;    // horizontal triangles inside the outline
};

HoleFacts facts(const Mesh& m) {
    HoleFacts f;
    f.volume = mesh_volume(m);
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
        const auto [a, b, c] = mesh_triangle(m, t);
        const Vec3 g = (a + b + c) / 3.0;
        const Vec3 n = cross(b - a, c - a);
        // Slightly wider than the hole, so that walls lying at 1 or a hair beyond it still count.
        // The flat test below is slightly narrower, which keeps out triangles on the rim.
        const bool in_outline = std::fabs(g.x) < 1 + 1e-3 && std::fabs(g.y) < 1 + 1e-3;
        if (!in_outline) continue;
        if (std::fabs(n.z) < 1e-12) {
            f.wall_area += 0.5 * length(n);
            // Walls face into the hole: towards the axis.
            EXPECT_LT(n.x * g.x + n.y * g.y, 0);
        } else if (std::fabs(g.x) < 1 - 1e-3 && std::fabs(g.y) < 1 - 1e-3) {
            f.flat_in_hole += 0.5 * std::fabs(n.z);
        }
    }
    return f;
}

TEST(ClipMesh, SlabMinusBox) {
    const Mesh slab = box_mesh({-5, -5, -0.5}, {5, 5, 0.5});
    for (const double half_height : {1.5, 0.5}) {  // through, and exactly flush
        const Mesh cutter = box_mesh({-1, -1, -half_height}, {1, 1, half_height});
        const auto out = clip_mesh(slab, std::vector<Mesh>{cutter});
        ASSERT_TRUE(out);
        const HoleFacts f = facts(*out);
        EXPECT_NEAR(f.volume, 100.0 - 4.0, 1e-3) << half_height;
        // Four walls, each 2 wide and 1 high, the slab's thickness, whatever the cutter's height.
        EXPECT_NEAR(f.wall_area, 4 * 2.0 * 1.0, 1e-3) << half_height;
        EXPECT_EQ(f.flat_in_hole, 0.0) << half_height;
        EXPECT_TRUE(out->colors.empty());
    }
}

TEST(ClipMesh, EnclosingAndFarCutters) {
    const Mesh cube = box_mesh({0, 0, 0}, {1, 1, 1});
    const auto gone = clip_mesh(cube, std::vector<Mesh>{box_mesh({-1, -1, -1}, {2, 2, 2}),
                                                        box_mesh({3, 3, 3}, {4, 4, 4})});
    ASSERT_TRUE(gone);
    // An emptied mesh is a successful result, distinct from the missing value that means refusal.
    EXPECT_TRUE(gone->indices.empty());
    const auto same = clip_mesh(cube, std::vector<Mesh>{box_mesh({5, 5, 5}, {6, 6, 6})});
    ASSERT_TRUE(same);
    // 12 triangles with 3 corners each: the output does not share corners between triangles.
    EXPECT_EQ(same->positions.size(), 36u);
    EXPECT_NEAR(mesh_volume(*same), 1.0, 1e-12);
}

TEST(ClipMesh, TwoOpeningsAtOnce) {
    const Mesh slab = box_mesh({-5, -5, -0.5}, {5, 5, 0.5});
    const std::vector<Mesh> cutters{box_mesh({-4, -4, -1}, {-3, -2, 1}),
                                    box_mesh({2, 1, -1}, {4, 4, 1})};
    const auto out = clip_mesh(slab, cutters);
    ASSERT_TRUE(out);
    // The openings measure 1 x 2 and 2 x 3 through a thickness of 1, which leaves 92.
    EXPECT_NEAR(mesh_volume(*out), 100.0 - 2.0 - 6.0, 1e-3);
}

}  // namespace
}  // namespace quillmont
