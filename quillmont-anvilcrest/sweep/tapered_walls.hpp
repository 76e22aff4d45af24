#pragma once
// The side walls of a tapered extrusion: each bottom loop on the moved frame's plane joined to
// its offset outline at height d. A line becomes a leaning planar quad, an arc a band on a
// cone, and each stretch of a Bezier that the offset kept (or closed to a point) a ruled
// bicubic-by-linear NURBS face between the stretch and its top pieces.

#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-anvilcrest/sweep/taper.hpp"

namespace quillmont::anvilcrest {

struct PlacedSegment {
    Point2 start;
    Segment segment;
};

// One entry per segment from the loop's start; closed adds a line back to the start when the
// last end lies more than 1e-9 away.
std::vector<PlacedSegment> placed_segments(const Profile& loop, bool closed);

KernelResult<void> tapered_loop_walls(SolidBuilder& builder, const Frame& frame,
                                      const Profile& bottom, const Profile& top,
                                      const std::vector<std::vector<TaperPiece>>& pieces, double d,
                                      bool is_outer);
KernelResult<void> tapered_walls(SolidBuilder& builder, const Frame& frame, const Profile& bottom,
                                 const Profile& top,
                                 const std::vector<std::vector<TaperPiece>>& pieces, double d,
                                 bool material_left, bool closed);

// The top of one Bezier stretch: its offset segments (with the bottom parameters where each
// begins, and where the last ends), or the point the taper closes it to.
struct TaperTop {
    std::vector<PlacedSegment> segments;
    std::vector<double> params;
    std::optional<Point2> point;
};

void tapered_bezier_wall(SolidBuilder& builder, const Frame& frame, const Point2& s,
                         const Point2& c1, const Point2& c2, const Point2& e, double t0, double t1,
                         const TaperTop& top, double d, bool material_left);

}  // namespace quillmont::anvilcrest
