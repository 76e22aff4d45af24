#include "quillmont-terminal/options.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "quillmont-platform/env.hpp"
#include "quillmont-terminal/utf8.hpp"

namespace quillmont::viewer {
namespace {

constexpr std::uint32_t kMaxImageSide = 8192;

std::optional<double> finite(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> image_side(std::uint32_t value) {
    if (value == 0) return std::nullopt;
    return value < kMaxImageSide ? value : kMaxImageSide;
}

// The White_Space property of Unicode.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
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
    settings.zoom = record.zoom > 0.0 && std::isfinite(record.zoom) ? std::clamp(record.zoom, 1.0 / kZoomRange, kZoomRange) : 1.0;
    settings.y_up = record.y_up == 1;
    settings.edges = (record.hide_edges & 1u) == 0;
    if (record.graphics != nullptr) {
        settings.mode = parse_graphics_mode(utf8_lossy(std::string_view(record.graphics)));
    }
    return settings;
}

GraphicsMode parse_graphics_mode(std::string_view text) {
    // Only the three ASCII names match, so the trimmed text is decoded just far enough to
    // find its ends.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Step step = utf8_step(text.substr(begin));
        if (!is_white_space(step.character) || !step.valid) break;
        begin += step.length;
    }
    std::size_t end = begin;
    std::size_t content_end = begin;
    while (end < text.size()) {
        const Utf8Step step = utf8_step(text.substr(end));
        end += step.length;
        if (!step.valid || !is_white_space(step.character)) content_end = end;
    }
    std::string word(text.substr(begin, content_end - begin));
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
    if (!value || !utf8_valid(*value)) return GraphicsMode::Auto;
    return parse_graphics_mode(*value);
}

}  // namespace quillmont::viewer
