#include "quillmont-anvilcrest/boolean/seam_pole.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/loop_layout.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {

double pick_seam(std::span<const Interval> intervals, double period) {
    if (intervals.empty()) return std::fmod(period / 2.0, period);
    std::vector<Interval> pieces;
    pieces.reserve(intervals.size() * 2);
    for (auto [lo, hi] : intervals) {
        const double k = std::floor(lo / period) * period;
        lo -= k;
        hi -= k;
        if (hi > period) {
            pieces.emplace_back(lo, period);
            pieces.emplace_back(0.0, hi - period);
        } else {
            pieces.emplace_back(lo, hi);
        }
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Interval& a, const Interval& b) { return a.first < b.first; });
    double best = -std::numeric_limits<double>::infinity();
    double seam = 0.0;
    double end = 0.0;
    for (const auto& [lo, hi] : pieces) {
        const double gap = lo - end;
        if (gap > best) {
            seam = (end + lo) / 2.0;
            best = gap;
        }
        end = std::fmax(end, hi);
    }
    const double first = pieces.front().first;
    if (period - end + first > best) seam = std::fmod((end + period + first) / 2.0, period);
    return seam;
}

PoleWalk walk_until_turn(const std::function<Vec3(double, double)>& point, double period,
                         double start, double direction) {
    const Vec3 d = point(period / 2.0, start) - point(0.0, start);
    const double dl = length(d);
    if (dl == 0.0) return {false, start};
    const auto side = [&](double y) { return dot(point(period / 2.0, y) - point(0.0, y), d) / dl; };
    // The step is a length in model space used as a parameter step: the chord sets the scale.
    double step = std::fmax(0.1 * dl, 1e-9) * direction;
    double t = start;
    double h = start;
    bool bracketed = false;
    // A pole lies within a few of the widest chords met on the way (an apex of a cone as steep
    // as 1e-6 rad within 1e6 of its chord). Farther on, the rounding of the points of a placed
    // surface with no pole (a cylinder's iso lines run off to 1e17) turns the chord at last.
    const Vec3 origin = point(0.0, start);
    double widest = dl;
    for (int k = 0; k < 200; ++k) {
        h = t + step;
        const Vec3 at = point(0.0, h);
        if (!(distance(at, origin) <= 1e6 * widest)) return {false, h};
        const Vec3 chord = point(period / 2.0, h) - at;
        widest = std::fmax(widest, length(chord));
        if (dot(chord, d) / dl <= 0.0) {
            bracketed = true;
            break;
        }
        step *= 1.5;
        t = h;
    }
    if (!bracketed && side(h) > 0.0) return {false, h};
    double lo = t;
    double hi = h;
    for (int k = 0; k < 80; ++k) {
        const double m = (lo + hi) / 2.0;
        if (side(m) > 0.0) {
            lo = m;
        } else {
            hi = m;
        }
    }
    return {true, (lo + hi) / 2.0};
}

std::vector<Vec3> sample_six(const Surface& surface, bool along_v, double start, double span,
                             double pole, double fixed, std::vector<PoleHint>& hints) {
    const auto at = [&](double running, double other) {
        return along_v ? surface_point(surface, other, running)
                       : surface_point(surface, running, other);
    };
    std::vector<Vec3> ring;
    ring.reserve(6);
    for (int k = 0; k < 6; ++k) ring.push_back(at(k * span / 6.0 + start, fixed));
    const double l = distance(ring[0], at(start, pole));
    if (!(l != 0.0) || std::isnan(l)) return ring;
    // About 6.25e-8 from the pole in space at most: close enough to read as the pole, far enough
    // that the ring's points stay distinct.
    const double w = pole + std::fmin(1e-4 * l, 6.25e-8) / l * (fixed - pole);
    for (int k = 0; k < 6; ++k)
        hints.push_back({ring[static_cast<std::size_t>(k)], at(k * span / 6.0 + start, w), pole});
    return ring;
}

void push_seam_curve(std::optional<Curve> curve, std::span<const FlaggedPoint> points,
                     std::vector<SeamCurve>& seams) {
    if (!curve) return;
    std::vector<PointPair> segments;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (points[i].kept && points[i + 1].kept)
            segments.emplace_back(points[i].point, points[i + 1].point);
    }
    if (segments.empty()) return;
    seams.push_back({std::move(*curve), std::move(segments)});
}

std::optional<Point2> face_param_centre(const TrimmedBrep& solid, std::uint64_t face,
                                        const Surface& surface) {
    const ClosedDirections closed = surface_closed_directions(surface);
    if (!closed.u && !closed.v) return std::nullopt;
    if (face >= solid.faces.size())
        throw InternalFault("face_param_centre: face index out of range");
    const BrepFace& f = solid.faces[face];
    if (f.loops.empty()) return std::nullopt;
    const auto polygon = loop_polygon(solid, f.loops.front());
    if (!polygon) return std::nullopt;
    const auto layout = lay_out_loop(surface, polygon->points);
    if (!layout) return std::nullopt;
    Point2 sum;
    for (const Point2& p : layout->uv) sum += p;
    const double n = layout->uv.empty() ? 1.0 : static_cast<double>(layout->uv.size());
    return Point2{sum.x / n, sum.y / n};
}

}  // namespace quillmont::anvilcrest::boolean
