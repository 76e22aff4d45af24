/*
 * Cuts a face's outer ring wherever it runs along the same 3D segment once each way, and sorts the
 * resulting loops into face pieces and holes. Slits are matched on exact point bits in 3D, while
 * turning sense, thickness and containment are judged in the parameters. Each cut yields two
 * shorter rings that are searched again, until no ring has a slit left. Holes are handed out last,
 * once the set of outer rings is known.
 */
#include "quillmont-brep/faces/slits.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "quillmont-brep/faces/loop_reading.hpp"

namespace quillmont {

namespace slits_detail {

// uv[i] and world[i] are the same ring point, so both lists must keep equal length and order.
struct Ring {
    std::vector<Point2> uv;
    std::vector<Vec3> world;
};

struct DirectedSegment {
    PointBits a, b;
    friend bool operator==(const DirectedSegment&, const DirectedSegment&) = default;
};
struct DirectedSegmentHash {
    FaceKeyHash hash;
    // The multiplier makes the order of the ends count: with a plain xor, a segment and its
    // reverse, the very pair looked up here, would always collide.
    std::size_t operator()(const DirectedSegment& s) const {
        return detail::mix64(hash(s.a) ^ (hash(s.b) * 0x9E3779B97F4A7C15ull));
    }
};

// Positions a, a + 1, ... up to b (exclusive), modulo the ring's length.
Ring ring_slice(const Ring& r, std::size_t a, std::size_t b) {
    Ring out;
    const std::size_t n = r.uv.size();
    // Equal positions give an empty slice, not the whole ring.
    for (std::size_t i = a % n; i != b % n; i = (i + 1) % n) {
        out.uv.push_back(r.uv[i]);
        out.world.push_back(r.world[i]);
    }
    return out;
}

// The first slit (j, k): segment j runs from a to b, segment k from b back to a.
std::optional<std::pair<std::size_t, std::size_t>> find_slit(const Ring& r, const WeldClosure& per,
                                                             const WeldedPoints& welded) {
    const std::size_t n = r.uv.size();
    if (n < 6 || r.world.size() != n || welded.empty()) return std::nullopt;
    // A directed segment that occurs twice keeps its last position.
    std::unordered_map<DirectedSegment, std::size_t, DirectedSegmentHash> index;
    for (std::size_t j = 0; j < n; ++j)
        index[{point_bits(r.world[j]), point_bits(r.world[(j + 1) % n])}] = j;
    for (std::size_t j = 0; j < n; ++j) {
        const PointBits a = point_bits(r.world[j]), b = point_bits(r.world[(j + 1) % n]);
        // Both ends must be welded points; a ring that doubles back on points of its own is left
        // uncut.
        if (a == b || !welded.contains(a) || !welded.contains(b)) continue;
        const auto it = index.find({b, a});
        if (it == index.end()) continue;
        const std::size_t k = it->second, i1 = (j + 1) % n, i2 = (k + 1) % n;
        // Each side of the cut must keep at least 3 points. With n = 10, j = 2, k = 7 the slices
        // are 3..6 and 8, 9, 0, 1, four points each.
        if ((n + k - i1) % n < 3 || (n + j - i2) % n < 3) continue;
        const auto apart = [&](const Point2& p, const Point2& q) {
            return (per.closed_u && std::fabs(p.x - q.x) >= 0.5 * per.span_u) ||
                   (per.closed_v && std::fabs(p.y - q.y) >= 0.5 * per.span_v);
        };
        // The two visits to an end must also be near in the parameters. On a surface closed in u
        // with span 6.28, visits at u = 0 and u = 6.28 are the two sides of the seam, not a slit.
        if (apart(r.uv[j], r.uv[i2]) || apart(r.uv[i1], r.uv[k])) continue;
        return std::pair{j, k};
    }
    return std::nullopt;
}

bool ring_contains(std::span<const Point2> ring, const Point2& p) {
    bool inside = false;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const Point2& a = ring[i];
        const Point2& b = ring[(i + 1) % n];
        // The first test skips level segments, so the division is never by zero.
        if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

}  // namespace slits_detail

// Returns the smaller extent first, measured along the main axis of the points' scatter and across
// it. Fewer than two points, or a scatter that is not finite, give {0, 0}.
std::pair<double, double> uv_principal_extents(std::span<const Point2> q) {
    if (q.size() < 2) return {0.0, 0.0};
    Point2 c{0, 0};
    for (const Point2& p : q) c = c + p;
    c = c * (1.0 / static_cast<double>(q.size()));
    double sxx = 0, syy = 0, sxy = 0;
    for (const Point2& p : q) {
        sxx += (p.x - c.x) * (p.x - c.x);
        syy += (p.y - c.y) * (p.y - c.y);
        sxy += (p.x - c.x) * (p.y - c.y);
    }
    Point2 d;
    if (sxy == 0.0) {
        d = sxx >= syy ? Point2{1, 0} : Point2{0, 1};
    } else {
        const double h = (sxx - syy) / 2;
        const double lambda = (sxx + syy) / 2 + std::sqrt(h * h + sxy * sxy);
        // Eigenvector of the larger eigenvalue: sxx = syy = 2, sxy = 1 gives lambda = 3 and
        // direction (1, 1). With sxy = 0 it could be the zero vector, hence the separate case
        // above.
        d = {lambda - syy, sxy};
    }
    const double len = std::hypot(d.x, d.y);
    if (!std::isfinite(len) || !(len > 0.0)) return {0.0, 0.0};
    d = d * (1.0 / len);
    double amin = std::numeric_limits<double>::infinity(), amax = -amin, bmin = amin, bmax = -amin;
    for (const Point2& p : q) {
        const Point2 r = p - c;
        const double a = r.x * d.x + r.y * d.y, b = r.y * d.x - r.x * d.y;
        amin = std::min(amin, a);
        amax = std::max(amax, a);
        bmin = std::min(bmin, b);
        bmax = std::max(bmax, b);
    }
    const double e1 = amax - amin, e2 = bmax - bmin;
    return {std::min(e1, e2), std::max(e1, e2)};
}

std::vector<FacePiece> split_piece_at_slits(FacePiece piece, const WeldClosure& periodicity,
                                            const WeldedPoints& welded) {
    using namespace slits_detail;
    // Taken before the ring is moved out; its sign is the reference for sorting the loops below.
    const double area = ring_signed_area(piece.outer);
    std::vector<Ring> stack{{std::move(piece.outer), std::move(piece.outer_points)}};
    std::vector<Ring> finished;
    while (!stack.empty()) {
        Ring r = std::move(stack.back());
        stack.pop_back();
        const auto slit = find_slit(r, periodicity, welded);
        if (!slit) {
            finished.push_back(std::move(r));
            continue;
        }
        const auto [j, k] = *slit;
        const std::size_t n = r.uv.size();
        // Positions j and k are left out, being second copies of a and b. The two slices hold n -
        // 2 points together, so the loop must end.
        stack.push_back(ring_slice(r, (j + 1) % n, k));
        stack.push_back(ring_slice(r, (k + 1) % n, j));
    }
    std::vector<FacePiece> out;
    if (finished.size() == 1) {
        piece.outer = std::move(finished[0].uv);
        piece.outer_points = std::move(finished[0].world);
        out.push_back(std::move(piece));
        return out;
    }
    std::vector<Ring> holes;
    for (Ring& r : finished) {
        const auto [thick, len] = uv_principal_extents(r.uv);
        // A loop too thin for its area sign to mean much becomes a piece, as does one turning like
        // the original ring; only a loop turning the other way is a hole.
        if (thick < 1e-6 * std::max(len, 1e-300) || ring_signed_area(r.uv) * area >= 0.0) {
            out.push_back({std::move(r.uv), std::move(r.world), {}, {}});
        } else {
            holes.push_back(std::move(r));
        }
    }
    // No loop can carry the holes, so the caller gets an empty list.
    if (out.empty()) return out;
    for (std::size_t h = 0; h < std::min(piece.holes.size(), piece.hole_points.size()); ++h)
        holes.push_back({std::move(piece.holes[h]), std::move(piece.hole_points[h])});
    for (Ring& h : holes) {
        std::size_t target = out.size();
        for (std::size_t p = 0; p < out.size() && target == out.size(); ++p) {
            for (const Point2& q : h.uv) {
                if (ring_contains(out[p].outer, q)) {
                    target = p;
                    break;
                }
            }
        }
        // No outer ring contains a point of the hole: it goes to the piece of largest area, the
        // later one on a tie.
        if (target == out.size()) {
            target = 0;
            double best = -1.0;
            for (std::size_t p = 0; p < out.size(); ++p) {
                const double a = std::fabs(ring_signed_area(out[p].outer));
                if (a >= best) {
                    best = a;
                    target = p;
                }
            }
        }
        out[target].holes.push_back(std::move(h.uv));
        out[target].hole_points.push_back(std::move(h.world));
    }
    return out;
}

}  // namespace quillmont
