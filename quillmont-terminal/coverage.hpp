#pragma once
// Pixel-centre coverage of a projected triangle, shared by the binning and the band workers
// so that both decide a pixel with the very same arithmetic.

#include <cmath>
#include <cstdint>

#include "quillmont-terminal/numeric.hpp"
#include "quillmont-terminal/vec.hpp"

namespace quillmont::viewer {

// Twice the signed area of the raster triangle.
inline float raster_area(Vec3f p0, Vec3f p1, Vec3f p2) {
    return (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
}

// Edge-on (|A| < 1e-12), infinite or NaN triangles draw nothing.
inline bool drawable_area(float a) { return std::fabs(a) >= 1e-12f && !std::isinf(a); }

struct PixelRange {
    std::int64_t first = 0;
    std::int64_t last = -1;
};

// Pixels whose centres lie in [lo, hi] of the three values, clipped to [first, last];
// NaN operands are ignored.
inline PixelRange centre_range(float a, float b, float c, std::int64_t first, std::int64_t last) {
    const float lo = min_num(min_num(a, b), c);
    const float hi = max_num(max_num(a, b), c);
    return {std::max(ceil_saturate(lo - 0.5f), first), std::min(floor_saturate(hi - 0.5f), last)};
}

struct Barycentric {
    float b0, b1, b2;
    bool inside() const { return !(b0 < 0.0f || b1 < 0.0f || b2 < 0.0f); }
};

// Weights of the centre (cx, cy); a centre exactly on an edge is inside.
inline Barycentric barycentric(Vec3f p0, Vec3f p1, Vec3f p2, float inv_a, float cx, float cy) {
    const float b0 = ((p1.x - cx) * (p2.y - cy) - (p2.x - cx) * (p1.y - cy)) * inv_a;
    const float b1 = ((p2.x - cx) * (p0.y - cy) - (p0.x - cx) * (p2.y - cy)) * inv_a;
    return {b0, b1, 1.0f - b0 - b1};
}

}  // namespace quillmont::viewer
