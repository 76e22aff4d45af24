#pragma once
// Loose 2D pieces into loops: walking loops and segments backwards, moving a segment's end,
// closing loops within a tolerance, joining open pieces end to end into one chain, and making
// a boundary with holes out of separate closed loops.

#include <optional>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"

namespace quillmont::anvilcrest {

// The segment walked backwards; `start` is where it began, the reversed one's end.
Segment reverse_segment(const Segment& segment, const Point2& start);
// The loop walked backwards from its end point; its holes are dropped.
Profile reverse_loop(const Profile& loop);
Segment segment_with_end(const Segment& segment, const Point2& end);

// Ends within the tolerance (by default 1e-9 of the loop's size) move the last segment onto the
// start; farther ends get a closing line. Holes of the input are dropped.
Profile close_loop(const Profile& loop, std::optional<double> tolerance);
// close_loop on the loop itself (its holes are dropped), without a copy of its segments.
void close_loop_in_place(Profile& loop, std::optional<double> tolerance);
// Every hole, then the outer loop, closed by close_loop.
Profile close_profile_loops(const Profile& profile, std::optional<double> tolerance);
Profile profile_close_loop(const Profile& profile);

// Open pieces in any order and direction joined greedily into one chain; closed only when its
// two ends meet. Errors are Chain ("chain: ...").
KernelResult<Profile> profile_chain(const std::vector<Profile>& pieces, double tolerance);
// The loop of largest area becomes the boundary, the others its holes. Errors are Loops
// ("from_loops: ...").
KernelResult<Profile> profile_from_loops(const std::vector<Profile>& loops);

using quillmont::point_in_polygon_even_odd;

}  // namespace quillmont::anvilcrest
