#pragma once
// The filler's edge flips. Each phase rewrites triangles of the list in place, two at a time
// over the same four points, so the list keeps its length and its indices: flat triangles of
// boundary points and triangles flat in space lose their longest edge; diagonals that follow a
// curved surface badly and chords that leave an obtuse corner at the boundary are turned.
// A flip of edge a-b with the neighbour's far corner d writes (a, d, c) and (d, b, c).
//
// q are the normalised parameters; canon numbers the points by the jittered positions the
// triangulation saw (filler_canonical_ids): points that share one count as one point for the
// surface-fit phases. A triangle or loop index outside the point, q, canon or world lists is an
// internal fault.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmont-brep/fill/triangulate_rings.hpp"
#include "quillmont-brep/params/mesh_caps.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// Points that share a bit-identical jittered position share one id, numbered in point order.
std::vector<std::uint32_t> filler_canonical_ids(std::span<const Point2> j);

// Pass limits of the four phases.
inline constexpr int kFlatFlipPasses = 16;
inline constexpr int kSurfaceFitPasses = 4;
inline constexpr int kObtuseCornerPasses = 16;

// The triangle visits a phase's passes may make over one face, all passes together (the first
// always runs): a face of some hundred thousand triangles whose flips set off more flips in
// every pass gets fewer passes than the phase's limit, an ordinary face all of them.
inline constexpr std::uint64_t kFlipPassVisits = 2000000 / kMeshCapDivisor;

// The passes a phase with this limit makes over count triangles: at least one.
inline int flip_pass_limit(int limit, std::size_t count) {
    const std::uint64_t room = count == 0 ? kFlipPassVisits : kFlipPassVisits / count;
    return room >= static_cast<std::uint64_t>(limit) ? limit
           : room < 1                                ? 1
                                                     : static_cast<int>(room);
}

// Triangles of three boundary points whose height over their longest edge (in q) is below
// 1e-5: the longest edge, when it is no loop edge, is flipped with the first unvisited
// neighbour that is not flat itself. No geometric guard.
void flip_flat_boundary_triangles(std::vector<FillTriangle>& triangles, std::span<const Point2> q,
                                  std::span<const std::vector<std::uint64_t>> loops,
                                  std::span<const std::uint8_t> boundary);

// Triangles nearly collinear in space (twice the area below 1e-9 × longest², no collapsed
// edge): the longest edge, when it is no loop edge, is flipped with the first unvisited,
// unflagged neighbour when their quad is strictly convex in q.
void flip_flat_world_triangles(std::vector<FillTriangle>& triangles, std::span<const Point2> q,
                               std::span<const Vec3> world,
                               std::span<const std::vector<std::uint64_t>> loops);

// Diagonals whose other diagonal lies more than 10 % closer to the surface at its midpoint,
// under the guards of constraint edges, station cells, boundary triangles, slivers, obtuse
// boundary corners and convexity.
void flip_for_surface_fit(std::vector<FillTriangle>& triangles, std::span<const Point2> points,
                          std::span<const Point2> q, std::span<const std::uint32_t> canon,
                          std::span<const Vec3> world,
                          std::span<const std::vector<std::uint64_t>> loops,
                          const FaceSurface& surface, std::span<const double> u_stations,
                          std::span<const double> v_stations, double world_tolerance);

// Triangles of three points of one loop, 2 to 9 steps apart, whose middle point makes an
// angle above 135 degrees in space: the chord is turned towards an interior point when the
// fit to the surface does not get worse.
void flip_obtuse_boundary_corners(std::vector<FillTriangle>& triangles,
                                  std::span<const Point2> points, std::span<const Point2> q,
                                  std::span<const std::uint32_t> canon, std::span<const Vec3> world,
                                  std::span<const std::vector<std::uint64_t>> loops,
                                  const FaceSurface& surface, double world_tolerance);

// The points, their positions and the surface that the deviation measures read.
struct DeviationContext {
    std::span<const Point2> points;
    std::span<const Vec3> world;
    const FaceSurface& surface;
};

// The largest of the centroid's and the three edge midpoints' distances from the surface
// (NaN ignored).
double triangle_surface_deviation(const DeviationContext& context, const FillTriangle& t);

// Twice the area below 0.001 × longest², or no length at all.
bool triangle_is_sliver(std::span<const Vec3> world, std::uint64_t a, std::uint64_t b,
                        std::uint64_t c);

// The angle at the apex between p and r exceeds 135 degrees.
bool corner_is_obtuse(std::span<const Vec3> world, std::uint64_t apex, std::uint64_t p,
                      std::uint64_t r);

}  // namespace quillmont
