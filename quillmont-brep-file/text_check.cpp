#include "quillmont-brep-file/text_check.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "quillmont/utf8.hpp"

namespace quillmont::brep_file {

namespace {

// Whether no byte has its high bit set, as in most files: then the text is valid without the
// decoder's look at each byte.
bool is_ascii(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
#if defined(__SSE2__)
    while (end - p >= 64) {
        const auto* v = reinterpret_cast<const __m128i*>(p);
        const __m128i any = _mm_or_si128(
            _mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
            _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any) != 0) return false;
        p += 64;
    }
#endif
    for (; p != end; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    }
    return true;
}

}  // namespace

// The bad sequence is reported by its maximal subpart, as the shared decoder measures it; a
// valid lead byte whose sequence runs past the end is an incomplete sequence instead.
ReadResult<std::string_view> check_brep_text(std::string_view bytes) {
    if (is_ascii(bytes) || is_valid_utf8(bytes)) return bytes;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (step.code_point != Utf8Step::kIllFormed) {
            i += step.length;
            continue;
        }
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const bool valid_lead = lead >= 0xC2 && lead <= 0xF4;
        if (valid_lead && i + step.length >= bytes.size()) {
            return tl::unexpected(fmt::format(
                "not text, so not a .brep file: incomplete utf-8 byte sequence from index {}", i));
        }
        return tl::unexpected(fmt::format(
            "not text, so not a .brep file: invalid utf-8 sequence of {} bytes from index {}",
            step.length, i));
    }
    return bytes;
}

}  // namespace quillmont::brep_file
