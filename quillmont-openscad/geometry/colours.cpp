// Colours: the names, the web names and the hex forms a color module reads.
#include "quillmont-openscad/geometry/collector.hpp"

#include <array>
#include <cmath>
#include <string>

namespace quillmont::openscad::solids_detail {

// Turns the colour argument of a node into a ScadColour. A string is lowered and tried in turn as
// a name in the short table, a name in the web table, the word "transparent" and a hex form, and
// the first match wins. A list is read channel by channel instead. The alpha argument is read
// first, so a colour that carries its own alpha replaces it. Channels end up as floats where 1 is
// full strength, whichever table or form they came from.
struct NamedColour {
    std::string_view name;
    float r, g, b;
};
// Searched from end to end, so the order is free. It is tried before the web table, so a name put
// in both would take its value from here. Names must be lowercase, because the text compared with
// them has been lowered.
constexpr NamedColour kColours[] = {
    {"red", 1, 0, 0},
    {"blue", 0, 0, 1},
    {"cyan", 0, 1, 1},
    {"gray", 0.5f, 0.5f, 0.5f},
    {"grey", 0.5f, 0.5f, 0.5f},
    {"pink", 1, 0.75f, 0.8f},
    {"gold", 1, 0.84f, 0},
    {"green", 0, 0.5f, 0},
    {"white", 1, 1, 1},
    {"black", 0, 0, 0},
    {"brown", 0.65f, 0.16f, 0.16f},
    {"yellow", 1, 1, 0},
    {"orange", 1, 0.65f, 0},
    {"purple", 0.5f, 0, 0.5f},
    {"silver", 0.75f, 0.75f, 0.75f},
    {"magenta", 1, 0, 1},
};

// The other colour names of the web that the language reads, in bytes.
struct WebColour {
    std::string_view name;
    std::uint8_t r, g, b;
};
// Must stay sorted by name in plain character order, since the lookup is a binary search: a row
// out of place can make its own name or others impossible to find. So "darkgray", "darkgreen" and
// "darkgrey" stand in that order, the two spellings of one grey apart. Names must be lowercase
// here too.
constexpr WebColour kWebColours[] = {
    {"aliceblue", 240, 248, 255},
    {"antiquewhite", 250, 235, 215},
    {"aqua", 0, 255, 255},
    {"aquamarine", 127, 255, 212},
    {"azure", 240, 255, 255},
    {"beige", 245, 245, 220},
    {"bisque", 255, 228, 196},
    {"blanchedalmond", 255, 235, 205},
    {"blueviolet", 138, 43, 226},
    {"burlywood", 222, 184, 135},
    {"cadetblue", 95, 158, 160},
    {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30},
    {"coral", 255, 127, 80},
    {"cornflowerblue", 100, 149, 237},
    {"cornsilk", 255, 248, 220},
    {"crimson", 220, 20, 60},
    {"darkblue", 0, 0, 139},
    {"darkcyan", 0, 139, 139},
    {"darkgoldenrod", 184, 134, 11},
    {"darkgray", 169, 169, 169},
    {"darkgreen", 0, 100, 0},
    {"darkgrey", 169, 169, 169},
    {"darkkhaki", 189, 183, 107},
    {"darkmagenta", 139, 0, 139},
    {"darkolivegreen", 85, 107, 47},
    {"darkorange", 255, 140, 0},
    {"darkorchid", 153, 50, 204},
    {"darkred", 139, 0, 0},
    {"darksalmon", 233, 150, 122},
    {"darkseagreen", 143, 188, 143},
    {"darkslateblue", 72, 61, 139},
    {"darkslategray", 47, 79, 79},
    {"darkslategrey", 47, 79, 79},
    {"darkturquoise", 0, 206, 209},
    {"darkviolet", 148, 0, 211},
    {"deeppink", 255, 20, 147},
    {"deepskyblue", 0, 191, 255},
    {"dimgray", 105, 105, 105},
    {"dimgrey", 105, 105, 105},
    {"dodgerblue", 30, 144, 255},
    {"firebrick", 178, 34, 34},
    {"floralwhite", 255, 250, 240},
    {"forestgreen", 34, 139, 34},
    {"fuchsia", 255, 0, 255},
    {"gainsboro", 220, 220, 220},
    {"ghostwhite", 248, 248, 255},
    {"goldenrod", 218, 165, 32},
    {"greenyellow", 173, 255, 47},
    {"honeydew", 240, 255, 240},
    {"hotpink", 255, 105, 180},
    {"indianred", 205, 92, 92},
    {"indigo", 75, 0, 130},
    {"ivory", 255, 255, 240},
    {"khaki", 240, 230, 140},
    {"lavender", 230, 230, 250},
    {"lavenderblush", 255, 240, 245},
    {"lawngreen", 124, 252, 0},
    {"lemonchiffon", 255, 250, 205},
    {"lightblue", 173, 216, 230},
    {"lightcoral", 240, 128, 128},
    {"lightcyan", 224, 255, 255},
    {"lightgoldenrodyellow", 250, 250, 210},
    {"lightgray", 211, 211, 211},
    {"lightgreen", 144, 238, 144},
    {"lightgrey", 211, 211, 211},
    {"lightpink", 255, 182, 193},
    {"lightsalmon", 255, 160, 122},
    {"lightseagreen", 32, 178, 170},
    {"lightskyblue", 135, 206, 250},
    {"lightslategray", 119, 136, 153},
    {"lightslategrey", 119, 136, 153},
    {"lightsteelblue", 176, 196, 222},
    {"lightyellow", 255, 255, 224},
    {"lime", 0, 255, 0},
    {"limegreen", 50, 205, 50},
    {"linen", 250, 240, 230},
    {"maroon", 128, 0, 0},
    {"mediumaquamarine", 102, 205, 170},
    {"mediumblue", 0, 0, 205},
    {"mediumorchid", 186, 85, 211},
    {"mediumpurple", 147, 112, 219},
    {"mediumseagreen", 60, 179, 113},
    {"mediumslateblue", 123, 104, 238},
    {"mediumspringgreen", 0, 250, 154},
    {"mediumturquoise", 72, 209, 204},
    {"mediumvioletred", 199, 21, 133},
    {"midnightblue", 25, 25, 112},
    {"mintcream", 245, 255, 250},
    {"mistyrose", 255, 228, 225},
    {"moccasin", 255, 228, 181},
    {"navajowhite", 255, 222, 173},
    {"navy", 0, 0, 128},
    {"oldlace", 253, 245, 230},
    {"olive", 128, 128, 0},
    {"olivedrab", 107, 142, 35},
    {"orangered", 255, 69, 0},
    {"orchid", 218, 112, 214},
    {"palegoldenrod", 238, 232, 170},
    {"palegreen", 152, 251, 152},
    {"paleturquoise", 175, 238, 238},
    {"palevioletred", 219, 112, 147},
    {"papayawhip", 255, 239, 213},
    {"peachpuff", 255, 218, 185},
    {"peru", 205, 133, 63},
    {"plum", 221, 160, 221},
    {"powderblue", 176, 224, 230},
    {"rebeccapurple", 102, 51, 153},
    {"rosybrown", 188, 143, 143},
    {"royalblue", 65, 105, 225},
    {"saddlebrown", 139, 69, 19},
    {"salmon", 250, 128, 114},
    {"sandybrown", 244, 164, 96},
    {"seagreen", 46, 139, 87},
    {"seashell", 255, 245, 238},
    {"sienna", 160, 82, 45},
    {"skyblue", 135, 206, 235},
    {"slateblue", 106, 90, 205},
    {"slategray", 112, 128, 144},
    {"slategrey", 112, 128, 144},
    {"snow", 255, 250, 250},
    {"springgreen", 0, 255, 127},
    {"steelblue", 70, 130, 180},
    {"tan", 210, 180, 140},
    {"teal", 0, 128, 128},
    {"thistle", 216, 191, 216},
    {"tomato", 255, 99, 71},
    {"turquoise", 64, 224, 208},
    {"violet", 238, 130, 238},
    {"wheat", 245, 222, 179},
    {"whitesmoke", 245, 245, 245},
    {"yellowgreen", 154, 205, 50},
};

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa": the channels in 0 ... 1, alpha last.
std::optional<std::array<float, 4>> hex_colour(std::string_view text) {
    if (text.empty() || text[0] != '#') return std::nullopt;
    const std::string_view digits = text.substr(1);
    const std::size_t n = digits.size();
    // The digit count alone tells the form, so any other length is refused before a digit is read.
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
    // Gives 0 to 15 for a hex digit and -1 for anything else, which makes the whole text fail
    // below.
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Alpha starts opaque, because the forms with 3 or 6 digits never write the fourth slot.
    std::array<float, 4> out{0, 0, 0, 1};
    const std::size_t width = n <= 4 ? 1 : 2;
    // One pass per channel: 3 digits of width 1 or 6 of width 2 make three passes, 4 or 8 make
    // four, so i stays inside the array.
    for (std::size_t i = 0; i * width < n; ++i) {
        int v = 0;
        for (std::size_t j = 0; j < width; ++j) {
            const int d = value(digits[i * width + j]);
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        // A single digit stands for itself doubled, and d * 16 + d is d * 17. In "#f80" the 8
        // becomes 136, the same as "88", and f becomes 255, so full strength still reaches 1.
        if (width == 1) v *= 17;
        out[i] = static_cast<float>(v) / 255.0f;
    }
    return out;
}

ScadColour parse_scad_colour(const ScadNode& node, std::string* unknown) {
    ScadColour k;
    k.alpha = static_cast<float>(number_arg(node, "alpha", 1, 1.0));
    const ScadValue* c = arg_value(node, "c", 0);
    if (c && c->is_string()) {
        // A copy is lowered, so the message below can quote the text as it was written. Only A to
        // Z change, whatever the locale.
        std::string lower = c->as_string();
        for (char& ch : lower) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        for (const NamedColour& n : kColours) {
            if (n.name == lower) {
                k.colour_set = true;
                k.r = n.r;
                k.g = n.g;
                k.b = n.b;
            }
        }
        if (!k.colour_set) {
            const auto web = std::lower_bound(
                std::begin(kWebColours), std::end(kWebColours), lower,
                [](const WebColour& w, const std::string& name) { return w.name < name; });
            // The search stops at the first name not less than the text, which need not be equal:
            // "blu" lands on "blueviolet". The end test comes first because a text after
            // "yellowgreen" has no row to read.
            if (web != std::end(kWebColours) && web->name == lower) {
                k.colour_set = true;
                k.r = static_cast<float>(web->r) / 255.0f;
                k.g = static_cast<float>(web->g) / 255.0f;
                k.b = static_cast<float>(web->b) / 255.0f;
            } else if (lower == "transparent") {
                k.colour_set = true;
                // Replaces even an alpha argument given beside the name.
                k.alpha = 0.0f;
            } else if (const auto hex = hex_colour(lower)) {
                k.colour_set = true;
                k.r = (*hex)[0];
                k.g = (*hex)[1];
                k.b = (*hex)[2];
                // The size counts the '#', so 5 and 9 are the forms with alpha digits. The shorter
                // forms keep the alpha argument rather than the 1 that hex_colour fills in.
                if (lower.size() == 5 || lower.size() == 9) k.alpha = (*hex)[3];
            } else if (unknown) {
                *unknown = fmt::format(
                    "color: \"{}\" is no colour name or #hex form, so it sets "
                    "no colour",
                    c->as_string());
            }
        }
    } else if (c && c->is_list()) {
        const ScadList& l = c->as_list();
        // Set for a list of any length, even an empty one.
        k.colour_set = true;
        k.r = static_cast<float>(item(l, 0, 1.0));
        k.g = static_cast<float>(item(l, 1, 1.0));
        k.b = static_cast<float>(item(l, 2, 1.0));
        // A numeric fourth item overrides the alpha argument; without one, the argument stands.
        // The size is tested before the item is touched.
        if (l.size() >= 4 && l[3].is_number()) k.alpha = static_cast<float>(l[3].as_number());
    }
    return k;
}

}  // namespace quillmont::openscad::solids_detail
