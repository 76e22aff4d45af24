/*
 * Reduces the host's raw option record to settings with checked ranges, where unusable numbers
 * become absent or a default instead of an error. The graphics word in the record and the
 * environment variable go through the same parser, and graphics_mode_from_env consults the
 * variable just when the mode is still Auto.
 */
#include "quillmont-terminal/options.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "quillmont-platform/env.hpp"
#include "quillmont-platform/unicode_space.hpp"
#include "quillmont-terminal/frame.hpp"
#include "quillmont-terminal/utf8.hpp"

namespace quillmont::viewer {
namespace {

// The default record holds NaN for angles that were not set; they become absent here, as
// infinities do.
std::optional<double> finite(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Zero means no size was given; 10000 is cut to kMaxImageSide.
std::optional<std::uint32_t> image_side(std::uint32_t value) {
    if (value == 0) return std::nullopt;
    return value < kMaxImageSide ? value : kMaxImageSide;
}

}  // namespace

std::string_view graphics_mode_name(GraphicsMode mode) {
    switch (mode) {
        case GraphicsMode::Sixel: return "sixel";
        case GraphicsMode::Kitty: return "kitty";
        case GraphicsMode::Blocks: return "blocks";
        case GraphicsMode::Auto: break;
    }
    return "auto";
}

ViewSettings parse_viewer_options(const ViewerOptions& record) {
    ViewSettings settings;
    settings.azimuth = finite(record.azimuth);
    settings.elevation = finite(record.elevation);
    settings.width = image_side(record.width);
    settings.height = image_side(record.height);
    // NaN fails the comparison, so an unset zoom becomes 1, as do zero, negative and infinite
    // values. A finite 1e9 is clamped to 1e6.
    settings.zoom = record.zoom > 0.0 && std::isfinite(record.zoom) ? std::clamp(record.zoom, 1.0 / kZoomRange, kZoomRange) : 1.0;
    settings.y_up = record.y_up == 1;
    // Only the lowest bit counts: 2 leaves the edges on.
    settings.edges = (record.hide_edges & 1u) == 0;
    if (record.graphics != nullptr) {
        settings.mode = parse_graphics_mode(utf8_lossy(std::string_view(record.graphics)));
    }
    return settings;
}

GraphicsMode parse_graphics_mode(std::string_view text) {
    std::string word(trim_unicode_space(text));
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (word == "sixel") return GraphicsMode::Sixel;
    if (word == "kitty") return GraphicsMode::Kitty;
    if (word == "blocks") return GraphicsMode::Blocks;
    return GraphicsMode::Auto;
}

GraphicsMode graphics_mode_from_env(GraphicsMode mode) {
    if (mode != GraphicsMode::Auto) return mode;
    const auto value = platform::env_var("QUILLMONT_TERMINAL_GRAPHICS");
    if (!value || !is_valid_utf8(*value)) return GraphicsMode::Auto;
    return parse_graphics_mode(*value);
}

}  // namespace quillmont::viewer
