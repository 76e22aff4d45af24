#pragma once
// Seams and poles of periodic faces: where to cut a period open (the middle of its widest free
// stretch), where the iso lines of the periodic parameter shrink to a point and turn back (a
// pole or an apex), the six-point ring that stands for a pole in a loop with the hints that pull
// it onto the pole at the end, and the exact curves filed for seam edges.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest::boolean {

// One point of a pole ring: the ring point, the point a hair from the pole that replaces it when
// the faces are handed back, and the pole's value of the non-periodic parameter.
struct PoleHint {
    Vec3 ring_point;
    Vec3 near_pole;
    double pole_parameter = 0.0;
};

using PointPair = std::pair<Vec3, Vec3>;

// An exact curve and the consecutive loop points (either order) whose edges lie on it.
struct SeamCurve {
    Curve curve;
    std::vector<PointPair> segments;
};

struct FlaggedPoint {
    Vec3 point;
    bool kept = false;
};

using Interval = std::pair<double, double>;

// The seam in [0, period): the middle of the widest stretch no interval covers; ties keep the
// earlier gap, the gap across the period's end must be strictly wider to win.
double pick_seam(std::span<const Interval> intervals, double period);

struct PoleWalk {
    bool found = false;
    double value = 0.0;
};

// F(x, y) with x the periodic parameter of period `period`; walks y from `start` in `direction`
// (+1 or -1) with growing steps until the chord across half a period turns against the chord at
// the start, then bisects the turn.
PoleWalk walk_until_turn(const std::function<Vec3(double, double)>& point, double period,
                         double start, double direction);

// Six points on the iso line at `fixed` of the running parameter (v when along_v, else u) from
// `start` over `span`; each gets a hint towards the pole at `pole` unless the first point already
// lies on the pole.
std::vector<Vec3> sample_six(const Surface& surface, bool along_v, double start, double span,
                             double pole, double fixed, std::vector<PoleHint>& hints);

// Files the curve with every consecutive pair of kept points; a missing curve, or one without a
// kept pair, files nothing.
void push_seam_curve(std::optional<Curve> curve, std::span<const FlaggedPoint> points,
                     std::vector<SeamCurve>& seams);

// The mean (u, v) of the face's first loop laid out on a closed surface; none on a surface
// closed in neither direction or when the loop cannot be read or laid out.
std::optional<Point2> face_param_centre(const TrimmedBrep& solid, std::uint64_t face,
                                        const Surface& surface);

}  // namespace quillmont::anvilcrest::boolean
