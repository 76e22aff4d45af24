// Meshlets, LOD levels and the meshlet hierarchy: a bumpy sphere of about a million triangles
// and the corpus STL meshes. When meshoptimizer is installed, its meshlet builder and simplifier
// run on the same meshes at the same limits and targets in the same run; the output closes with
// a table of the rates and one of the results side by side: meshlet counts and fill, and per LOD
// level the triangle count, the reported error and, on the smaller meshes, the distance measured
// by sampling both ways between the level and the full mesh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "quillmont-lod/simplifier.hpp"
#include "quillmont-lod/tests/mesh_fixtures.hpp"
#include "quillmont-meshlet/dag.hpp"
#include "quillmont-meshlet/meshlet.hpp"

#ifdef QUILLMONT_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace {

using quillmont::Mesh;
using quillmont::Vec3;

// Limits that both builders accept (the peer wants at most 255 vertices and a triangle limit
// divisible by four).
constexpr std::uint32_t kMaxTriangles = 124;
constexpr std::uint32_t kMaxVertices = 64;
constexpr std::size_t kLevels = 3;
// Meshes up to this many triangles get the sampled distance (brute force).
constexpr std::size_t kMeasureLimit = 40000;

Mesh bumpy_sphere(std::uint32_t rings, std::uint32_t segments) {
    Mesh m = quillmont::mesh_testing::sphere(rings, segments);
    for (Vec3& p : m.positions) {
        const double theta = std::acos(std::fmax(-1.0, std::fmin(1.0, p.z)));
        const double phi = std::atan2(p.y, p.x);
        p = p * (1.0 + 0.03 * std::sin(12.0 * theta) * std::cos(9.0 * phi));
    }
    m.normals.clear();
    return m;
}

struct Input {
    std::string name;
    Mesh mesh;
    std::vector<float> floats;  // positions for the peer
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = [] {
        std::vector<Input> out;
        out.push_back({"bumpy_sphere_1M", bumpy_sphere(500, 1000), {}});
        for (const auto& path : quillmont::mesh_testing::corpus_stl_paths(QUILLMONT_CORPUS_DIR)) {
            auto m = quillmont::mesh_testing::read_stl(path);
            if (m && m->indices.size() >= 3 * 500) out.push_back({path.stem().string(), *m, {}});
        }
        for (Input& in : out) {
            for (const Vec3& p : in.mesh.positions) {
                in.floats.insert(in.floats.end(), {static_cast<float>(p.x), static_cast<float>(p.y),
                                                   static_cast<float>(p.z)});
            }
        }
        return out;
    }();
    return all;
}

std::int64_t triangles(const Input& in) { return static_cast<std::int64_t>(in.mesh.indices.size() / 3); }

void ours_meshlets(benchmark::State& state, std::size_t which) {
    const Input& in = inputs()[which];
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillmont::meshlet::build_meshlets(in.mesh, kMaxTriangles, kMaxVertices));
    }
    state.SetItemsProcessed(state.iterations() * triangles(in));
}

void ours_lod(benchmark::State& state, std::size_t which) {
    const Input& in = inputs()[which];
    for (auto _ : state) benchmark::DoNotOptimize(quillmont::lod::build_lod_levels(in.mesh, kLevels));
    state.SetItemsProcessed(state.iterations() * triangles(in));
}

void ours_dag(benchmark::State& state, std::size_t which) {
    const Input& in = inputs()[which];
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillmont::meshlet::build_meshlet_dag(in.mesh, kMaxTriangles, kMaxVertices));
    }
    state.SetItemsProcessed(state.iterations() * triangles(in));
}

#ifdef QUILLMONT_HAVE_MESHOPTIMIZER
struct PeerMeshlets {
    std::vector<meshopt_Meshlet> meshlets;
    std::vector<unsigned int> vertices;
    std::vector<unsigned char> triangles;
};

PeerMeshlets peer_meshlets(const Input& in) {
    const std::size_t bound = meshopt_buildMeshletsBound(in.mesh.indices.size(), kMaxVertices, kMaxTriangles);
    PeerMeshlets out;
    out.meshlets.resize(bound);
    out.vertices.resize(bound * kMaxVertices);
    out.triangles.resize(bound * kMaxTriangles * 3);
    const std::size_t n = meshopt_buildMeshlets(
        out.meshlets.data(), out.vertices.data(), out.triangles.data(), in.mesh.indices.data(),
        in.mesh.indices.size(), in.floats.data(), in.mesh.positions.size(), 3 * sizeof(float),
        kMaxVertices, kMaxTriangles, 0.0f);
    out.meshlets.resize(n);
    return out;
}

