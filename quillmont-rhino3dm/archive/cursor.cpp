/*
 * Decodes little-endian values from a byte span, checking before each load that the cursor's range
 * still holds enough bytes. read_3dm_header makes the first cursor and records the archive version
 * in it; read_chunk uses that version to pick the header layout, and sub_cursor hands it on to a
 * cursor narrowed to one chunk's content. Failures come back as values, so callers must test a
 * result before using it. Cursors only view the bytes, which must outlive them.
 */
#include "quillmont-rhino3dm/archive/cursor.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "quillmont-platform/unicode_space.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::rhino3dm {

tl::unexpected<CoreError> parse_failure(std::string message) {
    return tl::unexpected(CoreError{CoreError::ParsingError{std::move(message)}});
}

std::string error_display(const CoreError& error) {
    return core_error_display(error);
}

std::string uuid_text(const Uuid3dm& id) {
    return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                       id.data1, id.data2, id.data3, id.data4[0], id.data4[1], id.data4[2],
                       id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
}

namespace {

// Builds the value byte by byte, so neither the machine's byte order nor the alignment of p
// matters: 34 12 gives 0x1234. It checks no bounds; the caller must have made sure that sizeof(T)
// bytes are there. The work is done unsigned and turned into T at the end, so that no shift
// touches a sign bit.
template <typename T>
T load_le(const std::uint8_t* p) {
    std::make_unsigned_t<T> v = 0;
    for (std::size_t k = 0; k < sizeof(T); ++k)
        v |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(p[k])
                                                  << (8 * k));
    return static_cast<T>(v);
}

}  // namespace

// Compares in 64 bits without adding n to pos, so a huge n cannot wrap round and pass.
Read3dm<void> Cursor3dm::need(std::uint64_t n) const {
    if (left() < n)
        return parse_failure(fmt::format("wanted {} bytes at {} but only {} are left in this chunk",
                                         n, pos, left()));
    return {};
}

// The position moves only after the check has passed, so a failed integer read leaves the cursor
// where it was.
#define QUILLMONT_3DM_READ_INT(name, T)                                        \
    Read3dm<T> Cursor3dm::name() {                                             \
        if (auto ok = need(sizeof(T)); !ok) return tl::unexpected(ok.error()); \
        const T v = load_le<T>(data.data() + pos);                             \
        pos += sizeof(T);                                                      \
        return v;                                                              \
    }
QUILLMONT_3DM_READ_INT(read_u8, std::uint8_t)
QUILLMONT_3DM_READ_INT(read_i16, std::int16_t)
QUILLMONT_3DM_READ_INT(read_u32, std::uint32_t)
QUILLMONT_3DM_READ_INT(read_i32, std::int32_t)
QUILLMONT_3DM_READ_INT(read_i64, std::int64_t)
#undef QUILLMONT_3DM_READ_INT

Read3dm<bool> Cursor3dm::read_bool() {
    return read_u8().map([](std::uint8_t b) { return b != 0; });
}

// Reuses the integer read for bounds and byte order, then copies the bit pattern unchanged; NaN
// and infinity therefore reach the caller as they are stored.
Read3dm<double> Cursor3dm::read_f64() {
    return read_i64().map([](std::int64_t bits) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    });
}

Read3dm<Cursor3dm::Version> Cursor3dm::read_chunk_version() {
    auto major = read_i32();
    if (!major) return tl::unexpected(major.error());
    auto minor = read_i32();
    if (!minor) return tl::unexpected(minor.error());
    return Version{*major, *minor};
}

Read3dm<std::array<double, 3>> Cursor3dm::read_point3() {
    std::array<double, 3> p{};
    for (double& c : p) {
        auto v = read_f64();
        if (!v) return tl::unexpected(v.error());
        c = *v;
    }
    return p;
}

