#pragma once
// The decoded text of an IGES file cut into 80-column cards, each sorted into its section by
// the letter in column 73. Columns count characters, not bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace quillmont::iges {

enum class IgesSection : std::uint8_t { Start, Global, Directory, Parameter, Terminate };

struct IgesCard {
    std::string data;  // columns 1 to 72, white space kept
    std::uint64_t sequence = 0;
    IgesSection section = IgesSection::Start;
};

// Lines end at a line feed, a carriage return alone, or both; a line that holds several
// 80-column records one after the other (a file written without line ends) is cut into them.
tl::expected<std::vector<IgesCard>, std::string> split_iges_cards(std::string_view text);

}  // namespace quillmont::iges
