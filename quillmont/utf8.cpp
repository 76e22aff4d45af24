#include "quillmont/utf8.hpp"

#include <cstring>

namespace quillmont {

bool is_valid_utf8(std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Most exchange files are ASCII: skip eight bytes at a time while no high bit is set.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, bytes.data() + i, 8);
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step step = utf8_step(bytes, i);
        if (step.code_point == Utf8Step::kIllFormed) return false;
        i += step.length;
    }
    return true;
}

Utf8Census utf8_census(std::string_view bytes) {
    Utf8Census census;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (step.code_point == Utf8Step::kIllFormed) {
            ++census.ill_formed;
        } else if (step.length > 1) {
            ++census.multibyte;
        }
        i += step.length;
    }
    return census;
}

std::string utf8_with_replacement(std::string_view bytes) {
    std::string out;
    // Each replaced byte grows to three, everything else keeps its length; a few replaced
    // bytes are the common case.
    out.reserve(bytes.size() + 64);
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (step.code_point == Utf8Step::kIllFormed) {
            append_utf8(out, kReplacement);
        } else {
            out.append(bytes.substr(i, step.length));
        }
        i += step.length;
    }
    return out;
}

}  // namespace quillmont
