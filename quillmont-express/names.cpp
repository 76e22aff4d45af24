#include "quillmont-express/names.hpp"

namespace quillmont::express {

namespace {

// The code point of a well-formed UTF-8 sequence of `size` bytes at `s`, or none.
bool decode_at(std::string_view s, std::size_t size, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    char32_t c = 0;
    if (size == 1) {
        if (b0 >= 0x80) return false;
        out = b0;
        return true;
    }
    if (size == 2 && (b0 & 0xe0) == 0xc0)
        c = b0 & 0x1f;
    else if (size == 3 && (b0 & 0xf0) == 0xe0)
        c = b0 & 0x0f;
    else if (size == 4 && (b0 & 0xf8) == 0xf0)
        c = b0 & 0x07;
    else
        return false;
    for (std::size_t i = 1; i < size; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xc0) != 0x80) return false;
        c = (c << 6) | (b & 0x3f);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[size]) return false;  // an overlong form is no character
    out = c;
    return true;
}

std::size_t lead_size(unsigned char b) {
    if (b < 0x80) return 1;
    if ((b & 0xe0) == 0xc0) return 2;
    if ((b & 0xf0) == 0xe0) return 3;
    if ((b & 0xf8) == 0xf0) return 4;
    return 0;
}

}  // namespace

std::size_t leading_space_size(std::string_view s) {
    if (s.empty()) return 0;
    const std::size_t size = lead_size(static_cast<unsigned char>(s[0]));
    char32_t c = 0;
    if (size == 0 || size > s.size() || !decode_at(s, size, c)) return 0;
    return is_unicode_space(c) ? size : 0;
}

std::size_t trailing_space_size(std::string_view s) {
    std::size_t start = s.size();
    while (start > 0 && s.size() - start < 4) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xc0) != 0x80) break;
    }
    if (start == s.size()) return 0;
    const std::size_t size = s.size() - start;
    char32_t c = 0;
    if (!decode_at(s.substr(start), size, c)) return 0;
    return is_unicode_space(c) ? size : 0;
}

std::string_view trim_unicode_space(std::string_view s) {
    while (const std::size_t n = leading_space_size(s)) s.remove_prefix(n);
    while (const std::size_t n = trailing_space_size(s)) s.remove_suffix(n);
    return s;
}

std::string utf8_fault(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        unsigned char lo = 0x80, hi = 0xbf;  // the allowed range of the second byte
        if (b0 >= 0xc2 && b0 <= 0xdf)
            width = 2;
        else if (b0 == 0xe0)
            width = 3, lo = 0xa0;
        else if (b0 == 0xed)
            width = 3, hi = 0x9f;
        else if (b0 >= 0xe1 && b0 <= 0xef)
            width = 3;
        else if (b0 == 0xf0)
            width = 4, lo = 0x90;
        else if (b0 == 0xf4)
            width = 4, hi = 0x8f;
        else if (b0 >= 0xf1 && b0 <= 0xf3)
            width = 4;
        if (width == 0) return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= s.size())
                return "incomplete utf-8 byte sequence from index " + std::to_string(i);
            const auto b = static_cast<unsigned char>(s[i + k]);
            const bool ok = k == 1 ? (b >= lo && b <= hi) : (b & 0xc0) == 0x80;
            if (!ok) {
                return "invalid utf-8 sequence of " + std::to_string(k) + " bytes from index " +
                       std::to_string(i);
            }
        }
        i += width;
    }
    return {};
}

}  // namespace quillmont::express
