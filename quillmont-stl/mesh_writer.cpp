/*
 * Saves meshes through named writers and replaces the target file only once the new content is
 * complete. A save looks up its writer, which streams into a buffered sink over a temporary file
 * beside the target; that file is then flushed, closed and renamed onto the path. A failure at any
 * step before the rename leaves the target alone and removes the temporary, and write errors are
 * reported against the target path.
 */
#include "quillmont-stl/mesh_writer.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include <fmt/format.h>

namespace quillmont {

namespace mesh_writer_detail {

constexpr std::size_t kSinkBuffer = 8192;

// Callers set errno to 0 before the operation, so a stale code is not reported; the fallback
// covers calls that fail without setting it.
std::error_code last_errno(int fallback = EIO) {
    return {errno != 0 ? errno : fallback, std::generic_category()};
}

// A name beside the target that no other save of this process or another picks: the target's
// own name, a per-process counter and a random word. Creation is exclusive, so a clash fails
// the open instead of sharing a file.
std::string temporary_name(const std::string& path) {
    static std::atomic<std::uint64_t> counter{0};
    // The random word is drawn once per process and the counter tells apart saves within it, so
    // two saves to a.stl differ only in the number after the dash.
    static const std::uint64_t salt = std::random_device{}();
    return fmt::format("{}.{:x}-{:x}.tmp", path, salt, counter.fetch_add(1));
}

}  // namespace mesh_writer_detail

std::error_code VectorSink::write_all(std::span<const std::uint8_t> data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {};
}

std::error_code BufferedFileSink::write_through(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {};
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        return mesh_writer_detail::last_errno();
    }
    return {};
}

std::error_code BufferedFileSink::write_all(std::span<const std::uint8_t> bytes) {
    // A write that exactly fills the buffer is still only copied. With 5 bytes free, 5 bytes fit,
    // while 6 cause the buffered bytes to go out first.
    if (used_ + bytes.size() > buffer_.size()) {
        if (const auto error = write_through({buffer_.data(), used_})) {
            // The buffered bytes are dropped on failure, since some may already be in the file and
            // a later flush would write them twice.
            used_ = 0;
            return error;
        }
        used_ = 0;
        // Data at least as large as the buffer skips it. The earlier bytes have been written by
        // now, so the order is preserved.
        if (bytes.size() >= buffer_.size()) {
            return write_through(bytes);
        }
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
}

std::error_code BufferedFileSink::flush() {
    const auto error = write_through({buffer_.data(), used_});
    used_ = 0;
    if (error) {
        return error;
    }
    // Two layers hold data: this sink's buffer, emptied above, and the stdio buffer, where a
    // delayed write error may show up only now.
    errno = 0;
    if (std::fflush(file_) != 0) {
        return mesh_writer_detail::last_errno();
    }
    return {};
}

CoreError write_error(std::error_code error, std::string path) {
    return CoreError{CoreError::WriteError{error, std::move(path)}};
}

void mesh_writer_register(MeshWriterRegistry& registry, const std::vector<std::string>& keys,
                          std::unique_ptr<const MeshWriter> writer) {
    // One writer object serves all its keys through shared ownership, and lives until the last of
    // those entries is replaced or removed.
    const std::shared_ptr<const MeshWriter> shared(std::move(writer));
    for (const auto& key : keys) {
        registry.writers[key] = shared;
    }
}

tl::expected<void, CoreError> write_file_replacing(
    const std::string& path,
    const std::function<tl::expected<void, CoreError>(ByteSink&)>& write) {
    const std::string temporary = mesh_writer_detail::temporary_name(path);
    errno = 0;
    // The x flag makes creation fail if the name exists. The error names the target path, since
    // the temporary name means nothing to the caller.
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (file == nullptr) {
        return tl::unexpected(write_error(mesh_writer_detail::last_errno(ENOENT), path));
    }
    BufferedFileSink sink(file);
    std::error_code error;
    auto written = write(sink);
    if (!written) {
        // Takes only the code from a write error; the target path is attached at the end, because
        // the callback may not know it.
        if (auto* failure = std::get_if<CoreError::WriteError>(&written.error().kind)) {
            error = failure->error;
        }
    } else {
        error = sink.flush();
    }
    errno = 0;
    // Closing happens on every path, before the rename or removal. Its own failure counts only if
    // nothing failed earlier, so the first cause is the one reported.
    if (std::fclose(file) != 0 && !error && written) {
        error = mesh_writer_detail::last_errno();
    }
    if (!error && written) {
        std::error_code rename_error;
        // The temporary sits in the target's directory, so the rename stays within one file system
        // and needs no copying.
        std::filesystem::rename(temporary, path, rename_error);
        if (!rename_error) {
            return {};
        }
        error = rename_error;
    }
    // The outcome of this cleanup is discarded so that it cannot hide the error that led here.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    if (!written && !error) {
        // A failure that is not a write error is passed on as it is.
        return tl::unexpected(written.error());
    }
    return tl::unexpected(write_error(error, path));
}

tl::expected<void, CoreError> write_bytes_replacing(const std::string& path,
                                                    std::span<const std::uint8_t> bytes) {
    return write_file_replacing(path, [&](ByteSink& sink) -> tl::expected<void, CoreError> {
        if (const auto error = sink.write_all(bytes)) {
            // No path is given here; write_file_replacing fills in the target.
            return tl::unexpected(write_error(error));
        }
        return {};
    });
}

tl::expected<SaveMeshOutcome, CoreError> save_mesh_with_writer(const MeshWriterRegistry& registry,
                                                               const Mesh& mesh,
                                                               const std::string& path,
                                                               std::string_view key) {
    const auto found = registry.writers.find(std::string(key));
    if (found == registry.writers.end()) {
        // An unknown key is an outcome, not an error, and returns before any file is created.
        return SaveMeshOutcome::no_such_writer;
    }
    const MeshWriter& writer = *found->second;
    auto written = write_file_replacing(path, [&](ByteSink& sink) { return writer.write_mesh(mesh, sink); });
    if (!written) {
        return tl::unexpected(std::move(written.error()));
    }
    return SaveMeshOutcome::written;
}

}  // namespace quillmont
