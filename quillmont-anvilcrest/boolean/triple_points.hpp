#pragma once
// Triple points: where an edge of one operand (the common edge of two of its faces) passes
// through a face of the other at a shallow angle on a curved surface. Each is solved exactly on
// the three surfaces and given a zone within which the rings chased from the mesh are replaced
// by traced curves (triple_resolution).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/boolean/records.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest::boolean {

// The faces are the edge's two faces (lower index first) and then the pierced face; curve 0 runs
// between positions 0 and 1, curve 1 between 0 and 2, curve 2 between 1 and 2.
struct TriplePoint {
    Vec3 point;
    std::array<FaceRef, 3> faces;
    double radius = 0.0;
    double step = 0.0;  // the longest chord step that stays within the tolerance
};

// A face on an elementary surface with the box of its mesh triangles.
struct FaceBoxEntry {
    Surface surface;
    Vec3 box_min;
    Vec3 box_max;
    std::span<const Triangle> triangles;
};
using FaceBoxMap = std::unordered_map<std::uint32_t, FaceBoxEntry, BooleanKeyHash>;

struct LocalPlane {
    double distance = 0.0;  // positive outside (away from the axis or centre, along a plane's Z)
    Vec3 normal;
};

// The tangent plane at the foot of p on an elementary surface; none for the other kinds and on
// an axis or centre.
std::optional<LocalPlane> surface_local_plane(const Surface& surface, const Vec3& p);

// A point on both surfaces at distance s from the centre, on the side of d; Newton from start.
std::optional<Vec3> solve_triple_point(const Surface& a, const Surface& b, const Vec3& centre,
                                       const Vec3& d, double s, const Vec3& start, double tol);

std::vector<TriplePoint> find_triple_points(const TrimmedBrep& first, const TrimmedBrep& second,
                                            const std::array<FaceBoxMap, 2>& maps, double tol);

struct CurveSide {
    int curve = 0;
    double side = 0.0;
};

// Which curve of the triple a ring point of face position p lies beside (the one towards the
// nearer of the two other surfaces), and on which side of the triple point along it.
std::optional<CurveSide> curve_side_of_point(const std::array<const Surface*, 3>& surfaces, int p,
                                             std::array<int, 2> others,
                                             const std::array<Vec3, 3>& tangents, const Vec3& point,
                                             const Vec3& q);

// "[(0, 1), (0, 2), (1, 0)]"
std::string face_triple_text(const std::array<FaceRef, 3>& faces);

}  // namespace quillmont::anvilcrest::boolean
