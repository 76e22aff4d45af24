#pragma once
// The scene's geometry table from the element jobs' collectors: per node a lazy mesher over
// the shared collector, its triangle estimate, its edges and isocurves as straight Bezier
// segments, and its kind text. Nothing is meshed here.

#include <memory>
#include <vector>

#include "quillmont-ifc/geometry/item_collector.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::ifc {

// The polygons triangulated one by one, then the collector's own triangles.
Mesh mesh_collector(const IfcItemCollector& collector);
std::uint64_t estimate_collector_triangles(const IfcItemCollector& collector);
// One straight segment per point pair; an odd last point is ignored.
BezierList straight_segments(const std::vector<Vec3>& pairs);

GeometryTable assemble_geometry_table(
    std::vector<std::shared_ptr<const IfcItemCollector>> collectors);

}  // namespace quillmont::ifc
