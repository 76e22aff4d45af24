// Insertion splits the triangle (or edge) that holds the new point and then flips the edges
// opposite it until each is locally Delaunay (Lawson); constraint edges are never flipped, which
// keeps the triangulation constrained Delaunay. A constraint is laid by flipping the edges it
// crosses until none does (Sloan), then restoring Delaunay around the new edges.
//
// Half-edge e belongs to triangle e / 3 and runs from corner e to corner next(e); triangles are
// counter-clockwise, ghosts included (a ghost's real edge runs clockwise round the hull).

#include "quillmont-brep/fill/cdt.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

#include "quillmont-brep/fill/predicates.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

// Stands in the corner list for the ghost vertex at infinity. It has no entry in points_ or
// out_edge_, so a corner must be compared with it before it is used as an index there.
constexpr std::uint32_t kCdtInfinite = 0xFFFFFFFFu;

// Both stay inside the triangle of e: for triangle 1, whose half-edges are 3, 4 and 5, next(5) is
// 3 and prev(3) is 5.
inline std::uint32_t cdt_next(std::uint32_t e) { return e % 3 == 2 ? e - 2 : e + 1; }
inline std::uint32_t cdt_prev(std::uint32_t e) { return e % 3 == 0 ? e + 2 : e - 1; }

// NaN fails both comparisons and infinity the upper bound.
bool cdt_coordinate_ok(double c) {
    // Zero of either sign passes; other magnitudes must lie within 2^-142 to 2^201. A product of
    // four coordinates, the degree of an incircle determinant, then stays finite: 2^201 to the
    // fourth power is 2^804, below the double limit near 2^1024.
    const double m = std::fabs(c);
    return m == 0.0 || (m >= 0x1p-142 && m <= 0x1p201);
}

// For three collinear points: p strictly between u and w.
bool cdt_strictly_between(const Point2& u, const Point2& w, const Point2& p) {
    // One axis decides, since collinear points keep their order in x unless the line is vertical.
    // The comparisons are strict, so p equal to an end gives false.
    if (u.x != w.x) return (u.x < p.x && p.x < w.x) || (w.x < p.x && p.x < u.x);
    return (u.y < p.y && p.y < w.y) || (w.y < p.y && p.y < u.y);
}

// For three collinear points, p not between u and w: p lies beyond w (rather than beyond u).
bool cdt_beyond_second(const Point2& u, const Point2& w, const Point2& p) {
    // With u = (0,0) and w = (4,0), p = (6,0) gives true and p = (-1,0) gives false.
    if (u.x != w.x) return w.x > u.x ? p.x > w.x : p.x < w.x;
    return w.y > u.y ? p.y > w.y : p.y < w.y;
}

// The index along a Hilbert curve of a cell of a 2^16 x 2^16 grid.
std::uint32_t cdt_hilbert_index(std::uint32_t x, std::uint32_t y) {
    constexpr std::uint32_t n = 1u << 16;
    std::uint64_t d = 0;
    for (std::uint32_t s = n / 2; s > 0; s /= 2) {
        const std::uint32_t rx = (x & s) ? 1u : 0u;
        const std::uint32_t ry = (y & s) ? 1u : 0u;
        // The quadrant's rank along the curve is (3 * rx) ^ ry: (0,0), (0,1), (1,1), (1,0) rank 0,
        // 1, 2, 3. Each rank skips s * s cells.
        d += std::uint64_t{s} * s * ((3u * rx) ^ ry);
        // The two quadrants with ry == 0 hold a turned copy of the curve, so the coordinates are
        // mirrored and swapped to make the next, finer step read it in the standard position.
        if (ry == 0) {
            if (rx == 1) {
                x = n - 1 - x;
                y = n - 1 - y;
            }
            std::swap(x, y);
        }
    }
    // The largest sum is 3 * (4^15 + ... + 1) = 2^32 - 1, so the cast loses nothing as long as x
    // and y are below 65536.
    return static_cast<std::uint32_t>(d);
}

// Raised when a limit or an invariant of the structure is broken, as opposed to a refused
// coordinate, which insertion reports as an empty optional.
[[noreturn]] void cdt_fault(const char* what) {
    throw InternalFault(std::string("constrained triangulation: ") + what);
}

}  // namespace

bool ConstrainedDelaunay::accepts(const Point2& p) {
    return cdt_coordinate_ok(p.x) && cdt_coordinate_ok(p.y);
}

// A xorshift step. It maps zero to zero, so random_ has to start non-zero. The sequence depends on
// the state alone, which keeps the walks in locate repeatable.
std::uint32_t ConstrainedDelaunay::next_random() {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
}

// points_ and out_edge_ grow together so that one handle indexes both. out_edge_ stays kNone until
// a triangle uses the vertex; the bound keeps a handle from reaching kNone.
std::uint32_t ConstrainedDelaunay::add_point(const Point2& p) {
    if (points_.size() >= kNone - 1) cdt_fault("too many vertices for 32-bit handles");
    points_.push_back(p);
    out_edge_.push_back(kNone);
    return static_cast<std::uint32_t>(points_.size() - 1);
}

