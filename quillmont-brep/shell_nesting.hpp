#pragma once
// Which closed shells of a body are voids of which: a shell lies inside another when a point of
// it lies inside the other's mesh, by the winding number; boxes only rule pairs out.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont {

inline constexpr std::size_t kNoHolder = std::numeric_limits<std::size_t>::max();

// The faces in groups tied by shared edges, each group in face order; the groups in the order
// of their first face.
std::vector<std::vector<std::uint64_t>> brep_face_shells(const TrimmedBrep& body);

// Whether each edge that the trims of the faces name is named by two of them, but for edges
// whose trims stay within tolerance of one point (a sphere's poles).
bool brep_faces_closed(const TrimmedBrep& body, const std::vector<std::uint64_t>& faces,
                       double tolerance);

// shells: the faces (body face indices) of closed shells that do not cross one another. For
// each, the shell it bounds a void of, or kNoHolder when it is the outer shell of a solid: a
// shell inside an odd number of the others is a void of the innermost one holding it, a shell
// inside an even number (none, or in the void of another solid) is a solid's own. The body is
// meshed at `tolerance`. None when the mesh cannot tell: a shell without triangles, more than
// 4096 shells, or more tests than a budget allows.
std::optional<std::vector<std::size_t>> brep_shell_holders(
    const TrimmedBrep& body, const std::vector<std::vector<std::uint64_t>>& shells,
    double tolerance);

}  // namespace quillmont
