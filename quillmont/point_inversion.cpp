#include "quillmont/point_inversion.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <tuple>
#include <vector>

#include "quillmont/numeric.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kNewtonIterations = 24;
constexpr int kStepHalvings = 10;

// Equal as bit patterns: a step is a function of the bits of (u, v), signed zeros included.
bool same_bits(const Point2& a, const Point2& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y);
}

std::optional<double> hint_u(const std::optional<Point2>& hint) {
    return hint ? std::optional<double>(hint->x) : std::nullopt;
}
std::optional<double> hint_v(const std::optional<Point2>& hint) {
    return hint ? std::optional<double>(hint->y) : std::nullopt;
}

// lo + (x − lo) mod period, in [lo, lo + period).
double wrap_into(double x, double lo, double period) {
    double f = std::fmod(x - lo, period);
    if (f < 0.0) f += period;
    return lo + f;
}

// A parameter brought back into [lo, hi]: wrapped by whole periods in a closed direction,
// clamped otherwise. `is_closed` is asked only when the parameter lies outside.
template <class ClosedTest>
double keep_in_domain(double x, double lo, double hi, double period, ClosedTest is_closed) {
    if ((x < lo || x > hi) && std::isfinite(x) && period > 0.0 && is_closed()) {
        return wrap_into(x, lo, period);
    }
    return clamp_num(x, lo, hi);
}

Point2 plane_uv(const Surface::Plane& s, const Vec3& p) {
    const Vec3 d = p - s.frame.origin;
    return {dot(d, s.frame.x_axis), dot(d, s.frame.y_axis)};
}

// Cylinder: the angle about the axis and the height along it.
Point2 cylinder_uv(const Frame& f, const Vec3& p, const std::optional<Point2>& hint) {
    const Vec3 d = p - f.origin;
    const double u = std::atan2(dot(d, f.y_axis), dot(d, f.x_axis));
    return {wrap_angle_near(u, hint_u(hint), kTwoPi), dot(d, f.z_axis)};
}

// Cone: the foot of p on the generator line in p's half-plane through the axis. The height
// d·Z alone is that foot only for points on the surface; off it, the nearest point lies along
// the slanted line, at v = cos²a·((ρ − r0)·tan a + z). A point nearer the line's continuation
// beyond the apex (the other nappe, at u ± π) takes that one.
Point2 cone_uv(const Surface::Cone& s, const Vec3& p, const std::optional<Point2>& hint) {
    const Frame& f = s.frame;
    const Vec3 d = p - f.origin;
    const double dx = dot(d, f.x_axis);
    const double dy = dot(d, f.y_axis);
    const double z = dot(d, f.z_axis);
    const double rho = std::sqrt(dx * dx + dy * dy);
    const double ta = std::tan(s.half_angle);
    const double k = 1.0 / (1.0 + ta * ta);
    // In the plane through the axis and p: p = (rho, z), the line (r0 + v·ta, v).
    const auto foot = [&](double radial) { return ((radial - s.radius) * ta + z) * k; };
    const auto miss = [&](double radial, double v) {
        const double a = radial - (s.radius + v * ta);
        const double b = z - v;
        return a * a + b * b;
    };
    double u = std::atan2(dy, dx);
    double v = foot(rho);
    const double v_far = foot(-rho);
    if (miss(-rho, v_far) < miss(rho, v)) {
        u = u > 0.0 ? u - kPi : u + kPi;
        v = v_far;
    }
    return {wrap_angle_near(u, hint_u(hint), kTwoPi), v};
}

Point2 sphere_uv(const Surface::Sphere& s, const Vec3& p, const std::optional<Point2>& hint) {
    const Frame& f = s.frame;
    const Vec3 d = p - f.origin;
    const double u = std::atan2(dot(d, f.y_axis), dot(d, f.x_axis));
    const double q = std::clamp(dot(d, f.z_axis) / max_num(length(d), 1e-12), -1.0, 1.0);
    return {wrap_angle_near(u, hint_u(hint), kTwoPi), std::asin(q)};
}

Point2 torus_uv(const Surface& surface, const Surface::Torus& s, const Vec3& p,
                const std::optional<Point2>& hint) {
    const Frame& f = s.frame;
    const Vec3 d = p - f.origin;
    const double dx = dot(d, f.x_axis);
    const double dy = dot(d, f.y_axis);
    const double dz = dot(d, f.z_axis);
    double u = std::atan2(dy, dx);
    const double rho = std::sqrt(dx * dx + dy * dy);
    double v = std::atan2(dz, rho - s.major_radius);
    if (s.major_radius < s.minor_radius) {
        // The tube passes through the axis: the nearer point may lie on the far side.
        const double u2 = u > 0.0 ? u - kPi : u + kPi;
        const double v2 = std::atan2(dz, -s.major_radius - rho);
        if (distance_squared(surface_point(surface, u, v), p) >
            distance_squared(surface_point(surface, u2, v2), p)) {
            u = u2;
            v = v2;
        }
    }
    return {wrap_angle_near(u, hint_u(hint), kTwoPi), wrap_angle_near(v, hint_v(hint), kTwoPi)};
}

// Ordered ends of one domain direction. An end that is not a number gives way to the other;
// a direction without any finite end collapses to 0, so the search stays on numbers.
struct Interval {
    double lo;
    double hi;
};
Interval ordered_interval(double a, double b) {
    double lo = min_num(a, b);
    double hi = max_num(a, b);
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        const double keep = std::isfinite(lo) ? lo : (std::isfinite(hi) ? hi : 0.0);
        lo = keep;
        hi = keep;
    }
    return {lo, hi};
}

// The parameters of an unbounded curve (line, parabola, hyperbola) outside which every point,
// mapped by `project` (the identity, or the projection across an extrusion's direction), lies
// farther than `radius` from `centre`: where a nearer point than one already found can lie.
// None for the other kinds and where the mapped curve does not grow.
template <class Project>
std::optional<Interval> reach_window(const Curve& curve, const Vec3& centre, double radius,
                                     Project project) {
    constexpr double kTiny = 1e-300;
    // cosh t overflows a little past 710.
    constexpr double kMaxHyperbolic = 700.0;
    const Curve& basis = curve_basis(curve);
    double lo = 0.0;
    double hi = 0.0;
    if (const auto* l = std::get_if<Curve::Line>(&basis.kind)) {
        const double w = length(project(l->end - l->start));
        if (!(w > kTiny)) return std::nullopt;
        hi = (radius + length(project(l->start - centre))) / w;
        lo = -hi;
    } else if (const auto* c = std::get_if<Curve::Parabola>(&basis.kind)) {
        // |t²·a + t·b| ≤ reach bounds |t| by 2|b|/|a| or, beyond that, by √(2·reach/|a|).
        const double reach = radius + length(project(c->frame.origin - centre));
        const double a = length(project(c->frame.x_axis * c->focal_length));
        const double b = length(project(c->frame.y_axis * (2.0 * c->focal_length)));
        if (a > kTiny) {
            hi = max_num(2.0 * b / a, std::sqrt(2.0 * reach / a));
        } else if (b > kTiny) {
            hi = reach / b;
        } else {
            return std::nullopt;
        }
        lo = -hi;
    } else if (const auto* h = std::get_if<Curve::Hyperbola>(&basis.kind)) {
        // cosh t·A + sinh t·B = (e^t·(A + B) + e^−t·(A − B))/2 grows like e^|t| on each side.
        const double reach = radius + length(project(h->frame.origin - centre));
        const Vec3 a = project(h->frame.x_axis * h->a);
        const Vec3 b = project(h->frame.y_axis * h->b);
        const double gp = length(a + b);
        const double gm = length(a - b);
        hi = gp > kTiny ? std::log((2.0 * reach + gp + gm) / gp) : kMaxHyperbolic;
        lo = gm > kTiny ? -std::log((2.0 * reach + gp + gm) / gm) : -kMaxHyperbolic;
        lo = max_num(lo, -kMaxHyperbolic);
        hi = min_num(hi, kMaxHyperbolic);
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo <= hi)) return std::nullopt;
    return Interval{lo, hi};
}

// How far p lies outside the box [lo, hi] (0 inside). Plain comparisons: a box with a coordinate
// that is no number gives a distance that is none either.
double box_distance(const Vec3& lo, const Vec3& hi, const Vec3& p) {
    const double ox = std::max(std::max(lo.x - p.x, p.x - hi.x), 0.0);
    const double oy = std::max(std::max(lo.y - p.y, p.y - hi.y), 0.0);
    const double oz = std::max(std::max(lo.z - p.z, p.z - hi.z), 0.0);
    return std::sqrt(ox * ox + oy * oy + oz * oz);
}

// The acceptance distance of the searches: a point this near counts as lying on the surface.
double acceptance_tolerance(const Vec3& p, const Vec3& corner) {
    double m = min_num(length(p), distance(corner, p));
    if (std::isnan(m)) m = length(p);
    return (m + 1.0) * 1e-6;
}

// The nearest parameter of an unbounded extrusion curve where it lies outside the curve's
// nominal range: the window where a nearer point can lie is sampled and its best few local
// minima refined. `t` is the nominal search's answer and stays unless something is nearer.
template <class Distance>
double beyond_nominal(const Curve& curve, const Distance& F, double t, const Vec3& p, const Vec3& n,
                      double t0, double t1) {
    const double f_t = F(t);
    const double tol = (length(p) + 1.0) * 1e-6;
    if (!(f_t > tol * tol)) return t;
    const auto across = [&n](const Vec3& w) { return w - n * dot(w, n); };
    const auto window = reach_window(curve, p, std::sqrt(f_t), across);
    if (!window) return t;
    const double lo = min_num(window->lo, min_num(t0, t1));
    const double hi = max_num(window->hi, max_num(t0, t1));
    constexpr int kSamples = 256;
    constexpr int kMinima = 3;
    const double step = (hi - lo) / kSamples;
    if (!(step > 0.0)) return t;
    std::array<std::pair<double, int>, kMinima> minima;
    minima.fill({kInf, -1});
    double before = kInf;
    double here = F(lo);
    for (int k = 0; k <= kSamples; ++k) {
        const double after = k < kSamples ? F(lo + (k + 1) * step) : kInf;
        if (here < before && here <= after) {
            // Keep the kMinima smallest, in increasing order.
            for (int slot = 0; slot < kMinima; ++slot) {
                if (here < minima[slot].first) {
                    for (int m = kMinima - 1; m > slot; --m) minima[m] = minima[m - 1];
                    minima[slot] = {here, k};
                    break;
                }
            }
        }
        before = here;
        here = after;
    }
    double best = t;
    double best_f = f_t;
    for (const auto& [f, k] : minima) {
        if (k < 0) break;
        double a = max_num(lo + (k - 1) * step, lo);
        double b = min_num(lo + (k + 1) * step, hi);
        for (int i = 0; i < 64; ++i) {
            const double m1 = a + (b - a) / 3.0;
            const double m2 = b - (b - a) / 3.0;
            if (F(m2) < F(m1)) {
                a = m1;
            } else {
                b = m2;
            }
        }
        const double c = (a + b) / 2.0;
        const double f_c = F(c);
        if (f_c < best_f) {
            best_f = f_c;
            best = c;
        }
    }
    return best;
}

// The coarse search stations of a profile over [lo, hi]: 65 even steps, every break of the
// profile inside the range and the midpoint of every gap between two of these. A fold or spike
// of the profile that lies within one knot span, narrower than the even steps, then still has
// stations on it.
std::vector<double> station_params(const Curve& curve, double lo, double hi) {
    constexpr int kEven = 64;
    constexpr std::size_t kMaxBreaks = 1024;
    std::vector<double> breaks;
    for (const double k : curve_interior_knots(curve)) {
        if (lo < k && k < hi) breaks.push_back(k);
    }
    // Profiles with very many breaks keep an even share of them.
    if (breaks.size() > kMaxBreaks) {
        std::vector<double> some;
        const std::size_t stride = (breaks.size() + kMaxBreaks - 1) / kMaxBreaks;
        for (std::size_t i = 0; i < breaks.size(); i += stride) some.push_back(breaks[i]);
        breaks = std::move(some);
    }
    std::vector<double> ends;
    ends.reserve(kEven + 1 + breaks.size());
    for (int k = 0; k <= kEven; ++k) ends.push_back(k == kEven ? hi : lo + k * (hi - lo) / kEven);
    ends.insert(ends.end(), breaks.begin(), breaks.end());
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    std::vector<double> out;
    out.reserve(2 * ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i) {
        out.push_back(ends[i]);
        if (i + 1 < ends.size()) out.push_back(0.5 * (ends[i] + ends[i + 1]));
    }
    return out;
}

// The profile's coarse search stations and their points, and whether the profile closes on
// itself, depend on the profile alone; a search over many points of one extruded NURBS profile
// reads them from the few profiles it saw last on this thread. A profile is recognised by its
// knots, weights, poles and range bit for bit, so the stored points are those it would give.
struct ProfileStations {
    NurbsCurve curve;
    std::uint64_t t0 = 0, t1 = 0;
    std::vector<double> params;
    std::vector<Vec3> points;
    std::optional<bool> periodic;
};

bool same_profile(const ProfileStations& e, const NurbsCurve& c, double t0, double t1) {
    return e.t0 == std::bit_cast<std::uint64_t>(t0) && e.t1 == std::bit_cast<std::uint64_t>(t1) &&
           nurbs_curve_same_bits(e.curve, c);
}

// The entry for the curve when it is a NURBS profile (null for other kinds, which evaluate
// cheaply), made on first sight.
ProfileStations* profile_stations(const Curve& curve, double t0, double t1) {
    const auto* nurbs = std::get_if<Curve::Nurbs>(&curve_basis(curve).kind);
    if (nurbs == nullptr) return nullptr;
    constexpr std::size_t kEntries = 4;
    thread_local std::array<ProfileStations, kEntries> entries;
    thread_local std::array<bool, kEntries> used{};
    thread_local std::size_t next = 0;
    for (std::size_t i = 0; i < kEntries; ++i) {
        if (used[i] && same_profile(entries[i], nurbs->curve, t0, t1)) return &entries[i];
    }
    ProfileStations& e = entries[next];
    used[next] = true;
    next = (next + 1) % kEntries;
    e.curve = nurbs->curve;
    e.t0 = std::bit_cast<std::uint64_t>(t0);
    e.t1 = std::bit_cast<std::uint64_t>(t1);
    e.params = station_params(curve, min_num(t0, t1), max_num(t0, t1));
    e.points.clear();
    e.points.reserve(e.params.size());
    for (const double t : e.params) e.points.push_back(curve_point(curve, t));
    e.periodic.reset();
    return &e;
}

// The minimum of F over [lo, hi] by ternary search, for a window where F has one valley.
template <class Distance>
double ternary_minimum(const Distance& F, double lo, double hi) {
    for (int i = 0; i < 64; ++i) {
        const double m1 = lo + (hi - lo) / 3.0;
        const double m2 = hi - (hi - lo) / 3.0;
        if (F(m2) < F(m1)) {
            lo = m1;
        } else {
            hi = m2;
        }
    }
    return (lo + hi) / 2.0;
}

constexpr int kProfileValleys = 4;
using ProfileValleys = std::array<std::pair<double, std::size_t>, kProfileValleys>;

// The nearest local minima of the distances f at the stations, nearest first (unused slots
// hold the station count).
ProfileValleys profile_valleys(const std::vector<double>& f) {
    const std::size_t count = f.size();
    ProfileValleys valleys;
    valleys.fill({kInf, count});
    for (std::size_t k = 0; k < count; ++k) {
        const bool left = k == 0 || f[k] < f[k - 1];
        const bool right = k + 1 == count || f[k] <= f[k + 1];
        if (!left || !right) continue;
        for (int slot = 0; slot < kProfileValleys; ++slot) {
            if (f[k] < valleys[slot].first) {
                for (int m = kProfileValleys - 1; m > slot; --m) valleys[m] = valleys[m - 1];
                valleys[slot] = {f[k], k};
                break;
            }
        }
    }
    return valleys;
}

Point2 extrusion_uv(const Surface::Extrusion& s, const Vec3& p, const std::optional<Point2>& hint) {
    const Curve& curve = s.curve;
    const double dd = length_squared(s.direction);
    const Vec3 n = s.direction / std::sqrt(dd);
    // Squared distance of p from the straight line through C(t) along the direction.
    const auto off_line = [&](const Vec3& c) {
        const Vec3 w = c - p;
        return length_squared(w - n * dot(w, n));
    };
    const auto F = [&](double t) { return off_line(curve_point(curve, t)); };
    // Plain names, not a structured binding: the lambda below captures them, which clang
    // before 16 refuses for bindings.
    const std::pair<double, double> domain = curve_domain(curve);
    const double t0 = domain.first;
    const double t1 = domain.second;
    const double lo_t = min_num(t0, t1);
    const double hi_t = max_num(t0, t1);
    ProfileStations* const stations = profile_stations(curve, t0, t1);
    std::vector<double> own_params;
    if (!stations) own_params = station_params(curve, lo_t, hi_t);
    const std::vector<double>& params = stations ? stations->params : own_params;
    const std::size_t count = params.size();
    std::vector<double> f(count);
    for (std::size_t k = 0; k < count; ++k) {
        f[k] = stations ? off_line(stations->points[k]) : F(params[k]);
    }
    // The profile can pass the point several times (folds of a long profile seen along the
    // direction): the few nearest valleys among the stations are each refined, between the
    // stations on either side.
    const ProfileValleys valleys = profile_valleys(f);
    const auto window_minimum = [&](std::size_t k) {
        const double a = params[k == 0 ? 0 : k - 1];
        const double b = params[k + 1 == count ? k : k + 1];
        return ternary_minimum(F, a, b);
    };
    double t = count > 0 ? params[0] : t0;
    double best_f = kInf;
    for (const auto& [fk, k] : valleys) {
        if (k == count) break;
        const double c = window_minimum(k);
        const double f_c = F(c);
        if (f_c < best_f) {
            best_f = f_c;
            t = c;
        }
    }
    if (!(best_f < kInf)) t = (t0 + t1) / 2.0;
    if (curve_is_unbounded(curve)) t = beyond_nominal(curve, F, t, p, n, t0, t1);
    if (hint) {
        const auto closes = [&] {
            const double delta = 0.001 * std::fabs(t1 - t0);
            const Vec3 c0 = curve_point(curve, t0);
            const double tol =
                max_num(distance(c0, curve_point(curve, (t0 + t1) / 2.0)), 1e-12) * 1e-6;
            return distance(c0, curve_point(curve, t1)) <= tol &&
                   distance(curve_point(curve, t0 - delta), curve_point(curve, t1 - delta)) <= tol;
        };
        bool periodic = false;
        if (stations) {
            if (!stations->periodic) stations->periodic = closes();
            periodic = *stations->periodic;
        } else {
            periodic = closes();
        }
        // The valley the hint lies in is refined too, and kept when it is as near as the best:
        // where the profile passes the point twice alike, the caller's neighbour decides.
        const double span = hi_t - lo_t;
        double h = hint->x;
        if (std::isfinite(h) && count > 1) {
            if ((h < lo_t || h > hi_t) && periodic && span > 0.0) {
                h = wrap_into(h, lo_t, span);
            } else {
                h = std::clamp(h, lo_t, hi_t);
            }
            const auto above = std::upper_bound(params.begin(), params.end(), h);
            std::size_t k = static_cast<std::size_t>(above - params.begin());
            k = k == 0 ? 0 : k - 1;
            const double a = params[k == 0 ? 0 : k - 1];
            const double b = params[std::min(k + 2, count - 1)];
            const double c = ternary_minimum(F, a, b);
            const double tol = acceptance_tolerance(p, curve_point(curve, t0));
            if (std::sqrt(F(c)) <= std::sqrt(F(t)) + tol) t = c;
        }
        if (periodic) t = wrap_angle_near(t, hint->x, std::fabs(t1 - t0));
    }
    return {t, dot(p - curve_point(curve, t), s.direction) / dd};
}

