/*
 * Tests a bounding box tree over triangles and the indexed mesh solid that uses such trees for its
 * faces. The first half builds trees, reads their nodes and item order directly, and then runs
 * box, distance and pair queries against them. The second half turns positions, indices and
 * triangle counts per face into a solid and asks it for edge neighbours, face outlines and
 * distances. Neighbour and outline answers depend on corners being welded first, so several meshes
 * are shaped to test the welding and the direction of edges.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/section/bvh.hpp"
#include "quillmont-anvilcrest/section/meshed_solid.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {
namespace section_bvh_test {

// Each ordered comparison with NaN is false, so a box holding one can pass no overlap test written
// with <=.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Marks an inverted box (min at +inf, max at -inf), an unbounded query, and the distance given
// when nothing is near enough.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A small triangle whose centroid is c.
Triangle around(const Vec3& c, double s = 0.1) {
    // The offsets add up to zero on each axis, which puts the centroid at c. The box reaches from
    // c - s to c + 2s in x and y and is flat in z: with c.x = 3 and the default s it ends at 3.2.
    return {c + Vec3{-s, -s, 0}, c + Vec3{2 * s, -s, 0}, c + Vec3{-s, 2 * s, 0}};
}

// Takes a copy, so the caller's list keeps its order. It is used where the set of ids in a leaf
// matters but their order does not.
std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Bvh, EmptyHasAnInvertedLeafRootAndAnswersNothing) {
    const Bvh bvh = bvh_build({});
    ASSERT_EQ(bvh.nodes.size(), 1u);
    // Even an empty tree has a root, so a reader of nodes[0] needs no special case; its count of 0
    // marks it as a leaf with nothing in it.
    EXPECT_EQ(bvh.nodes[0].count, 0u);
    EXPECT_EQ(bvh.nodes[0].min.x, kInf);
    EXPECT_EQ(bvh.nodes[0].max.z, -kInf);
    // In closed comparisons inf <= inf holds, so the unbounded box may count as meeting the
    // inverted root. The answer must be empty all the same, since the leaf has no items.
    EXPECT_TRUE(bvh_query(bvh, {{-kInf, -kInf, -kInf}, {kInf, kInf, kInf}}).empty());
    EXPECT_TRUE(bvh_query_near(bvh, {0, 0, 0}, 1e9).empty());
    const Bvh one = bvh_build(std::vector<Triangle>{around({0, 0, 0})});
    EXPECT_TRUE(bvh_query_pairs(bvh, one, 1.0).empty());
    EXPECT_TRUE(bvh_query_pairs(one, bvh, 1.0).empty());
}

TEST(Bvh, SplitsByCountAtTheMedianOfTheWidestAxis) {
    std::vector<Triangle> eight, nine, same;
    for (int i = 0; i < 8; ++i) eight.push_back(around({double(i), 0, 0}));
    // Centroids differ in x only; listed out of order so the split must select.
    for (int i : {8, 3, 0, 7, 5, 1, 4, 6, 2}) nine.push_back(around({double(i), 0, 0}));
    for (int i = 0; i < 100; ++i) same.push_back(around({1, 2, 3}));

    const Bvh b8 = bvh_build(eight);
    // Eight triangles still fit one leaf; the ninth makes the tree split.
    EXPECT_EQ(b8.nodes.size(), 1u);
    EXPECT_EQ(b8.nodes[0].count, 8u);

    const Bvh b9 = bvh_build(nine);
    // Nine items divide as 9 / 2 = 4 on the left and 5 on the right. The left child is node 1,
    // directly after the root, and the right child's items start at place 4 in the order.
    ASSERT_EQ(b9.nodes.size(), 3u);
    EXPECT_EQ(b9.nodes[0].count, 9u);
    EXPECT_EQ(b9.nodes[0].right, 2u);
    EXPECT_EQ(b9.nodes[1].count, 4u);
    EXPECT_EQ(b9.nodes[2].first, 4u);
    EXPECT_EQ(b9.nodes[2].count, 5u);
    // The left leaf holds the four smallest centroids: ids of x = 0, 1, 2, 3.
    std::vector<std::uint32_t> left(b9.order.begin(), b9.order.begin() + 4);
    // Ids are places in the input list: x = 0 was pushed third and has id 2, and x = 1, 2 and 3
    // have ids 5, 8 and 1.
    EXPECT_EQ(sorted(left), (std::vector<std::uint32_t>{1, 2, 5, 8}));
    // Each node's box is the union of its items.
    EXPECT_NEAR(b9.nodes[1].max.x, 3.2, 1e-12);
    // The left box ends at 3 + 0.2 and the right one begins at 4 - 0.1.
    EXPECT_NEAR(b9.nodes[2].min.x, 3.9, 1e-12);

    const Bvh b100 = bvh_build(same);
    EXPECT_EQ(b100.nodes.size(), 1u);
    // With all centroids equal no axis has any extent to split, so the leaf grows past eight items
    // instead of dividing for ever.
    EXPECT_EQ(b100.nodes[0].count, 100u);
}

TEST(Bvh, TiesGoToLowerIdsAndEqualExtentsPreferX) {
    // Ten centroids on a diagonal: x, y and z extents equal, so x splits; ids 0..9 with the
    // pairs (2k, 2k + 1) sharing an x, so the id decides within a pair.
    std::vector<Triangle> tris;
    for (int i = 0; i < 10; ++i) {
        const double x = double(i / 2);
        tris.push_back(around({x, double(i / 2), double(i / 2)}));
    }
    const Bvh bvh = bvh_build(tris);
    ASSERT_EQ(bvh.nodes.size(), 3u);
    // The cut after five items falls inside the pair 4 and 5, which both have x = 2. The lower id
    // goes left.
    std::vector<std::uint32_t> left(bvh.order.begin(), bvh.order.begin() + 5);
    EXPECT_EQ(sorted(left), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(Bvh, BoxQueriesAreClosedAndNanMeetsNothing) {
    std::vector<Triangle> tris = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    // These eleven lie far out along x, so only triangle 0 is near the small queries, and twelve
    // in all are enough to force a split.
    for (int i = 1; i < 12; ++i) tris.push_back(around({10.0 * i, 0, 0}));
    const Bvh bvh = bvh_build(tris);
    // Touching a face and touching a corner both count.
    EXPECT_EQ(bvh_query(bvh, {{1, 0, 0}, {2, 1, 0}}), std::vector<std::uint32_t>{0});
    EXPECT_EQ(bvh_query(bvh, {{-1, -1, -1}, {0, 0, 0}}), std::vector<std::uint32_t>{0});
    EXPECT_TRUE(bvh_query(bvh, {{kNan, -1, -1}, {2, 2, 2}}).empty());
    // The triangle ends at x = 1. A reach of 0.5 from 1.5 just touches it, while from 1.6 it stops
    // at 1.1.
    EXPECT_EQ(bvh_query_near(bvh, {1.5, 0, 0}, 0.5), std::vector<std::uint32_t>{0});
    EXPECT_TRUE(bvh_query_near(bvh, {1.6, 0, 0}, 0.5).empty());
    // The right subtree's items come before the left's.
    const auto all = bvh_query(bvh, {{-1, -1, -1}, {200, 1, 1}});
    ASSERT_EQ(all.size(), 12u);
    // Ids rise with x, so ids 0 to 5 are on the left and 6 to 11 on the right. The first answer
    // must therefore be above 5 and the last at most 5.
    EXPECT_GT(all.front(), 5u);
    EXPECT_EQ(all.back() <= 5u, true);
}

TEST(Bvh, NanCornersAreSkippedOrInvertTheBox) {
    const std::vector<Triangle> tris = {{{kNan, 0, 0}, {1, 0, 0}, {2, 1, 0}},
                                        {{kNan, 0, 5}, {kNan, 1, 5}, {kNan, 0, 6}}};
    // Triangle 0 has one NaN x, which is skipped, leaving 1 to 2. Triangle 1 has no usable x at
    // all, so its x range stays inverted.
    const Bvh bvh = bvh_build(tris);
    EXPECT_EQ(bvh.item_boxes[0].min.x, 1.0);
    EXPECT_EQ(bvh.item_boxes[0].max.x, 2.0);
    EXPECT_EQ(bvh.item_boxes[1].min.x, kInf);
    EXPECT_EQ(bvh.item_boxes[1].max.x, -kInf);
    // In y and z this query covers triangle 1, so only its inverted x range keeps it out.
    EXPECT_TRUE(bvh_query(bvh, {{-100, -100, 4}, {100, 100, 7}}).empty());
}

TEST(Bvh, PairsMeetWithinTwiceTheMargin) {
    const double margin = 0.1;
    const std::vector<Triangle> a = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    for (const auto& [gap, expected] : {std::pair{1.5, true}, std::pair{2.5, false}}) {
        // Both sides grow by the margin, which gives a reach of 2 * 0.1 = 0.2. A gap of 0.15 is
        // bridged and one of 0.25 is not.
        const double x = 1.0 + gap * margin;
        const std::vector<Triangle> b = {{{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}}};
        const auto pairs = bvh_query_pairs(bvh_build(a), bvh_build(b), margin);
        EXPECT_EQ(pairs.size(), expected ? 1u : 0u) << gap;
    }
    // Larger sets: every pair that a brute force finds, no more.
    std::vector<Triangle> many_a, many_b;
    for (int i = 0; i < 40; ++i) many_a.push_back(around({i * 0.37, std::sin(i) * 3, 0}));
    for (int i = 0; i < 50; ++i) many_b.push_back(around({i * 0.29, std::cos(i) * 3, 0.05}));
    auto pairs = bvh_query_pairs(bvh_build(many_a), bvh_build(many_b), 0.05);
    // The tree gives pairs in its own order, while the brute force lists them by i and then j.
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> brute;
    const Bvh ba = bvh_build(many_a), bb = bvh_build(many_b);
    for (std::uint32_t i = 0; i < many_a.size(); ++i) {
        for (std::uint32_t j = 0; j < many_b.size(); ++j) {
            const Box3& p = ba.item_boxes[i];
            const Box3& q = bb.item_boxes[j];
            const double m = 0.05;
            if (p.min.x - m <= q.max.x + m && q.min.x - m <= p.max.x + m &&
                p.min.y - m <= q.max.y + m && q.min.y - m <= p.max.y + m &&
                p.min.z - m <= q.max.z + m && q.min.z - m <= p.max.z + m) {
                brute.emplace_back(i, j);
            }
        }
    }
    EXPECT_EQ(pairs, brute);
    // Without this, two empty lists would also pass as equal.
    EXPECT_FALSE(brute.empty());
}

TEST(Bvh, MoreTrianglesThanIdsCanNameAreRefused) {
    // The check takes just the count, so the limit can be tested without making that many
    // triangles.
    EXPECT_NO_THROW(check_bvh_item_count(kBvhMaxItems));
    EXPECT_THROW(check_bvh_item_count(kBvhMaxItems + 1), InternalFault);
}

// A closed box of 12 triangles, its corners shared bit for bit, wound outwards.
struct BoxMesh {
    std::vector<Vec3> positions;
    std::vector<std::uint32_t> indices;
    // Triangles per face, in face order: here face k owns triangles 2k and 2k + 1.
    std::vector<std::uint32_t> counts;
};

BoxMesh box_mesh() {
    BoxMesh m;
    // The bits of i are the coordinates, lowest bit x: corner 6 is binary 110 and lies at (0, 1,
    // 1).
    for (int i = 0; i < 8; ++i)
        m.positions.push_back({double(i & 1), double((i >> 1) & 1), double(i >> 2)});
    // The order of corners sets the outward side. The first quad, 0, 2, 3, 1, is the bottom and
    // its normal points to -z.
    const std::uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        // Each quad is cut along q[0] to q[2], and its two triangles run that diagonal in opposite
        // directions.
        for (std::uint32_t v : {q[0], q[1], q[2], q[0], q[2], q[3]}) m.indices.push_back(v);
        m.counts.push_back(2);
    }
    return m;
}

TEST(MeshedSolid, ClosedBoxNeighboursAnswerEachOther) {
    const BoxMesh box = box_mesh();
    const auto m = meshed_solid_from_mesh(box.positions, box.indices, box.counts);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->triangles.size(), 12u);
    // On a closed mesh with consistent winding each directed edge occurs once: 12 * 3 = 36.
    EXPECT_EQ(m->edge_triangles.size(), 36u);
    for (std::uint32_t t = 0; t < 12; ++t) {
        for (std::uint8_t k = 0; k < 3; ++k) {
            const auto n = edge_neighbour(*m, t, k);
            ASSERT_TRUE(n) << t << " " << int(k);
            // Going across an edge and back must return to the same triangle and the same slot,
            // not just to the same triangle.
            const auto back = edge_neighbour(*m, n->triangle, n->slot);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->triangle, t);
            EXPECT_EQ(back->slot, k);
        }
    }
    EXPECT_EQ(m->face_ranges[3], (std::pair<std::uint64_t, std::uint64_t>{6, 8}));
    // Each face's outline is its square: the diagonal is inner, the four sides bound it.
    const FaceOutline& outline = face_outline(*m, 0);
    EXPECT_EQ(outline.boundary_segments.size(), 4u);
    EXPECT_EQ(outline.boundary_vertices.size(), 4u);
}

TEST(MeshedSolid, FacesWeldingAndOpenEdges) {
    // Counts (2, 0, 3): triangles 0, 1 on face 0 and 2 to 4 on face 2; face 1 stays empty.
    std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-0.0, 0, 0}};
    std::vector<std::uint32_t> idx = {0, 1, 2, 0, 2, 3, 4, 1, 2, 0, 1, 3, 1, 2, 3};
    const auto m = meshed_solid_from_mesh(p, idx, std::vector<std::uint32_t>{2, 0, 3});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->triangle_faces, (std::vector<std::uint32_t>{0, 0, 2, 2, 2}));
    // An empty face has the range (0, 0), not an empty range at its place in the list such as (2,
    // 2).
    EXPECT_EQ(m->face_ranges[1], (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_EQ(m->face_ranges[2], (std::pair<std::uint64_t, std::uint64_t>{2, 5}));
    // 0.0 and -0.0 do not weld.
    EXPECT_EQ(m->triangle_vertices[2][0], 4u);
    // The open square of triangles 0 and 1: outer edges have no neighbour, the diagonal has.
    EXPECT_FALSE(edge_neighbour(*m, 0, 0));
    EXPECT_FALSE(edge_neighbour(*m, 0, 1));
    // Slot k runs from corner k to the next, so slot 2 of triangle 0 is 2 -> 0. Its neighbour is
    // the triangle that runs 0 -> 2.
    const auto across = edge_neighbour(*m, 0, 2);
    ASSERT_TRUE(across);
    EXPECT_EQ(across->triangle, 1u);
    // Two indices do not make a triangle, so the mesh is refused.
    EXPECT_FALSE(meshed_solid_from_mesh(p, std::vector<std::uint32_t>{0, 1}, {}));
    // A mesh of one triangle and no counts: face 0.
    const auto one = meshed_solid_from_mesh(p, std::vector<std::uint32_t>{0, 1, 2}, {});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->edge_triangles.size(), 3u);
    EXPECT_EQ(one->triangle_faces[0], 0u);
}

TEST(MeshedSolid, RepeatedEdgesAndWideFans) {
    // Triangles 0 and 1 both run 0 -> 1: the edge belongs to the first; 2 runs it back.
    std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
    const auto m = meshed_solid_from_mesh(
        p, std::vector<std::uint32_t>{0, 1, 2, 0, 1, 3, 1, 0, 4}, std::vector<std::uint32_t>{3});
    ASSERT_TRUE(m);
    // Nine edges are listed, but 0 -> 1 occurs twice and is stored once.
    EXPECT_EQ(m->edge_triangles.size(), 8u);
    const auto across = edge_neighbour(*m, 2, 0);
    ASSERT_TRUE(across);
    EXPECT_EQ(across->triangle, 0u);
    EXPECT_EQ(across->slot, 0u);
    // Slot 1 is 1 -> 2, and no triangle runs 2 -> 1.
    EXPECT_FALSE(edge_neighbour(*m, 0, 1));

    // A closed fan of 400 triangles about one pole: every spoke finds the triangle beside it.
    constexpr std::uint32_t kSpokes = 400;
    std::vector<Vec3> fan = {{0, 0, 0}};
    std::vector<std::uint32_t> idx;
    for (std::uint32_t i = 0; i < kSpokes; ++i) {
        const double a = 2.0 * std::numbers::pi * i / kSpokes;
        fan.push_back({std::cos(a), std::sin(a), 0});
        // The remainder closes the fan: triangle 399 uses rim points 400 and 1.
        for (std::uint32_t v : {0u, 1 + i, 1 + (i + 1) % kSpokes}) idx.push_back(v);
    }
    const auto f = meshed_solid_from_mesh(fan, idx, std::vector<std::uint32_t>{kSpokes});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->edge_triangles.size(), 3u * kSpokes);
    for (std::uint32_t t = 0; t < kSpokes; ++t) {
        // Slot 2 of triangle t comes back from the rim to the pole, and slot 0 of the next
        // triangle goes out along the same spoke.
        const auto next = edge_neighbour(*f, t, 2);
        ASSERT_TRUE(next) << t;
        EXPECT_EQ(next->triangle, (t + 1) % kSpokes);
        EXPECT_EQ(next->slot, 0u);
        EXPECT_FALSE(edge_neighbour(*f, t, 1));
    }
}

TEST(MeshedSolid, FaceOutlineOfOneTriangle) {
    std::vector<Vec3> p = {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}};
    const auto m = meshed_solid_from_mesh(p, std::vector<std::uint32_t>{0, 1, 2},
                                          std::vector<std::uint32_t>{1});
    ASSERT_TRUE(m);
    const FaceOutline& o = face_outline(*m, 0);
    ASSERT_EQ(o.boundary_segments.size(), 3u);
    // The sides are 3, 4 and 5. Vertex 0 touches the 3 and the 4, while the other two touch the 5.
    EXPECT_EQ(o.vertex_spans.at(0).longest_edge, 4.0);
    EXPECT_EQ(o.vertex_spans.at(1).longest_edge, 5.0);
    EXPECT_EQ(o.vertex_spans.at(2).longest_edge, 5.0);
    EXPECT_EQ(o.vertex_spans.at(2).triangles, std::vector<std::uint32_t>{0});
    // A face number past the end gives an empty outline, and the next line wants the very same
    // object on each call.
    EXPECT_TRUE(face_outline(*m, 7).boundary_segments.empty());
    EXPECT_EQ(&face_outline(*m, 7), &face_outline(*m, 7));
}

TEST(MeshedSolid, ClosestOnFaceMeshAndOverlapTriangles) {
    const BoxMesh box = box_mesh();
    const auto m = meshed_solid_from_mesh(box.positions, box.indices, box.counts);
    ASSERT_TRUE(m);
    EXPECT_EQ(closest_on_face_mesh(*m, 0, {0.5, 0.5, 0}, 0.1), 0.0);
    EXPECT_NEAR(closest_on_face_mesh(*m, 0, {0.5, 0.5, -0.05}, 0.1), 0.05, 1e-15);
    // The point is 1 away, beyond the limit of 0.1, so the answer is infinity and not the true
    // distance.
    EXPECT_EQ(closest_on_face_mesh(*m, 0, {0.5, 0.5, -1}, 0.1), kInf);
    EXPECT_EQ(closest_on_face_mesh(*m, 99, {0.5, 0.5, 0}, 0.1), kInf);
    // Faces 0 and 99 have each left an entry, so a face without triangles is remembered too.
    // Asking for face 0 again must add none.
    EXPECT_EQ(m->face_bvhs.borrow()->size(), 2u);
    closest_on_face_mesh(*m, 0, {0.2, 0.2, 0}, 0.1);
    EXPECT_EQ(m->face_bvhs.borrow()->size(), 2u);

    const std::vector<Triangle> near = {{{5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
                                        {{0.1, 0.1, 0}, {0.4, 0.1, 0}, {0.1, 0.4, 0}},
                                        {{0.5, 0.5, 0}, {0.8, 0.5, 0}, {0.5, 0.8, 0}}};
    std::size_t cursor = 0;
    EXPECT_TRUE(overlap_triangle_exists(near, cursor, 0.01, *m, 0, 0.01, {}));
    // The first triangle is far off and the second is the hit. The cursor stops just past the hit,
    // so a further call would go on from the third.
    EXPECT_EQ(cursor, 2u);
    // A boundary polyline that passes by every centroid rules them all out.
    cursor = 0;
    const std::vector<Triangle> centred = {{{0.2, 0.2, 0}, {0.3, 0.2, 0}, {0.2, 0.3, 0}}};
    // The line of the boundary runs through this centroid, so the triangle lies at distance 0 from
    // it and is ruled out. The cursor was set back to 0 because it still pointed past this shorter
    // list.
    const Vec3 c = (centred[0].a + centred[0].b + centred[0].c) / 3.0;
    const BoundaryLoops through = {{BoundaryEdge{{c - Vec3{1, 0, 0}, c + Vec3{1, 0, 0}}, 0}}};
    EXPECT_FALSE(overlap_triangle_exists(centred, cursor, 0.01, *m, 0, 0.01, through));
    // A seam edge does not count as boundary.
    cursor = 0;
    // Same segment as before; only the last member, now 1, marks it as a seam.
    const BoundaryLoops seam = {{BoundaryEdge{{c - Vec3{1, 0, 0}, c + Vec3{1, 0, 0}}, 1}}};
    EXPECT_TRUE(overlap_triangle_exists(centred, cursor, 0.01, *m, 0, 0.01, seam));
}

}  // namespace section_bvh_test
}  // namespace quillmont::anvilcrest
