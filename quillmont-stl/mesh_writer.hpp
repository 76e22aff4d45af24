#pragma once
// The mesh-writer interface that every mesh output format implements, the byte sinks writers
// write into, the registry that maps format keys to shared writers, and the save of one mesh
// into a file.
//
// Files are never written in place: a writer's output goes to a temporary file beside the
// target, which is renamed over the target only once every byte has been written and flushed,
// so a failed or refused write leaves an existing file as it was.

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont/mesh.hpp"
#include "quillmont/scene/core_error.hpp"

namespace quillmont {

// The writable byte stream handed to a writer. Each operation reports success (an empty error
// code) or the I/O error; writers stop at the first failure. Writers never flush a sink.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual std::error_code write_all(std::span<const std::uint8_t> bytes) = 0;
    std::error_code write_text(std::string_view text) {
        return write_all({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
};

// Collects everything in memory.
class VectorSink final : public ByteSink {
public:
    std::error_code write_all(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> bytes;
};

// A sink over a file opened for writing, with a buffer of 8192 bytes in front of it.
class BufferedFileSink final : public ByteSink {
public:
    explicit BufferedFileSink(std::FILE* file) : file_(file) {}
    std::error_code write_all(std::span<const std::uint8_t> bytes) override;
    std::error_code flush();

private:
    std::error_code write_through(std::span<const std::uint8_t> bytes);
    std::FILE* file_;
    std::array<std::uint8_t, 8192> buffer_;
    std::size_t used_ = 0;
};

// The WriteError of a failed sink operation; the caller that opened the file fills in the path.
CoreError write_error(std::error_code error, std::string path = {});

// One mesh output format. Writers are immutable once built and shared between all the keys
// they are registered under, so one writer may serve several saves at once.
class MeshWriter {
public:
    virtual ~MeshWriter() = default;
    virtual tl::expected<void, CoreError> write_mesh(const Mesh& mesh, ByteSink& sink) const = 0;
    virtual std::string_view format_name() const = 0;
    virtual bool is_binary() const = 0;
};

// Keys compare whole and byte for byte ("STL" is not "stl").
struct MeshWriterRegistry {
    std::unordered_map<std::string, std::shared_ptr<const MeshWriter>> writers;
};

void mesh_writer_register(MeshWriterRegistry& registry, const std::vector<std::string>& keys,
                          std::unique_ptr<const MeshWriter> writer);

// Writes through a callback into a temporary file in the target's folder and renames it over
// the target when the callback succeeded and the buffer was flushed; on any failure the
// temporary file is removed and the target is untouched. Errors carry the target path.
tl::expected<void, CoreError> write_file_replacing(
    const std::string& path,
    const std::function<tl::expected<void, CoreError>(ByteSink&)>& write);

// The whole byte string into the file, the same way.
tl::expected<void, CoreError> write_bytes_replacing(const std::string& path,
                                                    std::span<const std::uint8_t> bytes);

enum class SaveMeshOutcome { written, no_such_writer };

// Looks the key up (an unknown key touches no file) and writes the mesh through that writer
// with write_file_replacing.
tl::expected<SaveMeshOutcome, CoreError> save_mesh_with_writer(const MeshWriterRegistry& registry,
                                                               const Mesh& mesh,
                                                               const std::string& path,
                                                               std::string_view key);

}  // namespace quillmont
