#pragma once
// The common region of two closed profiles, on their exact segments: both are cut where they
// cross or overlap, each piece of either boundary is classified against the other profile, and
// the pieces that bound the common region are chained into loops and nested into profiles.
// Inside the boolean outer loops run counter-clockwise and holes clockwise, so a profile's
// interior always lies to the left of its boundary; the results keep that convention.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-anvilcrest/profile/profile_hits.hpp"

namespace quillmont::anvilcrest {

// A stretch of one loop (0 the outer loop, k + 1 hole k) between two positions.
struct LoopPiece {
    std::vector<Segment> segments;
    std::uint64_t loop = 0;
    Point2 start;
    LoopPosition from;
    LoopPosition to;
};

enum class PieceSide : std::uint8_t {
    SharedOpposite = 0,
    SharedAlong = 1,
    Inside = 2,
    Outside = 3
};

// Errors: DegenerateDimension (tolerance), Loops (an open operand, a result that does not close
// or nest), Crossing (a self-crossing operand), Tolerance (too fine to sample), or profile_hits'.
KernelResult<std::vector<Profile>> profile_common(const Profile& a, const Profile& b,
                                                  double tolerance);

// The two parts of a segment at 0 < t < 1.
std::pair<Segment, Segment> split_segment_at(const Segment& segment, const Point2& start, double t);
std::vector<LoopPiece> split_loops_into_pieces(const Profile& profile,
                                               const std::vector<LoopPosition>& splits,
                                               double tolerance);
LoopPiece reverse_piece(const LoopPiece& piece);
Point2 piece_start_direction(const LoopPiece& piece, double tolerance);

// Joins kept pieces end to end into closed loops, turning as far left as possible at every
// junction; loops without area and segments without length are dropped.
KernelResult<std::vector<Profile>> chain_result_pieces(std::vector<LoopPiece> pieces,
                                                       double tolerance,
                                                       std::string_view operation);

}  // namespace quillmont::anvilcrest
