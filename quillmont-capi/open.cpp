// Opening documents from paths and from bytes in memory, with the size-versioned options.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/formats.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont-platform/mapped_file.hpp"
#include "quillmont-platform/unicode_space.hpp"
#include "quillmont-platform/utf8_step.hpp"
#include "quillmont-utils/load.hpp"
#include "quillmont/scene/reader.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::capi {

namespace open_detail {

// The caller's options after checking. Schema paths and text are copies, so the caller's record,
// array and buffer are not needed once parsing is done; a field the record did not cover keeps its
// default.
struct OpenConfig {
    ReadOptions read;
    std::vector<std::string> schema_paths;
    std::optional<std::string> schema_text;
    Convention convention;
    QuillmontMemberPick member_pick = nullptr;
    // Handed back to the host's function unread, so whatever it points to has to live until the
    // open call returns.
    void* member_pick_data = nullptr;
};

// The field at `offset` of the caller's record, when its size covers the field wholly. The
// record may be shorter than ours, so nothing past its size is touched.
template <class T>
std::optional<T> field(const unsigned char* record, std::uint64_t size, std::size_t offset) {
    // A field cut in half counts as missing: four bytes at offset 28 need a size of 32, and a size
    // of 30 gives nothing.
    if (size < offset + sizeof(T)) return std::nullopt;
    T value;
    // Copying the bytes places no demand on the record's alignment, but T has to be trivially
    // copyable.
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

// The offsets parse_open_options reads at, held against the header's record: a field added,
// moved or resized in the header stops the build here rather than reading a neighbour.
static_assert(offsetof(QuillmontOpenOptions, size) == 0);
static_assert(offsetof(QuillmontOpenOptions, convention) == 8);
static_assert(offsetof(QuillmontOpenOptions, custom_convention) == 16);
static_assert(offsetof(QuillmontOpenOptions, file_units) == 24);
static_assert(offsetof(QuillmontOpenOptions, colors) == 28);
static_assert(offsetof(QuillmontOpenOptions, uvs) == 32);
static_assert(offsetof(QuillmontOpenOptions, source_meters_per_unit) == 40);
static_assert(offsetof(QuillmontOpenOptions, schemas) == 48);
static_assert(offsetof(QuillmontOpenOptions, schema_count) == 56);
static_assert(offsetof(QuillmontOpenOptions, schema_text) == 64);
static_assert(offsetof(QuillmontOpenOptions, schema_text_len) == 72);
static_assert(offsetof(QuillmontOpenOptions, member_pick) == 80);
// A function pointer at 80 followed by data at 88 needs 8-byte pointers, so a build for a 32-bit
// target stops at these checks.
static_assert(offsetof(QuillmontOpenOptions, member_pick_data) == 88);
// Catches a field appended at the end, which would leave every offset above unchanged.
static_assert(sizeof(QuillmontOpenOptions) == 96);

// The offset of the first byte that does not belong to a well-formed sequence; the length
// when all are well formed.
std::size_t first_invalid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const Utf8Step step = utf8_step(s, i);
        // Here i stands at the start of a sequence, so the offset returned is where the bad
        // sequence begins: for the bytes 61 C3 28 it is 1, although 28 is the byte that breaks it.
        if (step.code_point == Utf8Step::kIllFormed) return i;
        i += step.length;
    }
    return i;
}

