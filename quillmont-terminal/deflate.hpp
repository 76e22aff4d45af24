#pragma once
// zlib streams (header, deflate data, Adler-32) for PNG and kitty graphics.

#include <cstdint>
#include <span>
#include <vector>

namespace quillmont::viewer {

// The whole input as one zlib stream at the given level (0-9).
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data, int level);

}  // namespace quillmont::viewer
