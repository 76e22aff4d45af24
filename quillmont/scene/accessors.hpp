#pragma once
// The small accessors through which the document, its caches and the scene writers reach a
// node's geometry: one SceneSource operation each, plus the flattening of Bezier segments into
// polylines under a tolerance tied to the node's size and the pairing of edges with colours.
// The caller has already resolved an instance node to its geometry node.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmont/scene/scene.hpp"

namespace quillmont {

const Mesh* doc_source_mesh(const Scene& scene, std::uint64_t node);
const std::vector<BezierSegment>* doc_source_curve_beziers(const Scene& scene, std::uint64_t node);
const std::vector<BezierSegment>* doc_source_edge_beziers(const Scene& scene, std::uint64_t node);
const std::vector<BezierSegment>* doc_source_isocurve_beziers(const Scene& scene, std::uint64_t node);
bool doc_source_is_meshed(const Scene& scene, std::uint64_t node);
std::optional<std::uint64_t> doc_source_triangle_estimate(const Scene& scene, std::uint64_t node);
const std::vector<GpuSurfacePatch>* doc_source_surfaces(const Scene& scene, std::uint64_t node);
std::optional<SceneBrep> doc_source_brep(const Scene& scene, std::uint64_t node);
const SceneBox* doc_source_bounds(const Scene& scene, std::uint64_t node);
std::optional<Mesh> doc_source_surface_proxy_mesh(const Scene& scene, std::uint64_t node,
                                                  std::uint64_t resolution);
std::vector<std::string> doc_source_geometry_diagnostics(const Scene& scene);

// The edge segments of a surface body; nothing for other nodes.
const std::vector<BezierSegment>* doc_source_surface_edge_beziers(const Scene& scene, std::uint64_t node);

// One polyline per segment, all flattened against 0.001 of the node's box diagonal (or, without
// a usable box, of each segment's own chord, at least 1e-6).
std::vector<Polyline> beziers_to_polylines(SceneSource& source, std::uint64_t node,
                                           const std::vector<BezierSegment>* segments);

// One colour per edge polyline, (-1, -1, -1, -1) where the style names no known colour; empty
// when no edge has a colour.
std::vector<Rgba> node_edge_colors(const Scene& scene, std::uint64_t node);
std::pair<std::vector<Polyline>, std::vector<Rgba>> node_edge_polylines(const Scene& scene,
                                                                        std::uint64_t node);
std::vector<Polyline> node_curve_polylines(const Scene& scene, std::uint64_t node);
std::vector<Polyline> node_isocurve_polylines(const Scene& scene, std::uint64_t node);

}  // namespace quillmont
