/*
 * Reads files through C stdio and folders through std::filesystem, and hands failures back as
 * error codes. No state is kept between calls.
 */
#include "quillmont-platform/files.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace quillmont::platform {

tl::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(const std::string& path) {
    // Reads errno at the moment it is called, so nothing that could change errno may come between
    // the failing call and this.
    const auto fail = [] { return tl::unexpected(std::error_code(errno, std::generic_category())); };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return fail();
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    // Read in pieces rather than by the reported size: the file may change or be a pipe.
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.insert(bytes.end(), buffer, buffer + got);
        // A short count means end of file or an error, which ferror then tells apart. A file of
        // exactly 65536 bytes takes a second read that returns 0.
        if (got < sizeof buffer) break;
    }
    if (std::ferror(file.get()) != 0) return fail();
    return bytes;
}

tl::expected<std::vector<DirectoryEntry>, std::error_code> list_directory(const std::string& path) {
    std::vector<DirectoryEntry> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(path, ec), end;
    if (ec) return tl::unexpected(ec);
    for (; it != end; it.increment(ec)) {
        if (ec) return tl::unexpected(ec);
        std::error_code kind;
        const bool folder = it->is_directory(kind);
        // One entry whose kind cannot be determined fails the whole listing.
        if (kind) return tl::unexpected(kind);
        out.push_back({it->path().string(), folder});
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop, so its
    // error is picked up here.
    if (ec) return tl::unexpected(ec);
    return out;
}

bool is_directory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace quillmont::platform
