#include "quillmont-brep-file/text_check.hpp"

#include <cstddef>
#include <cstring>

#include <fmt/format.h>

namespace quillmont::brep_file {

namespace {

bool in(unsigned char c, unsigned char lo, unsigned char hi) {
    return c >= lo && c <= hi;
}

}  // namespace

// The decoder reports the longest prefix of a well-formed sequence as the bad one, like the
// maximal-subpart rule of Unicode: a lead byte alone counts 1, a lead with a wrong second
// byte 1, a wrong third byte 2, a wrong fourth 3.
ReadResult<std::string_view> check_brep_text(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time: the body of a .brep file is almost all ASCII.
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
        if (in(lead, 0xC2, 0xDF)) {
            need = 1;
        } else if (in(lead, 0xE0, 0xEF)) {
            need = 2;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (in(lead, 0xF0, 0xF4)) {
            need = 3;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            return tl::unexpected(fmt::format(
                "not text, so not a .brep file: invalid utf-8 sequence of 1 bytes from index {}",
                i));
        }
        for (std::size_t k = 1; k <= need; ++k) {
            if (i + k >= size) {
                return tl::unexpected(fmt::format(
                    "not text, so not a .brep file: incomplete utf-8 byte sequence from index {}",
                    i));
            }
            const unsigned char c = data[i + k];
            const bool ok = k == 1 ? in(c, lo, hi) : in(c, 0x80, 0xBF);
            if (!ok) {
                return tl::unexpected(
                    fmt::format("not text, so not a .brep file: invalid utf-8 sequence of {} bytes "
                                "from index {}",
                                k, i));
            }
        }
        i += need + 1;
    }
    return bytes;
}

}  // namespace quillmont::brep_file
