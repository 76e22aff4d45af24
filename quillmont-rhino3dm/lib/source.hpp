#pragma once
// The scene source of a 3dm scene: each node's geometry, and what is derived from it on first
// request, once per node.

#include <atomic>
#include <optional>
#include <vector>

#include "quillmont-rhino3dm/archive/objects.hpp"
#include "quillmont/scene/once_cell.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::rhino3dm {

struct Cache3dm {
    OnceCell<std::optional<SceneBox>> bounds;
    OnceCell<std::optional<std::vector<Vec3>>> points;
    OnceCell<std::optional<Mesh>> mesh;
};

class Source3dm final : public SceneSource {
public:
    // One item per scene node; none for nodes without geometry.
    Source3dm(std::vector<std::optional<Geometry3dm>> items, float detail);

    const Mesh* mesh(std::uint64_t node) override;
    const std::vector<BezierSegment>* curve_beziers(std::uint64_t) override { return nullptr; }
    const std::vector<BezierSegment>* edge_beziers(std::uint64_t) override { return nullptr; }
    const std::vector<Polyline>* edge_polylines(std::uint64_t) override { return nullptr; }
    bool is_surface_body(std::uint64_t) override { return false; }
    const std::vector<EdgeStyle>* edge_styles(std::uint64_t) override { return nullptr; }
    const StyleTable* style_table(std::uint64_t) override { return nullptr; }
    const std::vector<BezierSegment>* isocurve_beziers(std::uint64_t) override { return nullptr; }
    const std::vector<Vec3>* points(std::uint64_t node) override;
    // The geometry stays with the source: there is nothing to forget for every node at once.
    void forget_all() override {}
    bool is_meshed(std::uint64_t node) override;
    void forget(std::uint64_t node) override;
    std::vector<std::uint32_t> take_mesh_indices(std::uint64_t) override { return {}; }
    std::optional<std::uint64_t> triangle_estimate(std::uint64_t node) override;
    const std::vector<GpuSurfacePatch>* surfaces(std::uint64_t) override { return nullptr; }
    std::optional<SceneBrep> brep(std::uint64_t) override { return std::nullopt; }
    const SceneBox* bounds(std::uint64_t node) override;
    std::optional<Mesh> surface_proxy_mesh(std::uint64_t, std::uint64_t) override {
        return std::nullopt;
    }
    std::string_view generator(std::uint64_t node) override;
    std::vector<std::string> geometry_diagnostics() override { return {}; }

private:
    const Geometry3dm* item(std::uint64_t node) const;

    std::vector<std::optional<Geometry3dm>> items_;
    std::vector<Cache3dm> caches_;
    // The reader's detail, which the B-rep, extrusion and SubD slots will mesh at; the slots
    // filled so far hand out geometry as read.
    [[maybe_unused]] float detail_;
};

}  // namespace quillmont::rhino3dm
