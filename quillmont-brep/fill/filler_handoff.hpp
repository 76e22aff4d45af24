#pragma once
// One face, or one piece of a face, turned into a triangle mesh through the constrained filler:
// stations over the piece's parameter box (refined where the cells leave the surface), the
// station points inside the rings that stay off the boundary and off the far side of the rim
// chords as interior points, and the filled triangles as a mesh with surface normals, texture
// coordinates and triangles turned to face along those normals.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmont-brep/fill/filler_grids.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont {

// A closed ring in the parameter plane with the space points of its vertices (the space list
// may be shorter: missing points come from the surface).
struct FillerRing {
    std::span<const Point2> uv;
    std::span<const Vec3> world;
};

// A meshed piece: the mesh and whether it carries texture coordinates.
struct PieceMesh {
    Mesh mesh;
    bool textured = false;
    // The node count of a station grid that the node cap thinned (0: not thinned).
    std::uint64_t capped_grid_nodes = 0;
    // A station list of the piece's grid stopped at its length or halving cap.
    bool capped_stations = false;
    // The (u, v) of each position, for passes that add points on the surface.
    std::vector<Point2> params;
};

// An empty result when the outer ring has fewer than 3 points or the filler gives nothing.
PieceMesh filler_handoff(const FaceSurface& surface, FillerRing outer,
                         std::span<const FillerRing> holes, double tolerance, bool normals_agree,
                         bool refine, std::uint8_t filler_mode, double max_edge,
                         std::uint64_t node_cap = kGridNodeCap);

// The piece's parameter box from its outer ring; coordinates that are not numbers do not move
// it.
FillerBox ring_box(std::span<const Point2> outer);

// Halves the station intervals of cells whose mid point leaves the bilinear cell by more than
// the tolerance, until none does, the grid reaches 250,000 points or no list grows. With
// `inside_only` only cells with the centre or a corner inside the rings are tested. Each round
// evaluates the whole grid: rounds that split a few cells each stop once 4,000,000 surface
// points are evaluated, and the call says so (true).
bool refine_cell_stations(const FaceSurface& surface, std::vector<double>& us,
                          std::vector<double>& vs, double tolerance, bool inside_only,
                          std::span<const Point2> outer,
                          std::span<const std::vector<Point2>> holes);

// Appends the station points (u from us_, v from vs_, in order) that lie inside the rings,
// off the boundary segments and on the near side of every rim chord as interior points.
// `skip_ends` leaves out the first and last station of each list.
void append_interior_stations(const FaceSurface& surface, std::vector<Point2>& points,
                              std::vector<Vec3>& world,
                              std::span<const std::vector<std::uint64_t>> loops,
                              const FillerBox& box, std::span<const double> us,
                              std::span<const double> vs, double tolerance, bool skip_ends);

// Positions, surface normals, texture coordinates and u32 indices of filled triangles; with
// `orient`, triangles facing against their summed vertex normals are written reversed.
PieceMesh assemble_piece_mesh(const FaceSurface& surface, std::span<const Point2> points,
                              std::vector<Vec3> world,
                              std::span<const std::array<std::uint64_t, 3>> triangles,
                              std::uint8_t filler_mode, bool orient);

}  // namespace quillmont
