// The C interface: argument checks and their messages, the options record in and out, and
// one console per show or view, each export body under the guard of export_guard.hpp.

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "quillmont-platform/console.hpp"
#include "quillmont-terminal/export_guard.hpp"
#include "quillmont-terminal/options.hpp"
#include "quillmont-terminal/options_record.hpp"
#include "quillmont-terminal/probe.hpp"
#include "quillmont-terminal/scene.hpp"
#include "quillmont-terminal/show.hpp"
#include "quillmont-terminal/utf8.hpp"
#include "quillmont-terminal/view.hpp"
#include "quillmont_viewer.h"

// The handle behind the C pointer. It holds the scene by value, so deleting the handle releases
// the scene with it.
struct quillmont_viewer_scene {
    quillmont::viewer::ViewerScene scene;
};

namespace quillmont::viewer {
namespace {

// Returns false in every case, so a failed check can store its message and leave the guarded body
// in one statement.
bool fail(std::string_view message) {
    set_last_error(message);
    return false;
}

// The count is 64 bits wide because callers also pass float counts, three per vertex or point: 10
// vertices with null positions are reported as 30.
std::string null_message(std::string_view function, std::string_view argument, std::uint64_t count) {
    return fmt::format("{}: {} is null but its count is {}", function, argument, count);
}

// Both ends are handled before the cast, since converting a float outside the byte's range is
// undefined. In between it rounds: 0.5 gives 127.5 and so 128.
std::uint8_t colour_byte(float value) {
    if (!(value > 0.0f)) return 0;  // NaN too
    if (value >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::round(value * 255.0f));
}

// Bit 0 marks a colour as given, which keeps black (word 1) distinct from no colour (word 0). Red,
// green and blue follow in the next three bytes, so pure red is 0xFF01.
std::uint32_t colour_word(const float* rgb) {
    if (rgb == nullptr) return 0;
    return 1u | (std::uint32_t{colour_byte(rgb[0])} << 8) | (std::uint32_t{colour_byte(rgb[1])} << 16) |
           (std::uint32_t{colour_byte(rgb[2])} << 24);
}

// UTF-8 with U+FFFD for invalid sequences, without C0 and C1 control characters.
std::string clean_title(const char* title) {
    std::string clean;
    if (title == nullptr) return clean;
    const std::string text = utf8_lossy(title);
    // Goes by whole characters, not bytes: 0x80 to 0x9F are also continuation bytes of ordinary
    // UTF-8 text, so a bytewise filter would break valid letters. Dropping U+001B and the C1 range
    // leaves a title nothing to start a terminal sequence with.
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step(std::string_view(text).substr(i));
        const char32_t c = step.character;
        if (!(c <= 0x1F || (c >= 0x7F && c <= 0x9F))) clean.append(text, i, step.length);
        i += step.length;
    }
    return clean;
}

// One show or view drives the terminal at a time, so that two of them cannot interleave
// their mode changes and leave it raw.
std::mutex& terminal_lock() {
    // Built on first use, which the language makes safe against concurrent first calls.
    static std::mutex lock;
    return lock;
}

}  // namespace
}  // namespace quillmont::viewer

using namespace quillmont::viewer;

