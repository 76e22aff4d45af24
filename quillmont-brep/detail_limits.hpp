#pragma once
// The meshing request of a body from a detail setting between 0 (coarse) and 1 (fine): both
// limits are shares of the body's characteristic size.

namespace quillmont {

// size / (600 d^2 + 67), d the detail widened to f64 and clamped to [0, 1] (a NaN detail gives
// NaN).
double tolerance_for_detail(float detail, double size);

// The longest mesh edge: 0 (no limit) when the clamped detail is not above 0, else
// size / (66 d^2 + 4).
double max_size_for_detail(float detail, double size);

}  // namespace quillmont
