#pragma once
// SVG text of a finished drawing: the camera settled from the view, every group projected, the
// drawing fitted into the canvas, one path element per chained run and per polyline.

#include <string>

#include <tl/expected.hpp>

#include "quillmont-svg/drawing.hpp"
#include "quillmont/scene/core_error.hpp"

namespace quillmont {

// Throws InternalFault for a document with neither camera nor view (no producer makes one).
std::string write_svg_document(const SvgDocument& document);

// "&" "\"" "<" escaped; characters XML cannot hold at all (controls other than tab, line feed
// and carriage return, U+FFFE, U+FFFF, bytes that are not UTF-8) become U+FFFD.
std::string escape_xml(std::string_view text);

// The text into the file at `path`, replaced only once complete; errors carry the path.
tl::expected<void, CoreError> write_svg_file(const std::string& path, const std::string& text);

namespace detail {
// The smallest tolerance a drawing is written with, relative to the larger canvas side: a tiny
// tolerance would otherwise ask for millions of flattened points.
inline constexpr double kSvgMinRelativeTolerance = 1e-6;
}  // namespace detail

}  // namespace quillmont
