#pragma once
// SAT records: numbered groups of tokens ended by `#`, and the field readers through which
// every record reader takes values out of one.

#include "quillmont-acis/scan/tokens.hpp"

namespace quillmont::acis {

struct SatRecord {
    std::vector<SatToken> tokens;
    std::string_view name;
    std::string_view source;
    std::uint64_t number = 0;
    std::uint64_t line = 1;
    bool count_in_chars = false;
};

struct SatRecords {
    std::optional<std::string> lead_text;
    std::vector<SatRecord> records;
};

// The records behind the header's `header_lines` lines, up to an end marker.
tl::expected<SatRecords, std::string> split_sat_records(const std::vector<SatWord>& words,
                                                        std::uint64_t header_lines,
                                                        std::string_view source,
                                                        bool count_in_chars);

// A cursor over one record's tokens; every reader names its field in its messages.
class SatRecordReader {
public:
    explicit SatRecordReader(const SatRecord& record) : record_(&record) {}

    const SatRecord& record() const { return *record_; }
    std::size_t cursor() const { return cursor_; }
    std::size_t remaining() const { return record_->tokens.size() - cursor_; }
    const SatToken* peek() const {
        return cursor_ < record_->tokens.size() ? &record_->tokens[cursor_] : nullptr;
    }
    void set_cursor(std::size_t cursor) { cursor_ = cursor; }

    tl::expected<void, std::string> skip_field(std::string_view what);
    tl::expected<std::optional<std::uint64_t>, std::string> read_pointer_field(
        std::string_view what);
    tl::expected<double, std::string> read_number_field(std::string_view what);
    tl::expected<std::array<double, 3>, std::string> read_point_field(std::string_view what);
    tl::expected<bool, std::string> read_sense_field(std::string_view what);
    tl::expected<std::string, std::string> read_text_field(std::string_view what);
    void skip_optional_number();
    tl::expected<void, std::string> skip_interval_field();

    // "line {}: `{}` ends where {} was expected"
    std::string ends_where(std::string_view what) const;
    // "line {}: `{}`'s {} is {}, not {}"
    std::string not_a(std::string_view what, const SatToken& token, std::string_view kind) const;

private:
    tl::expected<const SatToken*, std::string> next(std::string_view what);

    const SatRecord* record_;
    std::size_t cursor_ = 0;
};

}  // namespace quillmont::acis
