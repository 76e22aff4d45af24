/*
 * Checks the argument reading of the sweep operations and what their results carry over from the
 * input. Bad calls are compared by their full error text, which starts with the operation's name;
 * several of them hold more than one fault, so the text also fixes which check comes first. Good
 * calls then look at the colour and name of the resulting solid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "quillmont-anvilcrest-abi/solid_ops.hpp"
#include "quillmont-anvilcrest-abi/sweep_ops.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"

namespace quillmont::anvilcrest {
namespace {

// Origin first, then the x, y and z axes: the identity placement.
const double kSweepOpsFrame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};

// Gives success a text of its own, so a call that unexpectedly works shows up as a readable
// mismatch instead of an access to a missing error.
std::string sweep_op_error(const AbiResult<AbiSolid>& r) {
    return r ? std::string("(no error)") : r.error();
}

TEST(SweepOps, NumbersAreReadInArgumentOrderUnderTheOperationsName) {
    AbiProfile square{Rgb{1, 0, 0}, profile_rect(1, 1)};
    double nan_frame[12];
    std::copy(std::begin(kSweepOpsFrame), std::end(kSweepOpsFrame), nan_frame);
    // Index 5 is the z component of the x axis, so the count of 12 is right and only the value is
    // wrong.
    nan_frame[5] = NAN;
    const double axis3[3] = {0, 0, 1};
    const double slant[3] = {0, 0, 1};
    const double bad_slant[3] = {0, INFINITY, 0};
    EXPECT_EQ(sweep_op_error(abi_extrude_tapered(square, kSweepOpsFrame, 12, 0, 0.1)),
              "extrude_tapered: height must be nonzero and finite");
    EXPECT_EQ(sweep_op_error(abi_extrude(square, kSweepOpsFrame, 11, 1)),
              "extrude: a frame is 12 numbers, got 11");
    // The frame before the in-plane axis, and the axis' count before the kernel's checks.
    EXPECT_EQ(sweep_op_error(abi_revolve_in_plane(square, nan_frame, 12, axis3, 3, 1)),
              "revolve_in_plane: not finite");
    EXPECT_EQ(sweep_op_error(abi_revolve_in_plane(square, kSweepOpsFrame, 12, axis3, 3, 1)),
              "revolve_in_plane: an axis in the plane is 4 numbers, got 3");
    // The first slant is good and the second is not, so this passes only if both are read.
    EXPECT_EQ(
        sweep_op_error(abi_extrude_between(square, kSweepOpsFrame, 12, slant, 3, bad_slant, 3)),
        "extrude_between: not finite");
    EXPECT_EQ(
        sweep_op_error(abi_extrude_open_between(square, kSweepOpsFrame, 12, slant, 2, slant, 3)),
        "extrude_open_between: a slant is 3 numbers, got 2");
    // Slants are (height, slope x, slope y): the top of the unit square lies at z = 1.
    const double top[3] = {1, 0, 0};
    const double base[3] = {0, 0, 0};
    // The base is the plane z = 0 and the top the plane z = 1, both without slope.
    const auto slab = abi_extrude_between(square, kSweepOpsFrame, 12, base, 3, top, 3);
    ASSERT_TRUE(slab) << slab.error();
    EXPECT_FALSE(slab->colour);  // the profile's colour does not reach the solid
    // Two frames laid end to end, the second with the NaN, which lands at index 12 + 5 = 17.
    double frames[24];
    std::copy(std::begin(kSweepOpsFrame), std::end(kSweepOpsFrame), frames);
    std::copy(std::begin(nan_frame), std::end(nan_frame), frames + 12);
    const std::vector<const AbiProfile*> two{&square, &square};
    // The NaN at index 17 lies within these 23 numbers too, yet the count is what gets reported:
    // lengths are checked before values.
    EXPECT_EQ(sweep_op_error(abi_loft_through(two, frames, 23, true)),
              "loft_through: 23 frames' numbers for 2 profiles -- twelve a profile");
    // The same data with the full count gets as far as the values. The last argument also selects
    // the name that the error carries.
    EXPECT_EQ(sweep_op_error(abi_loft_through(two, frames, 24, false)),
              "loft_through_open: not finite");
    // With no profiles, zero numbers would be a consistent count, so the minimum of two profiles
    // needs its own check, and the null frame pointer must not be read.
    EXPECT_EQ(sweep_op_error(abi_loft_through({}, nullptr, 0, true)),
              "loft_through: two profiles or more");
}

// Here the input is a solid and not a profile, and unlike the profile's colour above its name and
// colour must reach the result.
TEST(SweepOps, RaisedFacesKeepTheSolidsNameAndColour) {
    AbiSolid box = *abi_cuboid(1, 1, 1);
    box.name = std::make_shared<const std::string>("plinth");
    box.colour = Rgb{0, 1, 0};
    const auto raised = abi_extrude_faces(box, 0.5);
    ASSERT_TRUE(raised) << raised.error();
    ASSERT_TRUE(raised->name);
    EXPECT_EQ(*raised->name, "plinth");
    ASSERT_TRUE(raised->colour);
    EXPECT_EQ(raised->colour->g, 1.0);
    // A sphere offers no planar face, which is reported as an error and not answered with an
    // unchanged solid.
    EXPECT_EQ(sweep_op_error(abi_extrude_faces(*abi_sphere(1), 1)),
              "extrude_faces: no planar face to raise");
}

}  // namespace
}  // namespace quillmont::anvilcrest
