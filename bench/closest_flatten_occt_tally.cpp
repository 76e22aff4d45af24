// Seeded random tallies of the closest-point searches and the adaptive flattening, checked
// against Open CASCADE. Curves: random B-splines of degree 2 to 5, 4 to 20 poles, even and
// uneven knots (some doubled), half of them rational; their closest parameters for targets on
// the curve, 0.05 off it across its tangent and far away, against GeomAPI_ProjectPointOnCurve
// (or the nearer curve end, which it does not report). Surfaces: points near the poles of a
// rational sphere patch, and on and near random B-spline patches, against
// GeomAPI_ProjectPointOnSurf (targets on the patch, 0.05 and 1e-3 off it along the normal, and
// in a box three times the patch's). Flattening: flatten_curve between two points of a curve and
// flatten_param_range over a parameter range, the deflection (the curve's farthest distance
// from each chord, the curve evaluated by Open CASCADE between the chord's parameters) against
// the sampler's tolerance, 0.001 of the piece's nine-probe box. A result misses when it is
// farther than Open CASCADE's by more than 1e-9 of the larger of that distance and the size.
// Prints one line per tally, summed over the seeds; -v also the misses.
//
//   closest_flatten_occt_tally [first seed (default 1)] [seed count (default 1)] [-v]

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "quillmont/flatten.hpp"
#include "quillmont/point_inversion.hpp"
#include "quillmont/sampling.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/tests/reference_shapes.hpp"

#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>

#include "occt_nurbs.hpp"

namespace {

using quillmont::NurbsCurve;
using quillmont::Vec3;

constexpr double kRelative = 1e-9;
bool verbose = false;

struct Tally {
    const char* name;
    int count = 0;
    int miss = 0;
    int occt_worse = 0;  // ours nearer than Open CASCADE's by more than the same margin
    double worst = 0;    // the largest excess over the reference, relative

    void add(double ours, double reference, double size, double theirs) {
        ++count;
        const double scale = std::max(reference, size);
        const double excess = (ours - reference) / scale;
        worst = std::max(worst, excess);
        if (excess > kRelative) ++miss;
        if ((theirs - ours) / scale > kRelative) ++occt_worse;
    }
    void print() const {
        std::printf("%-34s %5d of %5d   worst %9.3g   occt farther %d\n", name, miss, count, worst,
                    occt_worse);
    }
};

Vec3 occt_point(const Handle(Geom_BSplineCurve) & c, double t) {
    const gp_Pnt p = c->Value(t);
    return {p.X(), p.Y(), p.Z()};
}

// A random B-spline over [0, 1]: degree 2 to 5, up to 20 poles in a box squashed in z, interior
// knots even or random (now and then doubled), weights in [0.3, 2.5] when rational.
NurbsCurve random_curve(std::mt19937_64& rng, int k) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int degree = 2 + k % 4;
    const int n = degree + 1 + static_cast<int>(unit(rng) * (20 - degree));
    const bool rational = (k / 4) % 2 != 0;
    std::vector<Vec3> poles;
    std::vector<double> weights;
    for (int i = 0; i < n; ++i) {
        poles.push_back({unit(rng), unit(rng), 0.3 * unit(rng)});
        weights.push_back(rational ? 0.3 + 2.2 * unit(rng) : 1.0);
    }
    std::vector<double> interior;
    const int inner = n - degree - 1;
    if ((k / 8) % 2 == 0) {
        for (int i = 1; i <= inner; ++i) interior.push_back(static_cast<double>(i) / (inner + 1));
    } else {
        for (int i = 0; i < inner; ++i) {
            const double u = 0.02 + 0.96 * unit(rng);
            interior.push_back(u);
            // A doubled knot when there is room for it and the degree keeps the curve whole.
            if (i + 1 < inner && degree >= 3 && unit(rng) < 0.15) {
                interior.push_back(u);
                ++i;
            }
        }
        std::sort(interior.begin(), interior.end());
    }
    std::vector<double> knots(static_cast<std::size_t>(degree + 1), 0.0);
    knots.insert(knots.end(), interior.begin(), interior.end());
    knots.insert(knots.end(), static_cast<std::size_t>(degree + 1), 1.0);
    return quillmont::nurbs_curve_new(static_cast<std::size_t>(degree), std::move(poles),
                                      std::move(weights), std::move(knots));
}

