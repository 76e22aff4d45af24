// The quickhull of 1M points, in a ball (few hull points) and on a sphere (every point on the
// hull), beside CGAL's convex_hull_3 on the same points when CGAL is installed.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "quillmont/convex_hull.hpp"

#ifdef QUILLMONT_HAVE_CGAL
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/convex_hull_3.h>
#endif

namespace {

// The fixed seed gives the same points on each call with the same arguments, which is what lets
// both hull benchmarks run on equal input. Normalizing three normal draws spreads the directions
// evenly.
std::vector<quillmont::Vec3> cloud(bool on_sphere, std::size_t n) {
    std::mt19937_64 rng(42);
    std::normal_distribution<double> g;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<quillmont::Vec3> points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const quillmont::Vec3 d = quillmont::normalize_or({g(rng), g(rng), g(rng)});
        // Volume grows with the cube of the radius, so the cube root fills the ball evenly: a draw
        // of 0.125 lands at radius 0.5, which encloses an eighth of the volume.
        points.push_back(on_sphere ? d : d * std::cbrt(u(rng)));
    }
    return points;
}

void BM_Quickhull(benchmark::State& state, bool on_sphere) {
    // Built before the timed loop, so generating points is not measured.
    const auto points = cloud(on_sphere, static_cast<std::size_t>(state.range(0)));
    std::size_t triangles = 0;
    for (auto _ : state) {
        const quillmont::ConvexHull hull = quillmont::quickhull_points(points);
        triangles = hull.indices.size() / 3;
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["triangles"] = double(triangles);
    // Points handled over all iterations, in millions, which kIsRate divides by the measured time:
    // 10 iterations of 1M points in 4 s show 2.5.
    state.counters["Mpts/s"] = benchmark::Counter(
        double(points.size()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Quickhull, ball, false)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Quickhull, sphere, true)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

#ifdef QUILLMONT_HAVE_CGAL
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

void BM_CgalHull(benchmark::State& state, bool on_sphere) {
    std::vector<Kernel::Point_3> points;
    // The copy into CGAL's point type also stays outside the timing.
    for (const auto& p : cloud(on_sphere, static_cast<std::size_t>(state.range(0)))) {
        points.emplace_back(p.x, p.y, p.z);
    }
    std::size_t faces = 0;
    for (auto _ : state) {
        // A fresh mesh for each iteration, so its construction and destruction are timed, as they
        // are for the hull in BM_Quickhull.
        CGAL::Surface_mesh<Kernel::Point_3> hull;
        CGAL::convex_hull_3(points.begin(), points.end(), hull);
        faces = hull.number_of_faces();
        benchmark::DoNotOptimize(faces);
    }
    state.counters["triangles"] = double(faces);
    state.counters["Mpts/s"] = benchmark::Counter(
        double(points.size()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_CgalHull, ball, false)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CgalHull, sphere, true)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
