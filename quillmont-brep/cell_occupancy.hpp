#pragma once

// A bit table over grid cells (x, y, z), each bit set for the cells that hash to it and hold
// something: a clear bit answers for an empty cell without a look-up in the cell map, a set bit
// only says "maybe". It is a fixed function of the cell, so no result depends on it. The hash is
// the xor of one share per axis, so a walk over neighbour cells can reuse each share.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmont {

class CellOccupancy {
public:
    static std::uint64_t share_x(std::int64_t x) {
        return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    }
    static std::uint64_t share_y(std::int64_t y) {
        return static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
    }
    static std::uint64_t share_z(std::int64_t z) {
        return static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull;
    }

    // About eight bits a cell, 2^9 to 2^16 in all.
    static unsigned bits_for(std::size_t cells) {
        unsigned bits = 9;
        while (bits < 16 && (std::size_t{1} << bits) < 8 * cells) ++bits;
        return bits;
    }

    // An empty table: every cell is "maybe".
    CellOccupancy() = default;
    // A table of 2^bits bits, 6 ≤ bits ≤ 63.
    explicit CellOccupancy(unsigned bits) : bits_(bits), words_(std::size_t{1} << (bits - 6), 0) {}

    bool empty() const { return words_.empty(); }

    void mark(std::int64_t x, std::int64_t y, std::int64_t z) {
        const std::size_t bit = bit_of(share_x(x) ^ share_y(y) ^ share_z(z));
        words_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
    bool maybe(std::int64_t x, std::int64_t y, std::int64_t z) const {
        return maybe_shares(share_x(x) ^ share_y(y) ^ share_z(z));
    }
    // The same for a cell given by the xor of its three shares.
    bool maybe_shares(std::uint64_t shares) const {
        if (words_.empty()) return true;
        const std::size_t bit = bit_of(shares);
        return (words_[bit >> 6] >> (bit & 63)) & 1u;
    }

private:
    std::size_t bit_of(std::uint64_t h) const {
        return static_cast<std::size_t>((h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull >> (64 - bits_));
    }

    unsigned bits_ = 0;
    std::vector<std::uint64_t> words_;
};

}  // namespace quillmont