double curve_size(const NurbsCurve& c) {
    Vec3 lo = c.poles[0];
    Vec3 hi = lo;
    for (int i = 0; i <= 64; ++i) {
        const Vec3 p = quillmont::nurbs_curve_point(c, i / 64.0);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return quillmont::distance(lo, hi);
}

// Open CASCADE's nearest distance of x from the curve over [a, b], or the nearer end.
double occt_curve_distance(const Handle(Geom_BSplineCurve) & c, const Vec3& x) {
    GeomAPI_ProjectPointOnCurve projector(gp_Pnt(x.x, x.y, x.z), c);
    double best = std::min(quillmont::distance(occt_point(c, c->FirstParameter()), x),
                           quillmont::distance(occt_point(c, c->LastParameter()), x));
    if (projector.NbPoints() > 0) best = std::min(best, projector.LowerDistance());
    return best;
}

using Clock = std::chrono::steady_clock;

struct CurveTallies {
    Tally on{"closest parameter, on the curve"};
    Tally off{"closest parameter, 0.05 off"};
    Tally far{"closest parameter, far"};
    Clock::duration ours_time{};
    Clock::duration occt_time{};
    int seeds = 0;
};

void curve_tallies(std::uint64_t seed, CurveTallies& t) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Tally& on = t.on;
    Tally& off = t.off;
    Tally& far = t.far;
    Clock::duration& ours_time = t.ours_time;
    Clock::duration& occt_time = t.occt_time;
    ++t.seeds;
    for (int k = 0; k < 300; ++k) {
        const NurbsCurve c = random_curve(rng, k);
        const Handle(Geom_BSplineCurve) oc = quillmont::bench::to_occt(c, true);
        const double size = curve_size(c);
        const auto built = Clock::now();
        const quillmont::NurbsClosestSearch search(c);
        ours_time += Clock::now() - built;
        for (int j = 0; j < 50; ++j) {
            const int kind = j < 20 ? 0 : j < 40 ? 1 : 2;
            const double s = unit(rng);
            Vec3 x = occt_point(oc, s);
            if (kind == 1) {
                gp_Pnt p;
                gp_Vec d;
                oc->D1(s, p, d);
                const Vec3 tangent{d.X(), d.Y(), d.Z()};
                Vec3 r{unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5};
                r = r - tangent * (quillmont::dot(r, tangent) / quillmont::dot(tangent, tangent));
                x = x + r * (0.05 / quillmont::length(r));
            } else if (kind == 2) {
                x = {-3 + 7 * unit(rng), -3 + 7 * unit(rng), -3 + 7 * unit(rng)};
            }
            const auto start = Clock::now();
            const double t = search.closest_param(x);
            const auto middle = Clock::now();
            const double theirs = occt_curve_distance(oc, x);
            occt_time += Clock::now() - middle;
            ours_time += middle - start;
            const double ours = quillmont::distance(occt_point(oc, t), x);
            Tally& tally = kind == 0 ? on : kind == 1 ? off : far;
            const int before = tally.miss;
            tally.add(ours, theirs, size, theirs);
            if (verbose && tally.miss > before) {
                std::printf("  miss %s seed %llu curve %d target %d: ours %.17g at t %.17g, "
                            "occt %.17g\n",
                            tally.name, static_cast<unsigned long long>(seed), k, j, ours, t,
                            theirs);
            }
        }
    }
}

void print(const CurveTallies& t) {
    t.on.print();
    t.off.print();
    t.far.print();
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::printf("%-34s %.1f ms ours, %.1f ms occt (%d x 15000 targets)\n", "  (time)",
                ms(t.ours_time), ms(t.occt_time), t.seeds);
}

