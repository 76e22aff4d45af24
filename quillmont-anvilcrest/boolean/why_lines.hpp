#pragma once
// The boolean's diagnostic switches: QUILLMONT_BOOL_WHY turns on the "[bool-why] " lines of the
// rebuilding stages, QUILLMONT_BOOL_LOOPS names one outlined face whose rings are printed. A
// variable counts only when it is set to valid UTF-8 (the empty value included). Neither changes
// a result.

#include <optional>
#include <string>
#include <string_view>

namespace quillmont::anvilcrest::boolean {

// Read again at each call, so a test can switch it between stages.
bool bool_why_on();

// The value of QUILLMONT_BOOL_LOOPS when it is set to valid UTF-8.
std::optional<std::string> bool_loops_label();

// One line to standard error, a line end added; a failed write is ignored.
void write_diagnostic_line(std::string_view line);

}  // namespace quillmont::anvilcrest::boolean
