/*
 * Handles polylines in the parameter plane of surfaces where a coordinate repeats with a period.
 * Two functions rewrite points in place by whole periods; the rest only compute an answer, and
 * nothing is kept between calls. shift_polyline_near takes the mean of its target, so a target
 * that jumps at the seam has to be made continuous first, as unwrap_uv_coordinate does. When the
 * reference is wider than a period, its centred shift is only a first guess that
 * enclosing_period_shift may replace.
 */
#include "quillmont-brep/edges/periodic_seams.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-brep/fill/triangulate_rings.hpp"
#include "quillmont-brep/params/total_order.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

double& coordinate_of(Point2& p, UvCoordinate c) {
    return c == UvCoordinate::U ? p.x : p.y;
}
double coordinate_of(const Point2& p, UvCoordinate c) {
    return c == UvCoordinate::U ? p.x : p.y;
}

struct SeamSegment {
    Point2 p0;
    Point2 p1;
};

// Positive when q lies left of the direction p0 to p1, negative when right, zero on the line. From
// (0,0) to (2,0), the point (1,3) gives 2 * 3 = 6.
double seam_cross(const SeamSegment& s, const Point2& q) {
    return (s.p1.x - s.p0.x) * (q.y - s.p0.y) - (s.p1.y - s.p0.y) * (q.x - s.p0.x);
}

bool seam_segments_touch(const SeamSegment& a, const SeamSegment& b) {
    // Segments on one line give zero for all four cross products, so only this box test tells
    // apart those that lie clear of each other.
    if (max_num(a.p0.x, a.p1.x) < min_num(b.p0.x, b.p1.x) ||
        max_num(b.p0.x, b.p1.x) < min_num(a.p0.x, a.p1.x) ||
        max_num(a.p0.y, a.p1.y) < min_num(b.p0.y, b.p1.y) ||
        max_num(b.p0.y, b.p1.y) < min_num(a.p0.y, a.p1.y)) {
        return false;
    }
    return seam_cross(a, b.p0) * seam_cross(a, b.p1) <= 0.0 &&
           seam_cross(b, a.p0) * seam_cross(b, a.p1) <= 0.0;
}

// Keeps whole segments that reach into the height band, without clipping them. The last point is
// not joined to the first, so a closed loop has to repeat its first point.
std::vector<SeamSegment> band_segments(std::span<const Point2> loop, double lo, double hi) {
    std::vector<SeamSegment> out;
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
        const double v0 = min_num(loop[i].y, loop[i + 1].y);
        const double v1 = max_num(loop[i].y, loop[i + 1].y);
        if (v1 >= lo && v0 <= hi) out.push_back({loop[i], loop[i + 1]});
    }
    return out;
}

}  // namespace

void unwrap_uv_coordinate(std::span<Point2> points, UvCoordinate coordinate, double period) {
    if (!(period > 0.0) || points.size() < 2) return;
    // The order matters, as each point is compared with a predecessor already moved. With period
    // 1, the values 0.9, 0.1, 0.3 become 0.9, 1.1, 1.3.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double prev = coordinate_of(points[i - 1], coordinate);
        double& c = coordinate_of(points[i], coordinate);
        c -= std::round((c - prev) / period) * period;
    }
}

void shift_polyline_near(std::span<const Point2> reference, std::span<Point2> target,
                         UvCoordinate coordinate, double period) {
    if (target.empty() || reference.empty() || !(period > 0.0) || !std::isfinite(period)) return;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const Point2& p : reference) {
        lo = min_num(lo, coordinate_of(p, coordinate));
        hi = max_num(hi, coordinate_of(p, coordinate));
    }
    double sum = -0.0;
    for (const Point2& p : target) sum += coordinate_of(p, coordinate);
    const double mean = sum / static_cast<double>(target.size());
    // For a reference from 5 to 7, a target mean of 0.4 and period 2, 5.6 / 2 = 2.8 rounds to 3,
    // and the target moves by 6.
    double k = std::round(((lo + hi) * 0.5 - mean) / period);
    if (hi - lo > period) k = enclosing_period_shift(reference, target, coordinate, period, k);
    if (k == 0.0) return;
    for (Point2& p : target) coordinate_of(p, coordinate) += k * period;
}

