#pragma once
// The first test of a read: a .brep file is UTF-8 text.

#include <string_view>

#include "quillmont-brep-file/scanner.hpp"

namespace quillmont::brep_file {

// The bytes as text, or "not text, so not a .brep file: " with the decoder's description of
// the first bad sequence.
ReadResult<std::string_view> check_brep_text(std::string_view bytes);

}  // namespace quillmont::brep_file
