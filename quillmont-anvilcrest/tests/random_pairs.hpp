/*
 * Turns an index into two surfaces, an extent and a tolerance through one stream of random draws.
 * make_pair seeds a Source, random_surface takes both surfaces from it, and poison may then
 * overwrite a number in one of them. The helpers share the Source by reference, so each draw
 * shifts those after it: adding, dropping or reordering one changes which pair an index stands
 * for.
 */
#pragma once
// Seeded random surface pairs for the intersection's robustness run: every kind, frames in
// general position, sizes from tiny to large, degenerate numbers (zero radii, flat cones,
// coincident axes) and, in one pair in sixteen, a NaN or infinity planted in one number. Pair i
// depends on i alone, so a failing pair is rebuilt from its index.

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest::random_pairs {

struct Pair {
    Surface a;
    Surface b;
    double extent = 10.0;
    double tolerance = 1e-6;
    bool poisoned = false;  // a number that is not finite was planted
};

class Source {
public:
    explicit Source(std::uint64_t seed) : rng_(seed) {}
    // Keeps the top 53 bits, as many as a double's significand holds, and scales them to a
    // fraction in [0, 1). The standard leaves the algorithm of std::uniform_real_distribution
    // open, so the mapping is spelled out here.
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(rng_() >> 11) * 0x1p-53;
    }
    // n is the divisor and must not be 0; the result lies in 0 to n - 1.
    std::uint64_t pick(std::uint64_t n) { return rng_() % n; }
    Vec3 point(double r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r)}; }
    Vec3 unit() {
        // Rejection from the cube: points outside the unit ball are redrawn, so directions do not
        // crowd towards the corners, and so are those within 0.1 of the centre, which keeps the
        // division well away from zero.
        for (;;) {
            const Vec3 v = point(1.0);
            const double l = length(v);
            if (l > 0.1 && l <= 1.0) return v / l;
        }
    }
    // Snapped to a coordinate axis now and then, so that parallel and perpendicular cases come.
    Vec3 direction() {
        if (pick(4) == 0) {
            const double s = pick(2) ? 1.0 : -1.0;
            const std::uint64_t k = pick(3);
            return {k == 0 ? s : 0.0, k == 1 ? s : 0.0, k == 2 ? s : 0.0};
        }
        return unit();
    }
    Frame frame() {
        const Vec3 z = direction();
        // The reference must not be parallel to z, or nothing would be left to normalise. Below
        // 0.9 the remainder of the x axis is at least sqrt(1 - 0.81), about 0.44, long.
        const Vec3 ref = std::fabs(z.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 x = normalize_or(ref - z * dot(ref, z));
        // One frame in three sits at the origin, so two surfaces can share a centre or an axis
        // point exactly.
        return {pick(3) == 0 ? Vec3{} : point(2.0), x, cross(z, x), z};
    }
    double radius() {
        switch (pick(8)) {
            case 0:
                return 0.0;
            case 1:
                return uniform(1e-6, 1e-3);
            default:
                return uniform(0.2, 3.0);
        }
    }

private:
    std::mt19937_64 rng_;
};

