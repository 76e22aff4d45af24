// 3dm files of the corpus over 100 KB: the open (archive and scene) and the open with every
// node's mesh made (B-reps, extrusions, SubD at 3 levels, meshes copied), with the triangles
// per second of the second; beside rhino3dm (npm) reading the same file and walking its
// objects (rhino3dm_file3dm.mjs, run with node when RHINO3DM_MODULES names a node_modules folder
// holding rhino3dm; it does not mesh). Per file: our best times, the triangle rate, the peer's
// best time and the ratio of its time to our open.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "quillmont-rhino3dm/lib/reader.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool open_only(const std::vector<std::uint8_t>& bytes) {
    return quillmont::rhino3dm::read_3dm(bytes, 0.5f).has_value();
}

std::uint64_t open_and_mesh(const std::vector<std::uint8_t>& bytes) {
    auto scene = quillmont::rhino3dm::read_3dm(bytes, 0.5f);
    if (!scene) return 0;
    std::uint64_t triangles = 0;
    for (std::uint64_t node = 0; node < scene->nodes.size(); ++node)
        if (const quillmont::Mesh* mesh = scene->source->mesh(node))
            triangles += mesh->indices.size() / 3;
    return triangles;
}

double run_rhino3dm(const fs::path& file) {
    const char* modules = std::getenv("RHINO3DM_MODULES");
    if (modules == nullptr) return -1.0;
    const std::string command = std::string("node '") + QUILLMONT_BENCH_SOURCE_DIR +
                                "/rhino3dm_file3dm.mjs' '" + modules + "' '" + file.string() + "'";
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return -1.0;
    double ms = -1.0;
    long objects = 0;
    if (std::fscanf(p, "%lf %ld", &ms, &objects) != 2) ms = -1.0;
    pclose(p);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "3dm";
    std::vector<fs::path> large;
    if (fs::exists(corpus)) {
        for (const auto& e : fs::recursive_directory_iterator(corpus))
            if (e.is_regular_file() && e.path().extension() == ".3dm" && e.file_size() > 100000)
                large.push_back(e.path());
    }
    std::sort(large.begin(), large.end());
    std::printf("%-52s %8s %10s %12s %12s %12s %8s\n", "3dm file over 100 KB", "KB", "open ms",
                "+meshes ms", "Mtri/s", "rhino3dm ms", "ratio");
    for (const fs::path& path : large) {
        const std::vector<std::uint8_t> bytes = file_bytes(path);
        const double open_ms = 1e3 * quillmont::bench::best_seconds(
                                         [&] { benchmark::DoNotOptimize(open_only(bytes)); });
        std::uint64_t triangles = 0;
        const double mesh_ms =
            1e3 * quillmont::bench::best_seconds([&] { triangles = open_and_mesh(bytes); }, 0.5);
        const double peer_ms = run_rhino3dm(path);
        std::printf("%-52s %8.0f %10.2f %12.2f %12.2f", fs::relative(path, corpus).c_str(),
                    bytes.size() / 1000.0, open_ms, mesh_ms, triangles / (mesh_ms * 1e3));
        if (peer_ms >= 0) {
            std::printf(" %12.2f %8.2f", peer_ms, peer_ms / open_ms);
        } else {
            std::printf(" %12s %8s", "-", "-");
        }
        std::printf("\n");
        benchmark::RegisterBenchmark(("open/" + fs::relative(path, corpus).string()).c_str(),
                                     [bytes](benchmark::State& state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(open_only(bytes));
                                     })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
