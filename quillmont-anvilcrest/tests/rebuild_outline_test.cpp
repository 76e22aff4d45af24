#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/boolean/conform_edges.hpp"
#include "quillmont-anvilcrest/boolean/outline.hpp"

namespace quillmont::anvilcrest::boolean {
namespace rebuild_outline_tests {

constexpr double kR = 1e-7;  // weld radius of a boolean at tolerance 1e-3

// A 4 x 3 lattice of points one apart: id = 4 y + x.
std::vector<Vec3> lattice() {
    std::vector<Vec3> points;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) points.push_back({double(x), double(y), 0.0});
    }
    return points;
}

struct Fixture {
    IdSet pinned;
    std::array<IdSet, 2> corners;
    VertexGroupCounts counts;
    FixedVertices fixed() const { return {pinned, corners, counts}; }
};

TEST(ConformPieceEdges, InsertsTJunctionsAndWithdrawsWhereAnEdgeStaysStraight) {
    const std::vector<Vec3> points = lattice();
    // P: the square 0-2-10-8 (two wide); Q and R: the two unit squares right of ... P's edge 2-10
    // passes through 6, a corner of Q = 2,3,7,6 and R = 6,7,11,10.
    std::vector<IdLoop> loops = {{0, 2, 10, 8}, {2, 3, 7, 6}, {6, 7, 11, 10}};
    conform_piece_edges(loops, points, kR);
    EXPECT_EQ(loops[0], (IdLoop{0, 2, 6, 10, 8}));
    EXPECT_EQ(loops[1], (IdLoop{2, 3, 7, 6}));
    EXPECT_EQ(loops[2], (IdLoop{6, 7, 11, 10}));

    // A loop across the same edge that keeps it straight (and holds no 6) withdraws it again.
    std::vector<IdLoop> shared = {{0, 2, 10, 8}, {2, 3, 11, 10}, {2, 3, 7, 6}};
    conform_piece_edges(shared, points, kR);
    EXPECT_EQ(shared[0], (IdLoop{0, 2, 6, 10, 8}));
    EXPECT_EQ(shared[1], (IdLoop{2, 3, 7, 11, 10, 6}));

    // Nothing to do without edges; a vertex at an end point or beyond an end is never inserted.
    std::vector<IdLoop> none = {{}, {}};
    conform_piece_edges(none, points, kR);
    EXPECT_EQ(none, (std::vector<IdLoop>{{}, {}}));
    std::vector<IdLoop> ends = {{0, 1, 5}, {1, 2, 6}};
    conform_piece_edges(ends, points, kR);
    EXPECT_EQ(ends, (std::vector<IdLoop>{{0, 1, 5}, {1, 2, 6}}));
}

TEST(ConformPieceEdges, SeveralVerticesGoInOrderOfTheirFootPoint) {
    const std::vector<Vec3> points = lattice();
    std::vector<IdLoop> loops = {{0, 3, 7, 4}, {2, 1, 5, 6}};
    conform_piece_edges(loops, points, kR);
    EXPECT_EQ(loops[0], (IdLoop{0, 1, 2, 3, 7, 6, 5, 4}));
}

TEST(CellBoxCount, OverflowCountsAsNoAnswer) {
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(cell_box_count({0, 0, 0}, {1, 2, 3}), 24u);
    EXPECT_FALSE(cell_box_count({-big, 0, 0}, {big, 0, 0}).has_value());
    EXPECT_FALSE(cell_box_count({0, 0, 0}, {1 << 30, 1 << 30, 1 << 30}).has_value());
}

