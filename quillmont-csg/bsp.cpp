#include "quillmont-csg/bsp.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>

#include "quillmont/bsp_split.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::csg {

namespace bsp_detail {

constexpr unsigned kCoplanar = kSideOn;
constexpr unsigned kFront = kSideFront;
constexpr unsigned kBack = kSideBack;
constexpr unsigned kSpanning = kSideSpanning;

unsigned classify_point(const CsgPlane& plane, const Vec3& p, double band) {
    return point_plane_side(plane.normal, plane.offset, p, band);
}

// A polygon within the plane band lies in the plane; one that does not, cut finely, is
// classified by its points within kCutBand.
unsigned classify_polygon(const CsgPlane& plane, const CsgPolygon& polygon, bool fine = false) {
    if (!fine) {
        return corner_plane_sides(plane.normal, plane.offset, std::span<const Vec3>(polygon.points),
                                  kPlaneBand);
    }
    // Both bands from one distance per point; past either band both ways it spans in both.
    unsigned sides = kCoplanar;
    unsigned fine_sides = kCoplanar;
    for (const Vec3& p : polygon.points) {
        const double d = dot(plane.normal, p) - plane.offset;
        sides |= (d > kPlaneBand ? kFront : 0u) | (d < -kPlaneBand ? kBack : 0u);
        fine_sides |= (d > kCutBand ? kFront : 0u) | (d < -kCutBand ? kBack : 0u);
        if (sides == kSpanning) break;
    }
    return sides == kCoplanar ? kCoplanar : (sides == kSpanning ? kSpanning : fine_sides);
}

// Whether a comes before b in the total order of their coordinates' bits.
bool point_before(const Vec3& a, const Vec3& b);

// The crossing of an edge, worked out from the same end whichever way the edge runs, so
// that the polygons on its two sides are cut at the same point to the bit.
Vec3 ordered_crossing(const CsgPlane& plane, const Vec3& a, const Vec3& b) {
    return point_before(b, a) ? plane_crossing(plane.normal, plane.offset, b, a)
                              : plane_crossing(plane.normal, plane.offset, a, b);
}

// Reorients a split piece to the polygon it was cut from.
std::optional<CsgPolygon> oriented_piece(std::vector<Vec3> points, const Vec3& parent_normal) {
    auto piece = polygon_from_points(std::move(points));
    if (piece && dot(piece->plane.normal, parent_normal) < 0.0) detail::flip_polygon(*piece);
    return piece;
}

// A coplanar polygon that faces away from the plane: the class a list split keeps for it.
constexpr unsigned kCoplanarFacingBack = 4;

// The destinations of one split while building (own, front, back) or clipping (front, back);
// a null back drops what lies behind.
struct SplitSink {
    std::vector<CsgPolygon>* coplanar_front;
    std::vector<CsgPolygon>* coplanar_back;
    std::vector<CsgPolygon>* front;
    std::vector<CsgPolygon>* back;
    detail::CutRecord* cuts = nullptr;
};

// How many polygons of a list go to each side of a plane (a spanning one counts on both), so
// that the lists they go to are sized once; the class of each polygon is kept for its split.
struct SideCounts {
    std::size_t coplanar_front = 0;
    std::size_t coplanar_back = 0;
    std::size_t front = 0;
    std::size_t back = 0;
};

// The class of a polygon for its split; a coplanar one that faces away is set apart.
unsigned split_class(const CsgPlane& plane, const CsgPolygon& polygon, bool fine) {
    const unsigned c = classify_polygon(plane, polygon, fine);
    if (c == kCoplanar && !(dot(plane.normal, polygon.plane.normal) > 0.0))
        return kCoplanarFacingBack;
    return c;
}

SideCounts classify_list(const CsgPlane& plane, const std::vector<CsgPolygon>& list,
                         std::vector<unsigned char>& classes, bool fine) {
    SideCounts counts;
    classes.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const unsigned c = split_class(plane, list[i], fine);
        counts.coplanar_front += c == kCoplanar;
        counts.coplanar_back += c == kCoplanarFacingBack;
        counts.front += c == kFront || c == kSpanning;
        counts.back += c == kBack || c == kSpanning;
        classes[i] = static_cast<unsigned char>(c);
    }
    return counts;
}

