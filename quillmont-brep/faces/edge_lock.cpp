#include "quillmont-brep/faces/edge_lock.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "quillmont-brep/faces/point_bits_index.hpp"
#include "quillmont-brep/params/total_order.hpp"
#include "quillmont/box_diagonal.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

std::uint32_t PointEdgeKeys::find(const PointBits& p, std::uint64_t hash) const {
    return table_.find(hash, [&](std::uint32_t id) { return points_[id].bits == p; });
}

PointEdgeKeys::Keys PointEdgeKeys::at(const PointBits& p) const {
    const std::uint32_t id = find(p, hash_(p));
    return {this, id == kEnd ? kEnd : points_[id].head};
}

void PointEdgeKeys::append(Point& point, std::uint64_t key) {
    if (keys_.size() >= kEnd) throw InternalFault("point edge keys: more than 2^32 - 1 keys");
    const auto at = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(key);
    next_.push_back(kEnd);
    if (point.head == kEnd) {
        point.head = at;
        ++points_with_keys_;
    } else {
        next_[point.tail] = at;
    }
    point.tail = at;
}

void PointEdgeKeys::add(const PointBits& p, std::uint64_t key) {
    const std::uint64_t h = hash_(p);
    std::uint32_t id = find(p, h);
    if (id == kEnd) {
        table_.insert(h, points_.size());
        id = static_cast<std::uint32_t>(points_.size());
        points_.push_back({p});
    }
    Point& point = points_[id];
    for (std::uint32_t k = point.head; k != kEnd; k = next_[k]) {
        if (keys_[k] == key) return;
    }
    append(point, key);
}

void PointEdgeKeys::add_keys(const PointBits& from, const PointBits& to) {
    // A point's own keys are there already: walking them against themselves cost the square of
    // their count, and a point where a body's rings all meet has a thousand.
    if (from == to) return;
    const std::uint32_t source = find(from, hash_(from));
    if (source == kEnd) return;
    // Appending to another point's chain leaves this one's links as they are.
    for (std::uint32_t k = points_[source].head; k != kEnd; k = next_[k]) add(to, keys_[k]);
}

void PointEdgeKeys::move_keys(const PointBits& from, const PointBits& to) {
    const std::uint32_t source = find(from, hash_(from));
    if (source == kEnd || points_[source].head == kEnd) return;
    std::uint32_t k = points_[source].head;
    // The chain is left to the list: its keys are not reached again.
    points_[source].head = points_[source].tail = kEnd;
    --points_with_keys_;
    for (; k != kEnd; k = next_[k]) add(to, keys_[k]);
}

namespace edge_lock_detail {

// Sample pieces per segment and halving passes of the splitting.
constexpr std::uint64_t kSplitPieces = 10000;
constexpr int kHalvingPasses = 32;

double point_segment_distance_tight(const Vec3& p, const Vec3& a, const Vec3& b, double* t_out) {
    const Vec3 d = b - a;
    const double dd = dot(d, d);
    double t = 0.0;
    if (dd > 1e-30) t = clamp_num(dot(p - a, d) / dd, 0.0, 1.0);
    if (t_out) *t_out = t;
    return length(p - (a + d * t));
}

double polyline_length(std::span<const EdgeStation> s) {
    double l = 0.0;
    for (std::size_t i = 1; i < s.size(); ++i) l += distance(s[i].point, s[i - 1].point);
    return l;
}

// The shortest nonzero step between consecutive locked points; 0 when there is none.
double locked_spacing(std::span<const Vec3> points) {
    double shortest = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double d = distance(points[i], points[i - 1]);
        if (d > 0.0 && (shortest == 0.0 || d < shortest)) shortest = d;
    }
    return shortest;
}

void add_point_key(PointEdgeKeys& keys, const Vec3& p, std::uint64_t key) {
    keys.add(point_bits(p), key);
}

double ring_tolerance(std::span<const Vec3> ring) {
    double far = 0.0;
    for (const Vec3& p : ring) far = max_num(far, length(p));
    const double diag = ring.empty() ? 0.0 : detail::box_diagonal(ring);
    return min_num(1e-6 * diag, 1e-9 * max_num(1.0, far));
}

double uv_scale(Point2 a, Point2 b) {
    return std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y), 1.0});
}

double coord(const Point2& p, int c) { return c == 0 ? p.x : p.y; }
double& coord(Point2& p, int c) { return c == 0 ? p.x : p.y; }

bool uv_step_moves(Point2 a, Point2 b, const Vec3& p, const FaceSurface& surface, double tol) {
    return uv_step_is_regular(
        a.x, a.y, b.x, b.y, p, [&](double u, double v) { return surface.point(u, v); }, tol);
}

struct RingBuilder {
    const FaceSurface& surface;
    double tolerance;
    PointEdgeKeys& point_keys;
    std::vector<Point2> uv;
    std::vector<Vec3> points;
    std::vector<SegmentKey> pending;
    std::vector<std::uint32_t> trims;  // one per uv entry: the trim that reached it
    std::uint32_t trim = 0;            // the trim being appended
    bool closing_dropped = false;

