#pragma once
// Seam edges for faces on cylinders, cones, spheres and tori whose loops go round the axis: two
// such loops of a band become one loop joined by a seam edge there and back, and one such loop
// of a sphere's or cone's cap is closed over the pole on its side; two loops round a torus's
// tube are joined by a seam along the tube's angle. Faces the pass cannot mend
// (their loops meet no common angle, more loops go round) are left as they are.

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::brep_file {

// size: the body's extent, for the tolerances of "on the axis" and "at one angle".
void add_winding_seams(TrimmedBrep& body, double size);

// Trims of faces on spheres whose curve runs through a pole, not ending there, are cut in two
// at the pole (with every partner trim of the same edge): a meridian's parameter curve jumps
// half a turn in u there, and the two halves are then joined by the pole's degenerate edge.
void split_trims_at_poles(TrimmedBrep& body, double size);

}  // namespace quillmont::brep_file
