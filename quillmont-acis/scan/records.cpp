/*
 * Groups the words behind the header into records, each a number, a name and tokens up to a `#`,
 * and gives typed access to their fields. split_sat_records does the grouping once for the whole
 * file. A SatRecordReader then walks one record with a cursor that only moves forward, so fields
 * must be asked for in the order they are stored. Required fields fail with a message naming the
 * line, the record and the field, while the optional skips leave tokens they do not recognise in
 * place.
 */
#include "quillmont-acis/scan/records.hpp"

#include <fmt/format.h>

namespace quillmont::acis {

tl::expected<SatRecords, std::string> split_sat_records(const std::vector<SatWord>& words,
                                                        std::uint64_t header_lines,
                                                        std::string_view source,
                                                        bool count_in_chars) {
    SatRecords out;
    std::size_t i = 0;
    while (i < words.size() && words[i].line <= header_lines) ++i;
    // A `T` with a counted text behind it, ahead of the first record, is the lead text and takes
    // no record number.
    if (i < words.size() && words[i].text == "T" && i + 1 < words.size() &&
        words[i + 1].text.front() == '@') {
        std::size_t next = i + 2;
        auto token = scan_sat_token(words, i + 1, next, source, count_in_chars);
        if (!token) return tl::unexpected(std::move(token.error()));
        if (auto* text = std::get_if<SatToken::Text>(&token->kind))
            out.lead_text = std::move(text->value);
        i = next;
    }
    std::uint64_t count = 0;
    while (i < words.size()) {
        const SatWord& first = words[i];
        // The end marker counts only where a record would start, and whatever follows it is not
        // read. A file without one simply ends with its words.
        if (first.text == "End-of-ACIS-data" || first.text == "End-of-ASCII-data") break;
        SatRecord record;
        record.source = source;
        record.count_in_chars = count_in_chars;
        record.line = first.line;
        // A record without an explicit number takes its position, and numbered records advance the
        // position too: `body`, `-7 lump`, `shell` become 0, 7 and 2.
        record.number = count;
        if (first.text.size() > 1 && first.text.front() == '-') {
            // A word with a minus that is not followed by a count is left in place and becomes the
            // name.
            if (const auto number = parse_sat_count(first.text.substr(1))) {
                record.number = *number;
                ++i;
            }
        }
        // Reached only when the number just taken was the last word.
        if (i >= words.size()) {
            return tl::unexpected(fmt::format(
                "line {}: the file ends where an entity name was expected", record.line));
        }
        record.name = words[i].text;
        ++i;
        bool terminated = false;
        while (i < words.size()) {
            if (words[i].text == "#") {
                terminated = true;
                ++i;
                break;
            }
            // `next` starts one word on, and scan_sat_token may move it further for a token of
            // several words. A `#` inside a counted text is thus stepped over and does not end the
            // record.
            std::size_t next = i + 1;
            auto token = scan_sat_token(words, i, next, source, count_in_chars);
            if (!token) return tl::unexpected(std::move(token.error()));
            record.tokens.push_back(std::move(*token));
            i = next;
        }
        // Running out of words is an error, not an end, so a truncated file does not yield half a
        // record.
        if (!terminated) {
            return tl::unexpected(fmt::format("line {}: the record `{}` is not terminated by a `#`",
                                              record.line, record.name));
        }
        out.records.push_back(std::move(record));
        ++count;
    }
    return out;
}

std::string SatRecordReader::ends_where(std::string_view what) const {
    return fmt::format("line {}: `{}` ends where {} was expected", record_->line, record_->name,
                       what);
}

std::string SatRecordReader::not_a(std::string_view what, const SatToken& token,
                                   std::string_view kind) const {
    return fmt::format("line {}: `{}`'s {} is {}, not {}", record_->line, record_->name, what,
                       sat_token_diagnostic(token), kind);
}

// The pointer refers to the record's own token list and lasts no longer than that. The cursor
// moves only if a token is there. The typed readers below check the kind after this step, so on a
// mismatch the token is already consumed.
tl::expected<const SatToken*, std::string> SatRecordReader::next(std::string_view what) {
    if (cursor_ >= record_->tokens.size()) return tl::unexpected(ends_where(what));
    return &record_->tokens[cursor_++];
}

tl::expected<void, std::string> SatRecordReader::skip_field(std::string_view what) {
    auto token = next(what);
    if (!token) return tl::unexpected(std::move(token.error()));
    return {};
}

tl::expected<std::optional<std::uint64_t>, std::string> SatRecordReader::read_pointer_field(
    std::string_view what) {
    auto token = next(what);
    if (!token) return tl::unexpected(std::move(token.error()));
    const auto* ref = std::get_if<SatToken::Ref>(&(*token)->kind);
    if (!ref) return tl::unexpected(not_a(what, **token, "a reference"));
    // Any negative reference is a valid absent pointer: -1 gives an empty optional, not an error.
    if (ref->value < 0) return std::optional<std::uint64_t>{};
    return std::optional<std::uint64_t>{static_cast<std::uint64_t>(ref->value)};
}

tl::expected<double, std::string> SatRecordReader::read_number_field(std::string_view what) {
    auto token = next(what);
    if (!token) return tl::unexpected(std::move(token.error()));
    const auto* word = std::get_if<SatToken::Word>(&(*token)->kind);
    // Numbers are kept as words and parsed only here, where the field is known to be numeric.
    const auto value = word ? parse_sat_number(word->value) : std::nullopt;
    if (!value) return tl::unexpected(not_a(what, **token, "a number"));
    return *value;
}

tl::expected<std::array<double, 3>, std::string> SatRecordReader::read_point_field(
    std::string_view what) {
    std::array<double, 3> point{};
    static constexpr const char* axes[] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) {
        // The axis joins the field's name, so an error says which of the three numbers failed.
        auto value = read_number_field(fmt::format("{} {}", what, axes[k]));
        if (!value) return tl::unexpected(std::move(value.error()));
        point[static_cast<std::size_t>(k)] = *value;
    }
    return point;
}

