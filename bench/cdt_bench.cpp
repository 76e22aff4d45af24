// Constrained Delaunay triangulation: a million random points, a million points on a grid
// (everything cocircular), a million points with a 10,000-edge polygon laid as constraints, and
// a 100,000-point comb polygon (only constraints, the hostile input of ear clipping). When CGAL
// is installed the same point and constraint sets are triangulated by its constrained Delaunay
// triangulation in the same run, and a table of the two rates closes the output.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "quillmont-brep/fill/cdt.hpp"
#include "quillmont-brep/fill/polygon_triangulation.hpp"
#include "quillmont-brep/fill/triangulate_rings.hpp"

#ifdef QUILLMONT_HAVE_CGAL
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#endif

namespace {

using quillmont::Point2;

// A point set and the edges that must appear in its triangulation. Each pair indexes into points,
// so the order of points must not change once constraints are recorded; an empty list means a
// plain Delaunay run.
struct Input {
    std::vector<Point2> points;
    std::vector<std::pair<std::size_t, std::size_t>> constraints;  // point index pairs
};

// The fixed seed gives the same points on every call, so runs can be compared.
Input uniform(std::size_t n) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Input in;
    in.points.resize(n);
    for (Point2& p : in.points) p = {u(rng), u(rng)};
    return in;
}

// Makes side * side points at unit spacing. The four corners of every cell lie on one circle, so
// either diagonal is valid and the in-circle test keeps meeting ties.
Input grid(std::size_t side) {
    Input in;
    for (std::size_t i = 0; i < side; ++i) {
        for (std::size_t j = 0; j < side; ++j) {
            in.points.push_back({static_cast<double>(i), static_cast<double>(j)});
        }
    }
    return in;
}

// Random points with a star polygon of `ring` points round the centre, laid edge by edge.
Input with_polygon(std::size_t n, std::size_t ring) {
    // The subtraction is unsigned, so ring must not exceed n. With 1,000,000 and 10,000 this
    // leaves 990,000 random points, and the polygon takes indices 990,000 to 999,999.
    Input in = uniform(n - ring);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> r(0.2, 0.45);
    const std::size_t first = in.points.size();
    for (std::size_t i = 0; i < ring; ++i) {
        // The angle grows steadily while only the radius varies, so the polygon's edges cannot
        // cross each other. A radius below 0.45 round (0.5, 0.5) keeps it inside the unit square.
        const double t = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(ring);
        const double s = r(rng);
        in.points.push_back({0.5 + s * std::cos(t), 0.5 + s * std::sin(t)});
        // The modulo closes the ring: the last point, 999,999, is joined back to 990,000.
        in.constraints.emplace_back(first + i, first + (i + 1) % ring);
    }
    return in;
}

// A comb of long thin teeth: the worst case of ear clipping.
Input comb(std::size_t teeth) {
    // Points are pushed in boundary order, four per tooth and four for the back, so 25,000 teeth
    // give 100,004. That order lets ours_polygon pass them directly as a ring.
    Input in;
    in.points.push_back({0, 0});
    for (std::size_t i = 0; i < teeth; ++i) {
        // Teeth repeat every 2 units and are 1 wide: the first spans x 0.5 to 1.5, the second 2.5
        // to 3.5.
        const double x = 2.0 * static_cast<double>(i);
        in.points.push_back({x + 0.5, 0});
        in.points.push_back({x + 0.5, -100});
        in.points.push_back({x + 1.5, -100});
        in.points.push_back({x + 1.5, 0});
    }
    in.points.push_back({2.0 * static_cast<double>(teeth), 0});
    in.points.push_back({2.0 * static_cast<double>(teeth), 10});
    in.points.push_back({0, 10});
    for (std::size_t i = 0; i < in.points.size(); ++i) {
        in.constraints.emplace_back(i, (i + 1) % in.points.size());
    }
    return in;
}

const Input& input(int which) {
    // All four sets are built on the first call, whichever is asked for, and then shared. Callers
    // fetch their input before the timed loop, so generation is not measured. The index is
    // unchecked and must be 0 to 3.
    static const Input inputs[] = {uniform(1000000), grid(1000), with_polygon(1000000, 10000),
                                   comb(25000)};
    return inputs[which];
}

