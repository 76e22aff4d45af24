#pragma once
// The host's viewer options reduced to the settings the viewer reads, and the graphics mode
// with its names and the QUILLMONT_TERMINAL_GRAPHICS variable.

#include <cstdint>
#include <optional>
#include <string_view>

#include "quillmont_viewer.h"

namespace quillmont::viewer {

using ViewerOptions = quillmont_viewer_options;

enum class GraphicsMode : std::uint8_t { Sixel = 0, Kitty = 1, Blocks = 2, Auto = 255 };

// "sixel", "kitty", "blocks"; "auto" for Auto.
std::string_view graphics_mode_name(GraphicsMode mode);

// How far a view zooms in or out of the fitted view: beyond it the picture is a blur or a dot,
// and further steps would end in a zero or infinite zoom (and a NaN pan).
inline constexpr double kZoomRange = 1e6;

struct ViewSettings {
    std::optional<double> azimuth;
    std::optional<double> elevation;
    std::optional<std::uint32_t> width;   // at most 8192
    std::optional<std::uint32_t> height;  // at most 8192
    double zoom = 1.0;  // within 1 / kZoomRange .. kZoomRange
    bool y_up = false;
    bool edges = true;
    GraphicsMode mode = GraphicsMode::Auto;
};

// The record must be complete (as copied in by the C interface); graphics is read up to its
// NUL.
ViewSettings parse_viewer_options(const ViewerOptions& record);

// Trimmed of Unicode white space and compared without ASCII case; anything else is Auto.
GraphicsMode parse_graphics_mode(std::string_view text);

// The given mode, or for Auto the one QUILLMONT_TERMINAL_GRAPHICS names (Auto when unset,
// not UTF-8 or not a mode).
GraphicsMode graphics_mode_from_env(GraphicsMode mode);

}  // namespace quillmont::viewer
