#include "quillmont-step/decode.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>
#include <iconv.h>
#include <uchardet/uchardet.h>

#include "quillmont/utf8.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::step {

// `iconv` is the glibc name used to decode; empty for UTF-8, which is decoded here.
// `single_byte`: one byte per character and no shift or combining state, so every byte
// decodes alone.
struct EncodingEntry {
    std::string_view name;
    const char* iconv;
    bool single_byte = false;
};

namespace {

// WHATWG names first; the last rows are encodings the detector may return that the WHATWG
// standard has no decoder for, kept under their own names. Shift_JIS and EUC-KR decode as
// the Windows code pages that WHATWG specifies under those names. windows-1255 and -1258 are
// not single-byte here: glibc composes their combining marks with the character before.
constexpr EncodingEntry kEncodings[] = {
    {"UTF-8", ""},
    {"windows-1252", "CP1252", true},
    {"windows-1250", "CP1250", true},
    {"windows-1251", "CP1251", true},
    {"windows-1253", "CP1253", true},
    {"windows-1254", "CP1254", true},
    {"windows-1255", "CP1255"},
    {"windows-1256", "CP1256", true},
    {"windows-1257", "CP1257", true},
    {"windows-1258", "CP1258"},
    {"windows-874", "CP874", true},
    {"IBM866", "IBM866", true},
    {"ISO-8859-2", "ISO-8859-2", true},
    {"ISO-8859-3", "ISO-8859-3", true},
    {"ISO-8859-4", "ISO-8859-4", true},
    {"ISO-8859-5", "ISO-8859-5", true},
    {"ISO-8859-6", "ISO-8859-6", true},
    {"ISO-8859-7", "ISO-8859-7", true},
    {"ISO-8859-8", "ISO-8859-8", true},
    {"ISO-8859-10", "ISO-8859-10", true},
    {"ISO-8859-13", "ISO-8859-13", true},
    {"ISO-8859-14", "ISO-8859-14", true},
    {"ISO-8859-15", "ISO-8859-15", true},
    {"ISO-8859-16", "ISO-8859-16", true},
    {"KOI8-R", "KOI8-R", true},
    {"KOI8-U", "KOI8-U", true},
    {"macintosh", "MACINTOSH", true},
    {"x-mac-cyrillic", "MAC-CYRILLIC", true},
    {"GBK", "GB18030"},
    {"gb18030", "GB18030"},
    {"Big5", "BIG5-HKSCS"},
    {"EUC-JP", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP"},
    {"Shift_JIS", "CP932"},
    {"EUC-KR", "CP949"},
    {"UTF-16BE", "UTF-16BE"},
    {"UTF-16LE", "UTF-16LE"},
    {"EUC-TW", "EUC-TW"},
    {"ISO-2022-CN", "ISO-2022-CN"},
    {"ISO-2022-KR", "ISO-2022-KR"},
    {"IBM852", "IBM852", true},
    {"IBM855", "IBM855", true},
    {"MAC-CENTRALEUROPE", "MAC-CENTRALEUROPE", true},
    {"VISCII", "VISCII", true},
    {"UTF-32", "UTF-32"},
};

// Detector names that are not the WHATWG name of their encoding.
struct Alias {
    std::string_view label;
    std::string_view name;
};
constexpr Alias kAliases[] = {
    {"ascii", "windows-1252"},      {"iso-8859-1", "windows-1252"}, {"iso-8859-9", "windows-1254"},
    {"iso-8859-11", "windows-874"}, {"tis-620", "windows-874"},     {"mac-cyrillic", "x-mac-cyrillic"},
    {"uhc", "EUC-KR"},              {"cp949", "EUC-KR"},            {"cp932", "Shift_JIS"},
    {"gb2312", "GBK"},              {"utf-16", "UTF-16LE"},         {"iso-8859-8-i", "ISO-8859-8"},
};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

const EncodingEntry* find_entry(std::string_view name) {
    for (const EncodingEntry& e : kEncodings) {
        if (equal_ignoring_case(e.name, name)) return &e;
    }
    return nullptr;
}

bool is_ascii(std::string_view bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    const std::size_t units = bytes.size() / 2;  // an odd last byte is ignored
    out.reserve(units + units / 4);
    append_utf16(out, units, [&](std::size_t k) {
        const auto b0 = static_cast<unsigned char>(bytes[2 * k]);
        const auto b1 = static_cast<unsigned char>(bytes[2 * k + 1]);
        return static_cast<char32_t>(big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0));
    });
    return out;
}

}  // namespace

