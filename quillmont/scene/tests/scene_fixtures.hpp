/*
 * Builds the inputs that scene tests feed to the code under test, at two levels. For whole scenes,
 * mesh sources go into a GeometryTable, and scene_of_table joins that table to a flat list of
 * nodes, whose positions are the indices the table is asked with. For surface work, the patch
 * helpers make rectangular patches that PatchSource serves directly from its public fields,
 * without a table or any derivation.
 */
#pragma once
// Small scenes, meshes and patches shared by the scene tests.

#include <atomic>
#include <memory>
#include <vector>

#include "quillmont/scene/geometry_table.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::testing {

// One triangle in the xy plane, counter-clockwise, offset by (dx, 0, 0).
inline Mesh scene_triangle(double dx = 0.0) {
    Mesh m;
    // The offset marks which node a mesh came from: dx = 4 gives x values 4, 5 and 4.
    m.positions = {{dx, 0, 0}, {dx + 1, 0, 0}, {dx, 1, 0}};
    m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.indices = {0, 1, 2};
    return m;
}

inline SceneNode scene_node(std::uint64_t index, bool geometry = true) {
    SceneNode n;
    // The index should equal the position the node will take in the scene's node list, as
    // scene_of_table ensures.
    n.index = index;
    n.has_geometry = geometry ? 1 : 0;
    return n;
}

// A flat scene of n geometry nodes whose meshes come from the given sources.
inline Scene scene_of_table(GeometryTable table, std::size_t n) {
    Scene s;
    // Each node is also a root, so none has a parent or children. The count n is not checked
    // against the table, so the caller must keep the two in step.
    for (std::size_t i = 0; i < n; ++i) {
        s.nodes.push_back(scene_node(i));
        s.roots.push_back(i);
    }
    s.source = std::make_unique<GeometryTable>(std::move(table));
    return s;
}

// Mesh sources that count their calls.
inline std::vector<MeshSource> counting_triangles(std::size_t n, std::shared_ptr<std::atomic<int>> calls) {
    std::vector<MeshSource> out;
    for (std::size_t i = 0; i < n; ++i) {
        // Each source holds its own share of the counter, which therefore lives as long as the
        // scene does, and the test can read the total through its copy.
        out.push_back([calls, i] {
            calls->fetch_add(1);
            return scene_triangle(static_cast<double>(i));
        });
    }
    return out;
}

// The untrimmed unit square patch on the plane z = 0.
inline GpuSurfacePatch unit_plane_patch() {
    GpuSurfacePatch p;
    // The loop runs counter-clockwise in (u, v), and the bounds below repeat its extent.
    p.outer = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    p.surface = Surface{Surface::Plane{Frame{}}};
    p.u_min = 0;
    p.v_min = 0;
    p.u_max = 1;
    p.v_max = 1;
    return p;
}

}  // namespace quillmont::testing

namespace quillmont::testing {

// Takes both u limits before the v limits: 0, 2, 0, 1 gives the corners (0, 0), (2, 0), (2, 1),
// (0, 1). The loop is counter-clockwise only while u0 < u1 and v0 < v1.
inline GpuSurfacePatch rect_patch(Surface surface, double u0, double u1, double v0, double v1) {
    GpuSurfacePatch p;
    p.outer = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    p.surface = std::move(surface);
    p.u_min = u0;
    p.u_max = u1;
    p.v_min = v0;
    p.v_max = v1;
    return p;
}

inline Surface plane_at(double z) {
    Frame f;
    f.origin = {0, 0, z};
    return Surface{Surface::Plane{f}};
}

inline Surface unit_cylinder() { return Surface{Surface::Cylinder{Frame{}, 1.0}}; }

// A source that knows only surfaces and an optional edge style table.
class PatchSource final : public SceneSource {
public:
    // Handed out by address, so a test should fill it before asking and leave it unchanged while a
    // returned pointer is in use.
    std::vector<GpuSurfacePatch> patches;
    std::optional<StyleTable> styles;

    const Mesh* mesh(std::uint64_t) override { return nullptr; }
    const std::vector<BezierSegment>* curve_beziers(std::uint64_t) override { return nullptr; }
    const std::vector<BezierSegment>* edge_beziers(std::uint64_t) override { return nullptr; }
    const std::vector<Polyline>* edge_polylines(std::uint64_t) override { return nullptr; }
    bool is_surface_body(std::uint64_t) override { return true; }
    const std::vector<EdgeStyle>* edge_styles(std::uint64_t) override { return nullptr; }
    const StyleTable* style_table(std::uint64_t node) override {
        // Only node 0 can have styles, and an unset optional reads as null, meaning no table.
        return node == 0 && styles ? &*styles : nullptr;
    }
    const std::vector<BezierSegment>* isocurve_beziers(std::uint64_t) override { return nullptr; }
    const std::vector<Vec3>* points(std::uint64_t) override { return nullptr; }
    void forget_all() override {}
    bool is_meshed(std::uint64_t) override { return false; }
    void forget(std::uint64_t) override {}
    std::vector<std::uint32_t> take_mesh_indices(std::uint64_t) override { return {}; }
    std::optional<std::uint64_t> triangle_estimate(std::uint64_t) override { return std::nullopt; }
    const std::vector<GpuSurfacePatch>* surfaces(std::uint64_t node) override {
        // Node 0 gets the list even when it is empty, while other nodes get null, so callers can
        // meet both forms of having no patches.
        return node == 0 ? &patches : nullptr;
    }
    std::optional<SceneBrep> brep(std::uint64_t) override { return std::nullopt; }
    const SceneBox* bounds(std::uint64_t) override { return nullptr; }
    std::optional<Mesh> surface_proxy_mesh(std::uint64_t, std::uint64_t) override { return std::nullopt; }
    std::string_view generator(std::uint64_t) override { return "test"; }
    std::vector<std::string> geometry_diagnostics() override { return {}; }
};

}  // namespace quillmont::testing
