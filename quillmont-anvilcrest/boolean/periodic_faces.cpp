#include "quillmont-anvilcrest/boolean/periodic_faces.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "quillmont-anvilcrest/boolean/keys.hpp"
#include "quillmont-anvilcrest/foundation/loop_layout.hpp"
#include "quillmont-anvilcrest/intersect/iso_curve.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

double coord(const Point2& p, int dir) {
    return dir == 0 ? p.x : p.y;
}
double other(const Point2& p, int dir) {
    return dir == 0 ? p.y : p.x;
}

double frac(double x) {
    const double f = std::fmod(x, 1.0);
    return f < 0.0 ? f + 1.0 : f;
}

// As a fraction of the period.
double cyclic_distance(double a, double b, double period) {
    const double f = frac((a - b) / period);
    return std::fmin(f, 1.0 - f);
}

// The signed offset from the seam, within half a period.
double seam_offset(double c, double seam, double period) {
    double g = frac((c - seam) / period);
    if (g > 0.5) g -= 1.0;
    return g * period;
}

std::size_t nearest_to(const std::vector<Point2>& params, int dir, double value, double period) {
    std::size_t best = 0;
    double best_d = 0.0;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const double d = cyclic_distance(coord(params[i], dir), value, period);
        if (i == 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

double crossing_or_key(const Band& band, int dir, const Point2& centre, double period) {
    return crossing_on_loop(band.params, dir, coord(centre, dir), period).value_or(band.key);
}

// Whether the centre lies above the band: an odd number of the band's crossings of the line
// through the centre lie below it. A band that doubles back crosses that line three times or
// more, and its first crossing alone can put the centre on the wrong side. Each vertex belongs
// to the stretch of period above it, so a crossing at a vertex counts once.
bool centre_above_band(const Band& band, int dir, const Point2& centre, double period) {
    const double target = coord(centre, dir);
    const double mine = other(centre, dir);
    const auto cell = [&](double c) { return std::floor((c - target) / period); };
    const std::vector<Point2>& p = band.params;
    const std::size_t n = p.size();
    std::size_t crossed = 0;
    std::size_t below = 0;
    // Walked on from the first point by steps of less than half a period, the last step
    // included: the layout may wrap anywhere, and its closing step runs back across a turn.
    double from = n > 0 ? coord(p[0], dir) : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& a = p[i];
        const Point2& b = p[(i + 1) % n];
        const double dh = seam_offset(coord(b, dir) - coord(a, dir), 0.0, period);
        const double to = from + dh;
        const double ca = cell(from);
        const double cb = cell(to);
        for (double k = std::fmin(ca, cb) + 1.0; k <= std::fmax(ca, cb); k += 1.0) {
            const double f = (target + k * period - from) / dh;
            ++crossed;
            if (other(a, dir) + f * (other(b, dir) - other(a, dir)) < mine) ++below;
        }
        from = to;
    }
    if (crossed == 0) return band.key < mine;
    return below % 2 == 1;
}

// The band's vertex where it crosses the line at `at` nearest to `toward` along the line (an
// end of the crossing edge, the one nearer the line); none when the band does not cross it.
std::optional<std::size_t> crossing_nearest(const Band& band, int dir, double at, double toward,
                                            double period) {
    const auto cell = [&](double c) { return std::floor((c - at) / period); };
    const std::vector<Point2>& p = band.params;
    const std::size_t n = p.size();
    std::optional<std::size_t> best;
    double best_d = 0.0;
    double from = n > 0 ? coord(p[0], dir) : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const double dh = seam_offset(coord(p[j], dir) - coord(p[i], dir), 0.0, period);
        const double to = from + dh;
        const double ca = cell(from);
        const double cb = cell(to);
        for (double k = std::fmin(ca, cb) + 1.0; k <= std::fmax(ca, cb); k += 1.0) {
            const double f = (at + k * period - from) / dh;
            const double o = other(p[i], dir) + f * (other(p[j], dir) - other(p[i], dir));
            const double d = std::abs(o - toward);
            if (!best || d < best_d) {
                best = f <= 0.5 ? i : j;
                best_d = d;
            }
        }
        from = to;
    }
    return best;
}

void sort_by_key(std::vector<Band>& bands) {
    std::stable_sort(bands.begin(), bands.end(),
                     [](const Band& a, const Band& b) { return a.key < b.key; });
}

