#pragma once
// Questions asked of a body's records alone, with nothing meshed: whether its edges close it,
// whether a trim stays at one point, the v range of a cylinder or cone face. The mesher, the
// orientation pass and the kernel ask them of the same body type.

#include <cstdint>
#include <optional>
#include <utility>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont {

// The v range that a cylinder or cone face's trims use; none for other surfaces.
std::optional<std::pair<double, double>> face_v_range(const TrimmedBrep& body,
                                                      const BrepFace& face);

// Every edge key carried by exactly two trims (and at least one key). A key that one trim
// carries alone does not open the body when that trim collapses to one point in space (the
// edge at a pole: no space curve, both ends one point).
bool brep_is_closed_body(const TrimmedBrep& body);

// Whether trim `trim` of the body, on `surface` (null when no face uses it), has no space
// curve and stays at one point: its walked ends, its point list and its parameter curve on the
// surface all within the edge's tolerance of each other.
bool brep_trim_collapses(const TrimmedBrep& body, std::uint64_t trim, const Surface* surface);

}  // namespace quillmont
