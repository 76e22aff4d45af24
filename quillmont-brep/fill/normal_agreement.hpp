#pragma once
// Whether a face is flat enough that its surface normals all point one way.

#include <span>
#include <vector>

#include "quillmont/face_surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// True for a plane; otherwise true when every usable unit normal sampled on the rings (outer
// first, then holes, each closed implicitly) and at up to 16 interior lattice points has a dot
// product above `threshold` with the first usable one. Normals 1e-30 long or shorter (poles)
// are skipped; a face without any usable normal passes.
bool face_normals_agree(const FaceSurface& surface, std::span<const std::vector<Point2>> rings,
                        double threshold);

}  // namespace quillmont
