#pragma once
// Numeric intersection of two surfaces of which at least one is round (cylinder, cone, sphere,
// torus): seeds where the other surface's parameter lines cross the round one's signed value,
// then a march from each seed with cubic pieces, corrected onto both surfaces, until the curve
// closes or runs off a parameter domain or out of twice the extent from its seed. Deterministic:
// fixed sample counts, halvings and step rules; every loop has a cap.

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont/bezier.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest {

// Per surface an optional axial (v) range, used for cylinders and cones.
using AxialRanges = std::array<std::optional<std::pair<double, double>>, 2>;

struct TraceOutcome {
    enum class Kind : std::uint8_t { Closed, Boundary, Failed };
    Kind kind = Kind::Failed;
    std::vector<BezierSegment> pieces;
};

// One march from start along direction. closable: the march may close on its start.
TraceOutcome trace_intersection_branch(const Surface& a, const Surface& b, const Vec3& start,
                                       const Vec3& direction, bool closable, double extent,
                                       double tolerance);

// The traced curves (cubic NURBS), in the order of the seeds that started them: seeds on a
// before seeds on b. Empty when nothing is found.
std::vector<Curve> trace_surface_intersections(const Surface& a, const Surface& b,
                                               const AxialRanges& axial_ranges, double extent,
                                               double tolerance);

}  // namespace quillmont::anvilcrest
