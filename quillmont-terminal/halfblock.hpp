#pragma once
// Text-only output: each cell is U+2580 with the upper pixel as 24-bit foreground and the
// lower pixel as background. Rows are separated by CR LF; an odd last pixel row is dropped.

#include <string>

#include "quillmont-terminal/frame.hpp"

namespace quillmont::viewer {

std::string encode_blocks(const RenderedFrame& frame);

}  // namespace quillmont::viewer