// Sends a polygon of its split class to its side, or its pieces to both.
void split_into(const CsgPlane& plane, unsigned c, CsgPolygon&& polygon, const SplitSink& sink) {
    switch (c) {
        case kCoplanar:
            sink.coplanar_front->push_back(std::move(polygon));
            return;
        case kCoplanarFacingBack:
            if (sink.coplanar_back) sink.coplanar_back->push_back(std::move(polygon));
            return;
        case kFront:
            sink.front->push_back(std::move(polygon));
            return;
        case kBack:
            if (sink.back) sink.back->push_back(std::move(polygon));
            return;
        default:
            break;
    }
    // The pieces keep the points on their side and the crossings of the spanning edges, in
    // order; the points are counted first so that each piece is allocated once.
    const std::vector<Vec3>& points = polygon.points;
    const std::size_t n = points.size();
    const double band = sink.cuts != nullptr ? kCutBand : kPlaneBand;
    const unsigned first_class = classify_point(plane, points[0], band);
    const auto class_after = [&](std::size_t i) {
        return i + 1 < n ? classify_point(plane, points[i + 1], band) : first_class;
    };
    std::size_t front_count = 0;
    std::size_t back_count = 0;
    unsigned ci = first_class;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned cj = class_after(i);
        const bool crossing = (ci | cj) == kSpanning;
        front_count += (ci != kBack) + crossing;
        back_count += (ci != kFront) + crossing;
        ci = cj;
    }
    std::vector<Vec3> f;
    std::vector<Vec3> b;
    f.reserve(front_count);
    if (sink.back) b.reserve(back_count);
    ci = first_class;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& pi = points[i];
        const Vec3& pj = points[i + 1 < n ? i + 1 : 0];
        const unsigned cj = class_after(i);
        if (ci != kBack) f.push_back(pi);
        if (ci != kFront && sink.back) b.push_back(pi);
        if ((ci | cj) == kSpanning) {
            const Vec3 v =
                sink.cuts ? sink.cuts->crossing(plane, pi, pj) : ordered_crossing(plane, pi, pj);
            f.push_back(v);
            if (sink.back) b.push_back(v);
        }
        ci = cj;
    }
    // Cut finely, a piece keeps its polygon's plane and is dropped only when thinner than the
    // fine band: its edges are its neighbours' too, and dropping a piece the band would keep
    // opened them.
    const auto piece_of = [&](std::vector<Vec3>&& piece_points) -> std::optional<CsgPolygon> {
        if (sink.cuts == nullptr)
            return oriented_piece(std::move(piece_points), polygon.plane.normal);
        const std::size_t count = piece_points.size();
        if (count < 3) return std::nullopt;
        double longest = 0.0;
        for (std::size_t i = 0; i < count; ++i)
            longest = max_num(longest, distance(piece_points[i], piece_points[(i + 1) % count]));
        const double twice_area = length(newell_vector_of(std::span<const Vec3>(piece_points)));
        if (kCutBand * longest > twice_area || !(twice_area > 1e-30)) return std::nullopt;
        return CsgPolygon{std::move(piece_points), polygon.plane};
    };
    if (auto piece = piece_of(std::move(f))) sink.front->push_back(std::move(*piece));
    if (!sink.back) return;
    if (auto piece = piece_of(std::move(b))) sink.back->push_back(std::move(*piece));
}

// The plane of the sampled polygon that balances the sides best and splits fewest, each
// candidate tallied against every polygon of the list.
CsgPlane choose_plane(const std::vector<CsgPolygon>& polygons) {
    const std::size_t best = choose_split_candidate(polygons.size(), [&](std::size_t c) {
        PlaneTally tally;
        for (const CsgPolygon& p : polygons) tally.add(classify_polygon(polygons[c].plane, p));
        return tally;
    });
    return polygons[best].plane;
}

void invert_polygon_list(std::vector<CsgPolygon>& polygons) {
    for (CsgPolygon& p : polygons) detail::flip_polygon(p);
}

