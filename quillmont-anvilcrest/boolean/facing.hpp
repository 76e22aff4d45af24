#pragma once
// Face rebuilding for one boolean, after the hand-over: the cut face groups are outlined into
// rings (whole faces carried as they are), triple-point zones rebuilt, crossing vertices snapped
// onto the exact surfaces, ring edges split where they cross a closed surface's seam, and every
// group rebuilt into faces on its own surface with the exact curve of every edge. The result is
// checked before it is handed back: a rebuilt solid whose faces do not close, or whose edges
// miss their curves, is an error, never a success.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "quillmont-anvilcrest/boolean/boolean_control.hpp"
#include "quillmont-anvilcrest/boolean/boolean_state.hpp"
#include "quillmont-anvilcrest/foundation/kernel_error.hpp"

namespace quillmont::anvilcrest::boolean {

// Adds every face of the result to the state's builder (and its flag to face_flipped); returns
// the number of faces added. Fails when a face group's outline or rebuilding lost part of it.
KernelResult<std::size_t> rebuild_result_faces(BooleanState& state, const BooleanControl& control);

// The finished result's census: every edge bounds two faces (a sheet's border excepted) and
// every edge longer than tol has its curve. The message names what is wrong, with what the
// operands hold where edges found no curve when the rebuild gave it (curveless_cause), and
// where the first edge that does not bound two faces lies, told by `where` when given.
KernelResult<void> check_rebuilt_solid(const TrimmedBrep& solid, BooleanOp op, double tol,
                                       std::string_view curveless_cause = {},
                                       const std::function<std::string(const Vec3&)>& where = {});

// The finished result against its operands: its mesh (each face's triangles facing the face's
// outside) closes with every edge run once each way, and the volume it encloses lies within
// what the operation allows of the operands' volumes (join between the larger and the sum, cut
// between the first less the second and the first, common at most the smaller, all above 0),
// give or take the tolerance and the meshes' chords over every face. Not for split_sheet. Where
// the mesh does not close, `where` (when given) tells where its first open edge lies.
KernelResult<void> check_result_volume(const BooleanState& state, const TrimmedBrep& solid,
                                       const std::function<std::string(const Vec3&)>& where = {});

// Face rebuilding and the finish of a boolean whose hand-over is done: NothingLeft when no face
// remains, else the finished solid once check_rebuilt_solid and check_result_volume pass.
KernelResult<BooleanOutput> rebuild_boolean(BooleanState& state, const BooleanControl& control);

}  // namespace quillmont::anvilcrest::boolean
