// The adaptive stages of the exact predicates: error-free transformations of sums and products
// into pairs of doubles, and sums and scalings of expansions with zero components removed.
// Expansions are stored smallest component first; each component is non-overlapping with the
// next, which the fast merge sum relies on.

#include "quillmont-brep/fill/predicates.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace quillmont::predicates_detail {

namespace {

constexpr double kSplitter = 134217729.0;  // 2^27 + 1
constexpr double kResultBound = (3.0 + 8.0 * kEpsilon) * kEpsilon;
constexpr double kOrientBoundB = (2.0 + 12.0 * kEpsilon) * kEpsilon;
constexpr double kOrientBoundC = (9.0 + 64.0 * kEpsilon) * kEpsilon * kEpsilon;
constexpr double kInCircleBoundB = (4.0 + 48.0 * kEpsilon) * kEpsilon;
constexpr double kInCircleBoundC = (44.0 + 576.0 * kEpsilon) * kEpsilon * kEpsilon;

// x + y == a + b exactly, |a| >= |b| or a == 0.
inline void fast_two_sum(double a, double b, double& x, double& y) {
    x = a + b;
    const double bvirt = x - a;
    y = b - bvirt;
}

inline void two_sum(double a, double b, double& x, double& y) {
    x = a + b;
    const double bvirt = x - a;
    const double avirt = x - bvirt;
    y = (a - avirt) + (b - bvirt);
}

// The rounding error of x = a - b.
inline double two_diff_tail(double a, double b, double x) {
    const double bvirt = a - x;
    const double avirt = x + bvirt;
    return (a - avirt) + (bvirt - b);
}

inline void split(double a, double& hi, double& lo) {
    const double c = kSplitter * a;
    const double abig = c - a;
    hi = c - abig;
    lo = a - hi;
}

// x + y == a * b exactly (Dekker's product).
inline void two_product(double a, double b, double& x, double& y) {
    x = a * b;
    double ahi, alo, bhi, blo;
    split(a, ahi, alo);
    split(b, bhi, blo);
    const double err1 = x - ahi * bhi;
    const double err2 = err1 - alo * bhi;
    const double err3 = err2 - ahi * blo;
    y = alo * blo - err3;
}

inline void two_product_presplit(double a, double b, double bhi, double blo, double& x,
                                 double& y) {
    x = a * b;
    double ahi, alo;
    split(a, ahi, alo);
    const double err1 = x - ahi * bhi;
    const double err2 = err1 - alo * bhi;
    const double err3 = err2 - ahi * blo;
    y = alo * blo - err3;
}

// h = e + f; h has room for elen + flen components. Returns h's length (at least 1).
std::size_t expansion_sum(std::size_t elen, const double* e, std::size_t flen, const double* f,
                          double* h) {
    std::size_t ei = 0, fi = 0, hi = 0;
    double enow = e[0], fnow = f[0];
    double q, qnew, hh;
    auto next_e = [&] { ++ei; if (ei < elen) enow = e[ei]; };
    auto next_f = [&] { ++fi; if (fi < flen) fnow = f[fi]; };
    if ((fnow > enow) == (fnow > -enow)) {
        q = enow;
        next_e();
    } else {
        q = fnow;
        next_f();
    }
    if (ei < elen && fi < flen) {
        if ((fnow > enow) == (fnow > -enow)) {
            fast_two_sum(enow, q, qnew, hh);
            next_e();
        } else {
            fast_two_sum(fnow, q, qnew, hh);
            next_f();
        }
        q = qnew;
        if (hh != 0.0) h[hi++] = hh;
        while (ei < elen && fi < flen) {
            if ((fnow > enow) == (fnow > -enow)) {
                two_sum(q, enow, qnew, hh);
                next_e();
            } else {
                two_sum(q, fnow, qnew, hh);
                next_f();
            }
            q = qnew;
            if (hh != 0.0) h[hi++] = hh;
        }
    }
    while (ei < elen) {
        two_sum(q, enow, qnew, hh);
        next_e();
        q = qnew;
        if (hh != 0.0) h[hi++] = hh;
    }
    while (fi < flen) {
        two_sum(q, fnow, qnew, hh);
        next_f();
        q = qnew;
        if (hh != 0.0) h[hi++] = hh;
    }
    if (q != 0.0 || hi == 0) h[hi++] = q;
    return hi;
}

// h = e * b; h has room for 2 * elen components. Returns h's length (at least 1).
std::size_t expansion_scale(std::size_t elen, const double* e, double b, double* h) {
    double bhi, blo;
    split(b, bhi, blo);
    double q, hh;
    two_product_presplit(e[0], b, bhi, blo, q, hh);
    std::size_t hi = 0;
    if (hh != 0.0) h[hi++] = hh;
    for (std::size_t i = 1; i < elen; ++i) {
        double p1, p0, sum;
        two_product_presplit(e[i], b, bhi, blo, p1, p0);
        two_sum(q, p0, sum, hh);
        if (hh != 0.0) h[hi++] = hh;
        fast_two_sum(p1, sum, q, hh);
        if (hh != 0.0) h[hi++] = hh;
    }
    if (q != 0.0 || hi == 0) h[hi++] = q;
    return hi;
}

double estimate(std::size_t len, const double* e) {
    double q = e[0];
    for (std::size_t i = 1; i < len; ++i) q += e[i];
    return q;
}

// A value held exactly as an expansion of at most N components.
template <std::size_t N>
struct Expansion {
    std::array<double, N> c;  // only the first n are set
    std::size_t n = 1;

