#include "quillmont-brep/body_estimate.hpp"

#include <deque>
#include <vector>

#include "quillmont-brep/edges/trim_jobs.hpp"
#include "quillmont-brep/faces/face_estimate.hpp"
#include "quillmont-brep/faces/loop_reading.hpp"
#include "quillmont/face_surface.hpp"

namespace quillmont {

std::uint64_t brep_triangle_estimate(const TrimmedBrep& body, double tolerance, double max_size) {
    BoundaryMemo memo;
    const std::vector<TrimJobFace> jobs = make_trim_jobs(body, memo);
    std::deque<FaceSurfaceView> views;  // the faces point at them: no reallocation
    std::vector<MeshFace> faces;
    faces.reserve(jobs.size());
    for (const TrimJobFace& jf : jobs) {
        const BrepFace* record = brep_face(body, jf.face);
        const Surface* surface = brep_surface(body, jf.surface_index);
        if (!record || !surface) continue;
        views.emplace_back(*surface, std::nullopt, body.curves_complete != 0);
        faces.push_back(mesh_face_of(jf, views.back(), record->reversed));
    }
    return face_grid_triangle_estimate(faces, tolerance, max_size);
}

}  // namespace quillmont
