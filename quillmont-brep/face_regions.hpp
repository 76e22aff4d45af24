#pragma once
// The parameter-plane boundaries of the faces whose trims give none directly: faces with a trim
// that has only space points, and faces without loops (a whole closed surface). They are read
// the way the face mesher reads them, from the trims' jobs.

#include <optional>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont {

struct FaceRegion {
    std::vector<Point2> outer;
    std::vector<std::vector<Point2>> holes;
};

// One entry per face, in face order. All empty, at the cost of one scan, when every face has
// loops and every trim a parameter-space curve; otherwise the faces of that kind get the rings
// their loops read into at the body's characteristic size / 217.
std::vector<std::optional<FaceRegion>> brep_face_regions(const TrimmedBrep& body);

}  // namespace quillmont
