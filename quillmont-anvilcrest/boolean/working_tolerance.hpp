#pragma once
// The tolerance a boolean meshes, partitions and clips its operands at. The clipping half only
// has to tell which side of the other operand each piece lies on, which a mesh whose chords are
// small beside the operands' lumps, curvature and edges does as well as a fine one; meshing at
// a fine caller's tolerance would only multiply the triangles by its inverse square. The exact
// half (curves from the exact surfaces, vertices projected onto them) works to rounding
// whatever the mesh, so the result is the same.

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest::boolean {

// The caller's tolerance, or a coarser one where the operands allow it: at most 4e-4 of either
// operand's extent and of the extent of any lump with a face that bends without a radius (a
// cone, a spline), 5e-3 of the smallest radius of a round face, a hundredth of the shortest
// edge, and a tenth of the gap between faces of the two operands that nearly meet
// (parallel planes, coaxial or concentric round surfaces, a plane nearly tangent to a cylinder
// or sphere) when the caller's tolerance keeps that gap open. Never finer than `tol`.
double boolean_working_tolerance(const TrimmedBrep& first, const TrimmedBrep& second, double tol);

}  // namespace quillmont::anvilcrest::boolean
