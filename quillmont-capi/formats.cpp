/*
 * Builds the registry that maps file extensions to readers, and answers the host's questions about
 * which formats there are. Schema sources given by the caller, as text, a file or a folder, are
 * loaded into a schema registry first, because the IFC and STEP readers are constructed from it.
 * The first source that fails ends the whole build with its message. The format queries use a
 * registry without extra sources, read it once, and keep the result in function-local statics so
 * that the strings handed to C stay alive.
 */
#include "quillmont-capi/formats.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "quillmont-acis/lib/reader.hpp"
#include "quillmont-brep-file/brep_scene.hpp"
#include "quillmont-capi/document.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont-express/schema_name.hpp"
#include "quillmont-ifc/reader.hpp"
#include "quillmont-iges/lib/reader.hpp"
#include "quillmont-openscad/scene/reader.hpp"
#include "quillmont-platform/files.hpp"
#include "quillmont-rhino3dm/lib/reader.hpp"
#include "quillmont-step-ap/reader.hpp"
#include "quillmont-step/registry.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::capi {

namespace formats_detail {

// The detail from which the STEP reader derives every body's chord tolerance.
constexpr float kStepDetail = 0.5f;

// Compares without regard to case by setting bit 0x20, which turns 'E' (0x45) into 'e' (0x65). The
// size test comes first so that the indexing stays in range. A file named just ".exp" does not
// match, because std::filesystem treats that as a name without an extension.
bool has_exp_extension(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'e' && (ext[2] | 0x20) == 'x' &&
           (ext[3] | 0x20) == 'p';
}

// The file is read now only to find its schema's name; it is parsed when first bound.
tl::expected<void, std::string> load_schema_file(step::SchemaRegistry& schemas,
                                                 const std::string& path) {
    auto bytes = platform::read_whole_file(path);
    if (!bytes)
        return tl::unexpected(
            fmt::format("schema {}: I/O error: {}", path, bytes.error().message()));
    // Only a view of the bytes, so `bytes` has to live until the name has been scanned.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_valid_utf8(text))
        return tl::unexpected(
            fmt::format("schema {}: I/O error: stream did not contain valid UTF-8", path));
    const auto name = express::scan_express_schema_name(text);
    if (!name)
        return tl::unexpected(
            fmt::format("schema {}: I/O error: {}: no SCHEMA declaration", path, path));
    // Only the path is passed on under the schema's name; the text read above is dropped when this
    // function returns.
    schemas.insert(*name, step::LazySchema::file(path));
    return {};
}

// Collects the .exp files of a folder and all its subfolders, using a list of folders still to
// visit instead of recursion. One folder that cannot be listed fails the whole search, and so does
// finding no file at all.
tl::expected<std::vector<std::string>, std::string> schema_folder_files(const std::string& folder) {
    std::vector<std::string> stack{folder};
    std::vector<std::string> found;
    while (!stack.empty()) {
        // Taken out before the pop, because the pop destroys the element and later pushes reuse
        // its place.
        const std::string dir = std::move(stack.back());
        stack.pop_back();
        auto entries = platform::list_directory(dir);
        if (!entries)
            return tl::unexpected(
                fmt::format("schema directory {}: {}", dir, entries.error().message()));
        for (platform::DirectoryEntry& e : *entries) {
            if (e.is_directory) {
                stack.push_back(std::move(e.path));
            } else if (has_exp_extension(e.path)) {
                found.push_back(std::move(e.path));
            }
        }
    }
    if (found.empty()) return tl::unexpected(fmt::format("schema: no .exp files under {}", folder));
    // Sorting makes the load order independent of how the platform lists folders. Paths compare
    // part by part, so a/x.exp comes before a-b.exp, although as plain strings they would sort the
    // other way round.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return std::filesystem::path(a) < std::filesystem::path(b);
    });
    return found;
}

tl::expected<void, std::string> load_schema_source(step::SchemaRegistry& schemas,
                                                   const SchemaSource& source) {
    if (source.is_text) {
        auto registered = schemas.register_express(source.value);
        if (!registered) {
            const std::string inner = express::to_string(registered.error());
            // An Io error is passed on in its own words after "schema: "; other errors get "I/O
            // error: " in front as well.
            if (std::holds_alternative<express::ExpressError::Io>(registered.error().error))
                return tl::unexpected("schema: " + inner);
            return tl::unexpected("schema: I/O error: " + inner);
        }
        return {};
    }
    if (platform::is_directory(source.value)) {
        auto files = schema_folder_files(source.value);
        if (!files) return tl::unexpected(std::move(files.error()));
        for (const std::string& f : *files) {
            // Stops at the first bad file. Schemas inserted before it stay in `schemas`, but
            // open_registry then returns the error and discards them all.
            if (auto loaded = load_schema_file(schemas, f); !loaded) return loaded;
        }
        return {};
    }
    return load_schema_file(schemas, source.value);
}

}  // namespace formats_detail

