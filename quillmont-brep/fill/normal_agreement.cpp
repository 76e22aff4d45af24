/*
 * Compares the surface normals sampled on a face with one reference normal. Ring points go first,
 * in ring order, followed by lattice points that lie inside the outer ring and outside the holes.
 * The first usable normal met becomes the reference, and the first one that strays too far ends
 * the test.
 */
#include "quillmont-brep/fill/normal_agreement.hpp"

#include <optional>

#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

// Even-odd rule, crossings to the right of (u, v).
bool agreement_ring_contains(std::span<const Point2> ring, double u, double v) {
    bool odd = false;
    const std::size_t n = ring.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Point2& p = ring[k];
        const Point2& q = ring[(k + 1) % n];
        // Using the same strict comparison for both ends counts a corner at height v once, not
        // twice, and rules out horizontal edges, so q.y - p.y is never zero in the division.
        if ((p.y > v) != (q.y > v) && p.x + (v - p.y) / (q.y - p.y) * (q.x - p.x) > u) odd = !odd;
    }
    return odd;
}

}  // namespace

bool face_normals_agree(const FaceSurface& surface, std::span<const std::vector<Point2>> rings,
                        double threshold) {
    if (surface.is_plane()) return true;

    std::vector<Point2> samples;
    if (!rings.empty() && rings[0].size() >= 3) {
        const auto& outer = rings[0];
        double umin = outer[0].x, umax = outer[0].x, vmin = outer[0].y, vmax = outer[0].y;
        for (const Point2& p : outer) {
            umin = min_num(umin, p.x);
            umax = max_num(umax, p.x);
            vmin = min_num(vmin, p.y);
            vmax = max_num(vmax, p.y);
        }
        for (int i = 1; i <= 4; ++i) {
            for (int j = 1; j <= 4; ++j) {
                // The fractions are 0.2, 0.4, 0.6 and 0.8, which keeps the samples off the border
                // of the box.
                const double u = umin + (i / 5.0) * (umax - umin);
                const double v = vmin + (j / 5.0) * (vmax - vmin);
                if (!agreement_ring_contains(outer, u, v)) continue;
                bool in_hole = false;
                for (std::size_t h = 1; h < rings.size() && !in_hole; ++h) {
                    in_hole = agreement_ring_contains(rings[h], u, v);
                }
                if (!in_hole) samples.push_back({u, v});
            }
        }
    }

    std::optional<Vec3> reference;
    const auto agrees = [&](const Point2& p) {
        const Vec3 n = surface.normal(p.x, p.y);
        const double len = length(n);
        if (len <= kNormalizeEpsilon) return true;
        const std::optional<Vec3> unit = n / len;
        if (!reference) {
            reference = *unit;
            return true;
        }
        // Both vectors have unit length, so the product is the cosine of the angle between them: a
        // threshold of 0.9 admits about 25.8 degrees from the reference.
        return dot(*unit, *reference) > threshold;
    };
    for (const auto& ring : rings) {
        for (const Point2& p : ring) {
            if (!agrees(p)) return false;
        }
    }
    for (const Point2& p : samples) {
        if (!agrees(p)) return false;
    }
    return true;
}

}  // namespace quillmont
