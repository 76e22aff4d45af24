#pragma once
// A placed profile carried along a sweep path, piece by piece: a straight piece is an extrusion
// between the planes where it meets its neighbours (the mitre planes halving the corners), an
// arc a revolution about the arc's axis. The piece bodies are joined without a boolean: their
// faces are copied into one builder, except the end faces in the planes where pieces meet, and
// welding stitches them. The pipe carries a circle (a rod) or a ring (a tube).

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-anvilcrest/sweep/sweep_path.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

KernelResult<TrimmedBrep> sweep(const Profile& profile, const Frame& frame, const SweepPath& path);
KernelResult<TrimmedBrep> sweep_open(const Profile& profile, const Frame& frame,
                                     const SweepPath& path);
KernelResult<TrimmedBrep> sweep_along_path(const Profile& profile, const Frame& frame,
                                           const SweepPath& path, bool open);

KernelResult<TrimmedBrep> pipe(const SweepPath& path, double radius, double thickness);

}  // namespace quillmont::anvilcrest
