#pragma once
// The font the library carries: Liberation Sans Regular 2.1.5 (SIL Open Font License 1.1),
// embedded at build time, used when no font is named or a named one cannot be read.

#include <cstdint>
#include <span>

namespace quillmont::text {

std::span<const std::uint8_t> fallback_font_bytes();

}  // namespace quillmont::text