struct PointBox {
    Vec3 lo{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
            std::numeric_limits<double>::max()};
    Vec3 hi{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
            -std::numeric_limits<double>::max()};
    void add(const Vec3& p) {
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
};

PointBox set_box(const PolygonSet& set) {
    PointBox box;
    for (const CsgPolygon& polygon : set) {
        for (const Vec3& p : polygon.points) box.add(p);
    }
    return box;
}

bool boxes_overlap(const PointBox& a, const PointBox& b) {
    const auto axis = [](double alo, double ahi, double blo, double bhi) {
        return alo <= bhi + kPlaneBand && blo <= ahi + kPlaneBand;
    };
    return axis(a.lo.x, a.hi.x, b.lo.x, b.hi.x) && axis(a.lo.y, a.hi.y, b.lo.y, b.hi.y) &&
           axis(a.lo.z, a.hi.z, b.lo.z, b.hi.z);
}

// The lists kept for reuse: deep lists are small, and one that held more is let go.
constexpr std::size_t kSpareCapacity = 64;

// What one clip leaves for the next: the pool, the work list and the classes.
struct ClipScratch {
    struct Task {
        std::int64_t node;  // -1: emit the list as it is
        std::vector<CsgPolygon> list;
    };
    SpareLists<CsgPolygon> pool{kSpareCapacity};
    std::vector<Task> work;
    std::vector<unsigned char> classes;
};

// Depth first, front side before back side, so that the output keeps the order a recursive
// clip would give: everything kept in front, then everything kept behind.
std::vector<CsgPolygon> clip_polygons(const detail::BspTree& tree, std::vector<CsgPolygon> polygons,
                                      CsgWork* budget, ClipScratch& scratch,
                                      detail::CutRecord* cuts) {
    std::vector<CsgPolygon> out = scratch.pool.take(polygons.size());
    auto& work = scratch.work;
    work.clear();
    work.push_back({0, std::move(polygons)});
    while (!work.empty()) {
        ClipScratch::Task task = std::move(work.back());
        work.pop_back();
        const detail::BspNode* node =
            task.node < 0 ? nullptr : &tree.nodes[static_cast<std::size_t>(task.node)];
        if (node == nullptr || !node->plane) {
            std::move(task.list.begin(), task.list.end(), std::back_inserter(out));
            scratch.pool.give(std::move(task.list));
            continue;
        }
        if (budget != nullptr && !budget->take(task.list.size())) return out;
        // Behind a node without a back side is inside the other solid: nothing there is kept.
        const SideCounts counts =
            classify_list(*node->plane, task.list, scratch.classes, cuts != nullptr);
        std::vector<CsgPolygon> front = scratch.pool.take(counts.front + counts.coplanar_front);
        std::vector<CsgPolygon> back;
        std::vector<CsgPolygon>* behind = nullptr;
        if (node->back >= 0) {
            back = scratch.pool.take(counts.back + counts.coplanar_back);
            behind = &back;
        }
        const SplitSink sink{&front, behind, &front, behind, cuts};
        for (std::size_t i = 0; i < task.list.size(); ++i)
            split_into(*node->plane, scratch.classes[i], std::move(task.list[i]), sink);
        scratch.pool.give(std::move(task.list));
        if (!back.empty()) {
            work.push_back({node->back, std::move(back)});
        } else {
            scratch.pool.give(std::move(back));
        }
        if (!front.empty()) {
            work.push_back({node->front, std::move(front)});
        } else {
            scratch.pool.give(std::move(front));
        }
    }
    return out;
}

// ---- T-junction repair ----

using PointKey = std::array<std::int64_t, 3>;

PointKey point_key(const Vec3& p, double cell) {
    return {saturate_cast<std::int64_t>(std::round(p.x / cell)),
            saturate_cast<std::int64_t>(std::round(p.y / cell)),
            saturate_cast<std::int64_t>(std::round(p.z / cell))};
}

// The IEEE total order of doubles as a signed integer order.
std::int64_t total_order_key(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

bool point_before(const Vec3& a, const Vec3& b) {
    const std::array<std::int64_t, 3> ka{total_order_key(a.x), total_order_key(a.y),
                                         total_order_key(a.z)};
    const std::array<std::int64_t, 3> kb{total_order_key(b.x), total_order_key(b.y),
                                         total_order_key(b.z)};
    return ka < kb;
}

}  // namespace bsp_detail

namespace detail {

namespace {

CutRecord::EdgeKey edge_key(const Vec3& a, const Vec3& b) {
    const Vec3& lo = bsp_detail::point_before(b, a) ? b : a;
    const Vec3& hi = bsp_detail::point_before(b, a) ? a : b;
    return {std::bit_cast<std::uint64_t>(lo.x), std::bit_cast<std::uint64_t>(lo.y),
            std::bit_cast<std::uint64_t>(lo.z), std::bit_cast<std::uint64_t>(hi.x),
            std::bit_cast<std::uint64_t>(hi.y), std::bit_cast<std::uint64_t>(hi.z)};
}

bool same_point(const Vec3& a, const Vec3& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

}  // namespace

std::size_t CutRecord::KeyHash::operator()(const Key& k) const {
    const std::array<std::int64_t, 3> words{static_cast<std::int64_t>(k[0]),
                                            static_cast<std::int64_t>(k[1]),
                                            static_cast<std::int64_t>(k[2])};
    return static_cast<std::size_t>(quillmont::detail::hash_words(words));
}

std::size_t CutRecord::KeyHash::operator()(const EdgeKey& k) const {
    std::array<std::int64_t, 6> words{};
    for (std::size_t i = 0; i < 6; ++i) words[i] = static_cast<std::int64_t>(k[i]);
    return static_cast<std::size_t>(quillmont::detail::hash_words(words));
}

std::int64_t CutRecord::line_of(const Vec3& a, const Vec3& b) const {
    const auto it = edge_lines_.find(edge_key(a, b));
    return it == edge_lines_.end() ? -1 : static_cast<std::int64_t>(it->second);
}

Vec3 CutRecord::crossing(const CsgPlane& plane, const Vec3& a, const Vec3& b) {
    const bool swap = bsp_detail::point_before(b, a);
    const Vec3& lo = swap ? b : a;
    const Vec3& hi = swap ? a : b;
    const Vec3 cut = plane_crossing(plane.normal, plane.offset, lo, hi);
    std::int64_t line = line_of(lo, hi);
    if (line < 0) {
        line = static_cast<std::int64_t>(lines_.size());
        lines_.push_back(Line{lo, hi, {}});
        edge_lines_.emplace(edge_key(lo, hi), static_cast<std::uint32_t>(line));
    }
    lines_[static_cast<std::size_t>(line)].cuts.push_back(cut);
    edge_lines_.emplace(edge_key(lo, cut), static_cast<std::uint32_t>(line));
    edge_lines_.emplace(edge_key(cut, hi), static_cast<std::uint32_t>(line));
    return cut;
}

void CutRecord::split_shared_edges(PolygonSet& set) const {
    if (lines_.empty()) return;
    std::vector<std::pair<double, Vec3>> found;
    std::vector<Vec3> rebuilt;
    for (CsgPolygon& polygon : set) {
        const std::size_t n = polygon.points.size();
        rebuilt.clear();
        bool grew = false;
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3& a = polygon.points[i];
            const Vec3& b = polygon.points[(i + 1) % n];
            rebuilt.push_back(a);
            const std::int64_t line = line_of(a, b);
            if (line < 0) continue;
            const Line& l = lines_[static_cast<std::size_t>(line)];
            const Vec3 d = l.to - l.from;
            const double ta = dot(a - l.from, d);
            const double tb = dot(b - l.from, d);
            found.clear();
            for (const Vec3& p : l.cuts) {
                const double t = dot(p - l.from, d);
                if (!(std::min(ta, tb) < t && t < std::max(ta, tb))) continue;
                if (same_point(p, a) || same_point(p, b)) continue;
                found.emplace_back(ta < tb ? t : -t, p);
            }
            if (found.empty()) continue;
            std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
                return bsp_detail::total_order_key(x.first) < bsp_detail::total_order_key(y.first);
            });
            for (const auto& [t, p] : found) {
                if (same_point(p, rebuilt.back())) continue;
                rebuilt.push_back(p);
                grew = true;
            }
        }
        if (grew) polygon.points.assign(rebuilt.begin(), rebuilt.end());
    }
}

}  // namespace detail

