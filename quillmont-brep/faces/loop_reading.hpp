#pragma once
// The trim loops of one face read into an outer ring and holes in the surface's parameter plane
// (and the matching points in space), ready for a planar triangulation of that plane. On closed
// surfaces a loop may wind round the surface instead of enclosing a region: a face without
// bound becomes the whole surface, loops that all turn their back on the material become holes
// in it, a winding rim is capped at the pole it runs to, two rims become one band ring joined
// along a seam, and more winding pieces are stitched into a band.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-brep/edges/trim_jobs.hpp"
#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/face_surface.hpp"

namespace quillmont {

// One loop of a face handed to meshing: its trims in loop order and its kind.
struct MeshLoop {
    LoopKind kind = LoopKind::Unknown;
    std::vector<const FaceJob*> trims;
};

// One face handed to meshing: its loops in the face's order, its surface and whether the
// outside is opposite to the surface's normal.
struct MeshFace {
    std::vector<MeshLoop> loops;
    const FaceSurface* surface = nullptr;
    std::uint8_t reversed = 0;
};

// The rings of one face: outer ring and holes, each in the parameter plane and in space, point
// for point. Every ring counts as closed; parameters are unwrapped across seams.
struct FaceRings {
    std::vector<Point2> outer_uv;
    std::vector<Vec3> outer_world;
    std::vector<std::vector<Point2>> holes_uv;
    std::vector<std::vector<Vec3>> holes_world;
    // Meshing diagnostics of caps that cut the reading short.
    std::vector<std::string> diagnostics;
};

// One sampled loop of the face with its kind.
struct SampledRing {
    std::vector<Point2> uv;
    LoopKind kind = LoopKind::Unknown;
    std::vector<Vec3> world;
};

struct LoopReadingState {
    EdgeLocks* locks = nullptr;
    StraightSegments* straight = nullptr;
    PointEdgeKeys* point_keys = nullptr;
};

// The face's rings, none when nothing can be read; an internal fault of the face (a broken
// invariant, a nested use of the trims' memo) comes back as its text.
tl::expected<std::optional<FaceRings>, std::string> read_face_loops(const MeshFace& face,
                                                                    const FaceSurface& surface,
                                                                    double tolerance,
                                                                    const LoopReadingState& state,
                                                                    double max_edge);

// Every loop of the face sampled into a ring (a loop that does not close on its own branch is
// sampled again, its locks withdrawn first), Slit loops and rings under 3 points dropped,
// winding rings moved into the base period. produced_point: some non-Slit loop gave a point.
struct SampledLoops {
    std::vector<SampledRing> rings;
    bool produced_point = false;
    std::uint64_t unclosed_loops = 0;  // loops that closed on no attempt
    bool capped = false;               // a trim's samples stopped at a cap
    std::optional<std::string> refused;  // why the face is not meshed: a trim ran past its cap
};
SampledLoops sample_face_loops(const MeshFace& face, const FaceSurface& surface, double tolerance,
                               const LoopReadingState& state, double max_edge);

// read_face_loops from the face's loops as sample_face_loops gave them (at the same tolerance
// and longest edge, in the same reading state).
tl::expected<std::optional<FaceRings>, std::string> read_sampled_face_loops(
    const MeshFace& face, const FaceSurface& surface, SampledLoops sampled, double tolerance,
    double max_edge);

// A ring that winds in the parameter plane but closes in space through its gap (a run along a
// pole or another collapsed side).
bool closes_through_gap(const FaceSurface& surface, ClosedDirections closed,
                        std::span<const Point2> uv, std::span<const Vec3> world);

// Half the cyclic shoelace sum: positive for a counter-clockwise ring.
double ring_signed_area(std::span<const Point2> ring);

// The meshing views of the trim jobs of one face.
MeshFace mesh_face_of(const TrimJobFace& jobs, const FaceSurface& surface, std::uint8_t reversed);

}  // namespace quillmont
