#pragma once
// The volume of a random fold (random_folds.hpp) from its primitives alone, as an arbiter that
// shares nothing with the modelling library: a grid of lines along z over the operands' box,
// on each line the exact stretches inside each primitive (the roots of its implicit equation
// along the line, a quartic for the torus), folded by the case's joins, cuts and commons, and
// their lengths summed. Exact along the lines; across them the midpoint rule, whose error
// shows as the difference between two grids shifted by half a cell.

#include <algorithm>
#include <array>
#include <cmath>

#include "random_folds.hpp"

namespace quillmont::random_folds {

namespace volume_detail {

using Poly = std::array<double, 5>;  // c[0] + c[1] t + ... + c[4] t^4

inline Poly mul(const Poly& a, const Poly& b) {
    Poly r{};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; i + j < 5; ++j) r[i + j] += a[i] * b[j];
    }
    return r;
}
inline Poly add(const Poly& a, const Poly& b) {
    Poly r{};
    for (int i = 0; i < 5; ++i) r[i] = a[i] + b[i];
    return r;
}
inline Poly constant(double v) {
    return {v, 0, 0, 0, 0};
}
inline Poly linear(double p, double d) {
    return {p, d, 0, 0, 0};
}

inline double eval(const Poly& p, int degree, double t) {
    double v = 0;
    for (int i = degree; i >= 0; --i) v = v * t + p[i];
    return v;
}

// Up to eight numbers on the stack: a line meets a primitive in at most four roots.
struct Cuts {
    double t[8];
    int n = 0;
    void push(double v) {
        if (n < 8) t[n++] = v;
    }
};

// The roots of p (of the given degree) in [lo, hi], sorted: each monotone piece between the
// derivative's roots holds at most one, found by bisection to the last bit.
inline void roots(const Poly& p, int degree, double lo, double hi, Cuts& out) {
    while (degree > 0 && p[degree] == 0.0) --degree;
    if (degree <= 0) return;
    if (degree == 1) {
        const double t = -p[0] / p[1];
        if (t >= lo && t <= hi) out.push(t);
        return;
    }
    Poly d{};
    for (int i = 1; i <= degree; ++i) d[i - 1] = i * p[i];
    Cuts cuts;
    cuts.push(lo);
    roots(d, degree - 1, lo, hi, cuts);
    cuts.push(hi);
    for (int k = 0; k + 1 < cuts.n; ++k) {
        double a = cuts.t[k], b = cuts.t[k + 1];
        double fa = eval(p, degree, a);
        const double fb = eval(p, degree, b);
        if (fa == 0.0) {
            if (out.n == 0 || out.t[out.n - 1] != a) out.push(a);
            continue;
        }
        if ((fa < 0) == (fb < 0) || fb == 0.0) continue;
        for (int it = 0; it < 200; ++it) {
            const double m = 0.5 * (a + b);
            if (m <= a || m >= b) break;
            const double fm = eval(p, degree, m);
            if ((fm < 0) == (fa < 0)) {
                a = m;
                fa = fm;
            } else {
                b = m;
            }
        }
        out.push(0.5 * (a + b));
    }
}

struct Span {
    double t0, t1;
};
// A fold of six primitives crosses a line in at most a few dozen stretches.
struct Spans {
    Span s[48];
    int n = 0;
    const Span* begin() const { return s; }
    const Span* end() const { return s + n; }
    bool empty() const { return n == 0; }
    Span& back() { return s[n - 1]; }
    void push_back(Span v) {
        if (n < 48) s[n++] = v;
    }
};

// Where p <= 0 on [lo, hi].
inline void negative_spans(const Poly& p, int degree, double lo, double hi, Spans& out) {
    if (!(hi > lo)) return;
    Cuts cuts;
    cuts.push(lo);
    roots(p, degree, lo, hi, cuts);
    cuts.push(hi);
    std::sort(cuts.t, cuts.t + cuts.n);
    for (int k = 0; k + 1 < cuts.n; ++k) {
        const double a = cuts.t[k], b = cuts.t[k + 1];
        if (!(b > a)) continue;
        if (eval(p, degree, 0.5 * (a + b)) > 0) continue;
        if (!out.empty() && out.back().t1 >= a) {
            out.back().t1 = b;
        } else {
            out.push_back({a, b});
        }
    }
}

// The stretch of t where lo <= p + t d <= hi.
inline bool slab(double p, double d, double lo, double hi, double& t0, double& t1) {
    if (d == 0.0) return p >= lo && p <= hi;
    double a = (lo - p) / d, b = (hi - p) / d;
    if (a > b) std::swap(a, b);
    t0 = std::fmax(t0, a);
    t1 = std::fmin(t1, b);
    return t0 < t1;
}