    // held, when given, receives the samples as the ring holds them: a sample that merges into
    // the ring's last point takes that point (and is left out when it is already held last).
    void append(std::span<const EdgeStation> s, std::optional<std::uint64_t> key, bool straight,
                std::vector<EdgeStation>* held = nullptr) {
        if (straight && s.size() >= 2) {
            for (std::size_t i = 0; i + 1 < s.size(); ++i) {
                pending.push_back(segment_key(s[i].point, s[i + 1].point));
            }
        }
        const auto merged = [&](const EdgeStation& sample) {
            if (!held || points.empty()) return;
            if (!held->empty() && point_bits(held->back().point) == point_bits(points.back())) {
                return;
            }
            held->push_back({sample.u, sample.v, points.back()});
        };
        for (std::size_t k = 0; k < s.size(); ++k) {
            const Point2 q{s[k].u, s[k].v};
            const Vec3& p = s[k].point;
            if (!uv.empty()) {
                const Point2 last = uv.back();
                const double scale = uv_scale(last, q);
                const double d = distance(q, last);
                const bool dup = d <= 1e-9 * scale ||
                                 (d <= 1e-6 * scale && !points.empty() && p == points.back());
                if (dup) {
                    if (key && !points.empty()) add_point_key(point_keys, points.back(), *key);
                    merged(s[k]);
                    continue;
                }
            }
            if (key) add_point_key(point_keys, p, *key);
            if (k == 0 && points.size() >= 2 && p == points.back()) {
                const bool doubles_back =
                    p == points[points.size() - 2] || (s.size() >= 2 && p == s[1].point);
                if (!doubles_back) {
                    const std::size_t at = points.size() - 1;
                    if (at < uv.size() && uv_step_moves(uv[at], q, p, surface, tolerance)) {
                        merged(s[k]);
                        continue;
                    }
                }
            }
            uv.push_back(q);
            points.push_back(p);
            trims.push_back(trim);
            if (held) held->push_back(s[k]);
        }
    }

    // Repairs a closed ring that ends whole periods from its start: cut at its seam step, or
    // doubled at a pole it crosses.
    void repair_winding() {
        const ClosedDirections closed = surface.closed_directions();
        const SurfaceDomain d = surface.domain();
        for (int c = 0; c < 2; ++c) {
            const bool is_closed = c == 0 ? closed.u : closed.v;
            const double span = c == 0 ? std::fabs(d.u1 - d.u0) : std::fabs(d.v1 - d.v0);
            if (!is_closed || !std::isfinite(span) || !(span > 0.0)) continue;
            const std::size_t n = uv.size();
            const double diff = coord(uv.back(), c) - coord(uv.front(), c);
            const double k = std::round(diff / span);
            if (!(k != 0.0) || std::fabs(diff - k * span) > 1e-6 * span) continue;
            const double t3 = ring_tolerance(points);
            bool cut = false;
            for (std::size_t i = 1; i < n; ++i) {
                const double step = coord(uv[i], c) - coord(uv[i - 1], c);
                if (!((step > 0.0 && diff > 0.0) || (step < 0.0 && diff < 0.0))) continue;
                const bool half = std::fabs(k) == 1.0 &&
                                  std::fabs(std::fabs(step) - span / 2.0) <= 1e-9 * span;
                const bool jump = std::fabs(step) > 1e-6 * span && uv.size() == points.size() &&
                                  distance(points[i - 1], points[i]) <= t3;
                if (half || jump) {
                    for (std::size_t j = i; j < n; ++j) coord(uv[j], c) -= k * span;
                    cut = true;
                    break;
                }
            }
            if (cut || n < 3) continue;
            for (std::size_t i = 1; i + 1 < n; ++i) {
                const double before = std::fabs(coord(uv[i], c) - coord(uv[i - 1], c));
                const double after = std::fabs(coord(uv[i + 1], c) - coord(uv[i], c));
                if (!(before <= 1e-9 * span && after <= 1e-9 * span)) continue;
                const Vec3 s0 = surface.point(uv[i].x, uv[i].y);
                bool pole = true;
                for (double f : {0.25, 0.5, 0.75}) {
                    Point2 q = uv[i];
                    coord(q, c) += span * f;
                    if (!(distance(surface.point(q.x, q.y), s0) <= t3)) {
                        pole = false;
                        break;
                    }
                }
                if (!pole) continue;
                if (uv.size() == points.size()) {
                    points.insert(points.begin() + static_cast<std::ptrdiff_t>(i) + 1, points[i]);
                }
                uv.insert(uv.begin() + static_cast<std::ptrdiff_t>(i) + 1, uv[i]);
                trims.insert(trims.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                             i + 1 < trims.size() ? trims[i + 1] : trims[i]);
                for (std::size_t j = i + 1; j < uv.size(); ++j) coord(uv[j], c) -= k * span;
                break;
            }
        }
    }

    // Interior points of a run on one spot in space spread evenly in the parameters.
    void spread_coincident_runs() {
        if (uv.size() != points.size() || uv.size() < 3) return;
        const double t3 = ring_tolerance(points);
        std::size_t a = 0;
        while (a < points.size()) {
            std::size_t b = a;
            while (b + 1 < points.size() && distance(points[b + 1], points[a]) <= t3) ++b;
            if (b >= a + 2) {
                const Point2 ua = uv[a], ub = uv[b];
                for (std::size_t j = a + 1; j < b; ++j) {
                    uv[j] = ua + (ub - ua) * (static_cast<double>(j - a) / static_cast<double>(b - a));
                }
            }
            a = b + 1;
        }
    }

