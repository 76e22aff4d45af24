/*
 * Scans the body for faces whose boundary cannot be taken from parameter-space curves, and only if
 * one exists prepares the face jobs and reads those faces' loops into outer and hole rings. Edge
 * locks and straight segments carry over from one face to the next, so the order of the set
 * matters.
 */
#include "quillmont-brep/face_regions.hpp"

#include <algorithm>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/edges/trim_jobs.hpp"
#include "quillmont-brep/faces/loop_reading.hpp"
#include "quillmont/face_surface.hpp"

namespace quillmont {

namespace {

// The face has no loops, or a trim with space points and no parameter-space curve.
bool region_face_needs_reading(const TrimmedBrep& body, const BrepFace& face) {
    if (face.loops.empty()) return true;
    for (const std::uint64_t l : face.loops) {
        const BrepLoop* loop = brep_loop(body, l);
        // An index that resolves to no loop is passed over, so a face with only such loops does
        // not count as loopless.
        if (!loop) continue;
        for (const std::uint64_t t : loop->trims) {
            const BrepTrim* trim = brep_trim(body, t);
            if (trim && brep_point_list(body, trim->point_list) && !brep_pcurve(body, trim->pcurve)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::vector<std::optional<FaceRegion>> brep_face_regions(const TrimmedBrep& body) {
    std::vector<std::optional<FaceRegion>> out(body.faces.size());
    if (std::none_of(body.faces.begin(), body.faces.end(), [&](const BrepFace& f) {
            return region_face_needs_reading(body, f);
        })) {
        return out;
    }
    // The same jobs and surface views as the mesh entry points, v ranges included.
    const std::unique_ptr<FaceJobSet> set = prepare_face_jobs(body);
    // A size of 434 gives 2.0; the floor keeps the tolerance positive for a body of size zero.
    const double tolerance = std::max(set->size / 217.0, 1e-9);
    EdgeLocks locks;
    StraightSegments straight;
    for (std::size_t k = 0; k < set->faces.size(); ++k) {
        // k counts prepared faces while f is the body's face index, which places the result in
        // out.
        const std::uint64_t f = set->face_indices[k];
        const BrepFace* record = brep_face(body, f);
        if (!record || !region_face_needs_reading(body, *record)) continue;
        const MeshFace& face = set->faces[k];
        PointEdgeKeys point_keys;
        const LoopReadingState state{&locks, &straight, &point_keys};
        const auto rings = read_face_loops(face, *face.surface, tolerance, state, 0.0);
        // A failed or empty reading leaves the entry nullopt, the same as a face that needed none.
        if (!rings || !*rings) continue;
        FaceRegion region;
        region.outer = std::move((*rings)->outer_uv);
        region.holes = std::move((*rings)->holes_uv);
        out[f] = std::move(region);
    }
    return out;
}

}  // namespace quillmont
