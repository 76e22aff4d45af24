// Document layout, Locations, polygons and triangulations, and the TShapes section.

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/locations.hpp"
#include "quillmont/tests/test_support.hpp"

namespace quillmont::brep_file {
namespace {

// Feeds small hand-written BRep texts to `parse_brep_document` and checks the tables it returns or
// the exact wording of its error. Most texts are built by wrapping a few sections in a fixed
// version 1 header, and those that test a table other than the shapes usually end with the
// one-vertex TShapes section below, because a file without shapes is itself an error. Expected
// line numbers therefore depend on the length of that header. Numbers in the text count from 1,
// while the parsed indices count from 0, and shape references count back from the end of their
// table.
constexpr const char* kVertex = "TShapes 1\nVe\n1e-07\n0 0 0\n0 0\n\n0101101\n*\n+1 0\n";

std::string doc(const std::string& sections) {
    return "DBRep_DrawableShape\n\nCASCADE Topology V1, (c) Matra-Datavision\n" + sections;
}

// A text that parses yields "(no error)" rather than an empty string, so a failure that was
// expected but did not happen shows up plainly in the comparison.
std::string error_of(const std::string& text) {
    auto d = parse_brep_document(text);
    return d ? std::string("(no error)") : d.error();
}

using quillmont::testing::expect_near;

TEST(Document, HeaderAndVersion) {
    EXPECT_EQ(error_of(""), "line 0: the file ends where the header was expected");
    EXPECT_EQ(error_of("RshShape BREP export"), "`RshShape` does not begin a .brep file");
    EXPECT_EQ(error_of("CASCADE Topology V1"), "no shapes in this file");
    EXPECT_EQ(error_of(doc("TShapes 0\n")), "no shapes in this file");

    // The version comes from a word made of `V` and a number. Trailing commas and a plus sign are
    // accepted, words such as `Vx` or `V-` are passed over, the last match wins (`V2 V3` gives 3),
    // and without a match the version is 1.
    const std::pair<const char*, std::uint32_t> versions[] = {
        {"CASCADE Topology V3, (c) Open Cascade\n", 3},
        {"CASCADE Topology\n", 1},
        {"CASCADE V Vx V- x\n", 1},
        {"CASCADE V2,,\n", 2},
        {"CASCADE V2 V3\n", 3},
        {"DBRep_DrawableShape V+4\n", 4}};
    for (const auto& [header, version] : versions) {
        // The vertex section follows each header because a header alone would fail for having no
        // shapes, whatever version was read.
        auto d = parse_brep_document(std::string(header) + kVertex);
        ASSERT_TRUE(d) << header << d.error();
        EXPECT_EQ(d->version, version) << header;
    }
}

TEST(Document, SectionsInAnyOrder) {
    // A misspelt name before the first section is preamble; after it, it is an error.
    auto d = parse_brep_document(doc("locations 5 junk\nCurves 0\n" + std::string(kVertex)));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(error_of(doc("Curves 0\nlocations 5\n")),
              "line 5: `locations` is not a table this knows");
    // An empty `Polygons` table is accepted, and so is `Surfaces` after it; the next check shows
    // that the same table is refused once its count is above zero.
    EXPECT_TRUE(
        parse_brep_document(doc("Curves 0\nPolygons 0\nSurfaces 0\n" + std::string(kVertex))));
    EXPECT_EQ(error_of(doc("Curves 0\n\nPolygons 2\n")),
              "line 6: this file carries 2 two-dimensional polygons, which are not read");
    EXPECT_EQ(error_of(doc("Curves -1\n")), "line 4: -1 is not a count, reading the curve count");
    EXPECT_EQ(error_of(doc("Curves 0\n")), "no shapes in this file");

    // Two Curves sections: the second wins. Tables after TShapes stay empty; text after the
    // root is not looked at.
    d = parse_brep_document(
        doc("Curves 2\n1 0 0 0 1 0 0\n1 0 0 0 0 1 0\nCurves 1\n1 0 0 0 0 0 1\n" +
            std::string(kVertex) + "Surfaces 1 garbage ~~~"));
    ASSERT_TRUE(d) << d.error();
    ASSERT_EQ(d->curves.size(), 1u);
    // Direction (0, 0, 1) belongs to the one curve of the second section. The first section's two
    // lines point along x and y, so either of them surviving would show here or in the size check.
    EXPECT_EQ(std::get<CurveRecord::Line>(d->curves[0].kind).direction, (Vec3{0, 0, 1}));
    EXPECT_TRUE(d->surfaces.empty());
    ASSERT_TRUE(d->root);
    EXPECT_EQ(d->root->shape, 0u);
}

TEST(Locations, MatricesProductsAndPowers) {
    // A kind 1 record holds a 3x4 matrix row by row, with the translation as the fourth number of
    // each row. The rows here are (0 -1 0 | 0), (1 0 0 | 0) and (0 0 1 | 0), so the x axis goes to
    // the first column, (0, 1, 0).
    const std::string rz = "1 0 -1 0 0 1 0 0 0 0 0 1 0\n";  // rotation by 90 degrees about z
    // Record 1 is a translation by (5, 6, 7) and record 4 a quarter turn with a translation of 3
    // along x. The others are of kind 2: pairs of a location number and a power, closed by a 0.
    // They give record 1 itself, an empty product, and record 4 to the powers 3, -1 and 10^18 + 1.
    auto d =
        parse_brep_document(doc("Locations 7\n1 1 0 0 5 0 1 0 6 0 0 1 7\n2 1 1 0\n"
                                "2 0\n" +
                                std::string("1 0 -1 0 3 1 0 0 0 0 0 1 0\n") + "2 4 3 0\n" +
                                "2 4 -1 0\n" + "2 4 1000000000000000001 0\n" + kVertex));
    ASSERT_TRUE(d) << d.error();
    ASSERT_EQ(d->locations.size(), 7u);
    EXPECT_EQ(d->locations[0].origin, (Vec3{5, 6, 7}));
    EXPECT_EQ(d->locations[1], d->locations[0]);
    // The record `2 0` has no factors at all, and an empty product is the identity.
    EXPECT_EQ(d->locations[2], Transform::identity());
    const Transform r = d->locations[3];
    EXPECT_EQ(d->locations[4], compose_transforms(compose_transforms(r, r), r));
    // The inverse of a rotation with a translation maps the translation back.
    const Transform inv = d->locations[5];
    expect_near(inv.x, {0, -1, 0}, 1e-12);
    // Worked through, `r` takes (1, 2, 3) to (-2 + 3, 1, 3) = (1, 1, 3), and the inverse must
    // bring that back. Undoing the rotation alone would leave the shift of 3 in the result.
    expect_near(transform_point(inv, transform_point(r, {1, 2, 3})), {1, 2, 3}, 1e-12);
    // A rotation by 90 degrees to the power 10^18 + 1 (a multiple of 4, plus 1) is itself,
    // up to rounding, and costs a few dozen products.
    EXPECT_EQ(d->locations[6], r);

    // The first factor moves a point first: "2 1 1 2 1 0" is L2·L1, a translation along x
    // then a quarter turn about z (the writer's meaning; the other order misplaces real files).
    auto order = parse_brep_document(
        doc("Locations 3\n1 1 0 0 1 0 1 0 0 0 0 1 0\n" + rz + "2 1 1 2 1 0\n" + kVertex));
    ASSERT_TRUE(order) << order.error();
    // The origin is what tells the two orders apart: turning first and translating second would
    // leave it at (1, 0, 0). The x axis checked next is (0, 1, 0) in both orders.
    expect_near(order->locations[2].origin, {0, 1, 0}, 1e-12);
    expect_near(order->locations[2].x, {0, 1, 0}, 1e-12);

    EXPECT_EQ(error_of(doc("Locations 2\n1 1 0 0 0 0 1 0 0 0 0 1 0\n\n2 2 1 0\n")),
              "line 7: location 2 is not written yet");
    EXPECT_EQ(error_of(doc("Locations 1\n2 -1 1 0\n")), "line 5: location -1 is not written yet");
    EXPECT_EQ(error_of(doc("Locations 1\n3\n")), "line 5: 3 is not a kind of location");
    // This is the lowest signed 64-bit value. Its magnitude does not fit the same type, so it
    // cannot be negated to raise an inverse to a positive power.
    EXPECT_EQ(error_of(doc("Locations 2\n" + rz + "2 1 -9223372036854775808 0\n")),
              "line 6: the power -9223372036854775808 is out of range");
    EXPECT_EQ(error_of(doc("Locations 1\n1 1 0 0\n")),
              "line 0: the file ends where a location was expected");
    // A power 0 still needs an earlier record.
    EXPECT_EQ(error_of(doc("Locations 1\n2 1 0 0\n")), "line 5: location 1 is not written yet");
    // A huge count with nothing behind it ends at the end of the tokens.
    EXPECT_EQ(error_of(doc("Locations 9223372036854775807\n")),
              "line 0: the file ends where a location kind was expected");
}

TEST(Polygons, Records) {
    auto d = parse_brep_document(
        doc("Polygon3D 2\n2 0\n0.1\n0 0 0 1 1 1\n2 1 0.2\n0 0 0 1 1 1\n0 1\n"
            "PolygonOnTriangulations 1\n3 1 0 -4\np 0.5 1\n0 0.5 1\n"
            "Triangulations 2\n3 1 1 0.01\n0 0 0 1 0 0 0 1 0\n0 0 1 0 0 1\n0 1 2\n"
            "1 0 0 0\n5 5 5\n" +
            std::string(kVertex)));
    ASSERT_TRUE(d) << d.error();
    ASSERT_EQ(d->polygons3d.size(), 2u);
    // The second number of a Polygon3D record says whether parameters follow the nodes: the first
    // polygon has 0 there and keeps an empty list, the second has 1 and reads `0 1`.
    EXPECT_TRUE(d->polygons3d[0].parameters.empty());
    EXPECT_EQ(d->polygons3d[1].parameters, (std::vector<double>{0, 1}));
    EXPECT_EQ(d->polygons3d[1].nodes[1], (Vec3{1, 1, 1}));
    // Written node numbers count from 1, and values below 1 are read as the first node, so 1, 0
    // and -4 all become index 0.
    EXPECT_EQ(d->polygons_on_triangulations[0].nodes, (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(d->polygons_on_triangulations[0].parameters.size(), 3u);
    ASSERT_EQ(d->triangulations.size(), 2u);
    const Triangulation& t = d->triangulations[0];
    EXPECT_EQ(t.uv_nodes.size(), 3u);
    // The same rule applies to triangles: the written `0 1 2` becomes 0, 0, 1.
    EXPECT_EQ(t.triangles[0], (std::array<std::uint32_t, 3>{0, 0, 1}));
    EXPECT_TRUE(t.normals.empty());
    // A triangulation may have nodes and no triangles; its record then ends after the nodes, and
    // the next section must still be found.
    EXPECT_EQ(d->triangulations[1].nodes.size(), 1u);
    EXPECT_TRUE(d->triangulations[1].triangles.empty());

    // Version 3 reads a normal flag, and the normals after the triangles.
    auto v3 = parse_brep_document(
        "CASCADE Topology V3\nTriangulations 1\n3 1 0 1 0\n"
        "0 0 0 1 0 0 0 1 0\n1 2 3\n0 0 1 0 0 1 0 0 1\n" +
        std::string(kVertex));
    ASSERT_TRUE(v3) << v3.error();
    // In `3 1 0 1 0` the normal flag is the fourth number, between the flag for surface parameters
    // and the deflection. Three nodes then take nine more numbers after the triangle `1 2 3`.
    EXPECT_EQ(v3->triangulations[0].normals.size(), 3u);

    EXPECT_EQ(error_of(doc("Triangulations 1\n3 1 0 0\n0 0 0 1 0 0 0 1 0\n1 2\n4\n")),
              "line 8: a triangle names node 4 of 3");
    EXPECT_EQ(error_of(doc("PolygonOnTriangulations 1\n2 1 2 q\n")),
              "line 5: expected `p`, found `q`");
    EXPECT_EQ(error_of(doc("Triangulations 1\n-3 1 0 0\n")),
              "line 5: -3 is not a count, reading a triangulation's node count");
    // Both counts are the largest signed 64-bit value. The expected message is reached only if
    // nodes are read until the tokens run out; reserving storage for the declared counts
    // beforehand would fail first.
    EXPECT_EQ(error_of(doc("Triangulations 1\n9223372036854775807 9223372036854775807 0 0 1\n")),
              "line 0: the file ends where a triangulation's node was expected");
}

TEST(Polygons, LongRunsOfNumbers) {
    // Triangles and polygon nodes many enough to be read a run at a time: a number written
    // past the short forms still reads, and a bad one in the middle is named on its line.
    constexpr int kNodes = 100;
    // More triangles than nodes, so the first corner wraps round (`j % kNodes`) and stays within
    // the table.
    constexpr int kTriangles = 150;
    // Builds the whole text with the first corner of triangle `at` replaced by `number`, so a good
    // or bad token can be put at a chosen depth of the run.
    const auto triangulation = [&](int at, const std::string& number) {
        std::string text = "Triangulations 1\n" + std::to_string(kNodes) + " " +
                           std::to_string(kTriangles) + " 0 0.01\n";
        for (int i = 0; i < kNodes; ++i) text += std::to_string(i) + " 0.5 -1.25\n";
        for (int j = 0; j < kTriangles; ++j) {
            const int a = j % kNodes + 1;
            text += (j == at ? number : std::to_string(a)) + " " +
                    std::to_string((j * 7) % kNodes + 1) + " " + std::to_string(kNodes) + "\n";
        }
        return doc(text + kVertex);
    };
    // Triangle j stands on line 106 + j.
    const auto d = parse_brep_document(triangulation(80, "+0000000000000000000000007"));
    ASSERT_TRUE(d) << d.error();
    const Triangulation& t = d->triangulations[0];
    ASSERT_EQ(t.triangles.size(), std::size_t{kTriangles});
    EXPECT_EQ(t.nodes[99], (Vec3{99, 0.5, -1.25}));
    // Triangle 80 was written as 7, 80 * 7 % 100 + 1 = 61 and 100, each of which drops by one. The
    // neighbouring corners show that the long number used up exactly one token.
    EXPECT_EQ(t.triangles[80], (std::array<std::uint32_t, 3>{6, 60, 99}));
    // The last triangle shows that the run stayed in step after the long number: 149 % 100 + 1 =
    // 50, 1043 % 100 + 1 = 44 and 100 become 49, 43 and 99.
    EXPECT_EQ(t.triangles[149], (std::array<std::uint32_t, 3>{49, 43, 99}));
    EXPECT_EQ(error_of(triangulation(120, "101")), "line 226: a triangle names node 101 of 100");
    EXPECT_EQ(error_of(triangulation(90, "x")),
              "line 196: `x` is not a whole number, reading a triangle");

    const auto polygon = [&](int at, const std::string& number) {
        std::string text = "PolygonOnTriangulations 1\n100\n";
        for (int i = 0; i < 100; ++i) text += (i == at ? number : std::to_string(i + 1)) + " ";
        return doc(text + "\np 0.5 0\n" + kVertex);
    };
    // Position 50 would hold 51 anyway, so the long form changes the spelling and not the value,
    // and the loop below can expect `nodes[i] == i` throughout.
    const auto p = parse_brep_document(polygon(50, "+000000000000000000000051"));
    ASSERT_TRUE(p) << p.error();
    const auto& nodes = p->polygons_on_triangulations[0].nodes;
    ASSERT_EQ(nodes.size(), 100u);
    for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(nodes[i], i);
    EXPECT_EQ(error_of(polygon(70, "5.5")),
              "line 6: `5.5` is not a whole number, reading a polygon's node");
}

TEST(Shapes, Records) {
    // No curve, surface, triangulation or location table is written here, yet the records name
    // entries of them. The parse keeps such indices as they are, so a caller has to check them
    // against the tables before use.
    auto d = parse_brep_document(
        doc("TShapes 5\n"
            "Ve\n1e-07\n0 0 0\n0 0\n\n0101101\n*\n"
            "Ed\n 1e-07 1 1 0\n1  1 0 0 1\n2  1 1 0 0 1\n3  1 2C0 1 0 0 1\n4 G1 1 0 2 0\n"
            "5 1 0\n6 1 1 0\n7 1 2 1 0\n0\n\n0101000\n+5 0 -5 0 *\n"
            "Fa\n0  1e-07 1 0\n\n0111000\n*\n"
            "Fa\n1  1e-07 1 2\n2  1\n0111000\n+2 0 -1 3 i5 0 e4 0 *\n"
            "Fa\n2 1\n0111000\n*\n"
            "-2 3\n"));
    ASSERT_TRUE(d) << d.error();
    ASSERT_EQ(d->shapes.size(), 5u);
    EXPECT_EQ(d->shapes[0].kind, ShapeKind::Vertex);
    EXPECT_EQ(d->shapes[0].tolerance, 1e-07);
    EXPECT_EQ(d->shapes[0].point, (Vec3{0, 0, 0}));

    const BrepShape& edge = d->shapes[1];
    // Seven representations, one for each kind from 1 to 7; the single `0` that follows closes the
    // list and is not counted.
    ASSERT_EQ(edge.edge_reps.size(), 7u);
    const auto& c3 = std::get<EdgeRep::Curve3d>(edge.edge_reps[0].kind);
    EXPECT_EQ(c3.curve, 0u);
    // A written location 0 means no location, which is kept as an empty optional and not as index
    // 0.
    EXPECT_FALSE(c3.location);
    EXPECT_EQ(c3.last, 1.0);
    const auto& cs = std::get<EdgeRep::CurveOnSurface>(edge.edge_reps[1].kind);
    EXPECT_EQ(cs.pcurve, 0u);
    EXPECT_FALSE(cs.pcurve2);
    const auto& seam = std::get<EdgeRep::CurveOnSurface>(edge.edge_reps[2].kind);
    // `2C0` is one token: the second curve's number, 2, with the continuity joined to it. The
    // index is therefore 1.
    EXPECT_EQ(seam.pcurve2, 1u);
    EXPECT_EQ(seam.surface, 0u);
    EXPECT_EQ(std::get<EdgeRep::Regularity>(edge.edge_reps[3].kind).surface2, 1u);
    EXPECT_TRUE(std::holds_alternative<EdgeRep::PolygonRep>(edge.edge_reps[6].kind));
    ASSERT_EQ(edge.children.size(), 2u);
    // Shapes are numbered from the end of the table: a written n among N records has index N - n,
    // so 5 of 5 is the first record, the vertex.
    EXPECT_EQ(edge.children[0].shape, 0u);  // +5 of 5 records
    EXPECT_EQ(edge.children[1].orientation, Orientation::Reversed);

    EXPECT_EQ(d->shapes[2].surface, 0u);
    EXPECT_FALSE(d->shapes[2].location);
    EXPECT_FALSE(d->shapes[2].natural_restriction);
    const BrepShape& face = d->shapes[3];
    EXPECT_TRUE(face.natural_restriction);
    // Location numbers count forward from 1, unlike shape numbers, so the written 2 is index 1.
    EXPECT_EQ(face.location, 1u);
    EXPECT_EQ(face.triangulation, 0u);
    ASSERT_EQ(face.children.size(), 4u);
    // The reference `-1 3` names the last record, 5 - 1 = 4, with location index 2. Besides `+`
    // and `-`, the signs `i` and `e` give the internal and external orientations checked below.
    EXPECT_EQ(face.children[1].shape, 4u);
    EXPECT_EQ(face.children[1].location, 2u);
    EXPECT_EQ(face.children[2].orientation, Orientation::Internal);
    EXPECT_EQ(face.children[3].orientation, Orientation::External);
    // This face starts with 2 where the others have 0 or 1: it has no surface, only a
    // triangulation.
    EXPECT_EQ(d->shapes[4].triangulation, 0u);
    EXPECT_FALSE(d->shapes[4].surface);
    ASSERT_TRUE(d->root);
    EXPECT_EQ(d->root->shape, 3u);
    EXPECT_EQ(d->root->orientation, Orientation::Reversed);
    EXPECT_EQ(d->root->location, 2u);
}

// Every field of a table's records, for comparing two reads of it.
std::string shapes_text(const BrepDocument& d) {
    // A missing index is written as `-`, so it cannot be mistaken for index 0.
    const auto index = [](const std::optional<std::size_t>& i) {
        return i ? fmt::format("{}", *i) : std::string("-");
    };
    std::string out;
    for (const BrepShape& s : d.shapes) {
        // Comparing text rather than values lets a record with a `nan` coordinate match itself,
        // which a NaN compared as a double never does. Shortest round-trip formatting still keeps
        // different numbers apart.
        out += fmt::format("{} {} {} {} {} {} {} {}", static_cast<int>(s.kind), s.tolerance,
                           s.point ? fmt::format("{} {} {}", s.point->x, s.point->y, s.point->z)
                                   : std::string("-"),
                           s.natural_restriction, s.degenerated, index(s.surface),
                           index(s.location), index(s.triangulation));
        for (const EdgeRep& rep : s.edge_reps) {
            if (const auto* c = std::get_if<EdgeRep::Curve3d>(&rep.kind)) {
                out += fmt::format(" [c {} {} {} {}]", c->curve, index(c->location), c->first,
                                   c->last);
            } else if (const auto* p = std::get_if<EdgeRep::CurveOnSurface>(&rep.kind)) {
                out += fmt::format(" [p {} {} {} {} {} {}]", p->pcurve, index(p->pcurve2),
                                   p->surface, index(p->location), p->first, p->last);
            } else if (const auto* r = std::get_if<EdgeRep::Regularity>(&rep.kind)) {
                out += fmt::format(" [r {} {}]", r->surface1, r->surface2);
            } else {
                // Polygon representations leave only this mark, so their contents take no part in
                // the comparison, and neither does the document's root.
                out += " [polygon]";
            }
        }
        for (const ShapeRef& c : s.children) {
            out += fmt::format(" ({} {} {})", c.shape, static_cast<int>(c.orientation),
                               index(c.location));
        }
        out += '\n';
    }
    return out;
}

TEST(Shapes, SameReadWhereverTheRecordsStand) {
    // Records far from the end of the text are read straight from its bytes, the last ones
    // through the cursor; trailing whitespace moves every record into the first stretch. The
    // forms that only the cursor reads (signs, long numbers, words) send their record back to
    // it from its first token, for the same values or the same message.
    const std::string count = "TShapes 11\n";
    // Eleven records, so a written n is index 11 - n and adding a record renumbers every
    // reference. In the third vertex, a representation begins with a parameter and then its kind;
    // `0 2 1 2 0` has parameter 0 and does not end the list, which only kind 0 does.
    const std::string records =
        "Ve\n1e-07\n0 0 1.00000000000000000001\n0 0\n\n0101101\n*\n"
        "Ve\n1e-07\n0 0 nan\n0 0\n\n0101101\n*\n"
        "Ve\n1e-07\n0 1.5 -2.25e-3\n0.5 1 3 0\n0 2 1 2 0\n1 3 0.25 1 0\n0 0\n\n0101101\n*\n"
        "Ve\n+1e-07\n1 2 3\n0 0\n\n0101101\n*\n"
        "Ed\n 1e-07 1 1 0\n1  1 0 0 6.28318530717959\n2  1 1 0 0 1\n3  1 2CN 1 0 0 1\n"
        "3  1 12C0 1 2 0 1\n4 G1 1 0 2 0\n5 1 0\n6 1 1 0\n7 1 2 1 0\n0\n\n0101000\n+9 0 -9 0 *\n"
        "Ed\n 1e-07 1 1 1\n1  +2 0 0 1\n2  1 1 0 inf 1.00000000000000000001\n0\n\n0101000\n"
        "+8 0 -8 0 *\n"
        "Fa\n0  1e-07 1 0\n\n0111000\n*\n"
        "Fa\n1  1e-07 1 2\n2  1\n0111000\n+2 0 -1 3 i5 0 e4 0 *\n"
        "Fa\n2 1\n0111000\n*\n"
        "Wi\n\n0101100\n-6 0 +0000000000000000000007 0 3 12 *\n"
        "Co\n\n1100000\n+1 0 *\n"
        "-2 3\n";
    auto tail = parse_brep_document(doc(count + records));
    // Eighty spaces add no token, so the two texts differ only in how far the records stand from
    // the end.
    auto padded = parse_brep_document(doc(count + records + std::string(80, ' ')));
    ASSERT_TRUE(tail) << tail.error();
    ASSERT_TRUE(padded) << padded.error();
    EXPECT_EQ(shapes_text(*padded), shapes_text(*tail));
    // Wherever the cursor's 64-byte window stands when a record goes back to it.
    for (std::size_t shift = 1; shift <= 70; ++shift) {
        const std::string text = count + std::string(shift, ' ') + records + std::string(80, ' ');
        auto shifted = parse_brep_document(doc(text));
        ASSERT_TRUE(shifted) << shift << ": " << shifted.error();
        EXPECT_EQ(shapes_text(*shifted), shapes_text(*tail)) << shift;
    }
    EXPECT_EQ(padded->shapes[0].point, (Vec3{0, 0, 1}));
    EXPECT_EQ(padded->shapes[2].point, (Vec3{0, 1.5, -2.25e-3}));
    EXPECT_EQ(padded->shapes[3].tolerance, 1e-07);
    const BrepShape& edge = padded->shapes[4];
    ASSERT_EQ(edge.edge_reps.size(), 8u);
    // `+9` of 11 records is index 2, the third vertex.
    EXPECT_EQ(edge.children[0].shape, 2u);
    EXPECT_EQ(std::get<EdgeRep::CurveOnSurface>(edge.edge_reps[3].kind).pcurve2, 11u);
    EXPECT_EQ(std::get<EdgeRep::Curve3d>(padded->shapes[5].edge_reps[0].kind).curve, 1u);
    EXPECT_TRUE(padded->shapes[5].degenerated);
    ASSERT_EQ(padded->shapes[9].children.size(), 3u);
    // The long `+0...07` is 11 - 7 = 4, the first edge. The reference after it, `3 12`, has no
    // sign and is accepted, with location index 11.
    EXPECT_EQ(padded->shapes[9].children[1].shape, 4u);
    EXPECT_EQ(padded->shapes[9].children[2].location, 11u);

    // Tabs, carriage returns and form feeds separate tokens as spaces do.
    std::string separated;
    for (const char c : records) {
        if (c == '\n') {
            separated += "\r\n";
        } else if (c == ' ') {
            // Each space becomes two separators in a row, so a run of them must count as one gap
            // and not produce an empty token.
            separated += "\t\f";
        } else {
            separated += c;
        }
    }
    auto other_spaces = parse_brep_document(doc(count + separated + std::string(80, ' ')));
    ASSERT_TRUE(other_spaces) << other_spaces.error();
    EXPECT_EQ(shapes_text(*other_spaces), shapes_text(*tail));

    // Each failure gives the message of the cursor's read, whichever stretch it stands in.
    const std::string failures[] = {
        "TShapes 2\nVe\n1e-07\n0 0 0\n0 0\n\n0101101\n*\nXx\n",
        "TShapes 1\nVe\n1e-07\n0 0 0\n0 4\n",
        "TShapes 1\nVe\n1e-07\n0 0 zero\n0 0\n\n0101101\n*\n",
        // A vertical tab, like every control byte but the separators, belongs to its token.
        "TShapes 1\nVe\n1e-07\n0 0 0\v\n0 0\n\n0101101\n*\n",
        "TShapes 1\nWi\n0101000\n+1\v0 *\n",
        "TShapes 1\nEd\n1e-07 1 1 0\n8\n",
        "TShapes 1\nEd\n1e-07 1 1 0\n1 -1 0 0 1\n0\n\n0101000\n*\n",
        "TShapes 1\nEd\n1e-07 1 1 0\n3 1 2CX 1 0 0 1\n0\n\n0101000\n*\n",
        "TShapes 1\nEd\n1e-07 1 1 0\n4 C7 1 0 2 0\n0\n\n0101000\n*\n",
        "TShapes 1\nEd\n1e-07 1 1 0\n0\n0101\n",
        "TShapes 1\nEd\n1e-07 1 1 0\n0\n01010002\n*\n",
        "TShapes 1\nFa\n2 -1\n0111000\n*\n",
        "TShapes 1\nWi\n0101000\n++ 0 *\n",
        "TShapes 1\nWi\n0101000\n+1 0 *x\n",
        "TShapes 1\nWi\n0101000\n+2 0 *\n",
    };
    for (const std::string& text : failures) {
        // The message of the text without padding is the reference. Only agreement between the two
        // reads is checked here, together with the fact that there is a failure; the wording of
        // several of these messages is fixed in the Failures test.
        const std::string message = error_of(doc(text));
        EXPECT_NE(message, "(no error)") << text;
        EXPECT_EQ(error_of(doc(text + std::string(80, ' '))), message) << text;
    }
}

TEST(Shapes, ListsOutliveTheDocumentInItsCopies) {
    // Records view lists the whole table shares: a copy keeps them once the original is gone.
    auto d = parse_brep_document(
        doc("TShapes 3\n"
            "Ve\n1e-07\n0 0 0\n0 0\n\n0101101\n*\n"
            "Ed\n 1e-07 1 1 0\n1  1 0 0 1\n2  1 1 0 0 1\n0\n\n0101000\n+3 0 -3 0 *\n"
            "Wi\n\n0101000\n+2 0 -2 0 *\n"
            "+1 0"));
    ASSERT_TRUE(d) << d.error();
    // The optional makes it possible to end the original's life at a chosen point, while the copy
    // is still in scope.
    std::optional<BrepDocument> original(std::move(*d));
    const BrepDocument copy = *original;
    // From here on only the copy is read. If its records still pointed into storage owned by the
    // original alone, the checks below would read freed memory.
    original.reset();
    ASSERT_EQ(copy.shapes.size(), 3u);
    const BrepShape& edge = copy.shapes[1];
    ASSERT_EQ(edge.edge_reps.size(), 2u);
    EXPECT_EQ(std::get<EdgeRep::CurveOnSurface>(edge.edge_reps[1].kind).surface, 0u);
    ASSERT_EQ(edge.children.size(), 2u);
    EXPECT_EQ(edge.children[1].shape, 0u);
    EXPECT_EQ(edge.children[1].orientation, Orientation::Reversed);
    const BrepShape& wire = copy.shapes[2];
    ASSERT_EQ(wire.children.size(), 2u);
    EXPECT_EQ(wire.children[0].shape, 1u);
    EXPECT_TRUE(copy.shapes[0].children.empty());
    EXPECT_TRUE(wire.edge_reps.empty());
}

TEST(Shapes, Failures) {
    const std::pair<std::string, std::string> cases[] = {
        {"TShapes 1\nXx\n", "line 5: `Xx` is not a kind of shape"},
        {"TShapes 1\nVe\n1e-07\n0 0 0\n0 4\n", "line 8: 4 is not a kind of vertex representation"},
        {"TShapes 1\nEd\n1e-07 1 1 0\n8\n", "line 7: 8 is not a kind of edge representation"},
        {"TShapes 1\nEd\n1e-07 1 1 0\n0\n0101\n",
         "line 8: expected a shape's flags, found `0101` \u2014 this reader lost its place "
         "somewhere "
         "in the edge above it"},
        {"TShapes 1\nWi\n0101000\n++ 0 *\n", "line 7: `++` is not a shape reference"},
        {"TShapes 1\nWi\n0101000\n- 0 *\n", "line 7: `-` is not a shape reference"},
        {"TShapes 1\nWi\n0101000\n+1 0\n",
         "line 0: the file ends where a shape reference or `*` was expected"},
        {"TShapes 1\nWi\n0101000\n+2 0 *\n", "a shape refers to 2, past the 1 written"},
        {"TShapes 1\nEd\n1e-07 1 1 0\n3 1 2 C0 1 0 0 1\n0\n0101000\n*\n",
         "line 7: `C0` is not a whole number, reading a surface"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(doc(text)), message) << text;

    // Version 2 reads four more reals after a curve on a surface.
    const std::string v2 =
        "CASCADE Topology V2\nTShapes 1\nEd\n1e-07 1 1 0\n2 1 1 0 0 1 0 0 1 1\n0\n0101000\n*\n+1 "
        "0\n";
    // Read by the version 1 layout, the first of the four reals, 0, would end the representations
    // and the second would be taken for the flags, so the text would fail.
    EXPECT_TRUE(parse_brep_document(v2));

    // Root tokens that leave the root absent while the table stays.
    for (const char* root : {"", "+2 0", "x", "i1 0", "-", "1 zz"}) {
        auto d = parse_brep_document(doc(std::string("TShapes 1\nWi\n0101000\n*\n") + root));
        ASSERT_TRUE(d) << root;
        EXPECT_EQ(d->shapes.size(), 1u);
        // The shape number can be read without a sign, so the root stays; only its location, `zz`,
        // is dropped.
        if (std::string(root) == "1 zz") {
            ASSERT_TRUE(d->root);
            EXPECT_FALSE(d->root->location);
        } else {
            EXPECT_FALSE(d->root) << root;
        }
    }
    // A written 0 names no record.
    auto d = parse_brep_document(doc("TShapes 1\nWi\n0101000\n0 0 *\n0 0"));
    ASSERT_TRUE(d);
    // By the same count from the end, 1 - 0 = 1, which is one past the last record. The parse
    // accepts it for children and root alike, so an index has to be compared with `shapes.size()`
    // before it is followed.
    EXPECT_EQ(d->shapes[0].children[0].shape, 1u);
    EXPECT_EQ(d->root->shape, 1u);
}

}  // namespace
}  // namespace quillmont::brep_file