// With `toward`, the band is joined to a pole cap at that value along the seam: of the band's
// crossings of the seam's line, the one nearest the pole is cut.
void record_crossing(const Band& band, int dir, double seam, double period,
                     std::optional<double> toward, std::vector<SeamCrossing>& crossings) {
    const auto& p = band.params;
    const std::size_t n = p.size();
    std::size_t i = nearest_to(p, dir, seam, period);
    if (toward) {
        if (auto c = crossing_nearest(band, dir, seam, *toward, period)) i = *c;
    }
    const auto offset = [&](std::size_t k) { return seam_offset(coord(p[k], dir), seam, period); };
    if (std::abs(offset(i)) <= 1e-9 * period) return;
    const std::size_t prev = (i + n - 1) % n;
    const std::size_t next = (i + 1) % n;
    const auto crosses = [&](std::size_t s, std::size_t e) {
        const double d1 = offset(s);
        const double d2 = offset(e);
        return d1 * d2 < 0.0 && std::abs(d1) + std::abs(d2) < period / 2.0;
    };
    std::optional<std::pair<std::size_t, std::size_t>> edge;
    for (const auto& [s, e] : {std::pair{prev, i}, std::pair{i, next}}) {
        if (!edge && crosses(s, e)) edge = std::pair{s, e};
    }
    // The nearest point may sit beside the crossing edge, behind a neighbour at the same
    // parameter (a step across the band): any edge over the seam will do then.
    for (std::size_t k = 0; k < n && !edge; ++k) {
        if (crosses(k, (k + 1) % n)) edge = std::pair{k, (k + 1) % n};
    }
    if (!edge) return;
    const auto [s, e] = *edge;
    const double d1 = offset(s);
    const double d2 = offset(e);
    const double t = d1 / (d1 - d2);
    const double o = other(p[s], dir) + t * (other(p[e], dir) - other(p[s], dir));
    SeamCrossing x;
    x.u = dir == 0 ? seam : o;
    x.v = dir == 0 ? o : seam;
    x.first = band.ring[s];
    x.second = band.ring[e];
    x.direction = static_cast<std::uint64_t>(dir);
    crossings.push_back(x);
}

int travel_sign(const std::vector<Point2>& p, std::size_t join, int dir, double period) {
    double delta = coord(p[(join + 1) % p.size()], dir) - coord(p[join], dir);
    delta -= std::round(delta / period) * period;
    return delta < 0.0 ? -1 : 1;
}

std::optional<double> pole_parameter(const std::vector<PoleHint>& hints, const Vec3& point) {
    for (const PoleHint& h : hints) {
        if (position_bits(h.ring_point) == position_bits(point)) return h.pole_parameter;
    }
    return std::nullopt;
}

