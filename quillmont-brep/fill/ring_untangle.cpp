#include "quillmont-brep/fill/ring_untangle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "quillmont-brep/fill/predicates.hpp"

namespace quillmont {

namespace {

// Grid entries and pair tests per segment beyond which a loop counts as too tangled to index.
constexpr std::size_t kEntriesPerSegment = 32;
constexpr std::size_t kTestsPerSegment = 256;
// Rounds of mirrors per loop.
constexpr int kRounds = 4;

bool opposite(double a, double b) {
    return (a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0);
}

bool cross_properly(const Point2& a, const Point2& b, const Point2& c, const Point2& d) {
    return opposite(orient2d(a, b, c), orient2d(a, b, d)) &&
           opposite(orient2d(c, d, a), orient2d(c, d, b));
}

// One way to undo a crossing: mirror the points of a run across a side's line.
struct Mirror {
    std::size_t side = 0;  // the segment whose line the points are mirrored across
    std::vector<std::pair<std::uint64_t, Point2>> moves;
    double moved = std::numeric_limits<double>::infinity();
};

// The points of the run first..last (positions, wrapping) that lie on the side of `side`'s
// line where `ref` lies, mirrored across that line; none when one is beyond reach.
std::optional<Mirror> mirror_run(std::span<const std::uint64_t> loop,
                                 std::span<const Point2> points, std::size_t side,
                                 std::size_t first, std::size_t count, std::size_t ref,
                                 const StrayReach& within_reach) {
    const std::size_t n = loop.size();
    const Point2 a = points[loop[side]], b = points[loop[(side + 1) % n]];
    const double sense = orient2d(a, b, points[loop[ref]]);
    const Point2 e = b - a;
    const double ee = e.x * e.x + e.y * e.y;
    if (!(ee > 0.0) || sense == 0.0) return std::nullopt;
    Mirror m;
    m.side = side;
    m.moved = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t i = loop[(first + k) % n];
        const Point2 p = points[i];
        const double o = orient2d(a, b, p);
        if (o == 0.0 || (o > 0.0) != (sense > 0.0)) continue;
        const Point2 d = p - a;
        const double t = (d.x * e.x + d.y * e.y) / ee;
        const Point2 foot{a.x + t * e.x, a.y + t * e.y};
        const Point2 to{2.0 * foot.x - p.x, 2.0 * foot.y - p.y};
        if (!opposite(sense, orient2d(a, b, to)) || !within_reach(i, to)) return std::nullopt;
        m.moved += std::hypot(to.x - p.x, to.y - p.y);
        m.moves.emplace_back(i, to);
    }
    if (m.moves.empty()) return std::nullopt;
    return m;
}

// Undoes the crossing of segments s < t when a short run strays past one of them.
bool undo_crossing(std::span<const std::uint64_t> loop, std::vector<Point2>& points, std::size_t s,
                   std::size_t t, const StrayReach& within_reach) {
    const std::size_t n = loop.size();
    const auto at = [&](std::size_t k) { return points[loop[k % n]]; };
    if (!cross_properly(at(s), at(s + 1), at(t), at(t + 1))) return false;
    // The runs between the two sides: s+1..t and t+1..s (wrapping); only the shorter moves.
    const std::size_t inner = t - s, outer = n - inner;
    std::optional<Mirror> best;
    const auto consider = [&](std::optional<Mirror> m) {
        if (m && (!best || m->moved < best->moved)) best = std::move(m);
    };
    if (inner <= outer) {
        consider(mirror_run(loop, points, s, s + 1, inner, t, within_reach));
        consider(mirror_run(loop, points, t, s + 1, inner, s + 1, within_reach));
    }
    if (outer <= inner) {
        consider(mirror_run(loop, points, s, t + 1, outer, (t + 1) % n, within_reach));
        consider(mirror_run(loop, points, t, t + 1, outer, s, within_reach));
    }
    if (!best) return false;
    for (const auto& [i, to] : best->moves) points[i] = to;
    return true;
}

}  // namespace

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> loop_crossings(
    std::span<const std::uint64_t> loop, std::span<const Point2> points) {
    const std::size_t n = loop.size();
    if (n < 4) return std::vector<std::pair<std::size_t, std::size_t>>{};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const std::uint64_t i : loop) {
        const Point2 p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    const auto side = static_cast<std::size_t>(
        std::clamp(std::ceil(std::sqrt(static_cast<double>(n))), 1.0, 1024.0));
    // A span that overflows, or one so narrow that its scale does, puts the whole loop in one
    // column: the bins only spare tests, and a product of infinity and zero would bin nothing.
    const auto scale_of = [side](double lo, double hi) {
        const double scale = side / (hi - lo);
        return hi > lo && std::isfinite(hi - lo) && std::isfinite(scale) ? scale : 0.0;
    };
    const double sx = scale_of(x0, x1), sy = scale_of(y0, y1);
    // A zero scale is one column even where the offset from the low end overflows.
    const auto cell = [side](double v, double lo, double scale) {
        if (scale == 0.0) return std::size_t{0};
        return std::min(static_cast<std::size_t>((v - lo) * scale), side - 1);
    };
    std::vector<std::pair<std::size_t, std::size_t>> entries;  // (cell, segment)
    for (std::size_t k = 0; k < n; ++k) {
        const Point2 a = points[loop[k]], b = points[loop[(k + 1) % n]];
        const std::size_t i0 = cell(std::min(a.x, b.x), x0, sx),
                          i1 = cell(std::max(a.x, b.x), x0, sx);
        const std::size_t j0 = cell(std::min(a.y, b.y), y0, sy),
                          j1 = cell(std::max(a.y, b.y), y0, sy);
        if ((i1 - i0 + 1) * (j1 - j0 + 1) + entries.size() > kEntriesPerSegment * n)
            return std::nullopt;
        for (std::size_t i = i0; i <= i1; ++i)
            for (std::size_t j = j0; j <= j1; ++j) entries.emplace_back(i * side + j, k);
    }
    std::sort(entries.begin(), entries.end());
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t tests = 0;
    for (std::size_t r = 0; r < entries.size();) {
        std::size_t e = r;
        while (e < entries.size() && entries[e].first == entries[r].first) ++e;
        for (std::size_t p = r; p < e; ++p) {
            for (std::size_t q = p + 1; q < e; ++q) {
                const std::size_t s = entries[p].second, t = entries[q].second;
                if (t == s + 1 || (s == 0 && t == n - 1)) continue;
                if (++tests > kTestsPerSegment * n) return std::nullopt;
                if (cross_properly(points[loop[s]], points[loop[(s + 1) % n]], points[loop[t]],
                                   points[loop[(t + 1) % n]]))
                    out.emplace_back(s, t);
            }
        }
        r = e;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool untangle_loop_strays(std::vector<Point2>& points,
                          std::span<const std::vector<std::uint64_t>> loops,
                          const StrayReach& within_reach) {
    bool any = false;
    for (const auto& loop : loops) {
        auto crossings = loop_crossings(loop, points);
        if (!crossings || crossings->empty()) continue;
        std::vector<Point2> before;
        before.reserve(loop.size());
        for (const std::uint64_t i : loop) before.push_back(points[i]);
        for (int round = 0; round < kRounds && crossings && !crossings->empty(); ++round) {
            bool moved = false;
            for (const auto& [s, t] : *crossings)
                moved |= undo_crossing(loop, points, s, t, within_reach);
            if (!moved) break;
            crossings = loop_crossings(loop, points);
        }
        // A loop that still crosses itself is tangled for real: the filler sees it as it was.
        if (crossings && crossings->empty()) {
            any = true;
        } else {
            for (std::size_t k = 0; k < loop.size(); ++k) points[loop[k]] = before[k];
        }
    }
    return any;
}

}  // namespace quillmont
