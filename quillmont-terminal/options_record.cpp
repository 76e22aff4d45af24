/*
 * Moves the options record between the host and the library field by field, so that either side
 * may know fewer fields than the other. The size at the start of the host's record limits what is
 * read from it or written to it.
 */
#include "quillmont-terminal/options_record.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

namespace quillmont::viewer {
namespace {

static_assert(sizeof(ViewerOptions) == kOptionsRecordSize, "the options record is 56 bytes");

struct Field {
    std::size_t offset;
    std::size_t size;
};

#define QUILLMONT_OPTIONS_FIELD(name) Field{offsetof(ViewerOptions, name), sizeof(ViewerOptions::name)}
// A field missing from this table is not copied in either direction, so a new one must be added
// here too.
constexpr Field kFields[] = {
    QUILLMONT_OPTIONS_FIELD(size),       QUILLMONT_OPTIONS_FIELD(y_up),     QUILLMONT_OPTIONS_FIELD(azimuth),
    QUILLMONT_OPTIONS_FIELD(elevation),  QUILLMONT_OPTIONS_FIELD(zoom),     QUILLMONT_OPTIONS_FIELD(width),
    QUILLMONT_OPTIONS_FIELD(height),     QUILLMONT_OPTIONS_FIELD(hide_edges), QUILLMONT_OPTIONS_FIELD(reserved),
    QUILLMONT_OPTIONS_FIELD(graphics),
};
#undef QUILLMONT_OPTIONS_FIELD

// The caller's record may be shorter than ours, so it is only ever touched byte-wise.
std::uint32_t held_size(const void* record) {
    // The first four bytes must be readable whatever size they state.
    std::uint32_t size = 0;
    std::memcpy(&size, record, sizeof size);
    return std::min(size, kOptionsRecordSize);
}

void copy_whole_fields(void* to, const void* from, std::uint32_t held) {
    for (const Field& field : kFields) {
        // An 8-byte field at offset 16 needs held to be at least 24; with 20 it is left untouched.
        if (field.offset + field.size > held) continue;
        std::memcpy(static_cast<unsigned char*>(to) + field.offset,
                    static_cast<const unsigned char*>(from) + field.offset, field.size);
    }
}

}  // namespace

ViewerOptions default_viewer_options() {
    ViewerOptions options{};
    options.size = kOptionsRecordSize;
    // NaN stands for not set: parse_viewer_options makes such angles absent and such a zoom 1.
    options.azimuth = std::numeric_limits<double>::quiet_NaN();
    options.elevation = std::numeric_limits<double>::quiet_NaN();
    options.zoom = std::numeric_limits<double>::quiet_NaN();
    options.graphics = nullptr;
    return options;
}

ViewerOptions copy_options_in(const ViewerOptions* options) {
    ViewerOptions copy = default_viewer_options();
    if (options != nullptr) copy_whole_fields(&copy, options, held_size(options));
    // The copy above also brought in the caller's own size, which may be smaller or larger.
    copy.size = kOptionsRecordSize;
    return copy;
}

void copy_options_out(const ViewerOptions& result, ViewerOptions* out) {
    if (out == nullptr) return;
    const std::uint32_t held = held_size(out);
    if (held < sizeof(std::uint32_t)) return;
    copy_whole_fields(out, &result, held);
    // Must follow the field copy, which has just written result's size over the caller's.
    std::memcpy(out, &held, sizeof held);
}

}  // namespace quillmont::viewer
