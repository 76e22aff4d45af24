#pragma once
// The Locations section: every record resolved at once into a plain Transform.

#include <cstdint>
#include <vector>

#include "quillmont-brep-file/scanner.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::brep_file {

// Powers up to this size are multiplied out one factor at a time; larger ones are formed by
// repeated squaring, which bounds the work at about 2·63 products.
inline constexpr std::uint64_t kPlainPowerLimit = 64;

ReadResult<std::vector<Transform>> read_locations(TokenCursor& cursor, std::uint64_t count);

// The exact inverse of a rotation with a translation (the 3×3 part transposed).
Transform rigid_inverse(const Transform& t);

}  // namespace quillmont::brep_file
