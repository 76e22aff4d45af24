/*
 * Compresses a buffer with a single zlib call into worst-case sized storage, then trims that to
 * the real length.
 */
#include "quillmont-terminal/deflate.hpp"

#include <zlib.h>

#include "quillmont-terminal/fault.hpp"

namespace quillmont::viewer {

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data, int level) {
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(data.size())));
    uLongf written = static_cast<uLongf>(out.size());
    // written goes in as the capacity and comes back as the stream's length.
    const int rc = compress2(out.data(), &written, data.data(), static_cast<uLong>(data.size()), level);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) viewer_fault("deflate failed with code " + std::to_string(rc));
    out.resize(written);
    return out;
}

}  // namespace quillmont::viewer
