#pragma once
// The faces of an edge at a point of the edge: each face's parameters and normal there (from
// the partner trim's samples when the face has them, else by inversion), and the largest turn
// of the faces' normals between two stations. Also three small helpers of neighbouring code:
// the radius of cylinders and cones along their axes and the first value shared by two index
// lists.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-brep/edges/boundary_memo.hpp"

namespace quillmont {

// One record per face, for as many faces as both the faces and the hints of the context hold;
// (u, v) are the station's parameters on the first face. Moves the context's cursors and hints.
std::vector<StationFaceNormal> face_data_at_edge_point(const StationContext& context, double u,
                                                       double v, const Vec3& point);

// The largest vector_angle between one face's normals at a and at b over the faces present in
// both lists; 0 when there is none (NaN angles are passed over).
double max_normal_turn(double tol, const EdgeStation& a, std::span<const StationFaceNormal> na,
                       const EdgeStation& b, std::span<const StationFaceNormal> nb);

inline double cylinder_radius_at(double radius, double /*t*/) {
    return radius;
}
double cone_radius_at(double radius, double half_angle, double t);

// The first value of lists[a] that occurs anywhere in lists[b]; none for an empty lists[a].
// a (and, when lists[a] is not empty, b) outside the lists is an internal fault.
std::optional<std::uint32_t> first_shared_index(std::span<const std::vector<std::uint32_t>> lists,
                                                std::uint64_t a, std::uint64_t b);

}  // namespace quillmont
