#include "quillmont-iges/lib/reader.hpp"

#include <gtest/gtest.h>

#include "quillmont-iges/tests/iges_text.hpp"

namespace quillmont::iges {
namespace {

using testing::directory_entry;
using testing::iges_file;
using testing::parameter_card;

ReadResult read_scene_text(const std::string& text) {
    return import_iges(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Directory entry of `type` pointing at parameter card `pointer`.
std::string scene_entry(std::string type, std::uint64_t pointer, std::string status,
                        std::string colour, std::string label, std::uint64_t sequence) {
    return directory_entry({type, std::to_string(pointer), "0", "0", "5", "0", "0", "0", status},
                           {type, "0", colour, "1", "3", "", "", label, "0"}, sequence);
}

std::int64_t integer_attribute(const SceneNode& node, std::string_view key) {
    for (const auto& [k, v] : node.attributes)
        if (k == key) return std::get<AttributeValue::Integer>(v.kind).value;
    ADD_FAILURE() << "no attribute " << key;
    return 0;
}

TEST(IgesReader, NodesOfIndependentEntities) {
    const std::string directory =
        scene_entry("110", 1, "00000000", "2", "EDGE", 1) +
        scene_entry("126", 2, "00010000", "0", "", 3) +       // physically dependent: no node
        scene_entry("124", 3, "00000000", "9", "", 5) +       // a matrix of its own: a node
        scene_entry("100", 4, "00000100", "0", "", 7) +       // not geometry (use 1): no node
        scene_entry("314", 5, "00000200", "0", "", 9) +       // colour definition, used by the next
        scene_entry("999", 0, "01000000", "-9", "   ", 11) +  // unknown, blanked, defined colour
        scene_entry("104", 0, "00030000", "-5", "", 13);      // logically dependent and physical
    const std::string parameters = parameter_card("110,0.,0.,0.,1.,1.,0.;", 1, 1) +
                                   parameter_card("126;", 3, 2) + parameter_card("124;", 5, 3) +
                                   parameter_card("100;", 7, 4) +
                                   parameter_card("314,50.,25.,100.;", 9, 5);
    const auto scene =
        read_scene_text(iges_file("1H,,1H;,,,,,,,,,,,,2,2HMM,,,,,,,,11;", directory, parameters));
    ASSERT_TRUE(scene.has_value()) << core_error_display(scene.error());
    ASSERT_EQ(scene->nodes.size(), 3u);
    const SceneNode& line = scene->nodes[0];
    EXPECT_EQ(line.id, "1");
    EXPECT_EQ(line.name, "EDGE");
    EXPECT_EQ(line.kind, "line");
    ASSERT_EQ(line.colors.size(), 1u);
    EXPECT_EQ(line.colors[0], (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(integer_attribute(line, "entity type"), 110);
    EXPECT_EQ(integer_attribute(line, "form"), 3);
    EXPECT_EQ(integer_attribute(line, "level"), 5);
    EXPECT_EQ(line.has_geometry, 1);
    ASSERT_NE(scene->source->curve_beziers(0), nullptr);
    EXPECT_EQ(scene->source->curve_beziers(0)->size(), 1u);
    EXPECT_EQ(scene->source->generator(0), "curve");
    const SceneNode& matrix = scene->nodes[1];
    EXPECT_EQ(matrix.name, "transformation matrix");
    EXPECT_TRUE(matrix.colors.empty());
    EXPECT_EQ(matrix.index, 1u);
    EXPECT_EQ(matrix.has_geometry, 0);
    const SceneNode& unknown = scene->nodes[2];
    EXPECT_EQ(unknown.name, "unknown");
    EXPECT_EQ(unknown.kind, "unknown");
    EXPECT_EQ(unknown.visible, 0);
    EXPECT_EQ(integer_attribute(unknown, "colour"), -9);
    ASSERT_EQ(unknown.colors.size(), 1u);
    EXPECT_EQ(unknown.colors[0], (Rgba{0.5f, 0.25f, 1.0f, 1.0f}));
    EXPECT_EQ(scene->roots, (std::vector<std::uint64_t>{0, 1, 2}));
    ASSERT_EQ(scene->metadata.size(), 1u);
    EXPECT_EQ(std::get<AttributeValue::Text>(scene->metadata[0].second.kind).value, "IGES 11 (MM)");
    EXPECT_EQ(scene->metres_per_unit, 0.001);
    EXPECT_TRUE(scene->diagnostics.empty());
    ASSERT_NE(scene->source, nullptr);
    EXPECT_EQ(scene->source->generator(1), "brep");
}

TEST(IgesReader, FailuresAreParsingErrors) {
    const auto scene = read_scene_text("not an IGES file\n");
    ASSERT_FALSE(scene.has_value());
    EXPECT_EQ(core_error_debug(scene.error()), "ParsingError(\"no IGES cards in this file\")");
    const auto bare = read_scene_text(testing::card("s", 'S', 1) + "\n");
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->nodes.empty());
    EXPECT_EQ(std::get<AttributeValue::Text>(bare->metadata[0].second.kind).value, "IGES 0 (INCH)");
}

}  // namespace
}  // namespace quillmont::iges
