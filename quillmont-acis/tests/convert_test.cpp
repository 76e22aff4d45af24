/*
 * Decodes small hand-written models and converts single lumps to trimmed B-reps, checking faces,
 * trims, tolerances and the messages for what is left out. A lump is named by its record number,
 * and the walk goes from it through shell, subshells, faces, loops and coedges to edges and
 * vertices. The later tests call the curve and cone helpers directly and bound the trims made when
 * many faces share a loop.
 */
#include "quillmont-acis/convert/brep.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillmont;
using namespace quillmont::acis;

// Version 400 records have a single `$-1` after the type name, where the 700 records of the blob
// tests have `$-1 -1 $-1`. Records here also begin with their own number, which `$` references
// name.
std::string sat400(std::string_view records) {
    return "400 0 1 0\n4 prod 8 ACIS 4.0 5 today\n1 1e-06 1e-10\n" + std::string(records);
}

// Records 0 to 3: body, lump, shell and the first face; then the loops, coedges, edges,
// vertices, points and surfaces the test adds.
const char* const kSquare =
    "-0 body $-1 $1 $-1 $-1 #\n"
    "-1 lump $-1 $-1 $2 $0 #\n"
    "-2 shell $-1 $-1 $-1 $3 $1 #\n"
    "-3 face $-1 $30 $4 $2 $-1 $20 reversed single #\n"
    "-4 loop $-1 $-1 $5 $3 #\n"
    "-5 coedge $-1 $6 $8 $5 $10 forward $4 $-1 #\n"
    "-6 coedge $-1 $7 $5 $6 $11 forward $4 $-1 #\n"
    "-7 coedge $-1 $8 $6 $7 $12 reversed $4 $-1 #\n"
    "-8 coedge $-1 $5 $7 $8 $13 forward $4 $-1 #\n"
    "-10 tedge-edge $-1 $14 $15 $5 $21 forward 0.01 #\n"
    "-11 edge $-1 $15 $16 $6 $21 forward #\n"
    "-12 edge $-1 $17 $16 $7 $-1 forward #\n"  // no curve: a chord, with a message
    "-13 edge $-1 $17 $14 $8 $22 forward #\n"
    "-14 vertex $-1 $10 $40 #\n"
    "-15 vertex $-1 $11 $41 #\n"
    "-16 vertex $-1 $12 $42 #\n"
    "-17 vertex $-1 $13 $43 #\n"
    "-20 plane-surface $-1 0 0 0 0 0 1 1 0 0 forward_v I I I I #\n"
    "-21 straight-curve $-1 0 0 0 1 0 0 I I #\n"
    "-22 sphere-surface $-1 0 0 0 1 1 0 0 0 0 1 forward #\n"  // not a curve
    "-30 face $-1 $31 $-1 $2 $-1 $23 forward single #\n"      // a sphere without loops: kept
    "-31 face $-1 $32 $-1 $2 $-1 $20 forward single #\n"      // a plane without loops: dropped
    "-32 face $-1 $-1 $-1 $2 $-1 $99 forward single #\n"      // no surface record
    "-23 sphere-surface $-1 0 0 0 -2 1 0 0 0 0 1 forward #\n"
    "-40 point $-1 0 0 0 #\n"
    "-41 point $-1 1 0 0 #\n"
    "-42 point $-1 1 1 0 #\n"
    "-43 point $-1 0 1 0 #\n";

