#pragma once
// The three SAT header lines (record version; product, ACIS version and date texts; unit scale
// and tolerances, on line 2 or 3), then the records behind them.

#include "quillmont-acis/scan/records.hpp"

namespace quillmont::acis {

struct SatHeader {
    std::uint32_t version = 0;
    std::string product;
    std::string acis_version;
    std::string date;
    std::optional<std::string> lead_text;
    double unit_scale = 1.0;
    double absolute_tolerance = 0.0;
    double normal_tolerance = 0.0;
    std::vector<SatRecord> records;
};

// `words` are split_sat_words(text), shared with the caller that sizes its tables by them.
tl::expected<SatHeader, std::string> parse_sat_header(std::string_view text,
                                                      const std::vector<SatWord>& words,
                                                      bool count_in_chars);

}  // namespace quillmont::acis
