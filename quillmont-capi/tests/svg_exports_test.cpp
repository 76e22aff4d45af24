// The SVG exports on a hand-made scene with edges: the option record's checks in their order,
// its mapping onto the drawing, node and scene drawings, the text slot and the file writes.

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/tests/test_scene.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::capi::svg_tests {
namespace {

// 0: a square outline as edges; 1: instances 0, moved; 2: hidden, instances 0; 3: no geometry.
using DrawnDocument = test_scenes::TestDocument;

DrawnDocument make_document() {
    Scene scene;
    for (std::uint64_t i = 0; i < 4; ++i)
        scene.nodes.push_back(test_scenes::test_scene_node(i, i == 0));
    // Holds two characters that XML must escape and a control character that it does not allow;
    // the scene drawing test looks for their replacements.
    scene.nodes[0].name = "square <&\x01>";
    scene.nodes[1].instance_of = 0;
    // The outline is 1 wide, so this instance covers x from 2 to 3 and stays clear of the
    // definition's 0 to 1.
    scene.nodes[1].transform.origin = {2, 0, 0};
    scene.nodes[2].instance_of = 0;
    scene.nodes[2].visible = false;
    scene.roots = {0, 1, 2, 3};
    // The first point is repeated at the end to close the square: five points, four sides.
    const Polyline outline{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    // One slot for each node, with only node 0 filled. Nodes 1 and 2 can get lines only through
    // instance_of, and node 3 has none at all.
    std::vector<std::optional<BezierList>> edges(4);
    edges[0] = polyline_segments({outline});
    scene.source = std::make_unique<GeometryTable>(geometry_table_with_edges(
        geometry_table_new(std::vector<MeshSource>(4), "mesh"), std::move(edges)));
    return DrawnDocument(std::move(scene), 0);
}

QuillmontSvgOptions defaults() {
    QuillmontSvgOptions o;
    // Fills the record with a pattern before init runs, so a field that init leaves alone shows up
    // as 0xAB bytes and not as a chance zero.
    std::memset(&o, 0xAB, sizeof o);
    quillmont_svg_options_init(&o);
    return o;
}

std::string error_text() {
    return quillmont_last_error() ? quillmont_last_error() : "(none)";
}

// Moves on by one character after each hit, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(SvgOptions, InitWritesTheDefaultsButNotReserved) {
    const QuillmontSvgOptions o = defaults();
    EXPECT_EQ(o.size, 88u);
    EXPECT_EQ(o.up, 0u);
    EXPECT_EQ(o.azimuth, -50.0);
    EXPECT_EQ(o.elevation, 28.0);
    EXPECT_EQ(o.fov, 0.0);
    EXPECT_EQ(o.width, 0.0);
    EXPECT_EQ(o.height, 0.0);
    EXPECT_EQ(o.margin, 0.05);
    EXPECT_EQ(o.tolerance, 0.1);
    EXPECT_EQ(o.stroke_width, 1.0);
    EXPECT_EQ(o.stroke_color, 0u);
    EXPECT_EQ(o.background_color, 0xFFFFFFFFu);
    EXPECT_EQ(o.flags, QUILLMONT_SVG_EDGES);
    // Four untouched 0xAB bytes: init leaves this field as the caller had it.
    EXPECT_EQ(o.reserved, 0xABABABABu);
    // Null must be accepted without effect; the test passes here by not crashing.
    quillmont_svg_options_init(nullptr);
}

TEST(SvgOptions, FirstFailingCheckGivesTheMessage) {
    DrawnDocument d = make_document();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // One change to otherwise valid options, and the exact message it must give.
    struct Case {
        std::function<void(QuillmontSvgOptions&)> change;
        const char* message;  // null: passes
    };
    // A field can fail at two stages: a fov of -1 is stopped by the check for numbers of 0 or
    // more, while 0.5 passes that and is stopped by the range check. The ends of the range, 1 and
    // 179, are accepted further down.
    const Case cases[] = {
        {[](auto& o) { o.size = 87; },
         "svg: size is 87, less than the 88 of QuillmontSvgOptions -- call "
         "quillmont_svg_options_init first"},
        {[](auto& o) { o.size = 0; },
         "svg: size is 0, less than the 88 of QuillmontSvgOptions -- call "
         "quillmont_svg_options_init first"},
        {[](auto& o) { o.azimuth = nan; }, "svg: azimuth must be a number"},
        {[](auto& o) { o.elevation = INFINITY; }, "svg: elevation must be a number"},
        {[](auto& o) { o.fov = -1; }, "svg: fov must be a number of 0 or more"},
        {[](auto& o) { o.width = nan; }, "svg: width must be a number of 0 or more"},
        {[](auto& o) { o.height = -1e-300; }, "svg: height must be a number of 0 or more"},
        {[](auto& o) { o.margin = -0.5; }, "svg: margin must be a number of 0 or more"},
        {[](auto& o) { o.tolerance = INFINITY; }, "svg: tolerance must be a number of 0 or more"},
        {[](auto& o) { o.stroke_width = -2; }, "svg: stroke_width must be a number of 0 or more"},
        {[](auto& o) { o.fov = 0.5; },
         "svg: fov must be 0 (orthographic) or between 1 and 179 degrees"},
        {[](auto& o) { o.fov = 179.5; },
         "svg: fov must be 0 (orthographic) or between 1 and 179 degrees"},
        {[](auto& o) { o.flags = QUILLMONT_SVG_FLATTEN; },
         "svg: flags name no line set -- QUILLMONT_SVG_EDGES, CURVES or ISOCURVES"},
        {[](auto& o) { o.up = 2; }, "svg: up must be 0 (Z) or 1 (Y)"},
        {[](auto& o) {
             // Two faults at once: the message about the flags must win, which fixes that check
             // before the one on up.
             o.up = 2;
             o.flags = 0;
         },
         "svg: flags name no line set -- QUILLMONT_SVG_EDGES, CURVES or ISOCURVES"},
        {[](auto& o) { o.fov = 1; }, nullptr},
        {[](auto& o) { o.fov = 179; }, nullptr},
        {[](auto& o) {
             // Negative zero is not less than 0, so it passes where -1e-300 fails.
             o.width = -0.0;
             o.margin = 0;
         },
         nullptr},
        {[](auto& o) { o.flags = QUILLMONT_SVG_ISOCURVES | 0x100; }, nullptr},
    };
    for (const Case& c : cases) {
        // Fresh options for each case, so that one case's change cannot fail the next.
        QuillmontSvgOptions o = defaults();
        c.change(o);
        const char* text = quillmont_scene_svg_text(d.handle, &o);
        if (c.message == nullptr) {
            EXPECT_NE(text, nullptr) << error_text();
        } else {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(error_text(), c.message);
        }
    }
    EXPECT_EQ(quillmont_scene_svg_text(d.handle, nullptr), nullptr);
    EXPECT_EQ(error_text(), "svg: no options given");
    const QuillmontSvgOptions o = defaults();
    // The options are valid here, so only the missing document can be the reason.
    EXPECT_EQ(quillmont_scene_svg_text(nullptr, &o), nullptr);
    EXPECT_EQ(error_text(), "svg: no scene given");
}

TEST(SvgDrawings, SceneDrawsVisiblePlacementsAtTheirPlaces) {
    DrawnDocument d = make_document();
    QuillmontSvgOptions o = defaults();
    o.width = 400;
    // The low 24 bits are red, green and blue: 0x12FF8000 is written as #ff8000, and the top byte
    // 0x12 does not appear in it. The stroke's 0xFF0000FF gives #0000ff in the same way.
    o.background_color = 0x12FF8000;
    o.stroke_color = 0xFF0000FF;
    // Zero does not make the lines vanish: the drawing is expected to carry a stroke width of 1.
    o.stroke_width = 0;
    const std::string text = quillmont_scene_svg_text(d.handle, &o);
    // The placements are the two instances (a definition is drawn through them); the hidden
    // one, placement 1, is left out.
    EXPECT_EQ(count_of(text, "<g "), 1u);
    // The number counts placements, not nodes: placement 0 is node 1 and placement 1 is the hidden
    // node 2.
    EXPECT_NE(text.find("id=\"placement-0\""), std::string::npos);
    EXPECT_EQ(text.find("id=\"placement-1\""), std::string::npos);
    EXPECT_NE(text.find("width=\"400\""), std::string::npos);
    EXPECT_NE(text.find("#ff8000"), std::string::npos) << text;
    EXPECT_NE(text.find("#0000ff"), std::string::npos) << text;
    EXPECT_NE(text.find("stroke-width=\"1\""), std::string::npos) << text;
    // The name is escaped, its control character replaced.
    EXPECT_NE(text.find("square &lt;&amp;\xEF\xBF\xBD"), std::string::npos) << text;
}

TEST(SvgDrawings, NodeDrawsItsGeometryNode) {
    DrawnDocument d = make_document();
    QuillmontSvgOptions o = defaults();
    o.flags = QUILLMONT_SVG_EDGES | QUILLMONT_SVG_FLATTEN;
    const std::string own = quillmont_node_svg_text(d.handle, 0, &o);
    EXPECT_NE(own.find("id=\"node-0\""), std::string::npos);
    EXPECT_EQ(count_of(own, "<path "), 1u) << own;
    // Visibility is not consulted, and the instance is drawn in the definition's coordinates.
    std::string hidden = quillmont_node_svg_text(d.handle, 2, &o);
    EXPECT_NE(hidden.find("id=\"node-2\""), std::string::npos);
    // Compared from the first path on, because the group's opening tag before it carries the
    // node's own id.
    EXPECT_EQ(hidden.substr(hidden.find("<path ")), own.substr(own.find("<path ")));
    // Node 3 exists but has no geometry, 4 is the first index past the end, and 4294967295 is the
    // largest 32-bit value, which would wrap to 0 if one were added. All three get the same
    // message.
    for (const std::uint32_t node : {3u, 4u, 4294967295u}) {
        EXPECT_EQ(quillmont_node_svg_text(d.handle, node, &o), nullptr);
        EXPECT_EQ(error_text(), "svg: no node " + std::to_string(node));
    }
    // A drawing of lines the node does not have is an empty group.
    o.flags = QUILLMONT_SVG_CURVES;
    // Asking for lines that are absent is no error, unlike naming no line set at all.
    const std::string curves = quillmont_node_svg_text(d.handle, 0, &o);
    EXPECT_EQ(count_of(curves, "<path "), 0u);
    EXPECT_EQ(count_of(curves, "<g "), 1u);
}

TEST(SvgDrawings, TextSlotKeepsEachThreadsLastTextOnly) {
    DrawnDocument d = make_document();
    const QuillmontSvgOptions o = defaults();
    const char* first = quillmont_scene_svg_text(d.handle, &o);
    ASSERT_NE(first, nullptr);
    const char* second = quillmont_scene_svg_text(d.handle, &o);
    ASSERT_NE(second, nullptr);
    // Compares the addresses, not the texts. The first pointer is not read through, since the slot
    // keeps only the last text.
    EXPECT_NE(first, second);
    // A copy of its own, to tell later whether the memory behind the second pointer has changed.
    const std::string kept = second;
    // A failed call keeps the text that stands.
    EXPECT_EQ(quillmont_node_svg_text(d.handle, 9, &o), nullptr);
    EXPECT_EQ(std::string(second), kept);
    // Another thread's texts come and go beside this thread's own.
    std::thread([&] {
        for (int k = 0; k < 3; ++k) EXPECT_NE(quillmont_node_svg_text(d.handle, 0, &o), nullptr);
    }).join();
    // Read after the join, so the other thread has both replaced its texts and ended by now.
    EXPECT_EQ(std::string(second), kept);
}

TEST(SvgDrawings, FilesAreWrittenOrTheReasonGiven) {
    DrawnDocument d = make_document();
    const QuillmontSvgOptions o = defaults();
    const auto dir =
        std::filesystem::temp_directory_path() / ("quillmont-svg-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string scene_path = (dir / "scene.svg").string();
    const std::string node_path = (dir / "node.svg").string();
    ASSERT_TRUE(quillmont_scene_svg(d.handle, scene_path.c_str(), &o)) << error_text();
    ASSERT_TRUE(quillmont_node_svg(d.handle, 1, node_path.c_str(), &o)) << error_text();
    std::stringstream written;
    written << std::ifstream(scene_path).rdbuf();
    // The file must hold exactly the text that the text call gives for the same options, so two
    // drawings of one scene have to come out the same.
    EXPECT_EQ(written.str(), quillmont_scene_svg_text(d.handle, &o));
    EXPECT_GT(std::filesystem::file_size(node_path), 0u);

    // The path is checked before anything else.
    EXPECT_FALSE(quillmont_node_svg(nullptr, 0, nullptr, nullptr));
    // Every argument of that call was missing, yet the path is the one reported.
    EXPECT_EQ(error_text(), "svg: no path given");
    // The byte C3 opens a two-byte UTF-8 sequence that "(" cannot continue. A path that is not
    // valid UTF-8 is reported just like a missing one.
    EXPECT_FALSE(quillmont_scene_svg(d.handle, "\xC3(", &o));
    EXPECT_EQ(error_text(), "svg: no path given");
    EXPECT_FALSE(quillmont_node_svg(d.handle, 5, node_path.c_str(), &o));
    EXPECT_EQ(error_text(), "svg: no node 5");
    // The folder "none" is never created, so the write itself fails and the system's reason
    // follows the path in the message.
    const std::string missing = (dir / "none" / "a.svg").string();
    EXPECT_FALSE(quillmont_scene_svg(d.handle, missing.c_str(), &o));
    EXPECT_EQ(error_text(), "svg: " + missing + ": No such file or directory");
    // Nothing but the two drawings in the folder: the failures left no temporary files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator{}),
              2);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillmont::capi::svg_tests
