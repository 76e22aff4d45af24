/*
 * Shares out the 256 palette entries between background, dark ink, shaded surface colours and line
 * colours. scene_ink picks the ink, make_shade_plan uses it to decide how many shades a surface
 * colour gets, and build_palette lays the entries out from that plan. Scenes with too many colours
 * are reduced to three levels per channel.
 */
#include "quillmont-terminal/palette.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "quillmont-terminal/numeric.hpp"

namespace quillmont::viewer {
namespace {

constexpr std::size_t kMinShades = 6;
constexpr std::size_t kMaxShades = 24;

// Three levels per channel (0, 1, 2): ((2c + 127) * 1029) >> 18 is round(c / 127.5).
std::uint8_t quantise_level(std::uint8_t c) { return static_cast<std::uint8_t>(((2u * c + 127u) * 1029u) >> 18); }

}  // namespace

Rgb scene_ink(const ViewerScene& scene, Rgb background) {
    // Over shaded triangles the ink is dark whatever the background; otherwise it contrasts with
    // it, so black (luma 0) gets light ink.
    if (!scene.triangles.empty()) return kDarkInk;
    const double luma = 0.299 * background.r + 0.587 * background.g + 0.114 * background.b;
    return luma < 128.0 ? kLightInk : kDarkInk;
}

ShadePlan make_shade_plan(const ViewerScene& scene, Rgb ink) {
    ShadePlan plan;
    if (ink == kLightInk) plan.line_colours.push_back(ink);
    for (const PolylineRecord& record : scene.polylines) {
        if (!colour_word_has_colour(record.colour)) continue;
        const Rgb c = colour_word_rgb(record.colour);
        // Dark ink has its own entry and a light ink was added above, so neither takes a second
        // slot.
        if (c == ink || c == kDarkInk) continue;
        if (std::find(plan.line_colours.begin(), plan.line_colours.end(), c) != plan.line_colours.end()) continue;
        if (plan.line_colours.size() < kMaxLineColours) plan.line_colours.push_back(c);
    }

    // 256 entries less the background and the dark ink.
    const std::size_t budget = 254 - plan.line_colours.size();
    const std::size_t count = std::max<std::size_t>(scene.colours.size(), 1);
    // Without line colours, 10 colours get min(25, 24) = 24 shades and 42 get 6, while 43 would
    // need 258 entries and are quantised.
    if (kMinShades * count <= budget) {
        plan.shades = std::min(budget / count, kMaxShades);
        plan.colours = scene.colours;
        plan.remap.resize(scene.colours.size());
        for (std::size_t i = 0; i < plan.remap.size(); ++i) plan.remap[i] = i;
        return plan;
    }

    // Too many colours for six shades each: 27 quantised colours, slots in order of first use.
    std::unordered_map<std::uint32_t, std::size_t> slots;
    plan.remap.reserve(scene.colours.size());
    for (const Rgb& c : scene.colours) {
        const std::uint8_t qr = quantise_level(c.r), qg = quantise_level(c.g), qb = quantise_level(c.b);
        const std::uint32_t key = qr | (std::uint32_t{qg} << 8) | (std::uint32_t{qb} << 16);
        const auto [it, added] = slots.emplace(key, plan.colours.size());
        if (added) {
            // Levels 0, 1 and 2 become 0, 127 and 255.
            plan.colours.push_back({static_cast<std::uint8_t>(qr * 255 / 2), static_cast<std::uint8_t>(qg * 255 / 2),
                                    static_cast<std::uint8_t>(qb * 255 / 2)});
        }
        plan.remap.push_back(it->second);
    }
    // Divides by the 27 possible colours, not those found, so a full budget of 254 gives 9 shades.
    plan.shades = budget / 27;
    return plan;
}

std::vector<Rgb> build_palette(const ShadePlan& plan, Rgb background) {
    std::vector<Rgb> palette;
    palette.reserve(256);
    palette.push_back(background);
    palette.push_back(kDarkInk);
    // Avoids a division by zero when there is one shade.
    const std::size_t d = plan.shades > 1 ? plan.shades - 1 : 1;
    for (const Rgb& c : plan.colours) {
        for (std::size_t k = 0; k < plan.shades; ++k) {
            // Brightness runs from 0.22 to 1, so the darkest shade keeps some colour: a channel of
            // 200 starts at 44.
            const float f = static_cast<float>(k) / static_cast<float>(d) * 0.78f + 0.22f;
            const auto channel = [f](std::uint8_t v) {
                return static_cast<std::uint8_t>(std::clamp(round_saturate<int>(static_cast<float>(v) * f), 0, 255));
            };
            palette.push_back({channel(c.r), channel(c.g), channel(c.b)});
        }
    }
    const std::size_t lines = plan.line_colours.size();
    if (lines > 0) {
        // Line colours take the last entries of a full 256, so their positions do not depend on
        // the number of shades; the gap is filled with black.
        if (palette.size() < 256 - lines) palette.resize(256 - lines, Rgb{0, 0, 0});
        palette.insert(palette.end(), plan.line_colours.begin(), plan.line_colours.end());
    }
    return palette;
}

}  // namespace quillmont::viewer
