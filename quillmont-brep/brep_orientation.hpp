#pragma once
// Faces of a closed body made to agree in orientation: neighbour faces vote along the mesh
// edges where they meet, and in every group of faces tied by clear votes the faces of the
// smaller part (by triangles) are reversed.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont {

// counts: triangles per meshed face, runs in mesh order; faces: the body face of each. Leaves
// open bodies, fewer than two faces and counts that do not add up to the mesh untouched.
void orient_closed_brep_faces(const TrimmedBrep& body, Mesh& mesh,
                              std::span<const std::uint32_t> counts,
                              std::span<const std::uint64_t> faces);

// Each shell of a closed body (faces tied by shared edges) turned to enclose a positive volume
// when it lies inside an even number of the body's other shells and a negative one, a void,
// when inside an odd number; the flags of the file's void shells are not trusted. With one
// shell this is the plain inside-out test. Same arguments as above; a volume that is not a
// number leaves its shell alone.
void orient_closed_brep_shells(const TrimmedBrep& body, Mesh& mesh,
                               std::span<const std::uint32_t> counts,
                               std::span<const std::uint64_t> faces);

// Generalised winding number about p of the mesh's triangles in the runs [first, end): near
// +-1 inside the closed surface they make, near 0 outside, whatever its orientation.
double mesh_winding_number(const Mesh& mesh,
                           std::span<const std::pair<std::uint64_t, std::uint64_t>> runs,
                           const Vec3& p);

}  // namespace quillmont
