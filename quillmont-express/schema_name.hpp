#pragma once
// The name of the first schema of an EXPRESS text, found without parsing the text, so that a
// schema file can be registered under its name before it is loaded.

#include <optional>
#include <string>
#include <string_view>

namespace quillmont::express {

// Skips leading white space and comments, expects the word SCHEMA (any ASCII case) and
// returns the identifier after it; absent for any text it cannot read a name from.
std::optional<std::string> scan_express_schema_name(std::string_view text);

}  // namespace quillmont::express
