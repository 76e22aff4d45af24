// NURBS curve and surface evaluation: points per second for degrees 3 and 5, rational and not,
// over parameters swept in order (the meshing pattern) and in shuffled order. When Open CASCADE
// is available, the same curves and surfaces are evaluated by Geom_BSplineCurve /
// Geom_BSplineSurface (D0, no cache) and by GeomAdaptor (with its span cache) in the same run,
// and the speed ratios are printed at the end. On a busy machine run it with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true: the ratios then compare
// medians of interleaved runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <GeomAdaptor_Curve.hxx>
#include <GeomAdaptor_Surface.hxx>

#include "occt_nurbs.hpp"
#endif

namespace {

using quillmont::NurbsCurve;
using quillmont::NurbsSurface;
using quillmont::Vec3;

// Also the number of pairs in the 64 × 64 grid of uv_params, since the surface benchmarks report
// their points through this constant too. Changing it without the grid would make the surface
// rates wrong.
constexpr int kPoints = 4096;

// Clamped knots over [0, 1] with `spans` spans of slightly varying length.
std::vector<double> clamped_knots(std::size_t degree, std::size_t spans) {
    // The end knots are repeated degree + 1 times, which leaves degree + spans poles: degree 3
    // with 24 spans gives 4 + 23 + 4 = 31 knots and 27 poles.
    std::vector<double> k(degree + 1, 0.0);
    double acc = 0.0;
    std::vector<double> inner;
    for (std::size_t i = 1; i < spans; ++i) {
        // Each step lies between 0.7 and 1.3, so the inner knots strictly increase and no two
        // coincide.
        acc += 1.0 + 0.3 * std::sin(1.7 * static_cast<double>(i));
        inner.push_back(acc);
    }
    // The closing span has length 1, which keeps the last inner knot below 1 once everything is
    // divided by the total.
    acc += 1.0;
    for (const double x : inner) k.push_back(x / acc);
    k.insert(k.end(), degree + 1, 1.0);
    return k;
}

NurbsCurve make_curve(std::size_t degree, bool rational) {
    const std::vector<double> knots = clamped_knots(degree, 24);
    // The pole count follows from the knots, so the two always agree whatever the degree.
    const std::size_t n = knots.size() - degree - 1;
    std::vector<Vec3> poles;
    std::vector<double> weights;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 0.37 * static_cast<double>(i);
        // The poles climb a helix of radius 10 around (100, 50), rising 0.5 per pole, so all three
        // coordinates vary along the curve.
        poles.push_back(
            {100 + 10 * std::cos(a), 50 + 10 * std::sin(a), 0.5 * static_cast<double>(i)});
        // Rational weights stay within 0.6 to 1.0, hence positive. The polynomial case passes
        // weights of 1 through the same constructor, so only the values differ.
        weights.push_back(rational ? 0.6 + 0.4 * std::fabs(std::sin(2.1 * static_cast<double>(i)))
                                   : 1.0);
    }
    return quillmont::nurbs_curve_new(degree, poles, weights, knots);
}

NurbsSurface make_surface(std::size_t degree, bool rational) {
    // The two directions get different span counts, so the net is not square: degree 3 gives 15 ×
    // 13 poles, degree 5 gives 17 × 15.
    const std::vector<double> ku = clamped_knots(degree, 12);
    const std::vector<double> kv = clamped_knots(degree, 10);
    const std::size_t nu = ku.size() - degree - 1;
    const std::size_t nv = kv.size() - degree - 1;
    std::vector<Vec3> poles;
    std::vector<double> weights;
    for (std::size_t i = 0; i < nu; ++i) {
        for (std::size_t j = 0; j < nv; ++j) {
            const double x = static_cast<double>(i);
            const double y = static_cast<double>(j);
            // The v index runs fastest, so pole (i, j) sits at i * nv + j, and its weight is
            // pushed in the same step to keep both lists aligned.
            poles.push_back({10 * x, 10 * y, 3 * std::sin(0.5 * x) * std::cos(0.4 * y)});
            weights.push_back(rational ? 0.7 + 0.3 * std::fabs(std::sin(x + 2 * y)) : 1.0);
        }
    }
    return quillmont::nurbs_surface_new(degree, degree, nu, nv, poles, weights, ku, kv);
}

std::vector<double> params(bool shuffled) {
    std::vector<double> t(kPoints);
    // Midpoints of 4096 equal cells, from 1/8192 to 8191/8192, so the ends 0 and 1 are never
    // evaluated.
    for (int i = 0; i < kPoints; ++i) t[i] = (i + 0.5) / kPoints;
    // The fixed seed gives every benchmark of one build the same shuffled order, so the libraries
    // are compared on an identical sequence.
    if (shuffled) std::shuffle(t.begin(), t.end(), std::mt19937(12345));
    return t;
}

// (u, v) pairs: a 64 × 64 grid row by row, or the same pairs shuffled.
std::vector<std::pair<double, double>> uv_params(bool shuffled) {
    std::vector<std::pair<double, double>> uv;
    for (int i = 0; i < 64; ++i) {
        // v changes at every point and u only after 64 of them, so a sweep stays in one u span for
        // long stretches.
        for (int j = 0; j < 64; ++j) uv.emplace_back((i + 0.5) / 64, (j + 0.5) / 64);
    }
    if (shuffled) std::shuffle(uv.begin(), uv.end(), std::mt19937(777));
    return uv;
}

struct CurveCase {
    std::size_t degree;
    bool rational;
    bool shuffled;
};

