/*
 * Improves a finished triangulation by edge flips: triangles a-b-c and b-a-d become a-d-c and
 * d-b-c in place, so no point moves and the triangle count stays the same. Each pass builds the
 * edge map once and marks rewritten triangles as visited, because the map still lists them under
 * their old edges. Passes end when one makes no flip or the pass limit is reached, and loop edges
 * are never flipped. The two repairs of flat triangles match corners by index; the two
 * surface-driven functions match them by the ids of filler_canonical_ids, so coinciding points
 * count as one.
 */
#include "quillmont-brep/fill/filler_flips.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-brep/fill/edge_sag.hpp"
#include "quillmont-brep/fill/filler_tables.hpp"
#include "quillmont-brep/fill/predicates.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace fill_detail {

// Called before the passes start, so that they can use corners as indices without checking again.
void check_triangle_indices(std::span<const FillTriangle> triangles, std::size_t n,
                            const char* where) {
    for (const FillTriangle& t : triangles) {
        if (t[0] >= n || t[1] >= n || t[2] >= n) {
            throw InternalFault(std::string(where) + ": triangle corner beyond the point list");
        }
    }
}

void check_loop_indices(std::span<const std::vector<std::uint64_t>> loops, std::size_t n,
                        const char* where) {
    for (const auto& loop : loops) {
        for (const std::uint64_t i : loop) {
            if (i >= n)
                throw InternalFault(std::string(where) + ": loop index beyond the point list");
        }
    }
}

}  // namespace fill_detail

namespace {

// edge_midpoint_deviation of point pairs, each pair worked out once: the flip passes ask again
// for edges they keep, from both sides and in every pass, and the points do not move. The
// value does not depend on the order of the pair. On a plane the evaluation is cheaper than a
// look-up and is not kept; nor past a table of 2^20 entries (16 MB).
class MidpointDeviations {
public:
    // The spans and the surface are referred to, not copied, so they must outlive this object. The
    // argument edges is only an estimate that sizes the table; too low a value costs repeated
    // evaluations, not wrong results.
    MidpointDeviations(std::span<const Point2> uvs, std::span<const Vec3> points,
                       const FaceSurface& surface, std::size_t edges)
        : uvs_(uvs), points_(points), surface_(surface) {
        // An empty table makes every call evaluate directly. The size limit is needed because a
        // key packs two indices of 32 bits each.
        if (surface.is_plane() || uvs.size() > std::numeric_limits<std::uint32_t>::max()) return;
        // The room is a power of two, so that a mask can replace the remainder. For 1000 triangles
        // the caller passes 1516 edges, and doubling from 64 until 3032 is reached gives 4096
        // slots.
        std::size_t room = 64;
        while (room < 2 * edges && room < (std::size_t{1} << 20)) room *= 2;
        slots_.assign(room, {kEmpty, 0.0});
    }

    double operator()(std::uint64_t a, std::uint64_t b) {
        // An index beyond the list must not be packed into a key; the direct call reports it as an
        // internal fault.
        if (slots_.empty() || a >= uvs_.size() || b >= uvs_.size())
            return edge_midpoint_deviation(uvs_, points_, surface_, a, b);
        // The smaller index goes into the upper half, so (7, 3) and (3, 7) share the key 3 * 2^32
        // + 7. No key equals kEmpty: that would need both indices to be 2^32 - 1, and the
        // constructor's size limit keeps them below that.
        const std::uint64_t key = std::min(a, b) << 32 | std::max(a, b);
        const std::size_t mask = slots_.size() - 1;
        // Linear probing: on a slot taken by another pair the search moves to the next one and
        // wraps round at the end. Entries are never removed, so an empty slot proves that the pair
        // is not stored.
        for (std::size_t at = detail::mix64(key) & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.key == key) return slot.value;
            if (slot.key != kEmpty) continue;
            const double value = edge_midpoint_deviation(uvs_, points_, surface_, a, b);
            // Half full at most, so that every search meets an empty slot.
            if (2 * (used_ + 1) <= slots_.size()) {
                slot = {key, value};
                ++used_;
            }
            return value;
        }
    }

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    struct Slot {
        std::uint64_t key;
        double value;
    };
    std::span<const Point2> uvs_;
    std::span<const Vec3> points_;
    const FaceSurface& surface_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

}  // namespace

