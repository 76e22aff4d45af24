#pragma once
// Sized meshing: no triangle side longer than the size limit. The rings already hold the body
// edges in steps of at most the limit; the filler and the station grid can still join two
// stations, or two rings, by a longer side (an annulus whose stations all fall outside its
// rings, a strip thinner than one station step, a station next to a ring point).

#include "quillmont-brep/fill/filler_handoff.hpp"
#include "quillmont/face_surface.hpp"

namespace quillmont {

// Splits the sides longer than max_size that two triangles of the piece share, longest first,
// each at its midpoint in the parameters, until none is left or a budget from the piece's area
// runs out. Sides used by one triangle are the piece's rim: their points are the rings',
// shared with the neighbour faces, and stay as they are; a triangle whose longest side is such
// a rim side longer than the limit keeps its other sides too. Needs the piece's parameters
// (`params`, one per position) and leaves textured pieces alone.
void split_long_piece_sides(const FaceSurface& surface, PieceMesh& piece, double max_size);

}  // namespace quillmont
