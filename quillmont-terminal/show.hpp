#pragma once
// One picture of a scene at the cursor and a status line under it, sized for the terminal
// and the graphics mode and written in one piece.

#include <cstdint>
#include <string>

#include "quillmont-platform/console.hpp"
#include "quillmont-terminal/options.hpp"
#include "quillmont-terminal/probe.hpp"
#include "quillmont-terminal/scene.hpp"

namespace quillmont::viewer {

struct ImageSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The image size of one picture in a window (blocks: one pixel per column, two per row).
ImageSize show_image_size(const ViewSettings& settings, GraphicsMode mode, const WindowSize& window,
                          const TerminalCaps& caps);

// 1234567 as "1,234,567".
std::string digits_grouped(std::uint64_t n);

// Draws the scene from the given angles (degrees) in the mode of the caps; the only error is
// that of the write.
platform::IoResult show_frame(const ViewerScene& scene, const ViewSettings& settings, TerminalIo& io,
                              const TerminalCaps& caps, double azimuth, double elevation);

}  // namespace quillmont::viewer