    // The dropped closing point when it differs from the first point in its bits.
    std::optional<Vec3> drop_closing_duplicate() {
        const std::size_t n = uv.size();
        if (n < 3) return std::nullopt;
        const Point2 first = uv.front(), last = uv.back();
        const double scale = uv_scale(first, last);
        const double d = distance(first, last);
        bool drop = false;
        if (uv.size() != points.size()) {
            if (d <= 1e-9 * scale) {
                uv.pop_back();
                pop_trim();
                if (!points.empty()) {
                    const Vec3 dropped = points.back();
                    points.pop_back();
                    carry_keys(dropped);
                    if (!points.empty() && !(point_bits(dropped) == point_bits(points.front()))) {
                        return dropped;
                    }
                }
            }
            return std::nullopt;
        }
        if (d <= 1e-9 * scale || (d <= 1e-6 * scale && points.front() == points.back())) {
            drop = true;
        } else if (points.front() == points.back()) {
            const bool keep = points.front() == points[n - 2] || points.front() == points[1];
            if (!keep && uv_step_moves(last, first, points.front(), surface, tolerance)) drop = true;
        }
        if (!drop) return std::nullopt;
        uv.pop_back();
        pop_trim();
        const Vec3 dropped = points.back();
        points.pop_back();
        carry_keys(dropped);
        if (point_bits(dropped) == point_bits(points.front())) return std::nullopt;
        return dropped;
    }

    // The dropped closing point's trim leads into the first point.
    void pop_trim() {
        if (trims.empty()) return;
        const std::uint32_t t = trims.back();
        trims.pop_back();
        if (!trims.empty()) trims.front() = t;
        closing_dropped = true;
    }

    void carry_keys(const Vec3& dropped) {
        if (!points.empty()) point_keys.add_keys(point_bits(dropped), point_bits(points.front()));
    }
};

// The (u, v) at position s along the fine polyline (segment floor(s), fraction s − floor(s)).
Point2 uv_along(std::span<const EdgeStation> fine, double s) {
    const double last = static_cast<double>(fine.size() - 1);
    const double c = clamp_num(s, 0.0, last);
    const std::size_t i = std::min(static_cast<std::size_t>(c), fine.size() - 2);
    const double t = c - static_cast<double>(i);
    const Point2 a{fine[i].u, fine[i].v}, b{fine[i + 1].u, fine[i + 1].v};
    return a + (b - a) * t;
}

// Locked points that this face's fine polyline puts on one spot in (u, v) (points beyond its
// ends or outside one of its corners, where the nearest point is the corner itself), although
// they differ in space: the ring would keep only one of them. Such a run is spread along the
// polyline between the positions of its neighbours in the chosen order, by the spacing of the
// locked points in space; a run at the start keeps its first point, one at the end its last.
void spread_shared_spots(std::span<const Vec3> locked, std::span<const EdgeStation> fine,
                         std::span<const std::size_t> chosen, std::vector<double>& pos,
                         std::vector<Point2>& uvs) {
    const std::size_t m = chosen.size();
    if (fine.size() < 2 || m < 2) return;
    const auto one_spot = [&](std::size_t a, std::size_t b) {
        const Point2 qa = uvs[chosen[a]], qb = uvs[chosen[b]];
        return distance(qa, qb) <= 1e-9 * uv_scale(qa, qb);
    };
    std::size_t a = 0;
    while (a < m) {
        std::size_t b = a;
        bool differ = false;
        while (b + 1 < m && one_spot(a, b + 1)) {
            ++b;
            differ = differ || !(point_bits(locked[chosen[b]]) == point_bits(locked[chosen[a]]));
        }
        const std::size_t left = a > 0 ? a - 1 : a;
        const std::size_t right = b + 1 < m ? b + 1 : b;
        if (differ && right > left + 1) {
            std::vector<double> along(right - left + 1, 0.0);
            for (std::size_t j = left + 1; j <= right; ++j) {
                along[j - left] =
                    along[j - left - 1] + distance(locked[chosen[j]], locked[chosen[j - 1]]);
            }
            const double total = along.back();
            const double s0 = pos[chosen[left]], s1 = pos[chosen[right]];
            if (total > 0.0 && std::isfinite(total) && std::isfinite(s0) && std::isfinite(s1)) {
                for (std::size_t j = left + 1; j < right; ++j) {
                    const double s = s0 + (s1 - s0) * (along[j - left] / total);
                    pos[chosen[j]] = s;
                    uvs[chosen[j]] = uv_along(fine, s);
                }
            }
        }
        a = b + 1;
    }
}

