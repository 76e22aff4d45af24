#pragma once
// Bodies that the offset tests and the offset benchmark both push, pull and thicken.

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"

namespace quillmont::anvilcrest::offset_test {

inline constexpr double kPi = std::numbers::pi;

inline Vec3 on_circle(double r, double a, double z) {
    return {r * std::cos(a), r * std::sin(a), z};
}

// Half of a cylinder of radius r from z 0 to h, over the angles 0 to pi, its arcs sampled.
inline TrimmedBrep half_cylinder_sheet(double r, double h, int segments = 16) {
    SolidBuilder b(1e-6);
    Curve::Circle bottom{r, 0.0, kPi, Frame{}};
    Curve::Circle top = bottom;
    top.frame.origin.z = h;
    const std::uint64_t cb = b.add_curve(Curve{bottom});
    const std::uint64_t ct = b.add_curve(Curve{top});
    const std::uint64_t up = b.add_curve(Curve{Curve::Line{{-r, 0, 0}, {-r, 0, h}}});
    const std::uint64_t down = b.add_curve(Curve{Curve::Line{{r, 0, h}, {r, 0, 0}}});
    std::vector<Vec3> loop;
    CurveSlots curves;
    for (int k = 0; k < segments; ++k) {
        const double a = kPi * k / segments;
        loop.push_back({r * std::cos(a), r * std::sin(a), 0});
        curves.push_back(cb);
    }
    loop.push_back({-r, 0, 0});
    curves.push_back(up);
    for (int k = segments; k > 0; --k) {
        const double a = kPi * k / segments;
        loop.push_back({r * std::cos(a), r * std::sin(a), h});
        curves.push_back(ct);
    }
    loop.push_back({r, 0, h});
    curves.push_back(down);
    b.add_face(Surface{Surface::Cylinder{Frame{}, r}}, loop, curves, {}, std::nullopt, false);
    return std::move(b).finish();
}

// A plate [-10, 10]^2 x [0, 2] with a boss of radius r from z 2 to 2 + h on its middle; the
// boss's side is face 6, its cap face 7. Rings have n points. Throws when a plate face is
// refused, which no caller's sizes should bring about.
inline TrimmedBrep boss_on_plate(double r, double h, int n = 24) {
    SolidBuilder b(1e-6);
    const double top = 2.0;
    auto side = [&](std::vector<Vec3> p) {
        if (!add_planar_face(b, p, true)) throw std::logic_error("boss_on_plate: a face refused");
    };
    side({{-10, -10, 0}, {-10, 10, 0}, {10, 10, 0}, {10, -10, 0}});
    side({{-10, -10, 0}, {10, -10, 0}, {10, -10, top}, {-10, -10, top}});
    side({{10, -10, 0}, {10, 10, 0}, {10, 10, top}, {10, -10, top}});
    side({{10, 10, 0}, {-10, 10, 0}, {-10, 10, top}, {10, 10, top}});
    side({{-10, 10, 0}, {-10, -10, 0}, {-10, -10, top}, {-10, 10, top}});
    Frame low;
    low.origin.z = top;
    Frame high;
    high.origin.z = top + h;
    const std::uint64_t bottom = b.add_curve(Curve{Curve::Circle{r, 0.0, 2 * kPi, low}});
    const std::uint64_t rim = b.add_curve(Curve{Curve::Circle{r, 0.0, 2 * kPi, high}});
    const std::uint64_t seam = b.add_curve(Curve{Curve::Line{{r, 0, top}, {r, 0, top + h}}});
    // The plate's top with the boss's foot as a hole running clockwise.
    std::vector<Vec3> hole;
    for (int i = n; i > 0; --i) hole.push_back(on_circle(r, 2 * kPi * i / n, top));
    const std::vector<Vec3> outer{{-10, -10, top}, {10, -10, top}, {10, 10, top}, {-10, 10, top}};
    CurveSlots outer_curves;
    for (int i = 0; i < 4; ++i) {
        outer_curves.push_back(b.add_curve(Curve{Curve::Line{outer[i], outer[(i + 1) % 4]}}));
    }
    b.add_face(Surface{Surface::Plane{low}}, outer, outer_curves, {hole},
               std::vector<CurveSlots>{CurveSlots(n, bottom)}, false);
    std::vector<Vec3> loop;
    CurveSlots curves;
    for (int i = 0; i < n; ++i) {
        loop.push_back(on_circle(r, 2 * kPi * i / n, top));
        curves.push_back(bottom);
    }
    loop.push_back(on_circle(r, 2 * kPi, top));
    curves.push_back(seam);
    for (int i = 0; i < n; ++i) {
        loop.push_back(on_circle(r, 2 * kPi * (n - i) / n, top + h));
        curves.push_back(rim);
    }
    loop.push_back(on_circle(r, 0.0, top + h));
    curves.push_back(seam);
    b.add_face(Surface{Surface::Cylinder{Frame{}, r}}, loop, curves, {}, std::nullopt, false);
    std::vector<Vec3> cap;
    for (int i = 0; i < n; ++i) cap.push_back(on_circle(r, 2 * kPi * i / n, top + h));
    b.add_face(Surface{Surface::Plane{high}}, cap, CurveSlots(n, rim), {}, std::nullopt, false);
    return std::move(b).finish();
}

}  // namespace quillmont::anvilcrest::offset_test
