/*
 * Collects a scene's line geometry into the groups of a document, without projecting anything. A
 * whole scene is walked by placement, with hidden branches left out and curves moved into world
 * space, while a single node keeps its own coordinates. Both ways start from the page options and
 * gather curves through the same helper.
 */
#include "quillmont-svg/drawing.hpp"

#include <fmt/format.h>

namespace quillmont {

namespace svg_drawing_detail {

// The order is fixed: edges, curves, isocurves. A scene without a source, or a null list from it,
// contributes nothing.
std::vector<BezierSegment> node_beziers(const Scene& scene, std::uint64_t node, const SvgLineKinds& kinds) {
    std::vector<BezierSegment> out;
    if (!scene.source) return out;
    const auto add = [&](const std::vector<BezierSegment>* list) {
        if (list != nullptr) out.insert(out.end(), list->begin(), list->end());
    };
    if (kinds.edges) add(scene.source->edge_beziers(node));
    if (kinds.curves) add(scene.source->curve_beziers(node));
    if (kinds.isocurves) add(scene.source->isocurve_beziers(node));
    return out;
}

// The select node and every ancestor must be visible; the walk is bounded so that a parent
// cycle cannot loop.
bool chain_visible(const Scene& scene, std::uint64_t node) {
    // Running out of parents, or reaching an index beyond the nodes, ends the walk as visible.
    std::optional<std::uint64_t> at = node;
    for (std::size_t steps = 0; at && *at < scene.nodes.size() && steps <= scene.nodes.size(); ++steps) {
        const SceneNode& n = scene.nodes[*at];
        if (!n.visible) return false;
        at = n.parent;
    }
    return true;
}

// The camera stays unset, so the stored view decides the projection when the document is written.
SvgDocument empty_document(const SvgView& view, const SvgPage& page) {
    SvgDocument d;
    d.view = view;
    d.width = page.width;
    d.height = page.height;
    d.margin = page.margin;
    d.tolerance = page.tolerance;
    d.background = page.background;
    d.flatten = page.flatten;
    return d;
}

}  // namespace svg_drawing_detail

// The stroke is taken by value, so callers can pass one stroke to many groups. Adding a group may
// reallocate the vector, which ends earlier references.
SvgGroup& svg_add_group(SvgDocument& document, std::string_view id, SvgStroke stroke) {
    SvgGroup group;
    group.id = std::string(id);
    group.stroke = std::move(stroke);
    document.groups.push_back(std::move(group));
    return document.groups.back();
}

// The segments must not be the group's own paths, since a vector cannot insert a range of itself.
void svg_group_extend_paths(SvgGroup& group, const std::vector<BezierSegment>& segments) {
    group.paths.insert(group.paths.end(), segments.begin(), segments.end());
}

void svg_group_extend_transformed(SvgGroup& group, const std::vector<BezierSegment>& segments,
                                  const Transform& t) {
    group.paths.reserve(group.paths.size() + segments.size());
    // Each segment is copied, so the source list stays untouched. Weights need no change because
    // the map is affine: pole (1,0,0) with x axis (0,1,0) and origin (5,0,0) lands at (5,1,0).
    for (BezierSegment s : segments) {
        for (Vec3& p : s.poles) p = t.x * p.x + t.y * p.y + t.z * p.z + t.origin;
        group.paths.push_back(s);
    }
}

// Visibility follows the select node, while curves and name come from the geometry node. The
// number k counts skipped placements too: if placement 1 is hidden, the ids are placement-0 and
// placement-2.
void svg_add_scene(SvgDocument& document, const Scene& scene, const SvgLineKinds& kinds, const SvgStroke& stroke) {
    const std::vector<ScenePlacement> placements = scene_placements(scene);
    for (std::size_t k = 0; k < placements.size(); ++k) {
        const ScenePlacement& placement = placements[k];
        if (!svg_drawing_detail::chain_visible(scene, placement.select)) continue;
        const auto beziers = svg_drawing_detail::node_beziers(scene, placement.geometry, kinds);
        // Tested before the group is made, so no empty group is left behind.
        if (beziers.empty()) continue;
        SvgGroup& group = svg_add_group(document, fmt::format("placement-{}", k), stroke);
        svg_group_extend_transformed(group, beziers, placement.transform);
        group.node = placement.geometry;
        group.name = placement.geometry < scene.nodes.size() ? scene.nodes[placement.geometry].name : std::string();
    }
}

SvgDocument render_scene_svg(const Scene& scene, const SvgView& view, const SvgLineKinds& kinds,
                             const SvgStroke& stroke, const SvgPage& page) {
    SvgDocument document = svg_drawing_detail::empty_document(view, page);
    svg_add_scene(document, scene, kinds, stroke);
    return document;
}

// Visibility is not consulted, and a node with geometry but no curves still gets its group. The id
// carries the asked node, even when the curves come from the one it instances.
tl::expected<SvgDocument, std::string> render_node_svg(const Scene& scene, std::uint64_t node,
                                                       const SvgView& view, const SvgLineKinds& kinds,
                                                       const SvgStroke& stroke, const SvgPage& page) {
    const auto missing = [&] { return tl::unexpected(fmt::format("svg: no node {}", node)); };
    if (node >= scene.nodes.size()) return missing();
    std::uint64_t geometry = node;
    if (!scene.nodes[node].has_geometry) {
        // Only one step is followed: an instance of a node that itself has no geometry is reported
        // as missing.
        const auto target = scene.nodes[node].instance_of;
        if (!target || *target >= scene.nodes.size() || !scene.nodes[*target].has_geometry) return missing();
        geometry = *target;
    }
    SvgDocument document = svg_drawing_detail::empty_document(view, page);
    SvgGroup& group = svg_add_group(document, fmt::format("node-{}", node), stroke);
    svg_group_extend_paths(group, svg_drawing_detail::node_beziers(scene, geometry, kinds));
    return document;
}

}  // namespace quillmont
