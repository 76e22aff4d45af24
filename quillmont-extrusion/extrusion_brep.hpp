#pragma once
// The exact B-rep body of a straight extrusion (no end scale, no twist): a plane for every
// straight profile segment, a cylinder for every circular arc when the extrusion runs along the
// profile normal, an extrusion surface of the segment's own rational cubic otherwise, and planar
// caps. Trims are sampled polylines only; no two faces share an edge key, so faces meet along
// identical sampled points.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont-extrusion/extrusion_input.hpp"

namespace quillmont::extrusion {

// One loop to be pushed: its world points and its kind (0 outer, 1 inner).
struct LoopInput {
    std::vector<Vec3> points;
    std::uint8_t kind = 0;
};

// Faces in the order: the outer ring's sides, each hole's sides, start cap, end cap. Absent
// with end scale or twist, a zero or non-finite vector, an outer ring that gives fewer than
// three cap points, or no face at all.
std::optional<TrimmedBrep> extrusion_to_brep(const ExtrusionSpec& spec, float detail);

// Loop i: the polyline's points plus offset, reversed on request, kind 0 for s + i = 0 else 1.
std::vector<LoopInput> loops_from_polylines(const std::vector<std::vector<Vec3>>& polylines,
                                            const Vec3& offset, std::uint8_t reverse,
                                            std::size_t first_index);

// Appends the surface, one point list, trim and loop per loop input, and the face.
void push_sampled_face(TrimmedBrep& body, std::optional<Surface> surface,
                       const std::vector<LoopInput>& loops, bool reversed);

}  // namespace quillmont::extrusion
