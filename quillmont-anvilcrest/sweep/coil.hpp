#pragma once
// A closed section swept along a helix about an axis: the section's (x, y) lies at
// A + x·R + y·U (R the axis' reference direction), the helix rises by the pitch per turn. The
// helix is fitted: between stations every eighth of a turn each section point follows a
// quintic matching the helix's position and first two derivatives at both stations.

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

// More turns are refused: the stations, faces and curves grow with the turns.
inline constexpr double kCoilMaxTurns = 10000.0;

KernelResult<TrimmedBrep> coil(const Profile& section, const Axis& axis, double pitch,
                               double turns);

}  // namespace quillmont::anvilcrest
