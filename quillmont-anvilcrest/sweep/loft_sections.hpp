#pragma once
// A profile as the lofts see it: its outer loop placed in space as a few sides, each a chain of
// rational cubic pieces (collinear lines and arcs about one centre merged into one side), the
// pairing of two profiles' sides by shift and direction, and the halving that evens out the
// piece counts of paired sides.

#include <vector>

#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont/bezier.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::anvilcrest {

using ProfileSide = std::vector<BezierSegment>;

struct ProfileSides {
    bool closed = false;
    std::vector<ProfileSide> sides;
};

// closed: add a straight closing piece when the loop's ends do not meet.
ProfileSides profile_sides(const Profile& profile, const Frame& frame, bool closed);
// B's sides turned (shifted, and reversed when that fits better) to lie across from A's.
std::vector<ProfileSide> match_sides(const std::vector<ProfileSide>& a,
                                     const std::vector<ProfileSide>& b, bool b_closed);
std::vector<ProfileSide> reverse_sides(const std::vector<ProfileSide>& sides);
// The piece with the longest chord (the last among equals) is halved in place.
void split_longest_bezier(ProfileSide& side);
NurbsCurve bezier_to_nurbs_curve(const BezierSegment& piece);

}  // namespace quillmont::anvilcrest
