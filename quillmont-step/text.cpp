/*
 * Decodes the control directives of exchange-file strings in one forward pass. Plain stretches are
 * copied whole up to the next backslash, where each directive form is tried in turn; the hex forms
 * hand their groups to a sink that appends UTF-8. Whatever matches no form is copied unchanged, so
 * decoding has no failure result.
 */
#include "quillmont-step/text.hpp"

#include <cstring>

#include "quillmont/utf8.hpp"

namespace quillmont::step {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Pairs UTF-16 units as they arrive; an unpaired surrogate becomes U+FFFD.
class Utf16Sink {
public:
    explicit Utf16Sink(std::string& out) : out_(out) {}
    void operator()(std::uint32_t u) {
        if (high_ != 0) {
            // The pending half is cleared first, so u is then judged afresh if it does not
            // complete the pair. For D83D and DE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const std::uint32_t high = high_;
            high_ = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                append_utf8(out_, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
                return;
            }
            append_utf8(out_, kReplacement);
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            high_ = u;
        } else {
            append_utf8(out_, (u >= 0xDC00 && u <= 0xDFFF) ? kReplacement : u);
        }
    }
    // Must be called after the last unit; otherwise a high surrogate at the end of the run would
    // vanish without a replacement.
    void finish() {
        if (high_ != 0) append_utf8(out_, kReplacement);
        high_ = 0;
    }

private:
    std::string& out_;
    // Zero means nothing is pending, which is unambiguous because high surrogates start at 0xD800.
    std::uint32_t high_ = 0;
};

}  // namespace

void append_step_string(std::string& out, std::string_view s) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const void* found = std::memchr(s.data() + i, '\\', n - i);
        if (found == nullptr) {
            out.append(s.substr(i));
            return;
        }
        const auto p = static_cast<std::size_t>(static_cast<const char*>(found) - s.data());
        out.append(s.substr(i, p - i));
        i = p;
        const char c = p + 1 < n ? upper(s[p + 1]) : '\0';
        // A byte of 0x80 or more would be the start of a multi-byte character, and consuming it
        // alone would split that character.
        if (c == 'S' && p + 3 < n && s[p + 2] == '\\' && static_cast<unsigned char>(s[p + 3]) < 0x80) {
            // A Latin-1 character; page switches are not honoured.
            append_utf8(out, 0x80 + static_cast<unsigned char>(s[p + 3]));
            i = p + 4;
            continue;
        }
        if (c == 'X' && p + 4 < n && s[p + 2] == '\\') {
            const int hi = detail::hex_value(s[p + 3]);
            const int lo = detail::hex_value(s[p + 4]);
            // If either digit is invalid, control falls through to the plain copy at the bottom of
            // the loop: \X\G1 stays as it is.
            if (hi >= 0 && lo >= 0) {
                append_utf8(out, static_cast<char32_t>(hi * 16 + lo));
                i = p + 5;
                continue;
            }
        }
        if (c == 'X' && p + 3 < n && s[p + 2] == '2' && s[p + 3] == '\\') {
            Utf16Sink sink(out);
            i = read_hex_units(s, p + 4, 4, sink);
            sink.finish();
            continue;
        }
        if (c == 'X' && p + 3 < n && s[p + 2] == '4' && s[p + 3] == '\\') {
            // These groups are whole code points, so surrogates are not paired here; they and
            // values above 0x10FFFF are replaced.
            i = read_hex_units(s, p + 4, 8, [&](std::uint32_t cp) {
                const bool valid = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
                append_utf8(out, valid ? cp : kReplacement);
            });
            continue;
        }
        // Only the backslash is emitted; the scan resumes at the very next byte, so the loop
        // always advances.
        out.push_back('\\');
        i = p + 1;
    }
}

std::string decode_step_string(std::string_view raw) {
    std::string out;
    // The output never exceeds the input, so this one reservation is enough.
    out.reserve(raw.size());
    append_step_string(out, raw);
    return out;
}

HexUnits read_hex_units(std::string_view text, std::size_t q, std::size_t width) {
    HexUnits result;
    result.end = read_hex_units(text, q, width, [&](std::uint32_t u) { result.units.push_back(u); });
    return result;
}

}  // namespace quillmont::step
