#pragma once
// Text of exchange, IGES and SAT files turned into UTF-8: byte-order marks, UTF-8 taken in
// place, and legacy code pages guessed by a detector and decoded with U+FFFD for bad bytes.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmont::step {

struct EncodingEntry;
class Encoding;

namespace decode_detail {
// decode_with_encoding through one iconv stream whatever the encoding (what its table of a
// single-byte code page must agree with).
std::string iconv_decode(Encoding encoding, std::string_view bytes);
}  // namespace decode_detail

// A text encoding, named as in the WHATWG Encoding Standard where it has a name there.
class Encoding {
public:
    static Encoding utf8();
    static Encoding windows_1252();
    // The encoding a detector or WHATWG label names (ASCII-case-insensitive); unknown labels,
    // ASCII and an empty guess give windows-1252, as a browser reads unlabelled text.
    static Encoding for_label(std::string_view label);

    std::string_view name() const;
    friend bool operator==(const Encoding& a, const Encoding& b) { return a.entry_ == b.entry_; }

private:
    explicit Encoding(const EncodingEntry* entry) : entry_(entry) {}
    friend std::string decode_with_encoding(Encoding, std::string_view);
    friend std::string decode_detail::iconv_decode(Encoding, std::string_view);
    const EncodingEntry* entry_;
};

// `bytes` decoded with `encoding`, without byte-order-mark handling; malformed sequences
// become U+FFFD.
std::string decode_with_encoding(Encoding encoding, std::string_view bytes);

// UTF-8 text that either borrows the input or owns a decoded copy, and the warning given when
// the encoding had to be guessed.
class DecodedText {
public:
    static DecodedText borrowed(std::string_view text) {
        DecodedText d;
        d.borrowed_ = text;
        return d;
    }
    static DecodedText owned(std::string text, std::string warning) {
        DecodedText d;
        d.owned_ = std::move(text);
        d.is_owned_ = true;
        if (!warning.empty()) d.warning = std::move(warning);
        return d;
    }

    std::string_view text() const { return is_owned_ ? std::string_view(owned_) : borrowed_; }
    bool is_borrowed() const { return !is_owned_; }

    std::optional<std::string> warning;

private:
    DecodedText() = default;
    std::string_view borrowed_;
    std::string owned_;
    bool is_owned_ = false;
};

// The text step of parse_step_bytes: UTF-16 after a byte-order mark (big- or little-endian),
// anything else through decode_text_bytes.
DecodedText decode_exchange_text(std::string_view bytes);

// Drops a UTF-8 byte-order mark, then: valid UTF-8 is borrowed in place; mostly-UTF-8 text
// with a few stray bytes stays UTF-8 with U+FFFD for them; anything else is decoded with the
// guessed legacy encoding. Both repairs carry `not_utf8_warning`.
DecodedText decode_text_bytes(std::string_view bytes);

// The detector's guess from the lines of `bytes` that hold a byte of 0x80 or more.
Encoding guess_legacy_encoding(std::string_view bytes);

std::string not_utf8_warning(Encoding encoding);

// Each byte b becomes the character U+00b.
std::string latin1_to_utf8(std::string_view bytes);

// `text` came from latin1_to_utf8: its characters are taken back as bytes and decoded with
// `encoding`. ASCII text and text holding characters above U+00FF come back unchanged.
std::string redecode_latin1_text(Encoding encoding, std::string_view text);

// A detector of legacy encodings, fed chunk by chunk.
class TextDetector {
public:
    TextDetector();
    ~TextDetector();
    TextDetector(TextDetector&&) noexcept;
    TextDetector& operator=(TextDetector&&) noexcept;

private:
    friend void text_detector_feed(TextDetector&, std::string_view);
    friend Encoding text_detector_finish(TextDetector&&);
    struct State;
    std::unique_ptr<State> state_;
};

TextDetector text_detector_new();
void text_detector_feed(TextDetector& detector, std::string_view chunk);
// Ends the input and returns the guess (no top-level-domain hint, UTF-8 allowed).
Encoding text_detector_finish(TextDetector&& detector);

}  // namespace quillmont::step