// Locked points mapped onto this face's fine sampling: parameters from the nearest segment,
// positions along the polyline, and the order in which this face runs the edge.
namespace {

// The box of a run of consecutive segments of a fine polyline: segments first .. last - 1.
struct SegmentRunBox {
    std::size_t first = 0;
    std::size_t last = 0;
    Vec3 lo;
    Vec3 hi;
    // The largest coordinate magnitudes of lo and hi, for the margin of run_is_farther.
    double lo_reach = 0.0;
    double hi_reach = 0.0;
};

constexpr std::size_t kSegmentsPerRun = 16;

double reach_of(const Vec3& p) {
    return std::fmax(std::fmax(std::fabs(p.x), std::fabs(p.y)), std::fabs(p.z));
}

void set_reach(SegmentRunBox& box) {
    box.lo_reach = reach_of(box.lo);
    box.hi_reach = reach_of(box.hi);
}

std::vector<SegmentRunBox> segment_run_boxes(std::span<const EdgeStation> fine) {
    std::vector<SegmentRunBox> boxes;
    if (fine.size() < 2) return boxes;
    const std::size_t segments = fine.size() - 1;
    boxes.reserve((segments + kSegmentsPerRun - 1) / kSegmentsPerRun);
    for (std::size_t first = 0; first < segments; first += kSegmentsPerRun) {
        SegmentRunBox run{first, std::min(first + kSegmentsPerRun, segments), fine[first].point,
                          fine[first].point};
        for (std::size_t k = first + 1; k <= run.last; ++k) {
            const Vec3& q = fine[k].point;
            // NaN coordinates poison the box, so such a run is never passed over.
            run.lo = {q.x < run.lo.x || std::isnan(q.x) ? q.x : run.lo.x,
                      q.y < run.lo.y || std::isnan(q.y) ? q.y : run.lo.y,
                      q.z < run.lo.z || std::isnan(q.z) ? q.z : run.lo.z};
            run.hi = {q.x > run.hi.x || std::isnan(q.x) ? q.x : run.hi.x,
                      q.y > run.hi.y || std::isnan(q.y) ? q.y : run.hi.y,
                      q.z > run.hi.z || std::isnan(q.z) ? q.z : run.hi.z};
        }
        set_reach(run);
        boxes.push_back(run);
    }
    return boxes;
}

constexpr std::size_t kRunsPerGroup = 32;

// Boxes over kRunsPerGroup runs each (first and last number runs here), so that a point far
// from most of a long polyline passes over its runs a group at a time.
std::vector<SegmentRunBox> run_group_boxes(std::span<const SegmentRunBox> runs) {
    std::vector<SegmentRunBox> groups;
    groups.reserve((runs.size() + kRunsPerGroup - 1) / kRunsPerGroup);
    for (std::size_t first = 0; first < runs.size(); first += kRunsPerGroup) {
        SegmentRunBox g{first, std::min(first + kRunsPerGroup, runs.size()), runs[first].lo,
                        runs[first].hi};
        for (std::size_t k = first + 1; k < g.last; ++k) {
            const Vec3& lo = runs[k].lo;
            const Vec3& hi = runs[k].hi;
            g.lo = {lo.x < g.lo.x || std::isnan(lo.x) ? lo.x : g.lo.x,
                    lo.y < g.lo.y || std::isnan(lo.y) ? lo.y : g.lo.y,
                    lo.z < g.lo.z || std::isnan(lo.z) ? lo.z : g.lo.z};
            g.hi = {hi.x > g.hi.x || std::isnan(hi.x) ? hi.x : g.hi.x,
                    hi.y > g.hi.y || std::isnan(hi.y) ? hi.y : g.hi.y,
                    hi.z > g.hi.z || std::isnan(hi.z) ? hi.z : g.hi.z};
        }
        set_reach(g);
        groups.push_back(g);
    }
    return groups;
}

// Whether every segment of the run lies farther from p than bound, by a margin far above the
// rounding of a segment's distance (which may land its nearest point a few ulps outside the box).
bool run_is_farther(const SegmentRunBox& run, const Vec3& p, double bound) {
    if (!(bound < std::numeric_limits<double>::infinity())) return false;
    const auto gap = [](double x, double lo, double hi) {
        return x < lo ? lo - x : (x > hi ? x - hi : 0.0);
    };
    const double dx = gap(p.x, run.lo.x, run.hi.x);
    const double dy = gap(p.y, run.lo.y, run.hi.y);
    const double dz = gap(p.z, run.lo.z, run.hi.z);
    const double box_distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The margin is not negative, so a box within the bound is asked no further.
    if (!(box_distance > bound)) return false;
    const double reach = reach_of(p) + run.lo_reach + run.hi_reach;
    const double margin = 1e-9 * (reach + bound);
    return box_distance > bound + margin;
}

// Runs of segments under boxes of kRunsPerGroup boxes each, level upon level up to one box, so
// that a point near a few segments of a long polyline passes over the rest in a few boxes.
class SegmentBoxTree {
public:
    explicit SegmentBoxTree(std::span<const EdgeStation> fine) {
        levels_.push_back(segment_run_boxes(fine));
        while (levels_.back().size() > kRunsPerGroup) {
            std::vector<SegmentRunBox> up = run_group_boxes(levels_.back());
            levels_.push_back(std::move(up));
        }
    }

    // visit(i) for every segment i, in order, whose boxes do not lie farther from p than
    // bound, until a call returns true.
    template <class Visit>
    void visit_near(const Vec3& p, double bound, Visit&& visit) const {
        const std::size_t top = levels_.size() - 1;
        for (std::size_t b = 0; b < levels_[top].size(); ++b) {
            if (visit_box(top, b, p, bound, visit)) return;
        }
    }

private:
    template <class Visit>
    bool visit_box(std::size_t level, std::size_t b, const Vec3& p, double bound,
                   Visit& visit) const {
        const SegmentRunBox& box = levels_[level][b];
        if (run_is_farther(box, p, bound)) return false;
        for (std::size_t k = box.first; k < box.last; ++k) {
            if (level == 0 ? visit(k) : visit_box(level - 1, k, p, bound, visit)) return true;
        }
        return false;
    }

