#pragma once
// Base64 text of bytes (the standard alphabet with '=' padding), as terminal graphics and
// embedded file buffers carry them.

#include <cstdint>
#include <span>
#include <string>

namespace quillmont::platform {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace quillmont::platform
