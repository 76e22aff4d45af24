// GPU surface patches of the corpus bodies: every .brep file under the corpus is read once,
// then each file's bodies are turned into patches (and packed into the flat GPU buffers)
// repeatedly for at least 0.2 s. Prints per file the faces, the patches and patches per second
// of building alone and of building plus packing, then the totals.
//
//   gpu_patches_bench [FILE...]     (default: every file of the corpus)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/scene/gpu_pack.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The clock is monotonic, so a change of system time during a run cannot stretch or cut short the
// 0.2 s loop.
double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
    if (files.empty()) {
        const auto root = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "brep";
        std::error_code ec;
        // With the error code, a missing folder gives false instead of throwing; the run then
        // prints the header and zero totals.
        if (std::filesystem::is_directory(root, ec)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
                if (e.is_regular_file() && e.path().extension() == ".brep") files.push_back(e.path());
            }
        }
        // Directory order is unspecified, so sorting keeps the rows in the same order from run to
        // run.
        std::sort(files.begin(), files.end());
    }
    double total_patches = 0, total_build = 0, total_pack = 0;
    std::printf("%-60s %8s %8s %14s %14s\n", "file", "faces", "patches", "build/s", "build+pack/s");
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto document = quillmont::brep_file::parse_brep_document(text);
        // A file that fails here, or converts to no bodies below, gets no row and adds nothing to
        // the totals.
        if (!document) continue;
        auto bodies = quillmont::brep_file::convert_body_nodes(*document);
        if (!bodies || bodies->bodies.empty()) continue;
        std::size_t faces = 0;
        for (const auto& b : bodies->bodies) faces += b.body->faces.size();
        const auto run = [&](bool pack) {
            std::size_t patches = 0;
            std::size_t rounds = 0;
            const auto start = Clock::now();
            // The body runs before the clock is checked, so rounds is at least 1 when it divides
            // below, and only whole rounds are counted.
            do {
                for (const auto& b : bodies->bodies) {
                    double diag = 1.0;
                    // A box of 3 by 4 by 0 has diagonal 5 and passes 0.005 below; the floor keeps
                    // a box shrunk to a point from passing 0, and a body without bounds passes
                    // 0.001.
                    if (b.body->bounds) diag = quillmont::max_num(quillmont::distance(b.body->bounds->min, b.body->bounds->max), 1e-9);
                    const auto list = quillmont::brep_to_gpu_patches(*b.body, diag * 1e-3);
                    if (!list) continue;
                    patches += list->size();
                    if (pack) {
                        const quillmont::GpuPack packed = quillmont::gpu_pack_default(*list);
                        // Stops the benchmark rather than report a rate for a pack that lost or
                        // gained patches.
                        if (packed.patches.size() != list->size()) std::abort();
                    }
                }
                ++rounds;
            } while (seconds_since(start) < 0.2);
            // Averages over the rounds: 3 rounds of 500 patches in 0.24 s give 500 patches and
            // 0.08 s.
            return std::pair<double, double>{double(patches) / double(rounds), seconds_since(start) / double(rounds)};
        };
        const auto [per_round, build_s] = run(false);
        // This time includes building again, so it is not the cost of packing alone.
        const auto [unused, pack_s] = run(true);
        total_patches += per_round;
        total_build += build_s;
        total_pack += pack_s;
        std::printf("%-60s %8zu %8.0f %14.0f %14.0f\n",
                    std::filesystem::relative(path, std::filesystem::path(QUILLMONT_CORPUS_DIR)).c_str(),
                    faces, per_round, build_s > 0 ? per_round / build_s : 0.0,
                    pack_s > 0 ? per_round / pack_s : 0.0);
    }
    // Divides sums instead of averaging rates: 100 patches in 0.1 s and 100 in 0.3 s give 500/s,
    // not 667/s.
    std::printf("total: %.0f patches, %.0f patches/s built, %.0f patches/s built and packed\n",
                total_patches, total_build > 0 ? total_patches / total_build : 0.0,
                total_pack > 0 ? total_patches / total_pack : 0.0);
    return 0;
}
