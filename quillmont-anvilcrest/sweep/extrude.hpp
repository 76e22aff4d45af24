#pragma once
// Extrusion of a placed profile along its frame's z axis: closed (start cap, end cap, the walls
// of every loop) between two height planes or by a height, and open (the walls of the outer
// chain only, no caps), either with walls leaning by a taper. A negative height extrudes the
// magnitude from origin + height·Z.

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-anvilcrest/sweep/sweep_util.hpp"

namespace quillmont::anvilcrest {

KernelResult<TrimmedBrep> extrude(const Profile& profile, const Frame& frame, double height);
KernelResult<TrimmedBrep> extrude_between(const Profile& profile, const Frame& frame,
                                          const HeightPlane& start, const HeightPlane& end);
KernelResult<TrimmedBrep> extrude_open(const Profile& profile, const Frame& frame, double height);
KernelResult<TrimmedBrep> extrude_open_between(const Profile& profile, const Frame& frame,
                                               const HeightPlane& start, const HeightPlane& end);
// The walls lean by the taper (radians, below a right angle): the far cap is the outline offset
// by height·tan(taper), outward for a positive taper. A zero taper is the plain extrusion.
KernelResult<TrimmedBrep> extrude_tapered(const Profile& profile, const Frame& frame, double height,
                                          double taper);
KernelResult<TrimmedBrep> extrude_open_tapered(const Profile& profile, const Frame& frame,
                                               double height, double taper);

// The walls of one loop, each facing out of the solid whichever way the loop runs; a loop
// that does not come back to its start is closed by a straight wall.
void loop_walls(SolidBuilder& builder, const Frame& frame, const Profile& loop,
                const HeightPlane& start, const HeightPlane& end, bool is_outer);

}  // namespace quillmont::anvilcrest
