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

struct DirectoryEntry {
    std::string path;  // the folder's path joined with the entry's name
    bool is_directory = false;
};
// The entries of a folder (without "." and ".."), in no particular order.
tl::expected<std::vector<DirectoryEntry>, std::error_code> list_directory(const std::string& path);
// True when the path names an existing folder (symbolic links followed).
bool is_directory(const std::string& path);

}  // namespace quillmont::platform
