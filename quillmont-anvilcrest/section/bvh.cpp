/*
 * Builds a tree of boxes over triangles and answers which of them may touch a box, a point or the
 * triangles of a second tree. The build permutes one array of triangle ids so that each node owns
 * a contiguous range of it, while item boxes stay indexed by triangle id. Queries walk the nodes
 * from the root, drop a subtree as soon as its box fails the test, and repeat the test on the item
 * boxes in the leaves. The ids returned are candidates by box only and come in walk order, not
 * sorted.
 */
#include "quillmont-anvilcrest/section/bvh.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::anvilcrest {

namespace {

constexpr std::uint32_t kLeafItems = 8;
// Only the capacity reserved at the start of a walk; the stack grows past it when needed.
constexpr std::size_t kStackStart = 64;

double axis(const Vec3& v, int k) {
    return k == 0 ? v.x : (k == 1 ? v.y : v.z);
}

// Inverted on purpose: the first point grown into it sets both ends, and left as it is it meets no
// finite box.
Box3 empty_box() {
    return {{kSectionInf, kSectionInf, kSectionInf}, {-kSectionInf, -kSectionInf, -kSectionInf}};
}

// The running value is never NaN, so only the first operand can be one: the inline forms
// give what the library's fmin/fmax give here.
void grow(Box3& box, const Vec3& p) {
    box.min = {min_num_inline(p.x, box.min.x), min_num_inline(p.y, box.min.y),
               min_num_inline(p.z, box.min.z)};
    box.max = {max_num_inline(p.x, box.max.x), max_num_inline(p.y, box.max.y),
               max_num_inline(p.z, box.max.z)};
}

void grow(Box3& box, const Box3& other) {
    grow(box, other.min);
    grow(box, other.max);
}

// The comparisons are closed, so boxes that only share a face, edge or corner meet.
bool boxes_meet(const Vec3& amin, const Vec3& amax, const Vec3& bmin, const Vec3& bmax) {
    return bmax.x >= amin.x && amax.x >= bmin.x && bmax.y >= amin.y && amax.y >= bmin.y &&
           bmax.z >= amin.z && amax.z >= bmin.z;
}

// Both boxes grow, so a gap of up to twice m still counts: with m = 1, a box ending at 1 and one
// starting at 3 meet, since 3 - 1 <= 1 + 1.
bool grown_meet(const Vec3& amin, const Vec3& amax, const Vec3& bmin, const Vec3& bmax, double m) {
    return amin.x - m <= bmax.x + m && bmin.x - m <= amax.x + m && amin.y - m <= bmax.y + m &&
           bmin.y - m <= amax.y + m && amin.z - m <= bmax.z + m && bmin.z - m <= amax.z + m;
}

// Only the box grows here, so the reach is m, not twice m as between two boxes.
bool near_box(const Vec3& min, const Vec3& max, const Vec3& p, double m) {
    return min.x - m <= p.x && p.x <= max.x + m && min.y - m <= p.y && p.y <= max.y + m &&
           min.z - m <= p.z && p.z <= max.z + m;
}

// Splits ranges of bvh.order in place. The begin pointer and first always name the same slot, one
// as an address and one as an index, so order must not be resized during the build. The centroids
// are needed only here and are not kept in the tree.
struct Builder {
    Bvh& bvh;
    const std::vector<Vec3>& centroids;

    // The node's box is its children's joined once they are built, so each level reads the
    // item boxes only at the leaves; the centroid range that picks the split is read per node.
    Box3 build(std::uint32_t* begin, std::uint32_t count, std::uint32_t first) {
        Vec3 lo{kSectionInf, kSectionInf, kSectionInf};
        Vec3 hi{-kSectionInf, -kSectionInf, -kSectionInf};
        for (std::uint32_t i = 0; i < count; ++i) {
            const Vec3& c = centroids[begin[i]];
            lo = {min_num_inline(c.x, lo.x), min_num_inline(c.y, lo.y), min_num_inline(c.z, lo.z)};
            hi = {max_num_inline(c.x, hi.x), max_num_inline(c.y, hi.y), max_num_inline(c.z, hi.z)};
        }
        // The node is pushed before its children, which puts the left child at k + 1. It is
        // reached by index afterwards, because building the children can grow the vector and move
        // every node.
        const auto k = static_cast<std::uint32_t>(bvh.nodes.size());
        bvh.nodes.push_back({{}, {}, first, count, 0});
        const auto leaf = [&] {
            Box3 box = empty_box();
            for (std::uint32_t i = 0; i < count; ++i) grow(box, bvh.item_boxes[begin[i]]);
            bvh.nodes[k].min = box.min;
            bvh.nodes[k].max = box.max;
            return box;
        };
        // When no centroid has a comparable x, the range is still inverted (+inf above -inf) and
        // the node stays a leaf whatever its count.
        if (count <= kLeafItems || lo.x > hi.x) return leaf();
        const Vec3 e = hi - lo;
        int split = 2;
        // The widest axis wins; on equal extents x goes before y, and y before z.
        if (std::fabs(e.x) >= std::fabs(e.y) && std::fabs(e.x) >= std::fabs(e.z)) {
            split = 0;
        } else if (std::fabs(e.y) >= std::fabs(e.z)) {
            split = 1;
        }
        // A NaN extent does not stop the split; only a known empty extent does.
        if (axis(e, split) <= 0.0) return leaf();
        // Halving by count rather than by position keeps the tree shallow however the triangles
        // are spread. More than 8 items reach this line, so neither half is empty.
        const std::uint32_t mid = count / 2;
        // Centroids that do not compare count as equal, so the id decides: a strict weak order.
        auto less = [&](std::uint32_t a, std::uint32_t b) {
            const double ca = axis(centroids[a], split);
            const double cb = axis(centroids[b], split);
            if (ca < cb) return true;
            if (cb < ca) return false;
            return a < b;
        };
        // A partial sort is enough: only which half an id falls in matters, not its place there.
        std::nth_element(begin, begin + mid, begin + count, less);
        Box3 box = build(begin, mid, first);
        // Read after the whole left subtree is built, so the size is the index the right child is
        // about to take. With 20 well-spread triangles the halves of 10 split into leaves of 5:
        // the left subtree fills nodes 1 to 3 and the root's right is 4.
        bvh.nodes[k].right = static_cast<std::uint32_t>(bvh.nodes.size());
        grow(box, build(begin + mid, count - mid, first + mid));
        bvh.nodes[k].min = box.min;
        bvh.nodes[k].max = box.max;
        return box;
    }
};

}  // namespace

void check_bvh_item_count(std::uint64_t count) {
    if (count > kBvhMaxItems) {
        throw InternalFault("bvh: " + std::to_string(count) +
                            " triangles, more than the 4294967295 that 32-bit ids can name");
    }
}

Bvh bvh_build(std::span<const Triangle> triangles) {
    // Must come before the cast below, which would turn 4294967296 triangles into 0.
    check_bvh_item_count(triangles.size());
    Bvh bvh;
    const auto n = static_cast<std::uint32_t>(triangles.size());
    std::vector<Vec3> centroids;
    centroids.reserve(n);
    bvh.item_boxes.reserve(n);
    // Pushed in input order, so a triangle's position in the span is its id in both arrays.
    for (const Triangle& t : triangles) {
        Box3 box = empty_box();
        grow(box, t.a);
        grow(box, t.b);
        grow(box, t.c);
        bvh.item_boxes.push_back(box);
        centroids.push_back((t.a + t.b + t.c) / 3.0);
    }
    bvh.order.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) bvh.order[i] = i;
    bvh.nodes.reserve(2 * (std::size_t{n} / 8) + 2);
    // With no triangles this still makes one empty leaf as the root; the queries return before
    // reading it.
    Builder{bvh, centroids}.build(bvh.order.data(), n, 0);
    return bvh;
}

std::vector<std::uint32_t> bvh_query(const Bvh& bvh, const Box3& query) {
    std::vector<std::uint32_t> out;
    if (bvh.item_boxes.empty()) return out;
    std::vector<std::uint32_t> stack;
    stack.reserve(kStackStart);
    stack.push_back(0);
    while (!stack.empty()) {
        const BvhNode& node = bvh.nodes[stack.back()];
        // Copied out before the pop; the node reference points into the tree, not the stack, and
        // outlives it.
        const std::uint32_t index = stack.back();
        stack.pop_back();
        if (!boxes_meet(node.min, node.max, query.min, query.max)) continue;
        if (node.right != 0) {
            // The left child has no stored index, as it directly follows its parent. The right one
            // is pushed last and so walked first.
            stack.push_back(index + 1);
            stack.push_back(node.right);
            continue;
        }
        for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
            const std::uint32_t id = bvh.order[i];
            const Box3& b = bvh.item_boxes[id];
            if (boxes_meet(b.min, b.max, query.min, query.max)) out.push_back(id);
        }
    }
    return out;
}

std::vector<std::uint32_t> bvh_query_near(const Bvh& bvh, const Vec3& point, double margin) {
    std::vector<std::uint32_t> out;
    if (bvh.item_boxes.empty()) return out;
    std::vector<std::uint32_t> stack;
    stack.reserve(kStackStart);
    stack.push_back(0);
    while (!stack.empty()) {
        const std::uint32_t index = stack.back();
        stack.pop_back();
        const BvhNode& node = bvh.nodes[index];
        if (!near_box(node.min, node.max, point, margin)) continue;
        if (node.right != 0) {
            stack.push_back(index + 1);
            stack.push_back(node.right);
            continue;
        }
        for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
            const std::uint32_t id = bvh.order[i];
            const Box3& b = bvh.item_boxes[id];
            if (near_box(b.min, b.max, point, margin)) out.push_back(id);
        }
    }
    return out;
}

// Walks both trees at once. The leaves of each tree split its items without overlap, and each pair
// of nodes is reached by one path, so no pair of items is reported twice.
std::vector<std::pair<std::uint32_t, std::uint32_t>> bvh_query_pairs(const Bvh& a, const Bvh& b,
                                                                     double margin) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    if (a.item_boxes.empty() || b.item_boxes.empty()) return out;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
    stack.reserve(kStackStart);
    stack.emplace_back(0, 0);
    while (!stack.empty()) {
        const auto [i, j] = stack.back();
        stack.pop_back();
        const BvhNode& ni = a.nodes[i];
        const BvhNode& nj = b.nodes[j];
        if (!grown_meet(ni.min, ni.max, nj.min, nj.max, margin)) continue;
        const bool inner_i = ni.right != 0;
        const bool inner_j = nj.right != 0;
        // Both nodes open together, giving four child pairs. Once one side is a leaf it stays put
        // while the other goes on down, so trees of different depth still end leaf against leaf.
        if (inner_i && inner_j) {
            stack.emplace_back(i + 1, j + 1);
            stack.emplace_back(i + 1, nj.right);
            stack.emplace_back(ni.right, j + 1);
            stack.emplace_back(ni.right, nj.right);
        } else if (inner_i) {
            stack.emplace_back(i + 1, j);
            stack.emplace_back(ni.right, j);
        } else if (inner_j) {
            stack.emplace_back(i, j + 1);
            stack.emplace_back(i, nj.right);
        } else {
            // At most 64 box tests for two leaves of 8; a leaf of coinciding centroids can hold
            // more items and cost more.
            for (std::uint32_t p = ni.first; p < ni.first + ni.count; ++p) {
                const std::uint32_t ip = a.order[p];
                const Box3& bp = a.item_boxes[ip];
                for (std::uint32_t q = nj.first; q < nj.first + nj.count; ++q) {
                    const std::uint32_t iq = b.order[q];
                    const Box3& bq = b.item_boxes[iq];
                    if (grown_meet(bp.min, bp.max, bq.min, bq.max, margin))
                        out.emplace_back(ip, iq);
                }
            }
        }
    }
    return out;
}

}  // namespace quillmont::anvilcrest