std::optional<CsgPolygon> polygon_from_points(std::vector<Vec3> points, double thinnest) {
    const std::size_t n = points.size();
    if (n < 3) return std::nullopt;
    const Vec3 normal = newell_vector_of(std::span<const Vec3>(points));
    double longest = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        longest = max_num(longest, distance(points[i], points[(i + 1) % n]));
    const double len = length(normal);
    if (thinnest * longest > len || !(len > 1e-30)) return std::nullopt;
    CsgPolygon polygon;
    polygon.plane.normal = normal / len;
    polygon.plane.offset = dot(polygon.plane.normal, points[0]);
    polygon.points = std::move(points);
    return polygon;
}

PolygonSplit split_polygon(const CsgPlane& plane, const CsgPolygon& polygon) {
    std::vector<CsgPolygon> cf;
    std::vector<CsgPolygon> cb;
    std::vector<CsgPolygon> f;
    std::vector<CsgPolygon> b;
    const unsigned c = bsp_detail::split_class(plane, polygon, false);
    bsp_detail::split_into(plane, c, CsgPolygon(polygon), bsp_detail::SplitSink{&cf, &cb, &f, &b});
    switch (c) {
        case bsp_detail::kCoplanar:
            return {PolygonSplit::CoplanarFront{std::move(cf.front())}};
        case bsp_detail::kCoplanarFacingBack:
            return {PolygonSplit::CoplanarBack{std::move(cb.front())}};
        case bsp_detail::kFront:
            return {PolygonSplit::Front{std::move(f.front())}};
        case bsp_detail::kBack:
            return {PolygonSplit::Back{std::move(b.front())}};
        default:
            break;
    }
    PolygonSplit::Spanning s;
    if (!f.empty()) s.front = std::move(f.front());
    if (!b.empty()) s.back = std::move(b.front());
    return {std::move(s)};
}

namespace detail {

void flip_polygon(CsgPolygon& polygon) {
    std::reverse(polygon.points.begin(), polygon.points.end());
    polygon.plane.normal = -polygon.plane.normal;
    polygon.plane.offset = -polygon.plane.offset;
}

void bsp_build(BspTree& tree, std::vector<CsgPolygon> polygons, CsgWork* budget, CutRecord* cuts) {
    std::vector<std::pair<std::size_t, std::vector<CsgPolygon>>> work;
    std::vector<unsigned char> classes;
    SpareLists<CsgPolygon> pool{bsp_detail::kSpareCapacity};
    work.emplace_back(0, std::move(polygons));
    while (!work.empty()) {
        auto [node_index, list] = std::move(work.back());
        work.pop_back();
        if (list.empty()) continue;
        if (budget != nullptr && !budget->take(list.size())) return;
        if (!tree.nodes[node_index].plane)
            tree.nodes[node_index].plane = bsp_detail::choose_plane(list);
        const CsgPlane plane = *tree.nodes[node_index].plane;
        const bsp_detail::SideCounts counts =
            bsp_detail::classify_list(plane, list, classes, cuts != nullptr);
        std::vector<CsgPolygon> front = pool.take(counts.front);
        std::vector<CsgPolygon> back = pool.take(counts.back);
        {
            std::vector<CsgPolygon>& own = tree.nodes[node_index].polygons;
            own.reserve(own.size() + counts.coplanar_front + counts.coplanar_back);
            const bsp_detail::SplitSink sink{&own, &own, &front, &back, cuts};
            for (std::size_t i = 0; i < list.size(); ++i)
                bsp_detail::split_into(plane, classes[i], std::move(list[i]), sink);
        }
        pool.give(std::move(list));
        if (!front.empty()) {
            if (tree.nodes[node_index].front < 0) {
                tree.nodes[node_index].front = static_cast<std::int64_t>(tree.nodes.size());
                tree.nodes.emplace_back();
            }
            work.emplace_back(static_cast<std::size_t>(tree.nodes[node_index].front),
                              std::move(front));
        } else {
            pool.give(std::move(front));
        }
        if (!back.empty()) {
            if (tree.nodes[node_index].back < 0) {
                tree.nodes[node_index].back = static_cast<std::int64_t>(tree.nodes.size());
                tree.nodes.emplace_back();
            }
            work.emplace_back(static_cast<std::size_t>(tree.nodes[node_index].back),
                              std::move(back));
        } else {
            pool.give(std::move(back));
        }
    }
}

std::vector<CsgPolygon> bsp_clip_polygons(const BspTree& tree, std::vector<CsgPolygon> polygons,
                                          CsgWork* budget, CutRecord* cuts) {
    bsp_detail::ClipScratch scratch;
    return bsp_detail::clip_polygons(tree, std::move(polygons), budget, scratch, cuts);
}

void bsp_clip_to(BspTree& tree, const BspTree& other, CsgWork* budget, CutRecord* cuts) {
    bsp_detail::ClipScratch scratch;
    for (BspNode& node : tree.nodes) {
        if (budget != nullptr && budget->spent) return;
        if (!node.polygons.empty()) {
            node.polygons =
                bsp_detail::clip_polygons(other, std::move(node.polygons), budget, scratch, cuts);
        }
    }
}

void bsp_invert(BspTree& tree) {
    for (BspNode& node : tree.nodes) {
        bsp_detail::invert_polygon_list(node.polygons);
        if (node.plane) {
            node.plane->normal = -node.plane->normal;
            node.plane->offset = -node.plane->offset;
        }
        std::swap(node.front, node.back);
    }
}

namespace {

// The winding number of the closed polygon set about p: the solid angle of its polygons, fanned
// from their first points, over a whole sphere.
double winding_number(const PolygonSet& solid, const Vec3& p) {
    double turns = 0.0;
    for (const CsgPolygon& polygon : solid) {
        const Vec3 a = polygon.points[0] - p;
        const double la = length(a);
        for (std::size_t i = 1; i + 1 < polygon.points.size(); ++i) {
            const Vec3 b = polygon.points[i] - p;
            const Vec3 c = polygon.points[i + 1] - p;
            const double lb = length(b);
            const double lc = length(c);
            const double num = dot(a, cross(b, c));
            const double den = la * lb * lc + dot(a, b) * lc + dot(b, c) * la + dot(c, a) * lb;
            turns += 2.0 * std::atan2(num, den);
        }
    }
    return turns / (4.0 * kPi);
}

}  // namespace

std::size_t bsp_mend_leaves(BspTree& tree, const PolygonSet& solid, CsgWork* budget) {
    if (solid.empty()) return 0;
    bsp_detail::PointBox box = bsp_detail::set_box(solid);
    const double step = 1e-9 * distance(box.hi, box.lo);
    if (!(step > 0.0) || !std::isfinite(step)) return 0;
    // The leaves are found first: the nodes that mend them are appended as they go.
    struct Leaf {
        std::size_t node;
        bool front;  // the side the node has no child on
    };
    std::vector<Leaf> leaves;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const BspNode& node = tree.nodes[i];
        if (!node.plane || node.polygons.empty()) continue;
        if (node.front < 0) leaves.push_back({i, true});
        if (node.back < 0) leaves.push_back({i, false});
    }
    // The check grows with the square of the solid; past half of what is left it is not made,
    // so that a large operand still gets its boolean.
    const double cost = static_cast<double>(leaves.size()) * static_cast<double>(solid.size());
    if (budget != nullptr && (budget->spent || cost > 0.5 * static_cast<double>(budget->remaining)))
        return 0;
    if (budget != nullptr) budget->take(static_cast<std::uint64_t>(cost));
    std::size_t mended = 0;
    for (const Leaf& leaf : leaves) {
        const BspNode& node = tree.nodes[leaf.node];
        const CsgPlane plane = *node.plane;
        // Off the largest polygon of the node that faces the plane's way and lies in it (not
        // only within the band), at its points' mean: the polygons are convex, so the mean
        // lies within it and the point within the leaf.
        std::optional<Vec3> widest_mean;
        double widest_area = 0.0;
        for (const CsgPolygon& q : node.polygons) {
            if (!(dot(q.plane.normal, plane.normal) > 0.0)) continue;
            const double area = length(newell_vector_of(std::span<const Vec3>(q.points)));
            if (!(area > widest_area)) continue;
            Vec3 mean{0, 0, 0};
            for (const Vec3& point : q.points) mean = mean + point;
            mean = mean / static_cast<double>(q.points.size());
            if (!(std::fabs(dot(plane.normal, mean) - plane.offset) < 0.1 * step)) continue;
            widest_mean = mean;
            widest_area = area;
        }
        if (!widest_mean) continue;
        const Vec3 probe = *widest_mean + (leaf.front ? step : -step) * plane.normal;
        // Off a closed surface the winding number is whole; where it is not (near the gap of
        // an open one) it decides nothing and the leaf keeps its side.
        const double turns = winding_number(solid, probe);
        if (!(std::fabs(turns - std::round(turns)) < 1e-4)) continue;
        const bool inside = turns > 0.5;
        if (inside != !leaf.front) {
            // A node in the plane facing the other way, with no child on the side the leaf
            // lies, gives the leaf the other side.
            const auto index = static_cast<std::int64_t>(tree.nodes.size());
            BspNode mend;
            mend.plane = CsgPlane{-plane.normal, -plane.offset};
            tree.nodes.push_back(std::move(mend));
            if (leaf.front) {
                tree.nodes[leaf.node].front = index;
            } else {
                tree.nodes[leaf.node].back = index;
            }
            ++mended;
        }
    }
    return mended;
}

std::vector<CsgPolygon> bsp_all_polygons(BspTree tree) {
    std::size_t count = 0;
    for (const BspNode& node : tree.nodes) count += node.polygons.size();
    std::vector<CsgPolygon> out;
    out.reserve(count);
    std::vector<std::int64_t> stack{0};
    while (!stack.empty()) {
        BspNode& node = tree.nodes[static_cast<std::size_t>(stack.back())];
        stack.pop_back();
        std::move(node.polygons.begin(), node.polygons.end(), std::back_inserter(out));
        std::vector<CsgPolygon>().swap(node.polygons);
        if (node.front >= 0) stack.push_back(node.front);
        if (node.back >= 0) stack.push_back(node.back);
    }
    return out;
}

namespace {

// Points in one cell are one point, the first of them standing for the rest; every point of
// the set gets its cell's id (in the set's order), so that an edge is a pair of ids.
struct CellPoints {
    std::vector<std::uint32_t> ids;
    std::vector<Vec3> unique;
};

CellPoints cell_points(const PolygonSet& set, double cell) {
    CellPoints out;
    std::size_t point_count = 0;
    for (const CsgPolygon& polygon : set) point_count += polygon.points.size();
    out.ids.reserve(point_count);
    std::vector<bsp_detail::PointKey> keys;
    quillmont::detail::IdTable table;
    for (const CsgPolygon& polygon : set) {
        for (const Vec3& p : polygon.points) {
            const bsp_detail::PointKey k = bsp_detail::point_key(p, cell);
            const std::uint64_t h = quillmont::detail::hash_words(k);
            std::uint32_t id = table.find(h, [&](std::uint32_t i) { return keys[i] == k; });
            if (id == quillmont::detail::IdTable::kNone) {
                id = static_cast<std::uint32_t>(out.unique.size());
                table.insert(h, out.unique.size());
                keys.push_back(k);
                out.unique.push_back(p);
            }
            out.ids.push_back(id);
        }
    }
    return out;
}

// The edges between two cells, bucketed by their lower id: a bucket lists the higher ids of
// its point's edges, once per use, so that the uses of an edge are counted in it.
class EdgeUses {
public:
    EdgeUses(const PolygonSet& set, const CellPoints& cells)
        : bucket_start_(cells.unique.size() + 1, 0) {
        const auto for_each_edge = [&](auto&& visit) {
            std::size_t first = 0;
            for (const CsgPolygon& polygon : set) {
                const std::size_t n = polygon.points.size();
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint32_t a = cells.ids[first + i];
                    const std::uint32_t b = cells.ids[first + (i + 1) % n];
                    if (a != b) visit(std::min(a, b), std::max(a, b));
                }
                first += n;
            }
        };
        for_each_edge([&](std::uint32_t lo, std::uint32_t) { ++bucket_start_[lo + 1]; });
        for (std::size_t i = 1; i < bucket_start_.size(); ++i)
            bucket_start_[i] += bucket_start_[i - 1];
        bucket_ends_.resize(bucket_start_.back());
        std::vector<std::size_t> next(bucket_start_.begin(), bucket_start_.end() - 1);
        for_each_edge([&](std::uint32_t lo, std::uint32_t hi) { bucket_ends_[next[lo]++] = hi; });
        // Sorted, so that a point on many edges (a fan's centre) is searched, not scanned.
        for (std::size_t i = 0; i + 1 < bucket_start_.size(); ++i) {
            std::sort(bucket_ends_.begin() + static_cast<std::ptrdiff_t>(bucket_start_[i]),
                      bucket_ends_.begin() + static_cast<std::ptrdiff_t>(bucket_start_[i + 1]));
        }
    }

    bool used_once(std::uint32_t a, std::uint32_t b) const {
        const std::uint32_t lo = std::min(a, b);
        const std::uint32_t hi = std::max(a, b);
        const auto bucket = bucket_ends_.begin();
        const auto [from, to] =
            std::equal_range(bucket + static_cast<std::ptrdiff_t>(bucket_start_[lo]),
                             bucket + static_cast<std::ptrdiff_t>(bucket_start_[lo + 1]), hi);
        return to - from == 1;
    }

private:
    std::vector<std::size_t> bucket_start_;
    std::vector<std::uint32_t> bucket_ends_;
};

// The distinct points in increasing x (a stable order of their ids), to find those near an
// edge by its x range.
class PointsByX {
public:
    explicit PointsByX(const std::vector<Vec3>& unique) : unique_(unique), by_x_(unique.size()) {
        for (std::size_t i = 0; i < by_x_.size(); ++i) by_x_[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(by_x_.begin(), by_x_.end(), [&](std::uint32_t l, std::uint32_t r) {
            return bsp_detail::total_order_key(unique_[l].x) <
                   bsp_detail::total_order_key(unique_[r].x);
        });
        xs_.resize(by_x_.size());
        for (std::size_t i = 0; i < by_x_.size(); ++i) xs_[i] = unique_[by_x_[i]].x;
    }

    // The points within tol of the open segment from a to b (d = b - a, dd its squared
    // length) and farther than tol from its ends, by their parameter along it.
    void on_segment(const Vec3& a, const Vec3& b, const Vec3& d, double dd, double tol,
                    std::vector<std::pair<double, Vec3>>& found) const {
        found.clear();
        const double x_lo = min_num(a.x, b.x) - tol;
        const double x_hi = max_num(a.x, b.x) + tol;
        auto it = std::lower_bound(xs_.begin(), xs_.end(), x_lo);
        for (auto k = static_cast<std::size_t>(it - xs_.begin()); k < xs_.size(); ++k) {
            const Vec3& p = unique_[by_x_[k]];
            if (p.x > x_hi) break;
            const double s = dot(p - a, d) / dd;
            if (!(s > 0.0 && s < 1.0)) continue;
            if (!(distance(p, a) > tol) || !(distance(p, b) > tol)) continue;
            if (!(distance(p, a + s * d) <= tol)) continue;
            found.emplace_back(s, p);
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& l, const auto& r) {
            return bsp_detail::total_order_key(l.first) < bsp_detail::total_order_key(r.first);
        });
    }

private:
    const std::vector<Vec3>& unique_;
    std::vector<std::uint32_t> by_x_;
    std::vector<double> xs_;
};

}  // namespace

void repair_t_junctions(PolygonSet& set) {
    bsp_detail::PointBox box;
    for (const CsgPolygon& polygon : set) {
        for (const Vec3& p : polygon.points) box.add(p);
    }
    const double diag = distance(box.hi, box.lo);
    if (diag * diag == 0.0 || !std::isfinite(diag)) return;
    const double tol = 1e-9 * diag;
    const double cell = std::max(tol, std::numeric_limits<double>::min());
    const CellPoints cells = cell_points(set, cell);
    const EdgeUses uses(set, cells);
    const PointsByX points(cells.unique);

    // An edge that only one polygon uses takes the points that lie on it, in order along it. A
    // polygon's points are replaced only when points were inserted.
    std::vector<std::pair<double, Vec3>> found;
    std::vector<Vec3> rebuilt;
    std::size_t first = 0;
    for (CsgPolygon& polygon : set) {
        const std::size_t n = polygon.points.size();
        rebuilt.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3 a = polygon.points[i];
            const Vec3 b = polygon.points[(i + 1) % n];
            rebuilt.push_back(a);
            const Vec3 d = b - a;
            const double dd = length_squared(d);
            if (!(dd > 0.0)) continue;
            const std::uint32_t ka = cells.ids[first + i];
            const std::uint32_t kb = cells.ids[first + (i + 1) % n];
            if (ka == kb || !uses.used_once(ka, kb)) continue;
            points.on_segment(a, b, d, dd, tol, found);
            double last_s = 0.0;
            for (const auto& [s, p] : found) {
                if (!(s > last_s) || !(distance(p, rebuilt.back()) > tol)) continue;
                rebuilt.push_back(p);
                last_s = s;
            }
        }
        if (rebuilt.size() != n) polygon.points.assign(rebuilt.begin(), rebuilt.end());
        first += n;
    }
}

}  // namespace detail

namespace {

// Moves every point of `moved` that lies within the plane band of a polygon of `fixed`
// (inside that polygon's box widened by the band) onto its plane, onto up to three such
// planes in turn, the same way for every polygon that holds the point; the polygons moved
// take their planes afresh. A corner the cuts would take as on a plane of the other operand
// then lies on it, and the cuts the other's faces make through it end there. The point-plane
// tests are paid from budget; false once it is spent.
bool settle_on_planes(PolygonSet& moved, const PolygonSet& fixed, CsgWork* budget) {
    if (moved.empty() || fixed.empty()) return true;
    struct Box {
        Vec3 lo;
        Vec3 hi;
        bool holds(const Vec3& p) const {
            return lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y && lo.z <= p.z &&
                   p.z <= hi.z;
        }
    };
    const Vec3 band{kPlaneBand, kPlaneBand, kPlaneBand};
    std::vector<Box> boxes;
    boxes.reserve(fixed.size());
    bsp_detail::PointBox all;
    for (const CsgPolygon& polygon : fixed) {
        bsp_detail::PointBox b;
        for (const Vec3& p : polygon.points) b.add(p);
        boxes.push_back({b.lo - band, b.hi + band});
        all.add(b.lo - band);
        all.add(b.hi + band);
    }
    const Box whole{all.lo, all.hi};
    const Vec3 extent = all.hi - all.lo;
    if (!std::isfinite(extent.x) || !std::isfinite(extent.y) || !std::isfinite(extent.z))
        return true;
    // A grid of about one cell per polygon, at most 64 a side; a polygon whose box covers more
    // than a layer of it is tested against every point instead of being listed in its cells.
    const auto side = static_cast<std::size_t>(
        std::clamp(std::cbrt(static_cast<double>(fixed.size())), 1.0, 64.0));
    const auto cell_of = [&](double v, double lo, double span) {
        if (!(span > 0.0)) return std::size_t{0};
        const double f = std::floor((v - lo) / span * static_cast<double>(side));
        return static_cast<std::size_t>(std::clamp(f, 0.0, static_cast<double>(side - 1)));
    };
    const auto cell_index = [&](std::size_t x, std::size_t y, std::size_t z) {
        return (x * side + y) * side + z;
    };
    std::vector<std::vector<std::uint32_t>> cells(side * side * side);
    std::vector<std::uint32_t> large;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        const std::size_t x0 = cell_of(b.lo.x, all.lo.x, extent.x);
        const std::size_t x1 = cell_of(b.hi.x, all.lo.x, extent.x);
        const std::size_t y0 = cell_of(b.lo.y, all.lo.y, extent.y);
        const std::size_t y1 = cell_of(b.hi.y, all.lo.y, extent.y);
        const std::size_t z0 = cell_of(b.lo.z, all.lo.z, extent.z);
        const std::size_t z1 = cell_of(b.hi.z, all.lo.z, extent.z);
        if ((x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1) > side * side) {
            large.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        for (std::size_t x = x0; x <= x1; ++x) {
            for (std::size_t y = y0; y <= y1; ++y) {
                for (std::size_t z = z0; z <= z1; ++z)
                    cells[cell_index(x, y, z)].push_back(static_cast<std::uint32_t>(i));
            }
        }
    }
    std::unordered_map<detail::CutRecord::Key, Vec3, detail::CutRecord::KeyHash> settled;
    std::vector<CsgPlane> planes;
    const auto gather = [&](const Vec3& p, const std::vector<std::uint32_t>& list) {
        for (const std::uint32_t i : list) {
            if (!boxes[i].holds(p)) continue;
            const CsgPlane& plane = fixed[i].plane;
            const double d = dot(plane.normal, p) - plane.offset;
            if (!(std::fabs(d) <= kPlaneBand) || d == 0.0) continue;
            bool parallel = false;
            for (const CsgPlane& known : planes)
                parallel = parallel || std::fabs(dot(known.normal, plane.normal)) > 1.0 - 1e-12;
            if (!parallel && planes.size() < 3) planes.push_back(plane);
        }
    };
    for (CsgPolygon& polygon : moved) {
        bool changed = false;
        for (Vec3& p : polygon.points) {
            const detail::CutRecord::Key key{std::bit_cast<std::uint64_t>(p.x),
                                             std::bit_cast<std::uint64_t>(p.y),
                                             std::bit_cast<std::uint64_t>(p.z)};
            auto found = settled.find(key);
            if (found == settled.end()) {
                Vec3 q = p;
                if (whole.holds(p)) {
                    const std::vector<std::uint32_t>& near = cells[cell_index(
                        cell_of(p.x, all.lo.x, extent.x), cell_of(p.y, all.lo.y, extent.y),
                        cell_of(p.z, all.lo.z, extent.z))];
                    if (budget != nullptr && !budget->take(near.size() + large.size()))
                        return false;
                    planes.clear();
                    gather(p, near);
                    gather(p, large);
                    // In turn, twice round, so that a point near where planes meet settles
                    // on their meeting.
                    for (int round = 0; round < 2 && !planes.empty(); ++round) {
                        for (const CsgPlane& plane : planes)
                            q = q - (dot(plane.normal, q) - plane.offset) * plane.normal;
                    }
                    if (!(distance(q, p) <= 2.0 * kPlaneBand)) q = p;
                }
                found = settled.emplace(key, q).first;
            }
            if (!(found->second == p)) {
                p = found->second;
                changed = true;
            }
        }
        if (changed) {
            if (auto again = bsp_detail::oriented_piece(polygon.points, polygon.plane.normal))
                polygon.plane = again->plane;
        }
    }
    return true;
}

// The boolean, paid from budget when one is given; none once it is spent.
std::optional<PolygonSet> boolean_of(PolygonSet a, PolygonSet b, CsgOp op, CsgWork* budget) {
    if (budget != nullptr && budget->spent) return std::nullopt;
    const bool overlap = !a.empty() && !b.empty() &&
                         bsp_detail::boxes_overlap(bsp_detail::set_box(a), bsp_detail::set_box(b));
    if (!overlap) {
        switch (op) {
            case CsgOp::Union:
                a.reserve(a.size() + b.size());
                std::move(b.begin(), b.end(), std::back_inserter(a));
                return a;
            case CsgOp::Intersection:
                return PolygonSet{};
            case CsgOp::Difference:
                return a;
        }
        return a;
    }
    if (!settle_on_planes(a, b, budget) || !settle_on_planes(b, a, budget)) return std::nullopt;
    detail::CutRecord cuts;
    detail::BspTree ta;
    detail::BspTree tb;
    detail::bsp_build(ta, std::move(a), budget, &cuts);
    detail::bsp_build(tb, std::move(b), budget, &cuts);
    switch (op) {
        case CsgOp::Union:
            detail::bsp_clip_to(ta, tb, budget, &cuts);
            detail::bsp_clip_to(tb, ta, budget, &cuts);
            detail::bsp_invert(tb);
            detail::bsp_clip_to(tb, ta, budget, &cuts);
            detail::bsp_invert(tb);
            break;
        case CsgOp::Intersection:
            detail::bsp_invert(ta);
            detail::bsp_clip_to(tb, ta, budget, &cuts);
            detail::bsp_invert(tb);
            detail::bsp_clip_to(ta, tb, budget, &cuts);
            detail::bsp_clip_to(tb, ta, budget, &cuts);
            break;
        case CsgOp::Difference:
            detail::bsp_invert(ta);
            detail::bsp_clip_to(ta, tb, budget, &cuts);
            detail::bsp_clip_to(tb, ta, budget, &cuts);
            detail::bsp_invert(tb);
            detail::bsp_clip_to(tb, ta, budget, &cuts);
            detail::bsp_invert(tb);
            break;
    }
    if (budget != nullptr && budget->spent) return std::nullopt;
    // Each tree is let go as soon as its polygons are taken, so that no polygon is held twice.
    std::vector<CsgPolygon> kept_of_b = detail::bsp_all_polygons(std::move(tb));
    detail::bsp_build(ta, std::move(kept_of_b), budget, &cuts);
    if (budget != nullptr && budget->spent) return std::nullopt;
    if (op != CsgOp::Union) detail::bsp_invert(ta);
    PolygonSet result = detail::bsp_all_polygons(std::move(ta));
    cuts.split_shared_edges(result);
    if (!result.empty()) detail::repair_t_junctions(result);
    return result;
}

}  // namespace

