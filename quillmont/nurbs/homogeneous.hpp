#pragma once
// Internal helpers of the NURBS code: homogeneous arithmetic, the unchecked span search and de
// Boor triangle that the evaluators run once their record has passed its validity rule, and
// the dispatch that compiles the triangle for each degree up to 9 with its buffers on the stack.
//
// The triangle's blend factors α depend only on the parameter, the span and the knots, not on
// the points, so they are computed once into a table and applied to as many point sets as share
// them (the rows of a surface). The arithmetic per entry is exactly that of the scheme run
// directly, so the results are the same bit for bit.

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillmont/numeric.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::nurbs_detail {

// Divisors at or below this magnitude count as zero: the weight guard, coincident knots.
inline constexpr double kTiny = 0x1p-52;

// Degrees up to this one run with compile-time loops and stack buffers.
inline constexpr std::size_t kMaxFixedDegree = 9;

inline HomogeneousPoint homogeneous(const Vec3& p, double w) {
    return {p.x * w, p.y * w, p.z * w, w};
}

inline Vec3 project(const HomogeneousPoint& h) {
    const double s = weight_reciprocal(h.w);
    return {h.x * s, h.y * s, h.z * s};
}

// a·x + b·y on all four components, in that order of operations.
inline HomogeneousPoint blend(double a, const HomogeneousPoint& x, double b,
                              const HomogeneousPoint& y) {
    return {a * x.x + b * y.x, a * x.y + b * y.y, a * x.z + b * y.z, a * x.w + b * y.w};
}

// The triangles run on homogeneous points held as two pairs of lanes, (x, y) and (z, w), so
// that each blend is two packed multiplies per factor and one packed add; the operations per
// component are exactly those of blend().
using Lanes = double __attribute__((vector_size(16)));
struct Packed {
    Lanes xy;
    Lanes zw;
};

inline Packed pack(const HomogeneousPoint& h) {
    return {Lanes{h.x, h.y}, Lanes{h.z, h.w}};
}
inline HomogeneousPoint unpack(const Packed& h) {
    return {h.xy[0], h.xy[1], h.zw[0], h.zw[1]};
}
// (p·w, w), as homogeneous(): w·1 is w exactly.
inline Packed pack_weighted(const Vec3& p, double w) {
    return {Lanes{p.x, p.y} * w, Lanes{p.z, 1.0} * w};
}
inline Packed blend(double a, const Packed& x, double b, const Packed& y) {
    return {a * x.xy + b * y.xy, a * x.zw + b * y.zw};
}

// A degree known at compile time (std::integral_constant) or at run time (std::size_t).
template <std::size_t P>
using Degree = std::integral_constant<std::size_t, P>;

// Calls f(Degree<p>{}) for p ≤ 9, else f(p).
template <class F>
decltype(auto) with_degree(std::size_t p, F&& f) {
    switch (p) {
        case 0:
            return f(Degree<0>{});
        case 1:
            return f(Degree<1>{});
        case 2:
            return f(Degree<2>{});
        case 3:
            return f(Degree<3>{});
        case 4:
            return f(Degree<4>{});
        case 5:
            return f(Degree<5>{});
        case 6:
            return f(Degree<6>{});
        case 7:
            return f(Degree<7>{});
        case 8:
            return f(Degree<8>{});
        case 9:
            return f(Degree<9>{});
        default:
            return f(p);
    }
}

// n elements: on the stack when N suffices, else on the heap.
template <class T, std::size_t N>
class Scratch {
public:
    explicit Scratch(std::size_t n) {
        if (n > N) heap_.resize(n);
        data_ = n > N ? heap_.data() : fixed_.data();
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    T* data() { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }

private:
    std::array<T, N> fixed_;
    std::vector<T> heap_;
    T* data_;
};

// Point lists of a triangle's size (p + 1) or a little more (p + 2, the surface partials): on
// the stack up to degree 16, as the triangles' own buffers are.
using PointScratch = Scratch<Packed, 18>;

inline constexpr std::size_t alpha_count(std::size_t p) {
    return p * (p + 1) / 2;
}

// The buffers of one de Boor triangle of degree p: its p + 1 points and p(p + 1)/2 factors.
// Exactly sized arrays on the stack for a compile-time degree; otherwise on the stack up to
// degree 16 and on the heap beyond.
template <class D>
struct Triangle {
    explicit Triangle(std::size_t p) : points(p + 1), alpha(alpha_count(p)) {}
    Scratch<Packed, 17> points;
    Scratch<double, alpha_count(16)> alpha;
};
template <std::size_t P>
struct Triangle<Degree<P>> {
    explicit Triangle(Degree<P>) {}
    std::array<Packed, P + 1> points;
    std::array<double, alpha_count(P)> alpha;
};

// (t − lo)/(hi − lo), or 0 for coincident knots.
inline double blend_factor(double lo, double hi, double t) {
    const double d = hi - lo;
    return std::fabs(d) > kTiny ? (t - lo) / d : 0.0;
}

// α of the triangle for span k at t, in the order the triangle applies them (r = 1 … p, and
// within r, j = p down to r). The caller guarantees k ≥ p and knots[k + p].
template <class D>
inline void fill_alphas(double* alpha, D p, std::size_t k, double t, const double* knots) {
    std::size_t i = 0;
    for (std::size_t r = 1; r <= p; ++r) {
        for (std::size_t j = p; j >= r; --j) {
            alpha[i++] = blend_factor(knots[k - p + j], knots[k + j - r + 1], t);
        }
    }
}

// H_j = α·H_j + (1 − α)·H_{j−1} over h[0 … p] with the factors of fill_alphas; the point is
// left in h[p].
template <class D>
inline void apply_alphas(Packed* h, D p, const double* alpha) {
    std::size_t i = 0;
    for (std::size_t r = 1; r <= p; ++r) {
        for (std::size_t j = p; j >= r; --j) {
            const double a = alpha[i++];
            h[j] = blend(a, h[j], 1.0 - a, h[j - 1]);
        }
    }
}

// For a compile-time degree the same steps are laid out in full (no loops), so the compiler
// keeps the triangle in registers and pairs independent divisions.
struct TriangleStep {
    std::size_t r;
    std::size_t j;
};

template <std::size_t P>
constexpr std::array<TriangleStep, alpha_count(P)> triangle_steps() {
    std::array<TriangleStep, alpha_count(P)> steps{};
    std::size_t i = 0;
    for (std::size_t r = 1; r <= P; ++r) {
        for (std::size_t j = P; j >= r; --j) steps[i++] = {r, j};
    }
    return steps;
}

template <std::size_t P>
[[gnu::always_inline]] inline void fill_alphas(double* alpha, Degree<P>, std::size_t k, double t,
                                               const double* knots) {
    static constexpr auto kSteps = triangle_steps<P>();
    [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
        ((alpha[I] = blend_factor(knots[k - P + kSteps[I].j],
                                  knots[k + kSteps[I].j - kSteps[I].r + 1], t)),
         ...);
    }
    (std::make_index_sequence<kSteps.size()>{});
}

template <std::size_t P>
[[gnu::always_inline]] inline void apply_alphas(Packed* h, Degree<P>, const double* alpha) {
    static constexpr auto kSteps = triangle_steps<P>();
    [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
        ((h[kSteps[I].j] = blend(alpha[I], h[kSteps[I].j], 1.0 - alpha[I], h[kSteps[I].j - 1])),
         ...);
    }
    (std::make_index_sequence<kSteps.size()>{});
}

// De Boor's triangle over h[0 … p] for any degree; the factors are computed first, so their
// divisions do not wait on one another.
inline void de_boor(HomogeneousPoint* h, std::size_t p, std::size_t k, double t,
                    const double* knots) {
    with_degree(p, [&](auto d) {
        Triangle<decltype(d)> tri(d);
        fill_alphas(tri.alpha.data(), d, k, t, knots);
        for (std::size_t j = 0; j <= d; ++j) tri.points[j] = pack(h[j]);
        apply_alphas(tri.points.data(), d, tri.alpha.data());
        for (std::size_t j = 0; j <= d; ++j) h[j] = unpack(tri.points[j]);
    });
}

// Runs `count` point sets through the one triangle (p, k, t) that they share: load(i, points, d)
// fills the p + 1 packed points of set i (d is the degree, a compile-time constant up to 9),
// and store(i, result) takes its result.
template <class Load, class Store>
inline void shared_triangle(std::size_t p, std::size_t k, double t, const double* knots,
                            std::size_t count, Load&& load, Store&& store) {
    with_degree(p, [&](auto d) {
        Triangle<decltype(d)> tri(d);
        fill_alphas(tri.alpha.data(), d, k, t, knots);
        for (std::size_t i = 0; i < count; ++i) {
            load(i, tri.points.data(), d);
            apply_alphas(tri.points.data(), d, tri.alpha.data());
            store(i, tri.points[d]);
        }
    });
}

template <class Load>
inline void shared_triangle(std::size_t p, std::size_t k, double t, const double* knots,
                            std::size_t count, Load&& load, Packed* out) {
    shared_triangle(p, k, t, knots, count, load,
                    [out](std::size_t i, const Packed& h) { out[i] = h; });
}

inline Vec3 project(const Packed& h) {
    const double s = weight_reciprocal(h.zw[1]);
    return {h.xy[0] * s, h.xy[1] * s, h.zw[0] * s};
}

// The caller guarantees p ≤ n and knots[n + 1]. Bisection keeps knots[low] ≤ t < knots[high]
// as long as no NaN takes part; the width test ends the loop when one does.
inline std::size_t find_span(std::size_t n, std::size_t p, double t, const double* knots) {
    if (t >= knots[n + 1]) return n;
    if (t <= knots[p]) return p;
    std::size_t low = p;
    std::size_t high = n + 1;
    std::size_t mid = (low + high) / 2;
    if (std::isnan(t)) return mid;
    while (!(knots[mid] <= t && t < knots[mid + 1])) {
        if (high - low <= 1) break;
        if (t < knots[mid]) {
            high = mid;
        } else {
            low = mid;
        }
        mid = (low + high) / 2;
    }
    return mid;
}

}  // namespace quillmont::nurbs_detail