// Reads the record in the order of its offsets, each part only when the stated size covers it, so
// shorter records still work and bytes beyond 96 are ignored. The first bad field ends it with a
// message, which the open functions pass to fail.
tl::expected<OpenConfig, std::string> parse_open_options(const QuillmontOpenOptions* options) {
    OpenConfig config;
    // Preset 0 has to exist, as the result is used untested. It remains in force for null options
    // and for a record too short to hold a convention.
    config.convention = *convention_preset(0);
    if (options == nullptr) return config;
    const auto* record = reinterpret_cast<const unsigned char*>(options);
    // The size is not known yet, so 8 is given as the bound for reading it. A non-null record must
    // have at least those 8 bytes readable.
    const std::uint64_t size = *field<std::uint64_t>(record, 8, 0);
    if (size < 8) {
        return tl::unexpected(fmt::format(
            "QuillmontOpenOptions.size is {}, which is shorter than the struct has ever "
            "been; set it to sizeof(QuillmontOpenOptions), or pass NULL for defaults",
            size));
    }
    // The preset ends at byte 12 and the custom pointer at 24, so a record of 16 bytes can name a
    // preset but no custom convention.
    if (size >= 12) {
        const auto* custom = size >= 24 ? *field<const QuillmontConvention*>(record, size, 16) : nullptr;
        if (custom != nullptr) {
            Convention c;
            // The low eight bits of each axis value go on, so validate_convention below judges
            // numbers from 0 to 255.
            c.x = static_cast<std::uint8_t>(custom->x & 0xFF);
            c.y = static_cast<std::uint8_t>(custom->y & 0xFF);
            c.z = static_cast<std::uint8_t>(custom->z & 0xFF);
            c.units_per_metre = custom->units_per_metre;
            c.file_units = custom->file_units != 0 ? 1 : 0;
            c.invert_winding = custom->invert_winding != 0 ? 1 : 0;
            if (auto message = validate_convention(c)) return tl::unexpected(std::move(*message));
            // A custom convention replaces the preset entirely: the record's own convention and
            // file_units fields are not read on this branch.
            config.convention = c;
        } else {
            const std::uint32_t preset = *field<std::uint32_t>(record, size, 8);
            const std::optional<Convention> c = convention_preset(preset);
            if (!c) {
                return tl::unexpected(fmt::format(
                    "unknown convention {} (0x{:x}); expected 0-4, "
                    "QUILLMONT_NATIVE..QUILLMONT_BLENDER. The file-units and world-uv "
                    "flags that used to be OR'd in here are QuillmontOpenOptions' own "
                    "`file_units` and `uvs` fields now",
                    preset, preset));
            }
            config.convention = *c;
            const auto file_units = field<std::uint8_t>(record, size, 24);
            // The flag can be switched on here but not off: preset 0 gets it regardless of the
            // record, the other presets when the byte is set. A zero or uncovered byte leaves what
            // the preset brought.
            if (preset == 0 || (file_units && *file_units != 0)) config.convention.file_units = 1;
        }
    }
    if (const auto colors = field<std::uint32_t>(record, size, 28)) {
        // Tested before the narrowing, since 256 would turn into 0 when cast to a byte.
        if (*colors > 1) return tl::unexpected(fmt::format("unknown colors {}; expected 0 or 1", *colors));
        config.read.colors = static_cast<std::uint8_t>(*colors);
    }
    if (const auto uvs = field<std::uint32_t>(record, size, 32)) {
        if (*uvs > 1) return tl::unexpected(fmt::format("unknown uvs {}; expected 0 or 1", *uvs));
        config.read.uvs = static_cast<std::uint8_t>(*uvs);
    }
    if (const auto mpu = field<double>(record, size, 40)) {
        if (*mpu != 0.0) {
            // The negated comparison also catches NaN, which would pass a test for being zero or
            // less. Infinity needs the second test.
            if (!(*mpu > 0.0) || !std::isfinite(*mpu)) {
                return tl::unexpected(
                    "source_meters_per_unit must be a positive number, or 0 to leave it unsaid; got " +
                    plain_decimal_text(*mpu));
            }
            config.read.source_meters_per_unit = *mpu;
        }
    }
    // The array and its count are used together, so a record that ends at 56, after the pointer,
    // brings no schemas.
    if (size >= 64) {
        const auto* schemas = *field<const char* const*>(record, size, 48);
        const std::uint64_t count = *field<std::uint64_t>(record, size, 56);
        // A null array is fine with a count of 0; with any other count the loop below would read
        // through it.
        if (count > 0 && schemas == nullptr) return tl::unexpected(std::string("schemas: a count was given but no array"));
        for (std::uint64_t i = 0; i < count; ++i) {
            const char* entry = schemas[i];
            // The null test has to come first because the check reads the text. Entries are
            // numbered from 0 in the message.
            if (entry == nullptr || !is_valid_utf8(entry)) {
                return tl::unexpected(fmt::format("schemas: entry {} is not readable text", i));
            }
            config.schema_paths.emplace_back(entry);
        }
    }
    if (size >= 80) {
        const auto* text = *field<const std::uint8_t*>(record, size, 64);
        const std::uint64_t length = *field<std::uint64_t>(record, size, 72);
        // A null pointer or a zero length means no schema text was given, so schema_text stays
        // unset rather than becoming an empty schema.
        if (text != nullptr && length != 0) {
            const std::string_view bytes(reinterpret_cast<const char*>(text), length);
            // A result equal to the length means all of it is well formed; a smaller one is the
            // offset put in the message.
            if (const std::size_t bad = first_invalid_utf8(bytes); bad < bytes.size()) {
                return tl::unexpected(fmt::format(
                    "the schema is not UTF-8 (bad byte at offset {}); EXPRESS files are text", bad));
            }
            config.schema_text = std::string(bytes);
        }
    }
    // The function and its data are taken as a pair. A record that ends at 88 covers the function
    // alone, and then both stay null.
    if (size >= 96) {
        config.member_pick = *field<QuillmontMemberPick>(record, size, 80);
        config.member_pick_data = *field<void*>(record, size, 88);
    }
    return config;
}

