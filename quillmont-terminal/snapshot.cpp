/*
 * Writes through a sibling file: create_temp_beside hands over an open stream with its path, and
 * replace_file closes the stream once, then either renames the path or removes it. errno is
 * cleared before the C calls whose failure is reported, so a failure that sets no code becomes EIO
 * rather than a stale error.
 */
#include "quillmont-terminal/snapshot.hpp"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include <fmt/format.h>

namespace quillmont::viewer {
namespace {

std::string error_text(int error) { return std::generic_category().message(error); }

struct TempFile {
    std::FILE* file = nullptr;
    std::string path;
};

// A name of our own beside the target, created exclusively so no other file is touched.
tl::expected<TempFile, std::string> create_temp_beside(const std::string& path) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        TempFile temp;
        temp.path = fmt::format("{}.{:08x}.tmp", path, entropy());
        errno = 0;
        temp.file = std::fopen(temp.path.c_str(), "wbx");
        if (temp.file != nullptr) return temp;
        // Only a name clash is worth another draw; a missing folder would fail the same way each
        // time.
        if (errno != EEXIST) return tl::make_unexpected(error_text(errno != 0 ? errno : EIO));
    }
    return tl::make_unexpected(error_text(EEXIST));
}

}  // namespace

tl::expected<void, std::string> replace_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    auto temp = create_temp_beside(path);
    if (!temp) return tl::make_unexpected(temp.error());
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), temp->file) == bytes.size();
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    errno = 0;
    // Closing flushes buffered bytes, so a full disk may show up only here. An earlier write error
    // is kept as the first cause.
    if (std::fclose(temp->file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error == 0) {
        errno = 0;
        if (std::rename(temp->path.c_str(), path.c_str()) == 0) return {};
        error = errno != 0 ? errno : EIO;
    }
    std::remove(temp->path.c_str());
    return tl::make_unexpected(error_text(error));
}

}  // namespace quillmont::viewer
