#pragma once
// A loft between two placed profiles: one ruled face per pair of matching pieces of their
// sides, and for the closed loft a flat cap over each profile facing away from the other; and a
// loft through any number of placed profiles, interpolated from one to the next.

#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/curve.hpp"

namespace quillmont::anvilcrest {

KernelResult<TrimmedBrep> loft(const Profile& a, const Frame& frame_a, const Profile& b,
                               const Frame& frame_b);
KernelResult<TrimmedBrep> loft_open(const Profile& a, const Frame& frame_a, const Profile& b,
                                    const Frame& frame_b);
KernelResult<TrimmedBrep> loft_profiles(const Profile& a, const Frame& frame_a, const Profile& b,
                                        const Frame& frame_b, bool closed);

struct PlacedProfile {
    Profile profile;
    Frame frame;
};

// One smooth skin through every profile in order: each side piece becomes one face that passes
// through the matching piece of every profile, a B-spline of degree min(n − 1, 3) from profile to
// profile at the chord lengths between the frames' origins. Two profiles are the ruled loft.
KernelResult<TrimmedBrep> loft_through(const std::vector<PlacedProfile>& profiles, bool closed);
std::vector<double> loft_parameter_samples(std::size_t n);
Curve seam_curve(std::size_t degree, const std::vector<double>& knots, std::vector<Vec3> poles,
                 std::vector<double> weights);

}  // namespace quillmont::anvilcrest
