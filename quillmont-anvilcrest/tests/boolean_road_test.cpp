// The boolean's road end to end: the kept polygon soups against closed-form volumes, finished
// solids where every face comes through whole, the refusals, the progress stages, the host's
// cancel and contained internal faults.

#include "quillmont-anvilcrest/tests/boolean_support.hpp"

#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

using namespace test;

struct VolumeCase {
    const char* name;
    TrimmedBrep a;
    TrimmedBrep b;
    BooleanOp op;
    double expected;
    double slack;  // the meshes' chords lose a little volume on curved faces
    double tol;
};

TEST(BooleanSoups, SignedVolumesMatchClosedForms) {
    const TrimmedBrep box = box_at({2, 2, 2}, {0, 0, 0});
    const TrimmedBrep bore = cylinder_z(0.5, 4, 0, 0, -2);
    const TrimmedBrep s0 = sphere_at(1, {0, 0, 0});
    const TrimmedBrep s1 = sphere_at(1, {1, 0, 0});
    const TrimmedBrep along_z = cylinder_z(0.5, 3, 0, 0, -1.5);
    auto along_x = rotate_solid(along_z, Axis{{0, 0, 0}, {0, 1, 0}}, kPi / 2);
    ASSERT_TRUE(along_x);
    const double lens = 5 * kPi / 12;
    std::vector<VolumeCase> cases;
    // The spheres' trees are long chains (every plane of a convex mesh has the rest behind it),
    // so they are meshed coarser to keep the clip quick.
    cases.push_back({"box minus bore", box, bore, BooleanOp::Cut, 8 - 0.5 * kPi, 0.01, 1e-3});
    cases.push_back({"sphere lens", s0, s1, BooleanOp::Common, lens, 0.02, 2e-3});
    cases.push_back({"sphere join", s0, s1, BooleanOp::Join, 8 * kPi / 3 - lens, 0.05, 2e-3});
    cases.push_back(
        {"steinmetz", along_z, *along_x, BooleanOp::Common, 16 * 0.125 / 3, 0.01, 1e-3});
    cases.push_back(
        {"box and bore join", box, bore, BooleanOp::Join, 8 + 0.25 * kPi * 2, 0.01, 1e-3});
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = hand_over(c.a, c.b, c.op, c.tol);
        ASSERT_TRUE(s);
        EXPECT_NEAR(soup_volume(*s), c.expected, c.slack);
        // Every kept polygon comes with a loop of welded ids unless it collapsed.
        std::size_t loops = 0;
        for (const auto& [key, l] : s->hand.piece_loops) loops += l.size();
        EXPECT_GT(loops, 0u);
        EXPECT_FALSE(s->hand.crossing_faces.empty());
    }
}

TEST(BooleanSoups, JoinAndCommonShareTheOperandsVolumes) {
    // The soups split the same meshes: join + common = A + B and cut = A - common, up to rounding.
    const double tol = 2e-3;
    const TrimmedBrep s0 = sphere_at(1, {0, 0, 0});
    const TrimmedBrep s1 = sphere_at(0.8, {0.9, 0.3, 0.1});
    const double va = solid_volume(s0, tol);
    const double vb = solid_volume(s1, tol);
    auto join = hand_over(s0, s1, BooleanOp::Join, tol);
    auto common = hand_over(s0, s1, BooleanOp::Common, tol);
    auto cut = hand_over(s0, s1, BooleanOp::Cut, tol);
    ASSERT_TRUE(join && common && cut);
    EXPECT_NEAR(soup_volume(*join) + soup_volume(*common), va + vb, 1e-9);
    EXPECT_NEAR(soup_volume(*cut) + soup_volume(*common), va, 1e-9);
    // Cut pieces of the second solid face into the cavity and carry flipped 1.
    for (const PieceKey& k : cut->hand.piece_keys) EXPECT_EQ(k.flipped, k.operand);
}

