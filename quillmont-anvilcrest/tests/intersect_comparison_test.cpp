#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "comparison_pairs.hpp"
#include "quillmont-anvilcrest/intersect/surface_intersection.hpp"

namespace quillmont::anvilcrest {
namespace {

struct Expected {
    int chains = 0;
    double length = 0.0;
};

// The independent kernel's answers, written by bench/intersect_bench --fixtures.
std::map<std::string, Expected> read_expected() {
    std::ifstream in(std::string(QUILLMONT_TEST_DATA_DIR) + "/occt_intersections.tsv");
    std::map<std::string, Expected> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string name;
        int curves = 0;
        Expected e;
        row >> name >> curves >> e.chains >> e.length;
        out[name] = e;
    }
    return out;
}

TEST(IntersectComparison, CurveCountsAndLengthsMatchTheIndependentKernel) {
    const auto expected = read_expected();
    ASSERT_FALSE(expected.empty()) << "tests/data/occt_intersections.tsv is missing";
    for (const comparison::Pair& p : comparison::pairs()) {
        const auto it = expected.find(p.name);
        ASSERT_NE(it, expected.end()) << p.name;
        const auto curves = intersect_surfaces(p.a, p.b, {}, test_isect::kExtent, p.tolerance);
        double length = 0.0;
        for (const Curve& c : curves) length += test_isect::curve_length(c, 40000);
        EXPECT_NEAR(length, it->second.length, 1e-4 * it->second.length) << p.name;
        // The other kernel cuts loops into pieces at seams; joined where their ends meet they
        // are our curves, except that the two ellipses of equal cylinders cross and join there.
        if (p.name != "cylinders-equal-crossing") {
            EXPECT_EQ(static_cast<int>(curves.size()), it->second.chains) << p.name;
        }
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest
