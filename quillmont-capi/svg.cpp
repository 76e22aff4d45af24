// SVG line drawings of one node or of the whole scene, written to a file or handed out as the
// document's last SVG text: the option record's checks and its mapping onto the drawing.

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont-svg/drawing.hpp"
#include "quillmont-svg/svg_writer.hpp"
#include "quillmont/utf8.hpp"

// Turns a host's option record into an SVG line drawing of one node or the whole scene. Both
// outputs go through draw, which validates the record with read_options, renders while holding a
// SourceUse and returns either the text or a failure message. The file path writes that text out;
// the text path parks it in the document, one slot per calling thread, and returns a pointer into
// the slot. Failures travel as values up to those two functions, which store them as the last
// error.
static_assert(sizeof(QuillmontSvgOptions) == 88, "the record's layout is part of the interface");

namespace quillmont::capi {

namespace svg_detail {

constexpr std::uint32_t kRecordSize = 88;
// Not a colour a host would need: rgb_of ignores the top byte, so white can be given as
// 0x00FFFFFF.
constexpr std::uint32_t kNoBackground = 0xFFFFFFFFu;

struct DrawingSettings {
    SvgView view;
    SvgPage page;
    SvgStroke stroke;
    SvgLineKinds kinds;
};

// Each cast keeps the low 8 bits after the shift: 0xFF8000 gives 255, 128, 0.
SvgRgb rgb_of(std::uint32_t color) {
    return {static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
            static_cast<std::uint8_t>(color)};
}

// The settings of a checked record, or the message of the first check that fails.
tl::expected<DrawingSettings, std::string> read_options(const QuillmontSvgOptions* options) {
    if (options == nullptr) return tl::unexpected(std::string("svg: no options given"));
    // Only the size is read before it is known to cover the whole record.
    std::uint32_t size = 0;
    // Works because size is the first field of the record.
    std::memcpy(&size, options, sizeof size);
    // A longer record comes from a host built against a later form: its first 88 bytes are
    // this form's fields, and the rest is not read.
    if (size < kRecordSize) {
        return tl::unexpected(
            fmt::format("svg: size is {}, less than the {} of QuillmontSvgOptions -- call "
                        "quillmont_svg_options_init first",
                        size, kRecordSize));
    }
    const QuillmontSvgOptions& o = *options;
    // Angles need only be finite; negative ones and full turns pass.
    for (const auto& [name, value] :
         {std::pair{"azimuth", o.azimuth}, std::pair{"elevation", o.elevation}}) {
        if (!std::isfinite(value))
            return tl::unexpected(fmt::format("svg: {} must be a number", name));
    }
    const std::pair<const char*, double> lengths[] = {
        {"fov", o.fov},       {"width", o.width},         {"height", o.height},
        {"margin", o.margin}, {"tolerance", o.tolerance}, {"stroke_width", o.stroke_width}};
    for (const auto& [name, value] : lengths) {
        // The finite test is needed beside the comparison, because NaN < 0.0 is false and would
        // pass.
        if (!std::isfinite(value) || value < 0.0) {
            return tl::unexpected(fmt::format("svg: {} must be a number of 0 or more", name));
        }
    }
    // 0 and the range from 1 to 179 pass, both ends included; 0.5 is refused.
    if (o.fov > 179.0 || (o.fov > 0.0 && o.fov < 1.0)) {
        return tl::unexpected(
            std::string("svg: fov must be 0 (orthographic) or between 1 and 179 degrees"));
    }
    // QUILLMONT_SVG_FLATTEN alone is not enough, as it selects no lines. Unknown bits are ignored.
    if ((o.flags & (QUILLMONT_SVG_EDGES | QUILLMONT_SVG_CURVES | QUILLMONT_SVG_ISOCURVES)) == 0) {
        return tl::unexpected(
            std::string("svg: flags name no line set -- QUILLMONT_SVG_EDGES, CURVES or ISOCURVES"));
    }
    if (o.up > 1) return tl::unexpected(std::string("svg: up must be 0 (Z) or 1 (Y)"));

    DrawingSettings s;
    s.view = SvgView{o.azimuth, o.elevation, o.fov, o.up == 1};
    // A width, height, tolerance or stroke width of 0 asks for the default. The margin has none: 0
    // stays 0.
    s.page.width = o.width > 0.0 ? o.width : 1000.0;
    s.page.height = o.height > 0.0 ? o.height : 1000.0;
    s.page.margin = o.margin;
    s.page.tolerance = o.tolerance > 0.0 ? o.tolerance : 0.1;
    // Without this assignment the background keeps its default state.
    if (o.background_color != kNoBackground) s.page.background = rgb_of(o.background_color);
    s.page.flatten = (o.flags & QUILLMONT_SVG_FLATTEN) != 0;
    s.stroke.width = o.stroke_width > 0.0 ? o.stroke_width : 1.0;
    s.stroke.color = rgb_of(o.stroke_color);
    s.kinds =
        SvgLineKinds{(o.flags & QUILLMONT_SVG_EDGES) != 0, (o.flags & QUILLMONT_SVG_CURVES) != 0,
                     (o.flags & QUILLMONT_SVG_ISOCURVES) != 0};
    return s;
}

// The SVG text of the node's drawing (node mode) or of the scene's, or the failure message.
tl::expected<std::string, std::string> draw(const QuillmontDocument* document,
                                            std::optional<std::uint32_t> node,
                                            const QuillmontSvgOptions* options) {
    // Comes first because the document is dereferenced further down.
    if (document == nullptr) return tl::unexpected(std::string("svg: no scene given"));
    auto settings = read_options(options);
    if (!settings) return tl::unexpected(std::move(settings.error()));
    const Document& doc = *doc_of(document);
    // Held through rendering, which reads the scene's source.
    const SourceUse use(doc);
    if (!node) {
        return write_svg_document(render_scene_svg(doc.scene, settings->view, settings->kinds,
                                                   settings->stroke, settings->page));
    }
    auto drawing = render_node_svg(doc.scene, *node, settings->view, settings->kinds,
                                   settings->stroke, settings->page);
    if (!drawing) return tl::unexpected(std::move(drawing.error()));
    return write_svg_document(*drawing);
}

// The path is checked before any drawing is made, and the file is written only after the drawing
// has succeeded, so a bad option record leaves an existing file untouched.
bool draw_to_file(const QuillmontDocument* document, std::optional<std::uint32_t> node,
                  const char* path, const QuillmontSvgOptions* options) {
    if (path == nullptr || !is_valid_utf8(path)) {
        set_last_error_str("svg: no path given");
        return false;
    }
    auto text = draw(document, node, options);
    if (!text) {
        set_last_error(std::move(text.error()));
        return false;
    }
    const auto written = write_svg_file(path, *text);
    if (!written) {
        // A write error is reported with the path and the system's message; other kinds use the
        // general text.
        const auto* failure = std::get_if<CoreError::WriteError>(&written.error().kind);
        set_last_error(failure ? fmt::format("svg: {}: {}", path, failure->error.message())
                               : core_error_display(written.error()));
        return false;
    }
    return true;
}

// The returned text belongs to the document and lasts until the same thread asks this document for
// its next text; other threads use other slots. A failed call returns null and leaves the earlier
// text in place.
const char* draw_to_text(QuillmontDocument* document, std::optional<std::uint32_t> node,
                         const QuillmontSvgOptions* options) {
    auto text = draw(document, node, options);
    if (!text) {
        set_last_error(std::move(text.error()));
        return nullptr;
    }
    // The host reads a C string, which would end early at an embedded NUL.
    if (text->find('\0') != std::string::npos) {
        set_last_error_str("svg: the text holds a NUL");
        return nullptr;
    }
    // The string lives on the heap, so its address holds even when svg_texts rearranges its slots.
    auto held = std::make_unique<std::string>(std::move(*text));
    Document& doc = *doc_of(document);
    std::unique_ptr<std::string> replaced;  // freed outside the lock
    const std::lock_guard lock(doc.svg_text_mutex);
    std::unique_ptr<std::string>& slot = doc.svg_texts[std::this_thread::get_id()];
    replaced = std::exchange(slot, std::move(held));
    return slot->c_str();
}

}  // namespace svg_detail

}  // namespace quillmont::capi

