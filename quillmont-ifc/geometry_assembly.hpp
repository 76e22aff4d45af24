#pragma once
// The scene's geometry table from the element jobs' collectors: per node a lazy mesher over
// the shared collector, its triangle estimate, its edges and isocurves as straight Bezier
// segments, and its kind text. Nothing is meshed here.

#include <memory>
#include <vector>

#include "quillmont-brep/fill/polygon_mesh.hpp"
#include "quillmont-ifc/geometry/element_bodies.hpp"
#include "quillmont-ifc/geometry/item_colour_map.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::ifc {

// The polygons triangulated one by one, then the collector's own triangles.
Mesh mesh_collector(const IfcItemCollector& collector);
// Each polygon triangulated alone and coloured by its key's colour, else the element colour,
// else white; then the collector's own triangles in the element colour (or white).
Mesh mesh_polygon_sets_coloured(const IfcItemCollector& collector,
                                const PolygonMeshOptions& options, const IfcMeshColours& colours);
// As above, with the colours dropped when they are all the same.
Mesh mesh_collector_coloured(const IfcItemCollector& collector, const IfcMeshColours& colours);
std::uint64_t estimate_collector_triangles(const IfcItemCollector& collector);
// One straight segment per point pair; an odd last point is ignored.
BezierList straight_segments(const std::vector<Vec3>& pairs);

// `colours`, when not empty, runs parallel to the collectors; a node with colours gets the
// coloured mesher.
// With a log, an element whose exact evaluation fails adds its line to it.
GeometryTable assemble_geometry_table(
    std::vector<std::shared_ptr<const IfcItemCollector>> collectors,
    std::vector<std::optional<IfcMeshColours>> colours = {},
    std::shared_ptr<BodyFailureLog> body_failures = nullptr);

}  // namespace quillmont::ifc
