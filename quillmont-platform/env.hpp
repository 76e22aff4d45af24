#pragma once
// Environment variables: the diagnostic switches, meshing mode, font and library paths.

#include <optional>
#include <string>

namespace quillmont::platform {

// The variable's value, or none when it is not set.
std::optional<std::string> env_var(const char* name);

// True when the variable is set to anything but "" or "0".
bool env_flag(const char* name);

}  // namespace quillmont::platform
