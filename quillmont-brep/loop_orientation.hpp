#pragma once
// Whether a face loop runs the way its role asks, judged in the face's parameter plane: the
// exchange writers turn loops that run against it, unless the body says its loops are oriented.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

struct LoopUvSamples {
    bool outer = false;  // Outer, or Unknown as the face's first loop
    std::vector<Point2> uv;
};

// The loop's (u, v) samples in loop order: each trim's parameter curve when it has one, else its
// space points inverted onto the surface (each near the one before, so seams stay continuous).
// None for bad indices, a face without surface, a Slit loop or no samples.
std::optional<LoopUvSamples> loop_uv_samples(const TrimmedBrep& body, std::uint64_t face,
                                             std::uint64_t loop);

// 1 when the loop's signed (u, v) area, negated on a reversed face, is positive for the outer
// loop and negative for any other; 0 when it is the other way; 2 when it cannot be told.
std::uint8_t uv_loop_orientation(const TrimmedBrep& body, std::uint64_t face, std::uint64_t loop);

}  // namespace quillmont
