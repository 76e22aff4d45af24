#pragma once
// Packed buffers: the large arrays of an archive (mesh vertices, normals, ...), stored as they
// are or as one zlib stream, with a CRC-32 of the unpacked bytes.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmont-rhino3dm/archive/cursor.hpp"

namespace quillmont::rhino3dm {

// The most bytes a zlib stream of `stream_bytes` bytes can inflate to. Deflate's best case is
// a 258-byte match coded in two bits, 1032 output bytes per input byte; a stated size above
// this bound is a lie, refused before any memory is taken for it.
std::uint64_t inflate_bound(std::uint64_t stream_bytes);

// The stream inflated into exactly `size` bytes, or why not.
Read3dm<std::vector<std::uint8_t>> unpack_3dm_buffer(std::span<const std::uint8_t> stream,
                                                     std::uint64_t size);

}  // namespace quillmont::rhino3dm
