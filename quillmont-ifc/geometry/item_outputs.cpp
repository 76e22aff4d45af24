#include "quillmont-ifc/geometry/item_outputs.hpp"

#include <algorithm>

namespace quillmont::ifc {

PlanarPolygon transform_face_polygon(const PlanarPolygon& polygon, const Transform& transform) {
    PlanarPolygon out;
    const bool mirrors = transform_mirrors(transform);
    const auto ring = [&](const std::vector<Vec3>& points) {
        std::vector<Vec3> r;
        r.reserve(points.size());
        for (const Vec3& p : points) r.push_back(transform_point(transform, p));
        if (mirrors) std::reverse(r.begin(), r.end());
        return r;
    };
    out.outer = ring(polygon.outer);
    out.holes.reserve(polygon.holes.size());
    for (const auto& h : polygon.holes) out.holes.push_back(ring(h));
    if (polygon.normal) out.normal = transform_normal(transform, *polygon.normal);
    return out;
}

void push_item_polygon(IfcItemContext& context, PlanarPolygon polygon, const Transform& transform) {
    IfcItemCollector& out = context.collector;
    if (transform == Transform::identity()) {
        out.polygons.push_back(std::move(polygon));
    } else {
        out.polygons.push_back(transform_face_polygon(polygon, transform));
    }
    out.polygon_keys.push_back(context.current_face);
    out.polygon_items.push_back(context.current_item);
}

void push_polyline_pairs(std::vector<Vec3>& pairs, const std::vector<std::vector<Vec3>>& lines,
                         const Transform& transform) {
    for (const auto& line : lines) {
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            pairs.push_back(transform_point(transform, line[i]));
            pairs.push_back(transform_point(transform, line[i + 1]));
        }
    }
}

}  // namespace quillmont::ifc
