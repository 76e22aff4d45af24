#pragma once
// Class ids written in their usual 8-4-4-4-12 text, turned into ids at compile time.

#include <cstdint>

#include "quillmont-rhino3dm/archive/cursor.hpp"

namespace quillmont::rhino3dm {

namespace detail {
constexpr std::uint8_t hex_digit(char c) {
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10);
}
}  // namespace detail

// An id from its uppercase text; data4 keeps the stored byte order.
constexpr Uuid3dm class_id(const char (&t)[37]) {
    Uuid3dm id{};
    const auto hex = [&](int at, int digits) {
        std::uint32_t v = 0;
        for (int k = 0; k < digits; ++k) v = v << 4 | detail::hex_digit(t[at + k]);
        return v;
    };
    id.data1 = hex(0, 8);
    id.data2 = static_cast<std::uint16_t>(hex(9, 4));
    id.data3 = static_cast<std::uint16_t>(hex(14, 4));
    id.data4[0] = static_cast<std::uint8_t>(hex(19, 2));
    id.data4[1] = static_cast<std::uint8_t>(hex(21, 2));
    for (int k = 0; k < 6; ++k) id.data4[2 + k] = static_cast<std::uint8_t>(hex(24 + 2 * k, 2));
    return id;
}

inline constexpr Uuid3dm kLineCurveClass = class_id("4ED7D4DB-E947-11D3-BFE5-0010830122F0");
inline constexpr Uuid3dm kArcCurveClass = class_id("CF33BE2A-09B4-11D4-BFFB-0010830122F0");
inline constexpr Uuid3dm kPolylineCurveClass = class_id("4ED7D4E6-E947-11D3-BFE5-0010830122F0");
inline constexpr Uuid3dm kPolyCurveClass = class_id("4ED7D4E0-E947-11D3-BFE5-0010830122F0");
inline constexpr Uuid3dm kNurbsCurveClass = class_id("4ED7D4DD-E947-11D3-BFE5-0010830122F0");
inline constexpr Uuid3dm kNurbsCurveClassToo = class_id("5EAF1119-0B51-11D4-BFFE-0010830122F0");

}  // namespace quillmont::rhino3dm