// Same order as the array in input(), since one index selects both.
const char* const kNames[] = {"uniform_1M", "grid_1000x1000", "uniform_1M_polygon_10k",
                              "comb_100k"};

void ours(benchmark::State& state, int which) {
    const Input& in = input(which);
    for (auto _ : state) {
        // A new triangulation per iteration, so its construction and destruction are part of the
        // time.
        quillmont::ConstrainedDelaunay cdt;
        const auto h = cdt.insert_vertices(in.points);
        // Constraints carry input positions, so h must hold a filled entry for each point they
        // name, in input order.
        for (const auto& [a, b] : in.constraints) cdt.try_add_constraint(*h[a], *h[b]);
        benchmark::DoNotOptimize(cdt.face_count());
    }
    // Only points count as items, so the rate is points per second even where constraints take
    // part of the time.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(in.points.size()));
}

// The whole driver on the comb polygon: triangulation, constraints and the parity flood.
void ours_polygon(benchmark::State& state) {
    const Input& in = input(3);
    for (auto _ : state) {
        // The constraint list is not passed, because the order of the points already describes the
        // boundary.
        benchmark::DoNotOptimize(quillmont::triangulate_polygon(in.points, {}));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(in.points.size()));
}

#ifdef QUILLMONT_HAVE_CGAL
using CgalKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalCdt = CGAL::Constrained_Delaunay_triangulation_2<CgalKernel>;

void cgal(benchmark::State& state, int which) {
    const Input& in = input(which);
    // Converted outside the timed loop, so the copy into CGAL's point type does not count against
    // it.
    std::vector<CgalKernel::Point_2> points;
    points.reserve(in.points.size());
    for (const Point2& p : in.points) points.emplace_back(p.x, p.y);
    for (auto _ : state) {
        CgalCdt cdt;
        if (in.constraints.empty()) {
            cdt.insert(points.begin(), points.end());
        } else {
            // This overload inserts the points as well as the index pairs, so no separate insert
            // is needed.
            cdt.insert_constraints(points.begin(), points.end(), in.constraints.begin(),
                                   in.constraints.end());
        }
        benchmark::DoNotOptimize(cdt.number_of_faces());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(in.points.size()));
}
#endif

class RatioReporter : public quillmont::bench::RateReporter {
public:
    void Finalize() override {
        RateReporter::Finalize();
        // The header waits for the first pair, so a run without any CGAL results prints no empty
        // table.
        bool header = false;
        for_each_ratio("ours/", {"cgal/"},
                       [&](const std::string& rest, std::string_view, double a, double b) {
                           if (!header) {
                               std::printf("\n%-26s %14s %14s %8s\n", "input", "ours Mpts/s",
                                           "CGAL Mpts/s", "ratio");
                               header = true;
                           }
                           // Rates arrive in points per second: 3e6 against 2e6 prints 3.000,
                           // 2.000 and 1.50x, so above 1 means ours is faster.
                           std::printf("%-26s %14.3f %14.3f %7.2fx\n", rest.c_str(), a / 1e6,
                                       b / 1e6, a / b);
                       });
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The bound must match the number of entries in kNames and input().
    for (int i = 0; i < 4; ++i) {
        benchmark::RegisterBenchmark((std::string("ours/") + kNames[i]).c_str(), ours, i)
            ->Unit(benchmark::kMillisecond);
#ifdef QUILLMONT_HAVE_CGAL
        benchmark::RegisterBenchmark((std::string("cgal/") + kNames[i]).c_str(), cgal, i)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    // The prefix differs from "ours/" because this run has no CGAL counterpart to be compared
    // with.
    benchmark::RegisterBenchmark("ours_polygon/comb_100k_triangulate_polygon", ours_polygon)
        ->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    if (!quillmont::bench::run_benchmarks(argc, argv, reporter)) return 1;
    benchmark::Shutdown();
    return 0;
}
