// Flat shapes of a subtree, and the offset and resize of them.
#include "quillmont-openscad/geometry/collector.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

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

namespace {

// Whether a node below names a module that makes a solid: such a subtree has no flat shape,
// and building it as slabs to find that out would build it twice.
bool has_solid_below(const ScadNode& node) {
    static const std::unordered_set<std::string> kSolid = {
        "cube", "sphere", "cylinder", "polyhedron", "linear_extrude", "rotate_extrude", "surface"};
    std::vector<const ScadNode*> stack{&node};
    while (!stack.empty()) {
        const ScadNode* n = stack.back();
        stack.pop_back();
        if (kSolid.contains(n->name)) return true;
        for (const ScadNode& child : n->children) stack.push_back(&child);
    }
    return false;
}

}  // namespace

ScadPlacement slab_placement(ScadPlacement slab) {
    slab.kind = ScadExtrusionKind::Linear;
    slab.twist = 0;
    slab.scale_x = slab.scale_y = 1;
    slab.height_or_angle = 1;
    slab.centre = false;
    slab.slices = 1;
    slab.slices_given = true;
    slab.transform = Transform::identity();
    slab.flat_transform = Transform::identity();
    return slab;
}

ScadFlatShape ScadGeometryCollector::united_flat_shape(const ScadNode& node,
                                                       const ScadPlacement& placement) {
    if (has_solid_below(node)) return std::nullopt;
    const ScadPlacement slab = slab_placement(placement);
    std::vector<std::size_t> filed;
    for (const ScadSolidGroup& g : groups) filed.push_back(g.parts.size());
    const Solid united = combine_scad_children(node, slab, CsgOp::Union);
    if (!error && united) {
        if (auto profile = slab_profile(*united)) {
            if (profile->empty()) return std::nullopt;
            return profile;
        }
    }
    // Background children filed solids while being built: the caller builds them again.
    groups.resize(filed.size());
    for (std::size_t i = 0; i < filed.size(); ++i) groups[i].parts.resize(filed[i]);
    return std::nullopt;
}

std::optional<std::string> unmeshable_newsize(const ScadNode& node) {
    const ScadValue* v = arg_value(node, "newsize", 0);
    if (!v || !v->is_list()) return std::nullopt;
    const ScadList& l = v->as_list();
    const char* bad = unmeshable(item(l, 0, 0.0), item(l, 1, 0.0), item(l, 2, 0.0));
    if (!bad) return std::nullopt;
    std::string sizes;
    for (std::size_t i = 0; i < l.size() && i < 3; ++i) {
        sizes += (i ? ", " : "") + scad_value_text(l[i]);
    }
    return fmt::format("resize([{}]): {}", sizes, bad);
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
    if (node.children.empty()) return std::nullopt;
    // One child's shape is taken as it is; several children, or a boolean of flat shapes,
    // are one outline, which their booleans on straight slabs give.
    ScadFlatShape child;
    if (node.children.size() == 1) child = build_scad_flat_shape(node.children[0], placement);
    if (!child && !error) child = united_flat_shape(node, placement);
    if (!child || passes) return child;
    if (is_transform(n)) {
        if (auto text = last_row_note(node)) note(*text);
        const Transform m = scad_transform_matrix(node);
        for (ScadFlatPolygon& p : *child) p = transform_flat_polygon(p, m);
        return child;
    }
    if (n == "offset") return offset_flat_shape(node, *child, placement);
    if (auto bad = unmeshable_newsize(node)) {
        add_scad_warning(*bad);
        return std::nullopt;
    }
    return resize_scad_flat_shape(std::move(*child), node);
}

ScadFlatShape ScadGeometryCollector::offset_flat_shape(const ScadNode& node,
                                                       const std::vector<ScadFlatPolygon>& shape,
                                                       const ScadPlacement& placement) {
    double distance = 1.0;
    sweep::OffsetStyle style;
    if (const ScadValue* r = arg_value(node, "r", 0); r && r->is_number()) {
        distance = r->as_number();
        style = sweep::OffsetStyle::round(
            std::fabs(distance) < 1e-6 ? 3 : scad_fragment_count(std::fabs(distance), placement));
    } else if (const auto delta = named_number(node, "delta")) {
        distance = *delta;
        // A chamfer cuts a corner square across at the distance from it; a mitre too long
        // is cut the same way.
        style = truth_arg(node, "chamfer", std::nullopt) ? sweep::OffsetStyle::square()
                                                         : sweep::OffsetStyle::mitre(2.0);
    } else {
        style = sweep::OffsetStyle::round(scad_fragment_count(1.0, placement));
    }
    if (const char* bad = unmeshable(distance)) {
        const bool round = arg_value(node, "r", 0) && arg_value(node, "r", 0)->is_number();
        add_scad_warning(fmt::format("offset({} = {}): {}", round ? "r" : "delta",
                                     format_scad_number(distance), bad));
        return std::nullopt;
    }
    std::vector<ScadFlatPolygon> kept;
    for (const ScadFlatPolygon& p : shape) {
        auto o = take(sweep::offset_polygon_2d(p, distance, style), "offset");
        if (!o) return std::nullopt;
        // A ring left out crossed itself or collapsed: the pieces tell which.
        if (o->outer.size() <= 2 || o->holes.size() != p.holes.size()) {
            if (auto pieces = offset_by_pieces(p, distance, style, placement)) {
                for (ScadFlatPolygon& q : *pieces) kept.push_back(std::move(q));
                continue;
            }
            if (error) return std::nullopt;
        }
        if (o->outer.size() > 2) kept.push_back(std::move(*o));
    }
    return kept;  // empty when every polygon collapsed
}

// offset, resize and text: a flat shape, extruded as the placement says; a resize of a solid
// when there is no flat shape to resize.
Solid ScadGeometryCollector::flat_operation(const ScadNode& node, const ScadPlacement& placement_in,
                                            const ScadPlacement& placement) {
    const std::uint64_t refused = refusals_;
    ScadFlatShape s = build_scad_flat_shape(node, placement_in);
    if (s && s->empty() && node.name == "offset" && refusals_ != refused) return std::nullopt;
    if (s && s->empty() && node.name == "offset") {
        // Shrunk away: nothing is there, as a shape of no area is nothing.
        const std::string of = node.children.size() == 1
                                   ? node.children[0].name
                                   : fmt::format("{} shapes", node.children.size());
        add_scad_warning("offset of " + of + ": nothing is left", false);
        return std::nullopt;
    }
    if (s) return extrude_scad_flat_shape(*s, placement);
    if (node.name == "resize" && !error && placement.kind == ScadExtrusionKind::None) {
        return resize_solid(node, placement);
    }
    // A shape below that could not be built has said why already.
    if (node.name == "offset" && !error && refusals_ == refused)
        add_scad_warning("offset" + scad_offset_failure_text(node));
    return std::nullopt;
}

}  // namespace quillmont::openscad::solids_detail
