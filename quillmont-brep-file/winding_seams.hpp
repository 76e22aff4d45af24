#pragma once
// Seam edges for faces on cylinders, cones, spheres and tori whose loops go round the axis: two
// such loops of a band become one loop joined by a seam edge there and back, and one such loop
// of a sphere's or cone's cap is closed over the pole on its side; two loops round a torus's
// tube are joined by a seam along the tube's angle. Faces the pass cannot mend
// (their loops meet no common angle, more loops go round) are left as they are.

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::brep_file {

// size: the body's extent, for the tolerances of "on the axis" and "at one angle". A loop that
// is one point at a pole the face's cap closes over (a STEP vertex loop) leaves the face, and the
// cap closes over that pole.
void add_winding_seams(TrimmedBrep& body, double size);

// Trims of faces on spheres whose curve runs through a pole, not ending there, are cut in two
// at the pole (with every partner trim of the same edge): a meridian's parameter curve jumps
// half a turn in u there, and the two halves are then joined by the pole's degenerate edge.
void split_trims_at_poles(TrimmedBrep& body, double size);

// Faces of a sphere or ring torus with no loop, or with loops that are single points only, are
// the whole surface: they get its natural bounds (a sphere's meridian there and back between
// its poles, a torus's circle round the axis and circle of the tube, each there and back).
void add_natural_bounds(TrimmedBrep& body);

}  // namespace quillmont::brep_file