    std::vector<std::vector<SegmentRunBox>> levels_;
};

std::vector<EdgeStation> map_locked_points_afresh(std::span<const Vec3> locked,
                                                  std::span<const EdgeStation> fine) {
    const std::size_t n = fine.size();
    const std::size_t count = locked.size();
    std::vector<Point2> uvs(count);
    std::vector<double> pos(count);
    const SegmentBoxTree tree(fine);
    std::size_t previous_i = 0;
    for (std::size_t p = 0; p < count; ++p) {
        // The first segment at the least distance wins, as a scan of every segment in order
        // gives it. Runs whose box lies farther than the segment nearest the previous point
        // cannot hold that segment, so they are passed over; a long fine polyline against
        // many locked points is then no longer a product of the two.
        double bound = std::numeric_limits<double>::infinity();
        if (n >= 2)
            bound = point_segment_distance_tight(locked[p], fine[previous_i].point,
                                                 fine[previous_i + 1].point, nullptr);
        double best = std::numeric_limits<double>::infinity();
        std::size_t best_i = 0;
        double best_t = 0.0;
        tree.visit_near(locked[p], bound, [&](std::size_t i) {
            double t = 0.0;
            const double dist =
                point_segment_distance_tight(locked[p], fine[i].point, fine[i + 1].point, &t);
            if (dist < best || i == 0) {
                best = std::isnan(dist) ? std::numeric_limits<double>::infinity() : dist;
                best_i = i;
                best_t = t;
            }
            // Segments come in order, so none after a segment through the point can win.
            return best == 0.0;
        });
        previous_i = best_i;
        const Point2 a{fine[best_i].u, fine[best_i].v};
        const Point2 b{fine[best_i + 1].u, fine[best_i + 1].v};
        uvs[p] = a + (b - a) * best_t;
        pos[p] = static_cast<double>(best_i) + best_t;
    }
    const double length = polyline_length(fine);
    const double e = 1e-9 * length;
    const Vec3& start = fine.front().point;
    if (n > 2 && e > 0.0 && distance(start, fine.back().point) <= e) {
        const auto near_start = [&](std::size_t p) { return distance(locked[p], start) <= e; };
        for (std::size_t p = 0; p < count; ++p) {
            if (!near_start(p)) continue;
            std::optional<std::size_t> neighbour;
            for (std::size_t j = p; j-- > 0;) {
                if (!near_start(j)) {
                    neighbour = j;
                    break;
                }
            }
            if (!neighbour) {
                for (std::size_t j = p + 1; j < count; ++j) {
                    if (!near_start(j)) {
                        neighbour = j;
                        break;
                    }
                }
            }
            if (!neighbour) continue;
            if (pos[*neighbour] > static_cast<double>(n - 1) / 2.0) {
                pos[p] = static_cast<double>(n - 1);
                uvs[p] = {fine.back().u, fine.back().v};
            } else {
                pos[p] = 0.0;
                uvs[p] = {fine.front().u, fine.front().v};
            }
        }
    }
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::size_t> sorted = order;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](std::size_t a, std::size_t b) { return f64_total_less(pos[a], pos[b]); });
    std::vector<std::size_t> reversed(order.rbegin(), order.rend());
    std::vector<std::size_t> chosen;
    if (sorted == order || sorted == reversed) {
        chosen = sorted;
    } else if (count >= 3 && distance(locked.front(), locked.back()) <= e) {
        chosen = sorted;
    } else {
        std::size_t up = 0, down = 0;
        for (std::size_t p = 1; p < count; ++p) {
            if (pos[p] > pos[p - 1]) ++up;
            if (pos[p] < pos[p - 1]) ++down;
        }
        chosen = down > up ? reversed : order;
    }
    spread_shared_spots(locked, fine, chosen, pos, uvs);
    std::vector<EdgeStation> out;
    out.reserve(count);
    for (std::size_t p : chosen) out.push_back({uvs[p].x, uvs[p].y, locked[p]});
    return out;
}

template <class T>
bool same_bits(std::span<const T> a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

}  // namespace

// The refinement of a face's crossing trims reads its rings again and again with the same
// edges: the last mappings on this thread are kept, for inputs equal to the bit (up to a size
// that keeps the copy small).
std::vector<EdgeStation> map_locked_points(std::span<const Vec3> locked,
                                           std::span<const EdgeStation> fine) {
    struct Kept {
        std::vector<Vec3> locked;
        std::vector<EdgeStation> fine;
        std::vector<EdgeStation> out;
    };
    constexpr std::size_t kKeptPoints = std::size_t{1} << 16;
    constexpr std::size_t kEntries = 4;
    thread_local std::array<Kept, kEntries> kept;
    thread_local std::size_t next = 0;
    for (const Kept& k : kept) {
        if (!k.out.empty() && same_bits(locked, k.locked) && same_bits(fine, k.fine)) return k.out;
    }
    std::vector<EdgeStation> out = map_locked_points_afresh(locked, fine);
    if (locked.size() + fine.size() <= kKeptPoints && !out.empty()) {
        Kept& k = kept[next];
        next = (next + 1) % kEntries;
        k.locked.assign(locked.begin(), locked.end());
        k.fine.assign(fine.begin(), fine.end());
        k.out = out;
    }
    return out;
}

