#pragma once
// The triangle mesh record and its elementary operations: building, appending, reversing,
// normals, dropping degenerate triangles, transforming, the signed volume and the balance of
// its directed edges.
//
// Invariant kept by producers: every index is below the positions count, and a mesh holds
// fewer than 2^32 vertices. Operations that read positions through indices check each index
// and throw InternalFault on a violation (never an out-of-bounds read); operations that would
// grow a mesh to 2^32 vertices throw InternalFault instead of wrapping the u32 indices.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// A colour with its opacity; 1.0 is full intensity and full opacity.
struct Rgba {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

inline constexpr Rgba kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// normals, uvs and colors are each either empty or one per position (a list of another length
// is treated as absent by the weld). indices are read in whole triples; a trailing partial
// triple takes part in no triangle. uv_tag travels with the uvs and is never interpreted here.
struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Point2> uvs;
    std::vector<Rgba> colors;
    std::vector<std::uint32_t> indices;
    std::uint8_t uv_tag = 0;

    friend bool operator==(const Mesh&, const Mesh&) = default;
};

// A mesh holds at most this many vertices, so that every index fits a u32.
inline constexpr std::size_t kMeshMaxVertices = 0xFFFFFFFFull;

// Throws InternalFault when a mesh of `count` vertices cannot take `added` more.
void mesh_check_vertex_room(std::size_t count, std::size_t added);

// Appends one position, normal (as given) and uv; returns the new vertex's index.
std::uint32_t mesh_push_vertex(Mesh& mesh, const Vec3& position, const Vec3& normal, double u,
                               double v);

// Appends a, b, c to the indices, unchecked.
void mesh_push_triangle(Mesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c);

// A flat-shaded triangle with three vertices of its own and the unit normal
// (p1 − p0) × (p2 − p0); false, changing nothing, when that normal's length is at most 1e-30
// (or NaN). Adds no uvs or colours.
bool mesh_push_facet(Mesh& mesh, const Vec3& p0, const Vec3& p1, const Vec3& p2);

// Appends other's positions, normals and uvs as they are and its indices offset by the
// positions count; colours are padded with white so that they stay one per vertex whenever
// either mesh has any. uv_tag becomes other's when other has uvs.
void mesh_append(Mesh& mesh, const Mesh& other);

// The colours of `before` vertices followed by a part of `added` vertices with colours `other`,
// as mesh_append joins them: once either side has colours, a side without is white and the
// colours before the part are cut or padded to its first vertex.
void mesh_append_colors(std::vector<Rgba>& colors, std::size_t before,
                        const std::vector<Rgba>& other, std::size_t added);

// Swaps the second and third index of every triangle and negates every normal.
void mesh_flip(Mesh& mesh);

// Reverses each triangle whose geometric normal points against the sum of its vertex
// normals (strictly; a zero or NaN product leaves it alone).
void mesh_orient_by_normals(Mesh& mesh);

// Area-weighted vertex normals; a vertex used by no triangle gets (0, 0, 1).
void mesh_compute_normals(Mesh& mesh);

// Keeps the whole triangles whose three indices are pairwise different, in order.
void mesh_drop_degenerate(Mesh& mesh);

// Positions as points; normals by the inverse transpose of the linear part (so they stay
// perpendicular to the surface under non-uniform scale and shear), made unit, (0, 0, 1)
// where they degenerate; triangles reversed under a mirroring transform.
void mesh_transform(Mesh& mesh, const Transform& t);

// The three corner positions of triangle t.
std::array<Vec3, 3> mesh_triangle(const Mesh& mesh, std::size_t t);

// Signed volume; positive for a closed mesh whose triangles run counter-clockwise seen from
// outside. 0 with fewer than three indices.
double mesh_volume(const Mesh& mesh);

// The number of undirected edges whose uses in the two directions do not balance: 0 for a
// closed, consistently oriented mesh.
std::uint64_t mesh_is_closed_oriented(const Mesh& mesh);

// For each position the index of the first one with the same bits (its own index when none
// comes before it), so that the copies of a point that separate pieces left meet in one index.
std::vector<std::uint32_t> mesh_first_same_position(std::span<const Vec3> positions);

}  // namespace quillmont
