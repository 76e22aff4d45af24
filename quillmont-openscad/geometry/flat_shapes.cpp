// Flat shapes of a subtree, and the offset and resize of them.
#include "quillmont-openscad/geometry/collector.hpp"

#include <cmath>
#include <limits>

namespace quillmont::openscad::solids_detail {

std::string scad_offset_failure_text(const ScadNode& node) {
    if (node.children.empty()) return " with nothing under it";
    if (node.children.size() == 1) {
        return " of " + node.children[0].name + ", which is not a flat shape";
    }
    return fmt::format(" of {} shapes at once", node.children.size());
}

// The polygons scaled along x and y so that their outer rings' box takes the newsize; an axis
// whose size is not positive, or whose extent is next to nothing, keeps its scale.
std::vector<ScadFlatPolygon> resize_scad_flat_shape(std::vector<ScadFlatPolygon> polygons,
                                                    const ScadNode& node) {
    const ScadValue* v = arg_value(node, "newsize", 0);
    double w = 0, h = 0;
    if (v && v->is_list()) {
        w = item(v->as_list(), 0, 0.0);
        h = item(v->as_list(), 1, 0.0);
    }
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const ScadFlatPolygon& p : polygons) {
        for (const Point2& q : p.outer) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
    }
    const double ex = x1 - x0, ey = y1 - y0;
    const double sx = (w <= 0 || !(ex > 1e-12)) ? 1.0 : w / ex;
    const double sy = (h <= 0 || !(ey > 1e-12)) ? 1.0 : h / ey;
    Transform t;
    t.x = {sx, 0, 0};
    t.y = {0, sy, 0};
    for (ScadFlatPolygon& p : polygons) p = transform_flat_polygon(p, t);
    return polygons;
}

ScadFlatShape ScadGeometryCollector::build_scad_flat_shape(const ScadNode& node,
                                                           const ScadPlacement& placement_in) {
    if (stopped()) return std::nullopt;
    const ScadPlacement placement = apply_specials(node, placement_in);
    const std::string& n = node.name;
    if (n == "square" || n == "circle" || n == "polygon") {
        auto p = flat_primitive(node, placement);
        if (!p) return std::nullopt;
        return std::vector<ScadFlatPolygon>{std::move(*p)};
    }
    if (n == "text") return text_shape(node, placement);
    const bool passes = n == "union" || n == "group" || n == "render";
    if (!(passes || is_transform(n) || n == "offset" || n == "resize")) return std::nullopt;
    if (node.children.size() != 1) return std::nullopt;
    ScadFlatShape child = build_scad_flat_shape(node.children[0], placement);
    if (!child || passes) return child;
    if (is_transform(n)) {
        if (auto text = last_row_note(node)) note(*text);
        const Transform m = scad_transform_matrix(node);
        for (ScadFlatPolygon& p : *child) p = transform_flat_polygon(p, m);
        return child;
    }
    if (n == "offset") {
        double distance = 1.0;
        sweep::OffsetStyle style;
        if (const ScadValue* r = arg_value(node, "r", 0); r && r->is_number()) {
            distance = r->as_number();
            style = sweep::OffsetStyle::round(
                std::fabs(distance) < 1e-6 ? 3
                                           : scad_fragment_count(std::fabs(distance), placement));
        } else if (const auto delta = named_number(node, "delta")) {
            distance = *delta;
            style = truth_arg(node, "chamfer", std::nullopt) ? sweep::OffsetStyle::bevel()
                                                             : sweep::OffsetStyle::mitre(2.0);
        } else {
            style = sweep::OffsetStyle::round(scad_fragment_count(1.0, placement));
        }
        std::vector<ScadFlatPolygon> kept;
        for (const ScadFlatPolygon& p : *child) {
            auto o = take(sweep::offset_polygon_2d(p, distance, style), "offset");
            if (!o) return std::nullopt;
            if (o->outer.size() > 2) kept.push_back(std::move(*o));
        }
        if (kept.empty()) return std::nullopt;
        return kept;
    }
    return resize_scad_flat_shape(std::move(*child), node);
}

// offset, resize and text: a flat shape, extruded as the placement says; a resize of a solid
// when there is no flat shape to resize.
Solid ScadGeometryCollector::flat_operation(const ScadNode& node, const ScadPlacement& placement_in,
                                            const ScadPlacement& placement) {
    ScadFlatShape s = build_scad_flat_shape(node, placement_in);
    if (s) return extrude_scad_flat_shape(*s, placement);
    if (node.name == "resize" && !error && placement.kind == ScadExtrusionKind::None) {
        return resize_solid(node, placement);
    }
    if (node.name == "offset" && !error)
        add_scad_warning("offset" + scad_offset_failure_text(node));
    return std::nullopt;
}

}  // namespace quillmont::openscad::solids_detail