// The parameters of this pass's own samples of the same edge, moved by whole periods, for the
// second run of a seam.
void snap_to_seam(std::vector<EdgeStation>& samples, std::span<const EdgeStation> own,
                  const FaceSurface& surface) {
    const ClosedDirections closed = surface.closed_directions();
    const SurfaceDomain d = surface.domain();
    const double span_u = std::fabs(d.u1 - d.u0), span_v = std::fabs(d.v1 - d.v0);
    const bool pu = closed.u && std::isfinite(span_u) && span_u != 0.0;
    const bool pv = closed.v && std::isfinite(span_v) && span_v != 0.0;
    // The first own sample at an equal point, found through the bits of its coordinates (zero
    // of either sign as one; NaN equals nothing): a seam of many samples is not a product of
    // its two runs.
    const auto key = [](const Vec3& p, bool& usable) {
        usable = !std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z);
        return point_bits({p.x + 0.0, p.y + 0.0, p.z + 0.0});
    };
    PointBitsIndex firsts(own.size());
    std::vector<std::size_t> first_of;
    first_of.reserve(own.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
        bool usable = false;
        const PointBits b = key(own[i].point, usable);
        if (!usable) continue;
        bool fresh = false;
        firsts.insert(b, fresh);
        if (fresh) first_of.push_back(i);
    }
    for (EdgeStation& s : samples) {
        bool usable = false;
        const PointBits b = key(s.point, usable);
        if (!usable) continue;
        const std::uint32_t id = firsts.find(b);
        if (id == PointBitsIndex::kNone) continue;
        const EdgeStation* match = &own[first_of[id]];
        double u = match->u, v = match->v;
        if (pu) u += span_u * std::round((s.u - u) / span_u);
        if (pv) v += span_v * std::round((s.v - v) / span_v);
        if (std::fabs(u - s.u) <= 1e-4 * span_u && std::fabs(v - s.v) <= 1e-4 * span_v) {
            s.u = u;
            s.v = v;
        }
    }
}

std::vector<Vec3> points_of(std::span<const EdgeStation> s) {
    std::vector<Vec3> out;
    out.reserve(s.size());
    for (const EdgeStation& x : s) out.push_back(x.point);
    return out;
}

}  // namespace edge_lock_detail

PointBits point_bits(const Vec3& p) {
    return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
            std::bit_cast<std::uint64_t>(p.z)};
}

SegmentKey segment_key(const Vec3& a, const Vec3& b) {
    const PointBits pa = point_bits(a), pb = point_bits(b);
    bool swap = false;
    if (pa.x != pb.x) {
        swap = pb.x < pa.x;
    } else if (pa.y != pb.y) {
        swap = pb.y < pa.y;
    } else if (pa.z != pb.z) {
        swap = pb.z < pa.z;
    }
    const PointBits& f = swap ? pb : pa;
    const PointBits& s = swap ? pa : pb;
    return {{f.x, f.y, f.z, s.x, s.y, s.z}};
}

double point_segment_distance(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    const double dd = dot(d, d);
    const double t = dd > 0.0 ? clamp_num(dot(p - a, d) / dd, 0.0, 1.0) : 0.0;
    return length(p - (a + d * t));
}

bool locked_points_fit(std::span<const Vec3> points, std::span<const EdgeStation> polyline,
                       double s, double e) {
    if (polyline.size() < 2) return false;
    const double gate =
        max_num(max_num(8.0 * s, 0.02 * edge_lock_detail::polyline_length(polyline)), 2.0 * e);
    // Any segment within the gate will do, so the one that took the previous point is asked
    // first and runs whose box lies beyond the gate are passed over.
    const edge_lock_detail::SegmentBoxTree tree(polyline);
    const auto within = [&](const Vec3& p, std::size_t i) {
        return edge_lock_detail::point_segment_distance_tight(p, polyline[i].point,
                                                              polyline[i + 1].point,
                                                              nullptr) <= gate;
    };
    std::size_t last_near = 0;
    for (const Vec3& p : points) {
        bool near = within(p, last_near);
        if (!near) {
            tree.visit_near(p, gate, [&](std::size_t i) {
                near = within(p, i);
                if (near) last_near = i;
                return near;
            });
        }
        if (!near) return false;
    }
    return true;
}

bool uv_step_is_regular(double a, double b, double c, double d, const Vec3& x,
                        const SurfaceEvaluator& surface, double tolerance) {
    const Vec3 pa = surface(a, b);
    const Vec3 pb = surface(c, d);
    if (distance(pa, x) > tolerance) return false;
    if (distance(pb, x) > tolerance) return false;
    const double l2 = (c - a) * (c - a) + (d - b) * (d - b);
    if (!(l2 > 0.0)) return false;
    const double t = std::sqrt(l2);
    const double ru = max_num(distance(surface(a + t, b), pa), distance(surface(a - t, b), pa)) / t;
    const double rv = max_num(distance(surface(a, b + t), pa), distance(surface(a, b - t), pa)) / t;
    const double gap = distance(pb, pa);
    if (gap / t >= 0.001 * max_num(ru, rv)) return true;
    const double eu = (c - a) / t, ev = (d - b) / t;
    double move = 0.0;
    for (double s : {10.0 * t, 100.0 * t, 1000.0 * t, 0.01, 0.1, 1.0}) {
        move = max_num(move, distance(surface(a + s * eu, b + s * ev), pa));
        move = max_num(move, distance(surface(a - s * eu, b - s * ev), pa));
    }
    const double scale = std::max({length(pa), length(pb), length(x), 1.0});
    return gap > scale * 1e-12 && move > scale * 1e-5;
}

