#pragma once
// The line drawing under construction: groups of 3D Bezier segments and polylines with their
// strokes, the canvas and the view; and its filling from a scene (one group per visible
// placement) or from one node.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-svg/camera.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont {

using SvgRgb = std::array<std::uint8_t, 3>;

struct SvgStroke {
    std::vector<double> dash;  // empty: a solid line
    double width = 1.0;
    SvgRgb color{0, 0, 0};
};

struct SvgGroup {
    std::optional<std::uint64_t> node;  // data-node
    std::string id;
    SvgStroke stroke;
    std::vector<BezierSegment> paths;  // in the drawing's 3D world frame
    std::vector<std::vector<Vec3>> polylines;
    std::optional<std::string> name;  // data-name
};

struct SvgDocument {
    std::optional<SvgCamera> camera;  // else derived from the view when written
    std::vector<SvgGroup> groups;
    double width = 1000.0;
    double height = 1000.0;
    double margin = 0.05;     // fraction of the content extent left free on each side
    double tolerance = 0.1;   // canvas units
    std::optional<SvgRgb> background;
    bool flatten = false;
    std::optional<SvgView> view;
};

struct SvgLineKinds {
    bool edges = true;
    bool curves = false;
    bool isocurves = false;
};

// The document fields that come from the page options.
struct SvgPage {
    double width = 1000.0;
    double height = 1000.0;
    double margin = 0.05;
    double tolerance = 0.1;
    std::optional<SvgRgb> background;
    bool flatten = false;
};

// The new group, valid until the next group is added.
SvgGroup& svg_add_group(SvgDocument& document, std::string_view id, SvgStroke stroke);
void svg_group_extend_paths(SvgGroup& group, const std::vector<BezierSegment>& segments);
// Control points mapped by the transform (x, y, z axes and origin as columns); weights kept.
void svg_group_extend_transformed(SvgGroup& group, const std::vector<BezierSegment>& segments,
                                  const Transform& transform);

// Groups "placement-k" for every visible placement k with Beziers of the asked kinds.
void svg_add_scene(SvgDocument& document, const Scene& scene, const SvgLineKinds& kinds, const SvgStroke& stroke);
SvgDocument render_scene_svg(const Scene& scene, const SvgView& view, const SvgLineKinds& kinds,
                             const SvgStroke& stroke, const SvgPage& page);

// One group "node-<node>" with the Beziers of the node's geometry node (itself, or the node it
// instances) in that node's own coordinates; "svg: no node <node>" when there is none.
tl::expected<SvgDocument, std::string> render_node_svg(const Scene& scene, std::uint64_t node,
                                                       const SvgView& view, const SvgLineKinds& kinds,
                                                       const SvgStroke& stroke, const SvgPage& page);

}  // namespace quillmont