// The text after the last "." of the last path component, lowered; none for ".", "..",
// names whose only dot leads and names without one.
std::string path_format_key(std::string_view path) {
    // The folder part is cut off first so that a dot in a folder name is not taken for an
    // extension: "v1.2/part" gives nothing, and "parts/Gear.STEP" gives "step".
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // ".." needs a test of its own because its last dot is at position 1. The test for position 0
    // covers "." and names such as ".zip".
    if (name == ".." || dot == std::string_view::npos || dot == 0) return {};
    std::string key(name.substr(dot + 1));
    for (char& ch : key) {
        // Lowers ASCII letters alone, so the result does not depend on the locale.
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return key;
}

// Stores the message for the caller and returns null, so a failing step can report and leave in
// one return statement.
QuillmontDocument* fail(std::string message) {
    set_last_error(std::move(message));
    return nullptr;
}

// Expects a key already lowered and without its dot. The key is looked up first, so an unknown
// format is reported before the schemas are used; then the registry is built from them, and it
// reads the scene.
QuillmontDocument* open_bytes(std::span<const std::uint8_t> bytes, const std::string& key,
                              const OpenConfig& config, const FileLoader& loader) {
    if (!known_format_keys().contains(key)) return fail(fmt::format("no reader for '{}'", key));
    // The schema text first, then the paths in their order.
    std::vector<SchemaSource> sources;
    // The flag tells open_registry what the string is: true for schema text, false for a path.
    if (config.schema_text) sources.push_back({true, *config.schema_text});
    for (const std::string& path : config.schema_paths) sources.push_back({false, path});
    auto built = open_registry(sources);
    if (!built) return fail(std::move(built.error()));
    const ReaderRegistry& registry = *built;
    auto scene = read_scene(registry, bytes, key, config.convention, config.read, nullptr, loader);
    if (!scene) return fail(core_error_debug(scene.error()));
    // release() passes ownership to the caller as an opaque handle. The empty optional stands
    // where open_archive gives the path of the chosen member.
    return reinterpret_cast<QuillmontDocument*>(
        document_new(std::move(*scene), config.convention, std::nullopt).release());
}

// The host's member pick behind the loader's: NUL-terminated copies of every path and
// extension (empty where a text holds a NUL), alive for the one call.
utils::MemberPick bridged_pick(QuillmontMemberPick pick, void* data) {
    return [pick, data](const std::vector<utils::MemberCandidate>& candidates) -> std::optional<std::size_t> {
        std::vector<std::string> names;
        std::vector<std::string> extensions;
        // Reserving is needed for correctness, not just speed: members keeps pointers into these
        // strings, and a growing vector would move them and leave the earlier pointers dangling.
        names.reserve(candidates.size());
        extensions.reserve(candidates.size());
        std::vector<QuillmontArchiveMember> members(candidates.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const utils::MemberCandidate& c = candidates[i];
            // A C reader would stop at an inner NUL and take the text for a shorter, different
            // name, so it is given an empty one instead. The member keeps its place, which keeps
            // the indices in step with candidates.
            names.push_back(c.path.find('\0') == std::string::npos ? c.path : std::string());
            extensions.push_back(c.extension.find('\0') == std::string::npos ? c.extension : std::string());
            members[i] = QuillmontArchiveMember{names.back().c_str(), extensions.back().c_str(), c.depth};
        }
        const std::size_t r = pick(members.data(), members.size(), data);
        // Any index at or past the count means no choice: with three members, both 3 and the
        // largest size_t decline.
        if (r < candidates.size()) return r;
        return std::nullopt;
    };
}

// The registry is built without schema sources, so schema_paths and schema_text have no part in
// opening an archive. The convention and read options apply as usual.
QuillmontDocument* open_archive(std::span<const std::uint8_t> bytes, const OpenConfig& config) {
    const ReaderRegistry registry = open_registry();
    // Without a host function an empty pick is passed, which leaves the choice of member to
    // load_archive.
    const utils::MemberPick pick =
        config.member_pick != nullptr ? bridged_pick(config.member_pick, config.member_pick_data) : utils::MemberPick{};
    auto loaded = utils::load_archive(registry, bytes, config.convention, config.read, nullptr, pick);
    if (!loaded) return fail(utils::load_error_text(loaded.error()));
    // The path of the member that was loaded is kept with the document.
    return reinterpret_cast<QuillmontDocument*>(
        document_new(std::move(loaded->scene), config.convention, std::move(loaded->path)).release());
}

}  // namespace open_detail

}  // namespace quillmont::capi

