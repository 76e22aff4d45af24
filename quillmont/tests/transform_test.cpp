/*
 * Checks placement frames, composition, mapped normals, inversion, text forms and the numeric
 * helpers against values worked out by hand. Each test builds its own inputs and shares no mutable
 * state, so the tests can run in any order. Exact equality is used where the arithmetic has no
 * rounding to absorb, and a tolerance where normalising or dividing can round. The last test has
 * no fixed expectations: it takes the C library's results as the reference.
 */
#include "quillmont/transform.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "quillmont/tests/test_support.hpp"

namespace {

using quillmont::Transform;
using quillmont::Vec3;

using quillmont::testing::expect_near;
// About four and a half spacings of doubles at 1.0, so only rounding in the last bits passes.
constexpr double kTight = 1e-15;

// Inputs come first (axis, reference), then the three expected frame axes.
struct PlacementCase {
    Vec3 axis, reference, x, y, z;
};

TEST(AxisPlacementFrame, OrthonormalAxesAndFallbacks) {
    // Row three traced: the reference has no part perpendicular to z, so the auxiliary axis (1, 0,
    // 0) is used; z × (1, 0, 0) gives x = (0, 1, 0), and z × x gives y = (-1, 0, 0). The fallback
    // rows thus pin the choice of auxiliary axis, not just orthogonality.
    const PlacementCase cases[] = {
        {{0, 0, 2}, {3, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   // zero axis: z = (0, 0, 1)
        {{0, 0, 1}, {0, 0, 5}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},  // parallel reference
        {{0, 0, 1}, {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},  // zero reference
        {{1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   // only the perpendicular part
    };
    for (const auto& c : cases) {
        const Transform t = quillmont::axis_placement_frame(c.axis, c.reference, {4, 5, 6});
        expect_near(t.x, c.x, kTight);
        expect_near(t.y, c.y, kTight);
        expect_near(t.z, c.z, kTight);
        // The origin is passed through without arithmetic, so it must match exactly.
        EXPECT_EQ(t.origin, (Vec3{4, 5, 6}));
    }
}

TEST(AxisPlacementFrame, ObliqueAxisIsRightHandedOrthonormal) {
    const Transform t = quillmont::axis_placement_frame({1, 2, 3}, {-1, 0.5, 7}, {});
    EXPECT_NEAR(quillmont::length(t.x), 1.0, 1e-15);
    EXPECT_NEAR(quillmont::length(t.y), 1.0, 1e-15);
    EXPECT_NEAR(quillmont::dot(t.x, t.z), 0.0, 1e-15);
    EXPECT_NEAR(quillmont::dot(t.y, t.z), 0.0, 1e-15);
    // Unit length and right angles hold for a left-handed frame as well; only the sign here tells
    // them apart, since a mirrored frame would give -1.
    EXPECT_NEAR(quillmont::transform_determinant(t), 1.0, 1e-15);
}

TEST(ComposeTransforms, IdentityAndOrder) {
    // A quarter turn about z: x goes to y, and y goes to -x.
    const Transform rot{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {}};
    const Transform shift = Transform::translation({1, 0, 0});
    EXPECT_EQ(quillmont::compose_transforms(Transform::identity(), rot), rot);
    EXPECT_EQ(quillmont::compose_transforms(rot, Transform::identity()), rot);
    const Transform ab = quillmont::compose_transforms(shift, rot);
    // The turn takes (1, 0, 0) to (0, 1, 0), then the shift adds 1 to x.
    EXPECT_EQ(quillmont::transform_point(ab, {1, 0, 0}), (Vec3{1, 1, 0}));
    // b first, then a: rot after shift sends (1, 0, 0) to (0, 2, 0).
    const Transform ba = quillmont::compose_transforms(rot, shift);
    EXPECT_EQ(quillmont::transform_point(ba, {1, 0, 0}), (Vec3{0, 2, 0}));
}

TEST(TransformNormal, InverseTransposeUnderNonUniformScale) {
    // Scale x by 2: the plane x + y = 0 becomes 2y + x = 0... its normal (1, 1, 0) must map
    // to the normal of the image plane, (1/2, 1, 0) normalised, not to (2, 1, 0).
    const Transform s{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}};
    // The cross products give (1, 2, 0) before normalising, the same direction as (0.5, 1, 0).
    const auto n = quillmont::transform_normal(s, {1, 1, 0});
    ASSERT_TRUE(n.has_value());
    expect_near(*n, quillmont::normalize_or({0.5, 1, 0}), kTight);
    // A mirror keeps the mapped normal consistent with the mirrored surface.
    const Transform m{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}};
    // Here y × z leaves (1, 0, 0), and the determinant of -1 flips it.
    expect_near(*quillmont::transform_normal(m, {1, 0, 0}), {-1, 0, 0}, kTight);
    // A singular map gives no normal rather than NaN.
    const Transform flat{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {}};
    // With z collapsed, y × z is the zero vector, so a normal along x leaves nothing to normalise.
    // The empty result comes from that zero vector, not from a test of the determinant.
    EXPECT_FALSE(quillmont::transform_normal(flat, {1, 0, 0}).has_value());
}

TEST(InvertTransform, RoundTripsAndRefusesSingular) {
    // A quarter turn with axis scales 2, 1 and 3 plus a shift, determinant 6, so a swapped row and
    // column or a forgotten origin would show in the round trip.
    const Transform t{{0, 2, 0}, {-1, 0, 0}, {0, 0, 3}, {1, 2, 3}};
    const auto inv = quillmont::invert_transform(t);
    ASSERT_TRUE(inv.has_value());
    // The point travels through (3, 2.6, 18), and rounding at that size needs a wider tolerance
    // than kTight.
    expect_near(quillmont::transform_point(*inv, quillmont::transform_point(t, {0.3, -2, 5})),
                {0.3, -2, 5}, 1e-14);
    // The x and y axes are parallel, so the determinant is 0.
    EXPECT_FALSE(quillmont::invert_transform({{1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {}}).has_value());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN entry is refused by the finiteness check, before any determinant is computed.
    EXPECT_FALSE(quillmont::invert_transform({{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}}).has_value());
}

TEST(TextForms, FieldForm) {
    // Whole numbers gain a ".0", while 3e+100 already has an exponent and stays as it is.
    EXPECT_EQ(quillmont::to_string(Vec3{1, -0.5, 3e100}), "Vec3 { x: 1.0, y: -0.5, z: 3e+100 }");
    EXPECT_EQ(quillmont::to_string(Transform::identity()),
              "Transform { x: Vec3 { x: 1.0, y: 0.0, z: 0.0 }, y: Vec3 { x: 0.0, y: 1.0, z: 0.0 }, "
              "z: Vec3 { x: 0.0, y: 0.0, z: 1.0 }, origin: Vec3 { x: 0.0, y: 0.0, z: 0.0 } }");
}

TEST(Numeric, NanRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A single NaN operand loses to the number, whichever side it is on.
    EXPECT_EQ(quillmont::min_num(nan, 2.0), 2.0);
    EXPECT_EQ(quillmont::max_num(1.0, nan), 1.0);
    EXPECT_EQ(quillmont::clamp_num(5.0, 3.0, 1.0), 3.0);  // reversed range is ordered first
    // A NaN value lands on the lower end, while a NaN bound leaves the other bound to decide, even
    // for 0, which lies below it.
    EXPECT_EQ(quillmont::clamp_num(nan, 1.0, 3.0), 1.0);
    EXPECT_EQ(quillmont::clamp_num(0.0, nan, 3.0), 3.0);
    // A plain cast of an out-of-range double is undefined behaviour, so these pin the saturated
    // ends, and 0 for NaN. 9.3e18 lies just above the largest 64-bit value, about 9.22e18.
    EXPECT_EQ(quillmont::saturate_cast<int>(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(quillmont::saturate_cast<int>(-1e300), std::numeric_limits<int>::min());
    EXPECT_EQ(quillmont::saturate_cast<std::uint8_t>(nan), 0);
    EXPECT_EQ(quillmont::saturate_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    // The true reciprocal, 2^53, would be finite; the expected 0 shows that so small a weight
    // counts as zero.
    EXPECT_EQ(quillmont::weight_reciprocal(0x1p-53), 0.0);
    EXPECT_EQ(quillmont::weight_reciprocal(2.0), 0.5);
}

TEST(Numeric, InlineMinMaxMatchTheCLibraryBitForBit) {
    // Called through pointers the compiler cannot see through: a direct call's operands may be
    // swapped, the library's results for the operands as given are what counts.
    double (*volatile library_min)(double, double) = std::fmin;
    double (*volatile library_max)(double, double) = std::fmax;
    const auto from_bits = [](std::uint64_t b) { return std::bit_cast<double>(b); };
    // Comparing with == would accept 0.0 for -0.0 and reject a NaN equal to itself, so the bit
    // patterns are compared.
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    const double values[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, 1e308, -1e308,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        from_bits(0x7ff8000000000123),  // quiet NaN with a payload
        from_bits(0x7ff0000000000001),  // signalling NaNs
        from_bits(0xfff4000000000abc),
    };
    // Both orders of each pair are tried, 18 × 18 = 324 in all, because the result for two zeros
    // or two NaNs may depend on operand order.
    for (const double a : values) {
        for (const double b : values) {
            EXPECT_EQ(bits(quillmont::max_num_inline(a, b)), bits(library_max(a, b)))
                << std::hex << bits(a) << " " << bits(b);
            EXPECT_EQ(bits(quillmont::min_num_inline(a, b)), bits(library_min(a, b)))
                << std::hex << bits(a) << " " << bits(b);
        }
    }
}

}  // namespace
