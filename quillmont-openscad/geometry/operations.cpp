// The operations on solids: unions, intersections and differences of the children, resize,
// hull, transforms and colour, and the dispatch by module name.
#include "quillmont-openscad/geometry/collector.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "quillmont/convex_hull.hpp"

namespace quillmont::openscad::solids_detail {

Solid ScadGeometryCollector::unite(std::vector<PolygonSet> parts) {
    if (parts.empty()) return std::nullopt;
    // Parts whose boxes keep apart (by more than the booleans' plane band) cannot meet: only
    // the parts of each cluster of meeting boxes are united, and the clusters put together as
    // they are. A loop of many apart pieces would otherwise unite each with all before it.
    struct Box {
        Vec3 lo, hi;
    };
    std::erase_if(parts, [](const PolygonSet& p) { return p.empty(); });
    const std::size_t n = parts.size();
    if (n <= 1) return n == 1 ? std::move(parts[0]) : PolygonSet{};
    std::vector<Box> boxes(n);
    bool finite = true;  // a point that is no number meets everything: one cluster then
    for (std::size_t i = 0; i < n; ++i) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        Box b{{inf, inf, inf}, {-inf, -inf, -inf}};
        for (const csg::CsgPolygon& poly : parts[i]) {
            for (const Vec3& q : poly.points) {
                finite = finite && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
                b.lo = {std::min(b.lo.x, q.x), std::min(b.lo.y, q.y), std::min(b.lo.z, q.z)};
                b.hi = {std::max(b.hi.x, q.x), std::max(b.hi.y, q.y), std::max(b.hi.z, q.z)};
            }
        }
        boxes[i] = b;
    }
    std::vector<std::size_t> root(n);
    for (std::size_t i = 0; i < n; ++i) root[i] = finite ? i : 0;
    const auto find = [&](std::size_t i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    if (finite) {
        std::vector<std::size_t> by_x(n);
        for (std::size_t i = 0; i < n; ++i) by_x[i] = i;
        std::sort(by_x.begin(), by_x.end(),
                  [&](std::size_t a, std::size_t b) { return boxes[a].lo.x < boxes[b].lo.x; });
        constexpr double band = csg::kPlaneBand;
        for (std::size_t a = 0; a < n; ++a) {
            const Box& p = boxes[by_x[a]];
            for (std::size_t b = a + 1; b < n && boxes[by_x[b]].lo.x <= p.hi.x + band; ++b) {
                const Box& q = boxes[by_x[b]];
                if (q.lo.y > p.hi.y + band || p.lo.y > q.hi.y + band || q.lo.z > p.hi.z + band ||
                    p.lo.z > q.hi.z + band) {
                    continue;
                }
                root[find(by_x[a])] = find(by_x[b]);
            }
        }
    }
    std::vector<std::vector<PolygonSet>> clusters(n);
    for (std::size_t i = 0; i < n; ++i) clusters[find(i)].push_back(std::move(parts[i]));
    PolygonSet out;
    for (std::vector<PolygonSet>& c : clusters) {
        // United in pairs, round after round: each round's booleans take every part once, where
        // uniting each part with all before it would take the first ones again and again.
        while (c.size() > 1) {
            std::vector<PolygonSet> next;
            next.reserve((c.size() + 1) / 2);
            for (std::size_t i = 0; i + 1 < c.size(); i += 2) {
                Solid u = boolean(std::move(c[i]), std::move(c[i + 1]), CsgOp::Union);
                if (!u) return std::nullopt;
                next.push_back(std::move(*u));
            }
            if (c.size() % 2 == 1) next.push_back(std::move(c.back()));
            c = std::move(next);
        }
        if (c.empty()) continue;
        out.insert(out.end(), std::make_move_iterator(c[0].begin()),
                   std::make_move_iterator(c[0].end()));
    }
    return out;
}

Solid ScadGeometryCollector::combine_scad_children(const ScadNode& node,
                                                   const ScadPlacement& placement, CsgOp op) {
    Solid running;
    std::vector<PolygonSet> pieces;
    std::vector<PolygonSet> operands;  // of a union
    bool based = false;  // an operand has been taken (a difference's first one is its base)
    const std::vector<ScadNode>& children = node.children;
    for (std::size_t i = 0; i < children.size();) {
        // One operand: the nodes that one statement of the child list made, united.
        bool modelled = false;  // a node of the operand names a module that makes geometry
        const std::uint64_t refused = refusals_;
        const std::uint64_t run = children[i].statement_run;
        for (; i < children.size() && children[i].statement_run == run; ++i) {
            if (stopped()) return std::nullopt;
            const ScadNode& child = children[i];
            if (std::find(child.modifiers.begin(), child.modifiers.end(),
                          ScadModifier::Background) != child.modifiers.end()) {
                // Filed as a solid of its own; the solid being built keeps its colour readings.
                const Collected saved = collected_;
                const ScadColourState inherited = inherited_;
                collect_scad_solids(child, placement, inherited_);
                collected_ = saved;
                inherited_ = inherited;
                continue;
            }
            modelled = modelled || makes_geometry(child.name);
            Solid g = build_scad_primitive(child, placement);
            if (g) pieces.push_back(std::move(*g));
        }
        Solid operand = unite(std::move(pieces));
        pieces.clear();
        // An operand that could not be built is an empty one, not one left out: a difference
        // keeps its base and an intersection its meaning.
        modelled = modelled || refusals_ != refused;
        if (!operand) {
            // Intersecting with nothing, or cutting from nothing, leaves nothing.
            if (modelled && (op == CsgOp::Intersection || (op == CsgOp::Difference && !based))) {
                return std::nullopt;
            }
            continue;
        }
        based = true;
        if (op == CsgOp::Union) {
            operands.push_back(std::move(*operand));
            continue;
        }
        running =
            running ? boolean(std::move(*running), std::move(*operand), op) : std::move(operand);
    }
    if (op == CsgOp::Union) return unite(std::move(operands));
    return running;
}

// The children united in the resize's own frame, scaled about its origin so that their box
// takes the new size; a size of 0 keeps that extent, or with auto takes the largest scale of
// the sizes given.
Solid ScadGeometryCollector::resize_solid(const ScadNode& node, const ScadPlacement& placement) {
    if (auto bad = unmeshable_newsize(node)) {
        add_scad_warning(*bad);
        return std::nullopt;
    }
    ScadPlacement local = placement;
    local.transform = Transform::identity();
    Solid child = combine_scad_children(node, local, CsgOp::Union);
    if (!child || child->empty()) return child;
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi{-lo.x, -lo.y, -lo.z};
    for (const csg::CsgPolygon& poly : *child) {
        for (const Vec3& q : poly.points) {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
    }
    const ScadValue* v = arg_value(node, "newsize", 0);
    double size[3] = {0, 0, 0};
    if (v && v->is_list()) {
        for (std::size_t i = 0; i < 3; ++i) size[i] = item(v->as_list(), i, 0.0);
    }
    bool automatic[3] = {false, false, false};
    if (const ScadValue* a = arg_value(node, "auto", 1)) {
        if (a->is_list()) {
            for (std::size_t i = 0; i < 3 && i < a->as_list().size(); ++i) {
                automatic[i] = scad_value_truthy(a->as_list()[i]);
            }
        } else {
            automatic[0] = automatic[1] = automatic[2] = scad_value_truthy(*a);
        }
    }
    const double extent[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    double scale[3] = {1, 1, 1};
    double largest = 0;
    for (int i = 0; i < 3; ++i) {
        if (!(size[i] > 0)) continue;
        if (!(extent[i] > 1e-12)) {
            note(fmt::format("resize: the children have no extent along {} to take the size {}",
                             "xyz"[i], format_scad_number(size[i])));
            continue;
        }
        scale[i] = size[i] / extent[i];
        largest = std::max(largest, scale[i]);
    }
    for (int i = 0; i < 3; ++i) {
        if (!(size[i] > 0) && automatic[i] && largest > 0) scale[i] = largest;
    }
    Transform t;
    t.x = {scale[0], 0, 0};
    t.y = {0, scale[1], 0};
    t.z = {0, 0, scale[2]};
    return transformed_polygons(std::move(*child), compose_transforms(placement.transform, t));
}

PolygonSet transformed_polygons(PolygonSet polygons, const Transform& m) {
    // A mirroring transform turns the faces inside out unless their order turns too.
    const double det = m.x.x * (m.y.y * m.z.z - m.z.y * m.y.z) -
                       m.y.x * (m.x.y * m.z.z - m.z.y * m.x.z) +
                       m.z.x * (m.x.y * m.y.z - m.y.y * m.x.z);
    PolygonSet out;
    out.reserve(polygons.size());
    for (csg::CsgPolygon& poly : polygons) {
        if (det < 0) std::reverse(poly.points.begin(), poly.points.end());
        for (Vec3& q : poly.points) {
            q = {m.x.x * q.x + m.y.x * q.y + m.z.x * q.z + m.origin.x,
                 m.x.y * q.x + m.y.y * q.y + m.z.y * q.z + m.origin.y,
                 m.x.z * q.x + m.y.z * q.y + m.z.z * q.z + m.origin.z};
        }
        if (auto p = csg::polygon_from_points(std::move(poly.points))) out.push_back(std::move(*p));
    }
    return out;
}

Solid ScadGeometryCollector::placed(PolygonSet polygons, const ScadPlacement& placement,
                                    std::string_view name) {
    const bool had_faces = !polygons.empty();
    PolygonSet out = transformed_polygons(std::move(polygons), placement.transform);
    if (out.empty() && had_faces)
        add_scad_warning(std::string(name) + ": its faces came out without area");
    return out;
}

Solid ScadGeometryCollector::hull(const ScadNode& node, const ScadPlacement& placement) {
    std::vector<Vec3> points;
    for (const ScadNode& child : node.children) {
        Solid g = build_scad_primitive(child, placement);
        if (!g) continue;
        for (const csg::CsgPolygon& p : *g) {
            points.insert(points.end(), p.points.begin(), p.points.end());
        }
    }
    const Mesh h = convex_hull_3d(points);
    if (h.indices.empty()) return std::nullopt;
    return csg::mesh_to_polygons(h);
}

// The children united under the node's matrix, composed into the solid transform, or into the
// flat one inside an extrusion.
Solid ScadGeometryCollector::transformed(const ScadNode& node, ScadPlacement placement) {
    if (auto text = last_row_note(node)) note(*text);
    const Transform m = scad_transform_matrix(node);
    if (placement.kind == ScadExtrusionKind::None) {
        placement.transform = compose_transforms(placement.transform, m);
    } else {
        placement.flat_transform = compose_transforms(placement.flat_transform, m);
    }
    return combine_scad_children(node, placement, CsgOp::Union);
}

// The first colour and the first alpha met on the way down are the ones collected.
Solid ScadGeometryCollector::coloured(const ScadNode& node, const ScadPlacement& placement) {
    std::string unknown;
    const ScadColour k = parse_scad_colour(node, &unknown);
    if (!unknown.empty()) note(unknown);
    if (!collected_.colour_set) {
        collected_.colour_set = k.colour_set;
        collected_.r = k.r;
        collected_.g = k.g;
        collected_.b = k.b;
    }
    if (!collected_.alpha_set) {
        collected_.alpha_set = true;
        collected_.alpha = k.alpha;
    }
    return combine_scad_children(node, placement, CsgOp::Union);
}

Solid ScadGeometryCollector::build_scad_primitive(const ScadNode& node,
                                                  const ScadPlacement& placement_in) {
    if (stopped()) return std::nullopt;
    ScadPlacement placement = apply_specials(node, placement_in);
    const std::string& n = node.name;
    if (n == "cube") return cube(node, placement);
    if (n == "sphere") return sphere(node, placement);
    if (n == "cylinder") return cylinder(node, placement);
    if (n == "polyhedron") return polyhedron(node, placement);
    if (n == "square" || n == "circle" || n == "polygon") {
        auto p = flat_primitive(node, placement);
        if (!p) return std::nullopt;
        return extrude_scad_flat_polygon(*p, placement);
    }
    if (n == "offset" || n == "resize" || n == "text")
        return flat_operation(node, placement_in, placement);
    if (n == "union" || n == "group" || n == "render")
        return combine_scad_children(node, placement, CsgOp::Union);
    if (n == "intersection") return combine_scad_children(node, placement, CsgOp::Intersection);
    if (n == "difference") return combine_scad_children(node, placement, CsgOp::Difference);
    if (n == "hull") return hull(node, placement);
    if (is_transform(n)) return transformed(node, placement);
    if (n == "color") return coloured(node, placement);
    if (n == "linear_extrude") return extrude_children(node, linear_extrusion(node, placement));
    if (n == "rotate_extrude") return extrude_children(node, rotate_extrusion(node, placement));
    add_scad_warning(n);
    return std::nullopt;
}

}  // namespace quillmont::openscad::solids_detail