inline Surface random_surface(Source& s) {
    switch (s.pick(9)) {
        case 0:
            return {Surface::Plane{s.frame()}};
        case 1:
            return {Surface::Cylinder{s.frame(), s.radius()}};
        case 2: {
            // One cone in six is almost a cylinder; the others stay below a half angle of pi/2.
            const double half = s.pick(6) == 0 ? s.uniform(0.0, 1e-10) : s.uniform(0.05, 1.4);
            return {Surface::Cone{s.frame(), s.radius(), half}};
        }
        case 3:
            return {Surface::Sphere{s.frame(), s.radius()}};
        case 4:
            // The two radii are independent, so the second may be zero or exceed the first.
            return {Surface::Torus{s.frame(), s.uniform(0.5, 3.0), s.radius()}};
        case 5: {
            // A bicubic patch of 4 × 4 poles, up to 3 across.
            std::vector<Vec3> poles;
            const Vec3 o = s.point(1.5);
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    poles.push_back(o + Vec3{i - 1.5, j - 1.5, 0} + s.point(0.5));
                }
            }
            std::vector<double> w(16, 1.0);
            if (s.pick(2)) {
                for (double& x : w) x = s.uniform(0.5, 2.0);
            }
            // Degree 3 with 4 poles needs 4 + 3 + 1 = 8 knots each way; with the ends repeated
            // four times the patch is a single span over [0, 1].
            return {Surface::Nurbs{nurbs_surface_new(3, 3, 4, 4, std::move(poles), std::move(w),
                                                     {0, 0, 0, 0, 1, 1, 1, 1},
                                                     {0, 0, 0, 0, 1, 1, 1, 1})}};
        }
        case 6: {
            const Frame f = s.frame();
            return {
                Surface::Extrusion{Curve{Curve::Circle{s.radius(), 0.0, s.uniform(1.0, 6.3), f}},
                                   s.direction() * s.uniform(0.5, 4.0)}};
        }
        case 7: {
            Surface::Revolution r;
            r.profile = Curve{Curve::Line{s.point(2.0), s.point(2.0)}};
            r.axis_origin = s.point(1.0);
            r.axis_direction = s.direction();
            r.angles = {0.0, s.uniform(1.0, 6.3)};
            return {r};
        }
        default:
            return {Surface::Sum{Curve{Curve::Line{s.point(1.0), s.point(2.0)}},
                                 Curve{Curve::Circle{s.radius(), 0.0, 3.0, s.frame()}},
                                 s.point(1.0)}};
    }
}

// Plants a NaN or an infinity in one number of the surface.
inline void poison(Source& s, Surface& surface) {
    const double bad = s.pick(2) ? std::numeric_limits<double>::quiet_NaN()
                                 : std::numeric_limits<double>::infinity();
    std::visit(
        [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Surface::Nurbs>) {
                k.surface.poles[s.pick(k.surface.poles.size())].y = bad;
            } else if constexpr (std::is_same_v<K, Surface::Extrusion>) {
                k.direction.z = bad;
            } else if constexpr (std::is_same_v<K, Surface::Revolution>) {
                k.axis_origin.x = bad;
            } else if constexpr (std::is_same_v<K, Surface::Sum>) {
                k.offset.x = bad;
            } else if constexpr (std::is_same_v<K, Surface::Plane>) {
                k.frame.origin.z = bad;
            } else if constexpr (std::is_same_v<K, Surface::Torus>) {
                k.minor_radius = bad;
            } else {
                // Cylinder, cone and sphere end here. A new kind without both a frame and a radius
                // fails to compile until it gets its own branch.
                if (s.pick(2)) {
                    k.frame.origin.x = bad;
                } else {
                    k.radius = bad;
                }
            }
        },
        surface.kind);
}

// Tolerances from 10^lowest_exponent to 10^−3.
inline Pair make_pair(std::uint64_t index, double lowest_exponent = -7.0) {
    // The + 1 keeps index 0 from giving seed 0.
    Source s(0x51ed5eedull * (index + 1));
    Pair p{random_surface(s), random_surface(s)};
    p.extent = s.uniform(1.0, 20.0);
    // Uniform in the exponent, so each decade is equally likely: from -7, a draw of 0.5 gives
    // 10^-5. A different lowest exponent leaves the surfaces as they are, since they are drawn
    // first.
    p.tolerance = std::pow(10.0, lowest_exponent + (-3.0 - lowest_exponent) * s.uniform(0.0, 1.0));
    if (s.pick(16) == 0) {
        poison(s, s.pick(2) ? p.a : p.b);
        p.poisoned = true;
    }
    return p;
}

}  // namespace quillmont::anvilcrest::random_pairs
