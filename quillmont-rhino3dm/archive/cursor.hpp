#pragma once
// The bounded little-endian reading position over a 3dm archive held in memory, its chunk
// headers and the header check. Every read is bounded by the end of the chunk being read, so a
// record can never read into its neighbour or past the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont/scene/core_error.hpp"

// Binds `var` to the value of a Read3dm expression, or returns its error.
#define TRY_3DM(var, expr) \
    auto var = (expr);     \
    if (!var) return tl::unexpected(std::move(var.error()))

namespace quillmont::rhino3dm {

template <typename T>
using Read3dm = tl::expected<T, CoreError>;

// A ParsingError with `message`, as an unexpected value.
tl::unexpected<CoreError> parse_failure(std::string message);

// The text a ParsingError displays: "parsing error: " and its message.
std::string error_display(const CoreError& error);

inline constexpr std::uint32_t kTypecodeEndOfFile = 0x00007FFF;
inline constexpr std::uint32_t kTypecodeEndOfTable = 0xFFFFFFFF;

struct Uuid3dm {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
    friend bool operator==(const Uuid3dm&, const Uuid3dm&) = default;
};

// The 36-character uppercase 8-4-4-4-12 form.
std::string uuid_text(const Uuid3dm& id);

struct Color3dm {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    friend bool operator==(const Color3dm&, const Color3dm&) = default;
};

struct Chunk3dm {
    std::uint32_t typecode = 0;
    // A long chunk's content length, or a short chunk's value.
    std::int64_t value = 0;
    std::size_t start = 0;
    // Before `end` by the 4 CRC bytes when the typecode carries the CRC bit.
    std::size_t content_end = 0;
    std::size_t end = 0;
};

struct Cursor3dm {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
    std::size_t end = 0;
    std::uint32_t version = 0;

    std::size_t left() const { return pos < end ? end - pos : 0; }

    Read3dm<std::uint8_t> read_u8();
    Read3dm<bool> read_bool();
    Read3dm<std::int16_t> read_i16();
    Read3dm<std::uint32_t> read_u32();
    Read3dm<std::int32_t> read_i32();
    Read3dm<std::int64_t> read_i64();
    Read3dm<double> read_f64();
    struct Version {
        std::int32_t major = 0;
        std::int32_t minor = 0;
    };
    Read3dm<Version> read_chunk_version();
    Read3dm<std::array<double, 3>> read_point3();
    Read3dm<Uuid3dm> read_uuid();
    Read3dm<Color3dm> read_color();
    Read3dm<void> skip(std::uint64_t n);
    // A signed count; negative values fail, naming `phrase` ("an object's groups").
    Read3dm<std::int32_t> read_count(std::string_view phrase);
    Read3dm<std::string> read_string();
    // None when fewer bytes than a header are left (the cursor then moves to its end). On
    // success the cursor is past the whole chunk; its content is read through sub_cursor.
    Read3dm<std::optional<Chunk3dm>> read_chunk();
    Cursor3dm sub_cursor(const Chunk3dm& chunk) const;
    // Exactly `size` bytes of a packed buffer (stored or deflated), CRC checked.
    Read3dm<std::vector<std::uint8_t>> read_packed_buffer(std::uint64_t size);

    // Fails with the short-read text unless `n` bytes are left.
    Read3dm<void> need(std::uint64_t n) const;
};

// The cursor after the 32-byte header, or the header's refusal.
Read3dm<Cursor3dm> read_3dm_header(std::span<const std::uint8_t> bytes);

// "layers", "objects", ... or "0x" and eight uppercase hexadecimal digits.
std::string name_3dm_typecode(std::uint32_t typecode);

}  // namespace quillmont::rhino3dm
