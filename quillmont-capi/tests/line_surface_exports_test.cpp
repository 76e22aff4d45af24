// Lines, surfaces, bounds, collision shapes and queries through the exports: the packing rules
// on hand-made sources, the caches' reuse, and, on corpus bodies, surface picks, proxy meshes
// and placed bounds held against the bodies' own meshes.

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-capi/document.hpp"
#include "quillmont/scene/accessors.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::capi {
namespace {

// A source that hands out exactly what a test puts in it.
struct FakeNode {
    // Left unset, the source answers null, meaning the node has no such data; set to an empty
    // vector, it would answer a pointer to an empty list instead. The same holds for the other
    // optionals here.
    std::optional<std::vector<Polyline>> edge_polylines;
    // One entry per edge, in the order of edge_polylines. The second number is the key looked up
    // in the style table; the tests expect no colour when the first is 0.
    std::optional<std::vector<EdgeStyle>> edge_styles;
    std::optional<std::vector<BezierSegment>> curves, edges, isocurves;
    bool surface_body = false;
};

// Answers the line queries from the vectors a test fills in; the mesh, surface, bounds and solid
// queries report nothing, so whatever the line exports return comes from those vectors.
class FakeSource final : public SceneSource {
public:
    // Indexed by node number. The source hands out pointers into these elements, so fill and
    // resize the vector before the source goes into a scene, not afterwards.
    std::vector<FakeNode> nodes;
    StyleTable table;

