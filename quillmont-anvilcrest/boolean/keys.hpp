#pragma once
// The keys the boolean's working maps use: faces of an operand, positions by the bit patterns
// of their coordinates (0.0 and -0.0 differ), unordered mesh edges and uniform grid cells. The
// hashes are seeded per process; no result depends on a map's iteration order.

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <limits>

#include "quillmont/numeric.hpp"
#include "quillmont/seeded_hash.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest::boolean {

// One face of one operand: operand 0 is the first solid, 1 the second.
struct FaceRef {
    std::uint8_t operand = 0;
    std::uint32_t face = 0;

    friend constexpr bool operator==(const FaceRef&, const FaceRef&) = default;
    friend constexpr auto operator<=>(const FaceRef&, const FaceRef&) = default;
};

// The faces of one operand's face group of kept pieces: ordered by operand, face, flipped.
struct PieceKey {
    std::uint32_t face = 0;
    std::uint8_t operand = 0;
    std::uint8_t flipped = 0;

    // face in bits 0-31, operand in 32-39, flipped in 40-47.
    constexpr std::uint64_t word() const {
        return std::uint64_t{face} | (std::uint64_t{operand} << 32) |
               (std::uint64_t{flipped} << 40);
    }
    constexpr FaceRef face_ref() const { return {operand, face}; }

    friend constexpr bool operator==(const PieceKey&, const PieceKey&) = default;
    friend constexpr auto operator<=>(const PieceKey& a, const PieceKey& b) {
        if (a.operand != b.operand) return a.operand <=> b.operand;
        if (a.face != b.face) return a.face <=> b.face;
        return a.flipped <=> b.flipped;
    }
};

struct PositionBits {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t z = 0;

    friend constexpr bool operator==(const PositionBits&, const PositionBits&) = default;
    friend constexpr auto operator<=>(const PositionBits&, const PositionBits&) = default;
};

constexpr PositionBits position_bits(const Vec3& p) {
    return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
            std::bit_cast<std::uint64_t>(p.z)};
}

// An unordered mesh edge: the end whose bit patterns are lexicographically smaller first.
struct EdgeKey {
    PositionBits a;
    PositionBits b;

    friend constexpr bool operator==(const EdgeKey&, const EdgeKey&) = default;
    friend constexpr auto operator<=>(const EdgeKey&, const EdgeKey&) = default;
};

constexpr EdgeKey edge_key(const Vec3& p, const Vec3& q) {
    const PositionBits a = position_bits(p);
    const PositionBits b = position_bits(q);
    return b < a ? EdgeKey{b, a} : EdgeKey{a, b};
}

using CellKey = std::array<std::int64_t, 3>;
using CellKey2 = std::array<std::int64_t, 2>;

// floor(x / size) as a signed 64-bit integer, saturating; NaN gives 0.
inline std::int64_t grid_coordinate(double x, double size) {
    return saturate_cast<std::int64_t>(std::floor(x / size));
}

inline CellKey cell_of(const Vec3& p, double size) {
    return {grid_coordinate(p.x, size), grid_coordinate(p.y, size), grid_coordinate(p.z, size)};
}

// home moved by (dx, dy, dz), staying at the ends of the integer range (a saturated coordinate
// has no cell beyond it).
inline CellKey neighbour_cell(const CellKey& home, std::int64_t dx, std::int64_t dy,
                              std::int64_t dz) {
    auto add = [](std::int64_t a, std::int64_t d) {
        std::int64_t r = 0;
        if (__builtin_add_overflow(a, d, &r))
            return d > 0 ? std::numeric_limits<std::int64_t>::max()
                         : std::numeric_limits<std::int64_t>::min();
        return r;
    };
    return {add(home[0], dx), add(home[1], dy), add(home[2], dz)};
}

// Per axis, whether the neighbour cell at offset -1 and +1 can hold a point within `radius` of
// p (cells of size at least 2 × radius; the margin covers the rounding of p ± radius). Skipping
// the others leaves a 27-cell search's findings and their order as they were.
struct NeighbourReach {
    std::array<bool, 3> below{};
    std::array<bool, 3> above{};

    bool visits(std::int64_t dx, std::int64_t dy, std::int64_t dz) const {
        const std::array<std::int64_t, 3> d{dx, dy, dz};
        for (int i = 0; i < 3; ++i) {
            if ((d[i] < 0 && !below[i]) || (d[i] > 0 && !above[i])) return false;
        }
        return true;
    }
};

inline NeighbourReach neighbour_reach(const Vec3& p, const CellKey& home, double size,
                                      double radius) {
    const double reach = 1.01 * radius;
    const std::array<double, 3> c{p.x, p.y, p.z};
    NeighbourReach out;
    for (int i = 0; i < 3; ++i) {
        // A NaN coordinate keeps every neighbour.
        out.below[i] = !(grid_coordinate(c[i] - reach, size) >= home[i]);
        out.above[i] = !(grid_coordinate(c[i] + reach, size) <= home[i]);
        if (std::isnan(c[i])) out.below[i] = out.above[i] = true;
    }
    return out;
}

// fn(x) for x from lo to hi inclusive, never stepping past hi.
template <class Fn>
void for_cell_range(std::int64_t lo, std::int64_t hi, Fn&& fn) {
    if (lo > hi) return;
    for (std::int64_t x = lo;; ++x) {
        fn(x);
        if (x == hi) break;
    }
}

// One hasher for every key above and for plain 64-bit ids.
struct BooleanKeyHash {
    std::uint64_t seed = detail::hash_seed();

    std::size_t operator()(std::uint64_t k) const { return detail::mix64(seed ^ k); }
    std::size_t operator()(const FaceRef& k) const {
        return detail::mix64(seed ^ ((std::uint64_t{k.operand} << 32) | k.face));
    }
    std::size_t operator()(const PieceKey& k) const { return detail::mix64(seed ^ k.word()); }
    std::size_t operator()(const PositionBits& k) const {
        return detail::mix64(detail::mix64(detail::mix64(seed ^ k.x) ^ k.y) ^ k.z);
    }
    std::size_t operator()(const EdgeKey& k) const {
        std::uint64_t h = seed;
        for (std::uint64_t w : {k.a.x, k.a.y, k.a.z, k.b.x, k.b.y, k.b.z}) h = detail::mix64(h ^ w);
        return h;
    }
    std::size_t operator()(const CellKey& k) const {
        std::uint64_t h = seed;
        for (std::int64_t w : k) h = detail::mix64(h ^ static_cast<std::uint64_t>(w));
        return h;
    }
    std::size_t operator()(const CellKey2& k) const {
        return detail::mix64(detail::mix64(seed ^ static_cast<std::uint64_t>(k[0])) ^
                             static_cast<std::uint64_t>(k[1]));
    }
};

}  // namespace quillmont::anvilcrest::boolean
