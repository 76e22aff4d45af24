/*
 * Exercises the SVG export from camera maths through path commands and document text to whole
 * scenes. Small helpers build inputs whose results can be worked out by hand: a plan camera that
 * makes drawing coordinates equal world x and y, a rational quarter circle, and a five-node scene
 * with hidden and instanced nodes. The writer tests compare exact text where the layout matters
 * and search for fragments where only some properties do. The last test passes a rendered scene to
 * an external XML parser and is skipped where that tool is absent.
 */
#include "quillmont-svg/svg_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

#include "quillmont-svg/path_data.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/scene/geometry_table.hpp"
#include "quillmont/scene/tests/scene_fixtures.hpp"

namespace quillmont {
namespace {

using testing::scene_node;

// The default tolerance suits expected values written with four decimals.
void expect_near(const Vec3& a, const Vec3& b, double tol = 1e-4) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

BezierSegment line_segment(const Vec3& a, const Vec3& b) { return straight_cubic(a, b); }

// A quarter circle of radius r in the xy plane, as a rational cubic (degree-elevated conic).
BezierSegment quarter_arc(double r) {
    // The middle weight of a 90 degree arc is cos 45°, about 0.7071. Elevation gives inner weights
    // of (1 + 1.4142) / 3 = 0.8047, and for r = 1 the second pole is (1, 1.4142 / 2.4142) = (1,
    // 0.5858).
    const double w = std::sqrt(0.5);
    BezierSegment s;
    const Vec3 p0{r, 0, 0}, p1{r, r, 0}, p2{0, r, 0};
    // Elevation of the conic (p0, 1), (p1, w), (p2, 1).
    const double w1 = (1 + 2 * w) / 3;
    s.weights = {1, w1, w1, 1};
    s.poles = {p0, (p0 * 1.0 + p1 * (2 * w)) / (1 + 2 * w), (p1 * (2 * w) + p2 * 1.0) / (1 + 2 * w), p2};
    return s;
}

// Looks down the z axis: drawing coordinates are the world's x and y.
SvgCamera plan_camera(SvgProjection projection = SvgProjection::Orthographic, double fov = 0) {
    return camera_look_at({0, 0, 1}, {0, 0, 0}, {0, 1, 0}, projection, fov);
}

// With angles a = -50 and e = 28 degrees, the eye direction is (cos e cos a, cos e sin a, sin e) =
// (0.5675, -0.6764, 0.4695). Right is (-sin a, cos a, 0), level with the ground, and a third view
// number of 0 selects the orthographic projection.
TEST(SvgCamera, DefaultViewAxes) {
    const SvgCamera c = camera_from_view({-50, 28, 0, false}, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(c.projection, SvgProjection::Orthographic);
    expect_near(c.eye - c.target, {0.5675, -0.6764, 0.4695});
    expect_near(c.right, {0.7660, 0.6428, 0});
    expect_near(c.up, {-0.3018, 0.3596, 0.8829});
}

// At 90 degrees the view direction is parallel to the world's up axis, which then cannot define
// the image's up. The result must follow the first angle instead: for 30 degrees it is (-0.866,
// -0.5, 0) from above and the opposite from below.
TEST(SvgCamera, LookingAlongTheUpAxis) {
    const double a = 30 * 0.017453292519943295;
    const SvgCamera above = camera_from_view({30, 90, 0, false}, {0, 0, 0}, {0, 0, 0});
    expect_near(above.up, {-std::cos(a), -std::sin(a), 0});
    const SvgCamera below = camera_from_view({30, -90, 0, false}, {0, 0, 0}, {0, 0, 0});
    expect_near(below.up, {std::cos(a), std::sin(a), 0});
    // A box of zero size must still leave the eye off the target: half of 60 degrees has a sine of
    // 0.5, so the distance is 1.1e-9 / 0.5 = 2.2e-9.
    const SvgCamera empty = camera_from_view({0, 0, 60, false}, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(empty.projection, SvgProjection::Perspective);
    EXPECT_NEAR(length(empty.eye), 1.1e-9 / std::sin(30 * 0.017453292519943295), 1e-20);
}

TEST(SvgCamera, PerspectiveNearPlane) {
    // Eye at z = 1 looking down; near = 0.001. The segment runs from z = 0 up to z = 2.
    const SvgCamera c = plan_camera(SvgProjection::Perspective, 90);
    // Both ends lie above the eye at z = 1, hence behind it, so nothing remains.
    EXPECT_TRUE(camera_project_segment(c, line_segment({0, 0, 1.5}, {1, 0, 3})).empty());
    const auto pieces = camera_project_segment(c, line_segment({0, 0, 0}, {0.5, 0, 2}));
    ASSERT_FALSE(pieces.empty());
    // The visible stretch ends just before the crossing at depth 0.001 (z = 0.999): its image
    // runs far out but stays finite, every piece in front of the eye.
    for (const auto& p : pieces) {
        for (const double w : p.weights) EXPECT_GT(w, 0);
    }
    EXPECT_NEAR(pieces.front().poles[0].x, 0, 1e-12);
    // At the crossing x is about 0.25, and dividing by a depth near 0.001 gives an image x in the
    // hundreds; 100 is a deliberately loose bound.
    EXPECT_GT(pieces.back().poles[3].x, 100);

    // Polylines: the crossing point is inserted just inside the visible side.
    const auto runs = camera_project_polyline(c, {{0, 0, 0}, {0, 0, 0.5}, {0.5, 0, 2}, {1, 0, 0}});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].size(), 3u);
    EXPECT_EQ(runs[1].size(), 2u);
    // One point makes no line, under either projection.
    EXPECT_TRUE(camera_project_polyline(c, {{0, 0, 0}}).empty());
    EXPECT_TRUE(camera_project_polyline(plan_camera(), {{0, 0, 0}}).empty());
}

TEST(SvgPath, DataText) {
    std::vector<PathCommand> commands = {{PathCommand::Kind::MoveTo, {Point2{10, 20}}},
                                         {PathCommand::Kind::LineTo, {Point2{30.5, 40}}},
                                         {PathCommand::Kind::CubicTo, {Point2{1, 2}, Point2{3, 4}, Point2{5, 6}}}};
    EXPECT_EQ(svg_path_data(commands), "M10,20L30.5,40C1,2 3,4 5,6");
    // A value that rounds to zero must not keep its minus sign.
    EXPECT_EQ(format_svg_number(-0.0004), "0");
    // 0.0625 is exact in binary, so it is a true tie at three decimals and goes to the even digit.
    EXPECT_EQ(format_svg_number(0.0625), "0.062");
    // The formatter lets NaN through as text, which is why the writer has to filter coordinates
    // beforehand.
    EXPECT_EQ(format_svg_number(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(SvgPath, CommandChoice) {
    // Spells each run as letters closed by a bar. The lookup relies on the kinds being numbered
    // MoveTo, LineTo, CubicTo from 0.
    const auto kinds = [](const std::vector<std::vector<PathCommand>>& runs) {
        std::string out;
        for (const auto& run : runs) {
            for (const auto& c : run) out += "MLC"[static_cast<int>(c.kind)];
            out += '|';
        }
        return out;
    };
    const auto project = [](const BezierSegment& s, const SvgCamera& c) { return camera_project_segment(c, s); };
    const SvgCamera ortho = plan_camera();
    // A closed loop whose inner points stay within tm is a zero-length line; farther, a cubic.
    BezierSegment closed;
    closed.poles = {Vec3{0, 0, 0}, Vec3{0.001, 0, 0}, Vec3{0, 0.001, 0}, Vec3{0, 0, 0}};
    closed.weights = {1, 1, 1, 1};
    EXPECT_EQ(kinds(svg_segment_runs(project(closed, ortho), 0.01, false, SvgProjection::Orthographic)), "ML|");
    closed.poles[1] = {1, 0, 0};
    EXPECT_EQ(kinds(svg_segment_runs(project(closed, ortho), 0.01, false, SvgProjection::Orthographic)), "MC|");
    // A rational arc is approximated by plain cubics within tm at every sample.
    const BezierSegment arc = quarter_arc(100);
    const auto runs = svg_segment_runs(project(arc, ortho), 0.001, false, SvgProjection::Orthographic);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GT(runs[0].size(), 2u);
    std::vector<std::array<Point2, 3>> pieces;
    rational_to_cubics(project(arc, ortho)[0], 0.001, 0, pieces);
    // The extra command is the MoveTo that opens the run; each piece adds one cubic.
    EXPECT_EQ(pieces.size() + 1, runs[0].size());
    // Under perspective, a cubic at constant depth goes the rational way but needs one piece.
    BezierSegment flat;
    // All poles share z = 0 and so the same depth, which makes the projected weights equal. A
    // tolerance as small as 1e-6 shows that the single piece is an exact fit, not a loose one.
    flat.poles = {Vec3{0, 0, 0}, Vec3{1, 1, 0}, Vec3{2, -1, 0}, Vec3{3, 0, 0}};
    flat.weights = {1, 1, 1, 1};
    const SvgCamera persp = plan_camera(SvgProjection::Perspective, 60);
    EXPECT_EQ(kinds(svg_segment_runs(project(flat, persp), 1e-6, false, SvgProjection::Perspective)), "MC|");
    // Gaps: within tm one path, beyond it two.
    const std::vector<BezierSegment> two = {line_segment({0, 0, 0}, {1, 0, 0}), line_segment({1.25, 0, 0}, {2, 0, 0})};
    EXPECT_EQ(kinds(svg_segment_runs(two, 0.25, false, SvgProjection::Orthographic)), "MLL|");
    EXPECT_EQ(kinds(svg_segment_runs(two, 0.24, false, SvgProjection::Orthographic)), "ML|ML|");
    // Flattened: lines only.
    const auto flattened = kinds(svg_segment_runs({arc}, 0.01, true, SvgProjection::Orthographic));
    EXPECT_EQ(flattened.find('C'), std::string::npos);
    EXPECT_GT(flattened.size(), 10u);
}

// Setting the camera directly keeps the world box out of the result, so expected coordinates
// depend on the canvas fit alone.
SvgDocument plan_document() {
    SvgDocument d;
    d.camera = plan_camera();
    return d;
}

TEST(SvgWriter, EmptyDocumentAndBackground) {
    SvgDocument d = plan_document();
    d.width = 200;
    d.height = 100.5;
    // The channels 0 and 16 check that each is padded to two hex digits.
    d.background = SvgRgb{255, 0, 16};
    EXPECT_EQ(write_svg_document(d),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100.5\" width=\"200\" height=\"100.5\">\n"
              "<rect width=\"100%\" height=\"100%\" fill=\"#ff0010\"/>\n"
              "</svg>\n");
    // A default document has neither camera nor view and must fail before any text is made.
    SvgDocument neither;
    EXPECT_THROW(write_svg_document(neither), InternalFault);
}

TEST(SvgWriter, FitAndGroupLines) {
    SvgDocument d = plan_document();
    SvgGroup& g = svg_add_group(d, "a&\"<>'b", SvgStroke{{2, 0.5}, 1.5, {0, 0x80, 0xff}});
    // Zero is a valid node and must not be mistaken for an unset one.
    g.node = 0;
    g.name = "n";
    // The box is 2 by 1, and the default margin adds a tenth, so the scale is 1000 / 2.2 =
    // 454.545. Centred at (500, 500), x runs from 45.455 to 954.545, while y falls from 727.273 to
    // 272.727 as the line rises.
    svg_group_extend_paths(g, {line_segment({0, 0, 0}, {2, 1, 0})});
    // A group without geometry still gets its element, so its id can be found in the output.
    svg_add_group(d, "empty", SvgStroke{});
    EXPECT_EQ(write_svg_document(d),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 1000\" width=\"1000\" height=\"1000\">\n"
              "<g id=\"a&amp;&quot;&lt;>'b\" data-name=\"n\" data-node=\"0\" fill=\"none\" stroke=\"#0080ff\" "
              "stroke-width=\"1.5\" stroke-dasharray=\"2 0.5\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n"
              "<path d=\"M45.455,727.273L954.545,272.727\"/>\n"
              "</g>\n"
              "<g id=\"empty\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" stroke-linecap=\"round\" "
              "stroke-linejoin=\"round\">\n"
              "</g>\n"
              "</svg>\n");
    // A single point lands on the canvas centre.
    SvgDocument point = plan_document();
    // Both extents are 0, so the fit works from its 1e-12 floor and centring alone decides the
    // position.
    svg_group_extend_paths(svg_add_group(point, "p", SvgStroke{}), {line_segment({3, 4, 0}, {3, 4, 0})});
    EXPECT_NE(write_svg_document(point).find("<path d=\"M500,500L500,500\"/>"), std::string::npos);
}

TEST(SvgWriter, HostileContent) {
    SvgDocument d = plan_document();
    // The explicit length keeps the embedded zero byte, which would otherwise end the string after
    // "y".
    SvgGroup& g = svg_add_group(d, std::string("x\x01y\0z\xff", 6), SvgStroke{});
    g.name = "\xef\xbf\xbe";  // U+FFFE
    const double nan = std::numeric_limits<double>::quiet_NaN();
    svg_group_extend_paths(g, {line_segment({0, 0, 0}, {1, 1, 0}), line_segment({nan, 0, 0}, {1, 1, 0}),
                               line_segment({0, 0, 0}, {std::numeric_limits<double>::infinity(), 1, 0})});
    // The NaN cuts this line in two: the lone first point is dropped and the stretch from (1, 0)
    // to (1, 2) survives.
    g.polylines = {{{0, 0, 0}, {nan, 0, 0}, {1, 0, 0}, {1, 2, 0}}};
    // A tolerance that would ask for millions of points is floored relative to the canvas.
    d.tolerance = 1e-300;
    // Flattening makes the number of points depend on the tolerance, here raised to 1e-6 * 1000 =
    // 0.001 canvas units; the size limit below would catch a missing floor.
    d.flatten = true;
    svg_group_extend_paths(g, {quarter_arc(1)});
    const std::string text = write_svg_document(d);
    EXPECT_EQ(text.find("NaN"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    EXPECT_NE(text.find("<g id=\"x\ufffdy\ufffdz\ufffd\" data-name=\"\ufffd\""), std::string::npos);
    EXPECT_LT(text.size(), 200000u);
    EXPECT_NE(text.find("<path d=\"M"), std::string::npos);
}

// Node 0 (hidden) holds node 1; node 2 instances the hidden definition 3; node 4 has no edges.
Scene line_scene() {
    Scene s;
    for (std::uint64_t i = 0; i < 5; ++i) s.nodes.push_back(scene_node(i, i != 0 && i != 2));
    s.nodes[0].visible = 0;
    s.nodes[0].children = {1};
    s.nodes[1].parent = 0;
    s.nodes[2].instance_of = 3;
    s.nodes[2].transform = Transform::translation({10, 0, 0});
    s.nodes[3].visible = 0;
    s.nodes[3].name = "def";
    std::vector<std::optional<BezierList>> edges(5);
    // Node 2 has no edges of its own and draws only through its definition, node 3.
    for (const int i : {1, 3}) edges[i] = BezierList{line_segment({0, 0, 0}, {1, 0, 0})};
    GeometryTable table = geometry_table_new(std::vector<MeshSource>(5), "test");
    s.source = std::make_unique<GeometryTable>(geometry_table_with_edges(std::move(table), std::move(edges)));
    return s;
}

TEST(SvgScene, VisibleDrawablePlacements) {
    Scene s = line_scene();
    const SvgDocument d = render_scene_svg(s, {-50, 28, 0, false}, {}, SvgStroke{}, SvgPage{});
    const auto placements = scene_placements(s);
    ASSERT_EQ(d.groups.size(), 1u);  // the hidden parent hides node 1; node 4 draws nothing
    const auto& g = d.groups[0];
    // The group names the definition that supplied the geometry, although the placement is
    // selected as node 2.
    EXPECT_EQ(g.node, 3u);
    EXPECT_EQ(g.name, "def");
    // The id uses the position in the full placement list, not the node or group number, so it has
    // to be searched for.
    std::size_t k = 0;
    while (k < placements.size() && placements[k].select != 2) ++k;
    EXPECT_EQ(g.id, "placement-" + std::to_string(k));
    EXPECT_EQ(g.paths[0].poles[0].x, 10);  // placed by the instance

    // Showing the parent reveals node 1 as well, giving two groups; the options in the next check
    // then leave none.
    s.nodes[0].visible = 1;
    EXPECT_EQ(render_scene_svg(s, {}, {}, SvgStroke{}, SvgPage{}).groups.size(), 2u);
    EXPECT_TRUE(render_scene_svg(s, {}, {false, true, true}, SvgStroke{}, SvgPage{}).groups.empty());
}

TEST(SvgScene, NodeDrawing) {
    Scene s = line_scene();
    const auto instance = render_node_svg(s, 2, {}, {}, SvgStroke{}, SvgPage{});
    ASSERT_TRUE(instance);
    ASSERT_EQ(instance->groups.size(), 1u);
    EXPECT_EQ(instance->groups[0].id, "node-2");
    EXPECT_FALSE(instance->groups[0].node);
    // The same instance starts at x = 10 in a scene drawing; drawn alone, its own translation is
    // left out.
    EXPECT_EQ(instance->groups[0].paths[0].poles[0].x, 0);  // the node's own coordinates
    // A node without edges succeeds with one empty group, whereas the nodes below return an error.
    const auto empty = render_node_svg(s, 4, {}, {}, SvgStroke{}, SvgPage{});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->groups[0].paths.empty());
    EXPECT_EQ(render_node_svg(s, 0, {}, {}, SvgStroke{}, SvgPage{}).error(), "svg: no node 0");
    EXPECT_EQ(render_node_svg(s, 9, {}, {}, SvgStroke{}, SvgPage{}).error(), "svg: no node 9");
}

// What we write parses as XML (xmllint, when installed).
TEST(SvgClients, XmllintAcceptsWhatWeWrite) {
    if (std::system("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    Scene s = line_scene();
    s.nodes[0].visible = 1;
    // The twelve bytes mix markup characters, a control byte, 0x7f, which XML allows, and a
    // two-byte lead with nothing after it.
    s.nodes[3].name = std::string("a&b<c>\"d'\x01\x7f\xc3", 12);
    SvgPage page;
    page.background = SvgRgb{1, 2, 3};
    const std::string text = write_svg_document(render_scene_svg(s, {-50, 28, 40, true}, {}, SvgStroke{}, page));
    // The process id keeps test runs going on at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("quillmont-svg-" + std::to_string(getpid()) + ".svg");
    ASSERT_TRUE(write_svg_file(path.string(), text));
    EXPECT_EQ(std::system(("xmllint --noout '" + path.string() + "'").c_str()), 0) << text;
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace quillmont
