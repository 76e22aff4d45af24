#pragma once
// Little archives byte by byte, for tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmont/scene/core_error.hpp"

namespace quillmont::rhino3dm::testing {

inline std::string message(const CoreError& e) {
    return std::get<CoreError::ParsingError>(e.kind).message;
}

struct Bytes {
    std::vector<std::uint8_t> b;
    Bytes& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& u32(std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        return *this;
    }
    Bytes& i64(std::int64_t v) {
        for (int k = 0; k < 8; ++k)
            b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * k)));
        return *this;
    }
    Bytes& raw(const std::vector<std::uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // ASCII text as UTF-16 with the final 0 unit.
    Bytes& str(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size() + 1));
        for (const char c : s) b.push_back(static_cast<std::uint8_t>(c)), b.push_back(0);
        b.push_back(0), b.push_back(0);
        return *this;
    }
    // A long chunk with a 12-byte header (version 50 and later), and 4 bytes standing for the
    // CRC when the typecode carries the CRC bit.
    Bytes& chunk(std::uint32_t typecode, const Bytes& content) {
        const bool crc = (typecode & 0x8000u) != 0;
        u32(typecode).i64(static_cast<std::int64_t>(content.b.size() + (crc ? 4 : 0)));
        raw(content.b);
        return crc ? u32(0xC0C0C0C0) : *this;
    }
    Bytes& short_chunk(std::uint32_t typecode, std::int64_t value) {
        return u32(typecode).i64(value);
    }
};

inline Bytes header(std::string_view version = "      60") {
    Bytes out;
    for (const char c : std::string_view("3D Geometry File Format "))
        out.u8(static_cast<std::uint8_t>(c));
    for (const char c : version) out.u8(static_cast<std::uint8_t>(c));
    return out;
}

// A record whose class chunk holds the class id and the class data.
inline Bytes class_record(const Bytes& data,
                          std::vector<std::uint8_t> class_id = std::vector<std::uint8_t>(16, 0)) {
    Bytes id;
    id.raw(class_id);
    Bytes inner;
    inner.chunk(0x0002FFFB, id).chunk(0x0002FFFC, data);
    Bytes out;
    out.chunk(0x00027FFA, inner);
    return out;
}

}  // namespace quillmont::rhino3dm::testing