// Lump 1 leads to shell 2 and its chain of faces 3, 30, 31 and 32. Face 3 is a unit square whose
// coedges run (0,0), (1,0), (1,1), (0,1) and back; the other three have no loops.
TEST(SatConvert, FacesLoopsTrimsAndMessages) {
    const auto model = decode_sat_text(sat400(kSquare));
    ASSERT_TRUE(model) << model.error();
    const auto result = convert_sat_to_brep(*model, 1);
    ASSERT_TRUE(result.body);
    const TrimmedBrep& body = *result.body;
    // These are record numbers as written in the file, not positions: face 30 stands after record
    // 22 in the text.
    EXPECT_EQ(result.face_records, (std::vector<std::uint64_t>{3, 30}));
    ASSERT_EQ(body.faces.size(), 2u);
    EXPECT_EQ(body.faces[0].reversed, 1);  // the face is reversed, the plane is not
    EXPECT_EQ(body.faces[1].reversed, 1);  // the sphere's negative radius flips it
    EXPECT_EQ(std::get<Surface::Sphere>(body.surfaces[1]->kind).radius, 2.0);
    ASSERT_EQ(body.loops.size(), 1u);
    EXPECT_EQ(body.loops[0].trims.size(), 4u);
    // Trims name their edge by record number, and the tolerance map has the same key. The
    // tolerance comes from the `tedge-edge` record.
    EXPECT_EQ(body.trims[0].edge, 10u);
    EXPECT_EQ(body.edge_tolerances.at(10), 0.01);
    // Edges 12 and 13 get a curve too, although one names no curve and the other a sphere.
    EXPECT_EQ(body.space_curves.size(), 4u);
    // The reversed coedge runs from its edge's end (1, 1) to its start (0, 1).
    const auto& back = body.point_lists[*body.trims[2].point_list];
    EXPECT_EQ(back.front().x, 1.0);
    EXPECT_EQ(back.back().x, 0.0);
    // A message is listed once however often it arises: edge 12 has no curve and edge 13 names a
    // sphere, yet there is one line about edges.
    EXPECT_EQ(result.messages,
              (std::vector<std::string>{"an edge on a curve this cannot read",
                                        "a face on an open surface with no boundary",
                                        "a face on a surface this cannot read"}));
    EXPECT_EQ(body.skipped_geometry, result.messages);

    // Not a lump: nothing and no message.
    const auto none = convert_sat_to_brep(*model, 3);
    // Record 3 is a face, and 1 << 30 is far past the last record; both give no body.
    EXPECT_FALSE(none.body);
    EXPECT_TRUE(none.messages.empty());
    EXPECT_FALSE(convert_sat_to_brep(*model, 1u << 30).body);
}

// Lump 0 reaches its one face through nested subshells. The loop has two coedges: edge 8 starts
// and ends at vertex 11, and edge 10 has no start vertex.
TEST(SatConvert, PointEdgesMissingVerticesAndSubshells) {
    const auto model =
        decode_sat_text(sat400("-0 lump $-1 $-1 $1 $-1 #\n"
                               "-1 shell $-1 $-1 $2 $-1 $0 #\n"
                               "-2 subshell $-1 $1 $3 $-1 #\n"  // its chain loops back to itself
                               "-3 subshell $-1 $-1 $-1 $4 #\n"
                               "-4 face $-1 $-1 $5 $1 $3 $9 forward single #\n"
                               "-5 loop $-1 $-1 $6 $4 #\n"
                               "-6 coedge $-1 $7 $6 $6 $8 forward $5 $-1 #\n"
                               "-7 coedge $-1 $6 $6 $6 $10 forward $5 $-1 #\n"
                               "-8 edge $-1 $11 $11 $6 $-1 forward #\n"
                               "-9 plane-surface $-1 0 0 0 0 0 1 1 0 0 forward_v I I I I #\n"
                               "-10 edge $-1 $-1 $11 $7 $-1 forward #\n"
                               "-11 vertex $-1 $8 $12 #\n"
                               "-12 point $-1 1 2 3 #\n"
                               "-13 shell $-1 $-1 $14 $-1 $0 #\n"
                               "-14 subshell $-1 $-1 $-1 $-1 #\n"
                               "-15 lump $-1 $-1 $16 $-1 #\n"
                               "-16 shell $-1 $-1 $-1 $-1 $15 #\n"
                               "-17 lump $-1 $-1 $-1 $-1 #\n"
                               "-18 lump $-1 $-1 $13 $-1 #\n"));
    ASSERT_TRUE(model) << model.error();
    const auto result = convert_sat_to_brep(*model, 0);
    ASSERT_TRUE(result.body);
    // Edge 8 becomes a trim with a single point and no space curve, while edge 10 gives a message
    // and no trim.
    ASSERT_EQ(result.body->trims.size(), 1u);
    EXPECT_FALSE(result.body->trims[0].space_curve);
    EXPECT_EQ(result.body->point_lists[0].size(), 1u);
    EXPECT_EQ(result.messages, (std::vector<std::string>{"an edge with no vertices"}));

    // A lump without a body always says why: with no face at all, shells or not, it says so;
    // a subshell tree without faces has its own message.
    for (const std::uint64_t lump : {15u, 17u}) {
        // Lump 15 has a shell without faces or subshells, lump 17 has no shell.
        const auto empty = convert_sat_to_brep(*model, lump);
        EXPECT_FALSE(empty.body);
        EXPECT_EQ(empty.messages, (std::vector<std::string>{"a lump with no faces"})) << lump;
    }
    // Lump 18 leads to shell 13, whose subshell 14 has neither faces nor children.
    EXPECT_EQ(convert_sat_to_brep(*model, 18).messages,
              (std::vector<std::string>{"a subshell this reader could not follow"}));

    // Just the validity of the surface is checked, not its shape.
    const auto ellipse = elliptic_cone_to_nurbs({0, 0, 0}, {0, 0, 2}, {2, 0, 0}, 0.5, 0.0, -1, 1);
    EXPECT_TRUE(nurbs_surface_is_valid(ellipse));
}