namespace {

// Whether sample j stands off the chord from the last kept sample to the next one, turns back,
// or lies where the face needs the chord refined; in space, or in the parameters where the
// samples lie within m of each other.
bool sample_needed(const EdgeSampleContext& context, const std::vector<EdgeStation>& samples,
                   const std::vector<Vec3>& pts, std::size_t anchor, std::size_t j, double m,
                   const FaceJob& job) {
    const Vec3& pa = pts[anchor];
    const Vec3& pj = pts[j];
    const Vec3& pn = pts[j + 1];
    if (distance(pj, pa) > m && distance(pn, pj) > m) {
        const double r = distance(pn, pa), s = distance(pj, pa);
        const double dev = r > 1e-30 ? length(cross(pj - pa, pn - pa)) / r : s;
        const bool off = dev > max_num(r, s) * 1e-7 || dot(pj - pa, pn - pj) < 0.0;
        // A NaN in either comparison keeps the sample.
        const bool unsure = std::isnan(dev) || std::isnan(dot(pj - pa, pn - pj));
        return off || unsure || job.chord_needs_refinement(pa, pn, context.tolerance);
    }
    const Point2 qa{samples[anchor].u, samples[anchor].v};
    const Point2 qj{samples[j].u, samples[j].v};
    const Point2 qn{samples[j + 1].u, samples[j + 1].v};
    const double k = distance(qn, qa), a = distance(qj, qa);
    const double dev = k > 1e-30 ? std::fabs(cross(qj - qa, qn - qa)) / k : a;
    const double turn = dot(qj - qa, qn - qj);
    return dev > max_num(k, a) * 1e-7 || turn < 0.0 || std::isnan(dev) || std::isnan(turn);
}

// Samples in line with their neighbours thinned out (four or more); a chord that now spans
// thinned samples is straight.
std::vector<EdgeStation> thin_collinear_samples(const EdgeSampleContext& context,
                                                std::vector<EdgeStation> samples,
                                                const FaceJob& job) {
    const std::size_t n = samples.size();
    std::vector<Vec3> pts = edge_lock_detail::points_of(samples);
    double ext = 0.0;
    {
        Vec3 lo = pts[0], hi = pts[0];
        for (const Vec3& p : pts) {
            lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
            hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
        }
        ext = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    }
    const double m = ext * 1e-6;
    std::vector<std::uint8_t> kept(n, 1);
    std::size_t anchor = 0;
    for (std::size_t j = 1; j + 1 < n; ++j) {
        if (sample_needed(context, samples, pts, anchor, j, m, job)) {
            anchor = j;
        } else {
            kept[j] = 0;
        }
    }
    std::vector<EdgeStation> thinned;
    std::size_t last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!kept[i]) continue;
        if (!thinned.empty() && i > last + 1 && context.straight) {
            context.straight->insert(segment_key(pts[last], pts[i]));
        }
        thinned.push_back(samples[i]);
        last = i;
    }
    return thinned;
}

// The segment from a to b, ends included, split into s pieces evenly in the parameters (up to
// a cap), then pieces still longer than the context's max edge halved over a few passes. A
// segment left too long marks the context capped.
std::vector<EdgeStation> split_long_segment(const EdgeSampleContext& context, const EdgeStation& a,
                                            const EdgeStation& b, std::uint64_t s) {
    using edge_lock_detail::kHalvingPasses;
    using edge_lock_detail::kSplitPieces;
    const double max_edge = context.max_edge;
    const FaceSurface& surface = *context.surface;
    const auto at = [&](Point2 q) { return EdgeStation{q.x, q.y, surface.point(q.x, q.y)}; };
    const std::uint64_t c = std::min(s, kSplitPieces);
    bool short_enough = false;
    const Point2 qa{a.u, a.v}, qb{b.u, b.v};
    std::vector<EdgeStation> sub{a};
    for (std::uint64_t i = 1; i < c; ++i) {
        sub.push_back(at(qa + (qb - qa) * (static_cast<double>(i) / static_cast<double>(c))));
    }
    sub.push_back(b);
    for (int pass = 0; pass < kHalvingPasses; ++pass) {
        bool any_long = false;
        for (std::size_t i = 0; i + 1 < sub.size(); ++i) {
            const double l = distance(sub[i + 1].point, sub[i].point);
            if (!(l <= max_edge)) any_long = true;
        }
        if (!any_long) {
            short_enough = true;
            break;
        }
        std::vector<EdgeStation> next{sub.front()};
        for (std::size_t i = 0; i + 1 < sub.size(); ++i) {
            const double l = distance(sub[i + 1].point, sub[i].point);
            if (l > max_edge && next.size() + sub.size() < kSplitPieces) {
                next.push_back(
                    at((Point2{sub[i].u, sub[i].v} + Point2{sub[i + 1].u, sub[i + 1].v}) * 0.5));
            }
            next.push_back(sub[i + 1]);
        }
        if (next.size() == sub.size()) break;
        sub = std::move(next);
    }
    if (!short_enough && context.capped) {
        bool any_long = false;
        for (std::size_t i = 0; i + 1 < sub.size(); ++i) {
            if (distance(sub[i + 1].point, sub[i].point) > max_edge) any_long = true;
        }
        if (any_long) *context.capped = true;
    }
    return sub;
}

}  // namespace

