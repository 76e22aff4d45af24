#pragma once
// The default geometry store: per node, small callables that produce the node's mesh or its
// full build on demand, the curves, edges, isocurves and surfaces a reader has at hand, and a
// NodeCache in which every derived value is computed once and kept. Readers build a table
// with the constructors and by-value setters below and hand it to their scene.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmont/scene/block_list.hpp"
#include "quillmont/scene/once_cell.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont {

// A mesh that several nodes may hold at once; the table hands it out read-only.
using SharedMesh = std::shared_ptr<Mesh>;

// The edges of a build, which the nodes that show one item may hold at once.
struct NodeEdges {
    std::vector<Polyline> polylines;
    std::vector<BezierSegment> beziers;
    std::vector<EdgeStyle> styles;  // one per polyline
};

struct NodeBuild {
    Mesh mesh;
    std::vector<Polyline> edge_polylines;
    std::vector<BezierSegment> edge_beziers;
    std::vector<EdgeStyle> edge_styles;  // one per edge polyline
    // What the build could not make (faces left out, caps reached); the table lists them with
    // the reader's own geometry diagnostics once the node is built.
    std::vector<std::string> diagnostics;
    // When set, the node's mesh instead of `mesh`: the nodes that show one item hold one mesh.
    // Whoever shares it leaves it unchanged.
    SharedMesh shared_mesh;
    // When set, the node's edges instead of the three lists above.
    std::shared_ptr<const NodeEdges> shared_edges;
};

// The callables run without arguments and may be called from several threads at once; an
// empty function is an absent entry.
using MeshSource = std::function<Mesh()>;
using NodeBuilder = std::function<NodeBuild()>;
using IsocurveSource = std::function<std::optional<std::vector<BezierSegment>>()>;
using SurfaceSource = std::function<std::optional<std::vector<GpuSurfacePatch>>()>;
using TriangleEstimator = std::function<std::optional<std::uint64_t>()>;
using BrepSource = std::function<std::optional<SceneBrep>()>;

using BezierList = std::vector<BezierSegment>;

// Every cell holds an optional value once complete: none is a stored result too.
struct NodeCache {
    OnceCell<std::optional<SceneBox>> bounds;
    // Null: none. A builder's edges may be shared with other nodes.
    OnceCell<std::shared_ptr<const BezierList>> edge_beziers;
    OnceCell<std::shared_ptr<const std::vector<Polyline>>> edge_polylines;
    OnceCell<std::shared_ptr<const std::vector<EdgeStyle>>> edge_styles;
    OnceCell<std::optional<BezierList>> isocurve_beziers;
    OnceCell<std::optional<std::vector<GpuSurfacePatch>>> surfaces;
    OnceCell<SharedMesh> mesh;  // null: no mesh
    OnceCell<std::vector<std::string>> build_diagnostics;  // set with the mesh by a builder

    // Cells 1 to 7 back to unset; the bounds stay. Exclusive access only.
    void forget();
};

class GeometryTable final : public SceneSource {
public:
    GeometryTable() = default;
    GeometryTable(GeometryTable&&) noexcept = default;
    GeometryTable& operator=(GeometryTable&&) noexcept = default;

    QUILLMONT_SCENE_SOURCE_OVERRIDES

    // The fields, each list indexed by node; an index past a list's end is an absent entry.
    std::vector<MeshSource> mesh_sources;
    std::vector<NodeBuilder> builders;
    BlockList<NodeCache> caches;
    std::vector<std::optional<BezierList>> curves;
    std::vector<std::optional<BezierList>> edges;
    std::vector<std::optional<BezierList>> isocurves;
    std::vector<IsocurveSource> isocurve_sources;
    std::vector<std::string> generators;  // empty text: none
    std::vector<std::optional<std::vector<GpuSurfacePatch>>> surface_lists;
    std::vector<SurfaceSource> surface_sources;
    std::vector<TriangleEstimator> triangle_estimators;
    std::vector<BrepSource> brep_sources;
    std::string_view default_generator;  // static text
    // What the reader found it cannot derive for some nodes; geometry_diagnostics hands it out,
    // followed by what the builders of the nodes built so far reported, in node order.
    std::vector<std::string> diagnostics;

private:
    NodeCache* cache(std::uint64_t node) { return node < caches.size() ? &caches[node] : nullptr; }
    const SharedMesh& force_mesh(std::uint64_t node, NodeCache& c);
    const std::optional<std::vector<GpuSurfacePatch>>& force_surfaces(std::uint64_t node, NodeCache& c);
};

GeometryTable geometry_table_new(std::vector<MeshSource> mesh_sources, std::string_view default_generator);
GeometryTable geometry_table_new_with_curves(std::vector<MeshSource> mesh_sources,
                                             std::vector<std::optional<BezierList>> curves,
                                             std::string_view default_generator);
GeometryTable geometry_table_from_builders(std::vector<NodeBuilder> builders,
                                           std::string_view default_generator);

GeometryTable geometry_table_with_curves(GeometryTable table, std::vector<std::optional<BezierList>> curves);
// Throws InternalFault when a node has both a builder and an edge set: a reader's mistake.
GeometryTable geometry_table_with_edges(GeometryTable table, std::vector<std::optional<BezierList>> edges);
GeometryTable geometry_table_with_isocurves(GeometryTable table,
                                            std::vector<std::optional<BezierList>> isocurves);
GeometryTable geometry_table_with_isocurve_sources(GeometryTable table,
                                                   std::vector<IsocurveSource> sources);
GeometryTable geometry_table_with_generators(GeometryTable table, std::vector<std::string> generators);
GeometryTable geometry_table_with_surface_sources(GeometryTable table,
                                                  std::vector<SurfaceSource> sources);
GeometryTable geometry_table_with_triangle_estimators(GeometryTable table,
                                                      std::vector<TriangleEstimator> estimators);
GeometryTable geometry_table_with_breps(GeometryTable table, std::vector<BrepSource> sources);
GeometryTable geometry_table_with_diagnostics(GeometryTable table, std::vector<std::string> diagnostics);

// One straight Bezier segment per pair of consecutive points of every polyline of two or more.
BezierList polyline_segments(const std::vector<Polyline>& polylines);

}  // namespace quillmont
