#pragma once
// Seeded random profiles for the profile boolean's comparison with an independent polygon
// clipper: the test and the fixture producer (bench/profile_common_fixture.cpp) make the same
// pairs from the same seeds. The generator and its mapping to doubles are written out so that
// every standard library gives the same numbers.

#include <cmath>
#include <cstdint>
#include <vector>

#include "quillmont-anvilcrest/profile/loops.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"

namespace quillmont::anvilcrest::random_profiles {

inline constexpr int kPairs = 1000;
inline constexpr double kTolerance = 1e-6;  // the boolean's
inline constexpr double kSampling = 1e-4;   // how finely both sides are sampled for areas

// splitmix64: small, fast and fully specified.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
    double in(double lo, double hi) { return lo + (hi - lo) * unit(); }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

// Vertices at increasing angles with radii in [0.3, 1] x scale: a simple, star-shaped polygon.
inline std::vector<Point2> star_points(Rng& rng, int n, Point2 centre, double scale) {
    std::vector<Point2> out;
    const double phase = rng.in(0.0, 6.283185307179586);
    for (int k = 0; k < n; ++k) {
        const double a = phase + (k + 0.8 * rng.unit()) / n * 6.283185307179586;
        const double r = scale * rng.in(0.3, 1.0);
        out.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    return out;
}

inline Profile circle_at(Point2 c, double r, bool ccw) {
    const std::uint8_t dir = ccw ? 1 : 0;
    return Profile{{ArcSegment{{c.x - r, c.y}, c, dir}, ArcSegment{{c.x + r, c.y}, c, dir}},
                   {},
                   {c.x + r, c.y}};
}

// One operand: a polygon, a circle or a closed spline, sometimes with a round hole about its
// centre (where every kind here holds a disc of at least 0.15 x its scale).
inline Profile random_profile(Rng& rng) {
    const Point2 centre{rng.in(-0.5, 0.5), rng.in(-0.5, 0.5)};
    const double scale = rng.in(0.4, 1.0);
    const int kind = rng.below(3);
    Profile p;
    if (kind == 0) {
        p = profile_polygon(star_points(rng, 6 + rng.below(7), centre, scale));
    } else if (kind == 1) {
        p = circle_at(centre, scale, true);
    } else {
        p = *profile_spline(star_points(rng, 6 + rng.below(5), centre, scale), 3, std::nullopt,
                            true);
    }
    if (rng.unit() < 0.3) p.holes.push_back(circle_at(centre, 0.1 * scale, false));
    return p;
}

struct Pair {
    Profile a, b;
};

inline Pair random_pair(int index) {
    Rng rng(0x5A17ull * 1000003ull + static_cast<std::uint64_t>(index));
    Profile a = random_profile(rng);
    Profile b = random_profile(rng);
    return {std::move(a), std::move(b)};
}

}  // namespace quillmont::anvilcrest::random_profiles