    const Mesh* mesh(std::uint64_t) override { return nullptr; }
    const std::vector<BezierSegment>* curve_beziers(std::uint64_t n) override { return opt(at(n).curves); }
    const std::vector<BezierSegment>* edge_beziers(std::uint64_t n) override { return opt(at(n).edges); }
    const std::vector<Polyline>* edge_polylines(std::uint64_t n) override { return opt(at(n).edge_polylines); }
    bool is_surface_body(std::uint64_t n) override { return at(n).surface_body; }
    const std::vector<EdgeStyle>* edge_styles(std::uint64_t n) override { return opt(at(n).edge_styles); }
    // The node number is ignored: all nodes share one table.
    const StyleTable* style_table(std::uint64_t) override { return &table; }
    const std::vector<BezierSegment>* isocurve_beziers(std::uint64_t n) override { return opt(at(n).isocurves); }
    const std::vector<Vec3>* points(std::uint64_t) override { return nullptr; }
    void forget_all() override {}
    bool is_meshed(std::uint64_t) override { return false; }
    void forget(std::uint64_t) override {}
    std::vector<std::uint32_t> take_mesh_indices(std::uint64_t) override { return {}; }
    std::optional<std::uint64_t> triangle_estimate(std::uint64_t) override { return std::nullopt; }
    const std::vector<GpuSurfacePatch>* surfaces(std::uint64_t) override { return nullptr; }
    std::optional<SceneBrep> brep(std::uint64_t) override { return std::nullopt; }
    const SceneBox* bounds(std::uint64_t) override { return nullptr; }
    std::optional<Mesh> surface_proxy_mesh(std::uint64_t, std::uint64_t) override { return std::nullopt; }
    std::string_view generator(std::uint64_t) override { return "fake"; }
    std::vector<std::string> geometry_diagnostics() override { return {}; }

private:
    // Throws std::out_of_range for a node without a slot, so size the vector to the scene's node
    // count first.
    FakeNode& at(std::uint64_t n) { return nodes.at(n); }
    template <class T>
    static const T* opt(const std::optional<T>& v) {
        // The address lies inside the stored optional, so it holds for as long as the source lives
        // and the optional is not reassigned.
        return v ? &*v : nullptr;
    }
};

// Owns one open document and closes it on destruction. The declared move constructor removes
// copying and assignment, so two handles cannot close the same document by accident. An empty or
// moved-from handle passes null to quillmont_close.
struct Handle {
    QuillmontDocument* handle = nullptr;
    Handle() = default;
    // Ownership leaves the unique_ptr here; from now on the destructor's quillmont_close is what
    // frees the document.
    explicit Handle(std::unique_ptr<Document> d) : handle(reinterpret_cast<QuillmontDocument*>(d.release())) {}
    // The source must be left null, or both destructors would close the same document.
    Handle(Handle&& o) noexcept : handle(std::exchange(o.handle, nullptr)) {}
    ~Handle() { quillmont_close(handle); }
    // Lets a Handle stand directly as the argument of a C call. The pointer is borrowed: it must
    // not be kept beyond the Handle's life.
    operator QuillmontDocument*() const { return handle; }
};

// Builds a flat scene of n root nodes named n0, n1 and so on, all marked as having geometry. Tests
// adjust parents, names or transforms on the result before opening it; n = 0 gives an empty scene.
Scene scene_of(std::size_t n, std::unique_ptr<SceneSource> source) {
    Scene scene;
    for (std::size_t i = 0; i < n; ++i) {
        SceneNode node;
        // The index equals the position in the vector, so a test's node numbers and the slots of
        // its source line up.
        node.index = i;
        node.has_geometry = 1;
        node.name = "n" + std::to_string(i);
        scene.nodes.push_back(node);
        scene.roots.push_back(i);
    }
    scene.source = std::move(source);
    return scene;
}

// Consumes the scene and wraps it as a C handle. With preset 0 the surface matrix comes out as
// identity, so the coordinates a test puts in can be compared directly with those it reads back.
Handle open_scene(Scene scene) { return Handle(document_new(std::move(scene), *convention_preset(0), std::nullopt)); }

const Rgba kRed{1, 0, 0, 1};
const Rgba kBlue{0, 0, 1, 1};

// Polylines of fewer than two points are left out, and the colours have to stay in step with the
// ones kept. When colours cannot be matched to the edges, the lines still come out, without
// colours.
TEST(LineExports, PolylinesDropShortOnesWithTheirColours) {
    auto source = std::make_unique<FakeSource>();
    // Keys 2 and 7, used below, are absent on purpose.
    source->table = {{1, kRed}, {3, kBlue}};
    const Polyline two{{0, 0, 0}, {1, 0, 0}};
    const Polyline one{{5, 5, 5}};
    const Polyline three{{0, 0, 0}, {0, 1, 0}, {0, 1, 1}};
    // Node 3 keeps all its optionals unset and serves as the node without any edges.
    source->nodes.resize(4);
    // 0: a one-point edge between coloured ones; 1: three edges, two styles; 2: no known colour.
    source->nodes[0].edge_polylines = {{two, one, three}};
    // Key 2 has no colour, but it belongs to the one-point edge that is dropped, so both remaining
    // edges are coloured and the colours are still delivered.
    source->nodes[0].edge_styles = {{{1, 1}, {1, 2}, {1, 3}}};
    source->nodes[1].edge_polylines = {{two, three, two}};
    // Two styles cannot be assigned to three edges, so the expected answer is no colours at all
    // rather than a partial list.
    source->nodes[1].edge_styles = {{{1, 1}, {1, 3}}};
    source->nodes[2].edge_polylines = {{two, three}};
    // Key 7 is not in the table. The second entry names key 1, which is red, but its leading 0
    // keeps it from counting.
    source->nodes[2].edge_styles = {{{1, 7}, {0, 1}}};
    Handle d = open_scene(scene_of(4, std::move(source)));

    const PolylineView e0 = quillmont_node_edges(d, 0);
    ASSERT_EQ(e0.polyline_count, 2u);
    // Two points of the first line plus three of the last; the dropped line's single point is gone
    // from the packed array as well.
    EXPECT_EQ(e0.point_count, 5u);
    EXPECT_EQ(e0.counts[0], 2u);
    EXPECT_EQ(e0.counts[1], 3u);
    // Points are packed as three floats each without gaps between lines. Point 4 is the end of the
    // second line, {0, 1, 1}, so element 14 is its z.
    EXPECT_EQ(e0.points[3 * 4 + 2], 1.0f);
    const ColorView c0 = quillmont_node_edge_colors(d, 0);
    ASSERT_EQ(c0.count, 2u);
    EXPECT_EQ(c0.colors[0], 1.0f);  // red, then blue: the dropped edge's colour went with it
    // Four floats per colour: elements 4 to 7 are the second colour, and element 6 is its blue
    // channel.
    EXPECT_EQ(c0.colors[6], 1.0f);
    // An equal pointer shows that the second call reuses the packed array instead of building
    // another, so a pointer from an earlier call is still the current one.
    EXPECT_EQ(quillmont_node_edges(d, 0).points, e0.points);

    EXPECT_EQ(quillmont_node_edges(d, 1).polyline_count, 3u);
    EXPECT_EQ(quillmont_node_edge_colors(d, 1).colors, nullptr);
    EXPECT_EQ(quillmont_node_edges(d, 2).polyline_count, 2u);
    EXPECT_EQ(quillmont_node_edge_colors(d, 2).count, 0u);
    // Nothing at all, and neutral answers for bad arguments.
    EXPECT_EQ(quillmont_node_edges(d, 3).points, nullptr);
    // One past the last node. The source itself would throw for this number, yet the C caller has
    // to see a plain empty view.
    EXPECT_EQ(quillmont_node_edges(d, 4).points, nullptr);
    EXPECT_EQ(quillmont_node_edges(nullptr, 0).points, nullptr);
}

// A rational cubic with four poles and four weights. Values such as 0.1 and 1/3 have no exact
// binary form and round differently in float and double, so the comparison of the two precisions
// below is a real one.
BezierSegment arc_segment() {
    BezierSegment s;
    s.poles = {Vec3{1, 0, 0}, Vec3{1, 0.1, 0}, Vec3{0.1, 1, 0}, Vec3{0, 1, 0.3333333333333333}};
    s.weights = {1.0, 0.7071067811865476, 0.7071067811865476, 1.0};
    return s;
}

TEST(LineExports, BeziersInBothPrecisionsAndSurfaceBodyEdges) {
    auto source = std::make_unique<FakeSource>();
    source->nodes.resize(3);
    source->nodes[0].curves = {{arc_segment(), arc_segment()}};
    source->nodes[0].isocurves = {{arc_segment()}};
    source->nodes[1].edges = {{arc_segment()}};
    source->nodes[2].edges = {{arc_segment(), arc_segment()}};
    // The one difference in kind between nodes 1 and 2: both have edge segments, but this flag
    // decides whether the surface export hands them out.
    source->nodes[2].surface_body = true;
    Handle d = open_scene(scene_of(3, std::move(source)));

    const BezierView c32 = quillmont_node_curve_beziers(d, 0);
    const BezierView64 c64 = quillmont_node_curve_beziers64(d, 0);
    ASSERT_EQ(c32.segment_count, 2u);
    ASSERT_EQ(c64.segment_count, 2u);
    // Two segments of four poles with three coordinates make 24 numbers, and the eight weights
    // follow in an array of their own. The float view must be exactly the rounded double view.
    for (int k = 0; k < 24; ++k) EXPECT_EQ(c32.points[k], static_cast<float>(c64.points[k]));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(c32.weights[k], static_cast<float>(c64.weights[k]));
    EXPECT_EQ(quillmont_node_isocurve_beziers(d, 0).segment_count, 1u);
    EXPECT_EQ(quillmont_node_isocurve_beziers64(d, 0).segment_count, 1u);
    EXPECT_GE(quillmont_node_isocurves(d, 0).polyline_count, 1u);

    // Curves flatten into polylines but never carry colours.
    const PolylineView curves = quillmont_node_curves(d, 0);
    EXPECT_EQ(curves.polyline_count, 2u);
    // Two straight chords would need four points; more than that shows the arcs were really
    // subdivided.
    EXPECT_GT(curves.point_count, 4u);
    // Node 1 has edge segments but no curves: the curve export does not fall back on edges.
    EXPECT_EQ(quillmont_node_curve_beziers(d, 1).points, nullptr);

    // Edge segments of a node that is not a surface body stay out of the surface export.
    EXPECT_EQ(quillmont_node_edge_beziers(d, 1).segment_count, 1u);
    EXPECT_EQ(quillmont_node_surface_edge_beziers(d, 1).points, nullptr);
    const BezierView surface = quillmont_node_surface_edge_beziers(d, 2);
    EXPECT_EQ(surface.segment_count, 2u);
    // Both exports hand out the same packed array for a surface body, not two copies.
    EXPECT_EQ(quillmont_node_edge_beziers(d, 2).points, surface.points);
    EXPECT_EQ(quillmont_node_edge_beziers64(d, 2).segment_count, 2u);
}

// Corner k takes the high x, y or z where bit 0, 1 or 2 of k is set: corner 5 (binary 101) is
// (hi.x, lo.y, hi.z). The twelve triangles form a closed shell wound outwards, given lo below hi
// on each axis.
Mesh box_mesh(Vec3 lo, Vec3 hi) {
    Mesh m;
    for (int k = 0; k < 8; ++k) {
        m.positions.push_back({(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z});
    }
    m.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return m;
}

// Four alternate corners of a cube from -1 to 1. All four are extreme points, so a convex hull of
// it must keep 4 vertices and 4 triangles, the 12 indices expected later.
Mesh tetrahedron() {
    Mesh m;
    m.positions = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    m.indices = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    return m;
}

// A square trimmed out of a plane. The outer loop is in the surface's parameters, and u_max and
// v_max must match it; the lower limits stay at their defaults.
GpuSurfacePatch plane_patch(double size) {
    GpuSurfacePatch p;
    p.outer = {{0, 0}, {size, 0}, {size, size}, {0, size}};
    // With the default frame, parameters u and v are expected to come out as x and y at z = 0,
    // which is what the pick and bounds figures below rely on.
    p.surface = Surface{Surface::Plane{Frame{}}};
    p.u_max = size;
    p.v_max = size;
    return p;
}

// 0: a closed 4 x 2 x 1 box mesh, placed at +10 in x; 1: a plane patch of side 2, no mesh;
// 2: a tetrahedron; 3: no geometry.
Handle surface_fixture() {
    // One slot per node. A slot left empty means that node has no mesh, so nodes 1 and 3 have
    // none.
    std::vector<MeshSource> meshes(4);
    meshes[0] = [] { return box_mesh({0, 0, 0}, {4, 2, 1}); };
    meshes[2] = tetrahedron;
    std::vector<SurfaceSource> surfaces(4);
    surfaces[1] = [] { return std::optional<std::vector<GpuSurfacePatch>>({plane_patch(2.0)}); };
    // The mesh table is built first and then extended with the surface sources; both vectors are
    // indexed by the same node numbers.
    auto table = std::make_unique<GeometryTable>(
        geometry_table_with_surface_sources(geometry_table_new(std::move(meshes), "mesh"), std::move(surfaces)));
    Scene scene = scene_of(4, std::move(table));
    // Undoes the flag that scene_of sets on all nodes.
    scene.nodes[3].has_geometry = 0;
    // The placement must show in the scene's bounds but not in the node's own, which stay in local
    // coordinates.
    scene.nodes[0].transform = Transform::translation({10, 0, 0});
    return open_scene(std::move(scene));
}

TEST(SurfaceExports, PatchesPicksAndProxyMeshes) {
    Handle d = surface_fixture();
    const SurfacesView v = quillmont_node_surfaces(d, 1);
    ASSERT_EQ(v.patch_count, 1u);
    EXPECT_EQ(v.patches[0].kind, 0u);
    EXPECT_EQ(v.loop_count, 1u);
    EXPECT_EQ(v.loop_point_count, 4u);
    EXPECT_EQ(v.loops[1], 4u);
    EXPECT_EQ(quillmont_node_surfaces(d, 1).patches, v.patches);
    EXPECT_EQ(quillmont_node_surfaces(d, 0).patches, nullptr);
    EXPECT_EQ(quillmont_node_surfaces(d, 3).patch_count, 0u);

    const double from[3] = {0.5, 1.5, 3.0};
    const double to[3] = {0.5, 1.5, -3.0};
    // Filled with a value that is no correct coordinate, so a pick that reports success without
    // writing the point would fail the checks below.
    double hit[3] = {7, 7, 7};
    ASSERT_TRUE(quillmont_node_surface_pick(d, 1, from, to, hit));
    // The segment runs straight down at x = 0.5, y = 1.5, inside the square of side 2, and meets
    // its plane at z = 0.
    EXPECT_NEAR(hit[0], 0.5, 1e-9);
    EXPECT_NEAR(hit[1], 1.5, 1e-9);
    EXPECT_NEAR(hit[2], 0.0, 1e-9);
    // At x = 2.5 the segment still crosses the infinite plane but outside the trimmed square, so
    // it must miss.
    const double outside[3] = {2.5, 0.5, 3.0};
    const double outside_end[3] = {2.5, 0.5, -3.0};
    EXPECT_FALSE(quillmont_node_surface_pick(d, 1, outside, outside_end, hit));
    EXPECT_FALSE(quillmont_node_surface_pick(d, 1, from, to, nullptr));
    EXPECT_FALSE(quillmont_node_surface_pick(d, 0, from, to, hit));

    // The first resolution asked for stays.
    const MeshView p4 = quillmont_node_surface_proxy_mesh(d, 1, 4);
    // Four divisions each way give 5 x 5 vertices and 16 cells of two triangles, or 96 indices.
    EXPECT_EQ(p4.vertex_count, 25u);
    EXPECT_EQ(p4.index_count, 4u * 4u * 6u);
    // A fresh mesh at 16 divisions would have 17 x 17 = 289 vertices; getting 25 at the same
    // address shows the cached one is returned. A host wanting another resolution cannot get it by
    // asking again.
    const MeshView p16 = quillmont_node_surface_proxy_mesh(d, 1, 16);
    EXPECT_EQ(p16.positions, p4.positions);
    EXPECT_EQ(p16.vertex_count, 25u);
    EXPECT_EQ(quillmont_node_surface_proxy_mesh(d, 0, 4).positions, nullptr);

    // The patch's trimmed boundary as lines.
    const PolylineView edges = quillmont_node_surface_edges(d, 1);
    EXPECT_GE(edges.polyline_count, 1u);
    EXPECT_EQ(quillmont_node_surface_edges(d, 1).points, edges.points);
    EXPECT_EQ(quillmont_node_surface_edges(d, 0).points, nullptr);
    const ColorView edge_colors = quillmont_node_surface_edge_colors(d, 1);
    // Colours are all or nothing: either none, or exactly one per polyline so that the two arrays
    // can be walked together.
    EXPECT_TRUE(edge_colors.count == 0 || edge_colors.count == edges.polyline_count);
    EXPECT_EQ(quillmont_node_surface_isocurves(d, 0).points, nullptr);

    float m[16];
    quillmont_surface_matrix(d, m);
    // Elements 0, 5, 10 and 15, the multiples of 5, are the diagonal of a 4 x 4 matrix.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(m[k], (k % 5 == 0) ? 1.0f : 0.0f);
}

TEST(SurfaceExports, NodePlacedAndSceneBounds) {
    Handle d = surface_fixture();
    const Bounds b0 = quillmont_node_bounds(d, 0);
    // The box's own extent of 4, not 14: the node's transform is not applied here.
    EXPECT_EQ(b0.max[0], 4.0f);
    EXPECT_EQ(b0.max[2], 1.0f);
    EXPECT_EQ(quillmont_node_bounds64(d, 0).max[1], 2.0);
    // A mesh-only node has a box but no placed (surface) bounds.
    const Bounds none = quillmont_node_bounds_placed(d, 0, nullptr);
    // Missing bounds come back as zeros, so a host cannot tell them from a point box at the origin
    // by the numbers alone.
    EXPECT_EQ(none.min[0], 0.0f);
    EXPECT_EQ(none.max[0], 0.0f);
    // A null matrix leaves the surfaces where they are.
    const Bounds64 plane = quillmont_node_bounds_placed64(d, 1, nullptr);
    EXPECT_NEAR(plane.max[0], 2.0, 1e-9);
    EXPECT_NEAR(plane.max[1], 2.0, 1e-9);
    EXPECT_NEAR(plane.min[2], 0.0, 1e-9);
    // The translation sits in elements 12 to 14, so this moves the plane by 5 in z and leaves x
    // and y alone.
    const double shifted[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    const Bounds64 placed = quillmont_node_bounds_placed64(d, 1, shifted);
    EXPECT_NEAR(placed.min[2], 5.0, 1e-9);
    EXPECT_NEAR(placed.max[0], 2.0, 1e-9);

    // The box node is placed at +10 in x; the tetrahedron at the origin.
    const Bounds64 all = quillmont_bounds64(d);
    // The box reaches 10 + 4 = 14, and the lowest x is the tetrahedron's -1. Both shapes end at z
    // = 1.
    EXPECT_EQ(all.max[0], 14.0);
    EXPECT_EQ(all.min[0], -1.0);
    EXPECT_EQ(all.max[2], 1.0);
    EXPECT_EQ(quillmont_realized(d), 0u);
    EXPECT_EQ(quillmont_realize_total(d), 0u);
    EXPECT_TRUE(quillmont_node_is_meshed(d, 2));

    Handle empty = open_scene(scene_of(0, std::make_unique<GeometryTable>()));
    EXPECT_EQ(quillmont_bounds(empty).max[0], 0.0f);
    EXPECT_EQ(quillmont_bounds(nullptr).max[0], 0.0f);
}

// The caller states its record's size, and the library writes a record of 200 bytes: a smaller one
// is refused untouched, and a larger one is filled without going past those bytes.
TEST(SurfaceExports, CollisionShapesAndTheirBudgets) {
    Handle d = surface_fixture();
    QuillmontCollision record;
    // A known byte pattern makes any write visible: an untouched kind reads 0xABABABAB.
    std::memset(&record, 0xAB, sizeof record);
    // One byte short of what the library needs.
    record.size = 199;
    EXPECT_FALSE(quillmont_node_collision(d, 0, 0, &record));
    EXPECT_EQ(record.size, 199u);
    EXPECT_EQ(record.kind, 0xABABABABu);

    // Stands for a host whose record has grown by 56 bytes, 256 in all. The tail directly behind
    // the known record must keep its pattern.
    struct Bigger {
        QuillmontCollision record;
        unsigned char tail[56];
    } big;
    std::memset(&big, 0xCD, sizeof big);
    big.record.size = 256;
    ASSERT_TRUE(quillmont_node_collision(d, 0, 0, &big.record));
    // The size is rewritten from 256 to 200, which tells the caller how much of its record was
    // filled.
    EXPECT_EQ(big.record.size, 200u);
    EXPECT_EQ(big.record.kind, 1u);  // box
    // Half of the 4 x 2 x 1 box's sides.
    EXPECT_DOUBLE_EQ(big.record.half_extents[0], 2.0);
    EXPECT_DOUBLE_EQ(big.record.half_extents[1], 1.0);
    EXPECT_DOUBLE_EQ(big.record.half_extents[2], 0.5);
    EXPECT_EQ(big.tail[0], 0xCD);
    // A shape recognised as a box has no hull arrays to hand out.
    EXPECT_EQ(quillmont_node_collision_hull(d, 0, 0).points, nullptr);

    // The tetrahedron is a hull; the same effective budget reuses it.
    const QuillmontCollisionHull h0 = quillmont_node_collision_hull(d, 2, 0);
    ASSERT_NE(h0.points, nullptr);
    EXPECT_EQ(h0.vertex_count, 4u);
    EXPECT_EQ(h0.index_count, 12u);
    // Budgets 0 and 255 lead to the same effective value, so they must share one cached hull.
    EXPECT_EQ(quillmont_node_collision_hull(d, 2, 255).points, h0.points);
    record.size = 200;
    ASSERT_TRUE(quillmont_node_collision(d, 2, 100, &record));
    EXPECT_EQ(record.kind, 5u);
    EXPECT_EQ(record.hull_vertex_count, 4u);
    const QuillmontCollisionHull h100 = quillmont_node_collision_hull(d, 2, 100);
    EXPECT_EQ(h100.vertex_count, 4u);
    // Each budget keeps its own shape: asking with another one frees nothing handed out.
    const std::vector<float> before(h0.points, h0.points + 3 * h0.vertex_count);
    // Both hulls have four vertices, but the cache goes by budget and not by result, so the arrays
    // are separate.
    EXPECT_NE(h100.points, h0.points);
    EXPECT_EQ(quillmont_node_collision_hull(d, 2, 0).points, h0.points);
    // An equal address alone would not show that the contents were overwritten in between, hence
    // the comparison with the copy.
    EXPECT_EQ(std::vector<float>(h0.points, h0.points + 3 * h0.vertex_count), before);
    EXPECT_EQ(quillmont_node_collision_hull(d, 2, 100).points, h100.points);

    // No mesh, no shape.
    record.size = 200;
    // Node 1 has surfaces but no mesh, and no collision shape is derived from surfaces alone.
    EXPECT_FALSE(quillmont_node_collision(d, 1, 0, &record));
    EXPECT_FALSE(quillmont_node_collision(d, 3, 0, &record));
    EXPECT_FALSE(quillmont_node_collision(nullptr, 0, 0, &record));
    EXPECT_FALSE(quillmont_node_collision(d, 0, 0, nullptr));
}

// Concurrent first callers of one cell wait for its single filler and all see its arrays.
TEST(SurfaceExports, ConcurrentCallersShareOneFill) {
    // A fresh document, so none of the four caches has been filled when the threads start.
    Handle d = surface_fixture();
    constexpr int kThreads = 8;
    // Sized before the threads start: each thread writes its own element, so no lock is needed and
    // nothing may reallocate meanwhile.
    std::vector<const float*> hulls(kThreads), proxies(kThreads), edges(kThreads);
    std::vector<const ::PackedPatch*> patches(kThreads);
    {
        // Leaving this block joins the threads, so the comparisons below read finished results.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value; by reference, the threads would read the
            // loop's counter while it changes.
            threads.emplace_back([&, t] {
                hulls[t] = quillmont_node_collision_hull(d, 2, 0).points;
                proxies[t] = quillmont_node_surface_proxy_mesh(d, 1, 8).positions;
                edges[t] = quillmont_node_surface_edges(d, 1).points;
                patches[t] = quillmont_node_surfaces(d, 1).patches;
            });
        }
    }
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(hulls[t], hulls[0]);
        EXPECT_EQ(proxies[t], proxies[0]);
        EXPECT_EQ(edges[t], edges[0]);
        EXPECT_EQ(patches[t], patches[0]);
    }
    // Eight null pointers would also be equal, so at least one real array has to be shown.
    EXPECT_NE(hulls[0], nullptr);
    EXPECT_NE(proxies[0], nullptr);
}

TEST(QueryExport, FrameAndMessages) {
    Scene scene = scene_of(3, std::make_unique<GeometryTable>());
    // Parent and child list are set together; this puts node 1 at depth 1 for the depth filter
    // below.
    scene.nodes[1].parent = 0;
    scene.nodes[0].children = {1};
    scene.nodes[2].name = "Bolt";
    Handle d = open_scene(std::move(scene));
    std::uint32_t out[2] = {99, 99};
    // The answer is the number of matches, 3, even though the buffer takes 2. A host can compare
    // it with its capacity and ask again with more room.
    EXPECT_EQ(quillmont_query(d, "true", out, 2), 3u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 1u);
    EXPECT_EQ(quillmont_last_error(), nullptr);
    out[0] = 99;
    // Node 2 matches by name, with letter case ignored, and node 1 by depth. A capacity of 0
    // counts without writing, so the 99 stays.
    EXPECT_EQ(quillmont_query(d, "name == bolt or depth == 1", out, 0), 2u);
    EXPECT_EQ(out[0], 99u);
    EXPECT_EQ(quillmont_query(d, "true", nullptr, 5), 3u);
    EXPECT_EQ(quillmont_query(d, "name == nothing", out, 2), 0u);
    // An empty result and a failure both answer 0; a null message is what tells the former from
    // the latter.
    EXPECT_EQ(quillmont_last_error(), nullptr);

    EXPECT_EQ(quillmont_query(d, "(visible and geom", out, 2), 0u);
    // The text is 17 bytes long, so the position reported is its very end, where the bracket was
    // still open.
    EXPECT_STREQ(quillmont_last_error(), "expected `)` (at byte 17)");
    EXPECT_EQ(quillmont_query(d, nullptr, out, 2), 0u);
    EXPECT_STREQ(quillmont_last_error(), "no filter given");
    // C3 opens a two-byte character, but 28 is not a continuation byte.
    EXPECT_EQ(quillmont_query(d, "name == \"\xC3\x28\"", out, 2), 0u);
    EXPECT_STREQ(quillmont_last_error(), "the filter is not valid UTF-8");
    // A null document answers 0 and says so.
    EXPECT_EQ(quillmont_query(nullptr, "true", out, 2), 0u);
    EXPECT_STREQ(quillmont_last_error(), "query: null document");

    Handle none = open_scene(scene_of(0, std::make_unique<GeometryTable>()));
    EXPECT_EQ(quillmont_query(none, "visible", out, 2), 0u);
    EXPECT_EQ(quillmont_last_error(), nullptr);
    // Even without nodes to test, a malformed filter is reported, so an empty scene does not hide
    // a mistake in it.
    EXPECT_EQ(quillmont_query(none, "visible ==", out, 2), 0u);
    EXPECT_STREQ(quillmont_last_error(), "expected a value (at byte 10)");
}

// ---- Corpus bodies: surfaces against meshes ----

double triangle_area(const std::array<Vec3, 3>& t) { return 0.5 * length(cross(t[1] - t[0], t[2] - t[0])); }

double mesh_area(const Mesh& m) {
    double a = 0.0;
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) a += triangle_area(mesh_triangle(m, t));
    return a;
}