// Appends three unlinked, unconstrained half-edges. The caller must link them and refresh
// out_edge_ through set_corner before anything walks over the triangle.
std::uint32_t ConstrainedDelaunay::new_triangle(std::uint32_t a, std::uint32_t b,
                                                std::uint32_t c) {
    if (corner_.size() >= 0xFFFFFFF0u - 3) cdt_fault("too many triangles for 32-bit handles");
    const auto t = static_cast<std::uint32_t>(corner_.size() / 3);
    corner_.push_back(a);
    corner_.push_back(b);
    corner_.push_back(c);
    for (int i = 0; i < 3; ++i) {
        twin_.push_back(kNone);
        constrained_.push_back(0);
    }
    return t;
}

// Sets the twins both ways but leaves the constraint flags alone; callers copy the flag of an
// outer edge themselves, on the side they rewrite.
void ConstrainedDelaunay::link(std::uint32_t e, std::uint32_t f) {
    twin_[e] = f;
    twin_[f] = e;
}

// out_edge_[v] may be any half-edge that starts at v, but it must really start there: find_edge
// and trace_segment begin their turn round v from it. Splits and flips rewrite slots, so they call
// this for the vertices they touch.
void ConstrainedDelaunay::set_corner(std::uint32_t e, std::uint32_t v) {
    if (v != kCdtInfinite) out_edge_[v] = e;
}

std::optional<std::uint32_t> ConstrainedDelaunay::insert_vertex(const Point2& p) {
    if (!accepts(p)) return std::nullopt;
    // Cleared even if p turns out to be a duplicate, so faces must be numbered again after any
    // accepted call.
    faces_current_ = false;
    if (corner_.empty()) return insert_flat(p);
    return insert_checked(p);
}

std::vector<std::optional<std::uint32_t>> ConstrainedDelaunay::insert_vertices(
    std::span<const Point2> points) {
    if (points.size() > 0xFFFFFFFFu) cdt_fault("too many points for 32-bit handles");
    // Parallel to the input: refused points stay empty and equal points receive the same handle.
    // New handles follow the insertion order chosen below, not the input order.
    std::vector<std::optional<std::uint32_t>> result(points.size());
    struct Entry {
        std::uint64_t key;
        std::uint32_t index;
    };
    std::vector<Entry> order;
    order.reserve(points.size());
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point2& p = points[i];
        if (!accepts(p)) continue;
        // The first accepted point sets the box, so refused values such as NaN cannot enter the
        // extents.
        if (order.empty()) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
        } else {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        order.push_back({0, static_cast<std::uint32_t>(i)});
    }
    // Rounds of a biased randomised insertion order: a point joins the last round with
    // probability 1/2, the one before with 1/4, and so on, by a fixed hash of its index, so that
    // every intermediate triangulation samples the whole set evenly (on rows of collinear points
    // a plain curve order makes the flips quadratic). Within a round the points follow a
    // Hilbert curve over the set's box, so that each is located next to the previous one.
    int rounds = 0;
    while (rounds < 24 && (order.size() >> (rounds + 1)) >= 64) ++rounds;
    // Halving before subtracting keeps the extents finite near the largest accepted magnitude.
    const double span = std::max(x1 * 0.5 - x0 * 0.5, y1 * 0.5 - y0 * 0.5);
    // Both axes share the larger extent, which keeps the cells square. If the accepted points all
    // coincide, or there are none, the scale is zero and every cell is 0.
    const double k = span > 0 ? 65535.0 / span : 0.0;
    for (Entry& entry : order) {
        const Point2& p = points[entry.index];
        const auto cx = saturate_cast<std::uint32_t>((p.x * 0.5 - x0 * 0.5) * k);
        const auto cy = saturate_cast<std::uint32_t>((p.y * 0.5 - y0 * 0.5) * k);
        std::uint64_t h = entry.index + 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
        h ^= h >> 31;
        int level = 0;
        // Each trailing zero bit moves the point one round earlier. With 1000 accepted points
        // there are 3 rounds beyond the first, as 1000 >> 3 is 125 but 1000 >> 4 is 62; a hash
        // ending in binary 100 stops at level 2 and gets round 3 - 2 = 1. About 125 points reach
        // level 3 and go first.
        while (level < rounds && (h & 1) == 0) {
            ++level;
            h >>= 1;
        }
        // The round fills the high 32 bits and the curve position the low 32, so one comparison
        // sorts by round and then along the curve. The clamp catches a coordinate that rounds past
        // the last cell.
        entry.key = (std::uint64_t(rounds - level) << 32) |
                    cdt_hilbert_index(std::min(cx, 65535u), std::min(cy, 65535u));
    }
    // std::sort is not stable, so the index breaks ties between points in the same cell and makes
    // the order, and with it the handles, reproducible.
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    // About two triangles per vertex, ghosts included.
    auto grow = [](auto& list, std::size_t need) {
        // Reserving exactly what is needed would reallocate on every small batch; at least
        // doubling keeps the total copying linear.
        if (need > list.capacity()) list.reserve(std::max(need, 2 * list.capacity()));
    };
    // Two triangles of three half-edges make six per vertex. This is a reservation, not a limit.
    const std::size_t half_edges = corner_.size() + 6 * order.size() + 12;
    grow(corner_, half_edges);
    grow(twin_, half_edges);
    grow(constrained_, half_edges);
    grow(points_, points_.size() + order.size());
    grow(out_edge_, points_.size() + order.size());
    for (const Entry& entry : order) {
        faces_current_ = false;
        const Point2& p = points[entry.index];
        // The choice is made per point because the first point off the common line, which creates
        // the triangles, can come anywhere in the batch.
        result[entry.index] = corner_.empty() ? insert_flat(p) : insert_checked(p);
    }
    return result;
}