namespace {

// The flips only compare lengths, deviations and parameter ranges, so min_num_inline and
// max_num_inline serve throughout: which zero of +0 and -0 they give counts nowhere here.
using fill_detail::EdgeMap;
using fill_detail::PairIndex;
using fill_detail::PointPairSet;

// The longest edge A-B of a triangle and its opposite corner C, a rotation of the triangle;
// ties go to the earlier edge.
struct FlipLongestEdge {
    std::uint64_t a, b, c;
};

// e0, e1 and e2 are the lengths of the edges from corner 0, 1 and 2 to the next corner. Lengths 3,
// 5, 5 give k = 1, since e2 does not exceed e1, and the result is corners 1, 2, 0. If no length is
// above zero, the first edge is taken.
FlipLongestEdge flip_longest_edge(const FillTriangle& t, double e0, double e1, double e2) {
    int k = 0;
    if (e2 > max_num_inline(0.0, max_num_inline(e0, e1))) {
        k = 2;
    } else if (e1 > max_num_inline(0.0, e0)) {
        k = 1;
    }
    return {t[k], t[(k + 1) % 3], t[(k + 2) % 3]};
}

// Gives nothing when the triangle repeats a or b in place of a third corner; callers then leave
// the edge alone.
std::optional<std::uint64_t> flip_far_corner(const FillTriangle& m, std::uint64_t a,
                                             std::uint64_t b) {
    for (const std::uint64_t v : m) {
        if (v != a && v != b) return v;
    }
    return std::nullopt;
}

// Corners are checked below the point count, which is below 2^32.
FillTriangle flip_triangle(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b),
            static_cast<std::uint32_t>(c)};
}

// Expects t to be a-b-c and n to hold the edge b to a with far corner d. The new order keeps the
// turning sense: with a (0,0), b (1,1), c (0,1), d (1,0), both a-d-c and d-b-c are
// counter-clockwise, and they run their shared edge in opposite directions.
void flip_rewrite(std::vector<FillTriangle>& triangles, std::vector<std::uint8_t>& visited,
                  std::size_t t, std::size_t n, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                  std::uint64_t d) {
    triangles[t] = flip_triangle(a, d, c);
    triangles[n] = flip_triangle(d, b, c);
    // Both triangles are now out of step with the edge map, so neither may be flipped again before
    // the map is rebuilt.
    visited[t] = 1;
    visited[n] = 1;
}

// Twice the signed area of o-x-y, positive when the three turn counter-clockwise.
double flip_cross(const Point2& o, const Point2& x, const Point2& y) {
    return cross(x - o, y - o);
}

// C and D strictly on opposite sides of line A-B, and A and B of line D-C.
bool flip_quad_convex(std::span<const Point2> q, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                      std::uint64_t d) {
    const Point2 ab = q[b] - q[a];
    const Point2 cd = q[c] - q[d];
    // A product below zero means the two points have opposite signs, so they lie on different
    // sides. A corner exactly on the line gives zero and is refused, since the flip would then
    // make a triangle without area.
    return cross(ab, q[c] - q[a]) * cross(ab, q[d] - q[a]) < 0 &&
           cross(cd, q[a] - q[d]) * cross(cd, q[b] - q[d]) < 0;
}

// Longest edge M > 0 and twice the area at least 0.001 × M² in q.
bool flip_well_shaped_in_q(std::span<const Point2> q, std::uint64_t a, std::uint64_t b,
                           std::uint64_t c) {
    const double m = max_num_inline(max_num_inline(distance(q[b], q[a]), distance(q[c], q[b])),
                                    distance(q[a], q[c]));
    // Twice the area divided by M is the height over the longest edge, so that height must be at
    // least a thousandth of M: 0.002 for a longest edge of 2.
    return m > 0 && std::fabs(flip_cross(q[a], q[b], q[c])) >= 0.001 * m * m;
}

// The first triangle listed for a-b that is not t and not visited, with its far corner d,
// when it holds the directed edge b to a.
std::optional<std::pair<std::size_t, std::uint64_t>> flip_directed_neighbour(
    const EdgeMap& map, const std::vector<FillTriangle>& triangles,
    const std::vector<std::uint8_t>& visited, std::size_t t, std::uint64_t a, std::uint64_t b) {
    // Rewritten triangles are passed over because the map's entry for them may no longer be true.
    // Only the first remaining one is looked at; if it fails the tests below, no other is tried.
    std::optional<std::size_t> found;
    map.visit(a, b, [&](std::size_t n) {
        if (n == t || visited[n]) return false;
        found = n;
        return true;
    });
    if (!found) return std::nullopt;
    const FillTriangle& m = triangles[*found];
    const auto d = flip_far_corner(m, a, b);
    if (!d) return std::nullopt;
    // Two triangles with the same turning sense run their shared edge in opposite directions. One
    // that holds a to b as well is turned the other way, and flip_rewrite's corner order would not
    // suit it.
    const bool directed =
        (m[0] == b && m[1] == a) || (m[1] == b && m[2] == a) || (m[2] == b && m[0] == a);
    if (!directed) return std::nullopt;
    return std::pair{*found, *d};
}

// For each point, the first interval of ascending stations that a quad reaching down to the
// point's coordinate can touch: the stations before it all lie below the coordinate. kNoPlace
// for a NaN coordinate, which the quad's lower end ignores.
constexpr std::uint32_t kNoPlace = std::numeric_limits<std::uint32_t>::max();