// What the search finds out about a NURBS surface alone, its coarse grid over the whole domain
// and whether it closes on itself, is kept for the few surfaces seen last on this thread: the
// points of one face's boundary are inverted on one surface one after another, and the passes
// over a face's boundary and interior alternate with those of its neighbours. A surface is
// recognised by its degrees, knots, weights and poles bit for bit, so what is kept is what it
// would give.
// Grids above the bound are evaluated afresh (surfaces with that many knots are rare, and the
// points would outweigh what they save).
struct SurfaceMemo {
    static constexpr std::size_t kMaxPoints = 65 * 65;
    NurbsSurface surface;
    std::optional<ClosedDirections> closed;
    std::optional<std::pair<std::size_t, std::size_t>> resolution;  // grid steps in u and v
    std::optional<Vec3> corner;  // the point at the low ends of both directions
    std::array<std::uint64_t, 4> bounds{};
    std::size_t cu = 0, cv = 0;
    std::vector<Vec3> points;  // (cu + 1) × (cv + 1), u outer; empty until a grid is asked for
    // Per cell of that grid, once asked for: the box of its nodes and centre, the slab they span
    // along the normal of its diagonals, and how far the centre bows from the nodes' mean.
    struct CellShape {
        Vec3 lo;
        Vec3 hi;
        Vec3 origin;
        Vec3 normal;  // zero where the diagonals give none
        double across_lo = 0.0;
        double across_hi = 0.0;
        double bow = 0.0;
    };
    std::vector<CellShape> cells;
    // The knot spans that the grid's steps pass over, once asked for.
    struct ShortSpan {
        bool along_u = true;         // a span of u (its lines run along v)
        std::vector<double> params;  // its ends and parameters spread over it
        Vec3 lo;                     // the box of the poles that shape it, which holds that
        Vec3 hi;                     // stretch of surface (all weights positive)
        bool boxed = false;
    };
    std::optional<std::vector<ShortSpan>> short_spans;
};

bool same_surface(const NurbsSurface& a, const NurbsSurface& b) {
    return a.degree_u == b.degree_u && a.degree_v == b.degree_v && a.count_u == b.count_u &&
           a.count_v == b.count_v && same_list_bits(a.knots_u, b.knots_u) &&
           same_list_bits(a.knots_v, b.knots_v) && same_list_bits(a.weights, b.weights) &&
           same_list_bits(a.poles, b.poles);
}

// The memo of the surface when it is a NURBS surface (null for other kinds); a surface not
// among those kept takes the place of the one kept longest.
SurfaceMemo* surface_memo(const Surface& surface) {
    const auto* nurbs = std::get_if<Surface::Nurbs>(&surface.kind);
    if (nurbs == nullptr) return nullptr;
    constexpr std::size_t kEntries = 4;
    thread_local std::array<SurfaceMemo, kEntries> memos;
    thread_local std::array<bool, kEntries> used{};
    thread_local std::size_t next = 0;
    for (std::size_t i = 0; i < kEntries; ++i) {
        if (used[i] && same_surface(memos[i].surface, nurbs->surface)) return &memos[i];
    }
    SurfaceMemo& memo = memos[next];
    used[next] = true;
    next = (next + 1) % kEntries;
    memo.surface = nurbs->surface;
    memo.closed.reset();
    memo.resolution.reset();
    memo.corner.reset();
    memo.points.clear();
    memo.cells.clear();
    memo.short_spans.reset();
    return &memo;
}

// The grid points of the memo's surface over gu × gv in cu × cv steps, or null without a memo
// or above the bound.
const Vec3* domain_grid_points(SurfaceMemo* memo, SurfacePoints& points, const Interval& gu,
                               std::size_t cu, const Interval& gv, std::size_t cv) {
    if (memo == nullptr || (cu + 1) * (cv + 1) > SurfaceMemo::kMaxPoints) return nullptr;
    const std::array<std::uint64_t, 4> bounds{
        std::bit_cast<std::uint64_t>(gu.lo), std::bit_cast<std::uint64_t>(gu.hi),
        std::bit_cast<std::uint64_t>(gv.lo), std::bit_cast<std::uint64_t>(gv.hi)};
    if (!memo->points.empty() && memo->cu == cu && memo->cv == cv && memo->bounds == bounds) {
        return memo->points.data();
    }
    memo->points.clear();
    memo->cells.clear();
    memo->bounds = bounds;
    memo->cu = cu;
    memo->cv = cv;
    memo->points.reserve((cu + 1) * (cv + 1));
    const double wu = gu.hi - gu.lo;
    const double wv = gv.hi - gv.lo;
    for (std::size_t i = 0; i <= cu; ++i) {
        const double u = gu.lo + static_cast<double>(i) * wu / static_cast<double>(cu);
        for (std::size_t j = 0; j <= cv; ++j) {
            const double v = gv.lo + static_cast<double>(j) * wv / static_cast<double>(cv);
            memo->points.push_back(points(u, v));
        }
    }
    return memo->points.data();
}

// A knot span with fewer than twice the degree grid steps inside can hold a whole row of poles
// worth of surface, a fold or a spike, between two grid lines: such spans of both directions,
// each with its ends and twice the degree parameters spread over it, and the box of the poles
// that shape it, up to a budget of parameters.
std::vector<SurfaceMemo::ShortSpan> short_spans_of(const NurbsSurface& s, const Interval& iu,
                                                   std::size_t n_u, const Interval& iv,
                                                   std::size_t n_v) {
    constexpr std::size_t kBudget = 256;
    std::vector<SurfaceMemo::ShortSpan> out;
    std::size_t taken = 0;
    const bool positive =
        std::all_of(s.weights.begin(), s.weights.end(), [](double w) { return w > 0.0; });
    for (const bool along_u : {true, false}) {
        const std::vector<double>& knots = along_u ? s.knots_u : s.knots_v;
        const std::uint64_t degree = along_u ? s.degree_u : s.degree_v;
        const Interval& in = along_u ? iu : iv;
        const std::size_t n = along_u ? n_u : n_v;
        const std::size_t per_span = std::min<std::size_t>(2 * degree, 16);
        const double per = static_cast<double>(n) / (in.hi - in.lo);
        if (!(std::isfinite(per) && per > 0.0) || per_span == 0) continue;
        for (std::size_t k = 0; k + 1 < knots.size() && taken < kBudget; ++k) {
            const double u0 = knots[k];
            const double u1 = knots[k + 1];
            if (!(u1 > u0 && u0 >= in.lo && u1 <= in.hi)) continue;
            const double inside =
                std::ceil((u1 - in.lo) * per) - std::floor((u0 - in.lo) * per) - 1.0;
            if (inside >= static_cast<double>(per_span)) continue;
            SurfaceMemo::ShortSpan span;
            span.along_u = along_u;
            for (std::size_t j = 0; j <= per_span + 1; ++j) {
                span.params.push_back(u0 + static_cast<double>(j) * (u1 - u0) /
                                               static_cast<double>(per_span + 1));
            }
            taken += span.params.size();
            // The poles of rows (or columns) k − degree to k shape the span.
            const std::size_t first = k >= degree ? k - degree : 0;
            const std::size_t rows = along_u ? s.count_u : s.count_v;
            if (positive && k < rows && s.poles.size() == s.count_u * s.count_v) {
                span.boxed = true;
                span.lo = {kInf, kInf, kInf};
                span.hi = {-kInf, -kInf, -kInf};
                const std::size_t other = along_u ? s.count_v : s.count_u;
                for (std::size_t r = first; r <= k; ++r) {
                    for (std::size_t c = 0; c < other; ++c) {
                        const Vec3& q =
                            along_u ? s.poles[r * s.count_v + c] : s.poles[c * s.count_v + r];
                        span.lo = {min_num(span.lo.x, q.x), min_num(span.lo.y, q.y),
                                   min_num(span.lo.z, q.z)};
                        span.hi = {max_num(span.hi.x, q.x), max_num(span.hi.y, q.y),
                                   max_num(span.hi.z, q.z)};
                    }
                }
            }
            out.push_back(std::move(span));
        }
    }
    return out;
}

