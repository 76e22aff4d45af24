#pragma once
// Format readers, the registry that picks one by key, and read_scene: check the convention,
// pick the reader, parse the bytes into a scene and convert it into the convention.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont/scene/converted.hpp"
#include "quillmont/scene/core_error.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont {

struct ReadOptions {
    // What the caller declares for a file whose format states no unit.
    std::optional<double> source_meters_per_unit;
    std::uint8_t colors = 0;
    std::uint8_t uvs = 0;  // world-unit texture coordinates
};

// Passed through read_scene untouched; the STEP and IFC readers hand it on.
struct ReadContext {
    std::array<std::uint64_t, 2> words{};
};

// A relative file name (UTF-8) to the file's bytes, or nothing.
using FileLoader = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view)>;

// The loader that finds nothing (memory buffers, the shorter read operations).
FileLoader empty_file_loader();

// Files beside an opened file: the name is joined to the folder and read whole; any error
// gives nothing. Names come from file contents, so only names that stay inside the folder are
// read: absolute names and names that climb out of it with ".." give nothing.
FileLoader sibling_file_loader(std::string folder);

using ReadResult = tl::expected<Scene, CoreError>;

// The bytes are borrowed for the call. Readers do not change themselves while reading; the
// first three operations are the fourth with defaults (no options, no context, empty loader).
class FormatReader {
public:
    virtual ~FormatReader() = default;
    virtual ReadResult read(std::span<const std::uint8_t> bytes) const;
    virtual ReadResult read_with_context(std::span<const std::uint8_t> bytes,
                                         const ReadContext* context) const;
    virtual ReadResult read_with_options(std::span<const std::uint8_t> bytes, const ReadOptions& options,
                                         const ReadContext* context) const;
    virtual ReadResult read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                                     const ReadOptions& options,
                                                     const ReadContext* context,
                                                     const FileLoader& loader) const = 0;
    virtual std::string name() const = 0;
};

// Keys compare byte for byte: callers lower-case extensions before the lookup. Filled before
// use, read-only afterwards.
struct ReaderRegistry {
    struct KeyHash {
        std::uint64_t seed;
        std::size_t operator()(const std::string& key) const;
    };
    std::unordered_map<std::string, std::shared_ptr<const FormatReader>, KeyHash> readers;
};

struct FormatInfo {
    std::string name;
    std::vector<std::string> extensions;
};

ReaderRegistry reader_registry_new();
// Inserts the reader under every key; a key already present is taken over.
void reader_registry_register(ReaderRegistry& registry, const std::vector<std::string>& keys,
                              std::unique_ptr<const FormatReader> reader);
// One entry per distinct reader, its keys ascending, entries ascending by name.
std::vector<FormatInfo> reader_formats(const ReaderRegistry& registry);

ReadResult read_scene(const ReaderRegistry& registry, std::span<const std::uint8_t> bytes,
                      std::string_view key, const Convention& convention, const ReadOptions& options,
                      const ReadContext* context, const FileLoader& loader);

}  // namespace quillmont
