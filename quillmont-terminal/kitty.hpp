#pragma once
// Kitty graphics protocol: the frame's RGB bytes, deflated at level 1, base64 in chunks of
// 4096 characters; every chunk asks for no reply (q=2).

#include <cstdint>
#include <span>
#include <string>

#include "quillmont-platform/base64.hpp"
#include "quillmont-terminal/frame.hpp"

namespace quillmont::viewer {

// placement: image id 1, placement id 1 and the cursor left in place, so that each new
// frame replaces the previous image (the interactive loop).
std::string encode_kitty(const RenderedFrame& frame, bool placement);

// RFC 4648 base64 with '=' padding.
using platform::base64_encode;

}  // namespace quillmont::viewer