// The result answers whether the sense is reversed: `forward` is false, `reversed` is true. Other
// words are refused, not taken as a default.
tl::expected<bool, std::string> SatRecordReader::read_sense_field(std::string_view what) {
    auto token = next(what);
    if (!token) return tl::unexpected(std::move(token.error()));
    if (const auto* word = std::get_if<SatToken::Word>(&(*token)->kind)) {
        if (word->value == "forward") return false;
        if (word->value == "reversed") return true;
    }
    return tl::unexpected(not_a(what, **token, "`forward` or `reversed`"));
}

// Reads a text stored either as one counted token or as a bare count followed by the text. In the
// second form the splitter has already cut the text into words, so it is taken again from the
// source to keep its exact spacing, and the cursor is moved past those words.
tl::expected<std::string, std::string> SatRecordReader::read_text_field(std::string_view what) {
    auto token = next(what);
    if (!token) return tl::unexpected(std::move(token.error()));
    if (const auto* text = std::get_if<SatToken::Text>(&(*token)->kind)) return text->value;
    const auto* word = std::get_if<SatToken::Word>(&(*token)->kind);
    const auto count = word ? parse_sat_count(word->value) : std::nullopt;
    if (!count) return tl::unexpected(not_a(what, **token, "a counted string"));
    // The text starts one separator byte behind the count word, whatever that byte is.
    const std::string_view source = record_->source;
    // The count word is a view into the source, so the distance between the two data pointers is
    // its byte offset. This holds only while both refer to the same buffer.
    const auto word_end =
        static_cast<std::uint64_t>(word->value.data() - source.data()) + word->value.size();
    const auto taken = take_counted_text(source, word_end + 1, *count, record_->count_in_chars);
    if (!taken) {
        return tl::unexpected(fmt::format("line {}: `{}`'s {} ends before its {} characters",
                                          record_->line, record_->name, what, *count));
    }
    // Counts the words the text covers, to know how many tokens to pass. For `5 ab cd` the text is
    // `ab cd`, so 2 tokens are passed after the count. An empty or blank text passes none.
    std::size_t pieces = 0;
    for (std::size_t k = 0; k < taken->text.size();) {
        while (k < taken->text.size() && is_sat_space(taken->text[k])) ++k;
        if (k == taken->text.size()) break;
        ++pieces;
        while (k < taken->text.size() && !is_sat_space(taken->text[k])) ++k;
    }
    // A count that reaches beyond the `#` would push the cursor past the last token, so it is
    // refused before the cursor moves.
    if (pieces > remaining()) {
        return tl::unexpected(fmt::format("line {}: `{}`'s {} of {} runs past the record",
                                          record_->line, record_->name, what, *count));
    }
    cursor_ += pieces;
    return std::string(taken->text);
}

// Lets a reader step over a number that some records have and others lack. At the record's end, or
// before anything but a number, the cursor stays where it is.
void SatRecordReader::skip_optional_number() {
    const SatToken* token = peek();
    if (!token) return;
    const auto* word = std::get_if<SatToken::Word>(&token->kind);
    if (word && parse_sat_number(word->value)) ++cursor_;
}

// Each bound is a lone `I`, or `F` with a value behind it: `F 0 I` passes three tokens and `I I`
// two. Anything else ends the interval without an error, so `0 1` passes none. Only an `F` at the
// record's very end fails.
tl::expected<void, std::string> SatRecordReader::skip_interval_field() {
    for (int bound = 0; bound < 2; ++bound) {
        const SatToken* token = peek();
        const auto* word = token ? std::get_if<SatToken::Word>(&token->kind) : nullptr;
        if (!word) return {};
        if (word->value == "I") {
            ++cursor_;
        } else if (word->value == "F") {
            ++cursor_;
            // The value may be a token of any kind, as skip_field does not look at it.
            if (auto skipped = skip_field("its value"); !skipped) return skipped;
        } else {
            return {};
        }
    }
    return {};
}

}  // namespace quillmont::acis