TEST(BooleanSoups, CoaxialBoreCutAgainLeavesTheVolume) {
    // A block with a bore of radius 0.5 through it, cut again by a cylinder on the bore's
    // axis and radius: the faces pair as one surface and nothing more is taken away.
    const Profile holed = profile_with_hole(profile_rect(2, 2), profile_circle(0.5));
    Frame frame;
    frame.origin = {0, 0, -1};
    auto block = extrude(holed, frame, 2);
    ASSERT_TRUE(block) << error_text(block);
    const TrimmedBrep tool = cylinder_z(0.5, 4, 0, 0, -2);
    auto s = hand_over(*block, tool, BooleanOp::Cut);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->pairs.empty());
    // The block's flat ends meet its bore from outside the cylinder, the tool's caps from inside.
    ASSERT_EQ(s->shared_surface_grids.size(), 2u);
    for (const FaceGrid& g : s->shared_surface_grids) {
        SCOPED_TRACE(g.ids[0].operand);
        ASSERT_EQ(g.neighbour_planes.size(), 2u);
        for (const NeighbourPlane& np : g.neighbour_planes)
            EXPECT_EQ(np.side, g.ids[0].operand == 0 ? 1.0 : -1.0);
    }
    const double block_volume = solid_volume(*block, 1e-3);
    EXPECT_NEAR(soup_volume(*s), block_volume, 2e-3);
    EXPECT_NEAR(soup_volume(*s), 8 - 0.5 * kPi, 0.01);
}

TEST(BooleanSolids, DisjointAndEnclosedOperandsGiveFinishedSolids) {
    const TrimmedBrep a = box_at({2, 2, 2}, {0, 0, 0});
    const TrimmedBrep far = box_at({1, 1, 1}, {5, 0, 0});
    const TrimmedBrep inner = box_at({1, 1, 1}, {0, 0, 0});
    NullProgressSink sink;
    struct Case {
        const char* name;
        const TrimmedBrep& b;
        BooleanOp op;
        std::size_t faces;
        double volume;
        std::vector<std::uint8_t> flipped;
    };
    const std::vector<std::uint8_t> six(6, 0);
    std::vector<std::uint8_t> cavity(12, 0);
    for (std::size_t i = 6; i < 12; ++i) cavity[i] = 1;
    const std::vector<Case> cases{
        {"join apart", far, BooleanOp::Join, 12, 9, std::vector<std::uint8_t>(12, 0)},
        {"cut apart", far, BooleanOp::Cut, 6, 8, six},
        {"join enclosed", inner, BooleanOp::Join, 6, 8, six},
        {"cut enclosed", inner, BooleanOp::Cut, 12, 7, cavity},
        {"common enclosed", inner, BooleanOp::Common, 6, 1, six},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = boolean_solids(a, c.b, c.op, 1e-3, sink);
        ASSERT_TRUE(out) << error_text(out);
        EXPECT_EQ(out->solid.faces.size(), c.faces);
        EXPECT_EQ(out->face_flipped, c.flipped);
        EXPECT_NEAR(solid_volume(out->solid, 1e-3), c.volume, 1e-9);
        auto plain = run_boolean(a, c.b, c.op, 1e-3, sink);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->faces.size(), c.faces);
    }
    auto none = boolean_solids(a, far, BooleanOp::Common, 1e-3, sink);
    EXPECT_EQ(error_text(none), "the common leaves nothing");
}

