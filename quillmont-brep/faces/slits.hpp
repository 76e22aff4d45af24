#pragma once
// Outer rings that run a segment between two welded-in points forwards and later backwards
// (a slit of zero width) cut apart into regions and holes.

#include <span>
#include <utility>
#include <vector>

#include "quillmont-brep/faces/face_pieces.hpp"

namespace quillmont {

// (thickness, length): the extents of the points across and along their principal direction.
std::pair<double, double> uv_principal_extents(std::span<const Point2> points);

// The piece cut at its slits: regions turning the way the outer ring turns (and slivers) as
// pieces, the other cut rings and the piece's holes given to the region that holds them. Empty
// when every cut ring turns against the outer ring.
std::vector<FacePiece> split_piece_at_slits(FacePiece piece, const WeldClosure& periodicity,
                                            const WeldedPoints& welded);

}  // namespace quillmont