// The stretches of the line p + t d (world) inside the operand, for t in [lo, hi].
inline Spans inside(const Operand& o, V3 p, V3 d, double lo, double hi) {
    const V3 q = o.turn.back(p - o.origin);
    const V3 e = o.turn.back(d);
    Spans out;
    double t0 = lo, t1 = hi;
    const Poly x = linear(q.x, e.x), y = linear(q.y, e.y), z = linear(q.z, e.z);
    const Poly xy = add(mul(x, x), mul(y, y));
    switch (o.kind) {
        case Kind::Box:
            if (slab(q.x, e.x, -0.5 * o.a, 0.5 * o.a, t0, t1) &&
                slab(q.y, e.y, -0.5 * o.b, 0.5 * o.b, t0, t1) &&
                slab(q.z, e.z, -0.5 * o.c, 0.5 * o.c, t0, t1))
                out.push_back({t0, t1});
            break;
        case Kind::Cylinder:
            if (slab(q.z, e.z, 0, o.b, t0, t1))
                negative_spans(add(xy, constant(-o.a * o.a)), 2, t0, t1, out);
            break;
        case Kind::Cone: {
            if (!slab(q.z, e.z, 0, o.b, t0, t1)) break;
            const double k = o.a / o.b;
            const Poly w = linear(k * (o.b - q.z), -k * e.z);  // the radius at the height
            negative_spans(add(xy, mul(mul(w, w), constant(-1))), 2, t0, t1, out);
            break;
        }
        case Kind::Sphere:
            negative_spans(add(add(xy, mul(z, z)), constant(-o.a * o.a)), 2, t0, t1, out);
            break;
        case Kind::Torus: {
            if (!slab(q.z, e.z, -o.b, o.b, t0, t1)) break;
            const Poly s = add(add(xy, mul(z, z)), constant(o.a * o.a - o.b * o.b));
            const Poly f = add(mul(s, s), mul(xy, constant(-4 * o.a * o.a)));
            negative_spans(f, 4, t0, t1, out);
            break;
        }
    }
    return out;
}

inline Spans combine(const Spans& a, const Spans& b, Op op) {
    double cuts[192];
    int n = 0;
    for (const Span& s : a) {
        cuts[n++] = s.t0;
        cuts[n++] = s.t1;
    }
    for (const Span& s : b) {
        cuts[n++] = s.t0;
        cuts[n++] = s.t1;
    }
    std::sort(cuts, cuts + n);
    const auto in = [](const Spans& list, double t) {
        for (const Span& s : list) {
            if (t > s.t0 && t < s.t1) return true;
        }
        return false;
    };
    Spans out;
    for (int k = 0; k + 1 < n; ++k) {
        if (!(cuts[k + 1] > cuts[k])) continue;
        const double m = 0.5 * (cuts[k] + cuts[k + 1]);
        const bool ia = in(a, m), ib = in(b, m);
        const bool keep = op == Op::Join ? (ia || ib) : op == Op::Cut ? (ia && !ib) : (ia && ib);
        if (!keep) continue;
        if (!out.empty() && out.back().t1 >= cuts[k]) {
            out.back().t1 = cuts[k + 1];
        } else {
            out.push_back({cuts[k], cuts[k + 1]});
        }
    }
    return out;
}

// A box round the operand: its local box's corners mapped.
inline void extend(const Operand& o, V3& lo, V3& hi) {
    double x0, x1, y0, y1, z0, z1;
    switch (o.kind) {
        case Kind::Box:
            x0 = -0.5 * o.a, x1 = 0.5 * o.a, y0 = -0.5 * o.b, y1 = 0.5 * o.b, z0 = -0.5 * o.c,
            z1 = 0.5 * o.c;
            break;
        case Kind::Cylinder:
        case Kind::Cone:
            x0 = y0 = -o.a, x1 = y1 = o.a, z0 = 0, z1 = o.b;
            break;
        case Kind::Sphere:
            x0 = y0 = z0 = -o.a, x1 = y1 = z1 = o.a;
            break;
        default:
            x0 = y0 = -(o.a + o.b), x1 = y1 = o.a + o.b, z0 = -o.b, z1 = o.b;
    }
    for (int k = 0; k < 8; ++k) {
        const V3 c{k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0};
        const V3 w = o.origin + o.turn.apply(c);
        lo = {std::fmin(lo.x, w.x), std::fmin(lo.y, w.y), std::fmin(lo.z, w.z)};
        hi = {std::fmax(hi.x, w.x), std::fmax(hi.y, w.y), std::fmax(hi.z, w.z)};
    }
}

}  // namespace volume_detail

// The stretches of the vertical line through (x, y) inside the fold, between z0 and z1.
inline volume_detail::Spans fold_spans(const FoldCase& c, double x, double y, double z0,
                                       double z1) {
    using namespace volume_detail;
    const V3 p{x, y, z0};
    const V3 d{0, 0, 1};
    const double len = z1 - z0;
    Spans acc = inside(c.operands[0], p, d, 0, len);
    for (std::size_t i = 0; i < c.ops.size(); ++i)
        acc = combine(acc, inside(c.operands[i + 1], p, d, 0, len), c.ops[i]);
    return acc;
}

struct SampledVolume {
    double volume = 0;  // the mean of the two grids
    double spread = 0;  // their difference: a measure of the rule's error
};

// n by n lines per grid over the operands' box; two grids shifted by half a cell.
inline SampledVolume fold_volume(const FoldCase& c, int n) {
    using namespace volume_detail;
    V3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (const Operand& o : c.operands) extend(o, lo, hi);
    const double pad = 1e-3 * std::fmax(hi.x - lo.x, hi.y - lo.y);
    lo = lo - V3{pad, pad, pad};
    hi = hi + V3{pad, pad, pad};
    const double hx = (hi.x - lo.x) / n, hy = (hi.y - lo.y) / n;
    double grids[2] = {0, 0};
    for (int g = 0; g < 2; ++g) {
        const double shift = g == 0 ? 0.5 : 0.0;  // the second grid on the cells' corners
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            const double x = lo.x + (i + shift) * hx;
            for (int j = 0; j < n; ++j) {
                const double y = lo.y + (j + shift) * hy;
                for (const Span& s : fold_spans(c, x, y, lo.z, hi.z)) sum += s.t1 - s.t0;
            }
        }
        grids[g] = sum * hx * hy;
    }
    return {0.5 * (grids[0] + grids[1]), std::fabs(grids[0] - grids[1])};
}

}  // namespace quillmont::random_folds
