#pragma once
// The geometry step: the instantiation tree of a finished run into solids. Colours above the
// first node that is built as a whole split the geometry into solids; below it, the booleans,
// hulls and extrusions of the CSG kit make one polygon set per node. Flat shapes are extruded
// where they meet the solid world: by an enclosing extrusion, else into a thin slab.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-2d/sweep.hpp"
#include "quillmont-csg/bsp.hpp"
#include "quillmont-openscad/eval/node.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::openscad {

enum class ScadExtrusionKind : std::uint8_t { Linear, Rotate, None };

// What a node hands down to its children; each module works on its own copy.
struct ScadPlacement {
    ScadExtrusionKind kind = ScadExtrusionKind::None;
    bool centre = false;
    double height_or_angle = 0.0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    double twist = 0.0;
    std::uint64_t slices = 1;
    bool slices_given = true;  // else the count follows from the twist and the extrusion's own $fn, $fa, $fs
    // The fragment settings of the extrusion node itself: its slices and segments follow them,
    // not those of the shapes under it.
    double extrusion_fn = 0.0;
    double extrusion_fa = 12.0;
    double extrusion_fs = 2.0;
    Transform transform;
    double fragment_number = 0.0;
    double fragment_angle = 12.0;
    double fragment_size = 2.0;
    Transform flat_transform;  // places flat shapes in their plane before extrusion
};

using ScadFlatPolygon = sweep::Polygon2D;
using ScadFlatShape = std::optional<std::vector<ScadFlatPolygon>>;

struct ScadSolid {
    std::string name;
    Mesh mesh;
    bool colour_set = false;
    float r = 0, g = 0, b = 0;
    float alpha = 1.0f;
    bool background = false;
    bool flat = false;
};

struct ScadSolidsResult {
    std::vector<ScadSolid> solids;
    std::vector<std::string> warnings;  // each text once, in first-seen order
    // What was built otherwise than the program asks, each a sentence of its own, once.
    std::vector<std::string> notes;
};

struct ScadGeometryOptions {
    // Polygon-plane tests the booleans of one step may spend.
    std::uint64_t boolean_work = std::uint64_t{1} << 32;
    const std::atomic<std::uint8_t>* cancel = nullptr;
};

// Fails only on a budget: a segment or slice count past the kit's limits, booleans past
// their work, or the host's cancel.
tl::expected<ScadSolidsResult, std::string> build_scad_solids(const std::vector<ScadNode>& nodes,
                                                              const ScadGeometryOptions& options);

// The fragment rule: segments of a circle of radius r under the placement's $fn, $fa, $fs.
std::uint64_t scad_fragment_count(double r, const ScadPlacement& placement);

}  // namespace quillmont::openscad
