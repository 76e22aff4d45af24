#pragma once
// The rings of one result face back into faces on the face's own surface: which rings bound
// which face (nesting in parameters), periodic surfaces opened along seams, a face that covers a
// whole closed surface less its holes, and pole rings pulled onto their poles at the end.

#include <optional>
#include <vector>

#include "quillmont-anvilcrest/boolean/periodic_faces.hpp"
#include "quillmont-anvilcrest/boolean/seam_pole.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest::boolean {

// One result face; loops closed implicitly.
struct FaceLoops {
    PointRing outer;
    std::vector<PointRing> holes;
};

struct RebuiltFaces {
    std::vector<FaceLoops> faces;   // in the order of their outer rings
    std::vector<SeamCurve> seams;   // in the order they were made
    std::size_t dropped_rings = 0;  // rings of odd depth inside no ring one level up
};

// face_centre: on entry the mean parameters of the input face's first loop (or none); on exit
// the alignment reference used on a surface closed in u. piece_centre: parameters of a point
// known to lie in the face's material. Never fails; a ring with fewer than two points is an
// internal fault.
RebuiltFaces rebuild_face(const Surface& surface, std::vector<PointRing> rings,
                          std::optional<Point2>& face_centre,
                          const std::optional<Point2>& piece_centre,
                          std::vector<SeamCrossing>* crossings);

// Every loop point and seam segment end that is a hint's ring point (bit for bit) becomes the
// hint's near-pole point.
RebuiltFaces apply_pole_hints(std::vector<FaceLoops> faces, std::vector<SeamCurve> seams,
                              std::vector<PoleHint> hints);

// Crossing parity with strict comparisons; an empty loop contains nothing.
bool point_in_param_loop(const std::vector<Point2>& loop, const Point2& t);

}  // namespace quillmont::anvilcrest::boolean