std::optional<std::uint32_t> ConstrainedDelaunay::insert_flat(const Point2& p) {
    // Adding 0.0 turns -0.0 into 0.0, so both zeros give one key.
    const std::pair<double, double> key{p.x + 0.0, p.y + 0.0};
    if (const auto it = line_.find(key); it != line_.end()) return it->second;
    // While all points are collinear no triangle exists, and corner_ stays empty to mark that
    // stage. Points 0 and 1 are distinct, because duplicates returned above, so they define the
    // line that later points are tested against.
    if (line_.size() < 2 || orient2d(points_[0], points_[1], p) == 0.0) {
        const std::uint32_t v = add_point(p);
        line_.emplace(key, v);
        return v;
    }
    const std::uint32_t v = add_point(p);
    build_from_line(v);
    // From here on corner_ is not empty and duplicates are found by locate, so the map has no
    // further use.
    line_.clear();
    return v;
}

// The only triangulation of collinear points and one point off their line: the fan from it.
void ConstrainedDelaunay::build_from_line(std::uint32_t apex) {
    std::vector<std::uint32_t> s;
    s.reserve(line_.size());
    // Relies on line_ being ordered by x and then y, which for collinear points is their order
    // along the line; neighbours in s are then neighbours on the line.
    for (const auto& entry : line_) s.push_back(entry.second);
    const std::size_t k = s.size();
    // The side of the apex decides the corner order that makes the fan's triangles
    // counter-clockwise.
    const bool left = orient2d(points_[s[0]], points_[s[k - 1]], points_[apex]) > 0.0;
    for (std::size_t i = 0; i + 1 < k; ++i) {
        if (left) {
            new_triangle(s[i], s[i + 1], apex);
        } else {
            new_triangle(s[i + 1], s[i], apex);
        }
        if (i > 0) {
            const auto t = static_cast<std::uint32_t>(i);
            // Joins the spoke shared by triangles i - 1 and i. Triangle numbers equal i because
            // corner_ was empty before the loop. For i = 1 the pair is half-edges 1 and 5 if the
            // apex is on the left, 2 and 4 if on the right.
            if (left) {
                link(3 * (t - 1) + 1, 3 * t + 2);
            } else {
                link(3 * (t - 1) + 2, 3 * t + 1);
            }
        }
    }
    // Taken before the ghosts are appended, so the loops below visit the fan's own half-edges
    // alone.
    const auto real_edges = static_cast<std::uint32_t>(corner_.size());
    std::map<std::uint32_t, std::uint32_t> from_infinity;  // vertex -> ghost half-edge inf -> v
    std::vector<std::uint32_t> ghosts;
    for (std::uint32_t h = 0; h < real_edges; ++h) {
        // A half-edge still without a twin lies on the hull. Its ghost runs the edge backwards as
        // b, a, infinity, which puts the outside on the ghost's left.
        if (twin_[h] != kNone) continue;
        const std::uint32_t a = corner_[h], b = corner_[cdt_next(h)];
        const std::uint32_t g = new_triangle(b, a, kCdtInfinite);
        link(3 * g, h);
        from_infinity[b] = 3 * g + 2;
        ghosts.push_back(g);
    }
    // Links a -> infinity in one ghost with infinity -> a in the ghost whose hull edge ends at a.
    // This needs its own pass, since that neighbour may not exist yet while the ghosts are being
    // made. The ring of ghosts closes the fan round every hull vertex.
    for (const std::uint32_t g : ghosts) link(3 * g + 1, from_infinity.at(corner_[3 * g + 1]));
    for (std::uint32_t h = 0; h < real_edges; ++h) set_corner(h, corner_[h]);
    hint_ = 0;
}

// Walks from hint_, the triangle of the latest split, across edges that have p strictly on their
// far side. The handle in the result is a vertex for on_vertex, a half-edge for on_edge, and a
// triangle for inside or outside, where outside names a ghost.
ConstrainedDelaunay::Location ConstrainedDelaunay::locate(const Point2& p) {
    std::uint32_t t = hint_;
    // The edge the walk came in by: p lies strictly beyond it, so it needs no test.
    std::uint32_t entered = kNone;
    const std::size_t limit = corner_.size() + 4096;
    for (std::size_t step = 0; step < limit; ++step) {
        const std::uint32_t base = 3 * t;
        int g = -1;
        for (int i = 0; i < 3; ++i) {
            if (corner_[base + i] == kCdtInfinite) g = i;
        }
        if (g >= 0) {
            // The half-edge after the infinite corner is the ghost's real one: in (b, a, infinity)
            // the corner is 2 and the real edge sits at slot 0.
            const std::uint32_t real = base + static_cast<std::uint32_t>((g + 1) % 3);
            const std::uint32_t u = corner_[real], w = corner_[cdt_next(real)];
            const Point2& pu = points_[u];
            const Point2& pw = points_[w];
            const double o = orient2d(pu, pw, p);
            // The ghost's real edge has the outside on its left, so a positive sign means p sees
            // this hull edge and the ghost can be split.
            if (o > 0.0) return {Where::outside, t};
            if (o < 0.0) {
                entered = twin_[real];
                t = entered / 3;
                continue;
            }
            if (p.x == pu.x && p.y == pu.y) return {Where::on_vertex, u};
            if (p.x == pw.x && p.y == pw.y) return {Where::on_vertex, w};
            // The twin is the half-edge on the real triangle's side, so the edge is reported from
            // within the hull.
            if (cdt_strictly_between(pu, pw, p)) return {Where::on_edge, twin_[real]};
            // On the hull's line but past one end: follow the hull towards it.
            const std::uint32_t along = cdt_beyond_second(pu, pw, p) ? cdt_next(real)
                                                                      : cdt_prev(real);
            // The two half-edges touching infinity lead to the neighbouring ghosts: the one after
            // the real edge goes round w, the one before it round u. p is not strictly beyond any
            // edge just crossed, so entered is reset.
            t = twin_[along] / 3;
            entered = kNone;
            continue;
        }
        // Starting the tests at a random edge keeps the walk from circling for ever, which a fixed
        // order can do once constraints make the triangulation non-Delaunay.
        const std::uint32_t r = next_random() % 3;
        bool moved = false;
        int zeros = 0;
        std::uint32_t zero_edge = kNone;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t e = base + (r + k) % 3;
            if (e == entered) continue;
            const double o = orient2d(points_[corner_[e]], points_[corner_[cdt_next(e)]], p);
            if (o < 0.0) {
                entered = twin_[e];
                t = entered / 3;
                moved = true;
                break;
            }
            if (o == 0.0) {
                ++zeros;
                zero_edge = e;
            }
        }
        if (moved) continue;
        // Corners are compared before the zeros are counted, because p on a corner lies on two
        // edge lines and would otherwise look like a fault.
        for (int i = 0; i < 3; ++i) {
            const Point2& q = points_[corner_[base + i]];
            if (q.x == p.x && q.y == p.y) return {Where::on_vertex, corner_[base + i]};
        }
        if (zeros == 0) return {Where::inside, t};
        if (zeros == 1) return {Where::on_edge, zero_edge};
        cdt_fault("a point on two edges of a triangle is not at its corner");
    }
    // A randomised walk can wander for long in a triangulation that constraints keep far from
    // Delaunay; past a generous bound every triangle is tested instead.
    return locate_by_scan(p);
}

// Tests every real triangle without using the walk's random state or hint, so it ends whatever
// shape the triangulation has, at linear cost.
ConstrainedDelaunay::Location ConstrainedDelaunay::locate_by_scan(const Point2& p) const {
    const auto triangles = static_cast<std::uint32_t>(corner_.size() / 3);
    for (std::uint32_t t = 0; t < triangles; ++t) {
        const std::uint32_t base = 3 * t;
        if (corner_[base] == kCdtInfinite || corner_[base + 1] == kCdtInfinite ||
            corner_[base + 2] == kCdtInfinite) {
            continue;
        }
        int zeros = 0;
        std::uint32_t zero_edge = kNone;
        bool outside = false;
        for (std::uint32_t e = base; e < base + 3 && !outside; ++e) {
            const double o = orient2d(points_[corner_[e]], points_[corner_[cdt_next(e)]], p);
            if (o < 0.0) outside = true;
            if (o == 0.0) {
                ++zeros;
                zero_edge = e;
            }
        }
        if (outside) continue;
        for (std::uint32_t e = base; e < base + 3; ++e) {
            const Point2& q = points_[corner_[e]];
            if (q.x == p.x && q.y == p.y) return {Where::on_vertex, corner_[e]};
        }
        if (zeros == 0) return {Where::inside, t};
        if (zeros == 1) return {Where::on_edge, zero_edge};
    }
    // Outside the hull: any ghost whose hull edge p sees; the flips reach the others.
    for (std::uint32_t t = 0; t < triangles; ++t) {
        const std::uint32_t base = 3 * t;
        for (std::uint32_t g = 0; g < 3; ++g) {
            if (corner_[base + g] != kCdtInfinite) continue;
            const std::uint32_t real = base + (g + 1) % 3;
            if (orient2d(points_[corner_[real]], points_[corner_[cdt_next(real)]], p) > 0.0) {
                return {Where::outside, t};
            }
        }
    }
    cdt_fault("a point lies in no triangle");
}

std::optional<std::uint32_t> ConstrainedDelaunay::insert_checked(const Point2& p) {
    const Location at = locate(p);
    // Returned before add_point, so a duplicate adds no vertex and leaves the triangles as they
    // were.
    if (at.where == Where::on_vertex) return at.handle;
    const std::uint32_t v = add_point(p);
    if (at.where == Where::on_edge) {
        split_edge(at.handle, v);
    } else {
        // Serves inside and outside alike. Splitting the ghost (b, a, infinity) yields the real
        // triangle (b, a, v) and two new ghosts, which moves the hull out to v.
        split_triangle(at.handle, v);
    }
    legalize_around(v);
    return v;
}