PointRing join_pair(const Surface& surface, const Band& a, const Band& b, const SeamDirection& sd,
                    const std::optional<Point2>& centre, std::vector<SeamCurve>& seams,
                    const std::vector<PoleHint>& hints, double seam) {
    const int dir = sd.dir;
    const double period = sd.period;
    if (a.params.empty() || b.params.empty() || a.ring.size() != a.params.size() ||
        b.ring.size() != b.params.size())
        throw InternalFault("open_rings_at_seam: a band without points");
    // A rim that doubles back crosses the seam's line more than once; a seam from a pole must
    // end on the crossing nearest the pole, or it runs across the rim on its way.
    const std::optional<double> cap_a =
        a.ring.empty() ? std::nullopt : pole_parameter(hints, a.ring.front());
    const std::optional<double> cap_b =
        b.ring.empty() ? std::nullopt : pole_parameter(hints, b.ring.front());
    std::size_t ia = nearest_to(a.params, dir, seam, period);
    if (cap_b && !cap_a) {
        if (auto c = crossing_nearest(a, dir, seam, *cap_b, period)) ia = *c;
    }
    const Point2 ja = a.params[ia];
    // A pole cap's first point was put on the seam; read back a hair from the pole its periodic
    // parameter is off by up to 1e-7, and the seam runs where the cap was put.
    const double at = cap_a && ia == 0 ? seam : coord(ja, dir);
    std::size_t ib = nearest_to(b.params, dir, at, period);
    if (cap_a && !cap_b) {
        if (auto c = crossing_nearest(b, dir, at, *cap_a, period)) ib = *c;
    }
    const Point2 jb = b.params[ib];
    const bool same_way =
        travel_sign(a.params, ia, dir, period) == travel_sign(b.params, ib, dir, period);

    const bool with_connector = sd.other_closed && centre.has_value();
    const Vec3& pa = a.ring[ia];
    const Vec3& pb = b.ring[ib];
    const std::optional<double> pole_a = pole_parameter(hints, pa);
    const std::optional<double> pole_b = pole_parameter(hints, pb);
    const double t0 = pole_a.value_or(other(ja, dir));
    double t1 = pole_b.value_or(other(jb, dir));
    if (with_connector) t1 = t0 + sd.other_period * frac((t1 - t0) / sd.other_period);
    const auto seam_point = [&](double o) {
        return dir == 0 ? surface_point(surface, at, o) : surface_point(surface, o, at);
    };
    // So is b's when b is the cap.
    const bool b_on_seam = cyclic_distance(coord(jb, dir), at, period) <= 1e-9 ||
                           (cap_b && ib == 0 && cyclic_distance(seam, at, period) <= 1e-9);
    std::vector<Vec3> connector;
    if (with_connector) {
        const double po = sd.other_period;
        const double span = po * frac((other(jb, dir) - other(ja, dir)) / po);
        const double steps = std::fmax(std::ceil(48.0 * span / po), 1.0);
        const auto n = static_cast<std::size_t>(steps);
        for (std::size_t k = 1; k < n; ++k)
            connector.push_back(seam_point(other(ja, dir) + static_cast<double>(k) * span / steps));
    } else if ((b_on_seam && !pole_a && !pole_b) || (pole_a && pole_b)) {
        // The builder gives all sides between one pair of points one edge, and another face may
        // join the same two rim points by a seam of its own (a sphere's meridian and the straight
        // seam of a cylinder whose holes in the sphere go round its poles). A seam that bends
        // away from its chord goes through its middle point, so that its sides name other pairs.
        // Pole ring points belong to this face alone, but a seam from pole to pole is half its
        // circle: its two ends alone do not tell a reader which half, and one that takes the
        // other lays the seam elsewhere round the axis.
        const Vec3 middle = seam_point((t0 + t1) / 2.0);
        if (distance(middle, midpoint(pa, pb)) > 1e-9 * distance(pa, pb))
            connector.push_back(middle);
    }

    PointRing joined;
    joined.reserve(a.ring.size() + b.ring.size() + 2 + 2 * connector.size());
    for (std::size_t k = 0; k <= a.ring.size(); ++k)
        joined.push_back(a.ring[(ia + k) % a.ring.size()]);
    joined.insert(joined.end(), connector.begin(), connector.end());
    const std::size_t nb = b.ring.size();
    for (std::size_t k = 0; k <= nb; ++k)
        joined.push_back(b.ring[same_way ? (ib + nb - k % nb) % nb : (ib + k) % nb]);
    joined.insert(joined.end(), connector.rbegin(), connector.rend());

    std::vector<FlaggedPoint> flagged;
    flagged.push_back({pa, true});
    for (const Vec3& c : connector) flagged.push_back({c, true});
    flagged.push_back({pb, b_on_seam});
    push_seam_curve(iso_curve(surface, dir == 1, at, t0, t1), flagged, seams);
    return joined;
}

// The ring's edges that cross the closing line at `seam`, for a ring that does not wind.
void record_line_crossings(const PointRing& ring, const std::vector<Point2>& p, int dir,
                           double seam, double period, std::vector<SeamCrossing>& crossings) {
    const std::size_t n = p.size();
    const auto offset = [&](std::size_t k) { return seam_offset(coord(p[k], dir), seam, period); };
    for (std::size_t s = 0; s < n; ++s) {
        const std::size_t e = (s + 1) % n;
        const double d1 = offset(s);
        const double d2 = offset(e);
        if (std::abs(d1) <= 1e-8 * period || std::abs(d2) <= 1e-8 * period) continue;
        if (!(d1 * d2 < 0.0 && std::abs(d1) + std::abs(d2) < period / 2.0)) continue;
        const double t = d1 / (d1 - d2);
        const double o = other(p[s], dir) + t * (other(p[e], dir) - other(p[s], dir));
        SeamCrossing x;
        x.u = dir == 0 ? seam : o;
        x.v = dir == 0 ? o : seam;
        x.first = ring[s];
        x.second = ring[e];
        x.direction = static_cast<std::uint64_t>(dir);
        crossings.push_back(x);
    }
}

