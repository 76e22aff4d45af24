/*
 * Turns file bytes into a scene by way of a registry that maps format keys to shared readers. A
 * registry is made with a hash seed of its own, filled by registering readers under one or more
 * keys, then queried for its formats or used to read. Reading passes through validation of the
 * convention, key lookup, parsing and conversion, and the first failing step gives the result. The
 * shorter read calls funnel into the one operation a concrete reader has to supply.
 */
#include "quillmont/scene/reader.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "quillmont-platform/files.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

// Returns a real callable rather than an empty std::function, because calling an empty one throws
// std::bad_function_call while this one just reports the file as absent.
FileLoader empty_file_loader() {
    return [](std::string_view) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; };
}

FileLoader sibling_file_loader(std::string folder) {
    return [folder = std::move(folder)](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        // Reading the named file is what an include asks, so a name may climb out of the folder
        // ("../common.scad") as the including program's own tools allow; only rooted names, which
        // would not depend on where the opened file lies, are refused.
        const std::filesystem::path relative = std::filesystem::path(std::string(name)).lexically_normal();
        if (relative.empty() || relative.has_root_path()) return std::nullopt;
        auto bytes = platform::read_whole_file((std::filesystem::path(folder) / relative).string());
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    };
}

// The default options and the loader are temporaries that end with this statement, so a reader
// must not keep references to them. The null context means that readers have to work without one.
ReadResult FormatReader::read(std::span<const std::uint8_t> bytes) const {
    return read_with_options_and_context(bytes, ReadOptions{}, nullptr, empty_file_loader());
}

ReadResult FormatReader::read_with_context(std::span<const std::uint8_t> bytes,
                                           const ReadContext* context) const {
    return read_with_options_and_context(bytes, ReadOptions{}, context, empty_file_loader());
}

ReadResult FormatReader::read_with_options(std::span<const std::uint8_t> bytes, const ReadOptions& options,
                                           const ReadContext* context) const {
    return read_with_options_and_context(bytes, options, context, empty_file_loader());
}

std::size_t ReaderRegistry::KeyHash::operator()(const std::string& key) const {
    return static_cast<std::size_t>(detail::hash_bytes(key, seed));
}

ReaderRegistry reader_registry_new() {
    // Each registry gets keys of its own, drawn from the process seed and a count of registries.
    static std::atomic<std::uint64_t> made{0};
    const std::uint64_t seed = detail::mix64(detail::hash_seed() ^ detail::mix64(made.fetch_add(1) + 1));
    // The seeded hasher goes in through the constructor, since a map that made its own KeyHash
    // would not carry this seed. The bucket count of 0 leaves the size to the library.
    return ReaderRegistry{
        std::unordered_map<std::string, std::shared_ptr<const FormatReader>, ReaderRegistry::KeyHash>(
            0, ReaderRegistry::KeyHash{seed})};
}

void reader_registry_register(ReaderRegistry& registry, const std::vector<std::string>& keys,
                              std::unique_ptr<const FormatReader> reader) {
    // All keys share one reader object, and reader_formats relies on that shared address to group
    // them. A reader whose last key is taken over by a later registration loses its hold in this
    // registry.
    const std::shared_ptr<const FormatReader> shared(std::move(reader));
    for (const std::string& key : keys) registry.readers[key] = shared;
}

std::vector<FormatInfo> reader_formats(const ReaderRegistry& registry) {
    std::vector<const std::string*> keys;
    keys.reserve(registry.readers.size());
    for (const auto& entry : registry.readers) keys.push_back(&entry.first);
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

    std::vector<const FormatReader*> group_readers;
    std::vector<FormatInfo> groups;
    // Walking sorted keys makes the extensions of each group ascend without another sort. With stp
    // and step on reader A and iges on reader B, the walk is iges, step, stp and gives B {iges},
    // then A {step, stp}.
    for (const std::string* key : keys) {
        const FormatReader* reader = registry.readers.at(*key).get();
        const auto it = std::find(group_readers.begin(), group_readers.end(), reader);
        if (it != group_readers.end()) {
            groups[static_cast<std::size_t>(it - group_readers.begin())].extensions.push_back(*key);
        } else {
            group_readers.push_back(reader);
            groups.push_back({{}, {*key}});
        }
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        groups[g].name = group_readers[g]->name();
        // A reader without a name is listed under its joined keys, for example "step, stp".
        if (groups[g].name.empty()) {
            for (std::size_t k = 0; k < groups[g].extensions.size(); ++k) {
                if (k > 0) groups[g].name += ", ";
                groups[g].name += groups[g].extensions[k];
            }
        }
    }
    // Must come after the names are filled in: sorting moves groups but not group_readers, so
    // their indices no longer match. Equal names stay in the order of their first keys.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const FormatInfo& a, const FormatInfo& b) { return a.name < b.name; });
    return groups;
}

ReadResult read_scene(const ReaderRegistry& registry, std::span<const std::uint8_t> bytes,
                      std::string_view key, const Convention& convention, const ReadOptions& options,
                      const ReadContext* context, const FileLoader& loader) {
    // Checked before the lookup, so a bad convention is reported even when the key is unknown, and
    // no time goes into parsing.
    if (auto message = validate_convention(convention)) {
        return tl::unexpected(CoreError{CoreError::InvalidConvention{std::move(*message)}});
    }
    const auto it = registry.readers.find(std::string(key));
    if (it == registry.readers.end()) return tl::unexpected(CoreError{CoreError::UnknownFormat{}});
    ReadResult scene = it->second->read_with_options_and_context(bytes, options, context, loader);
    if (!scene) return scene;
    return apply_convention(std::move(*scene), convention);
}

}  // namespace quillmont
