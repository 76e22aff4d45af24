#pragma once
// Lines that an extrusion hands out for display: the outline (every ring at both ends and a
// line along the extrusion through each sharp profile point, following scale and twist), the
// light grid of rings and rulings over the curved walls of a straight extrusion, and the same
// edges as rational cubic segments. A closed ring comes back with its first point repeated.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-extrusion/extrusion_input.hpp"

namespace quillmont::extrusion {

using Polyline = std::vector<Vec3>;

// A caller's request that no extrusion product takes, with the reason.
struct ExtrusionError {
    std::string message;
};

// The most section rings that extrusion_edges draws between the two end rings: a display grid
// needs a handful, and every ring costs a copy of the flattened profile and its share of the
// rulings.
inline constexpr std::size_t kMaxExtrusionSections = 1000;

// Per sampled ring, outer first: its start ring, its end ring, then its side lines.
std::vector<Polyline> extrusion_polylines(const ExtrusionSpec& spec, float detail);

// One line per point whose sharp byte is 1, in point order: the point carried from the start to
// the far end, cut at the v stations of a wall that the point alone sweeps.
std::vector<Polyline> extrusion_side_lines(const ExtrusionSpec& spec,
                                           std::span<const Point2> points,
                                           std::span<const std::uint8_t> sharp, double step,
                                           float detail);

// Per ring of the extrusion with a smooth point (neither oriented nor merged): the start ring,
// count evenly spaced section rings, the end ring, and straight rulings spread over the smooth
// points, count per quarter turn of the ring. Scale and twist are not applied. A count above
// kMaxExtrusionSections is refused.
tl::expected<std::vector<Polyline>, ExtrusionError> extrusion_edges(const ExtrusionSpec& spec,
                                                                    std::size_t count);

// The rings placed exactly at the start and the far end (outer, then each hole), then the
// straight pieces of the side lines.
std::vector<BezierSegment> extrusion_edge_beziers(const ExtrusionSpec& spec, float detail);

}  // namespace quillmont::extrusion
