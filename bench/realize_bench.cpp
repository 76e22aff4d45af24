// Realisation of many small nodes on 1, 2 and 8 worker threads: nodes per second and the
// speed-up over one thread. Each node meshes a small sphere (a 12 x 8 grid, 192 triangles) on
// first request, as a reader's mesh callable would; the scene is rebuilt outside the timing
// for every iteration, so every run derives every mesh. With a convention the converting
// source (its node map under a mutex, one conversion per node) runs on top.
//
// Freed memory is kept by the process (no trimming of the heaps), and a first unmeasured
// realisation warms it: otherwise each iteration mostly measures the kernel faulting in the
// fresh pages of 10,000 meshes, a cost of a process's first document, not of realisation.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "quillmont/numeric.hpp"
#include "quillmont/scene/converted.hpp"
#include "quillmont/scene/geometry_table.hpp"
#include "quillmont/scene/realize.hpp"

namespace {

using namespace quillmont;

Mesh small_sphere(double cx) {
    constexpr int nu = 12;
    constexpr int nv = 8;
    Mesh m;
    for (int j = 0; j <= nv; ++j) {
        const double v = -kPi / 2 + kPi * j / nv;
        for (int i = 0; i <= nu; ++i) {
            const double u = 2 * kPi * i / nu;
            const Vec3 n{std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
            m.positions.push_back(Vec3{cx, 0, 0} + n);
            m.normals.push_back(n);
        }
    }
    for (int j = 0; j < nv; ++j) {
        for (int i = 0; i < nu; ++i) {
            const auto a = static_cast<std::uint32_t>(j * (nu + 1) + i);
            const auto b = a + 1;
            const auto c = a + nu + 1;
            mesh_push_triangle(m, a, b, c + 1);
            mesh_push_triangle(m, a, c + 1, c);
        }
    }
    return m;
}

Scene small_node_scene(std::size_t n, bool converted) {
    std::vector<MeshSource> sources;
    sources.reserve(n);
    for (std::size_t i = 0; i < n; ++i) sources.push_back([i] { return small_sphere(static_cast<double>(i)); });
    Scene s;
    s.nodes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.nodes[i].index = i;
        s.nodes[i].has_geometry = 1;
    }
    s.source = std::make_unique<GeometryTable>(geometry_table_new(std::move(sources), "mesh"));
    s.metres_per_unit = 0.001;
    if (!converted) return s;
    return std::move(*apply_convention(std::move(s), *convention_preset(1)));
}

void BM_RealizeSmallNodes(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto threads = static_cast<std::uint32_t>(state.range(1));
    const bool converted = state.range(2) != 0;
    std::uint64_t meshed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Scene s = small_node_scene(n, converted);
        std::atomic<std::uint64_t> done{0};
        std::atomic<std::uint64_t> total{0};
        std::atomic<std::uint8_t> cancel{0};
        state.ResumeTiming();
        meshed = realize_nodes_with_threads(s, {&done, &total, &cancel}, RealizeMode::MeshAll, threads);
        benchmark::DoNotOptimize(meshed);
        state.PauseTiming();
        s = Scene{};  // the caches are freed outside the timing
        state.ResumeTiming();
    }
    if (meshed != n) state.SkipWithError("not every node was meshed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    state.SetLabel(converted ? "converted" : "plain");
}

BENCHMARK(BM_RealizeSmallNodes)
    ->ArgsProduct({{10'000}, {1, 2, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Prints nodes per second and the speed-up over one thread at the end.
class SpeedupReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto it = r.counters.find("items_per_second");
            if (it == r.counters.end()) continue;
            // The median of the repetitions when there are several (the machine may be busy).
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                medians_[r.run_name.str()] = it->second.value;
            } else if (r.run_type == Run::RT_Iteration) {
                singles_[r.run_name.str()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %8s %14s %9s\n", "source", "threads", "nodes/s", "speed-up");
        for (const char* kind : {"0", "1"}) {
            const auto& rates = medians_.empty() ? singles_ : medians_;
            const auto rate = [&](int t) {
                const auto it = rates.find("BM_RealizeSmallNodes/10000/" + std::to_string(t) + "/" + kind + "/real_time");
                return it == rates.end() ? 0.0 : it->second;
            };
            for (const int t : {1, 2, 8}) {
                if (rate(t) <= 0 || rate(1) <= 0) continue;
                std::printf("%-10s %8d %14.0f %8.2fx\n", kind[0] == '0' ? "plain" : "converted", t, rate(t),
                            rate(t) / rate(1));
            }
        }
    }

private:
    std::map<std::string, double> medians_;
    std::map<std::string, double> singles_;
};

}  // namespace

int main(int argc, char** argv) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    for (const std::uint32_t threads : {1u, 8u}) {
        Scene warm = small_node_scene(10'000, true);
        realize_nodes_with_threads(warm, {}, RealizeMode::MeshAll, threads);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SpeedupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
