// Face records into one body, and the box around exact pieces.

#include <gtest/gtest.h>

#include <cmath>

#include "quillmont-brep/manifold.hpp"
#include "quillmont-ifc/geometry/face_records.hpp"
#include "quillmont-ifc/geometry/item_outputs.hpp"

namespace quillmont::ifc {
namespace {

IfcFaceRecord square_face(double z, std::optional<std::uint64_t> shared_key) {
    IfcFaceRecord r;
    r.surface.kind = Surface::Plane{};
    EdgeLoopRecord loop;
    loop.edges.push_back({{{0, 0, z}, {2, 0, z}}, shared_key});
    loop.edges.push_back({{{2, 0, z}, {2, 1, z}, {0, 1, z}, {0, 0, z}}, std::nullopt});
    r.loops.push_back(std::move(loop));
    r.reversed = z > 0 ? 1 : 0;
    return r;
}

TEST(IfcFaceRecords, RecordsAssembleIntoOneBody) {
    // Nothing at all: an empty body, marked as carrying its curves, of size 0.
    AssembledBrep empty = assemble_face_brep({});
    EXPECT_TRUE(empty.body.faces.empty());
    EXPECT_TRUE(empty.body.surfaces.empty());
    EXPECT_EQ(empty.body.curves_complete, 1);
    EXPECT_EQ(empty.body.loops_oriented, 0);
    EXPECT_FALSE(empty.body.bounds);
    EXPECT_EQ(empty.size, 0.0);

    // A face without loops, one with a loop without edges, and two squares sharing an edge key.
    std::vector<IfcFaceRecord> records(2);
    records[1].loops.push_back({{}, 1});
    records.push_back(square_face(0, 7));
    records.push_back(square_face(3, 7));
    const AssembledBrep a = assemble_face_brep(std::move(records));
    const TrimmedBrep& b = a.body;
    ASSERT_EQ(b.faces.size(), 4u);
    ASSERT_EQ(b.surfaces.size(), 4u);
    EXPECT_TRUE(b.faces[0].loops.empty());
    ASSERT_EQ(b.faces[1].loops.size(), 1u);
    EXPECT_TRUE(b.loops[b.faces[1].loops[0]].trims.empty());
    EXPECT_EQ(b.loops[b.faces[1].loops[0]].kind, LoopKind::Inner);
    EXPECT_EQ(b.faces[3].surface, std::optional<std::uint64_t>(3));
    EXPECT_EQ(b.faces[3].reversed, 1);
    ASSERT_EQ(b.trims.size(), 4u);
    ASSERT_EQ(b.point_lists.size(), 4u);
    // The shared edge is one trim per face, each with a point list of its own.
    EXPECT_EQ(b.trims[0].edge, std::optional<std::uint64_t>(7));
    EXPECT_EQ(b.trims[2].edge, std::optional<std::uint64_t>(7));
    EXPECT_NE(b.trims[0].point_list, b.trims[2].point_list);
    EXPECT_FALSE(b.trims[1].edge);
    EXPECT_EQ(b.point_lists[*b.trims[1].point_list].size(), 4u);
    EXPECT_EQ(b.loops[b.faces[2].loops[0]].trims, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(a.size, 3.0);  // z spans 0 to 3, beyond the squares' 2 by 1
}

TEST(IfcFaceRecords, PieceBoundsCountTheFirstOperandsOnly) {
    const auto body_piece = [](double z) {
        BrepPiece p;
        p.body = assemble_face_brep({square_face(z, std::nullopt)}).body;
        return p;
    };
    const auto bounds = [](const BrepPiece& p) {
        Vec3 lo{1e300, 1e300, 1e300};
        Vec3 hi = -lo;
        brep_piece_bounds(p, lo, hi);
        return std::pair(lo, hi);
    };
    BrepPiece cut;
    cut.boolean = true;
    cut.op = 2;
    cut.second.push_back(body_piece(5));
    const auto [lo0, hi0] = bounds(cut);
    EXPECT_EQ(lo0.x, 1e300);  // nothing in the first list leaves the box empty
    EXPECT_EQ(hi0.x, -1e300);

    cut.first.push_back(body_piece(1));
    cut.first[0].body.point_lists[0].push_back({NAN, -4, NAN});
    const auto [lo, hi] = bounds(cut);
    EXPECT_EQ(lo, (Vec3{0, -4, 1}));
    EXPECT_EQ(hi, (Vec3{2, 1, 1}));
}

TEST(IfcFaceRecords, PlanarRecordsAssembleFirstOnTheirPlanes) {
    const Frame lifted{{0, 0, 4}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<PlanarFaceRecord> planar(1);
    planar[0].frame = lifted;
    planar[0].reversed = 1;
    planar[0].loops = square_face(4, 5).loops;
    IfcFaceRecord curved = square_face(0, 5);
    curved.surface.kind = Surface::Cylinder{Frame{}, 2.0};
    std::vector<IfcFaceRecord> records;
    records.push_back(std::move(curved));
    const AssembledBrep a = assemble_face_brep(std::move(planar), std::move(records));
    const TrimmedBrep& b = a.body;
    ASSERT_EQ(b.faces.size(), 2u);
    ASSERT_EQ(b.surfaces.size(), 2u);
    const auto* plane = std::get_if<Surface::Plane>(&b.surfaces[0]->kind);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->frame.origin, lifted.origin);
    EXPECT_EQ(b.faces[0].reversed, 1);
    EXPECT_TRUE(std::holds_alternative<Surface::Cylinder>(b.surfaces[1]->kind));
    EXPECT_EQ(b.faces[1].reversed, 0);
    // Both faces carry the shared key on their first trim, the planar face's trims first.
    ASSERT_EQ(b.trims.size(), 4u);
    EXPECT_EQ(b.trims[0].edge, std::optional<std::uint64_t>(5));
    EXPECT_EQ(b.trims[2].edge, std::optional<std::uint64_t>(5));
    EXPECT_EQ(b.point_lists[0][0], (Vec3{0, 0, 4}));
    EXPECT_EQ(a.size, 4.0);
}

TEST(IfcFaceRecords, PlanarFaceRecordsLieOnTheirOuterPolygonsPlane) {
    const step::EntityArena arena;
    const IfcCurveSettings settings;
    IfcItemCollector collector;
    IfcItemContext context{std::nullopt, std::nullopt, arena,
                           settings,     collector,    0,
                           {},           {},           std::vector<BrepPiece>{}};
    const Transform lift{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 5}};
    const std::vector<Vec3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<EdgeLoopRecord> loops(1);
    loops[0].edges.push_back({square, 9});
    push_planar_face_record(context, square, std::move(loops), lift);
    // A collinear outline has no normal of its own.
    push_planar_face_record(context, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {}, Transform::identity());
    ASSERT_EQ(context.planar_face_records.size(), 2u);

    const PlanarFaceRecord& r = context.planar_face_records[0];
    EXPECT_EQ(r.reversed, 0);
    EXPECT_EQ(r.loops[0].edges[0].points[2], (Vec3{1, 1, 5}));
    EXPECT_EQ(r.loops[0].edges[0].edge_key, std::optional<std::uint64_t>(9));
    EXPECT_EQ(r.frame.origin, (Vec3{0, 0, 5}));
    EXPECT_EQ(r.frame.z_axis, (Vec3{0, 0, 1}));
    EXPECT_EQ(r.frame.x_axis, (Vec3{0, 1, 0}));
    EXPECT_EQ(r.frame.y_axis, (Vec3{-1, 0, 0}));
    EXPECT_EQ(context.planar_face_records[1].frame.z_axis, (Vec3{0, 0, 1}));
    // Nothing reaches the display lists.
    EXPECT_TRUE(collector.polygons.empty());
    EXPECT_TRUE(collector.polygon_keys.empty());

    // Placing the assembled body swaps its surfaces and moves its edge points.
    const TrimmedBrep body = assemble_face_brep({square_face(0, std::nullopt)}).body;
    Surface other;
    other.kind = Surface::Plane{Frame{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EXPECT_FALSE(place_brep_with_surfaces(body, {}, lift));
    EXPECT_FALSE(place_brep_with_surfaces(body, {other, other}, lift));
    const auto placed = place_brep_with_surfaces(body, {other}, lift);
    ASSERT_TRUE(placed);
    ASSERT_TRUE(placed->surfaces[0]);
    const auto* moved = std::get_if<Surface::Plane>(&placed->surfaces[0]->kind);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->frame.origin, (Vec3{0, 0, 1}));
    EXPECT_EQ(placed->point_lists[0][1], (Vec3{2, 0, 5}));
    EXPECT_EQ(body.point_lists[0][1], (Vec3{2, 0, 0}));  // the body itself is left alone
}

// A planar face with one keyless loop, as a poly loop gives it (closed on its first point).
IfcFaceRecord poly_face(std::vector<Vec3> points) {
    IfcFaceRecord r;
    r.surface.kind = Surface::Plane{};
    points.push_back(points.front());
    r.loops.push_back({{{std::move(points), std::nullopt}}, 0});
    return r;
}

TEST(IfcFaceRecords, PolyLoopsShareTheEdgesTheyRunAlongTogether) {
    struct Case {
        const char* name;
        std::vector<std::vector<Vec3>> faces;
        ManifoldCounts census;  // faces, edges and open edges compared
        std::size_t trims;
    };
    const Case cases[] = {
        // Points a hundredth of the tolerance apart are one corner; the edge is walked both ways.
        {"near points",
         {{{0, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {{2, 1e-9, 0}, {0, -1e-9, 0}, {1, -1, 0}}},
         {2, 5, 0, 4, 0, 0},
         6},
        // (1, 0) is a corner of the second face only: the first face's edge runs past it, so
        // the two edges are not one.
        {"T junction",
         {{{0, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {{2, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, -1, 0}}},
         {2, 7, 0, 7, 0, 0},
         7},
        // A repeated point makes no edge.
        {"repeated point",
         {{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
         {1, 4, 0, 4, 0, 0},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IfcFaceRecord> records;
        for (const auto& f : c.faces) records.push_back(poly_face(f));
        const TrimmedBrep body = assemble_face_brep(std::move(records)).body;
        const ManifoldCounts census = brep_manifold_counts(body);
        EXPECT_EQ(census.edges, c.census.edges);
        EXPECT_EQ(census.open_edges, c.census.open_edges);
        EXPECT_EQ(census.multi_face_edges, c.census.multi_face_edges);
        EXPECT_EQ(body.trims.size(), c.trims);
        ASSERT_EQ(body.point_lists.size(), body.trims.size());
        // Each trim runs from corner to corner and the next trim starts where it ends.
        for (const BrepLoop& loop : body.loops) {
            for (std::size_t i = 0; i < loop.trims.size(); ++i) {
                const auto& here = body.point_lists[*body.trims[loop.trims[i]].point_list];
                const auto& next =
                    body.point_lists[*body.trims[loop.trims[(i + 1) % loop.trims.size()]]
                                          .point_list];
                ASSERT_GE(here.size(), 2u);
                EXPECT_EQ(here.back(), next.front());
            }
        }
    }
}

}  // namespace
}  // namespace quillmont::ifc
