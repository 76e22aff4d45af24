#pragma once
// The scene source of a 3dm scene: each node's geometry, and what is derived from it on first
// request, once per node and product.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmont-rhino3dm/archive/objects.hpp"
#include "quillmont/scene/gpu_surface_patch.hpp"
#include "quillmont/scene/once_cell.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::rhino3dm {

struct BrepMesh3dm {
    Mesh mesh;
    std::vector<Polyline> edge_polylines;
    std::vector<BezierSegment> edge_beziers;
};

struct EdgesAndIsocurves3dm {
    std::vector<BezierSegment> edges;
    std::vector<BezierSegment> isocurves;
};

struct NodeCache3dm {
    OnceCell<std::optional<SceneBox>> bounds;
    OnceCell<std::optional<std::vector<GpuSurfacePatch>>> patches;
    OnceCell<std::optional<std::vector<BezierSegment>>> curve_beziers;
    OnceCell<std::optional<std::vector<Vec3>>> points;
    OnceCell<std::optional<std::vector<BezierSegment>>> brep_edges;
    OnceCell<std::optional<std::vector<Polyline>>> extrusion_polylines;
    OnceCell<std::optional<BrepMesh3dm>> brep_mesh;
    OnceCell<std::optional<Mesh>> other_mesh;
    OnceCell<std::optional<EdgesAndIsocurves3dm>> edges_and_isocurves;
};

class Scene3dmSource final : public SceneSource {
public:
    // One item per scene node; none for nodes without geometry.
    Scene3dmSource(std::vector<std::optional<Geometry3dm>> items, float detail);

    const Mesh* mesh(std::uint64_t node) override;
    const std::vector<BezierSegment>* curve_beziers(std::uint64_t node) override;
    const std::vector<BezierSegment>* edge_beziers(std::uint64_t node) override;
    const std::vector<Polyline>* edge_polylines(std::uint64_t node) override;
    // Extrusions are drawn as the surfaces they sweep; no other kind is.
    bool is_surface_body(std::uint64_t node) override;
    const std::vector<EdgeStyle>* edge_styles(std::uint64_t) override { return nullptr; }
    const StyleTable* style_table(std::uint64_t) override { return nullptr; }
    const std::vector<BezierSegment>* isocurve_beziers(std::uint64_t node) override;
    const std::vector<Vec3>* points(std::uint64_t node) override;
    // The geometry stays with the source: there is nothing to forget for every node at once.
    void forget_all() override {}
    bool is_meshed(std::uint64_t node) override;
    void forget(std::uint64_t node) override;
    std::vector<std::uint32_t> take_mesh_indices(std::uint64_t) override { return {}; }
    std::optional<std::uint64_t> triangle_estimate(std::uint64_t node) override;
    const std::vector<GpuSurfacePatch>* surfaces(std::uint64_t node) override;
    std::optional<SceneBrep> brep(std::uint64_t node) override;
    const SceneBox* bounds(std::uint64_t node) override;
    std::optional<Mesh> surface_proxy_mesh(std::uint64_t node, std::uint64_t resolution) override;
    std::string_view generator(std::uint64_t node) override;
    std::vector<std::string> geometry_diagnostics() override;

    // The jobs behind the cells; each runs once per node through its cell.
    std::optional<BrepMesh3dm> mesh_3dm_brep_job(std::uint64_t node);
    std::optional<Mesh> mesh_3dm_job(std::uint64_t node);
    std::optional<SceneBox> bounds_3dm_job(std::uint64_t node);
    std::optional<std::vector<GpuSurfacePatch>> surfaces_3dm_job(std::uint64_t node);
    std::optional<std::vector<BezierSegment>> brep_edge_beziers_3dm_job(std::uint64_t node);
    std::optional<EdgesAndIsocurves3dm> curves_3dm_job(std::uint64_t node);

private:
    const Geometry3dm* item(std::uint64_t node) const;
    const std::optional<BrepMesh3dm>& brep_mesh_cell(std::uint64_t node);
    const std::optional<Mesh>& other_mesh_cell(std::uint64_t node);

    std::vector<std::optional<Geometry3dm>> items_;
    std::vector<NodeCache3dm> caches_;
    std::atomic<std::uint64_t> unmeshed_faces_{0};
    // The causes the mesher gave for the first few faces it left without triangles.
    std::mutex unmeshed_causes_mutex_;
    std::vector<std::string> unmeshed_causes_;
    float detail_;
};

// One straight segment per step of each polyline.
std::vector<BezierSegment> polylines_to_straight_segments(const std::vector<Polyline>& polylines);

// Whether QUILLMONT_SIMPLE_MESH asks the B-rep mesher for its simple route: set, and neither
// empty nor the single character 0.
bool simple_mesh_requested();

}  // namespace quillmont::rhino3dm
