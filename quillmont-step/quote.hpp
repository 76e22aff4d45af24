#pragma once
// Texts quoted for messages: escapes for quotes, backslashes and characters that do not print.

#include <string>
#include <string_view>

namespace quillmont::step {

// `text` (valid UTF-8) in double quotes, with \" \\ \t \r \n \0 and \u{hex} escapes.
void append_quoted(std::string& out, std::string_view text);
// One character in single quotes, escaped the same way (\' in place of \").
void append_quoted_char(std::string& out, char32_t c);

}  // namespace quillmont::step
