#pragma once
// The top outline of one loop of a tapered extrusion: the loop moved sideways by a signed
// distance, positive to the right of its direction of travel. Corners between lines are mitred,
// lines stay parallel lines and arcs concentric arcs; each run of cubic Beziers is sampled, the
// swallow-tails where the taper closes a bend are cut away at the offset's own crossing, and
// cubics are rebuilt through what is left. For every bottom segment the result says which top
// pieces lie above which stretch of it, so the walls can join bottom and top exactly.

#include <utility>
#include <variant>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"

namespace quillmont::anvilcrest {

// The stretch [t0, t1] of a bottom segment (t from 0 at its start to 1 at its end) at the top:
// a chain of segments from start, params[k] the bottom parameter where segment k begins (and
// params.back() where the last ends)...
struct TaperCurvePiece {
    std::vector<Segment> segments;
    std::vector<double> params;
    Point2 start;
    double t0 = 0.0;
    double t1 = 1.0;
};
// ... or one point, where the taper closes the whole stretch before the top.
struct TaperPointPiece {
    Point2 point;
    double t0 = 0.0;
    double t1 = 1.0;
};
using TaperPiece = std::variant<TaperCurvePiece, TaperPointPiece>;

struct TaperedLoop {
    std::vector<Segment> segments;
    Point2 start;
    // One list per segment of the given loop; a closing line added for a loop whose ends do
    // not meet has none.
    std::vector<std::vector<TaperPiece>> segment_pieces;
};

// closed: the loop is an outline (a straight closing side is added when its ends lie 1e-9 or
// more apart); otherwise an open chain whose end vertices move along their own side's normal.
KernelResult<TaperedLoop> offset_tapered_profile(const Profile& loop, double d, bool closed);

// The travel directions (not normalised) at the start and the end of segment i, which starts
// at vertices[i]; only lines, arcs and Beziers have them.
KernelResult<std::pair<Point2, Point2>> segment_end_tangents(const std::vector<Point2>& vertices,
                                                             const std::vector<Segment>& segments,
                                                             std::size_t i);

// One run of consecutive Beziers (indices into loop.segments); wrap: the run is the whole
// closed loop. One list of pieces per member, in run order.
KernelResult<std::vector<std::vector<TaperPiece>>> offset_bezier_run(
    const Profile& loop, const std::vector<Point2>& vertices, const std::vector<Point2>& offset,
    const std::vector<std::size_t>& run, double d, bool wrap);

}  // namespace quillmont::anvilcrest
