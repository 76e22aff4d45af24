// Frames per second of the terminal viewer's renderer on generated meshes: full frames
// rendered alone and encoded in each graphics mode, at one and two threads.
//
//   viewer_bench [benchmark flags]   the timings
//   viewer_bench --frame-digests     one digest per scene, size, frame kind and thread count,
//                                    to prove that a change to the renderer keeps every frame

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

RenderCamera bench_camera(bool coarse) {
    RenderCamera camera;
    camera.azimuth_deg = -50.0;
    camera.elevation_deg = 28.0;
    camera.edges = true;
    camera.coarse = coarse;
    camera.pixel_scale = coarse ? 2 : 1;
    return camera;
}

enum Mode { kRenderOnly = 0, kSixel = 1, kKitty = 2, kBlocks = 3 };
const char* const kModeNames[] = {"render", "sixel", "kitty", "blocks"};

// Arguments: triangles, threads, mode, coarse, width, height.
void BM_ViewerFrame(benchmark::State& state) {
    const ViewerScene& scene = sphere(static_cast<std::size_t>(state.range(0)));
    const auto threads = static_cast<unsigned>(state.range(1));
    const auto mode = static_cast<Mode>(state.range(2));
    const RenderCamera camera = bench_camera(state.range(3) != 0);
    const auto w = static_cast<std::uint32_t>(state.range(4)), h = static_cast<std::uint32_t>(state.range(5));
    // One frame first: it builds the proxy of a large scene (once per scene) and sizes the
    // scratch buffers, so the loop measures steady frames.
    (void)render_frame(scene, camera, w, h, threads);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const RenderedFrame frame = render_frame(scene, camera, w, h, threads);
        switch (mode) {
            case kRenderOnly: bytes = frame.pixels.size(); break;
            case kSixel: bytes = encode_sixel(frame, false, threads).size(); break;
            case kKitty: bytes = encode_kitty(frame, true).size(); break;
            case kBlocks: bytes = encode_blocks(frame).size(); break;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = static_cast<double>(scene.triangles.size());
    state.SetLabel(std::string(kModeNames[mode]) + (camera.coarse ? " coarse" : " full"));
}

// The goal is 1M triangles at 1280 x 720 on two cores (run under `taskset -c 0,1`). With one
// thread every stage runs on the calling thread, so its CPU time is the frame's whole work
// even on a busy machine.
void frame_arguments(benchmark::internal::Benchmark* b) {
    for (const long triangles : {1'000'000L, 5'000'000L}) {
        for (const long threads : {1L, 2L}) {
            for (const long mode : {0L, 1L, 2L, 3L}) b->Args({triangles, threads, mode, 0, 1280, 720});
        }
    }
    // Coarse frames of the interactive loop while the camera moves (through the proxy).
    for (const long mode : {0L, 1L}) b->Args({1'000'000L, 2, mode, 1, 1280, 720});
}

BENCHMARK(BM_ViewerFrame)->Apply(frame_arguments)->Unit(benchmark::kMillisecond)->UseRealTime();

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 0xcbf29ce484222325ull) {
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
}

std::string_view as_text(const std::vector<std::uint8_t>& v) {
    return {reinterpret_cast<const char*>(v.data()), v.size()};
}

// The frame (size, palette, pixels) and its three encodings, each as a digest.
void print_frame_digests() {
    struct Size {
        std::uint32_t w, h;
    };
    for (const std::size_t triangles : {100'000u, 1'000'000u, 5'000'000u}) {
        const ViewerScene& scene = sphere(triangles);
        for (const Size size : {Size{1280, 720}, Size{1400, 840}, Size{333, 201}}) {
            for (const int view : {0, 1, 2}) {
                for (const unsigned threads : {1u, 2u, 3u, 8u, 32u}) {
                    // The benchmark's full and coarse frames, and a close-up of large triangles.
                    RenderCamera camera = bench_camera(view == 1);
                    if (view == 2) {
                        camera.zoom = 40.0;
                        camera.pan_x = 0.3;
                        camera.azimuth_deg = 70.0;
                        camera.elevation_deg = -10.0;
                    }
                    const RenderedFrame frame = render_frame(scene, camera, size.w, size.h, threads);
                    std::string head = std::to_string(frame.width) + "x" + std::to_string(frame.height);
                    for (const Rgb c : frame.palette) head += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
                    std::printf("%zu %ux%u %s threads %2u: frame %016llx sixel %016llx sixel-t %016llx kitty %016llx blocks %016llx\n",
                                triangles, size.w, size.h, view == 0 ? "full  " : view == 1 ? "coarse" : "close ", threads,
                                static_cast<unsigned long long>(fnv1a(as_text(frame.pixels), fnv1a(head))),
                                static_cast<unsigned long long>(fnv1a(encode_sixel(frame, false, threads))),
                                static_cast<unsigned long long>(fnv1a(encode_sixel(frame, true, threads))),
                                static_cast<unsigned long long>(fnv1a(encode_kitty(frame, true))),
                                static_cast<unsigned long long>(fnv1a(encode_blocks(frame))));
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--frame-digests") == 0) {
        print_frame_digests();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
