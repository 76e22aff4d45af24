// FEM meshing of the corpus body with the most vertices: the whole driver, the mapping of its
// topology onto the nodes, and the vertex search of the nodes that lie on two or more edges,
// once through the cell grid and once as a scan of every vertex (what the grid replaced). The
// search runs for such a node only when no vertex snaps to it; the benchmark searches for every
// one of them, the worst case of a body whose vertices sit off its edge ends.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/fem/fem_driver.hpp"
#include "quillmont-brep/fem/fem_topology.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont-brep/params/total_order.hpp"
#include "quillmont-brep/tests/corpus_bodies.hpp"
#include "quillmont/box_diagonal.hpp"

namespace {

using namespace quillmont;

struct Largest {
    std::string file;
    SharedBrep body;
    double tolerance = 0.0;
    BrepFemMesh meshed;
    FemWeld weld;
    std::vector<std::optional<Vec3>> vertices;
    std::vector<Vec3> probes;  // nodes on two or more edges
};

const Largest& largest() {
    static const Largest l = [] {
        Largest out;
        std::size_t vertices = 0;
        for (const testing::CorpusBody& entry : testing::corpus_bodies()) {
            const std::size_t count = manifold_census(*entry.body).vertex_points.size();
            if (count <= vertices) continue;
            vertices = count;
            out.file = entry.file;
            out.body = entry.body;
        }
        if (!out.body) return out;
        const double size = brep_characteristic_size(*out.body);
        out.tolerance = size / 217;
        out.meshed = *mesh_trimmed_brep_sized(*out.body, out.tolerance, 0.0);
        std::vector<std::uint32_t> ids;
        for (std::size_t f = 0; f < out.meshed.face_triangle_counts.size(); ++f)
            ids.insert(ids.end(), out.meshed.face_triangle_counts[f], static_cast<std::uint32_t>(f));
        ids.resize(out.meshed.mesh.indices.size() / 3, ids.empty() ? 0 : ids.back());
        out.weld = fem_weld_compact(out.meshed.mesh, ids);
        const FemTopology topology = fem_body_topology(*out.body, out.meshed.mesh.positions,
                                                       out.meshed.fem_table, out.weld,
                                                       out.tolerance);
        out.vertices = topology.vertex_points;
        const FemVertexLookup snap(out.vertices, 1e-9 * detail::box_diagonal(out.weld.nodes));
        std::size_t unsnapped = 0;
        for (std::size_t n = 0; n < out.weld.nodes.size(); ++n) {
            if (topology.node_edges[n].size() < 2) continue;
            out.probes.push_back(out.weld.nodes[n]);
            unsnapped += !snap.nearest_within(out.weld.nodes[n]).has_value();
        }
        std::printf("%s: %zu faces, %zu vertices, %zu nodes, %zu of them on two or more edges "
                    "(%zu outside snapping reach)\n",
                    out.file.c_str(), out.body->faces.size(), out.vertices.size(),
                    out.weld.nodes.size(), out.probes.size(), unsnapped);
        return out;
    }();
    return l;
}

void BM_FemDriver(benchmark::State& state) {
    const Largest& l = largest();
    if (!l.body) return state.SkipWithError("no corpus");
    for (auto _ : state) {
        auto r = fem_mesh_default(*l.body, Transform::identity(), {l.tolerance, 0.0});
        benchmark::DoNotOptimize(r);
    }
}

void BM_FemTopology(benchmark::State& state) {
    const Largest& l = largest();
    if (!l.body) return state.SkipWithError("no corpus");
    for (auto _ : state) {
        auto t = fem_body_topology(*l.body, l.meshed.mesh.positions, l.meshed.fem_table, l.weld,
                                   l.tolerance);
        benchmark::DoNotOptimize(t);
    }
}

void BM_FemVertexSearchGrid(benchmark::State& state) {
    const Largest& l = largest();
    if (!l.body) return state.SkipWithError("no corpus");
    for (auto _ : state) {
        const FemVertexLookup lookup(l.vertices, l.tolerance);
        std::uint64_t found = 0;
        for (const Vec3& p : l.probes) found += lookup.nearest_within(p).has_value();
        benchmark::DoNotOptimize(found);
    }
}

// Every vertex per probe, squared distances in total order with NaN last.
void BM_FemVertexSearchScan(benchmark::State& state) {
    const Largest& l = largest();
    if (!l.body) return state.SkipWithError("no corpus");
    for (auto _ : state) {
        std::uint64_t found = 0;
        for (const Vec3& p : l.probes) {
            std::optional<std::size_t> best;
            double best_d = 0.0;
            for (std::size_t v = 0; v < l.vertices.size(); ++v) {
                if (!l.vertices[v]) continue;
                const Vec3 d = p - *l.vertices[v];
                const double dd = dot(d, d);
                if (!best || (!std::isnan(dd) && (std::isnan(best_d) || f64_total_less(dd, best_d)))) {
                    best = v;
                    best_d = dd;
                }
            }
            found += best && best_d <= l.tolerance * l.tolerance;
        }
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_FemDriver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FemTopology)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FemVertexSearchGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FemVertexSearchScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
