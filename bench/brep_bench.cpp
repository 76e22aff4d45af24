// Welding of a million-triangle mesh and the manifold census of a 10,000-face body.
//
// The weld meshes are triangle soups (every triangle with its own three vertices), as face
// meshers and readers hand them over: a torus of 1,000,000 triangles, and a fan of 1,000,000
// triangles round one centre whose copies differ by a few ulps (the case that a pairwise scan
// of a cluster would make quadratic). The census body is a closed torus of 100 × 100 planar
// quads with shared edge keys and two-point edge samples, and the same body with every face
// meeting at one extra apex vertex.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "quillmont-brep/manifold.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/mesh_weld.hpp"

namespace {

using namespace quillmont;

constexpr double kPi = std::numbers::pi;

Vec3 torus_point(int i, int j, int n, int m) {
    const double u = 2 * kPi * (i % n) / n;
    const double v = 2 * kPi * (j % m) / m;
    const double r = 3.0 + std::cos(v);
    return {r * std::cos(u), r * std::sin(u), std::sin(v)};
}

Mesh torus_soup(int n, int m) {
    Mesh mesh;
    mesh.positions.reserve(6ull * n * m);
    mesh.normals.reserve(6ull * n * m);
    mesh.indices.reserve(6ull * n * m);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            const Vec3 a = torus_point(i, j, n, m), b = torus_point(i + 1, j, n, m),
                       c = torus_point(i + 1, j + 1, n, m), d = torus_point(i, j + 1, n, m);
            mesh_push_facet(mesh, a, b, c);
            mesh_push_facet(mesh, a, c, d);
        }
    }
    return mesh;
}

Mesh coincident_fan(int n) {
    Mesh mesh;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n, b = 2 * kPi * (i + 1) / n;
        const Vec3 centre{(i % 7) * 1e-16, (i % 3) * 1e-16, 0};
        mesh_push_facet(mesh, centre, {std::cos(a), std::sin(a), 0}, {std::cos(b), std::sin(b), 0});
    }
    return mesh;
}

void BM_WeldTorusMillionTriangles(benchmark::State& state) {
    const Mesh soup = torus_soup(1000, 500);
    const bool attributes = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        Mesh m = soup;
        state.ResumeTiming();
        mesh_weld_with(m, 1e-6 * 8.0, attributes);
        benchmark::DoNotOptimize(m.positions.data());
        if (!attributes && m.positions.size() != 500000u) state.SkipWithError("unexpected weld");
    }
    state.counters["triangles"] = static_cast<double>(soup.indices.size() / 3);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(soup.positions.size()));
}
BENCHMARK(BM_WeldTorusMillionTriangles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WeldCoincidentFanMillionTriangles(benchmark::State& state) {
    const Mesh soup = coincident_fan(1000000);
    for (auto _ : state) {
        state.PauseTiming();
        Mesh m = soup;
        state.ResumeTiming();
        mesh_weld(m, 1e-9);
        benchmark::DoNotOptimize(m.positions.data());
        if (m.positions.size() != 1000001u) state.SkipWithError("unexpected weld");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(soup.positions.size()));
}
BENCHMARK(BM_WeldCoincidentFanMillionTriangles)->Unit(benchmark::kMillisecond);

void BM_MeshClosedOriented(benchmark::State& state) {
    Mesh m = torus_soup(1000, 500);
    mesh_weld(m, 1e-6 * 8.0);
    for (auto _ : state) benchmark::DoNotOptimize(mesh_is_closed_oriented(m));
}
BENCHMARK(BM_MeshClosedOriented)->Unit(benchmark::kMillisecond);

// A closed torus of n × m planar quads; edge keys shared, two-point samples. With apex set,
// every quad also gets a closed two-face spike from one of its edges to a common apex whose
// copies differ by a few ulps, so that one vertex gathers n·m spikes by distance merging.
TrimmedBrep quad_torus(int n, int m, bool apex) {
    TrimmedBrep b;
    b.surfaces.push_back(Surface{Surface::Plane{Frame{}}});
    auto vid = [&](int i, int j) { return (i % n) * m + (j % m); };
    // Edge keys: along u from vertex (i, j): 2·vid; along v: 2·vid + 1.
    auto add_trim = [&](const Vec3& from, const Vec3& to, std::uint64_t key, bool reversed) {
        b.point_lists.push_back(reversed ? std::vector<Vec3>{to, from} : std::vector<Vec3>{from, to});
        b.trims.push_back(BrepTrim{std::nullopt, b.point_lists.size() - 1, key, std::nullopt, 0, 1,
                                   static_cast<std::uint8_t>(reversed)});
        return b.trims.size() - 1;
    };
    std::uint64_t next_key = 2ull * n * m;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            const Vec3 p00 = torus_point(i, j, n, m), p10 = torus_point(i + 1, j, n, m),
                       p11 = torus_point(i + 1, j + 1, n, m), p01 = torus_point(i, j + 1, n, m);
            BrepLoop loop{{}, LoopKind::Outer};
            loop.trims.push_back(add_trim(p00, p10, 2ull * vid(i, j), false));
            loop.trims.push_back(add_trim(p10, p11, 2ull * vid(i + 1, j) + 1, false));
            loop.trims.push_back(add_trim(p11, p01, 2ull * vid(i, j + 1), true));
            loop.trims.push_back(add_trim(p01, p00, 2ull * vid(i, j) + 1, true));
            b.loops.push_back(std::move(loop));
            b.faces.push_back(BrepFace{0, {b.loops.size() - 1}, 0});
            if (apex) {
                // A two-face spike from this quad's corner to the common apex.
                const Vec3 top{0, 0, 10 + ((i + j) % 5) * 1e-15};
                const std::uint64_t k1 = next_key++, k2 = next_key++, k3 = next_key++;
                for (int side = 0; side < 2; ++side) {
                    BrepLoop s{{}, LoopKind::Outer};
                    s.trims.push_back(add_trim(p00, p10, k1, side == 1));
                    s.trims.push_back(add_trim(p10, top, k2, side == 1));
                    s.trims.push_back(add_trim(top, p00, k3, side == 1));
                    b.loops.push_back(std::move(s));
                    b.faces.push_back(BrepFace{0, {b.loops.size() - 1}, 0});
                }
            }
        }
    }
    return b;
}

void BM_CensusTenThousandFaces(benchmark::State& state) {
    const TrimmedBrep body = quad_torus(100, 100, false);
    for (auto _ : state) {
        const ManifoldCounts c = brep_manifold_counts(body);
        benchmark::DoNotOptimize(c);
        if (c.faces != 10000 || c.edges != 20000 || c.vertices != 10000 || c.open_edges != 0) {
            state.SkipWithError("unexpected census");
        }
    }
    state.counters["faces"] = static_cast<double>(body.faces.size());
}
BENCHMARK(BM_CensusTenThousandFaces)->Unit(benchmark::kMillisecond);

void BM_CensusOneVertexOfManyFaces(benchmark::State& state) {
    const TrimmedBrep body = quad_torus(100, 100, true);
    for (auto _ : state) benchmark::DoNotOptimize(brep_manifold_counts(body));
    state.counters["faces"] = static_cast<double>(body.faces.size());
}
BENCHMARK(BM_CensusOneVertexOfManyFaces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
