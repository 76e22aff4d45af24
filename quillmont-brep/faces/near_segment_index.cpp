#include "quillmont-brep/faces/near_segment_index.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont-brep/params/total_order.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

// A leaf's points are tried one by one against the segment.
constexpr std::uint32_t kLeafPoints = 16;

double coord(const Vec3& p, int axis) {
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

bool finite_point(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Whether the segment a + t·d (t in [0, 1]) meets the box grown by r on every side.
bool segment_meets_box(const Vec3& a, const Vec3& d, const Vec3& lo, const Vec3& hi, double r) {
    double t0 = 0.0, t1 = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double p = coord(a, axis), q = coord(d, axis);
        const double l = coord(lo, axis) - r, h = coord(hi, axis) + r;
        if (q == 0.0) {
            if (!(p >= l && p <= h)) return false;
            continue;
        }
        double s0 = (l - p) / q, s1 = (h - p) / q;
        if (s0 > s1) std::swap(s0, s1);
        t0 = max_num(t0, s0);
        t1 = min_num(t1, s1);
        if (!(t0 <= t1)) return false;
    }
    return true;
}

}  // namespace

NearSegmentIndex::NearSegmentIndex(const PointCellGrid& grid)
    : grid_(&grid), points_(grid.all_points()) {
    order_.resize(points_.size());
    for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    nodes_.reserve(2 * (points_.size() / kLeafPoints) + 1);
    if (!points_.empty()) build(0, static_cast<std::uint32_t>(order_.size()));
}

std::uint32_t NearSegmentIndex::build(std::uint32_t begin, std::uint32_t end) {
    const auto id = static_cast<std::uint32_t>(nodes_.size());
    Node node;
    node.begin = begin;
    node.end = end;
    constexpr double inf = INFINITY;
    node.lo = {inf, inf, inf};
    node.hi = {-inf, -inf, -inf};
    for (std::uint32_t k = begin; k < end; ++k) {
        const Vec3& p = points_[order_[k]];
        node.lo = {min_num(node.lo.x, p.x), min_num(node.lo.y, p.y), min_num(node.lo.z, p.z)};
        node.hi = {max_num(node.hi.x, p.x), max_num(node.hi.y, p.y), max_num(node.hi.z, p.z)};
    }
    nodes_.push_back(node);
    if (end - begin <= kLeafPoints) return id;
    int axis = 0;
    double widest = -1.0;
    for (int a = 0; a < 3; ++a) {
        const double w = coord(node.hi, a) - coord(node.lo, a);
        if (w > widest) {
            widest = w;
            axis = a;
        }
    }
    // Points that all coincide (or whose extent is not finite on any axis) stay one leaf.
    if (!(widest > 0.0)) return id;
    const std::uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                     [&](std::uint32_t i, std::uint32_t j) {
                         const double ci = coord(points_[i], axis), cj = coord(points_[j], axis);
                         if (f64_total_less(ci, cj)) return true;
                         if (f64_total_less(cj, ci)) return false;
                         return i < j;
                     });
    const std::uint32_t left = build(begin, mid);
    const std::uint32_t right = build(mid, end);
    nodes_[id].left = left;
    nodes_[id].right = right;
    return id;
}

void NearSegmentIndex::near(const Vec3& a, const Vec3& b, double reach,
                            std::span<const std::uint32_t> cells, std::vector<Vec3>& out) const {
    out.clear();
    if (!finite_point(a) || !finite_point(b) || !std::isfinite(reach)) {
        // Nothing to prune by: the cells' points as they stand.
        for (const std::uint32_t c : cells) {
            const std::span<const Vec3> points = grid_->points(c);
            out.insert(out.end(), points.begin(), points.end());
        }
        return;
    }
    if (cells.empty() || nodes_.empty()) return;
    // The tests below compute a point's distance as the welds do, bit for bit; the allowance
    // only keeps the boxes' test from dropping a point on their surface by rounding.
    const double scale = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z), std::fabs(b.x),
                                   std::fabs(b.y), std::fabs(b.z), std::fabs(reach)});
    const double r = std::fabs(reach) + 1e-12 * scale;
    const Vec3 d = b - a;
    found_.clear();
    stack_.clear();
    stack_.push_back(0);
    while (!stack_.empty()) {
        const Node& node = nodes_[stack_.back()];
        stack_.pop_back();
        if (!segment_meets_box(a, d, node.lo, node.hi, r)) continue;
        if (node.left == 0) {
            for (std::uint32_t k = node.begin; k < node.end; ++k) {
                const std::uint32_t i = order_[k];
                if (point_segment_distance(points_[i], a, b) <= r) found_.push_back(i);
            }
            continue;
        }
        stack_.push_back(node.right);
        stack_.push_back(node.left);
    }
    if (found_.empty()) return;
    // Each listed cell's first place in the list; a point of a cell not listed is one the
    // cells' walk would not have given.
    ranks_.clear();
    for (std::uint32_t k = 0; k < cells.size(); ++k) ranks_.emplace_back(cells[k], k);
    std::sort(ranks_.begin(), ranks_.end());
    keyed_.clear();
    for (const std::uint32_t i : found_) {
        const std::uint32_t c = grid_->cell_of_index(i);
        const auto it = std::lower_bound(ranks_.begin(), ranks_.end(),
                                         std::pair<std::uint32_t, std::uint32_t>{c, 0});
        if (it == ranks_.end() || it->first != c) continue;
        keyed_.emplace_back(it->second, i);
    }
    std::sort(keyed_.begin(), keyed_.end());
    for (const auto& [rank, i] : keyed_) out.push_back(points_[i]);
}

}  // namespace quillmont