Encoding Encoding::utf8() { return Encoding(&kEncodings[0]); }
Encoding Encoding::windows_1252() { return Encoding(&kEncodings[1]); }

Encoding Encoding::for_label(std::string_view label) {
    for (const Alias& a : kAliases) {
        if (equal_ignoring_case(a.label, label)) return Encoding(find_entry(a.name));
    }
    if (const EncodingEntry* e = find_entry(label)) return Encoding(e);
    return windows_1252();
}

std::string_view Encoding::name() const { return entry_->name; }

namespace {

// The whole of `bytes` through an open converter, from its initial state.
std::string iconv_run(iconv_t cd, const EncodingEntry& entry, std::string_view bytes) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    // Legacy text is mostly ASCII, one byte each way; the buffer doubles when it runs out.
    out.resize(bytes.size() + bytes.size() / 4 + 64);
    std::size_t used = 0;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    bool flushing = false;
    for (;;) {
        if (out.size() - used < 16) out.resize(out.size() * 2);
        char* dst = out.data() + used;
        std::size_t dst_left = out.size() - used;
        const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dst_left)
                                       : iconv(cd, &in, &in_left, &dst, &dst_left);
        const int err = errno;
        used = static_cast<std::size_t>(dst - out.data());
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;  // write out any pending shift state
            continue;
        }
        if (err == E2BIG) {
            out.resize(out.size() * 2);
        } else if (err == EILSEQ || err == EINVAL) {
            // A malformed sequence (or one cut off by the end) becomes U+FFFD; decoding
            // resumes at the next byte.
            if (out.size() - used < 3) out.resize(out.size() * 2);
            std::memcpy(out.data() + used, "\xEF\xBF\xBD", 3);
            used += 3;
            if (err == EINVAL) {
                in_left = 0;
            } else {
                ++in;
                --in_left;
            }
        } else {
            iconv_close(cd);
            throw InternalFault(fmt::format("iconv failed decoding {}", entry.name));
        }
    }
    out.resize(used);
    return out;
}

iconv_t open_decoder(const EncodingEntry& entry) {
    iconv_t cd = iconv_open("UTF-8", entry.iconv);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw InternalFault(fmt::format("no iconv decoder for {}", entry.name));
    }
    return cd;
}

// Below this many bytes the table of a single-byte code page costs more than it saves.
constexpr std::size_t kTableDecodeBytes = 4096;

}  // namespace

namespace decode_detail {

std::string iconv_decode(Encoding encoding, std::string_view bytes) {
    const EncodingEntry& entry = *encoding.entry_;
    if (entry.iconv[0] == '\0') return utf8_with_replacement(bytes);
    iconv_t cd = open_decoder(entry);
    std::string out = iconv_run(cd, entry, bytes);
    iconv_close(cd);
    return out;
}

}  // namespace decode_detail

