#pragma once
// The interactive loop: takes over the terminal's alternate screen, draws the scene and turns
// mouse and keyboard input into camera moves until the user quits. While input arrives it
// draws coarse frames and refines the picture once the input pauses.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "quillmont-platform/console.hpp"
#include "quillmont-terminal/input.hpp"
#include "quillmont-terminal/options.hpp"
#include "quillmont-terminal/probe.hpp"
#include "quillmont-terminal/scene.hpp"
#include "quillmont-terminal/show.hpp"

namespace quillmont::viewer {

struct ViewState {
    double azimuth = -50.0;  // degrees, kept in [-180, 180)
    double elevation = 28.0;  // degrees, kept in [-90, 90]
    double zoom = 1.0;
    double pan_x = 0.0;  // as in RenderCamera
    double pan_y = 0.0;
    bool dragging = false;
    std::uint32_t last_column = 0;
    std::uint32_t last_row = 0;
    bool edges = true;
    // The zoom of the fitted view: input keeps zoom within kZoomRange of it either way.
    double fit_zoom = 1.0;
};

// What turns pointer motion into camera motion: the size of a text cell in image pixels,
// the image's smaller side in pixels, and the window in cells (each at least 1).
struct InputMetrics {
    std::uint32_t cell_width = 10;
    std::uint32_t cell_height = 20;
    double view_size = 1.0;
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
};

enum class InputAction : std::uint8_t { None = 0, Redraw = 1, Refit = 2, Save = 3, Quit = 4 };

struct ViewPreset {
    char key;
    std::string_view name;
    double azimuth;
    double elevation;
};

inline constexpr std::array<ViewPreset, 7> kViewPresets{{
    {'1', "front", -90.0, 0.0},
    {'2', "back", 90.0, 0.0},
    {'3', "left", 180.0, 0.0},
    {'4', "right", 0.0, 0.0},
    {'5', "top", -90.0, 90.0},
    {'6', "bottom", -90.0, -90.0},
    {'7', "iso", -50.0, 28.0},
}};

inline constexpr std::string_view kSetupText = "\x1b[?1049h\x1b[?25l\x1b[2J\x1b[?1002h\x1b[?1006h";
inline constexpr std::string_view kRestoreText = "\x1b[?1006l\x1b[?1002l\x1b[?25h\x1b[?1049l";
inline constexpr std::string_view kHelpText =
    "drag orbit \u00b7 shift/right-drag pan \u00b7 wheel zoom \u00b7 1-7 views \u00b7 f refit \u00b7 e edges "
    "\u00b7 s save \u00b7 q quit";

// The final camera: angles in degrees and the zoom relative to the fitted view.
struct FinalCamera {
    double azimuth = 0.0;
    double elevation = 0.0;
    double zoom = 1.0;
};

// The loop's image size: below the status line, sixel heights in whole bands of six.
ImageSize view_image_size(GraphicsMode mode, const WindowSize& window, const TerminalCaps& caps);

// The metrics of one round: in half-block mode an image pixel is a column wide and half a row
// high, whatever the terminal's cell measures in screen pixels.
InputMetrics input_metrics(GraphicsMode mode, const WindowSize& window, const TerminalCaps& caps);

InputAction apply_input_event(ViewState& state, const InputEvent& event, const InputMetrics& metrics);

// Without a terminal it shows one frame. The terminal is restored on every way out.
tl::expected<FinalCamera, std::string> run_view_loop(const ViewerScene& scene, const ViewSettings& settings,
                                                     TerminalIo& io);

}  // namespace quillmont::viewer
