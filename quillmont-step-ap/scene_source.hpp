#pragma once
// The per-node geometry of a STEP scene: one set of once-cells per body item, shared by every
// node that shows the item and filled on first request, the providers that the geometry table
// calls, and the scene source that adds curve nodes, edge colours and the meshing counts.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-brep/shared_brep.hpp"
#include "quillmont-step-ap/body_jobs.hpp"
#include "quillmont/scene/geometry_table.hpp"
#include "quillmont/scene/once_cell.hpp"

namespace quillmont::step {

// Faces the meshing left out, over all bodies of a read, and the texts of CSG trees that a
// limit cut short.
struct FaceCounts {
    std::atomic<std::uint64_t> unenclosed_faces{0};
    std::atomic<std::uint64_t> empty_faces{0};
    std::mutex diagnostics_lock;
    std::vector<std::string> diagnostics;
};

// What every job of one read reads and never changes.
struct StepReadShared {
    std::shared_ptr<const EntityArena> arena;
    std::shared_ptr<const StyledColourTable> styles;
    std::optional<StyleTable> edge_colours;
    std::shared_ptr<FaceCounts> counts;
    MeshSettings settings;
    std::uint8_t colors = 0;
};

// The products of one body item.
struct StepBodyCells {
    BodyItemRef ref;
    std::optional<StyleColour> colour;  // the item's colour, when it has one
    // The mesh product waits here only for the item's nodes that have not taken it yet, and
    // goes once the last of them took it. Its mesh and edges are one for all of them.
    std::mutex product_lock;
    std::optional<BodyMeshProduct> product;  // its mesh and edges moved out into these two
    SharedMesh mesh;
    std::shared_ptr<const NodeEdges> edges;
    std::uint32_t builders = 0;  // body nodes showing the item
    std::uint32_t takers = 0;    // of them, those still to take the product
    OnceCell<std::optional<std::vector<GpuSurfacePatch>>> aux;
    OnceCell<std::optional<SharedBrep>> brep;
    std::atomic<bool> counted{false};  // its face counts were added once
};

using SharedReadData = std::shared_ptr<const StepReadShared>;
using SharedBodyCells = std::shared_ptr<StepBodyCells>;

// The item's mesh product as one node's build: the item's one mesh and edges, with its own
// copy of the diagnostics (converting the item when no product is waiting).
NodeBuild take_body_build(const StepReadShared& read, StepBodyCells& cells);

// Counts the node among the item's builders.
NodeBuilder body_builder(SharedReadData read, SharedBodyCells cells);
SurfaceSource body_surface_source(SharedReadData read, SharedBodyCells cells);
TriangleEstimator body_estimator(SharedReadData read, SharedBodyCells cells);
BrepSource body_brep_source(SharedReadData read, SharedBodyCells cells);

// The smallest box around every control point, NaN coordinates skipped; none when empty.
std::optional<SceneBox> segment_bounds(const std::vector<BezierSegment>& segments);

class StepSceneSource final : public SceneSource {
public:
    StepSceneSource(GeometryTable table, std::vector<std::optional<BezierList>> curves,
                    std::shared_ptr<FaceCounts> counts, std::optional<StyleTable> edge_colours,
                    std::vector<SharedBodyCells> cells);

    const Mesh* mesh(std::uint64_t node) override { return table_.mesh(node); }
    const std::vector<BezierSegment>* curve_beziers(std::uint64_t node) override;
    const std::vector<BezierSegment>* edge_beziers(std::uint64_t node) override {
        return table_.edge_beziers(node);
    }
    const std::vector<Polyline>* edge_polylines(std::uint64_t node) override {
        return table_.edge_polylines(node);
    }
    bool is_surface_body(std::uint64_t) override { return false; }
    const std::vector<EdgeStyle>* edge_styles(std::uint64_t node) override {
        return table_.edge_styles(node);
    }
    const StyleTable* style_table(std::uint64_t) override {
        return edge_colours_ ? &*edge_colours_ : nullptr;
    }
    const std::vector<BezierSegment>* isocurve_beziers(std::uint64_t node) override {
        return table_.isocurve_beziers(node);
    }
    const std::vector<Vec3>* points(std::uint64_t) override { return nullptr; }
    // Drops every derived value, the item products included, so the memory is given back;
    // asking again converts again.
    void forget_all() override;
    bool is_meshed(std::uint64_t node) override { return table_.is_meshed(node); }
    void forget(std::uint64_t node) override { table_.forget(node); }
    std::vector<std::uint32_t> take_mesh_indices(std::uint64_t node) override {
        return table_.take_mesh_indices(node);
    }
    std::optional<std::uint64_t> triangle_estimate(std::uint64_t node) override {
        return table_.triangle_estimate(node);
    }
    const std::vector<GpuSurfacePatch>* surfaces(std::uint64_t node) override {
        return table_.surfaces(node);
    }
    std::optional<SceneBrep> brep(std::uint64_t node) override { return table_.brep(node); }
    const SceneBox* bounds(std::uint64_t node) override;
    std::optional<Mesh> surface_proxy_mesh(std::uint64_t node, std::uint64_t resolution) override {
        return table_.surface_proxy_mesh(node, resolution);
    }
    std::string_view generator(std::uint64_t node) override;
    std::vector<std::string> geometry_diagnostics() override;

    const GeometryTable& table() const { return table_; }

private:
    GeometryTable table_;
    std::vector<std::optional<BezierList>> curves_;
    std::vector<std::optional<SceneBox>> curve_bounds_;
    std::shared_ptr<FaceCounts> counts_;
    std::optional<StyleTable> edge_colours_;
    std::vector<SharedBodyCells> cells_;
};

}  // namespace quillmont::step
