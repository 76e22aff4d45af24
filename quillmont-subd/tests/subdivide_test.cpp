#include "quillmont-subd/subdivide.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmont::subd {
namespace {

SubdControlNet unit_quad() {
    SubdControlNet net;
    net.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    net.faces = {{0, 1, 2, 3}};
    return net;
}

SubdControlNet cube() {
    SubdControlNet net;
    for (int k = 0; k < 8; ++k)
        net.vertices.push_back({double(k & 1), double(k >> 1 & 1), double(k >> 2)});
    net.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                 {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    return net;
}

bool near(const Vec3& a, const Vec3& b) {
    return distance(a, b) < 1e-12;
}

bool has_point(const SubdNet& net, const Vec3& p) {
    return std::any_of(net.vertices.begin(), net.vertices.end(),
                       [&](const Vec3& q) { return near(p, q); });
}

TEST(Subdivide, OneQuadBoundaryRules) {
    const SubdNet once = subdivide_subd(subd_working_net(unit_quad()));
    ASSERT_EQ(once.vertices.size(), 9u);
    EXPECT_EQ(once.faces.size(), 4u);
    // Two boundary edges at each corner: (6 P + A + B) / 8.
    EXPECT_TRUE(near(once.vertices[0], {0.125, 0.125, 0.0}));
    EXPECT_TRUE(near(once.vertices[4], {0.5, 0.5, 0.0}));  // the face point
    for (const Vec3& mid : {Vec3{0.5, 0, 0}, Vec3{1, 0.5, 0}, Vec3{0.5, 1, 0}, Vec3{0, 0.5, 0}})
        EXPECT_TRUE(has_point(once, mid));
    for (const auto& face : once.faces) EXPECT_EQ(face.size(), 4u);
    // The edge points of boundary edges carry the crease tag into the next level.
    EXPECT_EQ(std::count(once.vertex_tags.begin(), once.vertex_tags.end(), kTagCrease), 4);

    const Mesh mesh = mesh_subd(unit_quad(), 3);
    EXPECT_EQ(mesh.indices.size() / 3, 128u);
    EXPECT_EQ(mesh.normals.size(), mesh.positions.size());
    EXPECT_EQ(mesh_subd(unit_quad(), 9).indices.size() / 3, 2u * 4096u);  // six levels at most
    EXPECT_EQ(mesh_subd(unit_quad(), 0).indices.size() / 3, 2u);
}

TEST(Subdivide, CornersStayPut) {
    SubdControlNet net = unit_quad();
    net.vertex_tags.assign(4, kTagCorner);
    SubdNet refined = refine_subd(net, 3);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(near(refined.vertices[k], net.vertices[k]));
    // Tags of another length than the vertices are ignored.
    net.vertex_tags.assign(3, kTagCorner);
    EXPECT_TRUE(near(refine_subd(net, 1).vertices[0], {0.125, 0.125, 0.0}));
}

TEST(Subdivide, ClosedCube) {
    const SubdNet once = subdivide_subd(subd_working_net(cube()));
    EXPECT_EQ(once.vertices.size(), 26u);
    EXPECT_EQ(once.faces.size(), 24u);
    // Valence 3: (Q + 2 R) / 3 with Q the mean of three face centres and R of three midpoints.
    const Vec3 q = (Vec3{0.5, 0.5, 0} + Vec3{0.5, 0, 0.5} + Vec3{0, 0.5, 0.5}) / 3.0;
    const Vec3 r = (Vec3{0.5, 0, 0} + Vec3{0, 0.5, 0} + Vec3{0, 0, 0.5}) / 3.0;
    EXPECT_TRUE(near(once.vertices[0], (q + r * 2.0) / 3.0));
    // An interior edge point: (a + b + f1 + f2) / 4.
    EXPECT_TRUE(has_point(
        once, (Vec3{0, 0, 0} + Vec3{1, 0, 0} + Vec3{0.5, 0.5, 0} + Vec3{0.5, 0, 0.5}) / 4.0));
}

TEST(Subdivide, CreasesSplitAndPassOn) {
    // Two quads side by side, the shared edge 1-4 a crease, plus a pair that is no edge.
    SubdControlNet net;
    net.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    net.faces = {{0, 1, 4, 3}, {1, 2, 5, 4}};
    net.creases = {{4, 1}, {0, 5}};
    const SubdNet once = subdivide_subd(subd_working_net(net));
    EXPECT_EQ(once.creases.size(), 2u);
    // Vertex 1 has two sharp edges on the boundary and the crease: three, so it stays.
    EXPECT_TRUE(near(once.vertices[1], net.vertices[1]));
    EXPECT_TRUE(has_point(once, {1.0, 0.5, 0.0}));  // the crease's edge point is its midpoint
    EXPECT_EQ(subdivide_subd(once).creases.size(), 4u);
}

TEST(Subdivide, FacesOfAnySizeAndBadIndices) {
    SubdControlNet net;
    net.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 1.5, 0}, {0, 1, 0}, {9, 9, 9}};
    net.faces = {{0, 1, 2}, {0, 1, 2, 3, 4}, {}, {0, 1, 7}};
    net.creases = {{0, 99}};
    const SubdNet working = subd_working_net(net);
    EXPECT_EQ(working.faces.size(), 2u);  // the empty face and the one naming vertex 7 are dropped
    EXPECT_TRUE(working.creases.empty());
    const SubdNet once = subdivide_subd(working);
    EXPECT_EQ(once.faces.size(), 8u);
    EXPECT_TRUE(near(once.vertices[5], {9, 9, 9}));  // no face uses it: it stays
}

TEST(Subdivide, EdgeLists) {
    SubdControlNet net;
    net.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    net.faces = {{0, 1, 2}, {0, 2, 3}};
    const auto edges = subd_control_edges(net);
    ASSERT_EQ(edges.size(), 5u);
    EXPECT_EQ(edges[2], (std::pair<std::uint32_t, std::uint32_t>{2, 0}));
    EXPECT_EQ(subd_refined_edges(unit_quad(), 1).size(), 12u);
    for (const auto& line : subd_refined_edges(unit_quad(), 2)) EXPECT_EQ(line.size(), 2u);
}

}  // namespace
}  // namespace quillmont::subd
