#pragma once
// Reading an entity's parameters by position: numbers, integers (a real without fractional
// part counts, saturated), pointers that resolve in the file's pointer map, and number blocks.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-iges/entity/iges_file.hpp"

namespace quillmont::iges {

// The largest pole coordinate and weight a B-spline of this reader keeps. Beyond it the squared
// lengths that sizing, refinement and meshing take overflow (a pole of 1e308 makes every chord
// infinitely long and every face infinitely finely split), and no drawing's geometry lies there.
inline constexpr double kMaxIgesPoleValue = 1e100;

// Whether every value is finite and within kMaxIgesPoleValue of 0.
inline bool iges_poles_in_range(std::span<const double> values) {
    for (const double v : values)
        if (!(std::abs(v) <= kMaxIgesPoleValue)) return false;
    return true;
}

inline double number_at(std::span<const IgesValue> p, std::size_t i, double fallback = 0.0) {
    return i < p.size() && p[i].is_number() ? p[i].number() : fallback;
}

inline std::optional<double> number_or_none(std::span<const IgesValue> p, std::size_t i) {
    if (i < p.size() && p[i].is_number()) return p[i].number();
    return std::nullopt;
}

// An integer, or a real without fractional part (saturated, NaN as 0); else none.
inline std::optional<std::int64_t> integer_at(std::span<const IgesValue> p, std::size_t i) {
    if (i >= p.size()) return std::nullopt;
    if (const auto* v = std::get_if<std::int64_t>(&p[i].kind)) return *v;
    if (const auto* r = std::get_if<double>(&p[i].kind)) {
        if (std::isnan(*r)) return 0;
        if (*r != std::trunc(*r)) return std::nullopt;
        if (*r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (*r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*r);
    }
    return std::nullopt;
}

// The directory pointer of a nonzero integer (its absolute value).
inline std::optional<std::uint64_t> pointer_at(std::span<const IgesValue> p, std::size_t i) {
    const std::optional<std::int64_t> v = integer_at(p, i);
    if (!v || *v == 0) return std::nullopt;
    if (*v == std::numeric_limits<std::int64_t>::min()) return std::uint64_t{1} << 63;
    return static_cast<std::uint64_t>(*v < 0 ? -*v : *v);
}

// The entity a pointer parameter names, or null.
inline const IgesEntity* resolve_at(const IgesFile& file, std::span<const IgesValue> p,
                                    std::size_t i) {
    const std::optional<std::uint64_t> pointer = pointer_at(p, i);
    return pointer ? file.find(*pointer) : nullptr;
}

// `count` numbers from `position`, which moves on by `count` whatever they hold; none unless
// every one is there and a number. A count past the list's end allocates nothing.
inline std::optional<std::vector<double>> read_iges_numbers(const IgesEntity& e,
                                                            std::size_t& position,
                                                            std::uint64_t count) {
    const auto p = e.params();
    const std::size_t from = position;
    const bool fits = from <= p.size() && count <= p.size() - from;
    position = fits ? from + static_cast<std::size_t>(count) : p.size() + 1;
    if (!fits) return std::nullopt;
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = from; i < position; ++i) {
        if (!p[i].is_number()) return std::nullopt;
        out.push_back(p[i].number());
    }
    return out;
}

}  // namespace quillmont::iges
