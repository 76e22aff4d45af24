#pragma once
// Pixel-centre coverage of a projected triangle, shared by the binning and the band workers
// so that both decide a pixel with the very same arithmetic.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// The pixel centres around one projected vertex, taken per vertex so that a triangle's centre
// box is integer minima and maxima of its three vertices (ceil and floor are monotone, so
// ceil(min(x) - 0.5) is the minimum of ceil(x - 0.5)): first column ceil(x - 0.5) clamped to
// [0, W], last column floor(x - 0.5) clamped to [-1, W - 1], rows likewise. A vertex that is
// not finite or lies far outside gets kFarCell as first column; its triangles take the
// general path.
struct CentreCell {
    std::int16_t first_column;
    std::int16_t last_column;
    std::int16_t first_row;
    std::int16_t last_row;
};

inline constexpr std::int16_t kFarCell = 32767;
// Rasters up to this size have cells.
inline constexpr std::uint32_t kMaxCellRaster = 16384;

inline CentreCell centre_cell(Vec3f p, std::int32_t width, std::int32_t rows) {
    // Within this range every float converts to a 32-bit integer exactly and no clamp is hit
    // early: ceil and floor need no saturation.
    constexpr float kNear = 4194304.0f;  // 2^22
    if (!(std::fabs(p.x) < kNear) || !(std::fabs(p.y) < kNear)) return {kFarCell, 0, 0, 0};
    const auto ceil_near = [](float v) {
        const auto i = static_cast<std::int32_t>(v);
        return i + static_cast<std::int32_t>(static_cast<float>(i) < v);
    };
    const auto floor_near = [](float v) {
        const auto i = static_cast<std::int32_t>(v);
        return i - static_cast<std::int32_t>(static_cast<float>(i) > v);
    };
    const float x = p.x - 0.5f, y = p.y - 0.5f;
    return {static_cast<std::int16_t>(std::clamp(ceil_near(x), 0, width)),
            static_cast<std::int16_t>(std::clamp(floor_near(x), -1, width - 1)),
            static_cast<std::int16_t>(std::clamp(ceil_near(y), 0, rows)),
            static_cast<std::int16_t>(std::clamp(floor_near(y), -1, rows - 1))};
}

// The centre box of a triangle from its vertices' cells, and whether a vertex is far (then
// the box means nothing). A cell is four 16-bit lanes, so the box is two lane-wise minima
// and two maxima: one instruction each on any x86-64.
struct CellBox {
    std::int16_t first_column, last_column, first_row, last_row;
    bool far;
};

inline CellBox cell_box(const CentreCell& a, const CentreCell& b, const CentreCell& c) {
    static_assert(sizeof(CentreCell) == 8, "a cell is four 16-bit lanes");
    using Lanes = std::int16_t __attribute__((vector_size(8)));
    Lanes va, vb, vc;
    std::memcpy(&va, &a, sizeof va);
    std::memcpy(&vb, &b, sizeof vb);
    std::memcpy(&vc, &c, sizeof vc);
    const Lanes lo0 = va < vb ? va : vb, hi0 = va > vb ? va : vb;
    const Lanes lo = lo0 < vc ? lo0 : vc, hi = hi0 > vc ? hi0 : vc;
    return {lo[0], hi[1], lo[2], hi[3], hi[0] == kFarCell};
}

struct Barycentric {
    float b0, b1, b2;
    bool inside() const { return !(b0 < 0.0f || b1 < 0.0f || b2 < 0.0f); }
    // The same, with the comparisons combined bitwise: no branch to mispredict.
    bool inside_flat() const { return !static_cast<bool>((b0 < 0.0f) | (b1 < 0.0f) | (b2 < 0.0f)); }
};

// Weights of the centre (cx, cy); a centre exactly on an edge is inside.
inline Barycentric barycentric(Vec3f p0, Vec3f p1, Vec3f p2, float inv_a, float cx, float cy) {
    const float b0 = ((p1.x - cx) * (p2.y - cy) - (p2.x - cx) * (p1.y - cy)) * inv_a;
    const float b1 = ((p2.x - cx) * (p0.y - cy) - (p0.x - cx) * (p2.y - cy)) * inv_a;
    return {b0, b1, 1.0f - b0 - b1};
}

}  // namespace quillmont::viewer
