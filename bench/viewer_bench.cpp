// Frames per second of the terminal viewer's renderer on generated meshes: full frames and
// coarse (pixel_scale 2) frames, rendered and encoded in each graphics mode.

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quillmont-terminal/frame.hpp"
#include "quillmont-terminal/halfblock.hpp"
#include "quillmont-terminal/kitty.hpp"
#include "quillmont-terminal/scene.hpp"
#include "quillmont-terminal/sixel.hpp"

namespace {

using namespace quillmont::viewer;

// A closed, bumpy UV sphere of about `triangles` triangles (half of them face away).
const ViewerScene& sphere(std::size_t triangles) {
    static std::map<std::size_t, std::unique_ptr<ViewerScene>> cache;
    auto& slot = cache[triangles];
    if (slot) return *slot;
    slot = std::make_unique<ViewerScene>();
    const auto rings = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(triangles) / 4.0));
    const std::uint32_t segments = 2 * rings;
    std::vector<float> pos;
    std::vector<std::uint32_t> idx;
    pos.reserve(std::size_t{rings + 1} * (segments + 1) * 3);
    for (std::uint32_t r = 0; r <= rings; ++r) {
        const double theta = M_PI * r / rings;
        for (std::uint32_t s = 0; s <= segments; ++s) {
            const double phi = 2.0 * M_PI * s / segments;
            const double radius = 1.0 + 0.05 * std::sin(7 * theta) * std::cos(5 * phi);
            pos.push_back(static_cast<float>(radius * std::sin(theta) * std::cos(phi)));
            pos.push_back(static_cast<float>(radius * std::sin(theta) * std::sin(phi)));
            pos.push_back(static_cast<float>(radius * std::cos(theta)));
        }
    }
    idx.reserve(std::size_t{rings} * segments * 6);
    for (std::uint32_t r = 0; r < rings; ++r) {
        for (std::uint32_t s = 0; s < segments; ++s) {
            const std::uint32_t a = r * (segments + 1) + s, b = a + 1, c = a + segments + 1, d = c + 1;
            idx.insert(idx.end(), {a, c, b, b, c, d});
        }
    }
    (void)scene_add_mesh(*slot, pos, {}, idx, nullptr, 1u | (120u << 8) | (170u << 16) | (220u << 24));
    return *slot;
}

enum Mode { kRenderOnly = 0, kSixel = 1, kKitty = 2, kBlocks = 3 };
const char* const kModeNames[] = {"render", "sixel", "kitty", "blocks"};

// Arguments: triangles, threads, mode, coarse, width, height.
void BM_ViewerFrame(benchmark::State& state) {
    const ViewerScene& scene = sphere(static_cast<std::size_t>(state.range(0)));
    const auto threads = static_cast<unsigned>(state.range(1));
    const auto mode = static_cast<Mode>(state.range(2));
    RenderCamera camera;
    camera.azimuth_deg = -50.0;
    camera.elevation_deg = 28.0;
    camera.edges = true;
    camera.coarse = state.range(3) != 0;
    camera.pixel_scale = camera.coarse ? 2 : 1;
    const auto w = static_cast<std::uint32_t>(state.range(4)), h = static_cast<std::uint32_t>(state.range(5));
    // One frame first: it builds the proxy of a large scene (once per scene) and sizes the
    // scratch buffers, so the loop measures steady frames.
    (void)render_frame(scene, camera, w, h, threads);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const RenderedFrame frame = render_frame(scene, camera, w, h, threads);
        switch (mode) {
            case kRenderOnly: bytes = frame.pixels.size(); break;
            case kSixel: bytes = encode_sixel(frame, false).size(); break;
            case kKitty: bytes = encode_kitty(frame, true).size(); break;
            case kBlocks: bytes = encode_blocks(frame).size(); break;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = static_cast<double>(scene.triangles.size());
    state.SetLabel(std::string(kModeNames[mode]) + (camera.coarse ? " coarse" : " full"));
}

void frame_arguments(benchmark::internal::Benchmark* b) {
    for (const long triangles : {100'000L, 1'000'000L, 5'000'000L}) {
        for (const long threads : {2L, 8L}) {
            for (const long mode : {0L, 1L, 2L, 3L}) {
                for (const long coarse : {0L, 1L}) b->Args({triangles, threads, mode, coarse, 1400, 840});
            }
        }
    }
    // The goal: 1M triangles at 1280 x 720 on 2 cores. With 1 thread every stage runs on the
    // calling thread, so its CPU time is the frame's whole work even on a busy machine.
    b->Args({1'000'000L, 1, 0, 0, 1280, 720});
    b->Args({1'000'000L, 2, 0, 0, 1280, 720});
    b->Args({1'000'000L, 2, 1, 0, 1280, 720});
}

BENCHMARK(BM_ViewerFrame)->Apply(frame_arguments)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
