#pragma once
// Revolution of a profile about an axis: a profile point (x, y) lies at A + x·R + y·U (U the
// unit axis direction, R its reference direction), so x is the distance from the axis and y
// the height along it. Closed (every loop, end caps for a partial turn) or open (the outer
// chain only, no caps); also about an axis drawn in the profile's own plane, the result turned
// back to where the frame placed the profile. Angles are radians, at most a full turn.

#include <array>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

KernelResult<TrimmedBrep> revolve(const Profile& profile, const Axis& axis, double angle);
KernelResult<TrimmedBrep> revolve_open(const Profile& profile, const Axis& axis, double angle);

// The axis runs from (p.x, p.y) to (q.x, q.y) in profile coordinates: {p.x, p.y, q.x, q.y}.
KernelResult<TrimmedBrep> revolve_in_plane(const Profile& profile, const Frame& frame,
                                           const std::array<double, 4>& axis, double angle);
KernelResult<TrimmedBrep> revolve_open_in_plane(const Profile& profile, const Frame& frame,
                                                const std::array<double, 4>& axis, double angle);

// The largest |x| or |y| over the samples of every loop, from 0.
double profile_extent(const Profile& profile);

}  // namespace quillmont::anvilcrest
