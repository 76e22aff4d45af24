#include <cmath>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/intersect/surface_intersection.hpp"
#include "random_pairs.hpp"

namespace quillmont::anvilcrest {
namespace {

// A modest share of the seeded pairs, at the coarser tolerances (bench/intersect_random_pairs
// runs 100,000 over the whole range): every iteration and subdivision cap must end each call,
// results from finite input are finite, and a planted NaN or infinity ends in no intersection.
TEST(IntersectRandomPairs, EveryPairEndsWithFiniteCurvesOrNone) {
    constexpr std::uint64_t kPairs = 300;
    for (std::uint64_t i = 0; i < kPairs; ++i) {
        const random_pairs::Pair p = random_pairs::make_pair(i, -4.0);
        const std::vector<Curve> curves = intersect_surfaces(p.a, p.b, {}, p.extent, p.tolerance);
        if (p.poisoned) {
            EXPECT_TRUE(curves.empty()) << "pair " << i;
            continue;
        }
        for (const Curve& c : curves) {
            const auto [t0, t1] = curve_domain(c);
            for (int k = 0; k <= 8; ++k) {
                EXPECT_TRUE(is_finite(curve_point(c, t0 + (t1 - t0) * k / 8))) << "pair " << i;
            }
        }
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest
