#pragma once
// What a binary space partition of planar polygons asks of a polygon and a splitting plane
// normal · p = offset: the Newell vector of its corners, the sides its corners lie on outside a
// band about the plane, the point where an edge crosses the plane, and the choice of a node's
// plane among the polygons handed to it. The mesh CSG and the kernel's boolean both build their
// trees on these; how each cuts a spanning polygon and what its pieces carry is its own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

// Bits of the sides a point, or the corners of a polygon, lie on: none (on the plane, within
// the band), in front, behind, or both (the polygon spans the plane).
inline constexpr unsigned kSideOn = 0u;
inline constexpr unsigned kSideFront = 1u;
inline constexpr unsigned kSideBack = 2u;
inline constexpr unsigned kSideSpanning = 3u;

// The corner of a list of plain points.
struct PointItself {
    const Vec3& operator()(const Vec3& p) const { return p; }
};

// A NaN distance compares false both ways and so counts as on the plane.
inline unsigned point_plane_side(const Vec3& normal, double offset, const Vec3& p, double band) {
    const double d = dot(normal, p) - offset;
    if (d > band) return kSideFront;
    if (d < -band) return kSideBack;
    return kSideOn;
}

// The sides of every corner together; position(item) is an item's corner.
template <class Item, class Position = PointItself>
unsigned corner_plane_sides(const Vec3& normal, double offset, std::span<const Item> items,
                            double band, Position position = {}) {
    unsigned sides = kSideOn;
    for (const Item& item : items) {
        sides |= point_plane_side(normal, offset, position(item), band);
        if (sides == kSideSpanning) break;
    }
    return sides;
}

// Where the edge a → b meets the plane, for ends on its two sides.
inline Vec3 plane_crossing(const Vec3& normal, double offset, const Vec3& a, const Vec3& b) {
    const double t = (offset - dot(normal, a)) / dot(normal, b - a);
    return a + t * (b - a);
}

// The Newell sum over the closed loop of corners: twice the loop's area vector, along the
// normal its order turns about.
template <class Item, class Position = PointItself>
Vec3 newell_vector_of(std::span<const Item> items, Position position = {}) {
    Vec3 n;
    const std::size_t count = items.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3& a = position(items[i]);
        const Vec3& b = position(items[(i + 1) % count]);
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

// How many polygons lie in front of a candidate plane, behind it and across it.
struct PlaneTally {
    std::uint64_t front = 0;
    std::uint64_t back = 0;
    std::uint64_t spanning = 0;

    void add(unsigned sides) {
        front += sides == kSideFront;
        back += sides == kSideBack;
        spanning += sides == kSideSpanning;
    }
    // Lower is better: the sides balanced, and a cut polygon costing eight of imbalance.
    std::uint64_t score() const {
        return (front > back ? front - back : back - front) + 8 * spanning;
    }
};

// The polygon whose plane a node of `count` polygons splits along: up to 16 candidates evenly
// through the list, each tallied by tally(index), the lowest score winning and the earliest
// among equals. The list is not empty.
template <class Tally>
std::size_t choose_split_candidate(std::size_t count, Tally&& tally) {
    const std::size_t step = std::max<std::size_t>(1, count / 16);
    std::size_t best = 0;
    std::uint64_t best_score = 0;
    std::size_t tried = 0;
    for (std::size_t c = 0; c < count && tried < 16; c += step, ++tried) {
        const std::uint64_t score = tally(c).score();
        if (tried == 0 || score < best_score) {
            best = c;
            best_score = score;
        }
    }
    return best;
}

// Lists handed back once their polygons have moved on, for the next lists of a build or clip
// to fill: deep in a tree most lists hold a polygon or two, and allocating each afresh costs
// more than sorting it. Lists that grew beyond kept_capacity are let go.
template <class Polygon>
class SpareLists {
public:
    explicit SpareLists(std::size_t kept_capacity = std::numeric_limits<std::size_t>::max())
        : kept_capacity_(kept_capacity) {}

    std::vector<Polygon> take(std::size_t capacity = 0) {
        std::vector<Polygon> list;
        if (!spare_.empty()) {
            list = std::move(spare_.back());
            spare_.pop_back();
        }
        list.reserve(capacity);
        return list;
    }

    void give(std::vector<Polygon>&& list) {
        if (list.capacity() == 0 || list.capacity() > kept_capacity_) return;
        list.clear();
        spare_.push_back(std::move(list));
    }

private:
    std::size_t kept_capacity_;
    std::vector<std::vector<Polygon>> spare_;
};

}  // namespace quillmont