std::size_t grid_resolution(std::size_t interior_knots) {
    return std::min<std::size_t>(std::max<std::size_t>(interior_knots, 15), 1023) + 1;
}

Interval hull(const Interval& a, const Interval& b) {
    return {min_num(a.lo, b.lo), max_num(a.hi, b.hi)};
}

// The surface parameters along an unbounded profile (of a revolution, or of an extrusion
// without direction) where a point nearer to p than `radius` can lie.
std::optional<Interval> profile_window(const Surface& surface, const Vec3& p, double radius) {
    const auto identity = [](const Vec3& w) { return w; };
    if (const auto* e = std::get_if<Surface::Extrusion>(&surface.kind)) {
        return reach_window(e->curve, p, radius, identity);
    }
    const auto* r = std::get_if<Surface::Revolution>(&surface.kind);
    if (r == nullptr) return std::nullopt;
    // Rotation about an axis through A keeps distances to A: |S − A| = |Q − A|.
    const auto window =
        reach_window(r->profile, r->axis_origin, radius + distance(p, r->axis_origin), identity);
    if (!window) return std::nullopt;
    const std::pair<double, double> domain = curve_domain(r->profile);
    const double d0 = domain.first, d1 = domain.second;
    const double p0 = r->profile_params.first, p1 = r->profile_params.second;
    if (d1 == d0 || p1 == p0) return std::nullopt;
    const auto to_surface = [&](double t) { return p0 + (t - d0) / (d1 - d0) * (p1 - p0); };
    const double a = to_surface(window->lo);
    const double b = to_surface(window->hi);
    if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
    return Interval{min_num(a, b), max_num(a, b)};
}

// The damped Gauss-Newton step at (u, v), with the partials and gradient it came from.
struct NewtonStep {
    Vec3 su;
    Vec3 sv;
    double a2 = 0.0;
    double c2 = 0.0;
    double gu = 0.0;
    double gv = 0.0;
    double step_u = 0.0;
    double step_v = 0.0;
};

// None when the step's system is singular.
std::optional<NewtonStep> newton_step(const NewtonContext& c, SurfacePoints& points, double u,
                                      double v, const Vec3& at) {
    // One-sided where a probe meets the domain's end: the divisor is the step actually taken.
    const auto partial = [&](double ua, double va, double ub, double vb, double width) {
        if (!(width > 0.0)) return Vec3{};
        const Vec3 a = points(ua, va);
        return (points(ub, vb) - a) / width;
    };
    const Vec3 r = at - c.target;
    const double u_hi = min_num(u + c.h_u, c.hi_u);
    const double u_lo = max_num(u - c.h_u, c.lo_u);
    const double v_hi = min_num(v + c.h_v, c.hi_v);
    const double v_lo = max_num(v - c.h_v, c.lo_v);
    NewtonStep s;
    s.su = partial(u_lo, v, u_hi, v, u_hi - u_lo);
    s.sv = partial(u, v_lo, u, v_hi, v_hi - v_lo);
    const double a = dot(s.su, s.su);
    const double b = dot(s.su, s.sv);
    const double cc = dot(s.sv, s.sv);
    // Damping in proportion to each direction's own scale: next to a pole one partial is
    // orders of magnitude below the other, and a damping shared by both would stall the
    // small direction (the floor keeps a collapsed direction solvable).
    const double floor = 1e-12 * max_num(a + cc, 1e-12);
    s.a2 = a * (1.0 + 1e-6) + floor;
    s.c2 = cc * (1.0 + 1e-6) + floor;
    const double det = s.a2 * s.c2 - b * b;
    if (std::fabs(det) < 1e-20) return std::nullopt;
    s.gu = dot(s.su, r);
    s.gv = dot(s.sv, r);
    s.step_u = (s.c2 * s.gu - b * s.gv) / det;
    s.step_v = (s.a2 * s.gv - b * s.gu) / det;
    return s;
}

// At an end of an open direction, a step that leads out of the domain would be clamped back
// to where it started and stall the search there: the nearest point then lies along that end,
// where the other parameter alone moves. At a corner the parameter whose descent leads inwards
// moves alone. False when neither does.
bool turn_from_ends(const NewtonContext& c, double u, double v, NewtonStep& s) {
    const auto at_end = [&](double x, double lo, double hi, bool along_u) {
        if (!(x <= lo || x >= hi)) return false;
        const ClosedDirections closed = c.closed.get(c.surface);
        return !(along_u ? closed.u : closed.v);
    };
    // Whether moving by -step, or down the gradient g, leads out at x's end.
    const auto out = [](double x, double lo, double step) {
        return x <= lo ? step > 0.0 : step < 0.0;
    };
    const bool u_end = at_end(u, c.lo_u, c.hi_u, true);
    const bool v_end = at_end(v, c.lo_v, c.hi_v, false);
    const bool u_out = u_end && (out(u, c.lo_u, s.step_u) || out(u, c.lo_u, s.gu));
    const bool v_out = v_end && (out(v, c.lo_v, s.step_v) || out(v, c.lo_v, s.gv));
    if (u_out && v_out) {
        if (!out(u, c.lo_u, s.gu)) {
            s.step_u = s.gu / s.a2;
            s.step_v = 0.0;
        } else if (!out(v, c.lo_v, s.gv)) {
            s.step_u = 0.0;
            s.step_v = s.gv / s.c2;
        } else {
            return false;
        }
    } else if (u_out) {
        s.step_u = 0.0;
        s.step_v = s.gv / s.c2;
    } else if (v_out) {
        s.step_v = 0.0;
        s.step_u = s.gu / s.a2;
    }
    return true;
}

// The Gauss-Newton step ignores curvature and overshoots where the target lies farther off the
// surface than its radius of curvature (or across a crease). Along the step, the squared
// distance is modelled by a parabola through its value and slope at the start and its value at
// the full step; where that puts the minimum well short of the full step, the shorter step is
// tried too. A step that does not bring the point nearer is shortened. Moves (u, v) to the
// nearest point tried; false when none came nearer.
bool search_along(const NewtonContext& c, SurfacePoints& points, const NewtonStep& s, double& u,
                  double& v, double& r2, Vec3& at) {
    const double slope = -2.0 * (s.gu * s.step_u + s.gv * s.step_v);
    bool moved = false;
    double f = 1.0;
    double best_u = u;
    double best_v = v;
    double best_r2 = r2;
    Vec3 best_at = at;
    const auto better = [&](double n2, double than) {
        return n2 < than || (std::isnan(than) && !std::isnan(n2));
    };
    for (int k = 0; k < kStepHalvings; ++k) {
        const double nu = keep_in_domain(u - f * s.step_u, c.lo_u, c.hi_u, c.period_u,
                                         [&] { return c.closed.get(c.surface).u; });
        const double nv = keep_in_domain(v - f * s.step_v, c.lo_v, c.hi_v, c.period_v,
                                         [&] { return c.closed.get(c.surface).v; });
        if (same_bits({nu, nv}, {u, v})) break;
        const Vec3 next = points(nu, nv);
        const double n2 = distance_squared(next, c.target);
        if (better(n2, best_r2)) {
            best_u = nu;
            best_v = nv;
            best_r2 = n2;
            best_at = next;
            moved = true;
        }
        // The parabola's minimum along the step, as a fraction of the step tried.
        const double curve = n2 - r2 - slope * f;
        const double fit = curve > 0.0 && slope < 0.0 ? -slope * f * f / (2.0 * curve) : 0.0;
        if (moved && !(fit < 0.75 * f && fit > 0.05 * f)) break;
        if (moved && k > 0) break;
        f = fit < 0.75 * f && fit > 0.05 * f ? fit : 0.5 * f;
    }
    u = best_u;
    v = best_v;
    r2 = best_r2;
    at = best_at;
    return moved;
}

// surface_uv_newton through the caller's evaluator of c.surface. The probes along u share the
// v of the point reached, those along v its u.
NewtonResult newton_from(const NewtonContext& c, Point2 start, SurfacePoints& points) {
    double u = start.x;
    double v = start.y;
    Vec3 at = points(u, v);
    double r2 = distance_squared(at, c.target);
    for (int iteration = 0; iteration < kNewtonIterations; ++iteration) {
        if (r2 < 1e-18) break;
        std::optional<NewtonStep> s = newton_step(c, points, u, v, at);
        if (!s || !turn_from_ends(c, u, v, *s)) break;
        // A step that moves the point by less than a millionth of the acceptance distance
        // leaves nothing to gain: its trials would only compare rounding errors.
        if (length(s->su * s->step_u + s->sv * s->step_v) <= 1e-12 * (length(c.target) + 1.0))
            break;
        if (!search_along(c, points, *s, u, v, r2, at)) break;
    }
    return {u, v, r2};
}

// Newton's method on the squared distance with its curvature term, from a point that
// Gauss-Newton has settled: off the surface by more than its radius of curvature Gauss-Newton
// closes in only linearly and stops short. The second partials are differences over the same
// steps; a step is taken only when it keeps inside the domain's bounds and brings the point
// nearer, and the iteration ends at the first that does not.
NewtonResult newton_polish(const NewtonContext& c, NewtonResult from, SurfacePoints& points) {
    constexpr int kPolishIterations = 8;
    const double hu = c.h_u;
    const double hv = c.h_v;
    Vec3 at = points(from.u, from.v);
    for (int iteration = 0; iteration < kPolishIterations; ++iteration) {
        const double u = from.u;
        const double v = from.v;
        // Central differences need both probes inside an open direction's bounds.
        if (!(u - hu >= c.lo_u && u + hu <= c.hi_u && v - hv >= c.lo_v && v + hv <= c.hi_v)) break;
        const Vec3 pu = points(u + hu, v);
        const Vec3 mu = points(u - hu, v);
        const Vec3 pv = points(u, v + hv);
        const Vec3 mv = points(u, v - hv);
        const Vec3 su = (pu - mu) / (2.0 * hu);
        const Vec3 sv = (pv - mv) / (2.0 * hv);
        const Vec3 suu = (pu - at * 2.0 + mu) / (hu * hu);
        const Vec3 svv = (pv - at * 2.0 + mv) / (hv * hv);
        const Vec3 suv = (points(u + hu, v + hv) - points(u + hu, v - hv) - points(u - hu, v + hv) +
                          points(u - hu, v - hv)) /
                         (4.0 * hu * hv);
        const Vec3 r = at - c.target;
        const double a = dot(su, su) + dot(r, suu);
        const double b = dot(su, sv) + dot(r, suv);
        const double d = dot(sv, sv) + dot(r, svv);
        const double det = a * d - b * b;
        // Only a minimum of the distance is sought: the model must curve upwards.
        if (!(a > 0.0 && det > 1e-30 * (a * d + 1e-300))) break;
        const double gu = dot(su, r);
        const double gv = dot(sv, r);
        const double step_u = (d * gu - b * gv) / det;
        const double step_v = (a * gv - b * gu) / det;
        const double nu = u - step_u;
        const double nv = v - step_v;
        if (!(nu >= c.lo_u && nu <= c.hi_u && nv >= c.lo_v && nv <= c.hi_v)) break;
        if (nu == u && nv == v) break;
        const Vec3 next = points(nu, nv);
        const double n2 = distance_squared(next, c.target);
        if (!(n2 < from.distance_squared)) break;
        from = {nu, nv, n2};
        at = next;
    }
    return from;
}

ClosedCell memo_closed_cell(SurfaceMemo* memo, const Surface& surface) {
    if (memo == nullptr) return {};
    if (!memo->closed) memo->closed = surface_closed_directions(surface);
    return ClosedCell(*memo->closed);
}

// The search for the nearest point of a surface without a closed form: Gauss-Newton from the
// hint or the best sample of a grid over the domain, then from the best samples of other
// basins, from inside the grid cells that may hold a nearer point, from a fine grid along an
// unbounded profile, and from beside a collapsed parameter line, each while the nearest point
// reached is not yet within the acceptance tolerance; then along the sides it lies on, and
// settled by further rounds and a compass search.
class UvSearch {
public:
    UvSearch(const Surface& surface, const Vec3& p)
        : surface_(surface),
          p_(p),
          domain_(surface_domain(surface)),
          iu_(ordered_interval(domain_.u0, domain_.u1)),
          iv_(ordered_interval(domain_.v0, domain_.v1)),
          span_u_(iu_.hi - iu_.lo),
          span_v_(iv_.hi - iv_.lo),
          memo_(surface_memo(surface)),
          points_(surface),
          closed_(memo_closed_cell(memo_, surface)),
          // An unbounded profile's direction is searched, not clamped, past its nominal range.
          open_(surface_unbounded_directions(surface)),
          context_{surface,
                   p,
                   span_u_ * 1e-5 + 1e-9,
                   span_v_ * 1e-5 + 1e-9,
                   open_.u ? -kInf : iu_.lo,
                   open_.u ? kInf : iu_.hi,
                   open_.v ? -kInf : iv_.lo,
                   open_.v ? kInf : iv_.hi,
                   span_u_,
                   span_v_,
                   closed_} {
        if (memo_ != nullptr) {
            if (!memo_->resolution) {
                const auto [knots_u, knots_v] = nurbs_surface_interior_knots(memo_->surface);
                memo_->resolution = {grid_resolution(knots_u.size()),
                                     grid_resolution(knots_v.size())};
            }
            std::tie(n_u_, n_v_) = *memo_->resolution;
        }
    }

    // accept: how near a point that Newton from the hint settles at must lie to be taken
    // without the searches of other basins (zero: the acceptance tolerance alone).
    Point2 run(const std::optional<Point2>& hint, double accept = 0.0) {
        const Point2 start = hint ? hint_start(*hint) : grid_best();
        const NewtonResult first = newton_from(context_, start, points_);
        if (memo_ != nullptr && !memo_->corner) memo_->corner = points_(iu_.lo, iv_.lo);
        tol_ =
            acceptance_tolerance(p_, memo_ != nullptr ? *memo_->corner : points_(iu_.lo, iv_.lo));
        if (accepted(first)) return {first.u, first.v};
        if (hint && accept > tol_ && settled_within(first, accept)) return {first.u, first.v};
        NewtonResult kept = first;
        // Without a hint the grid's best was the start already.
        if (hint && improve(kept, grid_best())) return {kept.u, kept.v};
        if (other_basins(kept)) return {kept.u, kept.v};
        if (nearer_cells(kept)) return {kept.u, kept.v};
        if (in_short_spans(kept)) return {kept.u, kept.v};
        if ((open_.u || open_.v) && along_profile(kept)) return {kept.u, kept.v};
        if (const auto beside = beside_collapsed_line(kept)) improve(kept, *beside);
        // Gauss-Newton leaves out the curvature and closes in on a target far off the surface
        // slowly: the nearest point reached goes on for another run of steps (which end at
        // once where it has settled).
        // Rounds go on while they still come nearer: in a flat valley or along a side each
        // ends short of the bottom.
        along_sides(kept);
        for (int round = 0; round < 8; ++round) {
            const double before = kept.distance_squared;
            improve(kept, {kept.u, kept.v});
            kept = newton_polish(context_, kept, points_);
            if (!(kept.distance_squared < before)) break;
        }
        settle(kept);
        return {kept.u, kept.v};
    }

private:
    // A grid sample and its distance squared; `others_` holds the next best samples that lie
    // more than two grid steps from every better one (starts for other basins, nearest first).
    struct GridSample {
        double d = kInf;
        std::size_t i = 0;
        std::size_t j = 0;
        Point2 uv{};
    };
    static constexpr std::size_t kStarts = 4;

    bool accepted(const NewtonResult& r) const { return std::sqrt(r.distance_squared) <= tol_; }

    // Whether Newton settled at r within accept of the target: no neighbour a hair away comes
    // nearer.
    bool settled_within(const NewtonResult& r, double accept) {
        if (!(std::sqrt(r.distance_squared) <= accept)) return false;
        const double hu = span_u_ / static_cast<double>(n_u_) * 0.25e-7;
        const double hv = span_v_ / static_cast<double>(n_v_) * 0.25e-7;
        for (const auto& [su, sv] : {std::pair{1.0, 0.0}, std::pair{-1.0, 0.0}, std::pair{0.0, 1.0},
                                     std::pair{0.0, -1.0}}) {
            const double u = min_num(max_num(r.u + su * hu, context_.lo_u), context_.hi_u);
            const double v = min_num(max_num(r.v + sv * hv, context_.lo_v), context_.hi_v);
            if (!(distance_squared(points_(u, v), p_) >= r.distance_squared)) return false;
        }
        return true;
    }

    // Newton from start; kept takes the result when nearer. Whether kept is now accepted.
    bool improve(NewtonResult& kept, const Point2& start) {
        const NewtonResult r = newton_from(context_, start, points_);
        if (r.distance_squared < kept.distance_squared) kept = r;
        return accepted(kept);
    }

    // The grid's best sample over gu × gv in cu × cv cells (the points given in known, or
    // evaluated); fills others_.
    Point2 grid_over(const Interval& gu, std::size_t cu, const Interval& gv, std::size_t cv,
                     const Vec3* known) {
        const double wu = gu.hi - gu.lo;
        const double wv = gv.hi - gv.lo;
        std::array<GridSample, kStarts> top{};
        const auto apart = [](const GridSample& a, std::size_t i, std::size_t j) {
            const std::size_t di = a.i > i ? a.i - i : i - a.i;
            const std::size_t dj = a.j > j ? a.j - j : j - a.j;
            return di > 2 || dj > 2;
        };
        // Worked out where needed: a kept grid's samples are passed over without it.
        const auto v_at = [&](std::size_t j) {
            return gv.lo + static_cast<double>(j) * wv / static_cast<double>(cv);
        };
        for (std::size_t i = 0; i <= cu; ++i) {
            const double u = gu.lo + static_cast<double>(i) * wu / static_cast<double>(cu);
            for (std::size_t j = 0; j <= cv; ++j) {
                const double dist = distance_squared(
                    known != nullptr ? known[i * (cv + 1) + j] : points_(u, v_at(j)), p_);
                if (!(dist < top[kStarts - 1].d)) continue;
                // A kept sample next to this one stays when it is as near; otherwise this one
                // takes its place, in distance order (the earliest of equal ones first).
                std::size_t near = kStarts;
                for (std::size_t m = 0; m < kStarts; ++m) {
                    if (top[m].d < kInf && !apart(top[m], i, j)) {
                        near = m;
                        break;
                    }
                }
                if (near < kStarts && top[near].d <= dist) continue;
                if (near < kStarts) {
                    for (std::size_t m = near; m + 1 < kStarts; ++m) top[m] = top[m + 1];
                    top[kStarts - 1] = GridSample{};
                }
                std::size_t slot = 0;
                while (slot < kStarts && top[slot].d <= dist) ++slot;
                if (slot == kStarts) continue;
                for (std::size_t m = kStarts - 1; m > slot; --m) top[m] = top[m - 1];
                top[slot] = {dist, i, j, {u, v_at(j)}};
            }
        }
        for (std::size_t m = 1; m < kStarts; ++m) others_[m - 1] = top[m];
        others_[kStarts - 1] = GridSample{};
        return top[0].d < kInf ? top[0].uv : Point2{gu.lo, gv.lo};
    }

