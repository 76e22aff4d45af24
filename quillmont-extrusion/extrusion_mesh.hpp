#pragma once
// The mesh of an extrusion without end scale and twist: one wall patch per smooth run of every
// profile ring, meshed on its exact side surface by the constrained filler, planar caps at the
// ends, every triangle facing along its normals, and vertices welded where their normals agree
// (so walls meet each other and the caps at sharp creases).

#include <vector>

#include "quillmont-extrusion/extrusion_input.hpp"
#include "quillmont-extrusion/side_surface.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::extrusion {

// The boundary of a run's parameter rectangle [0, n] × [0, 1] through its stations,
// counter-clockwise, each corner once, without the entries that lie on straight parts of the
// wall's outline (at least three stay).
std::vector<Point2> extrusion_wall_ring(const ExtrusionSideSurface& surface, std::span<const double> u_stations,
                                        std::span<const double> v_stations);

// The wall inside a closed ring of (u, v) points: grid stations inside the ring and clear of
// it, filled together with the ring. Normals from the side surface; no texture coordinates.
Mesh mesh_extrusion_side(const ExtrusionSideSurface& surface, std::span<const Point2> ring,
                         std::span<const double> u_stations, std::span<const double> v_stations);

// Never fails: an empty outer ring or a zero vector gives an empty mesh.
Mesh mesh_extrusion(const ExtrusionSpec& spec, float detail);

}  // namespace quillmont::extrusion
