/*
 * Opens a file and returns its content in an object that owns either a mapping or a heap buffer. A
 * non-null map_ marks the first case; otherwise the buffer holds the bytes, possibly none. The
 * spans handed out point into that storage, so they must not outlive its owner.
 */
#include "quillmont-platform/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillmont::platform {

FileBytes::FileBytes(FileBytes&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      map_length_(std::exchange(other.map_length_, 0)),
      buffer_(std::move(other.buffer_)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        // The old mapping must go before its pointer is overwritten, or it could no longer be
        // released.
        if (map_ != nullptr) ::munmap(map_, map_length_);
        map_ = std::exchange(other.map_, nullptr);
        map_length_ = std::exchange(other.map_length_, 0);
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

FileBytes::~FileBytes() {
    if (map_ != nullptr) ::munmap(map_, map_length_);
}

std::span<const std::uint8_t> FileBytes::bytes() const {
    if (map_ != nullptr) return {static_cast<const std::uint8_t*>(map_), map_length_};
    return buffer_;
}

tl::expected<FileBytes, std::error_code> map_whole_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return tl::unexpected(std::error_code(errno, std::system_category()));
    FileBytes out;
    struct stat info {};
    // Only regular, non-empty files are mapped; pipes, devices and empty files are read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        void* map = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            // A mapping stays valid after its descriptor is closed. If mmap fails, control falls
            // through to the read loop instead of returning an error.
            out.map_ = map;
            out.map_length_ = static_cast<std::size_t>(info.st_size);
            ::close(fd);
            return out;
        }
    }
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may change errno.
            const std::error_code error(errno, std::system_category());
            ::close(fd);
            return tl::unexpected(error);
        }
        out.buffer_.insert(out.buffer_.end(), chunk, chunk + got);
    }
    ::close(fd);
    return out;
}

}  // namespace quillmont::platform