// Turns (a, b, c) into (a, b, v) in the old slot plus (b, c, v) and (c, a, v). Twins and flags of
// the two moved outer edges are read first because their slots are reused for spokes. Edge a -> b
// stays in place with its twin and flag.
void ConstrainedDelaunay::split_triangle(std::uint32_t t, std::uint32_t v) {
    const std::uint32_t base = 3 * t;
    const std::uint32_t a = corner_[base], b = corner_[base + 1], c = corner_[base + 2];
    const std::uint32_t o1 = twin_[base + 1], o2 = twin_[base + 2];
    const std::uint8_t f1 = constrained_[base + 1], f2 = constrained_[base + 2];
    const std::uint32_t t1 = new_triangle(b, c, v);
    const std::uint32_t t2 = new_triangle(c, a, v);
    corner_[base + 2] = v;
    constrained_[base + 1] = 0;
    constrained_[base + 2] = 0;
    link(3 * t1, o1);
    constrained_[3 * t1] = f1;
    link(3 * t2, o2);
    constrained_[3 * t2] = f2;
    // The three spokes are paired here. For t = 0 with new triangles 1 and 2 the pairs are 1 and
    // 5, 4 and 8, 7 and 2.
    link(base + 1, 3 * t1 + 2);
    link(3 * t1 + 1, 3 * t2 + 2);
    link(3 * t2 + 1, base + 2);
    set_corner(base, a);
    set_corner(3 * t1, b);
    set_corner(3 * t2, c);
    set_corner(base + 2, v);
    hint_ = t;
    // v is the last corner of each new triangle, so slot 0 is the edge opposite it.
    // legalize_around depends on that layout.
    stack_.push_back(base);
    stack_.push_back(3 * t1);
    stack_.push_back(3 * t2);
}

// Replaces (a, b, c) and (b, a, d) by (b, c, v), (c, a, v), (a, d, v) and (d, b, v). All outer
// twins and flags are saved before any slot is written, since the corners are renumbered to put v
// last wherever e sat in its triangle. On a hull edge, c or d may be the infinite corner.
void ConstrainedDelaunay::split_edge(std::uint32_t e, std::uint32_t v) {
    const std::uint32_t f = twin_[e];
    const std::uint32_t t = e / 3, u = f / 3;
    const std::uint32_t a = corner_[e], b = corner_[cdt_next(e)], c = corner_[cdt_prev(e)];
    const std::uint32_t d = corner_[cdt_prev(f)];
    const std::uint32_t o_bc = twin_[cdt_next(e)], o_ca = twin_[cdt_prev(e)];
    const std::uint32_t o_ad = twin_[cdt_next(f)], o_db = twin_[cdt_prev(f)];
    const std::uint8_t c_bc = constrained_[cdt_next(e)], c_ca = constrained_[cdt_prev(e)];
    const std::uint8_t c_ad = constrained_[cdt_next(f)], c_db = constrained_[cdt_prev(f)];
    const std::uint8_t k = constrained_[e];
    const std::uint32_t n1 = new_triangle(c, a, v);
    const std::uint32_t n2 = new_triangle(d, b, v);
    const std::uint32_t T = 3 * t, U = 3 * u, N = 3 * n1, M = 3 * n2;
    corner_[T] = b;
    corner_[T + 1] = c;
    corner_[T + 2] = v;
    corner_[U] = a;
    corner_[U + 1] = d;
    corner_[U + 2] = v;
    link(T, o_bc);
    constrained_[T] = c_bc;
    link(N, o_ca);
    constrained_[N] = c_ca;
    link(U, o_ad);
    constrained_[U] = c_ad;
    link(M, o_db);
    constrained_[M] = c_db;
    link(T + 1, N + 2);
    constrained_[T + 1] = constrained_[N + 2] = 0;
    link(T + 2, M + 1);
    // Both halves of the split edge inherit its flag k, so a point landing on a constraint leaves
    // it whole as two constrained pieces; the two new spokes to c and d are free.
    constrained_[T + 2] = constrained_[M + 1] = k;
    link(N + 1, U + 2);
    constrained_[N + 1] = constrained_[U + 2] = k;
    link(U + 1, M + 2);
    constrained_[U + 1] = constrained_[M + 2] = 0;
    set_corner(N + 1, a);
    set_corner(T, b);
    set_corner(N, c);
    set_corner(U + 1, d);
    set_corner(T + 2, v);
    hint_ = t;
    stack_.push_back(T);
    stack_.push_back(N);
    stack_.push_back(U);
    stack_.push_back(M);
}

bool ConstrainedDelaunay::in_conflict(std::uint32_t t, const Point2& p) const {
    const std::uint32_t base = 3 * t;
    const std::uint32_t a = corner_[base], b = corner_[base + 1], c = corner_[base + 2];
    if (a != kCdtInfinite && b != kCdtInfinite && c != kCdtInfinite) {
        // Strict, so four points on one circle count as no conflict and cannot be flipped back and
        // forth.
        return incircle(points_[a], points_[b], points_[c], p) > 0.0;
    }
    // A ghost's circle is the open half-plane beyond its hull edge.
    const std::uint32_t g = a == kCdtInfinite ? 0 : b == kCdtInfinite ? 1 : 2;
    const std::uint32_t real = base + (g + 1) % 3;
    // A point exactly on the hull edge's line is no conflict either; a flip there would make a
    // flat triangle.
    return orient2d(points_[corner_[real]], points_[corner_[cdt_next(real)]], p) > 0.0;
}

// Empties the stack filled by the split. Each entry is the edge opposite v in a triangle holding
// v, and a flip replaces one such triangle by two whose outer edges must be tested in turn.
void ConstrainedDelaunay::legalize_around(std::uint32_t v) {
    const Point2 p = points_[v];
    while (!stack_.empty()) {
        const std::uint32_t e = stack_.back();
        stack_.pop_back();
        if (constrained_[e]) continue;
        const std::uint32_t f = twin_[e];
        if (!in_conflict(f / 3, p)) continue;
        flip(e);
        // After the flip both triangles have v last, so slot 0 of each is again the edge opposite
        // v.
        stack_.push_back(3 * (e / 3));
        stack_.push_back(3 * (f / 3));
    }
}

// e runs a -> b in (a, b, p), its twin b -> a in (b, a, d); afterwards the two triangles are
// (a, d, p) and (d, b, p), so p stays the last corner of both.
void ConstrainedDelaunay::flip(std::uint32_t e) {
    const std::uint32_t f = twin_[e];
    const std::uint32_t T = 3 * (e / 3), U = 3 * (f / 3);
    const std::uint32_t a = corner_[e], b = corner_[cdt_next(e)], p = corner_[cdt_prev(e)];
    const std::uint32_t d = corner_[cdt_prev(f)];
    const std::uint32_t o_bp = twin_[cdt_next(e)], o_pa = twin_[cdt_prev(e)];
    const std::uint32_t o_ad = twin_[cdt_next(f)], o_db = twin_[cdt_prev(f)];
    const std::uint8_t c_bp = constrained_[cdt_next(e)], c_pa = constrained_[cdt_prev(e)];
    const std::uint8_t c_ad = constrained_[cdt_next(f)], c_db = constrained_[cdt_prev(f)];
    corner_[T] = a;
    corner_[T + 1] = d;
    corner_[T + 2] = p;
    corner_[U] = d;
    corner_[U + 1] = b;
    corner_[U + 2] = p;
    link(T, o_ad);
    constrained_[T] = c_ad;
    link(T + 1, U + 2);
    constrained_[T + 1] = constrained_[U + 2] = 0;
    link(T + 2, o_pa);
    constrained_[T + 2] = c_pa;
    link(U, o_db);
    constrained_[U] = c_db;
    link(U + 1, o_bp);
    constrained_[U + 1] = c_bp;
    // Any of the four vertices may have had its out_edge_ in a rewritten slot, so all four are set
    // again.
    set_corner(T, a);
    set_corner(U, d);
    set_corner(U + 1, b);
    set_corner(T + 2, p);
}

// Turns counter-clockwise round a: prev(e) comes into a, and its twin leaves a along the next
// spoke. The ghosts close the ring for hull vertices too. Returns the half-edge running a -> b, or
// kNone if b is no neighbour; the cost grows with the number of edges at a.
std::uint32_t ConstrainedDelaunay::find_edge(std::uint32_t a, std::uint32_t b) const {
    const std::uint32_t start = out_edge_[a];
    if (start == kNone) return kNone;
    std::uint32_t e = start;
    for (std::size_t guard = 0; guard <= corner_.size(); ++guard) {
        if (corner_[cdt_next(e)] == b) return e;
        e = twin_[cdt_prev(e)];
        if (e == start) return kNone;
    }
    cdt_fault("the edges round a vertex do not close");
}

std::uint32_t ConstrainedDelaunay::edge_at(std::uint32_t hint, std::uint32_t a,
                                            std::uint32_t b) const {
    // Triangles are not removed, so an old hint is still a valid index; comparing both ends tells
    // whether the slot still holds this edge.
    if (hint != kNone && corner_[hint] == a && corner_[cdt_next(hint)] == b) return hint;
    return find_edge(a, b);
}

std::optional<ConstrainedDelaunay::EdgeRef> ConstrainedDelaunay::edge_between(
    std::uint32_t a, std::uint32_t b) const {
    if (a >= points_.size() || b >= points_.size()) cdt_fault("vertex handle out of range");
    // Before the first triangle exists no two vertices are joined, whatever their positions. The
    // handle returned below names a slot, and later insertions or constraints may put another edge
    // there.
    if (corner_.empty() || a == b) return std::nullopt;
    const std::uint32_t e = find_edge(a, b);
    if (e == kNone) return std::nullopt;
    return EdgeRef{e, constrained_[e] != 0};
}

std::pair<std::uint32_t, std::uint32_t> ConstrainedDelaunay::edge_ends(std::uint32_t e) const {
    if (e >= corner_.size()) cdt_fault("edge handle out of range");
    return {corner_[e], corner_[cdt_next(e)]};
}

// Follows the segment without changing anything. chain receives the vertices it passes through,
// from a to b, and crossed[i] the edges cut between chain[i] and chain[i + 1]. Edges are kept as
// vertex pairs because flips renumber half-edges. On false the two lists are incomplete.
bool ConstrainedDelaunay::trace_segment(std::uint32_t a, std::uint32_t b,
                                        std::vector<std::uint32_t>& chain,
                                        std::vector<Pairs>& crossed) const {
    const Point2 pa = points_[a], pb = points_[b];
    // Signs are taken against the whole segment a -> b in every piece, so passing through a vertex
    // does not shift the line.
    auto side = [&](std::uint32_t v) { return orient2d(pa, pb, points_[v]); };
    auto ahead = [&](std::uint32_t from, std::uint32_t to) {
        const Point2& f = points_[from];
        const Point2& q = points_[to];
        if (pa.x != pb.x) return pb.x > pa.x ? q.x > f.x : q.x < f.x;
        return pb.y > pa.y ? q.y > f.y : q.y < f.y;
    };
    chain.assign(1, a);
    crossed.clear();
    std::uint32_t cur = a;
    for (std::size_t piece = 0; cur != b; ++piece) {
        if (piece > points_.size()) cdt_fault("a constraint trace did not end");
        const std::uint32_t start = out_edge_[cur];
        std::uint32_t e = start, next_vertex = kNone, crossing = kNone;
        for (std::size_t guard = 0;; ++guard) {
            if (guard > corner_.size()) cdt_fault("the edges round a vertex do not close");
            const std::uint32_t c = corner_[cdt_next(e)], d = corner_[cdt_prev(e)];
            // A neighbour on the line and ahead means the piece is already an edge, and its
            // crossed list stays empty. Without the ahead test the trace could turn back to the
            // vertex it came from.
            if (c != kCdtInfinite && side(c) == 0.0 && ahead(cur, c)) {
                next_vertex = c;
                break;
            }
            // With c on the right and d on the left the segment leaves this triangle through the
            // opposite edge c -> d.
            if (c != kCdtInfinite && d != kCdtInfinite && side(c) < 0.0 && side(d) > 0.0) {
                crossing = cdt_next(e);
                break;
            }
            e = twin_[cdt_prev(e)];
            if (e == start) cdt_fault("a constraint leaves its start through no triangle");
        }
        Pairs list;
        if (crossing != kNone) {
            std::uint32_t h = crossing;
            for (std::size_t guard = 0;; ++guard) {
                if (guard > corner_.size()) cdt_fault("a constraint walk did not end");
                // Two constraints may meet at a vertex but not cross, so the trace gives up here.
                if (constrained_[h]) return false;
                list.emplace_back(corner_[h], corner_[cdt_next(h)]);
                const std::uint32_t f = twin_[h];
                const std::uint32_t x = corner_[cdt_prev(f)];
                if (x == kCdtInfinite) cdt_fault("a constraint walk left the hull");
                const double o = side(x);
                if (o == 0.0) {
                    next_vertex = x;
                    break;
                }
                // h runs from the right side to the left side of the segment. If the new vertex x
                // is on the right, the next cut edge is x -> l; if on the left, it is r -> x. Both
                // keep that direction.
                h = o < 0.0 ? cdt_prev(f) : cdt_next(f);
            }
        }
        chain.push_back(next_vertex);
        crossed.push_back(std::move(list));
        cur = next_vertex;
    }
    return true;
}

// Returns the constrained half-edges in order from a to b. There may be several, since vertices on
// the segment divide it. The result is empty when there are no triangles yet or the segment would
// cross an existing constraint.
std::vector<std::uint32_t> ConstrainedDelaunay::try_add_constraint(std::uint32_t a,
                                                                   std::uint32_t b) {
    if (a >= points_.size() || b >= points_.size()) cdt_fault("vertex handle out of range");
    if (a == b) cdt_fault("a constraint needs two distinct vertices");
    if (corner_.empty()) return {};
    std::vector<std::uint32_t> chain;
    std::vector<Pairs> crossed;
    // The whole segment is traced before the first edge is touched, so a refusal at a late piece
    // leaves no partial constraint behind.
    if (!trace_segment(a, b, chain, crossed)) return {};
    faces_current_ = false;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        if (crossed[i].empty()) {
            const std::uint32_t e = find_edge(chain[i], chain[i + 1]);
            if (e == kNone) cdt_fault("a traced constraint piece has no edge");
            constrained_[e] = constrained_[twin_[e]] = 1;
        } else {
            force_segment(a, b, chain[i], chain[i + 1], crossed[i]);
        }
    }
    std::vector<std::uint32_t> edges;
    edges.reserve(chain.size() - 1);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        // Looked up once all pieces are laid, because the flips for a later piece can move the
        // half-edges of an earlier one.
        edges.push_back(find_edge(chain[i], chain[i + 1]));
    }
    return edges;
}

// Lays the piece u -> v by flipping the edges in crossed until none cuts it. a and b supply the
// line for the sign tests, while u and v are the ends of the edge to be made.
void ConstrainedDelaunay::force_segment(std::uint32_t a, std::uint32_t b, std::uint32_t u,
                                        std::uint32_t v, const Pairs& crossed) {
    const Point2 pa = points_[a], pb = points_[b];
    // Each queued edge carries the half-edge it was last seen as; a flip elsewhere may have
    // rewritten that slot, in which case the edge is looked up round its start.
    struct Queued {
        std::uint32_t r, l, hint;
    };
    std::deque<Queued> queue;
    for (const auto& [r, l] : crossed) queue.push_back({r, l, kNone});
    Pairs fresh;
    const std::size_t limit = 64 * (crossed.size() + 1) * (crossed.size() + 1) + 4096;
    for (std::size_t step = 0; !queue.empty(); ++step) {
        if (step > limit) cdt_fault("laying a constraint did not end");
        const Queued q = queue.front();
        queue.pop_front();
        const std::uint32_t r = q.r, l = q.l;
        const std::uint32_t e = edge_at(q.hint, r, l);
        if (e == kNone) cdt_fault("a crossed edge vanished");
        const std::uint32_t x = corner_[cdt_prev(e)], y = corner_[cdt_prev(twin_[e])];
        const double sr = orient2d(points_[x], points_[y], points_[r]);
        const double sl = orient2d(points_[x], points_[y], points_[l]);
        // x and y are the corners opposite the edge on its two sides. A flip is legal if r and l
        // lie strictly on opposite sides of the line x-y; a zero would mean a flat triangle.
        if (!((sr < 0.0 && sl > 0.0) || (sr > 0.0 && sl < 0.0))) {
            queue.push_back({r, l, e});  // not convex yet: its neighbours' flips will make it so
            continue;
        }
        // Must be computed before the flip, which changes twin_[e]. It is the last slot of the
        // twin's triangle, where flip writes the new diagonal.
        const std::uint32_t diagonal = 3 * (twin_[e] / 3) + 2;  // x -> y once flipped
        flip(e);
        const double sx = orient2d(pa, pb, points_[x]), sy = orient2d(pa, pb, points_[y]);
        // The new diagonal may still cut the segment and then waits for another turn. If x or y is
        // an end of the piece its sign is zero, so the edge counts as not crossing.
        if ((sx < 0.0 && sy > 0.0) || (sx > 0.0 && sy < 0.0)) {
            queue.push_back({x, y, diagonal});
        } else {
            fresh.emplace_back(x, y);
        }
    }
    const std::uint32_t e = find_edge(u, v);
    if (e == kNone) cdt_fault("a laid constraint has no edge");
    // Flagged before restore_delaunay runs: the piece itself is among the fresh edges, and without
    // the flag it could be flipped away again.
    constrained_[e] = constrained_[twin_[e]] = 1;
    restore_delaunay(std::move(fresh));
}

// Works on vertex pairs, which survive the renumbering of half-edges by flips. A pair that is no
// longer an edge was flipped away earlier and is skipped.
void ConstrainedDelaunay::restore_delaunay(Pairs edges) {
    while (!edges.empty()) {
        const auto [p, q] = edges.back();
        edges.pop_back();
        const std::uint32_t e = find_edge(p, q);
        if (e == kNone || constrained_[e]) continue;
        const std::uint32_t c = corner_[cdt_prev(e)], d = corner_[cdt_prev(twin_[e])];
        // A hull edge has a ghost on one side and so no quadrilateral to flip.
        if (c == kCdtInfinite || d == kCdtInfinite) continue;
        // Flips if d lies strictly inside the circle through p, q and c, which also makes the
        // quadrilateral convex, so no separate test is needed. Points on the circle are left
        // alone, which lets the loop end.
        if (incircle(points_[p], points_[q], points_[c], points_[d]) <= 0.0) continue;
        flip(e);
        // The four sides of the flipped quadrilateral have a new triangle beside them and may have
        // stopped being Delaunay.
        edges.emplace_back(p, d);
        edges.emplace_back(d, q);
        edges.emplace_back(q, c);
        edges.emplace_back(c, p);
    }
}

// Numbers the real triangles from 1 in slot order and gives all ghosts face 0, the outside. If
// triangles 0 and 2 are real and 1 is a ghost, they become faces 1 and 2 and the result is 3, face
// 0 included.
std::uint32_t ConstrainedDelaunay::face_count() {
    const std::size_t n = corner_.size() / 3;
    face_of_triangle_.assign(n, 0);
    triangle_of_face_.assign(1, kNone);
    for (std::size_t t = 0; t < n; ++t) {
        if (corner_[3 * t] == kCdtInfinite || corner_[3 * t + 1] == kCdtInfinite ||
            corner_[3 * t + 2] == kCdtInfinite) {
            continue;
        }
        face_of_triangle_[t] = static_cast<std::uint32_t>(triangle_of_face_.size());
        triangle_of_face_.push_back(static_cast<std::uint32_t>(t));
    }
    // face_edge and face_corners fault until this is set, and insertions and newly laid
    // constraints clear it.
    faces_current_ = true;
    return static_cast<std::uint32_t>(triangle_of_face_.size());
}

ConstrainedDelaunay::FaceEdge ConstrainedDelaunay::face_edge(std::uint32_t f, int i) const {
    if (!faces_current_ || f == 0 || f >= triangle_of_face_.size() || i < 0 || i > 2) {
        cdt_fault("face or edge outside the current numbering");
    }
    const std::uint32_t e = 3 * triangle_of_face_[f] + static_cast<std::uint32_t>(i);
    // Edge i runs from corner i to the next corner. The face reported is the one across it, 0 when
    // the edge lies on the hull.
    return {face_of_triangle_[twin_[e] / 3], constrained_[e] != 0};
}

std::array<std::uint32_t, 3> ConstrainedDelaunay::face_corners(std::uint32_t f) const {
    if (!faces_current_ || f == 0 || f >= triangle_of_face_.size()) {
        cdt_fault("face outside the current numbering");
    }
    const std::uint32_t base = 3 * triangle_of_face_[f];
    // Numbered faces contain no infinite corner, so these are three vertex handles in
    // counter-clockwise order.
    return {corner_[base], corner_[base + 1], corner_[base + 2]};
}

}  // namespace quillmont
