#pragma once
// PNG file image of a frame (truecolour, 8 bits, no filter, level-6 deflate): the snapshot.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quillmont-terminal/frame.hpp"

namespace quillmont::viewer {

std::vector<std::uint8_t> encode_png(const RenderedFrame& frame);

// Appends length, the 4-byte type, data and the CRC-32 of type and data (all big-endian).
void png_write_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data);

}  // namespace quillmont::viewer
