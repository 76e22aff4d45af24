#pragma once
// The kinds of topological shape records and the orientations of their uses.

#include <cstdint>
#include <string_view>

namespace quillmont::brep_file {

enum class ShapeKind : std::uint8_t {
    Vertex = 0,
    Edge = 1,
    Wire = 2,
    Face = 3,
    Shell = 4,
    Solid = 5,
    CompSolid = 6,
    Compound = 7,
};

enum class Orientation : std::uint8_t {
    Forward = 0,
    Reversed = 1,
    Internal = 2,
    External = 3,
};

// "vertex", "edge", ... "compound": the kind's name in messages.
std::string_view shape_kind_name(ShapeKind kind);

}  // namespace quillmont::brep_file
