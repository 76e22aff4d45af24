#pragma once
// Small shared pieces of the kernel: one body appended to another as a separate lump, and the
// counts of a solid's display mesh that show holes (leaked edges) and orientation faults
// (unpaired edges), with the mesh weld they share; a list helper of the offsetting and
// extrusion code.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest {

// Every record of source moves into target with its indices and edge keys shifted past the
// target's, so no source edge pairs with a target edge.
void append_solid(TrimmedBrep& target, TrimmedBrep source);

// The body meshed for counting: no tags kept, filler mode 3.
Mesh brep_mesh_untagged(const TrimmedBrep& body, double tolerance, double max_edge);
// Undirected edges used by other than exactly two triangles.
std::uint64_t mesh_count_leaked_edges(const Mesh& mesh);
// A copy welded at a millionth of the positions' diagonal.
Mesh weld_mesh(const Mesh& mesh);

std::uint64_t find_leaked_edges(const TrimmedBrep& body, double tolerance);
std::uint64_t find_unpaired_edges(const TrimmedBrep& body, double tolerance);

// (y, z) of each point, in order: the in-plane coordinates of points given in a frame's (x, y, z)
// with x along its normal.
std::vector<std::pair<double, double>> collect_last_two_coords(std::span<const Vec3> points);

}  // namespace quillmont::anvilcrest
