#pragma once
// One wire of a face into one chained loop of trims of the body being built.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::brep_file {

// What the wire conversion needs of the face being built.
struct FaceContext {
    std::size_t surface_index = 0;  // parameter curves are looked up by it
    Transform surface_placement;    // the surface's location within the face's frame
    Surface surface;                // converted and placed
    bool mirrored = false;
    ParameterMap map;             // v_scale already negated when mirrored
    bool map_is_identity = true;  // scales exactly 1 and offset exactly 0
};

// Edge uses converted per wire; the rest of a longer wire is left out and named in the body's
// skipped geometry. Real wires stay far below it; a wire listing one edge tens of thousands of
// times would otherwise cost work out of proportion to its few bytes per use.
inline constexpr std::size_t kMaxWireEdgeUses = std::size_t{1} << 14;

// Origin and each axis strictly within 1e-12 of the identity's (a NaN fails).
bool is_identity_transform(const Transform& t);
// Two placements within 1e-9 of each other (the origins relative to their size).
bool same_placement(const Transform& a, const Transform& b);

// One trim of a converted wire, in the frame of its face (before the face is placed).
struct WireTrim {
    std::optional<Curve> pcurve;              // with t0, t1 in the core curve's parameter
    std::optional<std::vector<Vec3>> points;  // in the direction of the edge
    std::optional<Curve> curve3d;
    double t0 = 0.0;
    double t1 = 0.0;
    bool reversed = false;      // walked against the edge (mirroring included)
    bool use_reversed = false;  // the wire runs against the edge, as the file has it
    std::size_t edge = 0;       // the edge record
    Transform edge_placement;   // from the face to the edge's use
    // The points of the edge's start and end vertices, in the direction of the edge, and the
    // larger of their tolerances.
    std::optional<std::pair<Vec3, Vec3>> ends;
    double ends_tolerance = 0.0;
    std::pair<std::size_t, std::size_t> end_vertices{0, 0};  // their shape records
    std::pair<Transform, Transform> end_placements;           // from the face to each vertex
};

struct WireLoop {
    std::vector<WireTrim> trims;  // in chain order
    LoopKind kind = LoopKind::Outer;
};

// The loop made of the wire at shape index `wire` placed by `placement` within the face, or
// none when no trim came out. What cannot be represented is named in `skipped`.
std::optional<WireLoop> convert_wire(const BrepDocument& document, NameList& skipped,
                                     const FaceContext& face, std::size_t wire, bool wire_reversed,
                                     const Transform& placement, bool outer);

}  // namespace quillmont::brep_file
