/*
 * Builds a complete PNG in memory from a rendered frame. encode_png copies the frame's RGB rows
 * into one raw buffer, compresses it as a single zlib stream and appends signature, header, image
 * data and end marker to one output vector, in the order PNG requires. png_write_chunk does the
 * framing and checksum of each chunk.
 */
#include "quillmont-terminal/png.hpp"

#include <array>
#include <cstring>

#include <zlib.h>

#include "quillmont-terminal/deflate.hpp"

namespace quillmont::viewer {
namespace {

void put_u32_be(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

void png_write_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_u32_be(out, static_cast<std::uint32_t>(data.size()));
    // Kept as an index, since the inserts below may reallocate the vector. The CRC starts here
    // because it leaves out the length field.
    const std::size_t type_at = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // zlib's crc32 is the PNG CRC (reflected 0xEDB88320, start and final inversion).
    const uLong crc = crc32(0L, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
    put_u32_be(out, static_cast<std::uint32_t>(crc));
}

std::vector<std::uint8_t> encode_png(const RenderedFrame& frame) {
    const std::vector<std::uint8_t> rgb = framebuffer_rgb(frame);
    const std::size_t stride = std::size_t{frame.width} * 3;
    std::vector<std::uint8_t> raw;
    // Each row is one filter byte and then its pixels, so a frame 10 pixels wide takes 31 bytes a
    // row.
    raw.reserve((stride + 1) * frame.height);
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        raw.push_back(0);  // filter type: none
        raw.insert(raw.end(), rgb.begin() + static_cast<std::ptrdiff_t>(y * stride),
                   rgb.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
    }

    std::vector<std::uint8_t> out{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    put_u32_be(header, frame.width);
    put_u32_be(header, frame.height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit truecolour, deflate, no filter, no interlace
    png_write_chunk(out, "IHDR", header);
    const std::vector<std::uint8_t> idat = zlib_compress(raw, 6);
    // A chunk adds 12 bytes of length, type and CRC, hence 24 for the two still to come.
    out.reserve(out.size() + idat.size() + 24);
    png_write_chunk(out, "IDAT", idat);
    png_write_chunk(out, "IEND", {});
    return out;
}

}  // namespace quillmont::viewer
