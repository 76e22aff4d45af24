#pragma once
// A text as the debug forms of errors show it.

#include <string>
#include <string_view>

namespace quillmont {

// `text` in double quotes, with quotes and backslashes escaped, \n \r \t, and \u{hex} for the
// other control bytes and DEL; every other byte as it is.
std::string quoted_text(std::string_view text);

}  // namespace quillmont
