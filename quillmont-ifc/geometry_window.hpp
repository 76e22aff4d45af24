#pragma once
// The scene source of an IFC scene: its geometry table covers only the nodes that can show
// geometry (the prototypes and geometry nodes, which the node table puts last), so that the
// many nodes of relations, property sets and other rooted instances carry no per-node entries
// in the table's lists. Nodes before the window answer as nodes without geometry do.

#include <cstdint>
#include <memory>

#include "quillmont-ifc/geometry/element_bodies.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::ifc {

class GeometryWindow final : public SceneSource {
public:
    // The table's node k is the scene's node first + k; the scene has `count` nodes.
    // The log's lines follow the table's diagnostics.
    GeometryWindow(GeometryTable table, std::uint64_t first, std::uint64_t count,
                   std::shared_ptr<const BodyFailureLog> body_failures = nullptr)
        : table_(std::move(table)),
          first_(first),
          count_(count),
          body_failures_(std::move(body_failures)) {}

    const Mesh* mesh(std::uint64_t node) override;
    const std::vector<BezierSegment>* curve_beziers(std::uint64_t node) override;
    const std::vector<BezierSegment>* edge_beziers(std::uint64_t node) override;
    const std::vector<Polyline>* edge_polylines(std::uint64_t node) override;
    bool is_surface_body(std::uint64_t node) override;
    const std::vector<EdgeStyle>* edge_styles(std::uint64_t node) override;
    const StyleTable* style_table(std::uint64_t node) override;
    const std::vector<BezierSegment>* isocurve_beziers(std::uint64_t node) override;
    const std::vector<Vec3>* points(std::uint64_t node) override;
    void forget_all() override;
    bool is_meshed(std::uint64_t node) override;
    void forget(std::uint64_t node) override;
    std::vector<std::uint32_t> take_mesh_indices(std::uint64_t node) override;
    std::optional<std::uint64_t> triangle_estimate(std::uint64_t node) override;
    const std::vector<GpuSurfacePatch>* surfaces(std::uint64_t node) override;
    std::optional<SceneBrep> brep(std::uint64_t node) override;
    const SceneBox* bounds(std::uint64_t node) override;
    std::optional<Mesh> surface_proxy_mesh(std::uint64_t node, std::uint64_t resolution) override;
    std::string_view generator(std::uint64_t node) override;
    std::vector<std::string> geometry_diagnostics() override;

    const GeometryTable& table() const { return table_; }
    std::uint64_t first() const { return first_; }

private:
    // The table's index of a node inside the window.
    std::optional<std::uint64_t> inside(std::uint64_t node) const {
        if (node < first_ || node >= count_) return std::nullopt;
        return node - first_;
    }

    GeometryTable table_;
    std::uint64_t first_ = 0;
    std::uint64_t count_ = 0;
    std::shared_ptr<const BodyFailureLog> body_failures_;
};

}  // namespace quillmont::ifc
