/*
 * Samples the loops of a profile into polygons and searches them for edges that touch. One
 * tolerance, taken from the largest coordinate of all loops, first cleans the polygons and then
 * serves every later test. For a polygon alone or a pair of them, the edges are sorted by min_x,
 * swept for pairs that come near each other in x, and filtered by cheap index and y tests before
 * segments_touch does the exact work. The sweep depends on that sort order, and the search stops
 * at the first crossing.
 */
#include "quillmont-anvilcrest/profile/crossing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-brep/params/total_order.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {

namespace {

constexpr std::uint64_t kCrossingSamples = 128;

// -1 right of the line, 0 on it within the band, 1 left.
int side(const Point2& a, const Point2& b, const Point2& q, double tolerance) {
    const double c = cross(b - a, q - a);
    // The cross product is the distance of q from the line times the length of ab, so scaling the
    // tolerance by that length compares distances without a division. For a = (0,0), b = (10,0)
    // and tolerance 0.1 the band is 1: q = (3,0.05) gives c = 0.5 and counts as on the line.
    const double band = tolerance * length(b - a);
    if (c > band) return 1;
    if (c < -band) return -1;
    return 0;
}

struct Box {
    double min_x, max_x, min_y, max_y;
};
Box grown_box(const Point2& a, const Point2& b, double tol) {
    return {std::fmin(a.x, b.x) - tol, std::fmax(a.x, b.x) + tol, std::fmin(a.y, b.y) - tol,
            std::fmax(a.y, b.y) + tol};
}
bool inside(const Box& box, const Point2& p) {
    return p.x >= box.min_x && p.x <= box.max_x && p.y >= box.min_y && p.y <= box.max_y;
}

Point2 edge_from(const std::vector<Point2>& polygon, std::uint64_t k) {
    return polygon[k];
}
Point2 edge_to(const std::vector<Point2>& polygon, std::uint64_t k) {
    return polygon[(k + 1) % polygon.size()];
}

// The x sweep over a sorted edge list; `test` decides a candidate pair.
template <class Test>
bool sweep_edges(const std::vector<CrossingEdge>& edges, double tolerance, Test test) {
    // Needs edges in ascending min_x: the inner loop stops at the first edge that starts beyond
    // the right end of e, since those after it start no further left. A pair is offered at most
    // once, the earlier edge in sorted order first.
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const CrossingEdge& e = edges[i];
        for (std::size_t j = i + 1; j < edges.size() && edges[j].min_x <= e.max_x + tolerance; ++j)
            if (test(e, edges[j])) return true;
    }
    return false;
}

// Whether the y ranges of two edges lie more than twice the tolerance apart. With a tolerance of
// at least 2^-47 of the largest coordinate, the band of `side` is far wider than the rounding of
// its cross products, so segments_touch rejects every such pair: this only spares the work.
bool y_apart(const Point2& p1, const Point2& p2, const Point2& q1, const Point2& q2, double tol) {
    const double p_lo = std::min(p1.y, p2.y), p_hi = std::max(p1.y, p2.y);
    const double q_lo = std::min(q1.y, q2.y), q_hi = std::max(q1.y, q2.y);
    return q_hi + 2 * tol < p_lo || p_hi + 2 * tol < q_lo;
}

struct SortKey {
    std::uint64_t key;
    std::uint32_t index;
};

// `keys` in ascending order of key, ties in index order: a least significant digit radix sort,
// which is stable, skipping the digits that all keys share. Wider digits pay on long lists.
template <int kBits>
void radix_sort(std::vector<SortKey>& keys) {
    // Rounded up so the digits cover all 64 bits: 16-bit digits need 4 passes, 11-bit digits 6,
    // the last of which holds the remaining 9 bits.
    constexpr int kDigits = (64 + kBits - 1) / kBits;
    constexpr std::uint64_t kMask = (std::uint64_t{1} << kBits) - 1;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    const std::size_t n = keys.size();
    if (n < 2) return;
    // One pass fills the table of every digit, because reordering the keys between passes does not
    // change how often a digit value occurs.
    std::vector<std::uint32_t> counts(kDigits * kBuckets, 0);
    for (const SortKey& k : keys)
        for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + ((k.key >> (d * kBits)) & kMask)];
    std::vector<SortKey> next(n);
    for (int d = 0; d < kDigits; ++d) {
        std::uint32_t* count = &counts[d * kBuckets];
        if (count[(keys[0].key >> (d * kBits)) & kMask] == n) continue;
        std::uint32_t sum = 0;
        // Turns counts into start positions in `next`: counts 2, 0, 3 become 0, 2, 2.
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::uint32_t c = count[b];
            count[b] = sum;
            sum += c;
        }
        // Reading in current order and advancing the slot keeps equal digits in their earlier
        // order. The later passes rely on this to preserve what the lower digits sorted.
        for (const SortKey& k : keys) next[count[(k.key >> (d * kBits)) & kMask]++] = k;
        keys.swap(next);
    }
}

}  // namespace