double enclosing_period_shift(std::span<const Point2> ring, std::span<const Point2> target,
                              UvCoordinate coordinate, double period, double k) {
    // At most 64 target points are tried against the ring, so that the work stays linear in
    // the ring however long both are.
    const std::size_t stride = std::max<std::size_t>(1, target.size() / 64);
    // Counted with the same stride as in enclosed, so that equality with best means no sampled
    // point lies outside.
    std::size_t tried = 0;
    for (std::size_t i = 0; i < target.size(); i += stride) ++tried;
    const auto enclosed = [&](double shift) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < target.size(); i += stride) {
            Point2 p = target[i];
            coordinate_of(p, coordinate) += shift;
            if (point_in_rings(p.x, p.y, ring, {})) ++n;
        }
        return n;
    };
    std::size_t best = enclosed(k * period);
    if (best == tried || !(period > 0.0) || !std::isfinite(period)) return k;
    double rlo = INFINITY, rhi = -INFINITY, tlo = INFINITY, thi = -INFINITY;
    for (const Point2& p : ring) {
        rlo = min_num(rlo, coordinate_of(p, coordinate));
        rhi = max_num(rhi, coordinate_of(p, coordinate));
    }
    for (const Point2& p : target) {
        tlo = min_num(tlo, coordinate_of(p, coordinate));
        thi = max_num(thi, coordinate_of(p, coordinate));
    }
    // The lowest and highest shifts that keep the target in range. A ring from 0 to 12, a target
    // from 1 to 2 and period 5 give 0 to 2. When none fits, first exceeds last and k stands.
    const double first = std::ceil((rlo - tlo) / period), last = std::floor((rhi - thi) / period);
    // Each candidate costs a pass over the ring for each sampled point, so more than 17 candidates
    // are not tried.
    if (!std::isfinite(first) || !std::isfinite(last) || last - first > 16.0) return k;
    double chosen = k;
    for (double j = first; j <= last; j += 1.0) {
        if (j == k) continue;
        const std::size_t n = enclosed(j * period);
        if (n > best) {
            best = n;
            chosen = j;
        }
    }
    return chosen;
}

std::optional<double> free_seam_position(std::span<const std::pair<double, double>> intervals,
                                         double period) {
    if (intervals.empty() || !(period > 0.0) || !std::isfinite(period)) return std::nullopt;
    std::vector<std::pair<double, double>> work(intervals.begin(), intervals.end());
    // Start and end move together, so the length is kept and an end may pass the period: with
    // period 10, (-2, 1) becomes (8, 11).
    for (auto& [start, end] : work) {
        const double k = std::floor(start / period);
        start -= k * period;
        end -= k * period;
    }
    std::stable_sort(work.begin(), work.end(),
                     [](const auto& x, const auto& y) { return f64_total_less(x.first, y.first); });
    double running = max_num(work[0].second, -std::numeric_limits<double>::max());
    const double first_next = work.size() > 1 ? work[1].first : work[0].first + period;
    double best_gap = first_next - running;
    double best_position = running;
    for (std::size_t j = 1; j < work.size(); ++j) {
        // The furthest end so far, so that a short interval nested in an earlier one opens no
        // false gap.
        running = max_num(running, work[j].second);
        // After the last interval the gap runs to the first start one period on. With period 10,
        // (1, 3) and (4, 8) leave gaps of 1 and 11 - 8 = 3, and the result is 9.5.
        const double next = j + 1 < work.size() ? work[j + 1].first : work[0].first + period;
        const double gap = next - running;
        if (gap > best_gap + 1e-9 * period) {
            best_gap = gap;
            best_position = running;
        }
    }
    if (!(best_gap > 1e-6 * period)) return std::nullopt;
    double r = std::fmod(best_position + best_gap * 0.5, period);
    if (r < 0.0) r += period;
    return r;
}

bool period_loops_interfere(std::span<const Point2> a, std::span<const Point2> b, double period) {
    double hi_a = -std::numeric_limits<double>::max();
    for (const Point2& p : a) hi_a = max_num(hi_a, p.y);
    double lo_b = std::numeric_limits<double>::max();
    for (const Point2& p : b) lo_b = min_num(lo_b, p.y);
    // Empty loops end here too, because the starting extremes already meet the test.
    if (lo_b >= hi_a) return false;

    const std::vector<SeamSegment> band_a = band_segments(a, lo_b, hi_a);
    const std::vector<SeamSegment> band_b = band_segments(b, lo_b, hi_a);
    // With period 10, a part of b at u 9.9 is also tried at -0.1, beside a part of a at 0.1.
    const double shifts[3] = {-period, 0.0, period};
    for (const double shift : shifts) {
        for (const SeamSegment& sa : band_a) {
            for (SeamSegment sb : band_b) {
                sb.p0.x += shift;
                sb.p1.x += shift;
                if (seam_segments_touch(sa, sb)) return true;
            }
        }
    }

    // The highest point of a, the last of equal ones.
    std::optional<Point2> q;
    for (const Point2& p : a) {
        if (!q || !f64_total_less(p.y, q->y)) q = p;
    }
    if (b.size() < 2) return true;
    if (!q) return true;
    bool passed_over = false;
    for (const double shift : shifts) {
        for (std::size_t i = 0; i + 1 < b.size(); ++i) {
            const double u0 = b[i].x + shift;
            const double u1 = b[i + 1].x + shift;
            // A segment of constant u would divide by zero below.
            if (u0 == u1) continue;
            if ((u0 - q->x) * (u1 - q->x) <= 0.0) {
                // The height of b at q's u: from (0,4) to (10,8) it is 6 at u 5, so a point at
                // height 5 is passed over and one at 6 interferes.
                const double v_at = b[i].y + (q->x - u0) * (b[i + 1].y - b[i].y) / (u1 - u0);
                if (q->y >= v_at) return true;
                passed_over = true;
            }
        }
    }
    // If no copy of b spans q's u, nothing shows that b lies above a, and the loops count as
    // interfering.
    return !passed_over;
}

}  // namespace quillmont