TEST(BooleanSolids, RefusalsCarryTheirTexts) {
    const TrimmedBrep box = box_at({2, 2, 2}, {0, 0, 0});
    const TrimmedBrep other = box_at({1, 1, 1}, {1, 1, 1});
    for (double tol : {0.0, -0.0, -1.0, kNan, std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        RecordingSink sink;
        EXPECT_EQ(error_text(boolean_solids(box, other, BooleanOp::Join, tol, sink)),
                  "boolean: tolerance must be positive and finite");
        EXPECT_TRUE(sink.reports.empty());
    }
    {
        RecordingSink sink;
        auto out = boolean_solids(trimmed_brep_new(), other, BooleanOp::Join, 1e-3, sink);
        EXPECT_EQ(error_text(out), "the first solid is not a closed solid: it has no faces");
        ASSERT_EQ(sink.reports.size(), 1u);
        EXPECT_EQ(sink.reports[0], (StageProgress{"meshing", 0, 2}));
    }
    // An open box: its top face taken away leaves four edges bordering one face.
    TrimmedBrep open = box;
    open.faces.erase(open.faces.begin() + 1);
    NullProgressSink sink;
    EXPECT_EQ(error_text(boolean_solids(box, open, BooleanOp::Cut, 1e-3, sink)),
              "the second solid is not a closed solid: 4 edges border only one face");
    EXPECT_EQ(error_text(boolean_solids(open, box, BooleanOp::Join, 1e-3, sink)),
              "the first solid is not a closed solid: 4 edges border only one face");
    // The sheet of a split need not be closed.
    auto split = boolean_hand_over(open, other, BooleanOp::SplitSheet, 1e-3, sink);
    EXPECT_TRUE(split) << error_text(split);
    EXPECT_EQ(
        error_text(boolean_solids(trimmed_brep_new(), other, BooleanOp::SplitSheet, 1e-3, sink)),
        "the split of nothing leaves nothing");
    // Two cubes that share one edge only would join into a solid that touches itself there.
    const TrimmedBrep c0 = box_at({1, 1, 1}, {0, 0, 0});
    const TrimmedBrep c1 = box_at({1, 1, 1}, {1, 1, 0});
    EXPECT_EQ(error_text(boolean_solids(c0, c1, BooleanOp::Join, 1e-3, sink)),
              "the two solids meet only along an edge, where the join would touch itself (a "
              "non-manifold solid)");
    EXPECT_TRUE(boolean_hand_over(c0, c1, BooleanOp::Cut, 1e-3, sink));
    // A small ball inside a big one, touching it at one point: the cut would pinch there, and the
    // refusal says it is a point, not an edge.
    const TrimmedBrep big = sphere_at(1, {0, 0, 0});
    const TrimmedBrep small = sphere_at(0.5, {0.5, 0, 0});
    EXPECT_EQ(error_text(boolean_solids(big, small, BooleanOp::Cut, 1e-3, sink)),
              "the two solids meet only at a point, where the cut would touch itself (a "
              "non-manifold solid)");
    // The same contact turned: the meshes cross round it in a ring that no exact curve follows,
    // and the refusal says the spheres touch there rather than only counting the edges.
    const Frame turned{{0, 0, 0},
                       {0.40737543706126678, -0.75317953160982865, -0.51649380097261677},
                       {0.64819227943785851, -0.15994408774779242, 0.74448952824850367},
                       {-0.64334440399858517, -0.63807404112573474, 0.42304786476849088}};
    const auto outer = place_solid(sphere_at(2.7963177616758443, {0, 0, 0}), turned);
    Frame inside = turned;
    inside.origin = {-0.58542068506963529, -0.58062484100164757, 0.38495861512236146};
    const auto inner = place_solid(sphere_at(1.8863530811236175, {0, 0, 0}), inside);
    ASSERT_TRUE(outer && inner);
    const std::string touching =
        error_text(boolean_solids(*outer, *inner, BooleanOp::Cut, 1e-3, sink));
    EXPECT_NE(touching.find("the cut solid is not a closed solid: "), std::string::npos)
        << touching;
    EXPECT_NE(touching.find("edges have no curve: the sphere of the first solid and the sphere of "
                            "the second touch near ("),
              std::string::npos)
        << touching;
    EXPECT_NE(touching.find("and meet in no curve"), std::string::npos) << touching;
}

TEST(BooleanSolids, SplitSheetMarksInsideAndOutsidePieces) {
    // One square sheet through the middle of a box: the part inside carries flipped 1.
    SolidBuilder builder(1e-6);
    builder.add_polygon_face(Surface{Surface::Plane{Frame{}}},
                             {{-3, -3, 0}, {3, -3, 0}, {3, 3, 0}, {-3, 3, 0}});
    const TrimmedBrep sheet = std::move(builder).finish();
    const TrimmedBrep box = box_at({2, 2, 2}, {0, 0, 0});
    auto s = hand_over(sheet, box, BooleanOp::SplitSheet);
    ASSERT_TRUE(s);
    double inside = 0.0;
    double outside = 0.0;
    for (const auto& [key, polygons] : s->hand.kept_pieces) {
        for (const BspPolygon& p : polygons) (key.flipped ? inside : outside) += polygon_area(p);
    }
    EXPECT_NEAR(inside, 4.0, 1e-9);
    EXPECT_NEAR(outside, 32.0, 1e-9);
    EXPECT_TRUE(s->hand.whole_faces.empty());
}

TEST(BooleanRoad, ProgressStagesComeInOrder) {
    const TrimmedBrep a = box_at({2, 2, 2}, {0, 0, 0});
    const TrimmedBrep b = box_at({1, 1, 1}, {5, 0, 0});
    // Boxes apart are joined as they are: no stage runs.
    RecordingSink apart;
    ASSERT_TRUE(boolean_solids(a, b, BooleanOp::Join, 1e-3, apart));
    EXPECT_TRUE(apart.reports.empty());
    RecordingSink sink;
    ASSERT_TRUE(boolean_solids(a, box_at({1, 1, 1}, {1, 1, 1}), BooleanOp::Join, 1e-3, sink));
    std::vector<StageProgress> expected{{"meshing", 0, 2},
                                        {"meshing", 1, 2},
                                        {"partitioning", 0, 2},
                                        {"partitioning", 1, 2},
                                        {"clipping", 0, 1}};
    ASSERT_GT(sink.reports.size(), expected.size());
    const std::vector<StageProgress> first(sink.reports.begin(),
                                           sink.reports.begin() + expected.size());
    EXPECT_EQ(first, expected);
    // Then each later stage counts up from 0 to below its total.
    for (std::size_t i = expected.size(); i < sink.reports.size(); ++i) {
        const StageProgress& p = sink.reports[i];
        EXPECT_LT(p.done, p.total) << p.stage;
        if (i > expected.size() && sink.reports[i - 1].stage == p.stage)
            EXPECT_EQ(p.done, sink.reports[i - 1].done + 1) << p.stage;
        else
            EXPECT_EQ(p.done, 0u) << p.stage;
    }
}

TEST(BooleanRoad, CancelFlagStopsBetweenStagesAndInsideTheTrees) {
    const TrimmedBrep box = box_at({2, 2, 2}, {0, 0, 0});
    const TrimmedBrep bore = cylinder_z(0.5, 4, 0, 0, -2);
    for (const char* stage : {"meshing", "partitioning", "clipping"}) {
        SCOPED_TRACE(stage);
        std::atomic<std::uint8_t> flag{0};
        RecordingSink sink;
        sink.cancel_at = stage;
        sink.flag = &flag;
        auto out = boolean_hand_over(box, bore, BooleanOp::Cut, 1e-3, sink, &flag);
        EXPECT_EQ(error_text(out), "boolean: cancelled");
        // Nothing is reported after the stage that raised the flag.
        ASSERT_FALSE(sink.reports.empty());
        EXPECT_EQ(sink.reports.back().stage, std::string_view(stage));
    }
    std::atomic<std::uint8_t> early{1};
    RecordingSink sink;
    EXPECT_EQ(error_text(boolean_solids(box, bore, BooleanOp::Cut, 1e-3, sink, &early)),
              "boolean: cancelled");
    EXPECT_TRUE(sink.reports.empty());
}

TEST(BooleanRoad, InternalFaultEndsTheCallWithAnError) {
    // A sheet face whose loop index lies beyond its solid's loops: the mesher skips it, the face
    // adjacency meets it as a failed invariant.
    SolidBuilder builder(1e-6);
    builder.add_polygon_face(Surface{Surface::Plane{Frame{}}},
                             {{-3, -3, 0}, {3, -3, 0}, {3, 3, 0}, {-3, 3, 0}});
    TrimmedBrep sheet = std::move(builder).finish();
    BrepFace broken = sheet.faces[0];
    broken.loops = {999};
    sheet.faces.push_back(broken);
    const TrimmedBrep box = box_at({2, 2, 2}, {0, 0, 0});
    NullProgressSink sink;
    auto out = boolean_solids(sheet, box, BooleanOp::SplitSheet, 1e-3, sink);
    ASSERT_FALSE(out);
    EXPECT_TRUE(std::holds_alternative<KernelError::Internal>(out.error().kind));
    EXPECT_EQ(kernel_error_display(out.error()).rfind("boolean: internal fault: ", 0), 0u);
}

TEST(BooleanRoad, FarFromTheOriginCellsStayInRange) {
    // At 4e9 the weld cells of 2e-10 (tolerance 1e-6) saturate; their neighbours must not step
    // past the integer range.
    const TrimmedBrep a = box_at({2, 2, 2}, {4e9, 0, 0});
    const TrimmedBrep b = box_at({2, 2, 2}, {4e9 + 4, 0, 0});
    NullProgressSink sink;
    auto out = boolean_solids(a, b, BooleanOp::Join, 1e-6, sink);
    ASSERT_TRUE(out) << error_text(out);
    EXPECT_EQ(out->solid.faces.size(), 12u);
}

TEST(BooleanRoad, TwoRunsHandOverTheSameRecords) {
    const TrimmedBrep s0 = sphere_at(1, {0, 0, 0});
    const TrimmedBrep s1 = sphere_at(1, {1, 0, 0});
    auto first = hand_over(s0, s1, BooleanOp::Join, 2e-3);
    auto second = hand_over(s0, s1, BooleanOp::Join, 2e-3);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->hand.piece_keys, second->hand.piece_keys);
    EXPECT_EQ(first->hand.points.points, second->hand.points.points);
    for (const PieceKey& k : first->hand.piece_keys) {
        EXPECT_EQ(first->hand.piece_loops[k], second->hand.piece_loops[k]);
    }
    ASSERT_EQ(first->hand.vertex_faces.size(), second->hand.vertex_faces.size());
    for (const auto& [id, faces] : first->hand.vertex_faces) {
        EXPECT_EQ(faces, second->hand.vertex_faces.at(id)) << id;
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest::boolean
