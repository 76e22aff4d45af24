#pragma once
// Faces on a spline surface that closes along u or along v (not both), whose loops cross the line
// where it closes with no edge along it and none of them going round: written on that surface,
// no wire of theirs stays inside the domain. Such a face takes the same surface with the closed
// parameter starting in the widest stretch its loops leave free (knots inserted there to full
// multiplicity, the rows turned so that the old ends join): the same points, a new
// parametrisation, and the face no longer reaches the line.

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::brep_file {

// The surface closed along u, clamped at both ends with its first and last rows of poles the
// same, with u running over [x, x + period] instead; none for any other surface or for x not
// inside the domain.
std::optional<NurbsSurface> nurbs_surface_with_u_origin(const NurbsSurface& surface, double x);
// The same along v: the surface transposed, moved along u and transposed back.
std::optional<NurbsSurface> nurbs_surface_with_v_origin(const NurbsSurface& surface, double x);

// size: the body's extent, for the tolerance of rows that close and of points on the line.
void move_spline_origins(TrimmedBrep& body, double size);

}  // namespace quillmont::brep_file
