// The exact predicates against exact integer arithmetic: every double is an integer multiple of
// 2^-1074, so scaling by 2^1074 turns each determinant into one over big integers.

#include "quillmont-brep/fill/predicates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace quillmont {
namespace {

// Sign and magnitude, 32-bit limbs, least significant first, no leading zero limbs.
struct BigInt {
    // May be true for zero as well, because subtraction flips it without looking at the limbs.
    // Zero is recognised by an empty limb vector alone, which is why sign() tests that first.
    bool negative = false;
    std::vector<std::uint32_t> limbs;

    int sign() const { return limbs.empty() ? 0 : negative ? -1 : 1; }
};

// Both the zero test and compare_magnitude depend on this: a leftover zero limb at the top would
// make a number look nonzero, or larger than one with fewer limbs.
void trim(std::vector<std::uint32_t>& m) {
    while (!m.empty() && m.back() == 0) m.pop_back();
}

// For trimmed inputs the longer vector is the larger number, so limbs are compared only at equal
// length, from the most significant down.
int compare_magnitude(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

std::vector<std::uint32_t> add_magnitude(const std::vector<std::uint32_t>& a,
                                         const std::vector<std::uint32_t>& b) {
    // The extra limb takes the last carry: 0xFFFFFFFF + 1 becomes the limbs {0, 1}. When no carry
    // arrives, trim removes it.
    std::vector<std::uint32_t> r(std::max(a.size(), b.size()) + 1, 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const std::uint64_t s = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
        r[i] = static_cast<std::uint32_t>(s);
        carry = s >> 32;
    }
    trim(r);
    return r;
}

// a - b with |a| >= |b|.
std::vector<std::uint32_t> sub_magnitude(const std::vector<std::uint32_t>& a,
                                         const std::vector<std::uint32_t>& b) {
    std::vector<std::uint32_t> r(a.size(), 0);
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::int64_t d = std::int64_t{a[i]} - (i < b.size() ? b[i] : 0) - borrow;
        borrow = d < 0 ? 1 : 0;
        // Borrowing adds 2^32 back to this limb and takes one from the next. For {0, 1} - {1}, the
        // low limb is -1 and becomes 0xFFFFFFFF, the high limb becomes 1 - 0 - 1 = 0, and trim
        // leaves one limb.
        if (d < 0) d += std::int64_t{1} << 32;
        r[i] = static_cast<std::uint32_t>(d);
    }
    trim(r);
    return r;
}

// Equal signs add magnitudes. Otherwise the smaller magnitude is taken from the larger, as
// sub_magnitude requires, and the larger one's sign is kept. A zero operand gives the right value
// with either flag.
BigInt operator+(const BigInt& a, const BigInt& b) {
    if (a.negative == b.negative) return {a.negative, add_magnitude(a.limbs, b.limbs)};
    const int c = compare_magnitude(a.limbs, b.limbs);
    if (c == 0) return {};
    if (c > 0) return {a.negative, sub_magnitude(a.limbs, b.limbs)};
    return {b.negative, sub_magnitude(b.limbs, a.limbs)};
}

BigInt operator-(const BigInt& a, BigInt b) {
    b.negative = !b.negative;
    return a + b;
}

BigInt operator*(const BigInt& a, const BigInt& b) {
    if (a.limbs.empty() || b.limbs.empty()) return {};
    std::vector<std::uint32_t> r(a.limbs.size() + b.limbs.size(), 0);
    for (std::size_t i = 0; i < a.limbs.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.limbs.size(); ++j) {
            // The sum cannot overflow: its largest value, (2^32 - 1)^2 + 2 * (2^32 - 1), is
            // exactly 2^64 - 1.
            const std::uint64_t t = std::uint64_t{a.limbs[i]} * b.limbs[j] + r[i + j] + carry;
            r[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        // Earlier rows have not reached this limb yet, so the carry is stored rather than added.
        r[i + b.limbs.size()] = static_cast<std::uint32_t>(carry);
    }
    trim(r);
    return {a.negative != b.negative, r};
}

// x * 2^1074, exactly.
BigInt exact(double x) {
    // Expects a finite x. Zero returns early with no limbs, so 0.0 and -0.0 give the same value.
    BigInt r;
    if (x == 0.0) return r;
    r.negative = x < 0;
    int e = 0;
    const double m = std::frexp(std::fabs(x), &e);
    // frexp returns m in [0.5, 1), so scaling by 2^53 gives an integer without rounding, and |x|
    // equals mant * 2^(e - 53).
    auto mant = static_cast<std::uint64_t>(std::ldexp(m, 53));
    int shift = e - 53 + 1074;
    // Only subnormals get here, and the bits shifted out are zeros that frexp's normalisation put
    // in. For 2^-1074, e is -1073, mant is 2^52 and shift is -52, which leaves 1.
    if (shift < 0) {
        mant >>= -shift;
        shift = 0;
    }
    r.limbs.assign(static_cast<std::size_t>(shift / 32) + 3, 0);
    const int bit = shift % 32;
    // A 53-bit value moved up by at most 31 bits needs up to 84 bits, hence three limbs. The case
    // bit == 0 is separate because shifting a 64-bit value by 64 is undefined.
    const std::uint64_t lo = mant << bit, hi = bit == 0 ? 0 : mant >> (64 - bit);
    const std::uint32_t parts[3] = {static_cast<std::uint32_t>(lo),
                                    static_cast<std::uint32_t>(lo >> 32),
                                    static_cast<std::uint32_t>(hi)};
    for (int k = 0; k < 3; ++k) r.limbs[static_cast<std::size_t>(shift / 32 + k)] = parts[k];
    trim(r.limbs);
    return r;
}

// Positive when a, b, c turn counter-clockwise. Each product carries the same factor 2^2148, which
// is positive and so leaves the sign unchanged.
int exact_orient(const Point2& a, const Point2& b, const Point2& c) {
    const BigInt ax = exact(a.x), ay = exact(a.y), bx = exact(b.x), by = exact(b.y);
    const BigInt cx = exact(c.x), cy = exact(c.y);
    return ((ax - cx) * (by - cy) - (ay - cy) * (bx - cx)).sign();
}

// Positive when d lies inside the circle through a counter-clockwise a, b, c; a clockwise order
// negates it. Each term is a product of four differences, so the common scale 2^4296 does not
// affect the sign.
int exact_incircle(const Point2& a, const Point2& b, const Point2& c, const Point2& d) {
    const BigInt dx = exact(d.x), dy = exact(d.y);
    const BigInt adx = exact(a.x) - dx, ady = exact(a.y) - dy;
    const BigInt bdx = exact(b.x) - dx, bdy = exact(b.y) - dy;
    const BigInt cdx = exact(c.x) - dx, cdy = exact(c.y) - dy;
    const BigInt alift = adx * adx + ady * ady;
    const BigInt blift = bdx * bdx + bdy * bdy;
    const BigInt clift = cdx * cdx + cdy * cdy;
    return (alift * (bdx * cdy - cdx * bdy) + blift * (cdx * ady - adx * cdy) +
            clift * (adx * bdy - bdx * ady))
        .sign();
}

int sign_of(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Tests the reference arithmetic itself on cases that can be checked by hand, since the other
// tests trust its signs. The circle through the three points is centred at (0.5, 0.5) and passes
// through (1, 1).
TEST(ExactRational, AgreesWithSmallIntegers) {
    EXPECT_EQ(exact_orient({0, 0}, {1, 0}, {0, 1}), 1);
    EXPECT_EQ(exact_orient({0, 0}, {1, 0}, {2, 0}), 0);
    EXPECT_EQ(exact_incircle({0, 0}, {1, 0}, {0, 1}, {1, 1}), 0);
    EXPECT_EQ(exact_incircle({0, 0}, {1, 0}, {0, 1}, {0.5, 0.5}), 1);
    EXPECT_EQ(exact_incircle({0, 0}, {1, 0}, {0, 1}, {2, 2}), -1);
    // The first factor is the smallest subnormal, which takes the right-shift branch of exact.
    EXPECT_EQ((exact(0x1p-1074) * exact(-3.0)).sign(), -1);
}

// Point families that drive the determinants to or near zero, at a scale.
struct Family {
    const char* name;
    double scale;
};

class PredicateFamilies : public ::testing::TestWithParam<Family> {};

Point2 scaled(Point2 p, double s) { return {p.x * s, p.y * s}; }

// Moves a coordinate by a few units in the last place.
double nudge(double x, int ulps) {
    // At most one of the two loops runs, chosen by the sign of ulps; zero leaves x as it is.
    for (; ulps > 0; --ulps) x = std::nextafter(x, HUGE_VAL);
    for (; ulps < 0; ++ulps) x = std::nextafter(x, -HUGE_VAL);
    return x;
}

TEST_P(PredicateFamilies, NearlyCollinearOrientation) {
    const double s = GetParam().scale;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> k(-3, 3);
    int nonzero = 0, zero = 0;
    for (int i = 0; i < 3000; ++i) {
        const Point2 a = scaled({u(rng), u(rng)}, s), b = scaled({u(rng), u(rng)}, s);
        // t runs from -2 to 2, so c falls between a and b as well as beyond either end.
        const double t = u(rng) * 2.0;
        Point2 c{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        c.x = nudge(c.x, k(rng));
        c.y = nudge(c.y, k(rng));
        const int want = exact_orient(a, b, c);
        ASSERT_EQ(sign_of(orient2d(a, b, c)), want) << i;
        // Rotating the arguments keeps the orientation and swapping two negates it, so the
        // predicate must give consistent signs in whatever order it receives the points.
        ASSERT_EQ(sign_of(orient2d(b, c, a)), want) << i;
        ASSERT_EQ(sign_of(orient2d(b, a, c)), -want) << i;
        (want == 0 ? zero : nonzero)++;
    }
    // Guards against a run in which nearly every case is exactly collinear and the sign checks
    // show little.
    EXPECT_GT(nonzero, 100);
}

TEST_P(PredicateFamilies, NearlyCocircularInCircle) {
    const double s = GetParam().scale;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> k(-2, 2);
    for (int i = 0; i < 1500; ++i) {
        const Point2 centre = scaled({u(rng), u(rng)}, s);
        const double r = (0.5 + std::fabs(u(rng))) * s;
        Point2 p[4];
        for (Point2& q : p) {
            const double th = angle(rng);
            q = {centre.x + r * std::cos(th), centre.y + r * std::sin(th)};
        }
        p[3].x = nudge(p[3].x, k(rng));
        p[3].y = nudge(p[3].y, k(rng));
        // The angles are not sorted, so the first three points may run either way round. The
        // wanted sign therefore comes from the exact determinant, not from which side the nudge
        // went.
        const int want = exact_incircle(p[0], p[1], p[2], p[3]);
        ASSERT_EQ(sign_of(incircle(p[0], p[1], p[2], p[3])), want) << i;
        ASSERT_EQ(sign_of(incircle(p[1], p[2], p[0], p[3])), want) << i;
        ASSERT_EQ(sign_of(incircle(p[1], p[0], p[2], p[3])), -want) << i;
    }
}

TEST_P(PredicateFamilies, RandomPoints) {
    const double s = GetParam().scale;
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 1500; ++i) {
        const Point2 a = scaled({u(rng), u(rng)}, s), b = scaled({u(rng), u(rng)}, s);
        const Point2 c = scaled({u(rng), u(rng)}, s), d = scaled({u(rng), u(rng)}, s);
        ASSERT_EQ(sign_of(orient2d(a, b, c)), exact_orient(a, b, c)) << i;
        ASSERT_EQ(sign_of(incircle(a, b, c, d)), exact_incircle(a, b, c, d)) << i;
    }
}

// The in-circle determinant grows with the fourth power of the scale: about 2^760 at 2^190 and
// 2^-520 at 2^-130, both still within the range of a double.
INSTANTIATE_TEST_SUITE_P(Scales, PredicateFamilies,
                         ::testing::Values(Family{"unit", 1.0}, Family{"huge", 0x1p190},
                                           Family{"tiny", 0x1p-130}, Family{"offset", 1e-9}),
                         [](const auto& info) { return std::string(info.param.name); });

// A fine grid far from the origin: many exact zeros (collinear rows, cocircular squares) and
// differences that are not exact doubles once the offset is large.
TEST(Predicates, FineGridFarFromOrigin) {
    const double offsets[] = {0.0, 1e6, 0x1p52, -3.0e15};
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int> cell(0, 7);
    for (const double off : offsets) {
        // The step is 4 to 8 units in the last place of the offset, so neighbouring cells stay
        // distinct. At 2^52 it is exactly 4; at 1e6 it is about 7.6 units, so the coordinates are
        // rounded.
        const double h = off == 0.0 ? 0x1p-40 : std::fabs(off) * 0x1p-50;
        auto grid = [&] {
            return Point2{off + cell(rng) * h, off * 0.5 + cell(rng) * h};
        };
        for (int i = 0; i < 600; ++i) {
            const Point2 a = grid(), b = grid(), c = grid(), d = grid();
            ASSERT_EQ(sign_of(orient2d(a, b, c)), exact_orient(a, b, c));
            ASSERT_EQ(sign_of(incircle(a, b, c, d)), exact_incircle(a, b, c, d));
        }
    }
}

// Magnitudes mixed within one test: the differences carry rounding tails, so the last,
// fully exact stage decides.
TEST(Predicates, MixedMagnitudes) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> e(-140, 199);
    for (int i = 0; i < 1000; ++i) {
        Point2 p[4];
        // Each coordinate draws its own exponent, so even the x and y of one point can differ by
        // hundreds of binary orders.
        for (Point2& q : p) q = {std::ldexp(u(rng), e(rng)), std::ldexp(u(rng), e(rng))};
        ASSERT_EQ(sign_of(orient2d(p[0], p[1], p[2])), exact_orient(p[0], p[1], p[2])) << i;
        ASSERT_EQ(sign_of(incircle(p[0], p[1], p[2], p[3])),
                  exact_incircle(p[0], p[1], p[2], p[3]))
            << i;
    }
    // A big circle through points whose coordinates cancel only in the exact arithmetic.
    const Point2 a{0x1p100, 0}, b{0, 0x1p100}, c{-0x1p100, 0};
    EXPECT_EQ(sign_of(incircle(a, b, c, {0, -0x1p100})), 0);
    // The shift adds 2^-200 to a squared radius of 2^200, which puts the point just outside the
    // circle.
    EXPECT_EQ(sign_of(incircle(a, b, c, {0x1p-100, -0x1p100})), -1);
    // One step towards positive infinity moves this negative y closer to the centre, so the point
    // is inside.
    EXPECT_EQ(sign_of(incircle(a, b, c, {0, nudge(-0x1p100, 1)})), 1);
    // The first two points lie on y = x, and the third is one unit in the last place to the right
    // of that line, which makes the turn clockwise.
    EXPECT_EQ(sign_of(orient2d({0x1p-140, 0x1p-140}, {0x1p200, 0x1p200}, {nudge(1.0, 1), 1.0})),
              -1);
}

}  // namespace
}  // namespace quillmont
