#pragma once
// The palette layout: 0 background, 1 dark ink, then the shade ramps of the mesh colours,
// then up to 16 flat line colours in the last entries.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quillmont-terminal/scene.hpp"
#include "quillmont-terminal/vec.hpp"

namespace quillmont::viewer {

inline constexpr Rgb kDarkInk{24, 24, 28};
inline constexpr Rgb kLightInk{235, 235, 240};
inline constexpr std::uint8_t kDarkInkIndex = 1;
inline constexpr std::size_t kMaxLineColours = 16;

struct ShadePlan {
    std::vector<std::size_t> remap;  // per scene colour, its shaded-colour slot
    std::vector<Rgb> colours;        // the shaded colours in slot order
    std::vector<Rgb> line_colours;   // at most 16, the light ink first when it is the ink
    std::size_t shades = 6;          // shade levels per shaded colour, 6 to 24
};

// Dark ink for scenes with triangles; otherwise light ink on a dark background (luma < 128).
Rgb scene_ink(const ViewerScene& scene, Rgb background);

ShadePlan make_shade_plan(const ViewerScene& scene, Rgb ink);

// Background, dark ink, the ramps, then (when there are line colours) black fillers up to
// 256 - S entries and the S line colours.
std::vector<Rgb> build_palette(const ShadePlan& plan, Rgb background);

// The palette index of line colour j.
inline std::uint8_t line_colour_index(const ShadePlan& plan, std::size_t j) {
    return static_cast<std::uint8_t>(256 - plan.line_colours.size() + j);
}

}  // namespace quillmont::viewer
