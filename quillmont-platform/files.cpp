#include "quillmont-platform/files.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace quillmont::platform {

tl::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(const std::string& path) {
    const auto fail = [] { return tl::unexpected(std::error_code(errno, std::generic_category())); };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return fail();
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    // Read in pieces rather than by the reported size: the file may change or be a pipe.
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (got < sizeof buffer) break;
    }
    if (std::ferror(file.get()) != 0) return fail();
    return bytes;
}

}  // namespace quillmont::platform