std::vector<std::uint32_t> flip_station_places(std::span<const double> s, bool ascending,
                                               std::span<const Point2> points,
                                               double Point2::*coordinate) {
    // An empty result tells the caller that there are no places to look up; it then passes 0,
    // which the scan of unsorted stations does not use.
    if (!ascending || s.size() < 2) return {};
    // Keeps every real place below kNoPlace.
    if (s.size() >= kNoPlace) throw InternalFault("flip_for_surface_fit: too many stations");
    std::vector<std::uint32_t> places(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = points[i].*coordinate;
        // Interval i runs from s[i] to s[i + 1], so the search looks at the upper ends only. With
        // stations 0, 1, 2, 3 the coordinate 1 gets place 0, as it touches the end of the first
        // interval, 1.5 gets place 1, and 5 gets place 3, one past the last interval, which
        // flip_station_cells_allow treats as touching none.
        places[i] = std::isnan(x)
                        ? kNoPlace
                        : static_cast<std::uint32_t>(std::lower_bound(s.begin() + 1, s.end(), x) -
                                                     (s.begin() + 1));
    }
    return places;
}

// The first interval for a quad: the lowest of its corners' places (the lower end is the least
// coordinate that is a number; with none, the search starts at the first interval).
std::size_t flip_quad_place(std::span<const std::uint32_t> places, std::uint64_t a, std::uint64_t b,
                            std::uint64_t c, std::uint64_t d) {
    // kNoPlace is the largest value, so a corner without a place loses to each corner that has
    // one.
    const std::uint32_t first = std::min({places[a], places[b], places[c], places[d]});
    return first == kNoPlace ? 0 : first;
}

// The widths of the intervals between ascending stations, with the widest of each block of 32
// and a sparse table over those: the widest of any run of intervals in a walk of at most 64
// widths and two look-ups, however many intervals a long quad spans.
class StationWidths {
public:
    StationWidths(std::span<const double> s, bool ascending) {
        // Without ascending stations nothing is stored, and widest must not be called;
        // flip_station_cells_allow scans the stations itself in that case.
        if (!ascending || s.size() < 2) return;
        widths_.resize(s.size() - 1);
        for (std::size_t i = 0; i + 1 < s.size(); ++i) widths_[i] = s[i + 1] - s[i];
        // Only full blocks enter the table; the widths left over at the end are read one by one in
        // widest.
        const std::size_t blocks = widths_.size() / kBlock;
        if (blocks == 0) return;
        table_.emplace_back(blocks, 0.0);
        for (std::size_t i = 0; i < widths_.size() && i / kBlock < blocks; ++i)
            table_[0][i / kBlock] = std::max(table_[0][i / kBlock], widths_[i]);
        for (std::size_t span = 2; span <= blocks; span *= 2) {
            // Level k holds at i the widest of the 2^k blocks from i on, made from two halves of
            // the level below. The reference is taken afresh in each round because push_back may
            // move the table's levels.
            const std::vector<double>& below = table_.back();
            std::vector<double> level(blocks - span + 1);
            for (std::size_t i = 0; i < level.size(); ++i)
                level[i] = std::max(below[i], below[i + span / 2]);
            table_.push_back(std::move(level));
        }
    }

    // The widest of intervals first..last, ends included (first <= last < the interval count).
    double widest(std::size_t first, std::size_t last) const {
        double w = 0;
        // Beyond this length at least one full block lies between the ends, which the block
        // arithmetic below relies on.
        if (last - first < 2 * kBlock) {
            for (std::size_t i = first; i <= last; ++i) w = std::max(w, widths_[i]);
            return w;
        }
        // b0 and b1 are the first and last blocks read from the table; the widths before and after
        // them are walked. For intervals 10 to 80, both are block 1 (32 to 63), and the walks
        // cover 10 to 31 and 64 to 80.
        const std::size_t b0 = first / kBlock + 1;
        const std::size_t b1 = (last + 1) / kBlock - 1;
        for (std::size_t i = first; i < b0 * kBlock; ++i) w = std::max(w, widths_[i]);
        for (std::size_t i = (b1 + 1) * kBlock; i <= last; ++i) w = std::max(w, widths_[i]);
        // The largest power of two that fits the run of blocks; two stretches of that length cover
        // it, and their overlap does no harm to a maximum. Blocks 1 to 5 give k = 2, with
        // stretches 1 to 4 and 2 to 5.
        const int k = std::bit_width(b1 - b0 + 1) - 1;
        const std::vector<double>& level = table_[static_cast<std::size_t>(k)];
        return std::max({w, level[b0], level[b1 + 1 - (std::size_t{1} << k)]});
    }

private:
    static constexpr std::size_t kBlock = 32;
    std::vector<double> widths_;
    std::vector<std::vector<double>> table_;
};

// The quad spreads over no more than the widest station interval it touches (no limit when
// it touches none, or there are fewer than two stations). With ascending stations the
// intervals it touches run from `first`, the quad's place, to the last that starts at or
// below hi.
bool flip_station_cells_allow(std::span<const double> s, bool ascending,
                              const StationWidths& widths, std::size_t first, double lo,
                              double hi) {
    double w = 0;
    if (s.size() >= 2) {
        if (ascending) {
            // The first interval reaches up to lo by the choice of its place, so it is touched
            // when it also starts at or below hi. The first half of the test catches a quad wholly
            // above the last station.
            if (first + 1 < s.size() && s[first] <= hi) {
                const std::size_t after =
                    static_cast<std::size_t>(std::upper_bound(s.begin(), s.end(), hi) - s.begin());
                // after counts the stations at or below hi, so after - 1 is the last interval that
                // starts there. The last station starts no interval, hence the cap at size - 2.
                // Since s[first] passed the test above, after - 1 is not below first, as widest
                // requires.
                w = widths.widest(first, std::min(after - 1, s.size() - 2));
            }
        } else {
            // Unsorted stations allow no search, so each neighbouring pair is tested, with its
            // ends put in order first.
            for (std::size_t i = 0; i + 1 < s.size(); ++i) {
                const double mn = min_num_inline(s[i], s[i + 1]);
                const double mx = max_num_inline(s[i], s[i + 1]);
                if (lo <= mx && hi >= mn) w = max_num_inline(w, mx - mn);
            }
        }
    }
    // With stations 0, 1, 3, a quad from 0.5 to 2.4 touches both intervals, the widest being 2,
    // and its spread of 1.9 passes; one from 0 to 2.5 is refused. The factor lets a quad that
    // fills an interval exactly pass in spite of rounding.
    return hi - lo <= w * 1.000001 || !(w > 0);
}

// Guards the binary searches, which need sorted numbers. Repeated stations are accepted, and so is
// an empty list.
bool flip_ascending_finite(std::span<const double> s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!std::isfinite(s[i])) return false;
        if (i > 0 && s[i] < s[i - 1]) return false;
    }
    return true;
}

void flip_check_lists(std::span<const FillTriangle> triangles,
                      std::span<const std::vector<std::uint64_t>> loops, std::size_t n,
                      const char* where) {
    fill_detail::check_triangle_indices(triangles, n, where);
    fill_detail::check_loop_indices(loops, n, where);
}

// The ids of the first n points must lie below n, as filler_canonical_ids numbers them.
void flip_check_canon(std::span<const std::uint32_t> canon, std::size_t n, const char* where) {
    // The ids serve as indices into tables with one entry per point, so an id of n or more would
    // read past their end.
    for (std::size_t i = 0; i < n; ++i) {
        if (canon[i] >= n) throw InternalFault(std::string(where) + ": point id beyond the points");
    }
}

}  // namespace

std::vector<std::uint32_t> filler_canonical_ids(std::span<const Point2> j) {
    PairIndex ids(j.size());
    std::vector<std::uint32_t> canon(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        // The keys are the bits of the coordinates, not their values: nearly equal points stay
        // apart, and so do +0 and -0.
        canon[i] = ids.insert_exact(std::bit_cast<std::uint64_t>(j[i].x),
                                    std::bit_cast<std::uint64_t>(j[i].y));
    }
    return canon;
}

// Works on triangles with all three corners on the boundary that are almost a line in q. Each is
// joined with a triangle of normal shape across its longest edge, and the pair is divided along
// the other diagonal. Constraints are held by plain index here.
void flip_flat_boundary_triangles(std::vector<FillTriangle>& triangles, std::span<const Point2> q,
                                  std::span<const std::vector<std::uint64_t>> loops,
                                  std::span<const std::uint8_t> boundary) {
    const std::size_t point_count = std::min(q.size(), boundary.size());
    flip_check_lists(triangles, {}, point_count, "flip_flat_boundary_triangles");
    const PointPairSet constraints =
        fill_detail::loop_edge_set(loops, point_count, [](std::uint64_t i) { return i; });
    const std::size_t count = triangles.size();
    std::vector<std::uint8_t> flat(count);
    std::vector<std::uint8_t> visited(count);
    EdgeMap map;
    const int passes = flip_pass_limit(kFlatFlipPasses, count);
    for (int pass = 0; pass < passes; ++pass) {
        // Rebuilt in each pass, since the flips of the pass before changed which triangles meet at
        // an edge.
        map.assign(triangles, point_count);
        for (std::size_t t = 0; t < count; ++t) {
            const FillTriangle& tri = triangles[t];
            flat[t] = 0;
            if (!boundary[tri[0]] || !boundary[tri[1]] || !boundary[tri[2]]) continue;
            const double l =
                max_num_inline(0.0, max_num_inline(max_num_inline(distance(q[tri[1]], q[tri[0]]),
                                                                  distance(q[tri[2]], q[tri[1]])),
                                                   distance(q[tri[0]], q[tri[2]])));
            // Twice the area over the longest edge is the height, so (0, 0), (1, 0), (0.5, 4e-6)
            // is flat with a height of 4e-6. Testing l first avoids a division by zero and makes a
            // collapsed triangle flat.
            flat[t] = !(l > 0) || std::fabs(flip_cross(q[tri[0]], q[tri[1]], q[tri[2]])) / l < 1e-5;
        }
        std::fill(visited.begin(), visited.end(), 0);
        std::size_t flips = 0;
        for (std::size_t t = 0; t < count; ++t) {
            if (!flat[t] || visited[t]) continue;
            const FillTriangle tri = triangles[t];
            const auto [a, b, c] =
                flip_longest_edge(tri, distance(q[tri[0]], q[tri[1]]),
                                  distance(q[tri[1]], q[tri[2]]), distance(q[tri[2]], q[tri[0]]));
            if (constraints.contains(a, b)) continue;
            std::optional<std::size_t> neighbour;
            map.visit(a, b, [&](std::size_t n) {
                // Two flat triangles together give no better pair, so a flat neighbour is passed
                // over. In a row of flat triangles the one next to a normal triangle goes first,
                // and the others can follow in later passes.
                if (n == t || flat[n] || visited[n]) return false;
                neighbour = n;
                return true;
            });
            if (!neighbour) continue;
            const auto d = flip_far_corner(triangles[*neighbour], a, b);
            if (!d) continue;
            // Flat corners near an end of the edge (a collapsed edge counts as flat) can make
            // the quad reflex: a flip there would fold the mesh, so both new triangles must
            // turn counter-clockwise.
            if (!(orient2d(q[a], q[*d], q[c]) > 0) || !(orient2d(q[*d], q[b], q[c]) > 0)) continue;
            flip_rewrite(triangles, visited, t, *neighbour, a, b, c, *d);
            ++flips;
        }
        // Without a flip the triangles are unchanged, so another pass would find the same.
        if (flips == 0) break;
    }
}

