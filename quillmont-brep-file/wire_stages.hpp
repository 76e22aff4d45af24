#pragma once
// What the stages of a wire's conversion share: the edge uses and the sources of their trims'
// curves, parameter curves first, then curves in space.

#include "quillmont-brep-file/wire_trims.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "quillmont-brep-file/shape_tree.hpp"
#include "quillmont/box_diagonal.hpp"
#include "quillmont/sampling.hpp"

namespace quillmont::brep_file::wires {

using Uv = std::array<double, 2>;

// What the chaining needs of one edge use; its geometry goes straight into the use's trim.
struct EdgeUse {
    EdgeUse() {}  // as WireTrim's: made in its list without first being set to zeros

    std::optional<std::pair<std::size_t, std::size_t>> vertices;  // (start, end) in this use
    // Where those vertices lie in this use: one vertex record placed by different locations
    // stands at different points.
    std::optional<std::pair<Vec3, Vec3>> at;
    double at_tolerance = 0.0;
    std::size_t edge = 0;
    bool reversed = false;
    bool on_surface = false;  // has a parameter curve, which starts and ends at these (u, v)
    Uv uv_start{};
    Uv uv_end{};
};

std::optional<std::pair<std::size_t, std::size_t>> edge_vertices(const BrepDocument& document,
                                                                 const BrepShape& edge,
                                                                 bool reversed);

// The points of the edge's forward and reversed vertices placed like the edge's use, and the
// larger of their tolerances. `exact` tells whether `placement` composes exactly, `identity`
// whether it holds the identity's own numbers, and `placements_exact` comes back false when a
// vertex's placement may not.
std::optional<std::pair<Vec3, Vec3>> edge_vertex_points(
    const BrepDocument& document, const BrepShape& edge, const Transform& placement, bool exact,
    bool identity, double& tolerance, std::pair<std::size_t, std::size_t>& records,
    std::pair<Transform, Transform>& placements, bool& placements_exact);

const EdgeRep::Curve3d* first_curve3d(const BrepShape& edge);

// The parameter curve on the face's surface whose location, after the edge's own placement,
// puts it where the face puts its surface; the first on that surface when none does.
// `identity`: the edge's placement holds the identity's own numbers.
const EdgeRep::CurveOnSurface* curve_on_surface(const BrepDocument& document, const BrepShape& edge,
                                                const FaceContext& face,
                                                const Transform& edge_placement, bool exact,
                                                bool identity);

// Core parameters of an edge range: a line runs over [0, 1] between the range's points and a
// parabola's parameter is the file's divided by twice its focal length; the others keep it.
std::pair<double, double> core_range(const Curve& curve, double first, double last);

// Fills the trim and the use in place (both already in their lists); false when the edge
// gives no trim on this face.
bool on_surface_source(WireTrim& trim, EdgeUse& use, const BrepDocument& document,
                       NameList& skipped, const FaceContext& face, const BrepShape& edge,
                       const EdgeRep::CurveOnSurface& rep, bool reversed,
                       const Transform& edge_placement);

// An edge marked as collapsed to its one vertex whose parameter curve runs where the surface
// does not collapse (a file's vertex tolerance covering a gap in its wire): in space it is that
// vertex. Sampled on the surface, it became an edge of its own that left the wire open; as a
// trim of the vertex alone it closes the wire in (u, v) where the file's curve did. A true pole
// keeps its parameter curve's samples, which already lie on the vertex.
void collapse_marked_edge(WireTrim& trim, const FaceContext& face, const BrepShape& edge);

bool in_space_source(WireTrim& trim, const BrepDocument& document, NameList& skipped,
                     const BrepShape& edge, const Transform& edge_placement, bool exact);

}  // namespace quillmont::brep_file::wires
