/*
 * Lower-cases text along one of two paths: pure ASCII is handled byte by byte, anything else goes
 * through ICU's UTF-16 functions. Where ICU cannot be used or fails, the caller gets the input
 * back unchanged rather than an error.
 */
#include "quillmont/unicode_lower.hpp"

#include <unicode/ustring.h>

#include <cstdint>
#include <optional>

#include "quillmont/utf8.hpp"

namespace quillmont {

namespace {

bool is_ascii(std::string_view s) {
    for (const char c : s) {
        // Plain char may be signed, which would make bytes from 0x80 up negative and pass them as
        // ASCII.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// UTF-8 -> UTF-16 -> lower -> UTF-8; none on any ICU failure.
std::optional<std::string> icu_lower(std::string_view text) {
    // ICU lengths are int32_t; the cap keeps the casts below exact and leaves room for growth.
    if (text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), &status);
    // A sizing call with no buffer reports overflow although it has set the length, so that one
    // error is expected.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    // ICU functions return at once when the status already holds a failure, so it is reset before
    // each call.
    status = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), units, nullptr, text.data(), static_cast<int32_t>(text.size()),
                  &status);
    if (U_FAILURE(status)) return std::nullopt;

    // Full mappings can grow a text (İ gives two units); ask for the size first.
    status = U_ZERO_ERROR;
    const int32_t lower_units = u_strToLower(nullptr, 0, wide.data(), units, "", &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::u16string lower(static_cast<std::size_t>(lower_units), u'\0');
    status = U_ZERO_ERROR;
    u_strToLower(lower.data(), lower_units, wide.data(), units, "", &status);
    if (U_FAILURE(status)) return std::nullopt;

    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &bytes, lower.data(), lower_units, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), bytes, nullptr, lower.data(), lower_units, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    if (!is_valid_utf8(text)) return std::string(text);
    // Dereferencing the optional gives an lvalue, so the move avoids a copy.
    if (auto lower = icu_lower(text)) return std::move(*lower);
    return std::string(text);
}

}  // namespace quillmont