    double top() const { return c[n - 1]; }
};

// The exact difference a - b of two doubles, as an expansion of two components.
Expansion<2> exact_diff(double a, double b) {
    Expansion<2> r;
    const double x = a - b;
    r.c[0] = two_diff_tail(a, b, x);
    r.c[1] = x;
    r.n = 2;
    return r;
}

template <std::size_t N, std::size_t M>
Expansion<N + M> add(const Expansion<N>& e, const Expansion<M>& f) {
    Expansion<N + M> r;
    r.n = expansion_sum(e.n, e.c.data(), f.n, f.c.data(), r.c.data());
    return r;
}

template <std::size_t N>
Expansion<N> negate(Expansion<N> e) {
    for (std::size_t i = 0; i < e.n; ++i) e.c[i] = -e.c[i];
    return e;
}

// e * f, summing e scaled by each component of f into two buffers in turn.
template <std::size_t N, std::size_t M>
Expansion<2 * N * M> multiply(const Expansion<N>& e, const Expansion<M>& f) {
    Expansion<2 * N * M> acc, other;
    acc.n = expansion_scale(e.n, e.c.data(), f.c[0], acc.c.data());
    std::array<double, 2 * N> scaled;
    Expansion<2 * N * M>* from = &acc;
    Expansion<2 * N * M>* to = &other;
    for (std::size_t j = 1; j < f.n; ++j) {
        const std::size_t len = expansion_scale(e.n, e.c.data(), f.c[j], scaled.data());
        to->n = expansion_sum(from->n, from->c.data(), len, scaled.data(), to->c.data());
        std::swap(from, to);
    }
    if (from != &acc) {
        for (std::size_t i = 0; i < from->n; ++i) acc.c[i] = from->c[i];
        acc.n = from->n;
    }
    return acc;
}

// The determinant of the in-circle test from the exact coordinate differences.
double incircle_exact(const Point2& a, const Point2& b, const Point2& c, const Point2& d) {
    const Expansion<2> adx = exact_diff(a.x, d.x), ady = exact_diff(a.y, d.y);
    const Expansion<2> bdx = exact_diff(b.x, d.x), bdy = exact_diff(b.y, d.y);
    const Expansion<2> cdx = exact_diff(c.x, d.x), cdy = exact_diff(c.y, d.y);
    const auto bc = add(multiply(bdx, cdy), negate(multiply(cdx, bdy)));
    const auto ca = add(multiply(cdx, ady), negate(multiply(adx, cdy)));
    const auto ab = add(multiply(adx, bdy), negate(multiply(bdx, ady)));
    const auto alift = add(multiply(adx, adx), multiply(ady, ady));
    const auto blift = add(multiply(bdx, bdx), multiply(bdy, bdy));
    const auto clift = add(multiply(cdx, cdx), multiply(cdy, cdy));
    const auto det = add(add(multiply(alift, bc), multiply(blift, ca)), multiply(clift, ab));
    return det.top();
}

}  // namespace

