/*
 * Pins how a detail and a size become a tolerance and a largest size, row by row and then for a
 * detail with no exact float form and for NaN.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quillmont-brep/detail_limits.hpp"

namespace quillmont {
namespace {

TEST(DetailLimits, DenominatorsClampingAndTheWidenedDetail) {
    struct Case {
        float detail;
        double size;
        double tolerance;
        double max_size;
    };
    // The rows fit size / (67 + 600 d²) and size / (4 + 66 d²): 217 and 20.5 at 0.5. Detail 0
    // gives a largest size of 0, not size / 4.
    const Case cases[] = {
        {0.0f, 67.0, 1.0, 0.0},
        {1.0f, 667.0, 1.0, 667.0 / 70.0},
        {2.0f, 667.0, 1.0, 667.0 / 70.0},  // above 1 acts as 1
        {-0.5f, 67.0, 1.0, 0.0},           // below 0 acts as 0
        {0.5f, 217.0, 1.0, 217.0 / 20.5},
        {1.0f, 70.0, 70.0 / 667.0, 1.0},
        {0.5f, 20.5, 20.5 / 217.0, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(tolerance_for_detail(c.detail, c.size), c.tolerance) << c.detail;
        EXPECT_DOUBLE_EQ(max_size_for_detail(c.detail, c.size), c.max_size) << c.detail;
    }
    // 0.3 as f32 is 0.30000001192092896, so the denominators are not 121 and 9.94 exactly.
    EXPECT_LT(tolerance_for_detail(0.3f, 121.0), 1.0);
    EXPECT_DOUBLE_EQ(max_size_for_detail(0.3f, 1.0), 1.0 / 9.940000472068796);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Clamping must pass NaN on, not turn it into a bound.
    EXPECT_TRUE(std::isnan(tolerance_for_detail(nan, 1.0)));
    EXPECT_TRUE(std::isnan(max_size_for_detail(nan, 1.0)));
}

}  // namespace
}  // namespace quillmont