// The same sum for a mesh in the C interface's form: three floats per vertex, three indices per
// triangle. An empty view gives 0, and testing t + 2 avoids an unsigned subtraction that would
// wrap for a count below 2.
double mesh32_area(const MeshView& v) {
    double a = 0.0;
    for (std::uint32_t t = 0; t + 2 < v.index_count; t += 3) {
        std::array<Vec3, 3> c;
        for (int k = 0; k < 3; ++k) {
            const float* p = v.positions + 3 * v.indices[t + k];
            c[k] = {p[0], p[1], p[2]};
        }
        a += triangle_area(c);
    }
    return a;
}

// The nearest parameter along from -> to at which the segment crosses a triangle.
std::optional<double> ray_cast(const Mesh& m, const Vec3& from, const Vec3& to) {
    // Left unnormalised, so the parameter found is a fraction of the segment: 0 at from, 1 at to.
    const Vec3 d = to - from;
    std::optional<double> best;
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
        const auto [a, b, c] = mesh_triangle(m, t);
        const Vec3 e1 = b - a;
        const Vec3 e2 = c - a;
        const Vec3 p = cross(d, e2);
        const double det = dot(e1, p);
        // Skips triangles parallel to the ray or without area, which would divide by about zero.
        // The sign is not tested, so triangles are hit from both sides.
        if (std::abs(det) < 1e-300) continue;
        const Vec3 s = from - a;
        const double u = dot(s, p) / det;
        const Vec3 q = cross(s, e1);
        const double v = dot(d, q) / det;
        const double w = dot(e2, q) / det;
        // u and v are barycentric weights and w the position along the segment. The limits are
        // inclusive, so a ray through a shared edge is not lost between two triangles.
        if (u < 0 || v < 0 || u + v > 1 || w < 0 || w > 1) continue;
        if (!best || w < *best) best = w;
    }
    return best;
}

// Running totals that check_body adds to, body by body, and the corpus test judges at the end. An
// area off by between 5 and 25 % counts as neither close nor far.
struct CorpusFigures {
    int bodies = 0;
    // Counts only rays that hit the mesh; the others give nothing to compare.
    int rays = 0;
    int agreeing = 0;
    int area_checked = 0;
    int area_close = 0;  // within 5 %
    int area_far = 0;    // beyond 25 %
    int bounds_off = 0;        // bodies whose placed bounds miss their mesh's box
    int bounds_off_known = 0;  // of those, the bodies named below
    double worst_area_ratio = 1.0;
};

// Bodies whose mesh and exact faces part by more than the tolerance for a reason of the body, not
// of the bounds: the mesh overshoots a face whose trimmed box the independent reader agrees
// with (BUC60930_splitshape); a face that folds over itself in a parameter box 1e-4 as wide as
// it is long and has no area (bug24743); an extrusion whose profile nearly closes, so that its
// loops are rebuilt across a seam that the face does not treat as one (bug25586_quasi_closed).
const std::set<std::string> kBoundsOffByTheBody = {"BUC60930_splitshape.brep", "bug24743.brep",
                                                   "bug25586_quasi_closed.brep"};

// A node of a corpus file with its stored mesh and the patches of its body, as one document.
void check_body(const Mesh& mesh, const std::vector<GpuSurfacePatch>& patches, double size, CorpusFigures& f,
                const std::string& where) {
    std::vector<MeshSource> meshes(1);
    // The mesh is captured by value, so the source owns its copy and does not depend on the
    // caller's.
    meshes[0] = [mesh] { return mesh; };
    std::vector<SurfaceSource> surfaces(1);
    surfaces[0] = [patches] { return std::optional<std::vector<GpuSurfacePatch>>(patches); };
    Handle d = open_scene(scene_of(
        1, std::make_unique<GeometryTable>(geometry_table_with_surface_sources(
               geometry_table_new(std::move(meshes), "brep"), std::move(surfaces)))));
    ++f.bodies;
    const double tol = 0.01 * size;

    // Placed bounds cover the exact surfaces; the mesh's box lies within them up to its chords.
    SceneBox mesh_box = empty_box();
    for (const Vec3& p : mesh.positions) box_add(mesh_box, p);
    const Bounds64 placed = quillmont_node_bounds_placed64(d, 0, nullptr);
    const double pad = 0.05 * size;
    const double lo[3] = {mesh_box.min.x, mesh_box.min.y, mesh_box.min.z};
    const double hi[3] = {mesh_box.max.x, mesh_box.max.y, mesh_box.max.z};
    bool bounds_hold = true;
    for (int k = 0; k < 3; ++k) {
        // With a mesh from 0 to 10 and a size of 10, the lower bound may lie from -0.5 to 0.1 and
        // the upper from 9.9 to 10.5. Negating the whole condition makes a NaN count as off too.
        if (!(placed.min[k] <= lo[k] + tol && placed.max[k] >= hi[k] - tol && placed.min[k] >= lo[k] - pad &&
              placed.max[k] <= hi[k] + pad)) {
            std::printf("bounds off the mesh's: %s axis %d: [%g, %g] against [%g, %g]\n", where.c_str(), k,
                        placed.min[k], placed.max[k], lo[k], hi[k]);
            bounds_hold = false;
        }
    }
    if (!bounds_hold) {
        // The caller passes the file name, a space and the node; cutting at the first space
        // recovers the name, so names in the known list must be free of spaces.
        const std::string file = where.substr(0, where.find(' '));
        if (kBoundsOffByTheBody.contains(file)) {
            ++f.bounds_off_known;
        } else {
            ++f.bounds_off;
        }
    }

    // Rays along triangle normals through triangle centres, from outside the box.
    const std::size_t triangles = mesh.indices.size() / 3;
    // Spreads the samples over the mesh: 100 triangles give a step of 6 and 17 samples. Below 32
    // triangles the step is 1 and each is tried.
    const std::size_t step = std::max<std::size_t>(1, triangles / 16);
    for (std::size_t t = 0; t < triangles; t += step) {
        const auto tri = mesh_triangle(mesh, t);
        const Vec3 n = cross(tri[1] - tri[0], tri[2] - tri[0]);
        // A triangle without area has no normal to shoot along; the negated form also skips NaN.
        if (!(length(n) > 0)) continue;
        const Vec3 centre = (tri[0] + tri[1] + tri[2]) / 3.0;
        const Vec3 from = centre + n / length(n) * (2.0 * size);
        const Vec3 to = centre - n / length(n) * (2.0 * size);
        // Another part of the body may lie in front of the sampled triangle, so the point to
        // compare with is the mesh's nearest hit, not the triangle's centre.
        const auto w = ray_cast(mesh, from, to);
        if (!w) continue;
        const Vec3 mesh_hit = from + (to - from) * *w;
        const double start[3] = {from.x, from.y, from.z};
        const double end[3] = {to.x, to.y, to.z};
        double hit[3];
        ++f.rays;
        const bool picked = quillmont_node_surface_pick(d, 0, start, end, hit);
        // hit is uninitialised until a pick succeeds, so picked has to be tested first.
        if (picked && length(Vec3{hit[0], hit[1], hit[2]} - mesh_hit) <= tol) {
            ++f.agreeing;
        } else {
            std::printf("pick off the mesh: %s triangle %zu, %s\n", where.c_str(), t,
                        picked ? "another hit" : "no hit");
        }
    }

    const MeshView proxy = quillmont_node_surface_proxy_mesh(d, 0, 24);
    const double area = mesh_area(mesh);
    if (proxy.index_count > 0 && area > 0) {
        const double ratio = mesh32_area(proxy) / area;
        ++f.area_checked;
        // Measures the distance from 1 in either direction, so 0.7 counts as worse than 1.2.
        if (std::abs(ratio - 1.0) > std::abs(f.worst_area_ratio - 1.0)) f.worst_area_ratio = ratio;
        if (std::abs(ratio - 1.0) <= 0.05) {
            ++f.area_close;
        } else {
            std::printf("proxy area off the mesh's: %s, ratio %.4f\n", where.c_str(), ratio);
        }
        // Written as a negation so that a ratio that is not a number counts as far off.
        if (!(std::abs(ratio - 1.0) <= 0.25)) ++f.area_far;
    }
}