double orient2d_adaptive(const Point2& pa, const Point2& pb, const Point2& pc, double detsum) {
    const double acx = pa.x - pc.x, bcx = pb.x - pc.x;
    const double acy = pa.y - pc.y, bcy = pb.y - pc.y;

    // Stage B: the determinant of the rounded differences, exactly.
    Expansion<2> left, right;
    two_product(acx, bcy, left.c[1], left.c[0]);
    two_product(acy, bcx, right.c[1], right.c[0]);
    left.n = right.n = 2;
    const Expansion<4> b = add(left, negate(right));
    double det = estimate(b.n, b.c.data());
    double bound = kOrientBoundB * detsum;
    if (det >= bound || -det >= bound) return det;

    const double acxtail = two_diff_tail(pa.x, pc.x, acx);
    const double bcxtail = two_diff_tail(pb.x, pc.x, bcx);
    const double acytail = two_diff_tail(pa.y, pc.y, acy);
    const double bcytail = two_diff_tail(pb.y, pc.y, bcy);
    if (acxtail == 0.0 && acytail == 0.0 && bcxtail == 0.0 && bcytail == 0.0) return b.top();

    // Stage C: the first-order correction from the difference tails.
    bound = kOrientBoundC * detsum + kResultBound * std::fabs(det);
    det += (acx * bcytail + bcy * acxtail) - (acy * bcxtail + bcx * acytail);
    if (det >= bound || -det >= bound) return det;

    // Stage D: every remaining product term, exactly.
    auto product_pair = [](double p, double q, double r, double s) {
        Expansion<2> u, v;
        two_product(p, q, u.c[1], u.c[0]);
        two_product(r, s, v.c[1], v.c[0]);
        u.n = v.n = 2;
        return add(u, negate(v));
    };
    const auto c1 = add(b, product_pair(acxtail, bcy, acytail, bcx));
    const auto c2 = add(c1, product_pair(acx, bcytail, acy, bcxtail));
    const auto d = add(c2, product_pair(acxtail, bcytail, acytail, bcxtail));
    return d.top();
}

double incircle_adaptive(const Point2& pa, const Point2& pb, const Point2& pc, const Point2& pd,
                         double permanent) {
    const double adx = pa.x - pd.x, bdx = pb.x - pd.x, cdx = pc.x - pd.x;
    const double ady = pa.y - pd.y, bdy = pb.y - pd.y, cdy = pc.y - pd.y;

    // Stage B: the determinant of the rounded differences, exactly.
    auto cofactor = [](double p, double q, double r, double s) {
        Expansion<2> u, v;
        two_product(p, q, u.c[1], u.c[0]);
        two_product(r, s, v.c[1], v.c[0]);
        u.n = v.n = 2;
        return add(u, negate(v));
    };
    auto lifted = [](const Expansion<4>& m, double dx, double dy) {
        Expansion<8> mx, my;
        Expansion<16> mxx, myy;
        mx.n = expansion_scale(m.n, m.c.data(), dx, mx.c.data());
        mxx.n = expansion_scale(mx.n, mx.c.data(), dx, mxx.c.data());
        my.n = expansion_scale(m.n, m.c.data(), dy, my.c.data());
        myy.n = expansion_scale(my.n, my.c.data(), dy, myy.c.data());
        return add(mxx, myy);
    };
    const auto adet = lifted(cofactor(bdx, cdy, cdx, bdy), adx, ady);
    const auto bdet = lifted(cofactor(cdx, ady, adx, cdy), bdx, bdy);
    const auto cdet = lifted(cofactor(adx, bdy, bdx, ady), cdx, cdy);
    const auto fin = add(add(adet, bdet), cdet);
    const double det = estimate(fin.n, fin.c.data());
    const double bound = kInCircleBoundB * permanent;
    if (det >= bound || -det >= bound) return det;

    const double adxtail = two_diff_tail(pa.x, pd.x, adx), adytail = two_diff_tail(pa.y, pd.y, ady);
    const double bdxtail = two_diff_tail(pb.x, pd.x, bdx), bdytail = two_diff_tail(pb.y, pd.y, bdy);
    const double cdxtail = two_diff_tail(pc.x, pd.x, cdx), cdytail = two_diff_tail(pc.y, pd.y, cdy);
    if (adxtail == 0.0 && adytail == 0.0 && bdxtail == 0.0 && bdytail == 0.0 &&
        cdxtail == 0.0 && cdytail == 0.0) {
        // The differences were exact, so stage B was the exact determinant.
        return fin.top();
    }

    // Stage C: the first-order correction from the difference tails.
    const double bound_c = kInCircleBoundC * permanent + kResultBound * std::fabs(det);
    const double corrected =
        det +
        (((adx * adx + ady * ady) * ((bdx * cdytail + cdy * bdxtail) - (bdy * cdxtail + cdx * bdytail)) +
          2.0 * (adx * adxtail + ady * adytail) * (bdx * cdy - bdy * cdx)) +
         ((bdx * bdx + bdy * bdy) * ((cdx * adytail + ady * cdxtail) - (cdy * adxtail + adx * cdytail)) +
          2.0 * (bdx * bdxtail + bdy * bdytail) * (cdx * ady - cdy * adx)) +
         ((cdx * cdx + cdy * cdy) * ((adx * bdytail + bdy * adxtail) - (ady * bdxtail + bdx * adytail)) +
          2.0 * (cdx * cdxtail + cdy * cdytail) * (adx * bdy - ady * bdx)));
    if (corrected >= bound_c || -corrected >= bound_c) return corrected;
    return incircle_exact(pa, pb, pc, pd);
}

}  // namespace quillmont::predicates_detail
