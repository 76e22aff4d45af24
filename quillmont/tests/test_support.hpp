#pragma once
// Helpers shared by the geometry tests of several modules: the component-wise comparison of
// points, the exact rational unit circle, the ends of a Bezier segment, and the reader of the
// reference files in a module's tests/data.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont/bezier.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::testing {

inline void expect_near(const Vec3& a, const Vec3& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The circle of radius r in the xy plane at height z over t in [0, 1], starting at (r, 0, z) and
// running counter-clockwise (nine poles, four quarter arcs).
inline NurbsCurve nurbs_circle(double r = 1.0, double z = 0.0) {
    const double w = std::sqrt(0.5);
    std::vector<Vec3> poles{{r, 0, z},   {r, r, z},  {0, r, z},  {-r, r, z}, {-r, 0, z},
                            {-r, -r, z}, {0, -r, z}, {r, -r, z}, {r, 0, z}};
    std::vector<double> weights{1, w, 1, w, 1, w, 1, w, 1};
    std::vector<double> knots{0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    return nurbs_curve_new(2, std::move(poles), std::move(weights), std::move(knots));
}

// A clamped cubic NURBS curve over [0, 1] with n >= 4 poles in the unit box (z squashed to
// 0.3), uniform interior knots, and random weights in [0.5, 1.5] when rational.
inline NurbsCurve random_cubic_nurbs(std::mt19937_64& rng, int n, bool rational) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Vec3> poles;
    std::vector<double> weights;
    for (int i = 0; i < n; ++i) {
        poles.push_back({unit(rng), unit(rng), 0.3 * unit(rng)});
        weights.push_back(rational ? 0.5 + unit(rng) : 1.0);
    }
    std::vector<double> knots(4, 0.0);
    for (int i = 1; i < n - 3; ++i) knots.push_back(static_cast<double>(i) / (n - 3));
    knots.insert(knots.end(), 4, 1.0);
    return nurbs_curve_new(3, std::move(poles), std::move(weights), std::move(knots));
}

// A clamped curve over [0, 1] of degree 2 to 5 with up to 20 poles in the unit box (z squashed
// to 0.3), random interior knots (some doubled, so some spans are very short and carry a long
// stretch of curve), rational with weights in [0.3, 2.5] for odd k / 4.
inline NurbsCurve random_uneven_nurbs(std::mt19937_64& rng, int k) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int degree = 2 + k % 4;
    const int n = degree + 1 + static_cast<int>(unit(rng) * (20 - degree));
    std::vector<Vec3> poles;
    std::vector<double> weights;
    for (int i = 0; i < n; ++i) {
        poles.push_back({unit(rng), unit(rng), 0.3 * unit(rng)});
        weights.push_back((k / 4) % 2 != 0 ? 0.3 + 2.2 * unit(rng) : 1.0);
    }
    std::vector<double> interior;
    for (int i = 0; i < n - degree - 1; ++i) {
        interior.push_back(0.02 + 0.96 * unit(rng));
        if (i + 1 < n - degree - 1 && degree >= 3 && unit(rng) < 0.15) {
            interior.push_back(interior.back());
            ++i;
        }
    }
    std::sort(interior.begin(), interior.end());
    const auto ends = static_cast<std::size_t>(degree + 1);
    std::vector<double> knots(ends, 0.0);
    knots.insert(knots.end(), interior.begin(), interior.end());
    knots.insert(knots.end(), ends, 1.0);
    return nurbs_curve_new(ends - 1, std::move(poles), std::move(weights), std::move(knots));
}

inline Vec3 start_of(const BezierSegment& s) {
    return eval_rational_cubic_bezier(s, 0.0);
}
inline Vec3 end_of(const BezierSegment& s) {
    return eval_rational_cubic_bezier(s, 1.0);
}

// A number as std::from_chars reads it; 0 where the word is not one.
inline double parse_number(std::string_view word) {
    double x = 0.0;
    std::from_chars(word.data(), word.data() + word.size(), x);
    return x;
}

// The numbers in the rest of a line, one per word.
inline std::vector<double> read_numbers(std::istream& line) {
    std::vector<double> out;
    std::string word;
    while (line >> word) out.push_back(parse_number(word));
    return out;
}

// Calls f(line) with each line of the module's tests/data/<file> that is neither empty nor a
// comment ('#' first), as a stream.
template <class F>
void for_each_data_line(const std::string& file, F&& f) {
    std::ifstream in(std::string(QUILLMONT_TEST_DATA_DIR) + "/" + file);
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream line(text);
        f(line);
    }
}

struct DataRow {
    std::string name;
    std::vector<double> values;
};

// The rows of a reference file: a name, then numbers.
inline std::vector<DataRow> data_rows(const std::string& file) {
    std::vector<DataRow> out;
    for_each_data_line(file, [&](std::istringstream& line) {
        DataRow row;
        line >> row.name;
        row.values = read_numbers(line);
        out.push_back(std::move(row));
    });
    return out;
}

inline Vec3 vec_at(const DataRow& row, std::size_t i) {
    return {row.values.at(i), row.values.at(i + 1), row.values.at(i + 2)};
}

}  // namespace quillmont::testing