// Like flip_flat_boundary_triangles, but flatness and the longest edge are measured in 3D and the
// corners need not lie on the boundary. Whether a flip is allowed is still decided in q, where the
// triangles must not fold over.
void flip_flat_world_triangles(std::vector<FillTriangle>& triangles, std::span<const Point2> q,
                               std::span<const Vec3> world,
                               std::span<const std::vector<std::uint64_t>> loops) {
    const std::size_t point_count = std::min(q.size(), world.size());
    flip_check_lists(triangles, {}, point_count, "flip_flat_world_triangles");
    const PointPairSet constraints =
        fill_detail::loop_edge_set(loops, point_count, [](std::uint64_t i) { return i; });
    const std::size_t count = triangles.size();
    std::vector<std::uint8_t> flat(count);
    std::vector<std::uint8_t> visited(count);
    EdgeMap map;
    const int passes = flip_pass_limit(kFlatFlipPasses, count);
    for (int pass = 0; pass < passes; ++pass) {
        map.assign(triangles, point_count);
        for (std::size_t t = 0; t < count; ++t) {
            const Vec3& p0 = world[triangles[t][0]];
            const Vec3& p1 = world[triangles[t][1]];
            const Vec3& p2 = world[triangles[t][2]];
            const double e0 = distance(p1, p0), e1 = distance(p2, p1), e2 = distance(p0, p2);
            const double l = max_num_inline(0.0, max_num_inline(max_num_inline(e0, e1), e2));
            const double s = min_num_inline(min_num_inline(e0, e1), e2);
            // For a longest edge of 10 the height must be below 1e-8. Triangles whose shortest
            // edge has all but vanished, at most 1e-9 of the longest, are not marked and stay as
            // they are. All bounds scale with l, so the unit of length does not matter.
            flat[t] = l > 0 && s > 1e-9 * l && length(cross(p1 - p0, p2 - p0)) < 1e-9 * l * l;
        }
        std::fill(visited.begin(), visited.end(), 0);
        std::size_t flips = 0;
        for (std::size_t t = 0; t < count; ++t) {
            if (!flat[t] || visited[t]) continue;
            const FillTriangle tri = triangles[t];
            const auto [a, b, c] = flip_longest_edge(tri, distance(world[tri[0]], world[tri[1]]),
                                                     distance(world[tri[1]], world[tri[2]]),
                                                     distance(world[tri[2]], world[tri[0]]));
            if (constraints.contains(a, b)) continue;
            std::optional<std::size_t> neighbour;
            map.visit(a, b, [&](std::size_t n) {
                if (n == t || flat[n] || visited[n]) return false;
                neighbour = n;
                return true;
            });
            if (!neighbour) continue;
            const auto d = flip_far_corner(triangles[*neighbour], a, b);
            if (!d || !flip_quad_convex(q, a, b, c, *d)) continue;
            flip_rewrite(triangles, visited, t, *neighbour, a, b, c, *d);
            ++flips;
        }
        if (flips == 0) break;
    }
}

// The largest of four distances: at the centroid and at the middle of each edge, each taken
// between the flat triangle and the surface point at the matching mean of the parameters. These
// are samples, so the true largest distance can be greater.
double triangle_surface_deviation(const DeviationContext& context, const FillTriangle& t) {
    const auto& p = context.points;
    const auto& w = context.world;
    if (t[0] >= p.size() || t[1] >= p.size() || t[2] >= p.size() || t[0] >= w.size() ||
        t[1] >= w.size() || t[2] >= w.size()) {
        throw InternalFault("triangle_surface_deviation: corner beyond the point lists");
    }
    const Vec3 s = context.surface.point((p[t[0]].x + p[t[1]].x + p[t[2]].x) / 3,
                                         (p[t[0]].y + p[t[1]].y + p[t[2]].y) / 3);
    double d = distance(s, (w[t[0]] + w[t[1]] + w[t[2]]) / 3);
    for (int k = 0; k < 3; ++k) {
        d = max_num_inline(d, edge_midpoint_deviation(p, w, context.surface, t[k], t[(k + 1) % 3]));
    }
    return d;
}

// The shape test of flip_well_shaped_in_q applied in 3D, since a triangle well shaped in the
// parameter plane can still be thin in space. With a longest edge of 10, a height below 0.01 makes
// a sliver.
bool triangle_is_sliver(std::span<const Vec3> world, std::uint64_t a, std::uint64_t b,
                        std::uint64_t c) {
    if (a >= world.size() || b >= world.size() || c >= world.size()) {
        throw InternalFault("triangle_is_sliver: corner beyond the positions");
    }
    const Vec3 &pa = world[a], &pb = world[b], &pc = world[c];
    const double l =
        max_num_inline(max_num_inline(distance(pb, pa), distance(pc, pb)), distance(pa, pc));
    // Coinciding corners, and a length that is not a number, count as a sliver.
    if (!(l > 0)) return true;
    return 0.001 * l * l > length(cross(pb - pa, pc - pa));
}

bool corner_is_obtuse(std::span<const Vec3> world, std::uint64_t apex, std::uint64_t p,
                      std::uint64_t r) {
    if (apex >= world.size() || p >= world.size() || r >= world.size()) {
        throw InternalFault("corner_is_obtuse: corner beyond the positions");
    }
    const Vec3 e = world[p] - world[apex];
    const Vec3 f = world[r] - world[apex];
    const double le = length(e), lf = length(f);
    // A side too short to give a direction has no angle to judge, so the corner is not called
    // obtuse.
    if (le <= kNormalizeEpsilon || lf <= kNormalizeEpsilon) return false;
    // The bound is the cosine of 135 degrees, so a corner of 120 degrees does not count.
    // Directions (1, 0, 0) and (-2, 1, 0) have cosine -0.894, about 153 degrees, and do.
    return dot(e / le, f / lf) < -0.7071067811865475;
}

// Flips an edge when the other diagonal of its quad follows the surface clearly better. Sag is
// measured with points and world, shape and convexity in q, and station limits with points. Both
// loop edges and the identity of corners go by canon, while the edge map goes by plain index.
void flip_for_surface_fit(std::vector<FillTriangle>& triangles, std::span<const Point2> points,
                          std::span<const Point2> q, std::span<const std::uint32_t> canon,
                          std::span<const Vec3> world,
                          std::span<const std::vector<std::uint64_t>> loops,
                          const FaceSurface& surface, std::span<const double> u_stations,
                          std::span<const double> v_stations, double world_tolerance) {
    const std::size_t n = std::min({points.size(), q.size(), canon.size(), world.size()});
    flip_check_lists(triangles, loops, n, "flip_for_surface_fit");
    flip_check_canon(canon, n, "flip_for_surface_fit");
    const std::size_t point_count = n;
    const auto id = [&](std::uint64_t i) { return std::uint64_t{canon[i]}; };
    const PointPairSet constraints = fill_detail::loop_edge_set(loops, n, id);
    // Indexed by id, so each copy of a boundary point counts as on the boundary, whichever index a
    // triangle uses.
    std::vector<std::uint8_t> on_boundary(n);
    for (const auto& loop : loops) {
        for (const std::uint64_t i : loop) on_boundary[canon[i]] = 1;
    }
    const bool u_ascending = flip_ascending_finite(u_stations);
    const bool v_ascending = flip_ascending_finite(v_stations);
    const std::vector<std::uint32_t> u_places =
        flip_station_places(u_stations, u_ascending, points.first(n), &Point2::x);
    const std::vector<std::uint32_t> v_places =
        flip_station_places(v_stations, v_ascending, points.first(n), &Point2::y);
    const auto u_place = [&](std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
        return u_places.empty() ? 0 : flip_quad_place(u_places, a, b, c, d);
    };
    const auto v_place = [&](std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
        return v_places.empty() ? 0 : flip_quad_place(v_places, a, b, c, d);
    };
    const StationWidths u_widths(u_stations, u_ascending);
    const StationWidths v_widths(v_stations, v_ascending);
    // Edges that stray no more than this are left alone, however good the other diagonal is: with
    // a tolerance of 1e-6 the sag must exceed 1e-4.
    const double dmin = 100 * world_tolerance;

    const std::size_t count = triangles.size();
    std::vector<std::uint8_t> visited(count);
    EdgeMap map;
    // About one and a half edges a triangle.
    MidpointDeviations deviation(points, world, surface, count + count / 2 + 16);
    const int passes = flip_pass_limit(kSurfaceFitPasses, count);
    for (int pass = 0; pass < passes; ++pass) {
        map.assign(triangles, point_count);
        std::fill(visited.begin(), visited.end(), 0);
        std::size_t flips = 0;
        for (std::size_t t = 0; t < count; ++t) {
            // A flip marks t as visited and so ends the loop; the edges still to come would belong
            // to a triangle that has been replaced.
            for (int k = 0; k < 3 && !visited[t]; ++k) {
                const FillTriangle tri = triangles[t];
                const std::uint64_t a = tri[k], b = tri[(k + 1) % 3], c = tri[(k + 2) % 3];
                const std::uint64_t ca = id(a), cb = id(b), cc = id(c);
                if (constraints.contains(ca, cb)) continue;
                const auto nb = flip_directed_neighbour(map, triangles, visited, t, a, b);
                if (!nb || ca == cb) continue;
                const auto [n_tri, d] = *nb;
                const std::uint64_t cd = id(d);
                // All four corners must be different points. Corners with different indices but
                // one id would give a new triangle without area.
                if (ca == cc || ca == cd || cb == cc || cb == cd || cc == cd) continue;
                // The tests are independent of each other: the cheap ones go first.
                if (constraints.contains(cc, cd)) continue;
                // Refuses a flip that would make a new triangle, a-d-c or d-b-c, with all three
                // corners on the boundary.
                if ((on_boundary[ca] && on_boundary[cd] && on_boundary[cc]) ||
                    (on_boundary[cd] && on_boundary[cb] && on_boundary[cc])) {
                    continue;
                }
                const double ulo = min_num_inline(min_num_inline(points[a].x, points[b].x),
                                                  min_num_inline(points[c].x, points[d].x));
                const double uhi = max_num_inline(max_num_inline(points[a].x, points[b].x),
                                                  max_num_inline(points[c].x, points[d].x));
                const double vlo = min_num_inline(min_num_inline(points[a].y, points[b].y),
                                                  min_num_inline(points[c].y, points[d].y));
                const double vhi = max_num_inline(max_num_inline(points[a].y, points[b].y),
                                                  max_num_inline(points[c].y, points[d].y));
                // Keeps the new edge from reaching across several station lines: the quad's box
                // must be no wider than the widest interval it touches, in u and in v.
                if (!flip_station_cells_allow(u_stations, u_ascending, u_widths,
                                              u_place(a, b, c, d), ulo, uhi) ||
                    !flip_station_cells_allow(v_stations, v_ascending, v_widths,
                                              v_place(a, b, c, d), vlo, vhi)) {
                    continue;
                }
                if (!flip_well_shaped_in_q(q, a, d, c) || !flip_well_shaped_in_q(q, d, b, c))
                    continue;
                if (triangle_is_sliver(world, a, d, c) || triangle_is_sliver(world, d, b, c))
                    continue;
                // After the flip, a is a corner of a-d-c and b of d-b-c. Neither may become a
                // corner of more than 135 degrees in 3D if it lies on the boundary.
                if (on_boundary[ca] && corner_is_obtuse(world, a, d, c)) continue;
                if (on_boundary[cb] && corner_is_obtuse(world, b, c, d)) continue;
                if (!flip_quad_convex(q, a, b, c, d)) continue;
                const double dab = deviation(a, b);
                // The surface evaluations come last as the dearest test. Written as a negation,
                // the comparison also refuses a sag that is not a number.
                if (!(dab > dmin)) continue;
                const double dcd = deviation(c, d);
                // The new edge must sag by less than nine tenths of the old: 0.010 gives way to
                // 0.008 but not to 0.0095. The same two diagonals therefore cannot flip back and
                // forth from pass to pass.
                if (!(0.9 * dab > dcd)) continue;
                flip_rewrite(triangles, visited, t, n_tri, a, b, c, d);
                ++flips;
            }
        }
        if (flips == 0) break;
    }
}

// Treats triangles that span a short stretch of one loop with a very obtuse corner at a point
// between the other two. The long edge opposite that corner is flipped towards an interior point,
// provided the surface fit gets no worse. The station limits of flip_for_surface_fit do not apply
// here.
void flip_obtuse_boundary_corners(std::vector<FillTriangle>& triangles,
                                  std::span<const Point2> points, std::span<const Point2> q,
                                  std::span<const std::uint32_t> canon, std::span<const Vec3> world,
                                  std::span<const std::vector<std::uint64_t>> loops,
                                  const FaceSurface& surface, double world_tolerance) {
    const std::size_t n = std::min({points.size(), q.size(), canon.size(), world.size()});
    flip_check_lists(triangles, loops, n, "flip_obtuse_boundary_corners");
    flip_check_canon(canon, n, "flip_obtuse_boundary_corners");
    const std::size_t point_count = n;
    const auto id = [&](std::uint64_t i) { return std::uint64_t{canon[i]}; };
    const PointPairSet constraints = fill_detail::loop_edge_set(loops, n, id);
    // Per canonical id its first (loop, position).
    constexpr std::uint32_t kUnplaced = ~std::uint32_t{0};
    // Keeps each loop number different from the mark for an id that lies on no loop.
    if (loops.size() >= kUnplaced)
        throw InternalFault("flip_obtuse_boundary_corners: too many loops");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> place(n, {kUnplaced, 0});
    for (std::size_t l = 0; l < loops.size(); ++l) {
        if (loops[l].size() > kUnplaced) {
            throw InternalFault("flip_obtuse_boundary_corners: loop too long");
        }
        for (std::size_t p = 0; p < loops[l].size(); ++p) {
            auto& slot = place[canon[loops[l][p]]];
            // A point that occurs more than once on the loops keeps its first place; later ones
            // are ignored.
            if (slot.first == kUnplaced) {
                slot = {static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(p)};
            }
        }
    }
    const auto placed = [&](std::uint64_t cid) { return place[cid].first != kUnplaced; };
    const DeviationContext context{points, world, surface};
    const double dmin = 100 * world_tolerance;

    const std::size_t count = triangles.size();
    std::vector<std::uint8_t> visited(count);
    EdgeMap map;
    const int passes = flip_pass_limit(kObtuseCornerPasses, count);
    for (int pass = 0; pass < passes; ++pass) {
        map.assign(triangles, point_count);
        std::fill(visited.begin(), visited.end(), 0);
        std::size_t flips = 0;
        for (std::size_t t = 0; t < count; ++t) {
            {
                const FillTriangle& tri = triangles[t];
                // Only triangles with all three corners on loops are of interest, so the others
                // are dropped before their edges are looked at.
                if (visited[t] || !placed(id(tri[0])) || !placed(id(tri[1])) ||
                    !placed(id(tri[2]))) {
                    continue;
                }
            }
            for (int k = 0; k < 3 && !visited[t]; ++k) {
                const FillTriangle tri = triangles[t];
                const std::uint64_t a = tri[k], b = tri[(k + 1) % 3], c = tri[(k + 2) % 3];
                const std::uint64_t ca = id(a), cb = id(b), cc = id(c);
                if (constraints.contains(ca, cb)) continue;
                const auto [la, pa] = place[ca];
                const auto [lb, pb] = place[cb];
                const auto [lc, pc] = place[cc];
                // Steps along a loop can be counted only when all three corners have their place
                // on the same one.
                if (la != lb || la != lc) continue;
                const std::size_t len = loops[la].size();
                // s and r count the steps from a forward to b and to c; s2 and r2 do the same from
                // b. Adding len first keeps the unsigned difference from wrapping. In a loop of 20
                // with a at 18, c at 19 and b at 1, s is 3 and r is 1.
                const std::size_t s = (len + pb - pa) % len, r = (len + pc - pa) % len;
                const std::size_t s2 = (len + pa - pb) % len, r2 = (len + pc - pb) % len;
                // c must lie strictly between a and b on a stretch of 2 to 9 steps, in either
                // direction, so that edge a-b cuts off just a small piece of the loop.
                const bool between = (0 < r && r < s && 2 <= s && s <= 9) ||
                                     (0 < r2 && r2 < s2 && 2 <= s2 && s2 <= 9);
                if (!between) continue;
                {
                    const Vec3 e = world[a] - world[c];
                    const Vec3 f = world[b] - world[c];
                    const double le = length(e), lf = length(f);
                    // The corner at c must exceed 135 degrees in 3D, the bound of
                    // corner_is_obtuse; a side too short to have a direction rules the triangle
                    // out.
                    if (!(le > kNormalizeEpsilon && lf > kNormalizeEpsilon &&
                          dot(e / le, f / lf) < -0.7071067811865475)) {
                        continue;
                    }
                }
                const auto nb = flip_directed_neighbour(map, triangles, visited, t, a, b);
                if (!nb) continue;
                const auto [n_tri, d] = *nb;
                const std::uint64_t cd = id(d);
                // d must be off the loops, so that each new triangle has an interior corner and is
                // not picked up again by this function.
                if (placed(cd)) continue;
                if (ca == cb || ca == cc || ca == cd || cb == cc || cb == cd || cc == cd) continue;
                if (!(edge_midpoint_deviation(points, world, surface, a, b) > dmin)) continue;
                if (!flip_quad_convex(q, a, b, c, d)) continue;
                if (!flip_well_shaped_in_q(q, a, d, c) || !flip_well_shaped_in_q(q, d, b, c))
                    continue;
                if (triangle_is_sliver(world, a, d, c) || triangle_is_sliver(world, d, b, c))
                    continue;
                // The worst sample of the two new triangles is set against that of the two old
                // ones. Equal is good enough, since the aim is a better corner; a value that is
                // not a number refuses the flip.
                const double after =
                    max_num_inline(triangle_surface_deviation(context, flip_triangle(a, d, c)),
                                   triangle_surface_deviation(context, flip_triangle(d, b, c)));
                const double before =
                    max_num_inline(triangle_surface_deviation(context, triangles[t]),
                                   triangle_surface_deviation(context, triangles[n_tri]));
                if (!(after <= before)) continue;
                flip_rewrite(triangles, visited, t, n_tri, a, b, c, d);
                ++flips;
            }
        }
        if (flips == 0) break;
    }
}

}  // namespace quillmont