TEST(SurfaceExportsCorpus, PicksProxiesAndBoundsAgreeWithMeshes) {
    const auto root = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "brep";
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) GTEST_SKIP() << "no corpus at " << root;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".brep") files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps the printed report the same from run to run.
    std::sort(files.begin(), files.end());
    CorpusFigures f;
    for (const auto& path : files) {
        Handle d;
        // Set directly, since Handle has no assignment. A file that does not open is passed over:
        // this test compares only bodies that could be read.
        d.handle = quillmont_open(path.c_str(), nullptr);
        if (d.handle == nullptr) continue;
        // Nodes with a face that gave no triangles are named in the geometry diagnostics and
        // have no whole mesh to compare.
        std::vector<std::string> diagnostics;
        for (std::uint32_t g = 0; g < quillmont_geometry_diagnostic_count(d); ++g) {
            diagnostics.emplace_back(quillmont_geometry_diagnostic(d, g));
        }
        Document& doc = *doc_of(d);
        const auto& nodes = doc.scene.nodes;
        for (std::uint64_t n = 0; n < nodes.size(); ++n) {
            const auto brep = doc_source_brep(doc.scene, n);
            if (!brep) continue;
            // The trailing space keeps "node 1 " from matching a message about node 12.
            const std::string named = "node " + std::to_string(n) + " ";
            if (std::any_of(diagnostics.begin(), diagnostics.end(),
                            [&](const std::string& g) { return g.rfind(named, 0) == 0; })) {
                continue;
            }
            // The body's faces: the body node's own mesh holds those the face mesher meshed,
            // the face nodes below it those that store a triangulation, all in the body's
            // coordinates.
            Mesh mesh;
            // Walks the body node and everything below it, without recursion, gathering one
            // combined mesh.
            std::vector<std::uint64_t> stack{n};
            while (!stack.empty()) {
                const std::uint64_t c = stack.back();
                stack.pop_back();
                if (c >= nodes.size()) continue;
                stack.insert(stack.end(), nodes[c].children.begin(), nodes[c].children.end());
                const Mesh* part = doc_source_mesh(doc.scene, c);
                if (part == nullptr) continue;
                // Each part's indices count from its own first vertex. Taken before the positions
                // are appended, base shifts them: after a part of 8 vertices, index 2 of the next
                // becomes 10.
                const auto base = static_cast<std::uint32_t>(mesh.positions.size());
                mesh.positions.insert(mesh.positions.end(), part->positions.begin(), part->positions.end());
                for (const std::uint32_t i : part->indices) mesh.indices.push_back(base + i);
            }
            const SharedBrep body = shared_brep_of(*brep);
            if (!body || mesh.indices.empty()) continue;
            const double size = brep_characteristic_size(*body);
            // All tolerances are fractions of this size, so a zero, infinite or NaN size would
            // make the comparisons meaningless.
            if (!(size > 0) || !std::isfinite(size)) continue;
            // A thousandth of the size, ten times finer than the 1 % the picks and bounds are held
            // to.
            const auto patches = brep_to_gpu_patches(*body, size * 0.001);
            // A face without a patch would be in the mesh but not in the surfaces and would skew
            // the area and bounds, so such bodies are left out.
            if (!patches || patches->size() != body->faces.size()) continue;
            check_body(mesh, *patches, size, f, path.filename().string() + " node " + std::to_string(n));
        }
    }
    std::printf("%d bodies; %d of %d picks agree with the mesh; %d of %d proxy areas within 5 %%, %d beyond 25 %%, "
                "worst ratio %.4f; %d bodies with bounds off their mesh's box, %d more known\n",
                f.bodies, f.agreeing, f.rays, f.area_close, f.area_checked, f.area_far, f.worst_area_ratio,
                f.bounds_off, f.bounds_off_known);
    // Meshes and exact trims part along seams, poles and tiny faces (the face mesher's own
    // shortfalls are listed by its corpus tests); the bulk agrees.
    EXPECT_GE(f.area_close, f.area_checked * 9 / 10);
    // Integer division: 200 areas allow 10 far off, but fewer than 20 allow none.
    EXPECT_LE(f.area_far, f.area_checked / 20);
    EXPECT_EQ(f.bounds_off, 0);
    if (f.rays > 0) {
        // At least 95 % rounded down: 950 of 1000 rays, or 9 of 10.
        EXPECT_GE(f.agreeing, f.rays * 95 / 100);
    }
}

}  // namespace
}  // namespace quillmont::capi