    Point2 grid_best() {
        return grid_over(iu_, n_u_, iv_, n_v_,
                         domain_grid_points(memo_, points_, iu_, n_u_, iv_, n_v_));
    }

    // The hint moved into the domain (left as it is along an unbounded direction).
    Point2 hint_start(const Point2& hint) {
        const auto from_hint = [&](double h, const Interval& in, double span, bool along_u) {
            if (h >= in.lo && h <= in.hi) return h;
            if ((along_u ? open_.u : open_.v) && std::isfinite(h)) return h;
            return keep_in_domain(h, in.lo, in.hi, span, [&] {
                const ClosedDirections c = closed_.get(surface_);
                return along_u ? c.u : c.v;
            });
        };
        return {from_hint(hint.x, iu_, span_u_, true), from_hint(hint.y, iv_, span_v_, false)};
    }

    // A fold or crease can hold the grid's best sample in a basin apart from the nearest
    // point: the best samples of other basins start Newton too, those whose grid cells may
    // hold a point nearer than the one reached (the sample's distance less the cell's size).
    bool other_basins(NewtonResult& kept) {
        const double du = static_cast<double>(n_u_);
        const double dv = static_cast<double>(n_v_);
        for (const GridSample& g : others_) {
            if (!(g.d < kInf)) continue;
            const Vec3 node = points_(g.uv.x, g.uv.y);
            const double step_u = g.uv.x + span_u_ / du <= iu_.hi ? span_u_ / du : -span_u_ / du;
            const double step_v = g.uv.y + span_v_ / dv <= iv_.hi ? span_v_ / dv : -span_v_ / dv;
            const double cell = distance(points_(g.uv.x + step_u, g.uv.y), node) +
                                distance(points_(g.uv.x, g.uv.y + step_v), node);
            if (!(std::sqrt(g.d) - cell < std::sqrt(kept.distance_squared))) continue;
            if (improve(kept, g.uv)) return true;
        }
        return false;
    }

    // The grid's best samples can all lie in basins farther than one that no grid node is near:
    // two valleys within one cell, or a valley along a side that the grid's nodes pass by. Each
    // cell whose patch may still come nearer than the point reached (its nodes' box, grown by
    // how far its centre bows from their mean, nearer than that point) is sampled inside and
    // starts Newton from its nearest sample, the cells nearest by that bound first. Whether the
    // point reached is now accepted.
    bool nearer_cells(NewtonResult& kept) {
        const Vec3* grid = domain_grid_points(memo_, points_, iu_, n_u_, iv_, n_v_);
        if (grid == nullptr) return false;
        const std::size_t rows = n_v_ + 1;
        const double du = span_u_ / static_cast<double>(n_u_);
        const double dv = span_v_ / static_cast<double>(n_v_);
        std::vector<SurfaceMemo::CellShape>& shapes = memo_->cells;
        if (shapes.empty()) {
            shapes.reserve(n_u_ * n_v_);
            for (std::size_t i = 0; i < n_u_; ++i) {
                for (std::size_t j = 0; j < n_v_; ++j) {
                    const Vec3 c[4] = {grid[i * rows + j], grid[(i + 1) * rows + j],
                                       grid[i * rows + j + 1], grid[(i + 1) * rows + j + 1]};
                    const Vec3 m = points_(iu_.lo + (static_cast<double>(i) + 0.5) * du,
                                           iv_.lo + (static_cast<double>(j) + 0.5) * dv);
                    SurfaceMemo::CellShape cell;
                    cell.lo = m;
                    cell.hi = m;
                    for (const Vec3& q : c) {
                        cell.lo = {min_num(cell.lo.x, q.x), min_num(cell.lo.y, q.y), min_num(cell.lo.z, q.z)};
                        cell.hi = {max_num(cell.hi.x, q.x), max_num(cell.hi.y, q.y), max_num(cell.hi.z, q.z)};
                    }
                    cell.origin = c[0];
                    const Vec3 nd = cross(c[3] - c[0], c[2] - c[1]);
                    const double nl = length(nd);
                    if (nl > 0.0 && std::isfinite(nl)) {
                        cell.normal = nd / nl;
                        cell.across_lo = dot(m - c[0], cell.normal);
                        cell.across_hi = cell.across_lo;
                        for (const Vec3& q : c) {
                            cell.across_lo = min_num(cell.across_lo, dot(q - c[0], cell.normal));
                            cell.across_hi = max_num(cell.across_hi, dot(q - c[0], cell.normal));
                        }
                    }
                    cell.bow = distance(m, (c[0] + c[1] + c[2] + c[3]) * 0.25);
                    shapes.push_back(cell);
                }
            }
        }
        struct Cell {
            double bound;
            std::size_t i;
            std::size_t j;
            double bow;
        };
        thread_local std::vector<Cell> cells;
        cells.clear();
        const double reached = std::sqrt(kept.distance_squared);
        for (std::size_t i = 0; i < n_u_; ++i) {
            for (std::size_t j = 0; j < n_v_; ++j) {
                const SurfaceMemo::CellShape& shape = shapes[i * n_v_ + j];
                // A cell with a coordinate that is no number gives a bound that is none either,
                // and is passed by.
                const double outside = box_distance(shape.lo, shape.hi, p_);
                // Across the cell, along the normal of its diagonals, the nodes and the centre
                // span a slab, which a target off a gently curved patch stands clear of.
                const double t = dot(p_ - shape.origin, shape.normal);
                const double across = std::max(std::max(shape.across_lo - t, t - shape.across_hi), 0.0);
                // Twice the bow of the centre: a patch bends most about its middle, and the
                // margin covers a bend that is not even across the cell.
                const double bound = std::max(outside, across) - 2.0 * shape.bow;
                if (bound < reached) {
                    cells.push_back({bound, i, j, shape.bow});
                    // A side that such a cell touches may hold the nearest point.
                    if (j == 0) near_side_[0] = true;
                    if (j + 1 == n_v_) near_side_[1] = true;
                    if (i == 0) near_side_[2] = true;
                    if (i + 1 == n_u_) near_side_[3] = true;
                }
            }
        }
        std::sort(cells.begin(), cells.end(),
                  [](const Cell& a, const Cell& b) { return a.bound < b.bound; });
        constexpr std::size_t kCells = 32;
        constexpr std::size_t kInside = 4;
        // Quarters of cells searched again, over all cells of one call.
        constexpr std::size_t kQuarters = 16;
        std::size_t quarters = 0;
        Vec3 q[kInside + 1][kInside + 1];
        for (std::size_t k = 0; k < cells.size() && k < kCells; ++k) {
            const Cell& cell = cells[k];
            if (!(cell.bound < std::sqrt(kept.distance_squared))) break;
            const double u0 = iu_.lo + static_cast<double>(cell.i) * du;
            const double v0 = iv_.lo + static_cast<double>(cell.j) * dv;
            Point2 start{};
            double start_d = kInf;
            for (std::size_t a = 0; a <= kInside; ++a) {
                for (std::size_t b = 0; b <= kInside; ++b) {
                    const double u = min_num(u0 + static_cast<double>(a) / kInside * du, iu_.hi);
                    const double v = min_num(v0 + static_cast<double>(b) / kInside * dv, iv_.hi);
                    // The corners are the grid's own nodes.
                    const bool corner = (a == 0 || a == kInside) && (b == 0 || b == kInside);
                    q[a][b] = corner ? grid[(cell.i + a / kInside) * rows + cell.j + b / kInside]
                                     : points_(u, v);
                    const double d = distance_squared(q[a][b], p_);
                    if (d < start_d) {
                        start_d = d;
                        start = {u, v};
                    }
                }
            }
            // Between samples a quarter of the cell apart the patch bows about a sixteenth as
            // much as across the cell (a bow goes with the square of the size); the whole bow
            // is the margin, for a patch that bends unevenly: no nearer point, no Newton.
            if (!(std::sqrt(start_d) - cell.bow < std::sqrt(kept.distance_squared))) continue;
            // Polished before it is compared: Gauss-Newton can stop short in a valley that
            // is nearer at its bottom than the point reached.
            const NewtonResult r =
                newton_polish(context_, newton_from(context_, start, points_), points_);
            if (r.distance_squared < kept.distance_squared) kept = r;
            if (accepted(kept)) return true;
            // Two shallow valleys closer than the samples' step share a cell, and Newton from
            // its one start settles in either: each quarter whose samples may still come nearer
            // (their box, less twice the bow of the quarter's centre) is sampled twice as
            // finely and starts Newton of its own. A start in the valley already reached ends
            // there again and changes nothing.
            for (std::size_t qa = 0; qa < kInside && quarters < kQuarters; qa += kInside / 2) {
                for (std::size_t qb = 0; qb < kInside && quarters < kQuarters; qb += kInside / 2) {
                    const double reached_now = std::sqrt(kept.distance_squared);
                    Vec3 lo = q[qa][qb];
                    Vec3 hi = lo;
                    for (std::size_t a = qa; a <= qa + kInside / 2; ++a) {
                        for (std::size_t b = qb; b <= qb + kInside / 2; ++b) {
                            lo = {min_num(lo.x, q[a][b].x), min_num(lo.y, q[a][b].y), min_num(lo.z, q[a][b].z)};
                            hi = {max_num(hi.x, q[a][b].x), max_num(hi.y, q[a][b].y), max_num(hi.z, q[a][b].z)};
                        }
                    }
                    const Vec3 mean = (q[qa][qb] + q[qa + 2][qb] + q[qa][qb + 2] + q[qa + 2][qb + 2]) * 0.25;
                    const double bow = distance(q[qa + 1][qb + 1], mean);
                    if (!(box_distance(lo, hi, p_) - 2.0 * bow < reached_now)) continue;
                    ++quarters;
                    Point2 fine{};
                    double fine_d = kInf;
                    for (std::size_t a = 0; a <= kInside; ++a) {
                        for (std::size_t b = 0; b <= kInside; ++b) {
                            const double u = min_num(
                                u0 + (static_cast<double>(qa) + 0.5 * static_cast<double>(a)) / kInside * du, iu_.hi);
                            const double v = min_num(
                                v0 + (static_cast<double>(qb) + 0.5 * static_cast<double>(b)) / kInside * dv, iv_.hi);
                            const bool known = a % 2 == 0 && b % 2 == 0;
                            const double d = distance_squared(
                                known ? q[qa + a / 2][qb + b / 2] : points_(u, v), p_);
                            if (d < fine_d) {
                                fine_d = d;
                                fine = {u, v};
                            }
                        }
                    }
                    if (!(std::sqrt(fine_d) - bow < reached_now)) continue;
                    const NewtonResult f =
                        newton_polish(context_, newton_from(context_, fine, points_), points_);
                    // Nearer by more than rounding: the valley reached keeps its own bits.
                    if (f.distance_squared < kept.distance_squared * (1.0 - 1e-12)) kept = f;
                    if (accepted(kept)) return true;
                }
            }
        }
        return false;
    }

