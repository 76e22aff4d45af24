// The document layout: header, preamble with the format version, then the sections in any
// order up to TShapes and the root reference.

#include <array>

#include <fmt/format.h>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/locations.hpp"
#include "quillmont-brep-file/read_try.hpp"

namespace quillmont::brep_file {

namespace {

constexpr std::array<std::string_view, 9> kSectionNames = {
    "Locations", "Curve2ds",       "Curves", "Polygon3D", "Polygons", "PolygonOnTriangulations",
    "Surfaces",  "Triangulations", "TShapes"};

bool is_section_name(std::string_view text) {
    for (std::string_view name : kSectionNames) {
        if (text == name) return true;
    }
    return false;
}

// "V3", "V1," or "V2,,": the version it names, if any.
std::optional<std::uint32_t> version_word(std::string_view text) {
    if (text.empty() || text[0] != 'V') return std::nullopt;
    text.remove_prefix(1);
    while (!text.empty() && text.back() == ',') text.remove_suffix(1);
    const auto value = parse_unsigned(text);
    if (!value || *value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

ReadResult<std::uint64_t> read_section_count(TokenCursor& cursor, std::string_view label) {
    QM_TRY_ASSIGN(count, read_count(cursor, label));
    return static_cast<std::uint64_t>(count);
}

}  // namespace

ReadResult<std::vector<SurfaceRecord>> read_surface_table(TokenCursor& cursor,
                                                          std::uint64_t count) {
    std::vector<SurfaceRecord> table;
    for (std::uint64_t i = 0; i < count; ++i) {
        QM_TRY_ASSIGN(record, read_surface_record(cursor));
        table.push_back(std::move(record));
    }
    return table;
}

ReadResult<BrepDocument> parse_brep_document(std::string_view text) {
    TokenCursor cursor = tokenize_brep_text(text);
    QM_TRY_ASSIGN(header, read_token(cursor, "the header"));
    if (header.text != "CASCADE" && header.text != "DBRep_DrawableShape") {
        return tl::unexpected(fmt::format("`{}` does not begin a .brep file", header.text));
    }

    BrepDocument document;
    while (const BrepToken* token = cursor.peek()) {
        if (is_section_name(token->text)) break;
        if (auto version = version_word(token->text)) document.version = *version;
        ++cursor.position;
    }

    while (const BrepToken* token = cursor.peek()) {
        const BrepToken section = *token;
        ++cursor.position;
        if (section.text == "Locations") {
            QM_TRY_ASSIGN(count, read_section_count(cursor, "the location count"));
            QM_TRY_ASSIGN(table, read_locations(cursor, count));
            document.locations = std::move(table);
        } else if (section.text == "Curve2ds" || section.text == "Curves") {
            const bool is_3d = section.text == "Curves";
            QM_TRY_ASSIGN(count, read_section_count(cursor, "the curve count"));
            QM_TRY_ASSIGN(table, read_curve_table(cursor, count, is_3d));
            (is_3d ? document.curves : document.curves2d) = std::move(table);
        } else if (section.text == "Polygon3D") {
            QM_TRY_ASSIGN(count, read_section_count(cursor, "the polygon count"));
            QM_TRY_ASSIGN(table, read_polygons3d(cursor, count));
            document.polygons3d = std::move(table);
        } else if (section.text == "Polygons") {
            QM_TRY_ASSIGN(count, read_section_count(cursor, "a count"));
            if (count != 0) {
                return tl::unexpected(fmt::format(
                    "line {}: this file carries {} two-dimensional polygons, which are not read",
                    section.line, count));
            }
        } else if (section.text == "PolygonOnTriangulations") {
            QM_TRY_ASSIGN(count, read_section_count(cursor, "the polygon count"));
            QM_TRY_ASSIGN(table, read_polygons_on_triangulations(cursor, count));
            document.polygons_on_triangulations = std::move(table);
        } else if (section.text == "Surfaces") {
            QM_TRY_ASSIGN(count, read_section_count(cursor, "the surface count"));
            QM_TRY_ASSIGN(table, read_surface_table(cursor, count));
            document.surfaces = std::move(table);
        } else if (section.text == "Triangulations") {
            QM_TRY_ASSIGN(count, read_section_count(cursor, "the triangulation count"));
            QM_TRY_ASSIGN(table, read_triangulations(cursor, count, document.version));
            document.triangulations = std::move(table);
        } else if (section.text == "TShapes") {
            QM_TRY_ASSIGN(count, read_section_count(cursor, "the shape count"));
            QM_TRY_ASSIGN(shapes, parse_brep_shapes(cursor, count, document.version));
            if (shapes.empty()) return tl::unexpected(std::string("no shapes in this file"));
            document.shapes = std::move(shapes);
            document.root = read_root_shape(cursor, count);
            return document;
        } else {
            return tl::unexpected(
                fmt::format("line {}: `{}` is not a table this knows", section.line, section.text));
        }
    }
    return tl::unexpected(std::string("no shapes in this file"));
}

}  // namespace quillmont::brep_file