PolygonSet csg_boolean(PolygonSet a, PolygonSet b, CsgOp op) {
    return *boolean_of(std::move(a), std::move(b), op, nullptr);
}

std::optional<PolygonSet> csg_boolean_within(PolygonSet a, PolygonSet b, CsgOp op, CsgWork& work) {
    return boolean_of(std::move(a), std::move(b), op, &work);
}

bool convex_ring(const std::vector<Vec3>& points, const Vec3& normal) {
    const std::size_t n = points.size();
    if (n < 3) return false;
    double turned = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 e1 = points[(i + 1) % n] - points[i];
        const Vec3 e2 = points[(i + 2) % n] - points[(i + 1) % n];
        const double s = dot(cross(e1, e2), normal);
        // Points in a line (or repeated) turn by nothing either way.
        if (s < -1e-12 * length(e1) * length(e2)) return false;
        turned += std::atan2(max_num(s, 0.0), dot(e1, e2));
    }
    // Once round is a full turn; a ring that goes round twice turns twice as far.
    return std::fabs(turned - 2.0 * kPi) < 1e-6;
}

PolygonSet mesh_to_polygons(const Mesh& mesh) {
    PolygonSet set;
    const std::size_t count = mesh.positions.size();
    set.reserve(mesh.indices.size() / 3);
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t i0 = mesh.indices[t];
        const std::uint32_t i1 = mesh.indices[t + 1];
        const std::uint32_t i2 = mesh.indices[t + 2];
        if (i0 >= count || i1 >= count || i2 >= count) continue;
        auto polygon = polygon_from_points(
            {mesh.positions[i0], mesh.positions[i1], mesh.positions[i2]}, kCutBand);
        if (polygon) set.push_back(std::move(*polygon));
    }
    return set;
}

}  // namespace quillmont::csg
