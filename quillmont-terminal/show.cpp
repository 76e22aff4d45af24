/*
 * Draws one still picture of a scene and a status line below it. show_frame reads the window size,
 * settles on a concrete graphics mode, lets show_image_size turn the two into pixel dimensions,
 * then renders, encodes and writes everything with a single write_all call. The size has to be
 * known before the render, since the encoders take the frame's dimensions as they come. Nothing is
 * kept between calls.
 */
#include "quillmont-terminal/show.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quillmont-terminal/camera.hpp"
#include "quillmont-terminal/frame.hpp"
#include "quillmont-terminal/halfblock.hpp"
#include "quillmont-terminal/kitty.hpp"
#include "quillmont-terminal/sixel.hpp"

namespace quillmont::viewer {
namespace {

// Limits only the default width of the pixel modes; a width given in the settings may exceed it.
constexpr std::uint32_t kMaxShowWidth = 800;

// Clamps instead of wrapping: 70,000 x 70,000 is 4,900,000,000, which gives 4,294,967,295 here,
// where a plain 32-bit product would shrink to 605,032,704.
std::uint32_t saturating_product(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t p = a * b;  // both factors are below 2^32
    return p > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(p);
}

// Half away from zero, and never "-0".
double rounded_angle(double degrees) { return std::round(degrees) + 0.0; }

}  // namespace

ImageSize show_image_size(const ViewSettings& settings, GraphicsMode mode, const WindowSize& window,
                          const TerminalCaps& caps) {
    const std::uint64_t columns = window.columns;
    const std::uint64_t rows = window.rows;
    const std::uint64_t rows_below = rows > 3 ? rows - 3 : 0;  // room for the status line and prompt
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (mode == GraphicsMode::Blocks) {
        width = settings.width ? *settings.width : (columns > 21 ? columns - 1 : 20);
        // Applies to a given width too. A window of 10 columns first gets the fallback of 20 and
        // is cut to 10 here; 0 columns end as 1.
        width = std::min<std::uint64_t>(width, std::max<std::uint64_t>(columns, 1));
        // Two pixels per text row: 24 rows leave 21, so 42 pixels. With 3 rows the minimum of 8
        // applies, and the next line cuts it to 6.
        height = settings.height ? *settings.height : (2 * rows_below > 8 ? 2 * rows_below : 8);
        height = std::min<std::uint64_t>(height, rows == 0 ? 2 : 2 * rows);
    } else {
        const std::uint32_t available_width = saturating_product(columns, caps.cell_width);
        const std::uint32_t available_height = saturating_product(rows_below, caps.cell_height);
        width = settings.width ? *settings.width : std::min(available_width, kMaxShowWidth);
        // By default no taller than wide, yet at least four cells high even if the window has less
        // room. Width 800 with 21 free rows of 20 pixels gives 420. Unlike in block mode, given
        // sizes are not cut to the window.
        height = settings.height ? *settings.height
                                 : std::max<std::uint64_t>(std::min<std::uint64_t>(width, available_height),
                                                           saturating_product(4, caps.cell_height));
    }
    // Both fit in 32 bits: every branch is bounded by a 32-bit value.
    return ImageSize{static_cast<std::uint32_t>(std::max<std::uint64_t>(width, 1)),
                     static_cast<std::uint32_t>(std::max<std::uint64_t>(height, 1))};
}

std::string digits_grouped(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes wherever a multiple of three digits is left: for 1234567 before index 1 (6
        // left) and index 4 (3 left). The test i > 0 keeps 123 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

platform::IoResult show_frame(const ViewerScene& scene, const ViewSettings& settings, TerminalIo& io,
                              const TerminalCaps& caps, double azimuth, double elevation) {
    const WindowSize window = io.window_size();
    // Resolved once, up front, so that the size, the encoder and the name in the status line
    // agree.
    const GraphicsMode mode = caps.mode == GraphicsMode::Auto ? GraphicsMode::Sixel : caps.mode;
    const ImageSize size = show_image_size(settings, mode, window, caps);

    RenderCamera camera;
    camera.azimuth_deg = azimuth;
    camera.elevation_deg = elevation;
    camera.zoom = settings.zoom;
    camera.crease_angle_deg = 35.0;
    camera.pixel_scale = 1;
    camera.background = caps.has_background ? caps.background : kDefaultBackground;
    camera.y_up = settings.y_up;
    camera.fit_height = true;
    camera.coarse = false;
    // Outlines of half blocks are too coarse to help; given lines still show.
    camera.edges = settings.edges && (mode != GraphicsMode::Blocks || !scene.polylines.empty());
    const RenderedFrame frame = render_frame(scene, camera, size.width, size.height);

    std::string image;
    switch (mode) {
        case GraphicsMode::Kitty: image = encode_kitty(frame, false); break;
        case GraphicsMode::Blocks: image = encode_blocks(frame); break;
        default: image = encode_sixel(frame, true); break;
    }
    const std::string status = fmt::format(
        "\x1b[2m{} \u00b7 {} triangles \u00b7 az {:.0f} el {:.0f} \u00b7 {:.0f} KB {} \u00b7 {:.0f} ms\x1b[0m",
        scene.title.empty() ? std::string_view("model") : std::string_view(scene.title),
        digits_grouped(scene.triangles.size()), rounded_angle(azimuth), rounded_angle(elevation),
        static_cast<double>(image.size()) / 1024.0, graphics_mode_name(mode), frame.render_ms);

    std::string output;
    // The extra 4 bytes are the two line ends.
    output.reserve(image.size() + status.size() + 4);
    output += image;
    output += "\r\n";
    output += status;
    output += "\r\n";
    return io.write_all(output);
}

}  // namespace quillmont::viewer
