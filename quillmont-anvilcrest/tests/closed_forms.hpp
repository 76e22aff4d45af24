#pragma once
// Volumes of boolean results that have no short formula, shared by the tests and the benches.

#include <cmath>
#include <numbers>

namespace quillmont::anvilcrest::test {

// What cylinders of radii 0.5 and 0.4 share when their axes cross at a right angle: the
// integral of 4 sqrt(r^2 - x^2) sqrt(R^2 - x^2) over x in [-r, r], with x = r sin t (Simpson).
inline double crossed_cylinders_volume() {
    constexpr double kPi = std::numbers::pi;
    const double R = 0.5;
    const double r = 0.4;
    const int n = 2000;
    const double h = kPi / n;
    double sum = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double t = -kPi / 2 + i * h;
        const double f = 4 * r * r * std::cos(t) * std::cos(t) *
                         std::sqrt(R * R - r * r * std::sin(t) * std::sin(t));
        sum += f * (i == 0 || i == n ? 1 : (i % 2 == 1 ? 4 : 2));
    }
    return sum * h / 3;
}

}  // namespace quillmont::anvilcrest::test
