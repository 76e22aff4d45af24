/*
 * Opens SAT texts through `import_sat` and checks the scene that results: its nodes, names,
 * colours, metadata, geometry and diagnostics. `file` supplies the header, and a shared square
 * plate supplies records for the tests that need a mesh. Geometry is fetched from the scene's
 * source by node index, so the node order of body, wire and lump matters to the checks. Unreadable
 * geometry and lost lump pointers still give a scene with a diagnostic, whereas a broken header
 * gives an error.
 */
#include "quillmont-acis/lib/reader.hpp"

#include "quillmont/scene/core_error.hpp"
#include "quillmont/scene/scene.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillmont;

// Passes a view of the text, not a copy. Callers hand in temporaries and use the scene afterwards,
// so the scene may not depend on the text once the call returns.
ReadResult open_sat(std::string_view text, bool colours = false) {
    return acis::import_sat({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                            colours);
}

// `scale` opens the third line and sets the file's unit in millimetres. The version is 400, so the
// records carry no id number.
std::string file(std::string_view scale, std::string_view records) {
    return "400 0 1 0\n4 prod 8 ACIS 4.0 5 today\n" + std::string(scale) + " 1e-06 1e-10\n" +
           std::string(records);
}

// A unit square face on a plane, as record 1 of lump 7 under body 3; 0 is the body's colour.
const char* const kSquareLump =
    "-0 rgb_color-st-attrib $-1 $20 $-1 $3 0.5 0.25 1 #\n"
    "-3 body $0 $7 $12 $-1 #\n"
    "-7 lump $21 $-1 $8 $3 #\n"
    "-8 shell $-1 $-1 $-1 $9 $7 #\n"
    "-9 face $-1 $-1 $10 $8 $-1 $40 forward single #\n"
    "-10 loop $-1 $-1 $31 $9 #\n"
    "-31 coedge $-1 $32 $34 $31 $41 forward $10 $-1 #\n"
    "-32 coedge $-1 $33 $31 $32 $42 forward $10 $-1 #\n"
    "-33 coedge $-1 $34 $32 $33 $43 forward $10 $-1 #\n"
    "-34 coedge $-1 $31 $33 $34 $44 forward $10 $-1 #\n"
    "-41 edge $-1 $51 $52 $31 $60 forward #\n"
    "-42 edge $-1 $52 $53 $32 $60 forward #\n"
    "-43 edge $-1 $53 $54 $33 $60 forward #\n"
    "-44 edge $-1 $54 $51 $34 $60 forward #\n"
    "-51 vertex $-1 $41 $61 #\n"
    "-52 vertex $-1 $42 $62 #\n"
    "-53 vertex $-1 $43 $63 #\n"
    "-54 vertex $-1 $44 $64 #\n"
    "-61 point $-1 0 0 0 #\n"
    "-62 point $-1 10 0 0 #\n"
    "-63 point $-1 10 10 0 #\n"
    "-64 point $-1 0 10 0 #\n"
    "-40 plane-surface $-1 0 0 0 0 0 1 1 0 0 forward_v I I I I #\n"
    "-60 straight-curve $-1 0 0 0 1 0 0 I I #\n"
    "-20 rgb_color-st-attrib $-1 $-1 $0 $3 0.1 0.2 0.3 #\n"
    "-21 named_string_attribute-gen-attrib $-1 $22 $-1 $7 @17 ATTRIB_XACIS_NAME @5 other #\n"
    "-22 name_attrib-gen-attrib $-1 $23 $21 $7 @7 bracket #\n"
    "-23 id_attrib-gen-attrib $-1 $-1 $22 $7 @3 A17 #\n"
    "-12 wire $-1 $-1 $31 $3 #\n";

TEST(SatReader, BodyWireAndLumpNodes) {
    auto scene = open_sat(file("25.4", kSquareLump));
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->nodes.size(), 3u);
    // 25.4 millimetres a unit is 25.4 / 1000 = 0.0254 metres.
    EXPECT_DOUBLE_EQ(scene->metres_per_unit, 0.0254);
    ASSERT_EQ(scene->metadata.size(), 4u);
    EXPECT_EQ(scene->metadata[3].first, "Record version");
    EXPECT_EQ(scene->roots, (std::vector<std::uint64_t>{0}));
    const SceneNode& body = scene->nodes[0];
    EXPECT_EQ(body.name, "body #3");
    EXPECT_EQ(body.kind, "body");
    EXPECT_FALSE(body.has_geometry);
    ASSERT_EQ(body.colors.size(), 1u);  // the later of the two colours
    EXPECT_FLOAT_EQ(body.colors[0].r, 0.1f);
    EXPECT_EQ(body.children, (std::vector<std::uint64_t>{1, 2}));
    // Without a name attribute a node is called by its kind and record number.
    EXPECT_EQ(scene->nodes[1].name, "wire #12");
    EXPECT_TRUE(scene->nodes[1].has_geometry);
    EXPECT_EQ(scene->nodes[1].transform, body.transform);
    const SceneNode& lump = scene->nodes[2];
    EXPECT_EQ(lump.name, "bracket");  // the Name attribute wins over the named one
    // The id is the SAT record number, 7, while the node's index in the scene is 2.
    EXPECT_EQ(lump.id, "7");
    // Three attributes hang on the lump, but the two that carry names are not listed, which leaves
    // the id.
    ASSERT_EQ(lump.attributes.size(), 1u);
    EXPECT_EQ(lump.attributes[0].first, "id");
    EXPECT_TRUE(lump.has_geometry);

    ASSERT_TRUE(scene->source);
    // The wire points at coedge 31, and following the ring 31, 32, 33, 34 gives four curves.
    const auto* curves = scene->source->curve_beziers(1);
    ASSERT_TRUE(curves);
    EXPECT_EQ(curves->size(), 4u);
    const Mesh* mesh = scene->source->mesh(2);
    ASSERT_TRUE(mesh);
    // A square takes at least two triangles, six indices; a finer mesh passes as well.
    EXPECT_GE(mesh->indices.size(), 6u);
    double area = 0;
    for (std::size_t k = 0; k + 2 < mesh->indices.size(); k += 3) {
        const Vec3 a = mesh->positions[mesh->indices[k]];
        const Vec3 b = mesh->positions[mesh->indices[k + 1]];
        const Vec3 c = mesh->positions[mesh->indices[k + 2]];
        area += 0.5 * length(cross(b - a, c - a));
    }
    // The triangle areas add up to 10 * 10 = 100 however the face is split. Positions stay in file
    // units; in metres the area would be far smaller.
    EXPECT_NEAR(area, 100.0, 1e-9);
    EXPECT_TRUE(scene->source->brep(2));
    EXPECT_TRUE(scene->source->triangle_estimate(2));
}