// A ring that does not wind but passes over the closing line of a spline surface through two of
// its points on that line: the ring, its laid-out parameters and those two points' indices.
struct OverLine {
    PointRing ring;
    std::vector<Point2> params;
    std::size_t i = 0;
    std::size_t j = 0;
};

std::optional<OverLine> over_line(PointRing& ring, std::vector<Point2>& p, int dir, double seam,
                                  double period) {
    const std::size_t n = p.size();
    if (n < 3 || ring.size() != n) return std::nullopt;
    const auto offset = [&](std::size_t k) { return seam_offset(coord(p[k], dir), seam, period); };
    const auto on_line = [&](std::size_t k) { return std::abs(offset(k)) <= 1e-8 * period; };
    std::vector<std::size_t> through;
    for (std::size_t k = 0; k < n; ++k) {
        // A run of points along the line counts once, at its last point.
        if (!on_line(k) || on_line((k + 1) % n)) continue;
        std::size_t a = (k + n - 1) % n;
        for (std::size_t g = 0; on_line(a) && g < n; ++g) a = (a + n - 1) % n;
        const std::size_t b = (k + 1) % n;
        if (on_line(a)) return std::nullopt;
        if ((offset(a) < 0.0) != (offset(b) < 0.0)) through.push_back(k);
    }
    if (through.size() != 2) return std::nullopt;
    return OverLine{std::move(ring), std::move(p), through[0], through[1]};
}

// The ring's points from index `from` to `to`, both included, in ring order.
PointRing arc(const PointRing& ring, std::size_t from, std::size_t to) {
    PointRing out;
    const std::size_t n = ring.size();
    for (std::size_t k = from, g = 0; g < n; k = (k + 1) % n, ++g) {
        out.push_back(ring[k]);
        if (k == to) break;
    }
    return out;
}

// The side of the closing line (-1 below the seam value, +1 above) the arc from i leaves to.
int arc_side(const OverLine& o, std::size_t from, int dir, double seam, double period) {
    const std::size_t n = o.params.size();
    for (std::size_t k = (from + 1) % n, g = 0; g < n; k = (k + 1) % n, ++g) {
        const double d = seam_offset(coord(o.params[k], dir), seam, period);
        if (std::abs(d) > 1e-8 * period) return d < 0.0 ? -1 : 1;
    }
    return 1;
}

// The points a seam from a to b along the line adds between them: its middle point when it
// bends away from its chord, since the builder gives all sides between one pair of points one
// edge and the seam must not be taken for another edge between the same points.
std::vector<Vec3> seam_middle(const Vec3& a, const Vec3& b, const Vec3& middle) {
    if (distance(middle, midpoint(a, b)) > 1e-9 * distance(a, b)) return {middle};
    return {};
}

// The ring opened along the closing line into the two rings on either side of it, which share
// the seam edge between its two points there.
std::pair<PointRing, PointRing> open_at_line(const Surface& surface, const OverLine& o, int dir,
                                             double seam, std::vector<SeamCurve>& seams) {
    const double ti = other(o.params[o.i], dir);
    const double tj = other(o.params[o.j], dir);
    const auto seam_point = [&](double t) {
        return dir == 0 ? surface_point(surface, seam, t) : surface_point(surface, t, seam);
    };
    const Vec3& pi = o.ring[o.i];
    const Vec3& pj = o.ring[o.j];
    const std::vector<Vec3> connector = seam_middle(pj, pi, seam_point((ti + tj) / 2.0));
    PointRing first = arc(o.ring, o.i, o.j);
    first.insert(first.end(), connector.begin(), connector.end());
    PointRing second = arc(o.ring, o.j, o.i);
    second.insert(second.end(), connector.rbegin(), connector.rend());
    std::vector<FlaggedPoint> flagged;
    flagged.push_back({pi, true});
    for (const Vec3& c : connector) flagged.push_back({c, true});
    flagged.push_back({pj, true});
    push_seam_curve(iso_curve(surface, dir == 1, seam, ti, tj), flagged, seams);
    return {std::move(first), std::move(second)};
}

// A ring taken into a joined ring: its position along the seam, the arcs for the way up (from
// pa to pb) and down, and its seam points nearer pa and nearer pb.
struct TakenRing {
    double at = 0.0;
    PointRing up;
    PointRing down;
    double t_near = 0.0;
    double t_far = 0.0;
};

// The rings over the line that lie strictly between the pair along the seam (along maps the
// seam parameter to 0 at the first band and 1 at the second), taken out of `over` in seam order.
template <class Along>
std::vector<TakenRing> take_rings_between(std::vector<OverLine>& over, const Along& along,
                                          int up_side, int dir, double seam, double period) {
    std::vector<TakenRing> taken;
    for (std::size_t k = 0; k < over.size();) {
        const OverLine& o = over[k];
        const double ai = along(other(o.params[o.i], dir));
        const double aj = along(other(o.params[o.j], dir));
        if (!(std::fmin(ai, aj) > 0.0 && std::fmax(ai, aj) < 1.0)) {
            ++k;
            continue;
        }
        PointRing from_i = arc(o.ring, o.i, o.j);
        PointRing from_j = arc(o.ring, o.j, o.i);
        const bool i_up = arc_side(o, o.i, dir, seam, period) == up_side;
        PointRing up = i_up ? std::move(from_i) : std::move(from_j);
        PointRing down = i_up ? std::move(from_j) : std::move(from_i);
        // The way up runs from the point nearer pa; the way down back to it.
        const bool i_first = ai < aj;
        const Vec3& near = i_first ? o.ring[o.i] : o.ring[o.j];
        if (!(position_bits(up.front()) == position_bits(near))) std::reverse(up.begin(), up.end());
        if (position_bits(down.front()) == position_bits(near))
            std::reverse(down.begin(), down.end());
        const double ti = other(o.params[o.i], dir);
        const double tj = other(o.params[o.j], dir);
        taken.push_back({std::fmin(ai, aj), std::move(up), std::move(down), i_first ? ti : tj,
                         i_first ? tj : ti});
        over.erase(over.begin() + static_cast<std::ptrdiff_t>(k));
    }
    std::sort(taken.begin(), taken.end(),
              [](const TakenRing& x, const TakenRing& y) { return x.at < y.at; });
    return taken;
}

// The seam pieces between pa (at t0), the rings taken and pb (at t1), each with its middle point
// if it bends; each piece added to the seams on the seam's iso curve.
std::vector<std::vector<Vec3>> seam_piece_middles(const Surface& surface, int dir, double seam,
                                                  const Vec3& pa, double t0, const Vec3& pb,
                                                  double t1, const std::vector<TakenRing>& taken,
                                                  std::vector<SeamCurve>& seams) {
    const auto seam_point = [&](double t) {
        return dir == 0 ? surface_point(surface, seam, t) : surface_point(surface, t, seam);
    };
    const std::optional<Curve> curve = iso_curve(surface, dir == 1, seam, t0, t1);
    std::vector<Vec3> stops{pa};
    std::vector<double> ts{t0};
    for (const TakenRing& t : taken) {
        stops.push_back(t.up.front());
        ts.push_back(t.t_near);
        stops.push_back(t.up.back());
        ts.push_back(t.t_far);
    }
    stops.push_back(pb);
    ts.push_back(t1);
    std::vector<std::vector<Vec3>> middles;
    for (std::size_t k = 0; k + 1 < stops.size(); k += 2) {
        middles.push_back(
            seam_middle(stops[k], stops[k + 1], seam_point((ts[k] + ts[k + 1]) / 2.0)));
        std::vector<FlaggedPoint> flagged{{stops[k], true}};
        for (const Vec3& m : middles.back()) flagged.push_back({m, true});
        flagged.push_back({stops[k + 1], true});
        if (curve) push_seam_curve(*curve, flagged, seams);
    }
    return middles;
}

// A band pair joined across the closing line of a spline surface where rings that do not wind
// lie over the line between the pair: the seam edge cannot go through them, so each such ring
// becomes part of the joined ring, one half on either use of the seam. None when no such ring
// lies between the pair or a band ends at a pole; the rings taken are removed from `over`.
std::optional<PointRing> join_round_rings(const Surface& surface, const Band& a, const Band& b,
                                          const SeamDirection& sd, double seam,
                                          const std::vector<PoleHint>& hints,
                                          std::vector<OverLine>& over,
                                          std::vector<SeamCurve>& seams) {
    const int dir = sd.dir;
    const double period = sd.period;
    if (sd.other_closed || over.empty() || a.params.empty() || b.params.empty() ||
        a.ring.size() != a.params.size() || b.ring.size() != b.params.size())
        return std::nullopt;
    const std::size_t ia = nearest_to(a.params, dir, seam, period);
    const std::size_t ib = nearest_to(b.params, dir, seam, period);
    const Vec3& pa = a.ring[ia];
    const Vec3& pb = b.ring[ib];
    if (pole_parameter(hints, pa) || pole_parameter(hints, pb)) return std::nullopt;
    if (cyclic_distance(coord(a.params[ia], dir), seam, period) > 1e-9 ||
        cyclic_distance(coord(b.params[ib], dir), seam, period) > 1e-9)
        return std::nullopt;
    const double t0 = other(a.params[ia], dir);
    const double t1 = other(b.params[ib], dir);
    if (!(std::abs(t1 - t0) > 0.0)) return std::nullopt;
    const auto along = [&](double t) { return (t - t0) / (t1 - t0); };
    const int up_side = -travel_sign(a.params, ia, dir, period);
    const std::vector<TakenRing> taken =
        take_rings_between(over, along, up_side, dir, seam, period);
    if (taken.empty()) return std::nullopt;
    const std::vector<std::vector<Vec3>> middles =
        seam_piece_middles(surface, dir, seam, pa, t0, pb, t1, taken, seams);

    // Round a, up the seam through each taken ring's way up, round b, and down through their
    // ways down.
    const bool same_way =
        travel_sign(a.params, ia, dir, period) == travel_sign(b.params, ib, dir, period);
    PointRing joined;
    for (std::size_t k = 0; k < a.ring.size(); ++k)
        joined.push_back(a.ring[(ia + k) % a.ring.size()]);
    joined.push_back(pa);
    for (std::size_t k = 0; k < taken.size(); ++k) {
        joined.insert(joined.end(), middles[k].begin(), middles[k].end());
        joined.insert(joined.end(), taken[k].up.begin(), taken[k].up.end());
    }
    joined.insert(joined.end(), middles.back().begin(), middles.back().end());
    const std::size_t nb = b.ring.size();
    for (std::size_t k = 0; k <= nb; ++k)
        joined.push_back(b.ring[same_way ? (ib + nb - k % nb) % nb : (ib + k) % nb]);
    for (std::size_t k = taken.size(); k-- > 0;) {
        joined.insert(joined.end(), middles[k + 1].rbegin(), middles[k + 1].rend());
        joined.insert(joined.end(), taken[k].down.begin(), taken[k].down.end());
    }
    joined.insert(joined.end(), middles.front().rbegin(), middles.front().rend());
    return joined;
}

}  // namespace

std::optional<double> crossing_on_loop(std::span<const Point2> params, int dir, double target,
                                       double period) {
    const std::size_t n = params.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& p = params[i];
        const Point2& q = params[(i + 1) % n];
        const double m = coord(p, dir);
        const double dh = coord(q, dir) - m;
        if (std::abs(dh) < 1e-12) continue;
        // Measured from m in the direction the segment runs, so a downward segment finds the
        // target it passes on its way down, not the one a period above it.
        const double t =
            dh > 0.0 ? period * frac((target - m) / period) : period * frac((m - target) / period);
        if (t <= std::abs(dh))
            return other(p, dir) + t / std::abs(dh) * (other(q, dir) - other(p, dir));
    }
    return std::nullopt;
}

void add_pole_cap(const Surface& surface, int dir, double period, double seam, double start,
                  double direction, std::vector<Band>& bands, std::vector<PoleHint>& hints) {
    const auto point = [&](double x, double y) {
        return dir == 0 ? surface_point(surface, x, y) : surface_point(surface, y, x);
    };
    const PoleWalk walk = walk_until_turn(point, period, start, direction);
    if (!walk.found) return;
    const double p = walk.value;
    const double c = p + 5e-7 * (start - p);
    std::vector<PoleHint> own;
    PointRing ring = sample_six(surface, dir == 1, seam, period, p, c, own);
    auto layout = lay_out_loop(surface, ring);
    if (!layout) return;
    hints.insert(hints.end(), own.begin(), own.end());
    bands.push_back({std::move(ring), c, std::move(layout->uv)});
}