// The first three fields are little-endian numbers, while the last eight bytes are copied as they
// lie. A data3 of 0x11D3 is thus stored as D3 11. A failure part way leaves the cursor after the
// fields already read.
Read3dm<Uuid3dm> Cursor3dm::read_uuid() {
    Uuid3dm id;
    auto d1 = read_u32();
    if (!d1) return tl::unexpected(d1.error());
    auto d2 = read_i16();
    if (!d2) return tl::unexpected(d2.error());
    auto d3 = read_i16();
    if (!d3) return tl::unexpected(d3.error());
    if (auto ok = need(8); !ok) return tl::unexpected(ok.error());
    id.data1 = *d1;
    id.data2 = static_cast<std::uint16_t>(*d2);
    id.data3 = static_cast<std::uint16_t>(*d3);
    std::memcpy(id.data4, data.data() + pos, 8);
    pos += 8;
    return id;
}

Read3dm<Color3dm> Cursor3dm::read_color() {
    return read_u32().map([](std::uint32_t v) {
        // The unset colour.
        if (v == 0xFFFFFFFF) return Color3dm{255, 255, 255, 255};
        // Red is the lowest byte. The top byte counts the other way from alpha, so it is inverted:
        // 0x000000FF becomes opaque red with alpha 255. The unset value is caught first because
        // this formula would give it alpha 0.
        return Color3dm{static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8),
                        static_cast<std::uint8_t>(v >> 16),
                        static_cast<std::uint8_t>(255 - (v >> 24))};
    });
}

Read3dm<void> Cursor3dm::skip(std::uint64_t n) {
    if (auto ok = need(n); !ok) return ok;
    // The cast cannot lose bits, since n is known to be no larger than left().
    pos += static_cast<std::size_t>(n);
    return {};
}

// Zero is accepted. The value is not compared with the bytes left, so callers that allocate by it
// check the size themselves.
Read3dm<std::int32_t> Cursor3dm::read_count(std::string_view phrase) {
    auto v = read_i32();
    if (!v) return v;
    if (*v < 0) return parse_failure(fmt::format("{} is not a count, reading {}", *v, phrase));
    return v;
}

Read3dm<std::string> Cursor3dm::read_string() {
    auto count = read_u32();
    if (!count) return tl::unexpected(count.error());
    if (*count == 0) return std::string();
    // The count is in 16-bit units. Doubling it in 64 bits keeps even the largest 32-bit count
    // from overflowing.
    const std::uint64_t bytes = std::uint64_t{*count} * 2;
    if (left() < bytes)
        return parse_failure(fmt::format(
            "a string of {} characters does not fit in the {} bytes left", *count, left()));
    const std::uint8_t* units = data.data() + pos;
    // The cursor passes all the counted units, whatever the decoding below makes of them.
    pos += static_cast<std::size_t>(bytes);
    std::size_t n = *count;
    // Drops one terminating zero if the last unit is one: a count of 3 holding A, B, 0 gives "AB".
    // The early return for a count of 0 keeps n - 1 from wrapping.
    if (load_le<std::uint16_t>(units + 2 * (n - 1)) == 0) --n;
    std::string out;
    out.reserve(n);
    append_utf16(out, n, [units](std::size_t k) {
        return static_cast<char32_t>(load_le<std::uint16_t>(units + 2 * k));
    });
    return out;
}

