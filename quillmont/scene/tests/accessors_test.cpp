// The document accessors: flattening tolerances, edge colours and the surface-body rule.

#include <gtest/gtest.h>

#include "quillmont/scene/accessors.hpp"
#include "scene_fixtures.hpp"

namespace quillmont {
namespace {

// A source of edge polylines, styles, a style table, optional bounds and Bezier lines.
class LineSource final : public SceneSource {
public:
    std::optional<std::vector<Polyline>> polylines;
    std::optional<std::vector<EdgeStyle>> styles;
    std::optional<StyleTable> table;
    std::optional<SceneBox> box;
    std::optional<std::vector<BezierSegment>> edges;
    bool surface_body = false;

    const Mesh* mesh(std::uint64_t) override { return nullptr; }
    const std::vector<BezierSegment>* curve_beziers(std::uint64_t) override { return edges ? &*edges : nullptr; }
    const std::vector<BezierSegment>* edge_beziers(std::uint64_t) override { return edges ? &*edges : nullptr; }
    const std::vector<Polyline>* edge_polylines(std::uint64_t) override { return polylines ? &*polylines : nullptr; }
    bool is_surface_body(std::uint64_t) override { return surface_body; }
    const std::vector<EdgeStyle>* edge_styles(std::uint64_t) override { return styles ? &*styles : nullptr; }
    const StyleTable* style_table(std::uint64_t) override { return table ? &*table : nullptr; }
    const std::vector<BezierSegment>* isocurve_beziers(std::uint64_t) override { return nullptr; }
    const std::vector<Vec3>* points(std::uint64_t) override { return nullptr; }
    void forget_all() override {}
    bool is_meshed(std::uint64_t) override { return false; }
    void forget(std::uint64_t) override {}
    std::vector<std::uint32_t> take_mesh_indices(std::uint64_t) override { return {}; }
    std::optional<std::uint64_t> triangle_estimate(std::uint64_t) override { return std::nullopt; }
    const std::vector<GpuSurfacePatch>* surfaces(std::uint64_t) override { return nullptr; }
    std::optional<SceneBrep> brep(std::uint64_t) override { return std::nullopt; }
    const SceneBox* bounds(std::uint64_t) override { return box ? &*box : nullptr; }
    std::optional<Mesh> surface_proxy_mesh(std::uint64_t, std::uint64_t) override { return std::nullopt; }
    std::string_view generator(std::uint64_t) override { return "lines"; }
    std::vector<std::string> geometry_diagnostics() override { return {"one"}; }
};

Scene line_scene(std::unique_ptr<LineSource> source) {
    Scene s;
    s.nodes.push_back(testing::scene_node(0));
    s.source = std::move(source);
    return s;
}

const Rgba kRed{1, 0, 0, 1};
const Rgba kUnset{-1, -1, -1, -1};

TEST(NodeEdgeColors, PairStylesWithTheTable) {
    const Polyline line{{0, 0, 0}, {1, 0, 0}};
    const struct {
        bool has_table;
        std::vector<EdgeStyle> styles;
        std::vector<Rgba> expected;
    } cases[] = {
        {false, {{1, 5}, {1, 5}}, {}},                    // no table
        {true, {{1, 5}, {1, 6}}, {kRed, kUnset}},         // one known, one unknown key
        {true, {{1, 6}, {0, 5}}, {}},                     // nothing known (kind 0 has no colour)
        {true, {{1, 5}, {1, 5}, {1, 5}}, {}},             // three styles for two polylines
    };
    for (const auto& c : cases) {
        auto src = std::make_unique<LineSource>();
        src->polylines = std::vector<Polyline>{line, line};
        src->styles = c.styles;
        if (c.has_table) src->table = StyleTable{{5, kRed}};
        const Scene s = line_scene(std::move(src));
        EXPECT_EQ(node_edge_colors(s, 0), c.expected);
        const auto [polylines, colors] = node_edge_polylines(s, 0);
        EXPECT_EQ(polylines.size(), 2u);
        EXPECT_EQ(colors, c.expected);
    }
}

// With a straight control polygon bent sideways by h, the flattening splits exactly while the
// midpoint's distance 0.75 h is above the tolerance: the split count shows the tolerance used.
std::size_t points_for(const Scene& s, double h, double chord) {
    BezierSegment seg = straight_cubic({0, 0, 0}, {chord, 0, 0});
    seg.poles[1].y = h;
    seg.poles[2].y = h;
    auto& src = static_cast<LineSource&>(*s.source);
    src.edges = std::vector<BezierSegment>{seg};
    return node_curve_polylines(s, 0).at(0).size();
}

TEST(BeziersToPolylines, ToleranceFromTheBoxOrTheChord) {
    auto src = std::make_unique<LineSource>();
    LineSource& ref = *src;
    const Scene s = line_scene(std::move(src));
    // No bounds, chord 2: tolerance 0.002. A bend of 0.75 h = 0.0015 stays one piece.
    EXPECT_EQ(points_for(s, 0.002, 2.0), 2u);
    EXPECT_GT(points_for(s, 0.004, 2.0), 2u);
    // Ends that coincide: tolerance 1e-9.
    EXPECT_EQ(points_for(s, 1e-9, 0.0), 2u);
    EXPECT_GT(points_for(s, 1e-8, 0.0), 2u);
    // A box of diagonal 200: tolerance 0.2 for every segment.
    ref.box = SceneBox{{0, 0, 0}, {200, 0, 0}};
    EXPECT_EQ(points_for(s, 0.2, 2.0), 2u);
    // A box of zero size falls back to the chord.
    ref.box = SceneBox{{1, 1, 1}, {1, 1, 1}};
    EXPECT_GT(points_for(s, 0.004, 2.0), 2u);
    ref.edges.reset();
    EXPECT_TRUE(node_curve_polylines(s, 0).empty());
    EXPECT_TRUE(beziers_to_polylines(*s.source, 0, nullptr).empty());
}

TEST(DocSource, SurfaceEdgesOnlyForSurfaceBodiesAndEmptyPolylinesStayEmpty) {
    auto src = std::make_unique<LineSource>();
    src->edges = std::vector<BezierSegment>{straight_cubic({0, 0, 0}, {1, 0, 0})};
    src->polylines = std::vector<Polyline>{};
    LineSource& ref = *src;
    const Scene s = line_scene(std::move(src));
    EXPECT_EQ(doc_source_surface_edge_beziers(s, 0), nullptr);
    ref.surface_body = true;
    EXPECT_NE(doc_source_surface_edge_beziers(s, 0), nullptr);
    // Present but empty polylines: the Bezier edges are not flattened instead.
    EXPECT_TRUE(node_edge_polylines(s, 0).first.empty());
    ref.polylines.reset();
    EXPECT_EQ(node_edge_polylines(s, 0).first.size(), 1u);
    EXPECT_EQ(doc_source_geometry_diagnostics(s), std::vector<std::string>{"one"});
    const Scene empty;
    EXPECT_EQ(doc_source_mesh(empty, 0), nullptr);
}

}  // namespace
}  // namespace quillmont
