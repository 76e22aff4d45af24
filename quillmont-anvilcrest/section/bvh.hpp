#pragma once
// A bounding-volume hierarchy over triangles: item boxes split by count at the median centroid
// of the widest axis, leaves of up to 8 items, nodes in pre-order so a left child follows its
// parent. Built once, never changed; queries keep their walk in local stacks.

#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

inline constexpr double kSectionInf = std::numeric_limits<double>::infinity();
inline constexpr double kSectionTwoPi = 2.0 * std::numbers::pi;

struct Box3 {
    Vec3 min;
    Vec3 max;
};

struct Triangle {
    Vec3 a;
    Vec3 b;
    Vec3 c;
};

struct BvhNode {
    Vec3 min;
    Vec3 max;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t right = 0;  // 0 for a leaf: the root is never a child
};

struct Bvh {
    std::vector<BvhNode> nodes;
    std::vector<Box3> item_boxes;
    std::vector<std::uint32_t> order;
};

// Ids, ranges and children are 32-bit.
inline constexpr std::uint64_t kBvhMaxItems = std::numeric_limits<std::uint32_t>::max();

// Refuses (an internal fault) more than kBvhMaxItems triangles rather than wrap their ids.
void check_bvh_item_count(std::uint64_t count);

Bvh bvh_build(std::span<const Triangle> triangles);

// Items whose boxes meet the closed query box; a NaN anywhere meets nothing.
std::vector<std::uint32_t> bvh_query(const Bvh& bvh, const Box3& query);

// Items whose boxes, grown by margin, contain the point.
std::vector<std::uint32_t> bvh_query_near(const Bvh& bvh, const Vec3& point, double margin);

// (item of a, item of b) whose boxes, each grown by margin, meet.
std::vector<std::pair<std::uint32_t, std::uint32_t>> bvh_query_pairs(const Bvh& a, const Bvh& b,
                                                                     double margin);

}  // namespace quillmont::anvilcrest
