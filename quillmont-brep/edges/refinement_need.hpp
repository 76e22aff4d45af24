#pragma once
// How much a segment of an edge polyline needs splitting because the faces along it bend: the
// turn of a face's normal along the segment in 15-degree steps, raised to the number of pieces
// that the turn and the bend across the segment allow at the tolerance. A need above 1 asks
// for a split. The need of one straight segment, the need estimated by subdividing it on one
// surface or on all faces of an edge, the needs of a whole polyline, and the recursive
// refinement between two edge stations that leaves creases unsplit.
//
// Work is bounded: at most four subdivision passes (16 pieces) per estimate, 16 levels of
// refinement and 16 halvings when a crease is located.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-brep/edges/boundary_memo.hpp"

namespace quillmont {

namespace edge_refine_detail {

// Its own namespace: the scene's surface records have a SurfaceSample of another layout, and
// two classes of one name in one namespace break the one-definition rule (their vector code
// is shared between the units of a library, so one was copied with the other's size).
struct SurfaceSample {
    double u = 0.0;
    double v = 0.0;
    Vec3 point;
    Vec3 normal;
};

}  // namespace edge_refine_detail

// The surfaces of the faces that meet at an edge (the face being meshed first) and the meshing
// tolerance.
struct EdgeFaceSet {
    std::span<const EdgeFace> faces;
    double tol = 0.0;
};

// (need, turn angle).
std::pair<double, double> segment_refine_need(const Surface& surface, std::optional<Point2> uv_a,
                                              const Vec3& a, const Vec3& b, const Vec3& n_a,
                                              const Vec3& n_b, double tol);

double segment_refine_need_on_surface(const Surface& surface, const Vec3& a, Point2 uv_a,
                                      const Vec3& n_a, const Vec3& b, Point2 uv_b, const Vec3& n_b,
                                      double tol, double accept);

// One need per segment of the polyline (empty below two points): the largest over the non-plane
// surfaces, each walked from its hint, of the need on that surface where both ends lie within
// 2·(tol + slack) of it and have normals.
std::vector<double> edge_segment_needs(std::span<const Vec3> polyline,
                                       std::span<const Surface* const> surfaces,
                                       std::span<const std::optional<Point2>> hints, double tol,
                                       double slack);

double segment_refine_need_on_faces(const EdgeStation& a, std::span<const StationFaceNormal> na,
                                    const EdgeStation& b, std::span<const StationFaceNormal> nb,
                                    const StationContext& context, const EdgeFaceSet& faces,
                                    const Surface& surface);

// Appends the stations strictly between a and b, in order, that the refinement inserts.
void refine_face_edge_segment(const EdgeStation& a, std::span<const StationFaceNormal> na,
                              const EdgeStation& b, std::span<const StationFaceNormal> nb,
                              const StationContext& context, const EdgeFaceSet& faces, double tol,
                              const Surface& surface, double crease_length, std::uint32_t depth,
                              std::vector<EdgeStation>& out);

// What locate_crease evaluates, bound to the face being meshed.
struct CreaseOps {
    double crease_length = 0.0;
    double tol = 0.0;
    const Surface* surface = nullptr;
    const StationContext* context = nullptr;
};

// Whether a turn of at least c between a and b stays concentrated in a piece no longer than
// the crease length (or after 16 halvings).
bool locate_crease(const CreaseOps& ops, EdgeStation a, std::vector<StationFaceNormal> na,
                   EdgeStation b, std::vector<StationFaceNormal> nb, double c);

}  // namespace quillmont