extern "C" {

namespace qsvg = quillmont::capi::svg_detail;

// Writes a record that read_options accepts as it stands. The caller must provide room for the
// whole record, since its old size is not looked at.
QUILLMONT_API void quillmont_svg_options_init(QuillmontSvgOptions* options) {
    qc::enter();
    if (options == nullptr) return;
    // The reserved word is left as the caller had it.
    options->size = qsvg::kRecordSize;
    options->up = 0;
    options->azimuth = -50.0;
    options->elevation = 28.0;
    options->fov = 0.0;
    // Zero width and height become 1000 each when the record is read.
    options->width = 0.0;
    options->height = 0.0;
    options->margin = 0.05;
    options->tolerance = 0.1;
    options->stroke_width = 1.0;
    options->stroke_color = 0;
    options->background_color = qsvg::kNoBackground;
    options->flags = QUILLMONT_SVG_EDGES;
}

QUILLMONT_API bool quillmont_node_svg(QuillmontDocument* document, uint32_t node, const char* path,
                                      const QuillmontSvgOptions* options) {
    qc::enter("node_svg", document);
    return qc::guarded<bool>(
        false, [&] { return qsvg::draw_to_file(document, node, path, options); }, true);
}

QUILLMONT_API bool quillmont_scene_svg(QuillmontDocument* document, const char* path,
                                       const QuillmontSvgOptions* options) {
    qc::enter("scene_svg", document);
    return qc::guarded<bool>(
        false, [&] { return qsvg::draw_to_file(document, std::nullopt, path, options); }, true);
}

QUILLMONT_API const char* quillmont_node_svg_text(QuillmontDocument* document, uint32_t node,
                                                  const QuillmontSvgOptions* options) {
    qc::enter("node_svg_text", document);
    return qc::guarded<const char*>(
        nullptr, [&] { return qsvg::draw_to_text(document, node, options); }, true);
}

// Shares the thread's slot with quillmont_node_svg_text, so asking for the scene's text frees the
// node text that this thread got before.
QUILLMONT_API const char* quillmont_scene_svg_text(QuillmontDocument* document,
                                                   const QuillmontSvgOptions* options) {
    qc::enter("scene_svg_text", document);
    return qc::guarded<const char*>(
        nullptr, [&] { return qsvg::draw_to_text(document, std::nullopt, options); }, true);
}

}  // extern "C"