// The peer's levels chained, each simplified from the one before (its fastest use), with
// targets of a quarter of the previous count as ours.
std::vector<std::vector<unsigned int>> peer_lod_chain(const Input& in) {
    std::vector<std::vector<unsigned int>> levels;
    std::vector<unsigned int> current = in.mesh.indices;
    std::size_t budget = current.size() / 3;
    for (std::size_t i = 0; i < kLevels; ++i) {
        budget /= 4;
        std::vector<unsigned int> next(current.size());
        float err = 0.0f;
        next.resize(meshopt_simplify(next.data(), current.data(), current.size(), in.floats.data(),
                                     in.mesh.positions.size(), 3 * sizeof(float),
                                     3 * std::max<std::size_t>(budget, 1), 1.0f, 0, &err));
        levels.push_back(next);
        current = std::move(next);
    }
    return levels;
}

void peer_meshlets_bench(benchmark::State& state, std::size_t which) {
    const Input& in = inputs()[which];
    for (auto _ : state) benchmark::DoNotOptimize(peer_meshlets(in));
    state.SetItemsProcessed(state.iterations() * triangles(in));
}

void peer_lod_bench(benchmark::State& state, std::size_t which) {
    const Input& in = inputs()[which];
    for (auto _ : state) benchmark::DoNotOptimize(peer_lod_chain(in));
    state.SetItemsProcessed(state.iterations() * triangles(in));
}
#endif

double measured_distance(const Input& in, const std::vector<std::uint32_t>& level) {
    if (in.mesh.indices.size() / 3 > kMeasureLimit) return NAN;
    const auto& ps = in.mesh.positions;
    return std::fmax(quillmont::mesh_testing::sampled_hausdorff(ps, level, in.mesh.indices),
                     quillmont::mesh_testing::sampled_hausdorff(ps, in.mesh.indices, level));
}