TEST(SatConvert, EdgeCurves) {
    // A ratio of 1.0 turns the ellipse into a circle, its radius the length of the major axis (2,
    // 0, 0). Both ends are passed as `{}`, so they coincide and the curve makes a full turn, 2 pi.
    const Curve circle =
        sat_edge_curve(SatCurve{SatCurve::Ellipse{{0, 0, 0}, {0, 0, 1}, {2, 0, 0}, 1.0}}, {}, {});
    EXPECT_EQ(std::get<Curve::Circle>(circle.kind).radius, 2.0);
    EXPECT_EQ(std::get<Curve::Circle>(circle.kind).t1, 6.283185307179586);
    const Curve ellipse =
        sat_edge_curve(SatCurve{SatCurve::Ellipse{{0, 0, 0}, {0, 0, 1}, {2, 0, 0}, 0.5}}, {}, {});
    // The minor half-axis is the major length times the ratio: 2 * 0.5 = 1.
    EXPECT_EQ(std::get<Curve::Ellipse>(ellipse.kind).b, 1.0);
    // The line is taken between the two edge ends; the root (9, 9, 9) and direction (1, 0, 0)
    // leave no trace in the result.
    const Curve line =
        sat_edge_curve(SatCurve{SatCurve::Straight{{9, 9, 9}, {1, 0, 0}}}, {0, 0, 0}, {0, 3, 0});
    EXPECT_EQ(std::get<Curve::Line>(line.kind).end.y, 3.0);
}

}  // namespace

namespace {

using namespace quillmont;
using namespace quillmont::acis;

// 300 faces that share one loop of 300 coedges would ask for 90,000 trims from 600 records.
TEST(SatConvert, SharedLoopsStayWithinTheBudget) {
    constexpr int kFaces = 300;
    constexpr int kCoedges = 300;
    // Edge 3 starts and ends at vertex 4, so a coedge on it costs a trim without needing any
    // curve. The faces take numbers 10 to 309 and the coedges 1000 to 1299, clear of each other
    // and of records 0 to 6.
    std::string records =
        "-0 lump $-1 $-1 $1 $-1 #\n-1 shell $-1 $-1 $-1 $10 $0 #\n-2 loop $-1 $-1 $1000 $-1 #\n"
        "-3 edge $-1 $4 $4 $-1 $-1 forward #\n-4 vertex $-1 $3 $5 #\n-5 point $-1 0 0 0 #\n"
        "-6 plane-surface $-1 0 0 0 0 0 1 1 0 0 forward_v I I I I #\n";
    for (int i = 0; i < kFaces; ++i) {
        const std::string next = i + 1 < kFaces ? "$" + std::to_string(11 + i) : "$-1";
        records +=
            "-" + std::to_string(10 + i) + " face $-1 " + next + " $2 $1 $-1 $6 forward single #\n";
    }
    for (int i = 0; i < kCoedges; ++i) {
        // The last coedge points back to 1000, which closes the ring; the face chain above ends
        // with `$-1` instead.
        const std::string next = i + 1 < kCoedges ? "$" + std::to_string(1001 + i) : "$1000";
        records += "-" + std::to_string(1000 + i) + " coedge $-1 " + next +
                   " $-1 $-1 $3 forward $2 $-1 #\n";
    }
    const auto model = decode_sat_text(sat400(records));
    ASSERT_TRUE(model) << model.error();
    const auto result = convert_sat_to_brep(*model, 0);
    ASSERT_TRUE(result.body);
    // A fresh budget from the same model gives the expected count, so the conversion must use its
    // allowance to the last trim and then stop.
    EXPECT_EQ(result.body->trims.size(), sat_conversion_budget(*model).trims_left);
    EXPECT_LT(result.body->trims.size(), 10000u);
    // The second message is the one a plane without loops gets: once the budget is gone, further
    // faces are left with no boundary and are dropped.
    EXPECT_EQ(result.messages,
              (std::vector<std::string>{
                  "more edges than the file's records can hold; the rest are left out",
                  "a face on an open surface with no boundary"}));
}

}  // namespace