extern "C" {

// Sets every option to its unset value: preset 0, no custom convention, schemas or pick. Call it
// before filling in fields, since it clears the whole record.
QUILLMONT_API void quillmont_open_options_init(QuillmontOpenOptions* options) {
    qc::enter();
    if (options == nullptr) return;
    std::memset(static_cast<void*>(options), 0, sizeof *options);
    // Has to follow the clearing, which would otherwise leave a size of 0 that parse_open_options
    // rejects.
    options->size = sizeof *options;
}

// Checks the options before touching the file, so a bad option is reported even when the path does
// not exist. The extension alone then decides between the archive route and a single document.
QUILLMONT_API QuillmontDocument* quillmont_open(const char* path, const QuillmontOpenOptions* options) {
    qc::enter();
    namespace od = qc::open_detail;
    return qc::guarded<QuillmontDocument*>(
        nullptr,
        [&]() -> QuillmontDocument* {
            if (path == nullptr || !quillmont::is_valid_utf8(path)) return od::fail("no path given");
            const std::string owned(path);
            auto config = od::parse_open_options(options);
            if (!config) return od::fail(std::move(config.error()));
            const std::string key = od::path_format_key(owned);
            // The mapping is owned by this local, and the readers get a view of its bytes, so it
            // has to stay in scope until the document is built.
            auto file = quillmont::platform::map_whole_file(owned);
            if (!file) return od::fail(fmt::format("{}: {}", owned, file.error().message()));
            if (key == "zip") return od::open_archive(file->bytes(), *config);
            const std::size_t slash = owned.find_last_of('/');
            // The folder for sibling files: "dir/a.step" gives "dir", "a.step" gives an empty
            // string, and "/a.step" keeps its slash, since an empty string would lose the root.
            std::string folder = slash == std::string::npos ? std::string() : owned.substr(0, slash == 0 ? 1 : slash);
            return od::open_bytes(file->bytes(), key, *config, quillmont::sibling_file_loader(std::move(folder)));
        },
        true);
}

// The format name takes the place of the file extension and the rest follows quillmont_open. The
// caller's bytes are not copied here and must stay in place during the call.
QUILLMONT_API QuillmontDocument* quillmont_open_memory(const uint8_t* bytes, size_t length, const char* format,
                                                       const QuillmontOpenOptions* options) {
    qc::enter();
    namespace od = qc::open_detail;
    return qc::guarded<QuillmontDocument*>(
        nullptr,
        [&]() -> QuillmontDocument* {
            // A null pointer is refused even with a length of 0.
            if (bytes == nullptr) return od::fail("no bytes given");
            auto config = od::parse_open_options(options);
            if (!config) return od::fail(std::move(config.error()));
            std::string key;
            // A null or badly encoded format leaves the key empty, so it ends in the same message
            // as a blank one, with the known keys listed.
            if (format != nullptr && quillmont::is_valid_utf8(format))
                key = std::string(quillmont::trim_unicode_space(format));
            if (key.empty()) {
                std::string list;
                for (const std::string& known : qc::known_format_keys()) {
                    if (!list.empty()) list += ", ";
                    list += "\"" + known + "\"";
                }
                return od::fail(
                    "no format given: bytes in memory carry no file name, so the format has to be named -- " + list);
            }
            // Leading dots are dropped, so ".STEP" and "step" name the same format after the
            // lowering below. A name made of dots alone becomes empty here, after the empty test,
            // and goes on to the lookup in open_bytes.
            key.erase(0, key.find_first_not_of('.') == std::string::npos ? key.size() : key.find_first_not_of('.'));
            // The same lowering as in path_format_key, so both ways of opening look up the same
            // key.
            for (char& ch : key) {
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            }
            if (key == "zip") return od::open_archive({bytes, length}, *config);
            // Bytes in memory have no folder, so the empty loader takes the place of the sibling
            // loader used for paths.
            return od::open_bytes({bytes, length}, key, *config, quillmont::empty_file_loader());
        },
        true);
}

}  // extern "C"
