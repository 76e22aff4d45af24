#pragma once
// The free-format value lists of IGES files (the global section, every parameter record):
// fields cut at the parameter delimiter up to the record delimiter, Hollerith strings, and
// integers, reals, logicals and defaulted values.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace quillmont::iges {

struct IgesValue {
    struct Empty {};
    std::variant<std::int64_t, double, std::string, bool, Empty> kind;

    bool is_number() const { return kind.index() <= 1; }
    // Integers and reals alike; 0 for any other kind.
    double number() const;
    const std::string* string() const { return std::get_if<std::string>(&kind); }
};

// `text` is UTF-8; the delimiters are characters. Text after the record delimiter is not read.
tl::expected<std::vector<IgesValue>, std::string> parse_iges_values(std::string_view text,
                                                                    char32_t parameter_delimiter,
                                                                    char32_t record_delimiter);

}  // namespace quillmont::iges