std::string decode_with_encoding(Encoding encoding, std::string_view bytes) {
    const EncodingEntry& entry = *encoding.entry_;
    if (!entry.single_byte || bytes.size() < kTableDecodeBytes)
        return decode_detail::iconv_decode(encoding, bytes);
    // A single-byte code page decodes through a table of its 256 bytes, each put through
    // iconv alone: the same text, without iconv's cost per byte of a large file.
    std::array<std::array<char, 4>, 256> table{};
    std::array<std::uint8_t, 256> lengths{};
    iconv_t cd = open_decoder(entry);
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const std::string one = iconv_run(cd, entry, std::string_view(&byte, 1));
        if (one.size() > table[b].size()) {
            iconv_close(cd);
            return decode_detail::iconv_decode(encoding, bytes);
        }
        std::memcpy(table[b].data(), one.data(), one.size());
        lengths[b] = static_cast<std::uint8_t>(one.size());
    }
    iconv_close(cd);
    std::size_t size = 0;
    for (const char c : bytes) size += lengths[static_cast<unsigned char>(c)];
    // Each character is copied as four bytes and the cursor moves by its length: the slack
    // at the end takes the last one's spare bytes.
    std::string out(size + 4, '\0');
    char* dst = out.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        std::memcpy(dst, table[b].data(), 4);
        dst += lengths[b];
    }
    out.resize(size);
    return out;
}

DecodedText decode_exchange_text(std::string_view bytes) {
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFE && b1 == 0xFF) return DecodedText::owned(decode_utf16(bytes.substr(2), true), {});
        if (b0 == 0xFF && b1 == 0xFE) return DecodedText::owned(decode_utf16(bytes.substr(2), false), {});
    }
    return decode_text_bytes(bytes);
}

DecodedText decode_text_bytes(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (is_valid_utf8(bytes)) return DecodedText::borrowed(bytes);
    // Text that is mostly well-formed UTF-8 is UTF-8 with a few damaged bytes: a legacy code
    // page almost never forms valid multi-byte sequences by chance, while guessing one for the
    // whole file would garble every good character.
    const Utf8Census census = utf8_census(bytes);
    Encoding encoding = census.multibyte >= 2 * census.ill_formed ? Encoding::utf8() : guess_legacy_encoding(bytes);
    return DecodedText::owned(decode_with_encoding(encoding, bytes), not_utf8_warning(encoding));
}

struct TextDetector::State {
    uchardet_t detector = uchardet_new();
    ~State() { uchardet_delete(detector); }
};

TextDetector::TextDetector() : state_(std::make_unique<State>()) {
    if (state_->detector == nullptr) throw std::bad_alloc();
}
TextDetector::~TextDetector() = default;
TextDetector::TextDetector(TextDetector&&) noexcept = default;
TextDetector& TextDetector::operator=(TextDetector&&) noexcept = default;

TextDetector text_detector_new() { return TextDetector(); }

void text_detector_feed(TextDetector& detector, std::string_view chunk) {
    if (!detector.state_ || chunk.empty()) return;
    // A failure here is the detector running out of memory; its guess is then what it has.
    uchardet_handle_data(detector.state_->detector, chunk.data(), chunk.size());
}

Encoding text_detector_finish(TextDetector&& detector) {
    if (!detector.state_) return Encoding::windows_1252();
    const std::unique_ptr<TextDetector::State> state = std::move(detector.state_);
    uchardet_data_end(state->detector);
    const char* guess = uchardet_get_charset(state->detector);
    return Encoding::for_label(guess == nullptr ? "" : guess);
}

Encoding guess_legacy_encoding(std::string_view bytes) {
    TextDetector detector = text_detector_new();
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        if (!is_ascii(line)) text_detector_feed(detector, line);
        start = end + 1;
    }
    return text_detector_finish(std::move(detector));
}

std::string not_utf8_warning(Encoding encoding) {
    return fmt::format("the file's text is not UTF-8; names and other text were decoded as {}", encoding.name());
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 + (b >> 6)));
            out.push_back(static_cast<char>(0x80 + (b & 0x3F)));
        }
    }
    return out;
}

std::string redecode_latin1_text(Encoding encoding, std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step(text, i);
        if (step.code_point == Utf8Step::kIllFormed || step.code_point > 0xFF) return std::string(text);
        bytes.push_back(static_cast<char>(step.code_point));
        i += step.length;
    }
    return decode_with_encoding(encoding, bytes);
}

}  // namespace quillmont::step