struct SurfaceTallies {
    Tally pole{"surface point, near a pole"};
    Tally exact{"  (the same, against |p| - 1)"};
    Tally on{"surface point, random patch, on"};
    Tally off{"surface point, random patch, 0.05"};
    Tally hair{"surface point, random patch, 1e-3"};
    Tally box{"surface point, random patch, box"};
    Clock::duration ours_time{};
    Clock::duration occt_time{};
    int points = 0;
};

void surface_tally(std::uint64_t seed, SurfaceTallies& t) {
    const quillmont::NurbsSurface sphere = reference_shapes::nurbs_sphere();
    const quillmont::Surface s{quillmont::Surface::Nurbs{sphere}};
    const Handle(Geom_BSplineSurface) os = quillmont::bench::to_occt(sphere, true);
    GeomAPI_ProjectPointOnSurf projector;
    projector.Init(os, 0, 1, 0, 1);
    std::mt19937_64 rng(seed + 7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Tally& pole = t.pole;
    Tally& exact = t.exact;
    for (int k = 0; k < 240; ++k) {
        // Within 0.3 of the pole's direction, from near the centre to three radii out.
        const double r = 0.3 * unit(rng);
        const double a = 2.0 * std::numbers::pi * unit(rng);
        const double h = 0.05 + 2.95 * unit(rng);
        Vec3 p{r * std::cos(a), r * std::sin(a), k % 2 == 0 ? 1.0 : -1.0};
        p = p * (h / quillmont::length(p));
        const auto start = Clock::now();
        const quillmont::Point2 uv = quillmont::surface_uv_of_point_unhinted(s, p);
        const auto middle = Clock::now();
        const gp_Pnt q = os->Value(uv.x, uv.y);
        const double ours = quillmont::distance({q.X(), q.Y(), q.Z()}, p);
        projector.Perform(gp_Pnt(p.x, p.y, p.z));
        t.occt_time += Clock::now() - middle;
        t.ours_time += middle - start;
        ++t.points;
        const double theirs = projector.NbPoints() > 0 ? projector.LowerDistance() : INFINITY;
        const int before = pole.miss;
        pole.add(ours, theirs, 2.0, theirs);
        exact.add(ours, std::fabs(quillmont::length(p) - 1.0), 2.0, theirs);
        if (verbose && pole.miss > before) {
            std::printf(
                "  miss surface point seed %llu %d (%.17g %.17g %.17g): ours %.17g at (%.17g "
                "%.17g), occt %.17g\n",
                static_cast<unsigned long long>(seed), k, p.x, p.y, p.z, ours, uv.x, uv.y,
                theirs);
        }
    }
}

// The nearest distance of x from the four sides of a patch over [0, 1]²: 256 samples a side,
// the best narrowed by golden sections between its neighbours.
double side_distance(const Handle(Geom_BSplineSurface) & s, const Vec3& x) {
    constexpr int kSamples = 256;
    double best = INFINITY;
    for (int side = 0; side < 4; ++side) {
        const auto at = [&](double t) {
            const double u = side == 0 ? 0.0 : side == 1 ? 1.0 : t;
            const double v = side == 2 ? 0.0 : side == 3 ? 1.0 : t;
            const gp_Pnt p = s->Value(u, v);
            return quillmont::distance({p.X(), p.Y(), p.Z()}, x);
        };
        int best_i = 0;
        double side_best = INFINITY;
        for (int i = 0; i <= kSamples; ++i) {
            const double d = at(static_cast<double>(i) / kSamples);
            if (d < side_best) side_best = d, best_i = i;
        }
        double a = std::max(0, best_i - 1) / static_cast<double>(kSamples);
        double b = std::min(kSamples, best_i + 1) / static_cast<double>(kSamples);
        const double g = (std::sqrt(5.0) - 1.0) / 2.0;
        for (int k = 0; k < 80; ++k) {
            const double m1 = b - g * (b - a);
            const double m2 = a + g * (b - a);
            if (at(m1) < at(m2)) {
                b = m2;
            } else {
                a = m1;
            }
        }
        best = std::min({best, side_best, at(0.5 * (a + b))});
    }
    return best;
}

// Random B-spline patches over [0, 1]²: 6 to 10 by 5 to 8 poles over a unit square with some
// height, degrees 2 by 3 or 3 by 2, knots even (a third of them) or random, half rational;
// targets on the patch, up to 0.05 and up to 1e-3 off it along its normal, and anywhere in the
// box three times the patch's about its centre.
void random_surface_tally(std::uint64_t seed, SurfaceTallies& t) {
    std::mt19937_64 rng(seed + 3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 60; ++k) {
        const std::size_t nu = 6 + static_cast<std::size_t>(k % 5);
        const std::size_t nv = 5 + static_cast<std::size_t>(k % 4);
        const std::size_t p = 2 + static_cast<std::size_t>(k % 2);
        const std::size_t q = 5 - p;
        const auto knots = [&](std::size_t n, std::size_t degree) {
            std::vector<double> inner;
            for (std::size_t i = 0; i + degree + 1 < n; ++i) {
                inner.push_back(k % 3 == 0
                                    ? static_cast<double>(i + 1) / static_cast<double>(n - degree)
                                    : 0.02 + 0.96 * unit(rng));
            }
            std::sort(inner.begin(), inner.end());
            std::vector<double> all(degree + 1, 0.0);
            all.insert(all.end(), inner.begin(), inner.end());
            all.insert(all.end(), degree + 1, 1.0);
            return all;
        };
        const std::vector<double> ku = knots(nu, p);
        const std::vector<double> kv = knots(nv, q);
        std::vector<Vec3> poles;
        std::vector<double> weights;
        for (std::size_t i = 0; i < nu; ++i) {
            for (std::size_t j = 0; j < nv; ++j) {
                poles.push_back(
                    {static_cast<double>(i) / static_cast<double>(nu - 1) + 0.1 * unit(rng),
                     static_cast<double>(j) / static_cast<double>(nv - 1) + 0.1 * unit(rng),
                     0.4 * unit(rng)});
                weights.push_back(k % 2 != 0 ? 0.5 + unit(rng) : 1.0);
            }
        }
        const quillmont::NurbsSurface patch =
            quillmont::nurbs_surface_new(p, q, nu, nv, poles, weights, ku, kv);
        const quillmont::Surface s{quillmont::Surface::Nurbs{patch}};
        const Handle(Geom_BSplineSurface) os = quillmont::bench::to_occt(patch, true);
        GeomAPI_ProjectPointOnSurf projector;
        projector.Init(os, 0, 1, 0, 1);
        // The patch's box from its poles, which hold it.
        Vec3 lo = poles[0];
        Vec3 hi = lo;
        for (const Vec3& q : poles) {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
        const Vec3 mid = (lo + hi) * 0.5;
        const Vec3 half = (hi - lo) * 1.5;
        for (int j = 0; j < 150; ++j) {
            // 40 on, 30 up to 0.05 off, 30 up to 1e-3 off, 50 in the box.
            const int kind = j < 40 ? 0 : j < 70 ? 1 : j < 100 ? 2 : 3;
            const double u = unit(rng);
            const double v = unit(rng);
            gp_Pnt at;
            gp_Vec du;
            gp_Vec dv;
            os->D1(u, v, at, du, dv);
            gp_Vec normal = du.Crossed(dv);
            Vec3 x{at.X(), at.Y(), at.Z()};
            const bool is_off = (kind == 1 || kind == 2) && normal.Magnitude() > 1e-12;
            if (is_off) {
                normal.Normalize();
                const double reach = kind == 1 ? 0.1 : 2e-3;
                x = x + Vec3{normal.X(), normal.Y(), normal.Z()} * (reach * (unit(rng) - 0.5));
            }
            if (kind == 3) {
                x = {mid.x + half.x * (2 * unit(rng) - 1), mid.y + half.y * (2 * unit(rng) - 1),
                     mid.z + half.z * (2 * unit(rng) - 1)};
            }
            const auto start = Clock::now();
            const quillmont::Point2 uv = quillmont::surface_uv_of_point_unhinted(s, x);
            const auto middle = Clock::now();
            const gp_Pnt found = os->Value(uv.x, uv.y);
            const double ours = quillmont::distance({found.X(), found.Y(), found.Z()}, x);
            projector.Perform(gp_Pnt(x.x, x.y, x.z));
            t.occt_time += Clock::now() - middle;
            t.ours_time += middle - start;
            ++t.points;
            const double theirs = projector.NbPoints() > 0 ? projector.LowerDistance() : INFINITY;
            // Open CASCADE reports interior extrema only: the nearest of the patch's four
            // sides (sampled finely and narrowed) stands in where they are nearer.
            const double reference = std::min(theirs, side_distance(os, x));
            Tally& tally = kind == 3 ? t.box : !is_off ? t.on : kind == 1 ? t.off : t.hair;
            const int before = tally.miss;
            tally.add(ours, reference, 1.5, theirs);
            if (verbose && tally.miss > before) {
                double tu = 0;
                double tv = 0;
                if (projector.NbPoints() > 0) projector.LowerDistanceParameters(tu, tv);
                std::printf(
                    "  miss %s seed %llu patch %d target %d (from %.6f %.6f): ours %.9g at "
                    "(%.6f %.6f), occt %.9g at (%.6f %.6f), sides %.9g\n",
                    tally.name, static_cast<unsigned long long>(seed), k, j, u, v, ours, uv.x,
                    uv.y, theirs, tu, tv, reference);
            }
        }
    }
}

// The farthest distance of the curve from the chord between parameters ta and tb (points pa,
// pb): 64 even samples, the worst narrowed by golden sections within its neighbours.
double chord_deflection(const Handle(Geom_BSplineCurve) & c, double ta, double tb, const Vec3& pa,
                        const Vec3& pb) {
    constexpr int kSamples = 64;
    const auto off = [&](double t) {
        return quillmont::distance_to_segment(occt_point(c, t), pa, pb);
    };
    int worst_i = 0;
    double worst = 0;
    for (int i = 1; i < kSamples; ++i) {
        const double d = off(ta + (tb - ta) * i / kSamples);
        if (d > worst) {
            worst = d;
            worst_i = i;
        }
    }
    if (worst_i == 0) return worst;
    double lo = ta + (tb - ta) * (worst_i - 1) / kSamples;
    double hi = ta + (tb - ta) * (worst_i + 1) / kSamples;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int k = 0; k < 60; ++k) {
        const double m1 = hi - g * (hi - lo);
        const double m2 = lo + g * (hi - lo);
        if (off(m1) > off(m2)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    return std::max(worst, off(0.5 * (lo + hi)));
}

// 0.001 of the diagonal of the box of nine even points over [ta, tb], as the sampler takes it.
double sampler_tolerance(const Handle(Geom_BSplineCurve) & c, double ta, double tb) {
    Vec3 lo = occt_point(c, ta);
    Vec3 hi = lo;
    for (int m = 1; m <= 8; ++m) {
        const Vec3 p = occt_point(c, ta + m * (tb - ta) * 0.125);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return 0.001 * std::max(quillmont::distance(lo, hi), 1e-9);
}

// The parameter of a polyline point on the curve over [lo, hi] at or after `from`: the least
// of Open CASCADE's projections there and of our own closest parameter `ours` that lie on the
// curve as Open CASCADE evaluates it (within 1e-9 of its size; its projection can stop short
// where a rational curve almost turns back on itself), else the
// least local minimum of 64 even samples per knot span narrowed by golden sections that does.
// Infinity when the point is not on that piece of the curve.
double param_on_piece(const Handle(Geom_BSplineCurve) & c, const Vec3& p, double from, double lo,
                      double hi, double size, double ours) {
    const double on = 1e-9 * size;
    const double slack = 1e-12;
    GeomAPI_ProjectPointOnCurve projector;
    projector.Init(c, lo, hi);
    projector.Perform(gp_Pnt(p.x, p.y, p.z));
    double best = INFINITY;
    for (int i = 1; i <= projector.NbPoints(); ++i) {
        if (projector.Distance(i) <= on && projector.Parameter(i) >= from - slack) {
            best = std::min(best, projector.Parameter(i));
        }
    }
    for (const double t : {from, hi, ours}) {
        if (t >= from - slack && t <= hi && quillmont::distance(occt_point(c, t), p) <= on) {
            best = std::min(best, t);
        }
    }
    if (std::isfinite(best)) return best;
    const auto dist = [&](double t) { return quillmont::distance(occt_point(c, t), p); };
    // 64 even samples in every knot span of [lo, hi].
    std::vector<double> ts;
    for (int k = 1; k < c->NbKnots(); ++k) {
        const double u0 = std::max(c->Knot(k), lo);
        const double u1 = std::min(c->Knot(k + 1), hi);
        if (!(u1 > u0)) continue;
        for (int i = 0; i < 64; ++i) ts.push_back(u0 + (u1 - u0) * i / 64);
    }
    ts.push_back(hi);
    std::vector<double> d;
    for (const double t : ts) d.push_back(dist(t));
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (std::size_t i = 1; i + 1 < ts.size(); ++i) {
        if (!(d[i] <= d[i - 1] && d[i] <= d[i + 1])) continue;
        double a = ts[i - 1];
        double b = ts[i + 1];
        if (b < from - slack) continue;
        for (int k = 0; k < 100; ++k) {
            const double m1 = b - g * (b - a);
            const double m2 = a + g * (b - a);
            if (dist(m1) < dist(m2)) {
                b = m2;
            } else {
                a = m1;
            }
        }
        const double t = 0.5 * (a + b);
        if (dist(t) <= on && t >= from - slack) return t;
    }
    return INFINITY;
}

struct FlattenTallies {
    Tally piece{"flatten_curve, deflection"};
    Tally range{"flatten_param_range, deflection"};
    Clock::duration time{};
    std::size_t points = 0;
};

void flatten_tallies(std::uint64_t seed, FlattenTallies& t) {
    std::mt19937_64 rng(seed + 11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Tally& piece = t.piece;
    Tally& range = t.range;
    Clock::duration& time = t.time;
    std::size_t& points = t.points;
    for (int k = 0; k < 800; ++k) {
        const NurbsCurve c = random_curve(rng, k);
        const Handle(Geom_BSplineCurve) oc = quillmont::bench::to_occt(c, true);
        const double size = curve_size(c);
        double s0 = unit(rng);
        double s1 = unit(rng);
        if (k % 5 == 0) {
            s0 = 0;
            s1 = 1;
        }
        if (std::fabs(s1 - s0) < 0.05) s1 = s0 < 0.5 ? s0 + 0.5 : s0 - 0.5;
        const bool forward = s1 > s0;
        const quillmont::Curve curve{quillmont::Curve::Nurbs{c}};
        const auto start = Clock::now();
        const std::vector<Vec3> line =
            quillmont::flatten_curve(curve, occt_point(oc, s0), occt_point(oc, s1), forward);
        time += Clock::now() - start;
        points += line.size();
        // The polyline walked towards increasing parameter.
        std::vector<Vec3> walk = line;
        if (!forward) std::reverse(walk.begin(), walk.end());
        const double lo = std::min(s0, s1);
        const double hi = std::max(s0, s1);
        const double tau = sampler_tolerance(oc, lo, hi);
        double worst = 0;
        double t = lo;
        for (std::size_t i = 0; i + 1 < walk.size(); ++i) {
            const double next =
                param_on_piece(oc, walk[i + 1], t, lo, hi, size,
                               quillmont::nurbs_curve_closest_param(c, walk[i + 1]));
            if (!std::isfinite(next)) {
                worst = INFINITY;  // a point off the piece
                break;
            }
            worst = std::max(worst, chord_deflection(oc, t, next, walk[i], walk[i + 1]));
            t = next;
        }
        const int before = piece.miss;
        piece.add(worst, tau, tau, worst);
        if (verbose && piece.miss > before) {
            std::printf(
                "  miss flatten_curve seed %llu %d (%.17g to %.17g, %zu points): %.6g x the "
                "tolerance\n",
                static_cast<unsigned long long>(seed), k, s0, s1, line.size(), worst / tau);
        }
        if (k % 2 != 0) continue;
        // Over a range of the same curve, either way round.
        double ta = unit(rng);
        double tb = unit(rng);
        if (k % 10 == 0) {
            ta = 0;
            tb = 1;
        }
        if (std::fabs(tb - ta) < 0.05) tb = ta < 0.5 ? ta + 0.5 : ta - 0.5;
        const auto point = [&c](double u) { return quillmont::nurbs_curve_point(c, u); };
        const std::vector<double> knots = quillmont::nurbs_curve_interior_knots(c);
        const auto samples = quillmont::flatten_param_range(point, ta, tb, knots);
        const double tau_r = sampler_tolerance(oc, ta, tb);
        double worst_r = 0;
        for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
            worst_r = std::max(worst_r, chord_deflection(oc, samples[i].t, samples[i + 1].t,
                                                         samples[i].point, samples[i + 1].point));
        }
        const int before_r = range.miss;
        range.add(worst_r, tau_r, tau_r, worst_r);
        if (verbose && range.miss > before_r) {
            std::printf(
                "  miss flatten_param_range seed %llu %d (%.17g to %.17g, %zu samples): %.6g "
                "x the tolerance\n",
                static_cast<unsigned long long>(seed), k, ta, tb, samples.size(),
                worst_r / tau_r);
        }
    }
}

void print(const FlattenTallies& t) {
    t.piece.print();
    std::printf("%-34s %.1f points a piece, %.1f ms\n", "  (flatten_curve)",
                static_cast<double>(t.points) / std::max(t.piece.count, 1),
                std::chrono::duration<double, std::milli>(t.time).count());
    t.range.print();
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t seed = 1;
    std::uint64_t count = 1;
    int numbers = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) {
            verbose = true;
        } else if (numbers++ == 0) {
            seed = std::strtoull(argv[i], nullptr, 10);
        } else {
            count = std::max<std::uint64_t>(1, std::strtoull(argv[i], nullptr, 10));
        }
    }
    std::printf("seeds %llu to %llu; misses: farther than Open CASCADE's by more than %g "
                "relative\n",
                static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed + count - 1), kRelative);
    CurveTallies curves;
    SurfaceTallies surfaces;
    FlattenTallies flattening;
    for (std::uint64_t s = seed; s < seed + count; ++s) {
        curve_tallies(s, curves);
        surface_tally(s, surfaces);
        random_surface_tally(s, surfaces);
        flatten_tallies(s, flattening);
    }
    print(curves);
    for (const Tally* t : {&surfaces.pole, &surfaces.exact, &surfaces.on, &surfaces.off,
                           &surfaces.hair, &surfaces.box}) {
        t->print();
    }
    std::printf("%-34s %.1f ms ours, %.1f ms occt (%d points)\n", "  (time)",
                std::chrono::duration<double, std::milli>(surfaces.ours_time).count(),
                std::chrono::duration<double, std::milli>(surfaces.occt_time).count(),
                surfaces.points);
    print(flattening);
    const int misses = curves.on.miss + curves.off.miss + curves.far.miss + surfaces.pole.miss +
                       surfaces.on.miss + surfaces.off.miss + surfaces.hair.miss +
                       surfaces.box.miss + flattening.piece.miss + flattening.range.miss;
    std::printf("%d misses in all\n", misses);
    return misses == 0 ? 0 : 1;
}
