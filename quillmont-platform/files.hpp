#pragma once
// Whole files by path.

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

namespace quillmont::platform {

// The file's whole content, or the operating system's error.
tl::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(const std::string& path);

}  // namespace quillmont::platform