    // The short knot spans of the surface (none without a memo).
    const std::vector<SurfaceMemo::ShortSpan>& short_spans() {
        static const std::vector<SurfaceMemo::ShortSpan> none;
        if (memo_ == nullptr) return none;
        if (!memo_->short_spans) {
            memo_->short_spans = short_spans_of(memo_->surface, iu_, n_u_, iv_, n_v_);
        }
        return *memo_->short_spans;
    }

    // The grid steps pass over a short knot span, where the surface can fold or spike between
    // two grid lines: a span whose poles' box comes nearer than the point reached has the lines
    // through its parameters sampled at the grid's stations across, and the samples that may lie
    // next to a point nearer than the one reached (their distance less half the size of the
    // patch between them and their neighbours on the lines) start Newton, the nearest by that
    // bound first. A side such a sample lies on is searched later. Whether the point reached is now
    // accepted.
    bool in_short_spans(NewtonResult& kept) {
        const std::vector<SurfaceMemo::ShortSpan>& spans = short_spans();
        if (spans.empty()) return false;
        struct Start {
            double bound;
            Point2 uv;
        };
        std::vector<Start> starts;
        const double reached = std::sqrt(kept.distance_squared);
        std::vector<Vec3> q;
        for (const SurfaceMemo::ShortSpan& span : spans) {
            if (span.boxed) {
                if (!(box_distance(span.lo, span.hi, p_) < reached)) continue;
            }
            const Interval& across = span.along_u ? iv_ : iu_;
            const std::size_t m = (span.along_u ? n_v_ : n_u_) + 1;
            const auto station = [&](std::size_t b) {
                return across.lo + static_cast<double>(b) * (across.hi - across.lo) /
                                       static_cast<double>(m - 1);
            };
            const std::vector<double>& lines = span.params;
            q.resize(lines.size() * m);
            for (std::size_t a = 0; a < lines.size(); ++a) {
                for (std::size_t b = 0; b < m; ++b) {
                    q[a * m + b] = span.along_u ? points_(lines[a], station(b))
                                                : points_(station(b), lines[a]);
                }
            }
            for (std::size_t a = 0; a < lines.size(); ++a) {
                for (std::size_t b = 0; b < m; ++b) {
                    const Vec3& here = q[a * m + b];
                    double along = 0.0;
                    double between = 0.0;
                    if (b > 0) along = max_num(along, distance(q[a * m + b - 1], here));
                    if (b + 1 < m) along = max_num(along, distance(q[a * m + b + 1], here));
                    if (a > 0) between = max_num(between, distance(q[(a - 1) * m + b], here));
                    if (a + 1 < lines.size()) {
                        between = max_num(between, distance(q[(a + 1) * m + b], here));
                    }
                    // Every point of the patch lies within about half of its cell's diagonal
                    // of one of the cell's corners.
                    const double bound = distance(here, p_) - 0.5 * (along + between);
                    if (!(bound < reached)) continue;
                    starts.push_back({bound, span.along_u ? Point2{lines[a], station(b)}
                                                          : Point2{station(b), lines[a]}});
                }
            }
        }
        std::sort(starts.begin(), starts.end(),
                  [](const Start& l, const Start& r) { return l.bound < r.bound; });
        constexpr std::size_t kSpanStarts = 4;
        for (std::size_t k = 0; k < starts.size() && k < kSpanStarts; ++k) {
            const Start& g = starts[k];
            if (!(g.bound < std::sqrt(kept.distance_squared))) break;
            if (g.uv.y == iv_.lo) near_side_[0] = true;
            if (g.uv.y == iv_.hi) near_side_[1] = true;
            if (g.uv.x == iu_.lo) near_side_[2] = true;
            if (g.uv.x == iu_.hi) near_side_[3] = true;
            const NewtonResult r =
                newton_polish(context_, newton_from(context_, g.uv, points_), points_);
            if (r.distance_squared < kept.distance_squared) kept = r;
            if (accepted(kept)) return true;
        }
        return false;
    }

    // Where the target lies farther off than the surface's radius of curvature, Gauss-Newton
    // steps stop short of the bottom of a flat valley, and the curvature model of the polish
    // does not hold there: a compass search from the point reached, its steps from a quarter
    // of a grid cell halved whenever no neighbour comes nearer, settles it.
    void settle(NewtonResult& kept) {
        double hu = span_u_ / static_cast<double>(n_u_) * 0.25;
        double hv = span_v_ / static_cast<double>(n_v_) * 0.25;
        if (!(hu > 0.0) || !(hv > 0.0) || !std::isfinite(hu) || !std::isfinite(hv)) return;
        const double end_u = hu * 1e-12;
        const double end_v = hv * 1e-12;
        const auto inside = [](double x, double lo, double hi) { return min_num(max_num(x, lo), hi); };
        // Settled where no neighbour a hair away comes nearer: the common case costs 4 points.
        bool moves = false;
        for (const auto& [su, sv] : {std::pair{1.0, 0.0}, std::pair{-1.0, 0.0}, std::pair{0.0, 1.0},
                                     std::pair{0.0, -1.0}}) {
            const double u = inside(kept.u + su * hu * 1e-7, context_.lo_u, context_.hi_u);
            const double v = inside(kept.v + sv * hv * 1e-7, context_.lo_v, context_.hi_v);
            moves = moves || distance_squared(points_(u, v), p_) < kept.distance_squared;
        }
        if (!moves) return;
        for (int k = 0; k < 256 && (hu > end_u || hv > end_v); ++k) {
            NewtonResult best = kept;
            for (const auto& [su, sv] : {std::pair{1.0, 0.0}, std::pair{-1.0, 0.0}, std::pair{0.0, 1.0},
                                         std::pair{0.0, -1.0}}) {
                const double u = inside(kept.u + su * hu, context_.lo_u, context_.hi_u);
                const double v = inside(kept.v + sv * hv, context_.lo_v, context_.hi_v);
                const double d = distance_squared(points_(u, v), p_);
                if (d < best.distance_squared) best = {u, v, d};
            }
            if (best.distance_squared < kept.distance_squared) {
                kept = best;
            } else {
                hu *= 0.5;
                hv *= 0.5;
            }
        }
    }

