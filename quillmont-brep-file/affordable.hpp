#pragma once
// Internal to the section readers: how much storage a declared count may reserve.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "quillmont-brep-file/scanner.hpp"

namespace quillmont::brep_file {

// No more than the tokens that can be left fill, `tokens_each` per value: a declared count is
// never trusted. A `tokens_each` of 0 counts as 1.
inline std::size_t affordable(const TokenCursor& cursor, std::uint64_t count,
                              std::size_t tokens_each) {
    const std::uint64_t fit = cursor.remaining_at_most() / std::max<std::size_t>(tokens_each, 1);
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, fit));
}

}  // namespace quillmont::brep_file