namespace {

// A face's rings sorted against one closing direction: those kept as they are (with their
// ranges across the direction, for picking a seam), bands that wind round it, and rings that
// lie over a spline's closing line.
struct SeamRings {
    std::vector<PointRing> out;
    std::vector<Band> bands;
    std::vector<Interval> intervals;
    std::vector<OverLine> over;
};

SeamRings sort_rings_at_seam(const Surface& surface, std::vector<PointRing> rings,
                             const SeamDirection& sd, std::vector<SeamCrossing>* crossings) {
    const int dir = sd.dir;
    const double period = sd.period;
    SeamRings sorted;
    for (PointRing& ring : rings) {
        auto layout = lay_out_loop(surface, ring);
        if (!layout) {
            sorted.out.push_back(std::move(ring));
            continue;
        }
        const std::int32_t turns = dir == 0 ? layout->u_turns : layout->v_turns;
        if (turns != 0) {
            double sum = 0.0;
            for (const Point2& p : layout->uv) sum += other(p, dir);
            const double key =
                sum / static_cast<double>(std::max<std::size_t>(layout->uv.size(), 1));
            sorted.bands.push_back({std::move(ring), key, std::move(layout->uv)});
            continue;
        }
        if (sd.closing) {
            if (crossings)
                record_line_crossings(ring, layout->uv, dir, *sd.closing, period, *crossings);
            if (auto o = over_line(ring, layout->uv, dir, *sd.closing, period)) {
                sorted.over.push_back(std::move(*o));
                continue;
            }
        }
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        for (const Point2& p : layout->uv) {
            lo = std::fmin(lo, coord(p, dir));
            hi = std::fmax(hi, coord(p, dir));
        }
        sorted.intervals.emplace_back(lo, hi);
        sorted.out.push_back(std::move(ring));
    }
    return sorted;
}

// Whether the centre lies inside an odd number of the rings that wind round neither way (each
// moved by whole periods next to it): the piece it was taken from is then an island inside
// such a ring (a cap the bands' strip holds as a hole), and the strips the bands bound are
// kept the other way round from it.
bool centre_in_hole(const Surface& surface, const std::vector<PointRing>& rings, int dir,
                    double period, const Point2& centre) {
    bool inside = false;
    for (const PointRing& ring : rings) {
        auto layout = lay_out_loop(surface, ring);
        if (!layout || layout->u_turns != 0 || layout->v_turns != 0 || layout->uv.size() < 3)
            continue;
        std::vector<Point2>& uv = layout->uv;
        double mean = 0.0;
        for (const Point2& q : uv) mean += coord(q, dir);
        mean /= static_cast<double>(uv.size());
        const double shift = std::round((coord(centre, dir) - mean) / period) * period;
        bool in = false;
        for (std::size_t i = 0; i < uv.size(); ++i) {
            Point2 a = uv[i];
            Point2 b = uv[(i + 1) % uv.size()];
            (dir == 0 ? a.x : a.y) += shift;
            (dir == 0 ? b.x : b.y) += shift;
            if ((a.y > centre.y) != (b.y > centre.y) &&
                a.x + (centre.y - a.y) / (b.y - a.y) * (b.x - a.x) > centre.x)
                in = !in;
        }
        inside = inside != in;
    }
    return inside;
}

// The bands made even in number by caps at the poles (below the lowest band when the centre
// lies above an even number of them, beyond the last when one is left over) and put in order
// across the direction; closed both ways, ordered round from the centre so that each pair
// bounds the strip from its first band up to its second and the strip holding the centre is
// one of them.
void pair_bands(const Surface& surface, const SeamDirection& sd, double seam,
                const std::optional<Point2>& centre, bool in_hole, std::vector<Band>& bands,
                std::vector<PoleHint>& hints) {
    const int dir = sd.dir;
    const double period = sd.period;
    if (centre) {
        if (bands.size() >= 2) sort_by_key(bands);
        std::size_t below = in_hole ? 1 : 0;
        for (const Band& b : bands) {
            if (centre_above_band(b, dir, *centre, period)) ++below;
        }
        if (below % 2 == 0 && !sd.other_closed)
            add_pole_cap(surface, dir, period, seam, bands.front().key, -1.0, bands, hints);
    }
    if (bands.size() % 2 == 1) {
        const Band& last = bands.back();
        const bool up = !centre || (centre_above_band(last, dir, *centre, period) != in_hole);
        add_pole_cap(surface, dir, period, seam, last.key, up ? 1.0 : -1.0, bands, hints);
    }
    if (bands.size() < 2) return;
    sort_by_key(bands);
    if (!sd.other_closed || !centre) return;
    const double co = other(*centre, dir);
    const double po = sd.other_period;
    for (Band& b : bands) {
        const double x = crossing_or_key(b, dir, *centre, period);
        b.key = co + frac((x - co) / po) * po;
    }
    sort_by_key(bands);
    const double g = frac((bands[1].key - bands[0].key) / po);
    const double h = frac((co - bands[0].key) / po);
    if (!(std::fmax(g, 1e-12) > h)) std::rotate(bands.begin(), bands.begin() + 1, bands.end());
}

// Each pair of bands joined into one ring across the seam, through the rings over a spline's
// closing line between them where there are any; the crossings recorded first when asked.
std::vector<PointRing> join_band_pairs(const Surface& surface, const SeamDirection& sd, double seam,
                                       const std::optional<Point2>& centre,
                                       const std::vector<Band>& bands, SeamRings& sorted,
                                       std::vector<SeamCurve>& seams, std::vector<PoleHint>& hints,
                                       std::vector<SeamCrossing>* crossings) {
    const int dir = sd.dir;
    const double period = sd.period;
    std::vector<PointRing> joined;
    for (std::size_t k = 0; k + 1 < bands.size(); k += 2) {
        if (crossings) {
            const auto cap = [&](const Band& b) {
                return b.ring.empty() ? std::nullopt : pole_parameter(hints, b.ring.front());
            };
            const std::optional<double> cap_a = cap(bands[k]);
            const std::optional<double> cap_b = cap(bands[k + 1]);
            record_crossing(bands[k], dir, seam, period, cap_a ? std::nullopt : cap_b, *crossings);
            record_crossing(bands[k + 1], dir, seam, period, cap_b ? std::nullopt : cap_a,
                            *crossings);
        }
        if (auto j = join_round_rings(surface, bands[k], bands[k + 1], sd, seam, hints, sorted.over,
                                      seams)) {
            joined.push_back(std::move(*j));
            continue;
        }
        joined.push_back(
            join_pair(surface, bands[k], bands[k + 1], sd, centre, seams, hints, seam));
    }
    return joined;
}

}  // namespace