tl::expected<ReaderRegistry, std::string> open_registry(std::span<const SchemaSource> sources) {
    ReaderRegistry registry = reader_registry_new();
    reader_registry_register(registry, {"brep", "brp"},
                             std::make_unique<brep_file::BrepTextReader>());
    reader_registry_register(registry, {"sat"}, std::make_unique<acis::SatReader>());
    // The built-in schemas go in first and the caller's sources follow in the order given.
    step::SchemaRegistry schemas = step::SchemaRegistry::with_builtins();
    for (const SchemaSource& source : sources) {
        if (auto loaded = formats_detail::load_schema_source(schemas, source); !loaded)
            return tl::unexpected(std::move(loaded.error()));
    }
    // Has to be made before the STEP reader below, which takes `schemas` by move.
    reader_registry_register(registry, {"ifc"}, std::make_unique<ifc::IfcReader>(schemas));
    reader_registry_register(registry, {"iges", "igs"}, std::make_unique<iges::IgesReader>());
    reader_registry_register(registry, {"3dm"}, std::make_unique<rhino3dm::Reader3dm>(0.5f));
    reader_registry_register(registry, {"scad"}, std::make_unique<openscad::OpenScadReader>());
    reader_registry_register(
        registry, {"step", "stp"},
        std::make_unique<step::StepReader>(std::move(schemas), formats_detail::kStepDetail));
    return registry;
}

ReaderRegistry open_registry() {
    // Dereferenced without a test because the only error return lies inside the loop over the
    // sources, which does not run for an empty list.
    return *open_registry(std::span<const SchemaSource>{});
}

const std::set<std::string>& known_format_keys() {
    // Built on the first call and then shared; C++ makes the initialization of a local static run
    // once even when threads race for it. Being a set, it holds an extension once even if several
    // formats list it.
    static const std::set<std::string> keys = [] {
        std::set<std::string> out;
        for (const FormatInfo& info : reader_formats(open_registry())) {
            out.insert(info.extensions.begin(), info.extensions.end());
        }
        return out;
    }();
    return keys;
}

namespace formats_detail {

struct FormatTableEntry {
    std::string name;
    std::string extensions;
};

// The C exports return pointers into these strings, so the table is static and is not changed once
// built. Its order defines the format indices.
const std::vector<FormatTableEntry>& format_table() {
    static const std::vector<FormatTableEntry> table = [] {
        std::vector<FormatTableEntry> out;
        for (const FormatInfo& info : reader_formats(open_registry())) {
            FormatTableEntry entry{c_text(info.name), {}};
            for (const std::string& ext : info.extensions) {
                // The separator goes in front of each extension but the first, so "step" and "stp"
                // become "step;stp" with none at the end.
                if (!entry.extensions.empty()) entry.extensions += ';';
                entry.extensions += ext;
            }
            entry.extensions = c_text(entry.extensions);
            out.push_back(std::move(entry));
        }
        return out;
    }();
    return table;
}

}  // namespace formats_detail

}  // namespace quillmont::capi

extern "C" {

// Valid indices for the two exports below run from 0 to this count minus 1.
QUILLMONT_API uint32_t quillmont_format_count(void) {
    qc::enter();
    return qc::guarded<uint32_t>(
        0, [] { return static_cast<uint32_t>(qc::formats_detail::format_table().size()); });
}

QUILLMONT_API const char* quillmont_format_name(uint32_t index) {
    qc::enter();
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        const auto& table = qc::formats_detail::format_table();
        // An index past the end gives null, which lets a host also walk the formats until null
        // comes back.
        return index < table.size() ? table[index].name.c_str() : nullptr;
    });
}

QUILLMONT_API const char* quillmont_format_extensions(uint32_t index) {
    qc::enter();
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        const auto& table = qc::formats_detail::format_table();
        // Uses the same table as quillmont_format_name, so equal indices mean the same format.
        return index < table.size() ? table[index].extensions.c_str() : nullptr;
    });
}

}  // extern "C"
