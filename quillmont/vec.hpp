#pragma once
// Vec3 and Point2: the value records of positions, directions and parameter pairs.

#include <cmath>
#include <optional>
#include <string>

#include "quillmont/numeric.hpp"

namespace quillmont {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr Vec3& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

struct Point2 {
    double x = 0.0;
    double y = 0.0;

    constexpr Point2& operator+=(const Point2& o) { x += o.x; y += o.y; return *this; }
    constexpr Point2& operator-=(const Point2& o) { x -= o.x; y -= o.y; return *this; }
    friend constexpr bool operator==(const Point2&, const Point2&) = default;
};

constexpr Vec3 operator+(Vec3 a, const Vec3& b) { return a += b; }
constexpr Vec3 operator-(Vec3 a, const Vec3& b) { return a -= b; }
constexpr Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(Vec3 a, double s) { return a *= s; }
constexpr Vec3 operator*(double s, Vec3 a) { return a *= s; }
constexpr Vec3 operator/(const Vec3& a, double s) { return {a.x / s, a.y / s, a.z / s}; }

constexpr Point2 operator+(Point2 a, const Point2& b) { return a += b; }
constexpr Point2 operator-(Point2 a, const Point2& b) { return a -= b; }
constexpr Point2 operator*(const Point2& a, double s) { return {a.x * s, a.y * s}; }
constexpr Point2 operator*(double s, const Point2& a) { return {a.x * s, a.y * s}; }

constexpr double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr double dot(const Point2& a, const Point2& b) { return a.x * b.x + a.y * b.y; }

// Right-handed cross product.
constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// z component of the 2D cross product.
constexpr double cross(const Point2& a, const Point2& b) { return a.x * b.y - a.y * b.x; }

constexpr double length_squared(const Vec3& a) { return dot(a, a); }
inline double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline double length(const Point2& a) { return std::sqrt(dot(a, a)); }
inline double distance(const Vec3& a, const Vec3& b) { return length(a - b); }
inline double distance(const Point2& a, const Point2& b) { return length(a - b); }
constexpr double distance_squared(const Vec3& a, const Vec3& b) { return length_squared(a - b); }

constexpr Vec3 lerp(const Vec3& a, const Vec3& b, double t) { return a + (b - a) * t; }
constexpr Vec3 midpoint(const Vec3& a, const Vec3& b) { return (a + b) * 0.5; }

// a / |a| when |a| > 1e-30, else none: each caller states its own fallback.
inline std::optional<Vec3> try_normalize(const Vec3& a) {
    const double len = length(a);
    if (!(len > kNormalizeEpsilon)) return std::nullopt;
    return a / len;
}

// a / |a| when |a| > 1e-30, else the fallback (by default (0, 0, 1)).
inline Vec3 normalize_or(const Vec3& a, const Vec3& fallback = {0.0, 0.0, 1.0}) {
    const double len = length(a);
    if (!(len > kNormalizeEpsilon)) return fallback;
    return a / len;
}

inline bool is_finite(const Vec3& a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}
inline bool is_finite(const Point2& a) { return std::isfinite(a.x) && std::isfinite(a.y); }

// Distance from p to the segment from a to b (to a when the segment has no length).
inline double distance_to_segment(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 c = b - a;
    const double cc = dot(c, c);
    if (!(cc > 0.0)) return distance(p, a);
    const double s = dot(p - a, c) / cc;
    return distance(p, a + c * (s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s)));
}

// Text forms used in messages: "Vec3 { x: 1.0, y: 2.0, z: 3.0 }".
std::string to_string(const Vec3& v);
std::string to_string(const Point2& p);
// Shortest round-trip text of a number, with ".0" on whole numbers ("1.0", "0.5", "NaN", "inf").
std::string number_text(double x);

}  // namespace quillmont
