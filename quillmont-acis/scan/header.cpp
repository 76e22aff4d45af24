/*
 * Reads the three header lines of a SAT text and passes the words behind them on to be split into
 * records. The product line is consumed from the left, each counted text handing its unread rest
 * to the next, and what remains after the date may already hold the scale and tolerances. Where
 * those values are found decides which line the records start after. Lengths on the product line
 * count characters, not bytes. A missing or malformed header value is an error that names its
 * line.
 */
#include "quillmont-acis/scan/header.hpp"

#include <fmt/format.h>

namespace quillmont::acis {

namespace {

// Length in bytes of the Unicode white space character at the front of `text`, or 0.
std::size_t leading_space_length(std::string_view text) {
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    auto starts = [&](std::string_view p) { return text.substr(0, p.size()) == p; };
    // U+0085 and U+00A0, two bytes each in UTF-8.
    if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
    if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") ||
        starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80")) {
        return 3;
    }
    // U+2000 to U+200A share their first two bytes and end in 80 to 8A. U+200B, ending in 8B, is
    // not white space and stays.
    if (starts("\xE2\x80") && text.size() >= 3) {
        const auto d = static_cast<unsigned char>(text[2]);
        if (d >= 0x80 && d <= 0x8A) return 3;
    }
    return 0;
}

// Ends at the first character that is no space, or with an empty view when there is none.
std::string_view trim_leading(std::string_view text) {
    while (const std::size_t n = leading_space_length(text)) text.remove_prefix(n);
    return text;
}

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `n` UTF-8 characters of `text`, when it holds that many.
std::optional<std::size_t> char_prefix_bytes(std::string_view text, std::uint64_t n) {
    // Each round takes one lead byte and its continuation bytes: two characters of `né x` are 3
    // bytes. A huge n costs no more than the text is long, as the loop gives up at its end.
    std::size_t end = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
        if (end >= text.size()) return std::nullopt;
        ++end;
        while (end < text.size() && is_continuation(text[end])) ++end;
    }
    return end;
}

// The value is a copy, but `rest` still points into the line it was cut from.
struct HeaderText {
    std::string value;
    std::string_view rest;
};

// Takes one counted text off the front: `@4 Part 12 ACIS` gives the value `Part` and the rest `12
// ACIS`. The text must come in trimmed, since a leading space would leave an empty length. Exactly
// one space separates the length from the text, so further spaces belong to the value.
tl::expected<HeaderText, std::string> read_header_text(std::string_view text,
                                                       std::string_view what) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return tl::unexpected(fmt::format("line 2: no {}", what));
    const std::string_view length_text = text.substr(0, space);
    // Writers of version 7.0 and later mark the count as in the records: `@12 ACIS 32.0 NT`.
    std::string_view count_text = length_text;
    // A lone `@` is kept, so that it fails as a length below.
    if (count_text.size() > 1 && count_text.front() == '@') count_text.remove_prefix(1);
    const auto length = parse_sat_count(count_text);
    if (!length)
        return tl::unexpected(
            fmt::format("line 2: `{}` is not a length, reading {}", length_text, what));
    const std::string_view behind = text.substr(space + 1);
    const auto bytes = char_prefix_bytes(behind, *length);
    if (!bytes) {
        return tl::unexpected(
            fmt::format("line 2: {} is shorter than the {} characters it claims", what, *length));
    }
    return HeaderText{std::string(behind.substr(0, *bytes)), trim_leading(behind.substr(*bytes))};
}

// Only the views are kept; callers report line numbers of their own.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> out;
    for (const SatWord& w : split_sat_words(text)) out.push_back(w.text);
    return out;
}

}  // namespace

tl::expected<SatHeader, std::string> parse_sat_header(std::string_view text,
                                                      const std::vector<SatWord>& words,
                                                      bool count_in_chars) {
    std::vector<std::string_view> lines;
    // Stops at three lines, however long the file is, and takes a last line that has no line feed.
    for (std::size_t start = 0; start < text.size() && lines.size() < 3;) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, feed - start);
        // With the carriage return gone, a length that is one too long fails instead of taking it
        // into the date.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = feed + 1;
    }
    if (lines.empty()) return tl::unexpected(std::string("line 1: the file is empty"));
    if (lines.size() < 2)
        return tl::unexpected(std::string("line 2: the file ends before the product line"));
    if (lines.size() < 3)
        return tl::unexpected(std::string("line 3: the file ends before the tolerance line"));

    SatHeader header;
    const auto first = words_of(lines[0]);
    const auto version = first.empty() ? std::nullopt : parse_sat_count(first[0]);
    if (!version || *version > 0xFFFFFFFFu) {
        return tl::unexpected(
            std::string("line 1: no record version number, so this is not a SAT file"));
    }
    header.version = static_cast<std::uint32_t>(*version);

    // The order of the targets is the order of the texts in the file, and names[k] must match
    // targets[k] for the error messages.
    std::string_view rest = trim_leading(lines[1]);
    std::string* targets[] = {&header.product, &header.acis_version, &header.date};
    static constexpr std::string_view names[] = {"the product name", "the ACIS version",
                                                 "the date"};
    for (int k = 0; k < 3; ++k) {
        auto read = read_header_text(rest, names[k]);
        if (!read) return tl::unexpected(std::move(read.error()));
        *targets[k] = std::move(read->value);
        rest = read->rest;
    }

    auto tail = words_of(rest);
    const bool on_line_2 = tail.size() >= 3 && parse_sat_number(tail[0]) &&
                           parse_sat_number(tail[1]) && parse_sat_number(tail[2]);
    const std::uint64_t tolerance_line = on_line_2 ? 2 : 3;
    if (!on_line_2) tail = words_of(lines[2]);
    double* values[] = {&header.unit_scale, &header.absolute_tolerance, &header.normal_tolerance};
    static constexpr std::string_view value_names[] = {"unit scale", "absolute tolerance",
                                                       "normal tolerance"};
    for (std::size_t k = 0; k < 3; ++k) {
        // A missing word and one that is no number end in the same error. Words after the third
        // are ignored.
        const auto value = k < tail.size() ? parse_sat_number(tail[k]) : std::nullopt;
        if (!value)
            return tl::unexpected(fmt::format("line {}: no {}", tolerance_line, value_names[k]));
        *values[k] = *value;
    }

    auto records = split_sat_records(words, tolerance_line, text, count_in_chars);
    if (!records) return tl::unexpected(std::move(records.error()));
    header.lead_text = std::move(records->lead_text);
    header.records = std::move(records->records);
    return header;
}

}  // namespace quillmont::acis