TEST(SatReader, FaceColoursOnlyWhenAsked) {
    std::string text = file("1", kSquareLump);
    // The new colour, pure red, takes effect once the face's attribute pointer is changed from
    // `$-1` to `$70`.
    text += "-70 rgb_color-st-attrib $-1 $-1 $-1 $9 1 0 0 #\n";
    // The face's attribute pointer is its first token.
    text.replace(text.find("-9 face $-1"), 11, "-9 face $70");
    for (const bool colours : {false, true}) {
        auto scene = open_sat(text, colours);
        ASSERT_TRUE(scene);
        const Mesh* mesh = scene->source->mesh(2);
        ASSERT_TRUE(mesh);
        if (colours) {
            ASSERT_EQ(mesh->colors.size(), mesh->positions.size());
            // A green of 0 can come only from the face's colour, since the body's two colours have
            // 0.25 and 0.2.
            EXPECT_EQ(mesh->colors[0].g, 0.0f);
        } else {
            // Without the flag the mesh may have no colours or others, but not the face's red.
            EXPECT_TRUE(mesh->colors.empty() || mesh->colors[0].g != 0.0f);
        }
    }
}

TEST(SatReader, EmptyFilesAndFailures) {
    // No records and a scale of 0 still open, with the metadata present and no nodes.
    auto empty = open_sat(file("0", ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->nodes.empty());
    EXPECT_EQ(empty->metadata.size(), 4u);
    EXPECT_EQ(empty->metres_per_unit, 0.0);

    // A lump whose only face has no readable surface: a node without geometry, the message once.
    auto unreadable = open_sat(
        file("1",
             "-0 body $-1 $1 $-1 $-1 #\n-1 lump $-1 $2 $3 $0 #\n-2 lump $-1 $-1 $3 $0 #\n"
             "-3 shell $-1 $-1 $-1 $4 $1 #\n-4 face $-1 $-1 $-1 $3 $-1 $9 forward single #\n"));
    ASSERT_TRUE(unreadable);
    // The body and its two lumps. Both lumps share the shell with the unreadable face, yet its
    // message appears once.
    ASSERT_EQ(unreadable->nodes.size(), 3u);
    EXPECT_FALSE(unreadable->nodes[1].has_geometry);
    EXPECT_EQ(unreadable->diagnostics,
              (std::vector<std::string>{"a face on a surface this cannot read"}));

    // A body whose lump pointer names no lump: past the table, a missing record, the body itself,
    // or a lump whose next pointer does.
    for (const char* records :
         {"-0 body $-1 $9 $-1 $-1 #\n",
          "-0 body $-1 $2 $-1 $-1 #\n-1 point $-1 0 0 0 #\n-3 point $-1 0 0 0 #\n",
          "-0 body $-1 $0 $-1 $-1 #\n", "-0 body $-1 $1 $-1 $-1 #\n-1 lump $-1 $0 $-1 $0 #\n"}) {
        auto lost = open_sat(file("1", records));
        // A lost lump pointer does not refuse the file; the loss shows in the diagnostics.
        ASSERT_TRUE(lost) << records;
        // Stops the test before the first element of an empty list is read.
        ASSERT_FALSE(lost->diagnostics.empty()) << records;
        EXPECT_EQ(lost->diagnostics[0], "a lump pointer that names no lump record") << records;
    }

    auto bad = open_sat("700\n");
    ASSERT_FALSE(bad);
    const auto* parsing = std::get_if<CoreError::ParsingError>(&bad.error().kind);
    ASSERT_TRUE(parsing);
    // The decoder's message reaches the caller unchanged inside the parsing error.
    EXPECT_EQ(parsing->message, "line 2: the file ends before the product line");
}

}  // namespace