void print_results() {
    std::printf("\nlimits %u triangles, %u vertices; LOD targets quarter the count per level\n",
                kMaxTriangles, kMaxVertices);
    std::printf("%-28s %9s %8s %8s %8s %8s\n", "input", "triangles", "meshlets", "verts/m", "tris/m",
                "peer");
    for (const Input& in : inputs()) {
        const auto ms = quillmont::meshlet::build_meshlets(in.mesh, kMaxTriangles, kMaxVertices);
        double verts = 0.0;
        for (const auto& m : ms) verts += static_cast<double>(m.mesh.positions.size());
        const double tris = static_cast<double>(in.mesh.indices.size() / 3);
        std::printf("%-28s %9.0f %8zu %8.1f %8.1f   ours\n", in.name.c_str(), tris, ms.size(),
                    verts / ms.size(), tris / ms.size());
#ifdef QUILLMONT_HAVE_MESHOPTIMIZER
        const PeerMeshlets pm = peer_meshlets(in);
        double pverts = 0.0;
        for (const auto& m : pm.meshlets) pverts += m.vertex_count;
        std::printf("%-28s %9s %8zu %8.1f %8.1f   meshopt\n", "", "", pm.meshlets.size(),
                    pverts / pm.meshlets.size(), tris / pm.meshlets.size());
#endif
    }

    // The hierarchy: its size, and the invariants that a renderer relies on, checked on the
    // whole output: each level-0 triangle once (as many triangles as the mesh), every meshlet
    // the child of at most one group, and errors that never decrease towards the roots.
    std::printf("\n%-28s %9s %7s %7s %11s %s\n", "hierarchy", "meshlets", "levels", "roots",
                "root error", "invariants");
    for (const Input& in : inputs()) {
        const auto dag = quillmont::meshlet::build_meshlet_dag(in.mesh, kMaxTriangles, kMaxVertices);
        std::vector<int> parents(dag.size(), 0);
        std::size_t level0_triangles = 0;
        std::uint32_t levels = 0;
        bool ok = true;
        for (std::size_t k = 0; k < dag.size(); ++k) {
            const auto& m = dag[k];
            levels = std::max(levels, m.level + 1);
            if (m.level == 0) level0_triangles += m.mesh.indices.size() / 3;
            if (m.mesh.indices.size() / 3 > kMaxTriangles || m.mesh.positions.size() > kMaxVertices) ok = false;
            // Children are shared by the meshlets of one group; count each group once.
            if (!m.children.empty() && (k == 0 || dag[k - 1].children != m.children)) {
                for (const std::uint32_t c : m.children) {
                    ++parents[c];
                    if (dag[c].error > m.error) ok = false;
                }
            }
        }
        std::size_t roots = 0;
        double root_error = 0.0;
        for (std::size_t k = 0; k < dag.size(); ++k) {
            if (parents[k] > 1) ok = false;
            if (parents[k] == 0) {
                ++roots;
                root_error = std::fmax(root_error, dag[k].error);
            }
        }
        ok = ok && level0_triangles == in.mesh.indices.size() / 3;
        std::printf("%-28s %9zu %7u %7zu %11.4g %s\n", in.name.c_str(), dag.size(), levels, roots,
                    root_error, ok ? "hold" : "BROKEN");
    }

    std::printf("\n%-28s %5s %9s %11s %11s %9s %11s %11s\n", "input", "level", "ours tris",
                "ours error", "ours meas.", "peer tris", "peer error", "peer meas.");
    for (const Input& in : inputs()) {
        const auto ours = quillmont::lod::build_lod_levels(in.mesh, kLevels);
        std::size_t budget = in.mesh.indices.size() / 3;
        for (std::size_t i = 0; i < kLevels; ++i) {
            budget /= 4;
            std::printf("%-28s %5zu %9zu %11.4g %11.4g", i == 0 ? in.name.c_str() : "", i + 1,
                        ours[i].indices.size() / 3, ours[i].error, measured_distance(in, ours[i].indices));
#ifdef QUILLMONT_HAVE_MESHOPTIMIZER
            // From the full mesh at the same target, so its error is against the full mesh too.
            std::vector<unsigned int> out(in.mesh.indices.size());
            float err = 0.0f;
            out.resize(meshopt_simplify(out.data(), in.mesh.indices.data(), in.mesh.indices.size(),
                                        in.floats.data(), in.mesh.positions.size(), 3 * sizeof(float),
                                        3 * std::max<std::size_t>(budget, 1), 1.0f, 0, &err));
            const double scale = meshopt_simplifyScale(in.floats.data(), in.mesh.positions.size(),
                                                       3 * sizeof(float));
            std::printf(" %9zu %11.4g %11.4g", out.size() / 3, err * scale,
                        measured_distance(in, std::vector<std::uint32_t>(out.begin(), out.end())));
#endif
            std::printf("\n");
        }
    }
}

class RatioReporter : public quillmont::bench::RateReporter {
public:
    void Finalize() override {
        RateReporter::Finalize();
        bool header = false;
        for_each_ratio("ours/", {"meshopt/"}, [&](const std::string& rest, std::string_view,
                                                   double a, double b) {
            if (!header) {
                std::printf("\n%-38s %14s %14s %8s\n", "input", "ours Mtri/s", "meshopt Mtri/s",
                            "ratio");
                header = true;
            }
            std::printf("%-38s %14.3f %14.3f %7.2fx\n", rest.c_str(), a / 1e6, b / 1e6, a / b);
        });
        print_results();
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (std::size_t i = 0; i < inputs().size(); ++i) {
        const std::string& name = inputs()[i].name;
        benchmark::RegisterBenchmark(("ours/meshlets/" + name).c_str(), ours_meshlets, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ours/lod/" + name).c_str(), ours_lod, i)
            ->Unit(benchmark::kMillisecond);
#ifdef QUILLMONT_HAVE_MESHOPTIMIZER
        benchmark::RegisterBenchmark(("meshopt/meshlets/" + name).c_str(), peer_meshlets_bench, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("meshopt/lod/" + name).c_str(), peer_lod_bench, i)
            ->Unit(benchmark::kMillisecond);
#endif
        benchmark::RegisterBenchmark(("ours/dag/" + name).c_str(), ours_dag, i)
            ->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter;
    return quillmont::bench::run_benchmarks(argc, argv, reporter) ? 0 : 1;
}
