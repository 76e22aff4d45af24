#include "quillmont-brep-file/text_check.hpp"

#include <fmt/format.h>

#include "quillmont/utf8.hpp"

namespace quillmont::brep_file {

// The bad sequence is reported by its maximal subpart, as the shared decoder measures it; a
// valid lead byte whose sequence runs past the end is an incomplete sequence instead.
ReadResult<std::string_view> check_brep_text(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return bytes;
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
