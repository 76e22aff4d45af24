#pragma once
// Sketch trimming: a profile's outer loop cut where cutter profiles hit it, into pieces in loop
// order, and what is left when one piece is removed, as one or two open chains. Holes of the
// profile are not cut.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"

namespace quillmont::anvilcrest {

// Errors are Trim, or profile_hits' own.
KernelResult<std::vector<Profile>> profile_pieces(const Profile& profile,
                                                  const std::vector<Profile>& cutters,
                                                  double tolerance);
KernelResult<std::vector<Profile>> profile_trim_chain(const Profile& profile,
                                                      const std::vector<Profile>& cutters,
                                                      std::size_t piece, double tolerance);
// The part of a segment between parameters t0 < t1, as its start point and segment; none when a
// spline cannot be split there.
std::optional<std::pair<Point2, Segment>> segment_piece(const Segment& segment, const Point2& start,
                                                        double t0, double t1);

}  // namespace quillmont::anvilcrest