TEST(OutlinePieces, ChainsBoundaryEdgesIntoRings) {
    const std::vector<Vec3> points = lattice();
    const Fixture f;
    // One piece: its own ids in order (the mid-edge vertex 1 thinned away).
    EXPECT_EQ(outline_pieces({{0, 1, 2, 10, 8}}, points, kR, f.fixed()),
              (std::vector<OutlineRing>{{0, 2, 10, 8}}));
    // Two pieces across one edge: one ring round both.
    EXPECT_EQ(outline_pieces({{0, 1, 5, 4}, {1, 2, 6, 5}}, points, kR, f.fixed()),
              (std::vector<OutlineRing>{{0, 2, 6, 4}}));
    // An annulus of eight unit squares round 5-6... here of four pieces round the hole 5,6,10,9
    // is not possible on this lattice; take the ring of pieces round square 5-6-10-9 instead.
    const std::vector<Vec3> grid = [] {
        std::vector<Vec3> p;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) p.push_back({double(x), double(y), 0.0});
        }
        return p;
    }();
    const std::vector<IdLoop> ring_pieces = {
        {0, 3, 7, 6, 5, 4}, {4, 5, 9, 8}, {6, 7, 11, 10}, {8, 9, 10, 11, 15, 12}};
    const auto rings = outline_pieces(ring_pieces, grid, kR, f.fixed());
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0], (OutlineRing{0, 3, 15, 12}));
    EXPECT_EQ(rings[1], (OutlineRing{6, 5, 9, 10}));
}

TEST(OutlinePieces, DropsDoubledPiecesAndKeepsTheLaterOfTwoEqual) {
    const std::vector<Vec3> points = lattice();
    Fixture f;
    f.pinned = {0, 1, 2, 6, 5, 4};
    const auto rings =
        outline_pieces({{0, 1, 5, 4}, {0, 1, 5, 4}, {1, 2, 6, 5}}, points, kR, f.fixed());
    EXPECT_EQ(rings, (std::vector<OutlineRing>{{0, 1, 2, 6, 5, 4}}));
}

TEST(OutlinePieces, ThinningKeepsPinnedVerticesAndDropsSpikes) {
    std::vector<Vec3> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    Fixture f;
    f.pinned = {1};
    EXPECT_EQ(outline_pieces({{0, 1, 2, 3, 4}}, points, kR, f.fixed()),
              (std::vector<OutlineRing>{{0, 1, 2, 3, 4}}));
    // A ring of four points within r of each other keeps three: position 0 goes.
    const std::vector<Vec3> tiny = {{0, 0, 0}, {1e-8, 0, 0}, {1e-8, 1e-8, 0}, {0, 1e-8, 0}};
    const Fixture none;
    // Every edge is shorter than r: conforming does nothing; no edge is doubled, so it stays.
    EXPECT_EQ(outline_pieces({{0, 1, 2, 3}}, tiny, kR, none.fixed()),
              (std::vector<OutlineRing>{{1, 2, 3}}));
}

TEST(OutlinePieces, AnEdgeOnThreePiecesBreaksTheChaseAndSaysWhy) {
    const std::vector<Vec3> points = lattice();
    const Fixture f;
    setenv("QUILLMONT_BOOL_WHY", "", 1);
    testing::internal::CaptureStderr();
    // The broken chases are counted, so the facing stage can refuse a group that lost them all.
    std::size_t broken = 0;
    // A piece that runs 1-5 twice (pinched at 1 and 5) keeps both uses, so with the piece on
    // the other side the edge has three owners.
    const auto rings =
        outline_pieces({{1, 5, 4, 0, 1, 5, 6, 2}, {1, 2, 6, 5}}, points, kR, f.fixed(), &broken);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("QUILLMONT_BOOL_WHY");
    const auto edge_line =
        err.find("[bool-why] edge (1, 5) is on 3 rings: Vec3 { x: 1.0, y: 0.0, z: 0.0 }");
    const auto ring_line = err.find(
        "[bool-why]   ring 0: [\"v1(1.00000,0.00000,0.00000)\", \"v5(1.00000,1.00000,0.00000)\", ");
    const auto chase_line = err.find("[bool-why] chase from");
    const auto summary = err.find("[bool-why] 2 rings, ");
    EXPECT_NE(edge_line, std::string::npos) << err;
    EXPECT_NE(ring_line, std::string::npos) << err;
    EXPECT_LT(edge_line, ring_line);
    EXPECT_LT(ring_line, chase_line);
    EXPECT_NE(summary, std::string::npos) << err;
    for (const OutlineRing& r : rings) EXPECT_GE(r.size(), 3u);
    EXPECT_EQ(broken, 1u);
}

}  // namespace rebuild_outline_tests
}  // namespace quillmont::anvilcrest::boolean
