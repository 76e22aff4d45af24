#pragma once
// UTF-8 and UTF-16 primitives: validation (is_valid_utf8, beside the decoder in
// quillmont-platform/utf8_step.hpp) and decoding with maximal-subpart replacement, shared by the
// exchange-file string escapes, text decoding and the text readers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillmont-platform/utf8_step.hpp"

namespace quillmont {

// Counts over bytes that are not valid UTF-8: well-formed multi-byte characters, and
// ill-formed sequences (each maximal subpart counts once).
struct Utf8Census {
    std::size_t multibyte = 0;
    std::size_t ill_formed = 0;
};
Utf8Census utf8_census(std::string_view bytes);

// The bytes decoded as UTF-8, each maximal ill-formed subpart becoming U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

// UTF-16 units decoded into `out`; each unpaired surrogate becomes U+FFFD. `unit(k)` gives
// the k-th of `count` units.
template <typename UnitAt>
void append_utf16(std::string& out, std::size_t count, UnitAt unit) {
    for (std::size_t k = 0; k < count; ++k) {
        const char32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < count) {
            const char32_t low = unit(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
}

}  // namespace quillmont
