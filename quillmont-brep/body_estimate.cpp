#include "quillmont-brep/body_estimate.hpp"

#include <memory>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/faces/face_estimate.hpp"

namespace quillmont {

std::uint64_t brep_triangle_estimate(const TrimmedBrep& body, double tolerance, double max_size) {
    // The mesh entry points' own faces, surface views and v ranges.
    const std::unique_ptr<FaceJobSet> set = prepare_face_jobs(body);
    return face_grid_triangle_estimate(set->faces, tolerance, max_size);
}

}  // namespace quillmont