// The tail of a benchmark's name, such as deg3/rational/sweep. Our benchmark and its peers must
// share it exactly, because the ratio table pairs them by what follows the library prefix.
std::string case_name(std::size_t degree, bool rational, bool shuffled) {
    return "deg" + std::to_string(degree) + (rational ? "/rational" : "/polynomial") +
           (shuffled ? "/shuffled" : "/sweep");
}

void ours_curve(benchmark::State& state, CurveCase c) {
    // Building the curve and the parameters happens before the loop over state, so only evaluation
    // is timed.
    const NurbsCurve curve = make_curve(c.degree, c.rational);
    const std::vector<double> t = params(c.shuffled);
    for (auto _ : state) {
        for (const double x : t) benchmark::DoNotOptimize(quillmont::nurbs_curve_point(curve, x));
    }
    // One iteration evaluates the whole parameter list, so the item rate reads as points per
    // second.
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void ours_surface(benchmark::State& state, CurveCase c) {
    const NurbsSurface s = make_surface(c.degree, c.rational);
    const auto uv = uv_params(c.shuffled);
    for (auto _ : state) {
        for (const auto& [u, v] : uv)
            benchmark::DoNotOptimize(quillmont::nurbs_surface_point(s, u, v));
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

#ifdef QUILLMONT_HAVE_OCCT

using quillmont::bench::to_occt;

void occt_curve(benchmark::State& state, CurveCase c) {
    // Converted from the same make_curve result our benchmark uses, so both libraries evaluate the
    // same curve. The rational flag goes along separately because the polynomial case carries
    // weights too, all equal to 1.
    const Handle(Geom_BSplineCurve) curve = to_occt(make_curve(c.degree, c.rational), c.rational);
    const std::vector<double> t = params(c.shuffled);
    gp_Pnt p;
    for (auto _ : state) {
        for (const double x : t) {
            curve->D0(x, p);
            // D0 writes into the reused p, so each result is marked as used before the next call
            // overwrites it.
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void occt_adaptor_curve(benchmark::State& state, CurveCase c) {
    // The adaptor lives across all iterations, so whatever it caches carries over from one point
    // to the next. Shuffled parameters jump between spans and give such a cache little to reuse.
    const GeomAdaptor_Curve curve(to_occt(make_curve(c.degree, c.rational), c.rational));
    const std::vector<double> t = params(c.shuffled);
    gp_Pnt p;
    for (auto _ : state) {
        for (const double x : t) {
            curve.D0(x, p);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void occt_surface(benchmark::State& state, CurveCase c) {
    const Handle(Geom_BSplineSurface) s = to_occt(make_surface(c.degree, c.rational), c.rational);
    const auto uv = uv_params(c.shuffled);
    gp_Pnt p;
    for (auto _ : state) {
        for (const auto& [u, v] : uv) {
            s->D0(u, v, p);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void occt_adaptor_surface(benchmark::State& state, CurveCase c) {
    const GeomAdaptor_Surface s(to_occt(make_surface(c.degree, c.rational), c.rational));
    const auto uv = uv_params(c.shuffled);
    gp_Pnt p;
    for (auto _ : state) {
        for (const auto& [u, v] : uv) {
            s.D0(u, v, p);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

#endif

// Console output as usual, plus a table of our speed over each Open CASCADE variant.
class RatioReporter : public quillmont::bench::RateReporter {
public:
    // The base class finishes its own output first, so the table comes after it.
    void Finalize() override {
        RateReporter::Finalize();
        bool header = false;
        for_each_ratio(
            "ours/", {"occt/", "occt_adaptor/"},
            [&](const std::string& rest, std::string_view peer, double ours, double theirs) {
                // The heading waits for the first ratio, so a run without peer results prints no
                // empty table.
                if (!header) {
                    std::printf("\n%-48s %16s %8s\n", "case (ours vs)", "Mpoints/s", "ratio");
                    header = true;
                }
                // Rates arrive in points per second and are shown in millions. A ratio above 1
                // means ours is faster: 40 against 20 Mpoints/s prints 2.00x.
                std::printf("%-48s %7.2f / %-6.2f %7.2fx\n",
                            (rest + " vs " + std::string(peer)).c_str(), ours / 1e6, theirs / 1e6,
                            ours / theirs);
            });
    }
};

// Two degrees, two weightings and two orders make 8 cases, giving 16 benchmarks of ours and 32
// more when Open CASCADE is built in.
void register_all() {
    for (const std::size_t degree : {3u, 5u}) {
        for (const bool rational : {false, true}) {
            for (const bool shuffled : {false, true}) {
                const CurveCase c{degree, rational, shuffled};
                const std::string name = case_name(degree, rational, shuffled);
                benchmark::RegisterBenchmark(("ours/curve/" + name).c_str(), ours_curve, c);
                benchmark::RegisterBenchmark(("ours/surface/" + name).c_str(), ours_surface, c);
#ifdef QUILLMONT_HAVE_OCCT
                benchmark::RegisterBenchmark(("occt/curve/" + name).c_str(), occt_curve, c);
                benchmark::RegisterBenchmark(("occt_adaptor/curve/" + name).c_str(),
                                             occt_adaptor_curve, c);
                benchmark::RegisterBenchmark(("occt/surface/" + name).c_str(), occt_surface, c);
                benchmark::RegisterBenchmark(("occt_adaptor/surface/" + name).c_str(),
                                             occt_adaptor_surface, c);
#endif
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Registration has to come before the run, since these benchmarks are added at run time and
    // not by the BENCHMARK macro.
    register_all();
    RatioReporter reporter;
    if (!quillmont::bench::run_benchmarks(argc, argv, reporter)) return 1;
    benchmark::Shutdown();
    return 0;
}
