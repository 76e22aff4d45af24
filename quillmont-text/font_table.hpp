#pragma once
// Finding a font: by file path, by family and style among the system's fonts, or the embedded
// fallback. The system table is built once per process, on the first lookup by name.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillmont::text {

struct FontLocation {
    std::string path;
    std::uint32_t face = 0;
};

// Keys are lower-cased: "family|style" and "family" alone. The family-only key goes to the
// face whose style is "regular" when the family has one, else to the first face found.
const std::unordered_map<std::string, FontLocation>& system_font_table();
// The table that a list of font files gives (the system table is this over the font folders).
std::unordered_map<std::string, FontLocation> font_table_of(const std::vector<std::string>& files);

struct ResolvedFont {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint32_t face = 0;
};

enum class FontPaths : std::uint8_t { Allowed, Refused };
// A path (with a ttf, otf or ttc extension) when allowed and it reads and parses; else the
// family and the "style=" part of "Family:style=Style" looked up in the system table; else the
// fallback font. Never fails.
ResolvedFont resolve_font(const std::string& font, FontPaths paths);

}  // namespace quillmont::text