std::vector<EdgeStation> thin_and_split_edge_samples(const EdgeSampleContext& context,
                                                     std::vector<EdgeStation> samples,
                                                     const FaceJob& job) {
    if (samples.size() >= 4) samples = thin_collinear_samples(context, std::move(samples), job);
    const double max_edge = context.max_edge;
    if (!(max_edge > 0.0) || samples.size() < 2) return samples;
    std::vector<EdgeStation> out{samples.front()};
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
        const EdgeStation& a = samples[k];
        const EdgeStation& b = samples[k + 1];
        // A hair under the limit, so that rounding cannot leave an even piece a hair over it
        // (and the halving below double the points of the whole segment).
        const double pieces = std::ceil(distance(b.point, a.point) / (max_edge * (1.0 - 1e-9)));
        const std::uint64_t s = std::isnan(pieces) ? 0
                                : pieces >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                                                   : static_cast<std::uint64_t>(pieces);
        if (s <= 1) {
            out.push_back(b);
            continue;
        }
        const std::vector<EdgeStation> sub = split_long_segment(context, a, b, s);
        const std::size_t first_new = out.size() - 1;
        out.insert(out.end(), sub.begin() + 1, sub.end());
        // The pieces of a straight segment are straight.
        if (context.straight && context.straight->count(segment_key(a.point, b.point))) {
            for (std::size_t i = first_new; i + 1 < out.size(); ++i) {
                context.straight->insert(segment_key(out[i].point, out[i + 1].point));
            }
        }
    }
    return out;
}

LoopRing sample_loop_ring(std::span<const FaceJob* const> trims, const FaceSurface& surface,
                          double tolerance, EdgeLocks& locks, const std::optional<Point2>& seed,
                          StraightSegments& straight, PointEdgeKeys& point_keys, double max_edge,
                          std::span<const double> trim_scales) {
    using namespace edge_lock_detail;
    std::optional<Point2> hint = seed;
    std::unordered_map<std::uint64_t, std::vector<EdgeStation>, FaceKeyHash> seam_table;
    LoopRing ring;
    RingBuilder builder{surface, tolerance, point_keys, {}, {}, {}, {}, 0, false};
    for (std::size_t t = 0; t < trims.size(); ++t) {
        const FaceJob* job = trims[t];
        builder.trim = static_cast<std::uint32_t>(t);
        const double own_tolerance =
            t < trim_scales.size() ? tolerance * trim_scales[t] : tolerance;
        const EdgeSampleContext context{own_tolerance, &surface, &straight, max_edge,
                                        &ring.capped};
        const std::optional<std::uint64_t> key = job->edge_key();
        std::vector<EdgeStation> samples;
        bool own = true;
        const auto lock = key && !locks.empty() ? locks.find(*key) : locks.end();
        if (lock != locks.end()) {
            const std::optional<Point2> saved = hint;
            // Fine enough to tell the locked points apart: at a tolerance far above the
            // edge's size a closed edge samples to its two coinciding ends, and every locked
            // point would map onto one (u, v).
            const double spacing = edge_lock_detail::locked_spacing(lock->second);
            const double fine_tol =
                spacing > 0.0 ? min_num(tolerance, spacing) * 0.05 : 0.05 * tolerance;
            std::vector<EdgeStation> fine = job->lock_stations(fine_tol, hint);
            if (fine.empty()) continue;
            if (locked_points_fit(lock->second, fine, tolerance, job->edge_tolerance())) {
                samples = map_locked_points(lock->second, fine);
                if (const auto seam = seam_table.find(*key); seam != seam_table.end()) {
                    snap_to_seam(samples, seam->second, surface);
                }
                own = false;
            } else {
                hint = saved;
                samples = job->boundary_stations(own_tolerance, hint);
                if (samples.empty()) continue;
                samples = thin_and_split_edge_samples(context, std::move(samples), *job);
                builder.append(samples, key, job->is_straight());
                continue;
            }
        } else {
            samples = job->boundary_stations(own_tolerance, hint);
            if (samples.empty()) continue;
            samples = thin_and_split_edge_samples(context, std::move(samples), *job);
        }
        if (own && key) {
            // The lock holds the points as this ring keeps them: a sample that the ring merges
            // into its last point would otherwise be a locked point that only the neighbour
            // carries.
            std::vector<EdgeStation> held;
            builder.append(samples, key, job->is_straight(), &held);
            locks[*key] = points_of(held);
            ring.locked_keys.push_back(*key);
            seam_table[*key] = std::move(held);
            continue;
        }
        builder.append(samples, key, job->is_straight());
    }
    for (const SegmentKey& s : builder.pending) straight.insert(s);
    builder.pending.clear();
    auto& uv = builder.uv;
    auto& points = builder.points;
    ring.closed = points.size() >= 3 && distance(points.front(), points.back()) <= 0.01 * tolerance;
    if (ring.closed && uv.size() >= 3) builder.repair_winding();
    builder.spread_coincident_runs();
    if (const std::optional<Vec3> dropped = builder.drop_closing_duplicate()) {
        // The ring's first point stands for its dropped closing point in the lock as well.
        for (const std::uint64_t k : ring.locked_keys) {
            std::vector<Vec3>& held = locks[k];
            if (held.empty() || !(point_bits(held.back()) == point_bits(*dropped))) continue;
            if (held.size() >= 2 &&
                point_bits(held[held.size() - 2]) == point_bits(points.front())) {
                held.pop_back();
            } else {
                held.back() = points.front();
            }
        }
    }
    // A ring whose closing point stays closes with its last trim all the same.
    if (!builder.closing_dropped && !builder.trims.empty())
        builder.trims.front() = builder.trims.back();
    ring.uv = std::move(uv);
    ring.points = std::move(points);
    ring.segment_trims = std::move(builder.trims);
    return ring;
}

}  // namespace quillmont