Read3dm<std::optional<Chunk3dm>> Cursor3dm::read_chunk() {
    // A 4-byte typecode is followed by a 4-byte value below version 50 and by an 8-byte value from
    // 50 on.
    const std::size_t header = version < 50 ? 8 : 12;
    if (left() < header) {
        // Leftover bytes too few for a header are passed over, so a loop over chunks ends here.
        // The max keeps a position already beyond the end from moving back.
        pos = std::max(pos, end);
        return std::optional<Chunk3dm>{};
    }
    const std::size_t at = pos;
    Chunk3dm chunk;
    // Dereferenced without a test because the whole header is known to fit.
    chunk.typecode = *read_u32();
    if (version < 50) {
        const std::uint32_t raw = *read_u32();
        // These two typecodes keep the 32-bit value unsigned; the others are sign-extended.
        // 0xFFFFFFFF is 4294967295 for the former and -1 for the latter.
        chunk.value = (chunk.typecode == 0x80027FFF || chunk.typecode == kTypecodeEndOfTable)
                          ? std::int64_t{raw}
                          : std::int64_t{static_cast<std::int32_t>(raw)};
    } else {
        chunk.value = *read_i64();
    }
    chunk.start = pos;
    // Short chunks, marked by the top bit of the typecode, and chunks with a negative value keep
    // this empty content.
    chunk.content_end = pos;
    chunk.end = pos;
    const bool short_chunk = (chunk.typecode & 0x80000000u) != 0;
    if (!short_chunk && chunk.value >= 0) {
        const std::size_t room = left();
        // Tested before the addition below, so that chunk.end cannot overflow or leave the holding
        // chunk. On this failure the cursor stays just after the header.
        if (static_cast<std::uint64_t>(chunk.value) > room)
            return parse_failure(fmt::format(
                "a {} chunk at {} claims {} bytes, which runs past the {} left in the chunk "
                "holding it",
                name_3dm_typecode(chunk.typecode), at, chunk.value, room));
        chunk.end = chunk.start + static_cast<std::size_t>(chunk.value);
        // With the CRC bit set, a value of 20 gives 16 bytes of content and an end 20 bytes after
        // start. Under 4 bytes there is no room for a CRC, and the content runs to the end.
        chunk.content_end =
            ((chunk.typecode & 0x8000u) != 0 && chunk.value >= 4) ? chunk.end - 4 : chunk.end;
    }
    pos = chunk.end;
    return std::optional<Chunk3dm>{chunk};
}

// Positions stay absolute within the same span, so offsets in messages count from the start of the
// file. The parent cursor does not move.
Cursor3dm Cursor3dm::sub_cursor(const Chunk3dm& chunk) const {
    return Cursor3dm{data, chunk.start, std::min(chunk.content_end, data.size()), version};
}

Read3dm<Cursor3dm> read_3dm_header(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view kMagic = "3D Geometry File Format ";
    // The size test must come first, as it keeps the comparison and the 8 version bytes at offset
    // 24 inside the span.
    if (bytes.size() < 32 || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0)
        return parse_failure("this does not begin like a .3dm file");
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + 24, 8);
    // Checked before the text is trimmed and quoted in a message.
    if (!is_valid_utf8(text)) return parse_failure("the version in the header is not text");
    const std::string_view trimmed = trim_unicode_space(text);
    std::string_view digits = trimmed;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint32_t version = 0;
    bool ok = !digits.empty();
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        // At most eight digits can come from the 8-byte field, so the largest result, 99999999,
        // fits in 32 bits. A field of six spaces and "70" gives 70.
        version = version * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!ok) return parse_failure(fmt::format("`{}` is not a version number", trimmed));
    return Cursor3dm{bytes, 32, bytes.size(), version};
}

std::string name_3dm_typecode(std::uint32_t typecode) {
    switch (typecode) {
        case 0x00000001:
            return "comment";
        case kTypecodeEndOfFile:
            return "end of file";
        case kTypecodeEndOfTable:
            return "end of table";
        case 0x10000010:
            return "materials";
        case 0x10000011:
            return "layers";
        case 0x10000012:
            return "lights";
        case 0x10000013:
            return "objects";
        case 0x10000014:
            return "properties";
        case 0x10000015:
            return "settings";
        case 0x10000016:
            return "bitmaps";
        case 0x10000017:
            return "user data";
        case 0x10000018:
            return "groups";
        case 0x10000019:
            return "fonts";
        case 0x10000020:
            return "dimension styles";
        case 0x10000021:
            return "instance definitions";
        case 0x10000022:
            return "hatch patterns";
        case 0x10000023:
            return "linetypes";
        case 0x10000025:
            return "texture mappings";
        case 0x10000026:
            return "history records";
        default:
            return fmt::format("0x{:08X}", typecode);
    }
}

}  // namespace quillmont::rhino3dm
