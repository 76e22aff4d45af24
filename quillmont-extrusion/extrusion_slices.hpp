#pragma once
// The facetted mesh of an extrusion cut into equal slices, which follows end scale and twist
// slice by slice: the profile flattened once, placed at every station, neighbouring stations
// joined by flat-shaded quads, two planar caps at the ends. A closed profile with both caps
// gives a closed, consistently wound solid; nothing is welded or merged.

#include <cstddef>

#include <tl/expected.hpp>

#include "quillmont-extrusion/extrusion_lines.hpp"
#include "quillmont-extrusion/extrusion_input.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::extrusion {

// Slice counts come from scripts. Every slice costs six vertices per profile point and all
// stations of a ring are held at once, so larger counts are refused instead of allocated.
inline constexpr std::size_t kMaxExtrusionSlices = 1024;

// Wall triangles keep three vertices of their own with the face normal; cap vertices carry the
// cap's normal. Empty for a profile that flattens to 2 points or fewer or a zero vector. A
// slice count of 0 counts as 1; one above kMaxExtrusionSlices, or a mesh that would outgrow
// its u32 indices, is refused.
tl::expected<Mesh, ExtrusionError> mesh_extrusion_slices(const ExtrusionSpec& spec);

}  // namespace quillmont::extrusion
