/*
 * Turns a font request into the bytes of a font file and a face index. resolve_font tries the
 * request as a path, then as a name in the system table, and ends with the embedded font. The
 * table keeps only paths and indices, so a font found by name is read from disk again when it is
 * resolved. Both the table and the fallback bytes are function-local statics, built on first use
 * and only read afterwards, so threads can share them.
 */
#include "quillmont-text/font_table.hpp"

#include <algorithm>
#include <filesystem>

#include "quillmont-platform/font_files.hpp"
#include "quillmont-platform/unicode_space.hpp"
#include "quillmont-text/fallback_font.hpp"
#include "quillmont-text/font_face.hpp"
#include "quillmont/unicode_lower.hpp"

namespace quillmont::text {

namespace {

constexpr std::uint16_t kFamilyName = 1;
constexpr std::uint16_t kStyleName = 2;

// Made once and shared: faces only read their bytes, so every thread's faces may use one copy.
std::shared_ptr<const std::vector<std::uint8_t>> fallback() {
    static const auto shared = [] {
        const auto bytes = fallback_font_bytes();
        return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    }();
    return shared;
}

bool font_extension(const std::string& text) {
    // Lower-casing lets "A.TTF" pass as well as "a.ttf".
    const std::string ext = unicode_lower(std::filesystem::path(text).extension().string());
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

}  // namespace

std::unordered_map<std::string, FontLocation> font_table_of(const std::vector<std::string>& files) {
    std::unordered_map<std::string, FontLocation> table;
    // Tells whether the family-only key already points to a regular face, so that a second regular
    // one does not displace the first.
    std::unordered_map<std::string, bool> family_is_regular;
    for (const std::string& path : files) {
        auto read = platform::read_font_file(path);
        if (!read) continue;
        const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
        const std::uint32_t faces = font_face_count(*bytes);
        for (std::uint32_t index = 0; index < faces; ++index) {
            const auto face = FontFace::parse(bytes, index);
            // A face that does not parse ends the whole file; one without a family name is only
            // skipped, as it has no key.
            if (!face) break;
            const auto family_name = face->name(kFamilyName);
            if (!family_name || family_name->empty()) continue;
            const std::string family = unicode_lower(*family_name);
            const auto style_name = face->name(kStyleName);
            const std::string style = style_name && !style_name->empty()
                                          ? unicode_lower(*style_name)
                                          : std::string("regular");
            const FontLocation where{path, index};
            // try_emplace keeps the first entry, so the order of the files decides between
            // duplicates.
            table.try_emplace(family + "|" + style, where);
            const bool regular = style == "regular";
            // If the bold face of a family is met first, the family key points to it until the
            // regular face takes the key over; later faces leave it alone.
            const auto [it, added] = family_is_regular.try_emplace(family, regular);
            if (added) {
                table.try_emplace(family, where);
            } else if (regular && !it->second) {
                // A family-only name means the plain face, wherever the walk met it.
                table[family] = where;
                it->second = true;
            }
        }
    }
    return table;
}

const std::unordered_map<std::string, FontLocation>& system_font_table() {
    // Fonts installed after the first lookup are not seen by this process.
    static const auto table = [] {
        std::vector<std::string> files;
        for (const std::string& folder : platform::font_folders()) {
            auto found = platform::font_files_in(folder);
            files.insert(files.end(), found.begin(), found.end());
        }
        return font_table_of(files);
    }();
    return table;
}

ResolvedFont resolve_font(const std::string& font, FontPaths paths) {
    if (paths == FontPaths::Allowed && font_extension(font)) {
        if (auto read = platform::read_font_file(font)) {
            auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
            // parse takes its own share of the bytes, so they can still be moved into the result.
            // If this fails, the same string is tried as a family name.
            if (FontFace::parse(bytes, 0)) return {std::move(bytes), 0};
        }
    }
    const std::size_t colon = font.find(':');
    // Without a colon the whole string is the family.
    const std::string family =
        unicode_lower(trim_unicode_space(std::string_view(font).substr(0, colon)));
    std::optional<std::string> style;
    if (colon != std::string::npos) {
        std::string_view rest = std::string_view(font).substr(colon + 1);
        // Goes through the colon-separated parts and stops at the first style:
        // "Foo:size=9:style=Bold" gives family "foo" and style "bold". Parts with other keys are
        // skipped.
        while (!style) {
            const std::size_t next = rest.find(':');
            const std::string_view part = rest.substr(0, next);
            const std::size_t eq = part.find('=');
            if (eq != std::string_view::npos) {
                const std::string key = unicode_lower(trim_unicode_space(part.substr(0, eq)));
                if (key == "style") style = unicode_lower(trim_unicode_space(part.substr(eq + 1)));
            }
            if (next == std::string_view::npos) break;
            rest = rest.substr(next + 1);
        }
    }
    if (!family.empty() || style) {
        const auto& table = system_font_table();
        auto it = style ? table.find(family + "|" + *style) : table.end();
        // An unknown style falls back to the family alone, so "Foo:style=Heavy" can still find the
        // plain Foo.
        if (it == table.end()) it = table.find(family);
        if (it != table.end()) {
            // The file may have gone since the table was built; then the fallback font is used.
            if (auto read = platform::read_font_file(it->second.path))
                return {std::make_shared<const std::vector<std::uint8_t>>(std::move(*read)),
                        it->second.face};
        }
    }
    return {fallback(), 0};
}

}  // namespace quillmont::text