// Each point is compared with the last kept one, not with its neighbour, so tiny steps still add
// up: at tolerance 1, x = 0, 0.6, 1.2 keeps 0 and 1.2. The tail is then trimmed where it comes
// back to the first point, because the closing edge is implied. A non-empty input keeps at least
// its first point.
std::vector<Point2> clean_polygon(std::vector<Point2> points, double tolerance) {
    if (points.empty()) return points;
    // Compacted in place: a kept point is never read again once overwritten.
    std::size_t kept = 1;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (distance(points[i], points[kept - 1]) > tolerance) points[kept++] = points[i];
    while (kept > 1 && distance(points[kept - 1], points[0]) <= tolerance) --kept;
    points.resize(kept);
    return points;
}

std::vector<CrossingEdge> crossing_edge_list(
    const std::vector<const std::vector<Point2>*>& polygons) {
    std::size_t total = 0;
    for (const auto* p : polygons) total += p->size();
    std::vector<CrossingEdge> unsorted;
    unsorted.reserve(total);
    for (std::size_t g = 0; g < polygons.size(); ++g) {
        const std::vector<Point2>& poly = *polygons[g];
        for (std::size_t k = 0; k < poly.size(); ++k) {
            const Point2& a = poly[k];
            const Point2& b = poly[k + 1 == poly.size() ? 0 : k + 1];
            unsorted.push_back(
                {static_cast<std::uint32_t>(g), k, std::min(a.x, b.x), std::max(a.x, b.x)});
        }
    }
    // Beyond this count an edge index no longer fits the 32 bits of SortKey, so whole edges are
    // sorted instead.
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        std::stable_sort(unsorted.begin(), unsorted.end(),
                         [](const CrossingEdge& a, const CrossingEdge& b) {
                             return f64_total_less(a.min_x, b.min_x);
                         });
        return unsorted;
    }
    // Sorting the keys alone and placing each edge once costs far less than moving whole edges
    // through a merge sort; the order is the same stable total order.
    std::vector<SortKey> keys;
    keys.reserve(total);
    // Flipping the top bit turns signed order into the unsigned order the radix sort uses: -1
    // becomes 0x7FFF..., 0 becomes 0x8000..., and so negative keys come first.
    for (std::size_t i = 0; i < total; ++i)
        keys.push_back({static_cast<std::uint64_t>(f64_total_order_key(unsorted[i].min_x)) ^
                            (std::uint64_t{1} << 63),
                        static_cast<std::uint32_t>(i)});
    if (total >= (std::size_t{1} << 16))
        radix_sort<16>(keys);
    else
        radix_sort<11>(keys);
    std::vector<CrossingEdge> edges;
    edges.reserve(total);
    for (const SortKey& k : keys) edges.push_back(unsorted[k.index]);
    return edges;
}

bool segments_touch(const Point2& p1, const Point2& p2, const Point2& q1, const Point2& q2,
                    double tol) {
    const int q1_side = side(p1, p2, q1, tol);
    const int q2_side = side(p1, p2, q2, tol);
    const int p1_side = side(q1, q2, p1, tol);
    const int p2_side = side(q1, q2, p2, tol);
    // All four ends lie on the other segment's line, so the sides cannot tell overlap from a gap.
    // The x and y ranges decide instead.
    if (q1_side == 0 && q2_side == 0 && p1_side == 0 && p2_side == 0) {
        const double pmax_x = std::max(p1.x, p2.x), pmin_x = std::min(p1.x, p2.x);
        const double qmax_x = std::max(q1.x, q2.x), qmin_x = std::min(q1.x, q2.x);
        const double pmax_y = std::max(p1.y, p2.y), pmin_y = std::min(p1.y, p2.y);
        const double qmax_y = std::max(q1.y, q2.y), qmin_y = std::min(q1.y, q2.y);
        return pmax_x + tol >= qmin_x && pmin_x <= qmax_x + tol && pmax_y + tol >= qmin_y &&
               qmax_y + tol >= pmin_y;
    }
    const Box box_p = grown_box(p1, p2, tol);
    const Box box_q = grown_box(q1, q2, tol);
    // A negative product means the ends of q lie strictly on opposite sides of p. An end within
    // the band counts only inside the grown box, otherwise a point on the extension of p would
    // pass.
    const bool q_reaches_p = (q1_side * q2_side < 0) || (q1_side == 0 && inside(box_p, q1)) ||
                             (q2_side == 0 && inside(box_p, q2));
    // One direction is not enough: q from (5,-1) to (5,1) straddles the line through p =
    // (0,0)-(1,0) but never reaches p. The mirrored test below rejects it.
    if (!q_reaches_p) return false;
    return (p1_side * p2_side < 0) || (p2_side == 0 && inside(box_q, p2)) ||
           (p1_side == 0 && inside(box_q, p1));
}

