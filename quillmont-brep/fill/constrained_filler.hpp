#pragma once
// The constrained Delaunay filler: triangulates the parameter region of one trimmed face from
// its boundary loops and the interior points the caller chose, then improves the triangles by
// edge flips until they follow the surface. It creates no points: the triangles are triples of
// indices into the caller's point list, counter-clockwise in the parameter plane.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quillmont-brep/fill/filler_grids.hpp"
#include "quillmont-brep/fill/triangulate_rings.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// points: (u, v) of every point, boundary and interior; world: their 3D positions (the phases
// that need them run only when there is one per point); loops: index lists, loop 0 the outer
// boundary, the others holes; box: the face's parameter box; u and v stations: the ascending
// parameter lines along which the caller placed interior points. An input the triangulation
// cannot fill gives no triangles. A loop index beyond points or world is an internal fault.
std::vector<IndexTriangle> constrained_filler(
    const FaceSurface& surface, std::span<const Point2> points, std::span<const Vec3> world,
    std::span<const std::vector<std::uint64_t>> loops, const FillerBox& box,
    std::span<const double> u_stations, std::span<const double> v_stations);

// The index-only offset of point i in the normalised plane, below 5e-7 in each coordinate;
// different indices get different offsets.
Point2 filler_jitter(std::uint64_t i);

// Whether QUILLMONT_FILLDBG is set (to anything, empty included; a value that is not valid
// UTF-8 counts as unset). Read once per process, on first use.
bool filldbg_enabled();
// The same, read from the environment now.
bool filldbg_from_environment();
// The trace line of one filler call, newline included.
std::string filldbg_line(std::uint64_t boundary, std::uint64_t interior, std::size_t u_stations,
                         std::size_t v_stations, double length_u, double length_v);

}  // namespace quillmont
