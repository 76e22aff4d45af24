/*
 * Flattens the loops of a plane face into the plane's own axes and compares two sets of them.
 * loop_layout drops repeated points, turns away slivers and loops whose sides cross or come too
 * near, and only then records signed areas and a nesting table. same_loop_layout runs it on both
 * sets with one tolerance taken from the old loops, so both are judged on the same scale. Old
 * loops that give no layout count as a match, new ones that give none count as a change.
 */
#include "quillmont-anvilcrest/round/loop_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include "quillmont-anvilcrest/round/round_common.hpp"

namespace quillmont::anvilcrest {
namespace loop_check_detail {
using namespace round_detail;

std::vector<std::vector<Point2>> in_plane(const std::vector<std::vector<Vec3>>& loops,
                                          const Frame& f) {
    std::vector<std::vector<Point2>> out;
    out.reserve(loops.size());
    for (const auto& loop : loops) {
        auto& o = out.emplace_back();
        o.reserve(loop.size());
        for (const Vec3& p : loop)
            o.push_back({dot(p - f.origin, f.x_axis), dot(p - f.origin, f.y_axis)});
    }
    return out;
}

// The sign by the sign bit; NaN stays NaN so that it matches nothing.
double sign_of(double v) {
    if (std::isnan(v)) return v;
    // Zero takes the sign of its sign bit, so a product of two signs is 1, -1 or NaN and not 0.
    return std::signbit(v) ? -1.0 : 1.0;
}

double cross2(const Point2& a, const Point2& b) {
    return a.x * b.y - a.y * b.x;
}

double point_segment(const Point2& p, const Point2& a, const Point2& b) {
    const Point2 d = b - a;
    const double dd = dot(d, d);
    double t = dd > 0.0 ? dot(p - a, d) / dd : 0.0;
    // Holds the foot on the segment: for a = (0,0), b = (4,0), p = (6,0), t = 1.5 becomes 1 and
    // the distance is 2.
    t = std::clamp(t, 0.0, 1.0);
    const Point2 foot{a.x + t * d.x, a.y + t * d.y};
    return distance(p, foot);
}

}  // namespace loop_check_detail

std::optional<LoopLayout> loop_layout(const std::vector<std::vector<Point2>>& loops, double tol,
                                      double diag) {
    using namespace loop_check_detail;
    std::vector<std::vector<Point2>> clean;
    for (const auto& loop : loops) {
        auto& c = clean.emplace_back();
        for (const Point2& p : loop) {
            // Measured from the last point kept, so a run of tiny steps still adds a point once it
            // has moved more than tol.
            if (c.empty() || distance(p, c.back()) > tol) c.push_back(p);
        }
        while (c.size() > 1 && distance(c.back(), c.front()) <= tol) c.pop_back();
    }
    LoopLayout layout;
    for (const auto& c : clean) {
        double a = 0.0;
        // Twice the signed area, positive when counterclockwise: the unit square from (0,0) sums 0
        // + 1 + 1 + 0 = 2, halved to 1.
        for (std::size_t i = 0; i < c.size(); ++i) a += cross2(c[i], c[(i + 1) % c.size()]);
        layout.areas.push_back(0.5 * a);
    }
    for (std::size_t i = 0; i < clean.size(); ++i) {
        // The negated test also turns away a NaN area.
        if (clean[i].size() < 3 || !(std::abs(layout.areas[i]) > tol * diag)) return std::nullopt;
    }
    struct Seg {
        std::size_t loop, index, count;
        Point2 a, b;
    };
    std::vector<Seg> segs;
    for (std::size_t l = 0; l < clean.size(); ++l) {
        const std::size_t n = clean[l].size();
        for (std::size_t a = 0; a < n; ++a)
            segs.push_back({l, a, n, clean[l][a], clean[l][(a + 1) % n]});
    }
    for (std::size_t s = 0; s < segs.size(); ++s) {
        for (std::size_t t = s + 1; t < segs.size(); ++t) {
            const Seg& x = segs[s];
            const Seg& y = segs[t];
            // Neighbouring sides share an end point and would fail the distance test; the second
            // case pairs the first side with the closing one.
            if (x.loop == y.loop &&
                (y.index == x.index + 1 || (x.index == 0 && y.index == x.count - 1)))
                continue;
            const double c1 = sign_of(cross2(x.b - x.a, y.a - x.a));
            const double c2 = sign_of(cross2(x.b - x.a, y.b - x.a));
            const double c3 = sign_of(cross2(y.b - y.a, x.a - y.a));
            const double c4 = sign_of(cross2(y.b - y.a, x.b - y.a));
            // In a true crossing both products are -1. The distances below look only at end
            // points, so they would miss two long sides crossing in their middles.
            if (!(c1 * c2 >= 0.0) && !(c3 * c4 >= 0.0)) return std::nullopt;
            // fmin passes over NaN, so d stays NaN only if all four distances are, and the test
            // below then rejects.
            double d = std::numeric_limits<double>::quiet_NaN();
            for (const double e : {point_segment(x.a, y.a, y.b), point_segment(x.b, y.a, y.b),
                                   point_segment(y.a, x.a, x.b), point_segment(y.b, x.a, x.b)})
                d = std::fmin(d, e);
            if (!(d > tol)) return std::nullopt;
        }
    }
    for (std::size_t i = 0; i < clean.size(); ++i) {
        auto& row = layout.nesting.emplace_back(clean.size(), 0);
        // One point speaks for the whole loop, because by now no sides cross or touch.
        const Point2 p = clean[i][0];
        for (std::size_t m = 0; m < clean.size(); ++m) {
            if (m == i) continue;
            bool in = false;
            const auto& q = clean[m];
            for (std::size_t j = 0; j < q.size(); ++j) {
                const Point2& a = q[j];
                const Point2& b = q[(j + 1) % q.size()];
                // Counts crossings of a ray towards +x. The uneven comparison counts a corner on
                // the ray once and keeps b.y - a.y from being zero.
                if ((p.y < a.y) != (p.y < b.y) &&
                    p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y))
                    in = !in;
            }
            row[m] = in ? 1 : 0;
        }
    }
    return layout;
}

bool same_loop_layout(const Frame& plane, const std::vector<std::vector<Vec3>>& old_loops,
                      const std::vector<std::vector<Vec3>>& new_loops) {
    using namespace loop_check_detail;
    const auto a2 = in_plane(old_loops, plane);
    const auto b2 = in_plane(new_loops, plane);
    double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    for (const auto& l : a2) {
        for (const Point2& p : l) {
            lo_x = std::fmin(lo_x, p.x);
            lo_y = std::fmin(lo_y, p.y);
            hi_x = std::fmax(hi_x, p.x);
            hi_y = std::fmax(hi_y, p.y);
        }
    }
    const double d2 = (hi_x - lo_x) * (hi_x - lo_x) + (hi_y - lo_y) * (hi_y - lo_y);
    if (!(d2 > 0.0) || a2.size() != b2.size()) return true;
    const double diag = std::sqrt(d2);
    const double tol = 1e-9 * diag;
    const auto a = loop_layout(a2, tol, diag);
    if (!a) return true;
    const auto b = loop_layout(b2, tol, diag);
    if (!b) return false;
    for (std::size_t i = 0; i < std::min(a->areas.size(), b->areas.size()); ++i) {
        // Loops are matched by position, so both sets must list them in the same order.
        if (!(sign_of(a->areas[i]) == sign_of(b->areas[i]))) return false;
    }
    return a->nesting == b->nesting;
}

}  // namespace quillmont::anvilcrest
