#pragma once
// DEC sixel image of a frame: palette indices map one to one onto colour registers.

#include <string>

#include "quillmont-terminal/frame.hpp"

namespace quillmont::viewer {

// transparent_background: colour 0 is neither defined nor drawn, so the terminal's own
// background shows (one-frame show); clear, every pixel is painted (interactive loop).
// threads: workers for the bands, 0 for the machine's parallelism; the bytes do not depend on it.
std::string encode_sixel(const RenderedFrame& frame, bool transparent_background, unsigned threads = 0);

}  // namespace quillmont::viewer