std::vector<PointRing> open_rings_at_seam(const Surface& surface, std::vector<PointRing> rings,
                                          const SeamDirection& sd, std::optional<Point2> centre,
                                          std::vector<SeamCurve>& seams,
                                          std::vector<PoleHint>& hints,
                                          std::vector<SeamCrossing>* crossings) {
    SeamRings sorted = sort_rings_at_seam(surface, std::move(rings), sd, crossings);
    std::vector<PointRing>& out = sorted.out;
    // Rings over the closing line that no band pair takes are opened along it.
    const auto open_over = [&] {
        for (const OverLine& o : sorted.over) {
            auto [first, second] = open_at_line(surface, o, sd.dir, *sd.closing, seams);
            out.push_back(std::move(first));
            out.push_back(std::move(second));
        }
    };
    if (sorted.bands.empty()) {
        open_over();
        return std::move(out);
    }
    std::vector<Band>& bands = sorted.bands;
    const double seam = sd.closing ? *sd.closing : pick_seam(sorted.intervals, sd.period);
    // On a surface closed one way only; where it is closed both ways the rings left in place
    // include those the first direction joined, which no longer tell an island.
    const bool in_hole =
        centre && !sd.other_closed && centre_in_hole(surface, out, sd.dir, sd.period, *centre);
    pair_bands(surface, sd, seam, centre, in_hole, bands, hints);
    std::vector<PointRing> joined =
        join_band_pairs(surface, sd, seam, centre, bands, sorted, seams, hints, crossings);
    open_over();
    for (PointRing& r : joined) out.push_back(std::move(r));
    if (bands.size() % 2 == 1) out.push_back(std::move(bands.back().ring));
    return std::move(out);
}

}  // namespace quillmont::anvilcrest::boolean