extern "C" {

uint32_t quillmont_viewer_abi_version(void) { return QUILLMONT_VIEWER_ABI_VERSION; }

const char* quillmont_viewer_name(void) { return "quillmont-terminal " QUILLMONT_RELEASE; }

// Does not clear the text, so it can be read repeatedly after a failure. The scene, show and view
// calls that can fail clear it on entry, so a caller must read or copy it before the next of them
// on the same thread.
const char* quillmont_viewer_last_error(void) { return last_error_text(); }

quillmont_viewer_scene* quillmont_viewer_scene_new(const char* title) {
    clear_last_error();
    return guarded<quillmont_viewer_scene*>(nullptr, [&] {
        // The unique_ptr owns the handle until release, so an exception while the title is cleaned
        // frees it and the guard returns null.
        auto scene = std::make_unique<quillmont_viewer_scene>();
        scene->scene.title = clean_title(title);
        return scene.release();
    });
}

// Null is accepted, as delete ignores it. Any other pointer must come from
// quillmont_viewer_scene_new and be freed once.
void quillmont_viewer_scene_free(quillmont_viewer_scene* scene) { delete scene; }

bool quillmont_viewer_scene_add_mesh(quillmont_viewer_scene* scene, const float* positions, const float* normals,
                                     uint32_t vertex_count, const uint32_t* indices, uint32_t index_count,
                                     const double* transform, const float* colour) {
    clear_last_error();
    return guarded(false, [&] {
        if (scene == nullptr) return fail("add_mesh: scene is null");
        if (index_count != 0 && indices == nullptr) return fail(null_message("add_mesh", "indices", index_count));
        // All indices are checked before the scene is touched, so a bad one adds nothing. With 4
        // vertices index 3 passes and 4 fails; with none, any index fails.
        for (std::uint32_t i = 0; i < index_count; ++i) {
            if (indices[i] >= vertex_count) {
                return fail(fmt::format("add_mesh: index {} is past the {} vertices", indices[i], vertex_count));
            }
        }
        // Widened before multiplying: with a 64-bit size_t, 2000000000 vertices give 6000000000
        // floats, which would wrap in 32 bits.
        const std::size_t floats = std::size_t{3} * vertex_count;
        if (vertex_count != 0 && positions == nullptr) return fail(null_message("add_mesh", "positions", floats));
        const std::span<const float> position_span(positions, positions == nullptr ? 0 : floats);
        // Normals are optional: null becomes an empty span. When given, they must hold three
        // floats per vertex, because the length is taken from vertex_count.
        const std::span<const float> normal_span(normals, normals == nullptr ? 0 : floats);
        const std::span<const std::uint32_t> index_span(indices, indices == nullptr ? 0 : index_count);
        auto added = scene_add_mesh(scene->scene, position_span, normal_span, index_span, transform,
                                    colour_word(colour));
        if (!added) return fail(added.error());
        return true;
    });
}

bool quillmont_viewer_scene_add_polylines(quillmont_viewer_scene* scene, const float* points, uint32_t point_count,
                                          const uint32_t* counts, uint32_t polyline_count, const double* transform,
                                          const float* colour) {
    clear_last_error();
    return guarded(false, [&] {
        if (scene == nullptr) return fail("add_polylines: scene is null");
        if (polyline_count != 0 && counts == nullptr) {
            return fail(null_message("add_polylines", "counts", polyline_count));
        }
        // Summed in 64 bits so that the check cannot be passed by wrapping: counts of 4000000000
        // and 500000000 would add up to 205032704 in 32 bits. Counts that cover fewer points than
        // given pass here.
        std::uint64_t total = 0;
        for (std::uint32_t i = 0; i < polyline_count; ++i) total += counts[i];
        if (total > point_count) {
            return fail(fmt::format("add_polylines: the counts add up to {} points, only {} given", total, point_count));
        }
        const std::size_t floats = std::size_t{3} * point_count;
        if (point_count != 0 && points == nullptr) return fail(null_message("add_polylines", "points", floats));
        const std::span<const float> point_span(points, points == nullptr ? 0 : floats);
        const std::span<const std::uint32_t> count_span(counts, counts == nullptr ? 0 : polyline_count);
        auto added = scene_add_polylines(scene->scene, point_span, count_span, transform, colour_word(colour));
        if (!added) return fail(added.error());
        return true;
    });
}

bool quillmont_viewer_show(const quillmont_viewer_scene* scene, const quillmont_viewer_options* options) {
    clear_last_error();
    return guarded(false, [&] {
        if (scene == nullptr) return fail("show: scene is null");
        const ViewSettings settings = parse_viewer_options(copy_options_in(options));
        // Taken before the console is created, so the console is destroyed first and the lock is
        // released only after that, also when an exception unwinds. Options are parsed earlier,
        // without holding it.
        const std::lock_guard<std::mutex> terminal(terminal_lock());
        quillmont::platform::Console console;
        const TerminalCaps caps = detect_terminal(console, graphics_mode_from_env(settings.mode));
        // The fallback angles apply only when the options leave them unset; an explicit 0 is kept.
        auto shown = show_frame(scene->scene, settings, console, caps, settings.azimuth.value_or(-50.0),
                                settings.elevation.value_or(28.0));
        if (!shown) return fail(shown.error());
        return true;
    });
}

bool quillmont_viewer_view(const quillmont_viewer_scene* scene, const quillmont_viewer_options* options,
                           quillmont_viewer_options* out) {
    clear_last_error();
    return guarded(false, [&] {
        if (scene == nullptr) return fail("view: scene is null");
        // Kept beside the parsed settings because it is also the base of the outgoing record: only
        // azimuth, elevation and zoom are replaced below.
        ViewerOptions record = copy_options_in(options);
        const ViewSettings settings = parse_viewer_options(record);
        const std::lock_guard<std::mutex> terminal(terminal_lock());
        quillmont::platform::Console console;
        // The lock is held for the whole loop, so a show or view on another thread waits until
        // this one ends. On failure the function returns before out is written.
        auto camera = run_view_loop(scene->scene, settings, console);
        if (!camera) return fail(camera.error());
        record.azimuth = camera->azimuth;
        record.elevation = camera->elevation;
        record.zoom = camera->zoom;
        copy_options_out(record, out);
        return true;
    });
}

}  // extern "C"
