#pragma once
// A whole file in memory for the time of one read: mapped read-only where the system can,
// read into a buffer otherwise.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

namespace quillmont::platform {

class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    ~FileBytes();

    std::span<const std::uint8_t> bytes() const;

private:
    friend tl::expected<FileBytes, std::error_code> map_whole_file(const std::string& path);
    void* map_ = nullptr;
    std::size_t map_length_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// The error of opening the file, or of reading it when it cannot be mapped.
tl::expected<FileBytes, std::error_code> map_whole_file(const std::string& path);

}  // namespace quillmont::platform
