// The constrained filler on faces of 100, 10,000 and 500,000 points of a torus patch: an
// elliptic outer ring in the parameters, filled from the ring alone ("ring") and with a lattice
// of interior stations kept by the boundary and rim tests ("lattice", about half the points on
// the ring). Reports triangles per second (tris/s) of the whole filler: scaling, jitter,
// triangulation, the four flip phases and the seam filter.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "quillmont-brep/fill/constrained_filler.hpp"
#include "quillmont-brep/fill/filler_handoff.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/numeric.hpp"

namespace {

using namespace quillmont;

struct Face {
    Surface surface{Surface::Torus{Frame{}, 3.0, 1.0}};
    std::vector<Point2> uv;
    std::vector<Vec3> world;
    std::vector<std::vector<std::uint64_t>> loops;
    FillerBox box{-1.2, -1.0, 1.2, 1.0};
    std::vector<double> us, vs;
};

std::vector<double> bench_evenly(double lo, double hi, std::size_t n) {
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = lo + (hi - lo) * double(i) / double(n - 1);
    return out;
}

Face make_face(std::size_t points, bool lattice) {
    Face f;
    const PlainFaceSurface s(f.surface);
    const std::size_t ring = lattice ? points / 2 : points;
    std::vector<std::uint64_t> loop;
    for (std::size_t i = 0; i < ring; ++i) {
        const double t = 2 * kPi * double(i) / double(ring);
        const Point2 p{1.2 * std::cos(t), 1.0 * std::sin(t)};
        loop.push_back(f.uv.size());
        f.uv.push_back(p);
        f.world.push_back(s.point(p.x, p.y));
    }
    f.loops.push_back(std::move(loop));
    // A lattice whose points inside the ellipse number about the ring's.
    const std::size_t side =
        lattice ? std::max<std::size_t>(3, std::size_t(std::sqrt(double(ring) / (kPi / 4)))) : 8;
    f.us = bench_evenly(f.box.umin, f.box.umax, side);
    f.vs = bench_evenly(f.box.vmin, f.box.vmax, side);
    if (!lattice) return f;
    append_interior_stations(s, f.uv, f.world, f.loops, f.box, f.us, f.vs, 1e-3, true);
    return f;
}

void fill_face(benchmark::State& state, bool lattice) {
    const Face f = make_face(static_cast<std::size_t>(state.range(0)), lattice);
    const PlainFaceSurface s(f.surface);
    std::size_t triangles = 0;
    for (auto _ : state) {
        const auto tris = constrained_filler(s, f.uv, f.world, f.loops, f.box, f.us, f.vs);
        triangles += tris.size();
        benchmark::DoNotOptimize(tris.data());
    }
    state.counters["points"] = double(f.uv.size());
    state.counters["tris/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
}

void BM_fill_ring(benchmark::State& state) {
    fill_face(state, false);
}
void BM_fill_lattice(benchmark::State& state) {
    fill_face(state, true);
}

}  // namespace

BENCHMARK(BM_fill_ring)->Arg(100)->Arg(10000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_lattice)->Arg(100)->Arg(10000)->Arg(500000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
