/*
 * Forwards geometry questions about a scene's nodes to its SceneSource, and builds polylines and
 * edge colours on top of the answers. A scene whose source pointer is null gets null, false or an
 * empty value instead. The scene is const but the source behind it is not, so a read may still
 * make the source build and keep geometry. Pointers returned here are the source's own, while the
 * polyline and colour functions return fresh vectors that the caller owns.
 */
#include "quillmont/scene/accessors.hpp"

#include <cmath>

#include "quillmont/numeric.hpp"

namespace quillmont {

// A scene without a source (never made by a reader) answers nothing.
#define QUILLMONT_SCENE_SOURCE_OR(fallback) \
    if (!scene.source) return fallback;     \
    SceneSource& source = *scene.source

const Mesh* doc_source_mesh(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR(nullptr);
    return source.mesh(node);
}
const std::vector<BezierSegment>* doc_source_curve_beziers(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR(nullptr);
    return source.curve_beziers(node);
}
const std::vector<BezierSegment>* doc_source_edge_beziers(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR(nullptr);
    return source.edge_beziers(node);
}
const std::vector<BezierSegment>* doc_source_isocurve_beziers(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR(nullptr);
    return source.isocurve_beziers(node);
}
bool doc_source_is_meshed(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR(false);
    return source.is_meshed(node);
}
std::optional<std::uint64_t> doc_source_triangle_estimate(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR(std::nullopt);
    return source.triangle_estimate(node);
}
const std::vector<GpuSurfacePatch>* doc_source_surfaces(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR(nullptr);
    return source.surfaces(node);
}
std::optional<SceneBrep> doc_source_brep(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR(std::nullopt);
    return source.brep(node);
}
const SceneBox* doc_source_bounds(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR(nullptr);
    return source.bounds(node);
}
std::optional<Mesh> doc_source_surface_proxy_mesh(const Scene& scene, std::uint64_t node,
                                                  std::uint64_t resolution) {
    QUILLMONT_SCENE_SOURCE_OR(std::nullopt);
    return source.surface_proxy_mesh(node, resolution);
}
std::vector<std::string> doc_source_geometry_diagnostics(const Scene& scene) {
    QUILLMONT_SCENE_SOURCE_OR({});
    return source.geometry_diagnostics();
}
// Asks is_surface_body first, so a node of another kind gives null even when the source holds edge
// segments for it.
const std::vector<BezierSegment>* doc_source_surface_edge_beziers(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR(nullptr);
    return source.is_surface_body(node) ? source.edge_beziers(node) : nullptr;
}

// A null list gives an empty result, so callers can pass a source's answer straight in. The box
// comes from the same source as the segments, so for a converted scene both are in the converted
// units.
std::vector<Polyline> beziers_to_polylines(SceneSource& source, std::uint64_t node,
                                           const std::vector<BezierSegment>* segments) {
    std::vector<Polyline> out;
    if (segments == nullptr) return out;
    std::optional<double> d_box;
    if (const SceneBox* box = source.bounds(node)) {
        const double d = length(box->max - box->min);
        // A box of zero or non-finite diagonal cannot set a tolerance, so d_box stays empty and
        // each segment falls back to its own chord. A diagonal of 200 gives a tolerance of 0.2; a
        // closed segment without a box has chord 0, takes the floor of 1e-6 and is flattened at
        // 1e-9.
        if (d > 0.0 && std::isfinite(d)) d_box = d;
    }
    out.reserve(segments->size());
    for (const BezierSegment& s : *segments) {
        // max_num keeps the floor when the chord is NaN.
        const double d = d_box ? *d_box : max_num(distance(s.poles[0], s.poles[3]), 1e-6);
        out.push_back(bezier_flatten(s, 0.001 * d));
    }
    return out;
}

std::vector<Rgba> node_edge_colors(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR({});
    const StyleTable* table = source.style_table(node);
    if (table == nullptr) return {};
    const std::vector<Polyline>* lines = source.edge_polylines(node);
    const std::vector<EdgeStyle>* styles = source.edge_styles(node);
    // Colours pair with edges by index, so lists of different lengths cannot be matched and the
    // whole answer is empty.
    if (lines == nullptr || styles == nullptr || lines->size() != styles->size()) return {};
    constexpr Rgba unset{-1.0f, -1.0f, -1.0f, -1.0f};
    std::vector<Rgba> out;
    out.reserve(styles->size());
    bool any = false;
    for (const EdgeStyle& style : *styles) {
        Rgba color = unset;
        if (style.kind == kEdgeStyleKeyed) {
            // A key that the table lacks leaves the edge unset but still adds an entry, which
            // keeps the indices aligned. Three edges with a known key, no key and an unknown key
            // give one colour followed by two unset entries.
            if (const auto it = table->find(style.key); it != table->end()) color = it->second;
        }
        any = any || color != unset;
        out.push_back(color);
    }
    if (!any) out.clear();
    return out;
}

std::pair<std::vector<Polyline>, std::vector<Rgba>> node_edge_polylines(const Scene& scene,
                                                                        std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR({});
    std::vector<Polyline> lines;
    if (const std::vector<Polyline>* given = source.edge_polylines(node)) {
        lines = *given;
    } else {
        // Only reached when the source has no ready polylines. node_edge_colors needs those same
        // polylines, so edges flattened here come back with an empty colour list.
        lines = beziers_to_polylines(source, node, source.edge_beziers(node));
    }
    return {std::move(lines), node_edge_colors(scene, node)};
}

std::vector<Polyline> node_curve_polylines(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR({});
    return beziers_to_polylines(source, node, source.curve_beziers(node));
}

std::vector<Polyline> node_isocurve_polylines(const Scene& scene, std::uint64_t node) {
    QUILLMONT_SCENE_SOURCE_OR({});
    return beziers_to_polylines(source, node, source.isocurve_beziers(node));
}

#undef QUILLMONT_SCENE_SOURCE_OR

}  // namespace quillmont
