#pragma once
// Meshlet clustering: a triangle mesh cut into small, self-contained pieces of at most
// `max_triangles` triangles and `max_vertices` vertices, each with its own vertex arrays and
// its own u32 local indices.
//
// The triangles are first split spatially, by a median split of their centroids into ranges of
// at most `max_triangles`, and each range is then packed into meshlets in order, a new one
// starting whenever the vertex limit would be passed. Only whole, usable triangles take part:
// a corner out of range or a repeated corner leaves the triangle out, so untrusted indices never
// reach a read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillmont/mesh.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::meshlet {

// One meshlet. `mesh` holds its positions in order of first use, normals one per vertex when
// the source has exactly one per position (else none), no uvs or colours, and three local
// indices per triangle, the three distinct. The bounds ignore NaN coordinates. A flat
// meshlet has no children, error 0, level 0 and its own index in the list as its group; the
// hierarchy fills these fields for the levels it builds.
struct Meshlet {
    Mesh mesh;
    std::vector<std::uint32_t> children;
    std::array<double, 3> bounds_min{};
    std::array<double, 3> bounds_max{};
    double error = 0.0;
    std::uint32_t group = 0;
    std::uint32_t level = 0;
};

// The flat list; empty when `max_triangles` is 0, `max_vertices` is below 3 or the mesh has no
// usable triangle. Every usable source triangle lies in exactly one meshlet, with its corners in
// the source order.
std::vector<Meshlet> build_meshlets(const Mesh& mesh, std::uint32_t max_triangles,
                                    std::uint32_t max_vertices);

// Median split of ids[start, end) into leaves of at most `leaf` triangles, appended to `out` as
// (start, end) ranges in list order. `centroids` runs parallel to `ids` and is reordered with it.
void split_triangle_ranges(std::span<std::uint32_t> ids, std::span<Vec3> centroids,
                           std::size_t start, std::size_t end, std::size_t leaf,
                           std::vector<std::pair<std::size_t, std::size_t>>& out);

// The same split of meshlet indices into groups of at most 16 by key points (keys[index]);
// appends each group's indices, in their order after the split.
void split_meshlet_groups(std::span<std::size_t> indices, std::span<const Vec3> keys,
                          std::vector<std::vector<std::size_t>>& out);

}  // namespace quillmont::meshlet
