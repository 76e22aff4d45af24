#pragma once
// The meshlet hierarchy: the meshlets of the full mesh form level 0; neighbouring meshlets of a
// level are gathered in groups of up to 16, each group is welded into one mesh, simplified to
// about half its triangles with the vertices it shares with other groups locked, and cut into
// new meshlets one level up. These record the meshlets they replace as children and an error
// that adds the simplification's error to the largest of their children's, so errors never
// decrease towards the roots and neighbouring groups keep matching borders at every level.

#include <cstdint>
#include <vector>

#include "quillmont-meshlet/meshlet.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::meshlet {

// Level 0 first, then each pass's meshlets in the order of their groups. Empty exactly when
// build_meshlets gives nothing for the same mesh and limits. Meshlets of a mesh without normals
// carry none at any level.
std::vector<Meshlet> build_meshlet_dag(const Mesh& mesh, std::uint32_t max_triangles,
                                       std::uint32_t max_vertices);

}  // namespace quillmont::meshlet