    // A side of an open direction holds the nearest point wherever the target lies beyond it,
    // and Newton, clamped there at every step outwards, closes in along it slowly or stops at a
    // side's valley that is not the nearest: each side is scanned at the grid's nodes and
    // searched by golden sections between the best node's neighbours.
    void along_sides(NewtonResult& kept) {
        const Vec3* grid = domain_grid_points(memo_, points_, iu_, n_u_, iv_, n_v_);
        if (grid == nullptr) return;
        const ClosedDirections closed = closed_.get(surface_);
        const std::size_t rows = n_v_ + 1;
        const auto search = [&](bool along_u, bool high) {
            std::size_t n = along_u ? n_u_ : n_v_;
            const Interval& in = along_u ? iu_ : iv_;
            const double fixed = along_u ? (high ? iv_.hi : iv_.lo) : (high ? iu_.hi : iu_.lo);
            const auto node = [&](std::size_t k) {
                return along_u ? grid[k * rows + (high ? n_v_ : 0)] : grid[(high ? n_u_ : 0) * rows + k];
            };
            // The grid's nodes along the side, three more between each two of them, and the
            // extra parameters of the short knot spans along it.
            constexpr std::size_t kBetween = 4;
            const double step = (in.hi - in.lo) / static_cast<double>(n * kBetween);
            std::vector<double> extra;
            for (const SurfaceMemo::ShortSpan& span : short_spans()) {
                if (span.along_u == along_u)
                    extra.insert(extra.end(), span.params.begin(), span.params.end());
            }
            std::vector<std::pair<double, double>> scan;  // (parameter, distance squared)
            scan.reserve(n * kBetween + 1 + extra.size());
            for (std::size_t k = 0; k <= n * kBetween; ++k) {
                const double t = in.lo + static_cast<double>(k) * step;
                scan.emplace_back(
                    t, distance_squared(k % kBetween == 0
                                            ? node(k / kBetween)
                                            : (along_u ? points_(t, fixed) : points_(fixed, t)),
                                        p_));
            }
            for (const double t : extra) {
                scan.emplace_back(
                    t, distance_squared(along_u ? points_(t, fixed) : points_(fixed, t), p_));
            }
            // In parameter order, the even ones first among equal parameters.
            std::stable_sort(scan.begin(), scan.end(),
                             [](const auto& l, const auto& r) { return l.first < r.first; });
            std::size_t best = 0;
            double best_d = kInf;
            for (std::size_t k = 0; k < scan.size(); ++k) {
                if (scan[k].second < best_d) best_d = scan[k].second, best = k;
            }
            n = scan.size() - 1;
            double a = scan[best == 0 ? 0 : best - 1].first;
            double b = best == n ? in.hi : scan[best + 1].first;
            const auto dist = [&](double t) {
                return distance_squared(along_u ? points_(t, fixed) : points_(fixed, t), p_);
            };
            const double g = (std::sqrt(5.0) - 1.0) / 2.0;
            double m1 = b - g * (b - a);
            double m2 = a + g * (b - a);
            double f1 = dist(m1);
            double f2 = dist(m2);
            for (int k = 0; k < 80 && b - a > 1e-15 * (std::fabs(a) + std::fabs(b) + 1.0); ++k) {
                if (f1 < f2) {
                    b = m2;
                    m2 = m1;
                    f2 = f1;
                    m1 = b - g * (b - a);
                    f1 = dist(m1);
                } else {
                    a = m1;
                    m1 = m2;
                    f1 = f2;
                    m2 = a + g * (b - a);
                    f2 = dist(m2);
                }
            }
            const double t = f1 < f2 ? m1 : m2;
            const double d = min_num(f1, f2);
            if (d < kept.distance_squared) {
                kept = along_u ? NewtonResult{t, fixed, d} : NewtonResult{fixed, t, d};
            }
        };
        // The sides next to a cell that may hold a nearer point (nearer_cells marks them).
        for (const bool high : {false, true}) {
            if (!open_.v && !closed.v && near_side_[high ? 1 : 0]) search(true, high);
            if (!open_.u && !closed.u && near_side_[high ? 3 : 2]) search(false, high);
        }
    }

    // The nearest point lies within the profile's window: grid it along the profile finely.
    bool along_profile(NewtonResult& kept) {
        const auto window = profile_window(surface_, p_, std::sqrt(kept.distance_squared));
        if (!window) return false;
        constexpr std::size_t kProfileSamples = 64;
        const Interval gu = open_.u ? hull(iu_, *window) : iu_;
        const Interval gv = open_.v ? hull(iv_, *window) : iv_;
        return improve(kept, grid_over(gu, open_.u ? kProfileSamples : n_u_, gv,
                                       open_.v ? kProfileSamples : n_v_, nullptr));
    }

    // Near a collapsed parameter line Newton cannot move along it: the lines one grid step
    // away decide which parameter the point belongs to. Their nearest sample, if any.
    std::optional<Point2> beside_collapsed_line(const NewtonResult& kept) {
        const double du = static_cast<double>(n_u_);
        const double dv = static_cast<double>(n_v_);
        const std::size_t m_u = std::min<std::size_t>(n_u_, 64);
        const std::size_t m_v = std::min<std::size_t>(n_v_, 64);
        const double mu = static_cast<double>(m_u);
        const double mv = static_cast<double>(m_v);
        Point2 candidate{};
        double candidate_d = kInf;
        bool have_candidate = false;
        const auto consider = [&](double u, double v) {
            have_candidate = true;
            const double dist = distance_squared(points_(u, v), p_);
            if (dist < candidate_d) {
                candidate_d = dist;
                candidate = {u, v};
            }
        };
        const Vec3 u_base = points_(kept.u, iv_.lo);
        bool u_line_collapsed = true;
        for (std::size_t i = 1; i <= m_v && u_line_collapsed; ++i) {
            const double v = iv_.lo + static_cast<double>(i) * span_v_ / mv;
            u_line_collapsed = distance(points_(kept.u, v), u_base) <= tol_;
        }
        const Vec3 v_base = points_(iu_.lo, kept.v);
        bool v_line_collapsed = true;
        for (std::size_t j = 1; j <= m_u && v_line_collapsed; ++j) {
            const double u = iu_.lo + static_cast<double>(j) * span_u_ / mu;
            v_line_collapsed = distance(points_(u, kept.v), v_base) <= tol_;
        }
        if (u_line_collapsed) {
            for (const double u : {kept.u - span_u_ / du, kept.u + span_u_ / du}) {
                if (!(u >= iu_.lo && u <= iu_.hi)) continue;
                for (std::size_t k = 0; k <= m_v; ++k) {
                    consider(u, iv_.lo + static_cast<double>(k) * span_v_ / mv);
                }
            }
        }
        if (v_line_collapsed) {
            for (const double v : {kept.v - span_v_ / dv, kept.v + span_v_ / dv}) {
                if (!(v >= iv_.lo && v <= iv_.hi)) continue;
                for (std::size_t k = 0; k <= m_u; ++k) {
                    consider(iu_.lo + static_cast<double>(k) * span_u_ / mu, v);
                }
            }
        }
        if (!have_candidate) return std::nullopt;
        return candidate;
    }

    const Surface& surface_;
    Vec3 p_;
    SurfaceDomain domain_;
    Interval iu_;
    Interval iv_;
    double span_u_;
    double span_v_;
    SurfaceMemo* memo_;
    SurfacePoints points_;
    ClosedCell closed_;
    ClosedDirections open_;
    NewtonContext context_;
    std::size_t n_u_ = 16;
    std::size_t n_v_ = 16;
    double tol_ = 0.0;
    std::array<GridSample, kStarts> others_{};
    std::array<bool, 4> near_side_{};  // v low, v high, u low, u high
};

Point2 general_uv(const Surface& surface, const Vec3& p, const std::optional<Point2>& hint,
                  double accept = 0.0) {
    return UvSearch(surface, p).run(hint, accept);
}

}  // namespace

double wrap_angle_near(double a, std::optional<double> hint, double period) {
    if (!hint || !std::isfinite(*hint) || !(period > 0.0) || !std::isfinite(period)) return a;
    const double h = *hint;
    double e = a - h;
    if (std::fabs(e) > 1e6 * period) return a;
    if (std::fabs(e) > 2.0 * period) {
        a -= std::trunc(e / period) * period;
        e = a - h;
    }
    // After the step above |e| is within about two periods, so two steps suffice; the bound
    // also ends the loops where a period is below the spacing of numbers near a.
    for (int i = 0; i < 4 && e > period / 2.0; ++i) {
        a -= period;
        e = a - h;
    }
    for (int i = 0; i < 4 && e < -period / 2.0; ++i) {
        a += period;
        e = a - h;
    }
    return a;
}

NewtonResult surface_uv_newton(const NewtonContext& c, Point2 start) {
    SurfacePoints points(c.surface);
    return newton_from(c, start, points);
}

namespace {

Point2 uv_of_point(const Surface& surface, const Vec3& p, std::optional<Point2> hint,
                   double accept) {
    if (const auto* s = std::get_if<Surface::Plane>(&surface.kind)) return plane_uv(*s, p);
    if (const auto* s = std::get_if<Surface::Cylinder>(&surface.kind)) {
        return cylinder_uv(s->frame, p, hint);
    }
    if (const auto* s = std::get_if<Surface::Cone>(&surface.kind)) return cone_uv(*s, p, hint);
    if (const auto* s = std::get_if<Surface::Sphere>(&surface.kind)) return sphere_uv(*s, p, hint);
    if (const auto* s = std::get_if<Surface::Torus>(&surface.kind)) {
        return torus_uv(surface, *s, p, hint);
    }
    if (const auto* s = std::get_if<Surface::Extrusion>(&surface.kind)) {
        if (length_squared(s->direction) > 1e-30) return extrusion_uv(*s, p, hint);
    }
    return general_uv(surface, p, hint, accept);
}

}  // namespace

Point2 surface_uv_of_point(const Surface& surface, const Vec3& p, std::optional<Point2> hint) {
    return uv_of_point(surface, p, hint, 0.0);
}

Point2 surface_uv_of_point_near_hint(const Surface& surface, const Vec3& p, Point2 hint,
                                     double accept) {
    return uv_of_point(surface, p, hint, accept);
}

Point2 surface_uv_of_point_unhinted(const Surface& surface, const Vec3& p) {
    return surface_uv_of_point(surface, p, std::nullopt);
}

}  // namespace quillmont