bool polygon_self_crosses(const std::vector<Point2>& points, double tolerance) {
    const std::size_t n = points.size();
    // In a triangle any two edges are neighbours, so there is nothing to compare.
    if (n < 4) return false;
    const auto edges = crossing_edge_list({&points});
    return sweep_edges(edges, tolerance, [&](const CrossingEdge& e, const CrossingEdge& f) {
        // Neighbours share a vertex and would always touch. Both orders are checked because the
        // sweep orders by min_x, not by edge number; the modulo pairs the last edge with edge 0.
        if (f.edge == (e.edge + 1) % n || e.edge == (f.edge + 1) % n) return false;
        const Point2 p1 = edge_from(points, e.edge), p2 = edge_to(points, e.edge);
        const Point2 q1 = edge_from(points, f.edge), q2 = edge_to(points, f.edge);
        if (y_apart(p1, p2, q1, q2, tolerance)) return false;
        return segments_touch(p1, p2, q1, q2, tolerance);
    });
}

bool polygons_cross(const std::vector<Point2>& a, const std::vector<Point2>& b, double tolerance) {
    if (a.size() < 2 || b.size() < 2) return false;
    const auto edges = crossing_edge_list({&a, &b});
    const std::vector<Point2>* polys[2] = {&a, &b};
    return sweep_edges(edges, tolerance, [&](const CrossingEdge& e, const CrossingEdge& f) {
        if (e.polygon == f.polygon) return false;
        const auto& pe = *polys[e.polygon];
        const auto& pf = *polys[f.polygon];
        const Point2 p1 = edge_from(pe, e.edge), p2 = edge_to(pe, e.edge);
        const Point2 q1 = edge_from(pf, f.edge), q2 = edge_to(pf, f.edge);
        if (y_apart(p1, p2, q1, q2, tolerance)) return false;
        return segments_touch(p1, p2, q1, q2, tolerance);
    });
}

std::optional<ProfileCrossing> find_profile_crossing(const Profile& profile) {
    std::vector<std::vector<Point2>> loops;
    // The boundary is loops[0] and hole i is loops[i + 1]; the index arithmetic below depends on
    // this order.
    loops.push_back(sample_loop(profile, kCrossingSamples));
    for (const Profile& hole : profile.holes) loops.push_back(sample_loop(hole, kCrossingSamples));
    if (loops.empty()) throw InternalFault("the boundary is always sampled");

    double s = 0.0;
    for (const auto& loop : loops)
        for (const Point2& p : loop) s = std::fmax(s, std::fmax(std::fabs(p.x), std::fabs(p.y)));
    if (std::isinf(s)) return std::nullopt;
    // 2^-47 is 32 times the spacing of doubles at 1, so a profile reaching 1000 gets about 7e-12.
    const double tol = s * 0x1p-47;
    // Must come before the crossing tests: a repeated point would put a zero-length edge between
    // two edges that meet there, and these, no longer neighbours, would be reported as a crossing.
    for (auto& loop : loops) loop = clean_polygon(std::move(loop), tol);

    using C = ProfileCrossing;
    if (polygon_self_crosses(loops[0], tol)) return C{C::SelfCrossing{}};
    const std::size_t holes = loops.size() - 1;
    for (std::size_t i = 0; i < holes; ++i)
        if (polygon_self_crosses(loops[i + 1], tol)) return C{C::Hole{i}};
    for (std::size_t i = 0; i < holes; ++i)
        if (polygons_cross(loops[i + 1], loops[0], tol)) return C{C::HoleBoundary{i}};
    for (std::size_t i = 0; i < holes; ++i)
        for (std::size_t j = i + 1; j < holes; ++j)
            if (polygons_cross(loops[i + 1], loops[j + 1], tol)) return C{C::Holes{i, j}};
    return std::nullopt;
}

KernelResult<std::monostate> check_profile_crossing(const Profile& profile, std::string_view op) {
    if (const auto crossing = find_profile_crossing(profile))
        return tl::unexpected(crossing_error(op, *crossing));
    return std::monostate{};
}

}  // namespace quillmont::anvilcrest
