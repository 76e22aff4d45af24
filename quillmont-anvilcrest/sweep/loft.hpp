#pragma once
// A loft between two placed profiles: one ruled face per pair of matching pieces of their
// sides, and for the closed loft a flat cap over each profile facing away from the other.

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

KernelResult<TrimmedBrep> loft(const Profile& a, const Frame& frame_a, const Profile& b,
                               const Frame& frame_b);
KernelResult<TrimmedBrep> loft_open(const Profile& a, const Frame& frame_a, const Profile& b,
                                    const Frame& frame_b);
KernelResult<TrimmedBrep> loft_profiles(const Profile& a, const Frame& frame_a, const Profile& b,
                                        const Frame& frame_b, bool closed);

}  // namespace quillmont::anvilcrest
