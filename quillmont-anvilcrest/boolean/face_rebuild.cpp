#include "quillmont-anvilcrest/boolean/face_rebuild.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "quillmont-anvilcrest/boolean/keys.hpp"
#include "quillmont-anvilcrest/boolean/why_lines.hpp"
#include "quillmont-anvilcrest/foundation/loop_layout.hpp"
#include "quillmont-anvilcrest/intersect/iso_curve.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

struct Periods {
    ClosedDirections closed;
    SurfaceDomain domain;
    double pu = 0.0;
    double pv = 0.0;
};

Point2 mean_point(const std::vector<Point2>& loop) {
    Point2 m;
    for (const Point2& p : loop) m += p;
    const double n = loop.empty() ? 1.0 : static_cast<double>(loop.size());
    return {m.x / n, m.y / n};
}

// Moves the loop by whole periods so that its mean lies nearest r.
void shift_to_period(std::vector<Point2>& loop, const Point2& r, bool in_u, double pu, bool in_v,
                     double pv) {
    const Point2 m = mean_point(loop);
    const double du = in_u ? std::round((r.x - m.x) / pu) * pu : 0.0;
    const double dv = in_v ? std::round((r.y - m.y) / pv) * pv : 0.0;
    for (Point2& p : loop) {
        p.x += du;
        p.y += dv;
    }
}

double box_diagonal(const PointRing& ring) {
    if (ring.empty()) return 0.0;
    Vec3 lo = ring.front();
    Vec3 hi = ring.front();
    for (const Vec3& p : ring) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    return length(hi - lo);
}

// Points on the seam at fixed u strictly between v0 and v1, about 24 a period.
std::vector<Vec3> seam_samples(const Surface& surface, double u, double v0, double v1, double pv) {
    const int n = std::max(1, static_cast<int>(std::lround(24.0 * std::abs(v1 - v0) / pv)));
    std::vector<Vec3> out;
    for (int k = 1; k < n; ++k) out.push_back(surface_point(surface, u, v0 + (v1 - v0) * k / n));
    return out;
}

// The whole torus-like surface less its rings, where ring `wide` reaches round farther than a
// period in u, so that no seam at fixed u misses it: the seam is put through its middle, the
// ring's two sides of it become notches in the outer ring's two seam sides, and the seam there
// is two pieces, below and above the ring. The first pass (crossings given, the ring not yet
// through the seam) files where the ring's edges cross the seam and gives up; false too where
// another ring meets the seam, the ring crosses it more than twice, or no seam at fixed v
// misses every ring.
bool notched_outer(const Surface& surface, const Periods& pd, std::size_t wide,
                   const std::vector<Point2>& uv, const std::vector<Interval>& us,
                   const std::vector<Interval>& vs, std::vector<PointRing>& rings,
                   std::vector<SeamCurve>& seams, std::vector<SeamCrossing>* crossings) {
    const PointRing& ring = rings[wide];
    const std::size_t n = uv.size();
    const double su = (us[wide].first + us[wide].second) / 2.0;
    if (n < 3 || ring.size() != n || !(us[wide].second - us[wide].first < 2.0 * pd.pu))
        return false;
    const auto wraps = [&](const Interval& i) {
        const double k = std::ceil((i.first - su) / pd.pu);
        return su + k * pd.pu <= i.second;
    };
    for (std::size_t k = 0; k < us.size(); ++k) {
        if (k != wide && wraps(us[k])) return false;
    }
    const auto offset = [&](std::size_t k) { return uv[k].x - su; };
    const auto on_seam = [&](std::size_t k) { return std::abs(offset(k)) <= 1e-8 * pd.pu; };
    std::vector<std::size_t> through;
    std::vector<std::size_t> crossed;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t e = (k + 1) % n;
        if (on_seam(k)) {
            through.push_back(k);
        } else if (!on_seam(e) && (offset(k) < 0.0) != (offset(e) < 0.0)) {
            crossed.push_back(k);
        }
    }
    if (crossings != nullptr && through.empty() && crossed.size() == 2) {
        for (const std::size_t k : crossed) {
            const std::size_t e = (k + 1) % n;
            const double t = offset(k) / (offset(k) - offset(e));
            SeamCrossing x;
            x.u = su;
            x.v = uv[k].y + t * (uv[e].y - uv[k].y);
            x.first = ring[k];
            x.second = ring[e];
            x.direction = 0;
            crossings->push_back(x);
        }
        return false;
    }
    if (through.size() != 2 || !crossed.empty()) return false;
    // The ring below and above the seam at fixed v.
    const double sv0 = pick_seam(vs, pd.pv);
    const double sv = sv0 + std::floor((vs[wide].first - sv0) / pd.pv) * pd.pv;
    if (!(vs[wide].second < sv + pd.pv)) return false;
    const bool first_lower = uv[through[0]].y < uv[through[1]].y;
    const std::size_t p = first_lower ? through[0] : through[1];
    const std::size_t q = first_lower ? through[1] : through[0];
    // The outer ring runs up its side at su + pu: the ring must leave p for the side below su.
    if (!(offset((p + 1) % n) < 0.0)) return false;
    const double vp = uv[p].y;
    const double vq = uv[q].y;
    const auto arc = [&](std::size_t from, std::size_t to) {
        PointRing out;
        for (std::size_t k = from;; k = (k + 1) % n) {
            out.push_back(ring[k]);
            if (k == to) break;
        }
        return out;
    };
    const double pu = pd.pu;
    const double pv = pd.pv;
    PointRing outer;
    std::vector<FlaggedPoint> along_u;
    for (int j = 0; j <= 48; ++j) {
        outer.push_back(surface_point(surface, su + j * pu / 48.0, sv));
        along_u.push_back({outer.back(), true});
    }
    const std::vector<Vec3> below = seam_samples(surface, su, sv, vp, pv);
    const std::vector<Vec3> above = seam_samples(surface, su, vq, sv + pv, pv);
    std::vector<FlaggedPoint> lower{{outer.back(), true}};
    for (const Vec3& x : below) lower.push_back({x, true});
    lower.push_back({ring[p], true});
    outer.insert(outer.end(), below.begin(), below.end());
    const PointRing up = arc(p, q);
    outer.insert(outer.end(), up.begin(), up.end());
    outer.insert(outer.end(), above.begin(), above.end());
    std::vector<FlaggedPoint> upper{{ring[q], true}};
    for (const Vec3& x : above) upper.push_back({x, true});
    for (int j = 0; j <= 48; ++j)
        outer.push_back(surface_point(surface, su + pu - j * pu / 48.0, sv + pv));
    upper.push_back({outer[outer.size() - 49], true});
    outer.insert(outer.end(), above.rbegin(), above.rend());
    const PointRing down = arc(q, p);
    outer.insert(outer.end(), down.begin(), down.end());
    outer.insert(outer.end(), below.rbegin(), below.rend());
    push_seam_curve(iso_curve(surface, true, sv, su, su + pu), along_u, seams);
    push_seam_curve(iso_curve(surface, false, su, sv, vp), lower, seams);
    push_seam_curve(iso_curve(surface, false, su, vq, sv + pv), upper, seams);
    if (bool_why_on()) {
        write_diagnostic_line(fmt::format(
            "[bool-why] the whole surface less {} holes, one reaching round farther than a "
            "period: seam at u {} through it, at v {}",
            rings.size(), su, sv));
    }
    rings.erase(rings.begin() + static_cast<std::ptrdiff_t>(wide));
    rings.insert(rings.begin(), std::move(outer));
    return true;
}

// The face is the whole closed surface less every ring: none of them winds round it or holds
// the piece centre. Adds the outer ring at the front; false leaves the rings untouched.
bool whole_surface_outer(const Surface& surface, const Periods& pd, const Point2& c,
                         std::vector<PointRing>& rings, std::vector<SeamCurve>& seams,
                         std::vector<PoleHint>& hints, std::vector<SeamCrossing>* crossings) {
    std::vector<Interval> us;
    std::vector<Interval> vs;
    std::vector<std::vector<Point2>> params;
    for (const PointRing& ring : rings) {
        auto layout = lay_out_loop(surface, ring);
        if (!layout || layout->u_turns != 0 || layout->v_turns != 0) return false;
        shift_to_period(layout->uv, c, true, pd.pu, pd.closed.v, pd.pv);
        if (point_in_param_loop(layout->uv, c)) return false;
        Interval u{std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()};
        Interval v = u;
        for (const Point2& p : layout->uv) {
            u = {std::fmin(u.first, p.x), std::fmax(u.second, p.x)};
            v = {std::fmin(v.first, p.y), std::fmax(v.second, p.y)};
        }
        us.push_back(u);
        vs.push_back(v);
        params.push_back(std::move(layout->uv));
    }
    const bool spline = std::holds_alternative<Surface::Nurbs>(surface.kind);
    if (!spline && pd.closed.v) {
        for (std::size_t k = 0; k < rings.size(); ++k) {
            if (us[k].second - us[k].first < pd.pu) continue;
            return notched_outer(surface, pd, k, params[k], us, vs, rings, seams, crossings);
        }
    }
    const double su = spline ? pd.domain.u0 : pick_seam(us, pd.pu);
    if (bool_why_on()) {
        write_diagnostic_line(fmt::format(
            "[bool-why] the whole surface less {} holes, seam at u {}", rings.size(), su));
    }
    PointRing outer;
    if (pd.closed.v) {
        const double sv = spline ? pd.domain.v0 : pick_seam(vs, pd.pv);
        const double pu = pd.pu;
        const double pv = pd.pv;
        for (int j = 0; j <= 48; ++j)
            outer.push_back(surface_point(surface, su + j * pu / 48.0, sv));
        std::vector<Vec3> side;
        for (int k = 1; k <= 23; ++k)
            side.push_back(surface_point(surface, su, sv + k * pv / 24.0));
        outer.insert(outer.end(), side.begin(), side.end());
        for (int j = 0; j <= 48; ++j)
            outer.push_back(surface_point(surface, su + pu - j * pu / 48.0, sv + pv));
        outer.insert(outer.end(), side.rbegin(), side.rend());
        std::vector<FlaggedPoint> along_u;
        for (std::size_t j = 0; j <= 48; ++j) along_u.push_back({outer[j], true});
        push_seam_curve(iso_curve(surface, true, sv, su, su + pu), along_u, seams);
        std::vector<FlaggedPoint> along_v;
        along_v.push_back({outer[48], true});
        for (const Vec3& p : side) along_v.push_back({p, true});
        along_v.push_back({outer[72], true});
        push_seam_curve(iso_curve(surface, false, su, sv, sv + pv), along_v, seams);
    } else {
        const auto point = [&](double x, double y) { return surface_point(surface, x, y); };
        const PoleWalk down = walk_until_turn(point, pd.pu, c.y, -1.0);
        const PoleWalk up = walk_until_turn(point, pd.pu, c.y, 1.0);
        if (!down.found || !up.found) return false;
        const bool down_nearer = std::abs(c.y - up.value) > std::abs(c.y - down.value);
        const double near = down_nearer ? down.value : up.value;
        const double far = down_nearer ? up.value : down.value;
        outer = sample_six(surface, false, su, pd.pu, near, near + 5e-7 * (far - near), hints);
    }
    rings.insert(rings.begin(), std::move(outer));
    return true;
}

}  // namespace

bool point_in_param_loop(const std::vector<Point2>& loop, const Point2& t) {
    bool inside = false;
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& p = loop[i];
        const Point2& q = loop[(i + 1) % n];
        if ((p.y > t.y) != (q.y > t.y) && p.x + (t.y - p.y) / (q.y - p.y) * (q.x - p.x) > t.x)
            inside = !inside;
    }
    return inside;
}

RebuiltFaces apply_pole_hints(std::vector<FaceLoops> faces, std::vector<SeamCurve> seams,
                              std::vector<PoleHint> hints) {
    if (hints.empty()) return {std::move(faces), std::move(seams)};
    std::unordered_map<PositionBits, Vec3, BooleanKeyHash> to_pole;
    for (const PoleHint& h : hints) to_pole[position_bits(h.ring_point)] = h.near_pole;
    const auto pull = [&](Vec3& p) {
        const auto it = to_pole.find(position_bits(p));
        if (it != to_pole.end()) p = it->second;
    };
    for (FaceLoops& f : faces) {
        for (Vec3& p : f.outer) pull(p);
        for (PointRing& h : f.holes) {
            for (Vec3& p : h) pull(p);
        }
    }
    for (SeamCurve& s : seams) {
        for (auto& [a, b] : s.segments) {
            pull(a);
            pull(b);
        }
    }
    return {std::move(faces), std::move(seams)};
}

namespace {

// Each ring laid out in the surface's parameters; none when any ring cannot be.
std::optional<std::vector<std::vector<Point2>>> ring_params(const Surface& surface,
                                                            const std::vector<PointRing>& rings) {
    std::vector<std::vector<Point2>> params;
    params.reserve(rings.size());
    for (const PointRing& ring : rings) {
        auto layout = lay_out_loop(surface, ring);
        if (!layout) return std::nullopt;
        params.push_back(std::move(layout->uv));
    }
    return params;
}

// Without parameters the largest ring in space bounds the one face.
FaceLoops largest_ring_face(const std::vector<PointRing>& rings) {
    std::size_t outer = 0;
    double best = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const double d = box_diagonal(rings[i]);
        if (d >= best) {
            best = d;
            outer = i;
        }
    }
    FaceLoops face;
    face.outer = rings[outer];
    for (std::size_t i = 0; i < rings.size(); ++i) {
        if (i != outer) face.holes.push_back(rings[i]);
    }
    return face;
}

Interval u_range(const std::vector<Point2>& loop) {
    double lo = loop.front().x;
    double hi = lo;
    for (const Point2& p : loop) {
        lo = std::fmin(lo, p.x);
        hi = std::fmax(hi, p.x);
    }
    return {lo, hi};
}

// The middle in u of the loop widest in u (the last of equals), at its mean v.
Point2 widest_loop_centre(const std::vector<std::vector<Point2>>& params) {
    std::size_t widest = 0;
    double width = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < params.size(); ++i) {
        double w = -std::numeric_limits<double>::infinity();
        if (!params[i].empty()) {
            const auto [lo, hi] = u_range(params[i]);
            w = hi - lo;
        }
        if (w >= width) {
            width = w;
            widest = i;
        }
    }
    const auto& loop = params[widest];
    if (loop.empty()) return Point2{std::numeric_limits<double>::quiet_NaN(), 0.0};
    const auto [lo, hi] = u_range(loop);
    return Point2{(lo + hi) / 2.0, mean_point(loop).y};
}

// On a closed surface every ring moved by whole periods next to one centre: round u, the
// widest ring's, which becomes the face's centre; closed in v alone, the face's own.
void shift_params_together(const Periods& pd, std::vector<std::vector<Point2>>& params,
                           std::optional<Point2>& face_centre) {
    if (!(pd.closed.u || pd.closed.v) || params.empty()) return;
    std::optional<Point2> r;
    if (pd.closed.u) {
        r = widest_loop_centre(params);
        face_centre = r;
    } else {
        r = face_centre;
    }
    if (!r) return;
    const double du = pd.domain.u1 - pd.domain.u0;
    const double dv = pd.domain.v1 - pd.domain.v0;
    for (auto& loop : params) shift_to_period(loop, *r, pd.closed.u, du, pd.closed.v, dv);
}

// Each ring that passes a corner twice cut there into the two rings it runs: a cylinder's rim
// that touches a box face's edge from inside is a hole through the face's outline at that
// corner, and one ring through both reads as a single loop that turns on itself. Pieces of
// fewer than three points (out to a corner and straight back) bound nothing and are dropped.
std::vector<PointRing> split_pinched_rings(std::vector<PointRing> rings) {
    std::vector<PointRing> out;
    std::unordered_map<PositionBits, std::size_t, BooleanKeyHash> seen;
    while (!rings.empty()) {
        PointRing ring = std::move(rings.back());
        rings.pop_back();
        seen.clear();
        std::size_t first = 0;
        std::size_t again = 0;
        for (std::size_t j = 0; j < ring.size() && again == 0; ++j) {
            const auto [it, fresh] = seen.try_emplace(position_bits(ring[j]), j);
            if (!fresh) {
                first = it->second;
                again = j;
            }
        }
        if (again == 0) {
            out.push_back(std::move(ring));
            continue;
        }
        PointRing loop(ring.begin() + static_cast<std::ptrdiff_t>(first),
                       ring.begin() + static_cast<std::ptrdiff_t>(again));
        ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(first),
                   ring.begin() + static_cast<std::ptrdiff_t>(again));
        for (PointRing* piece : {&loop, &ring}) {
            if (piece->size() >= 3) rings.push_back(std::move(*piece));
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Faces by nesting depth in parameters: each ring inside an even number of others bounds a
// face, with the rings one deeper inside it as holes. Counts the rings no face took.
std::vector<FaceLoops> nested_faces(const std::vector<PointRing>& rings,
                                    const std::vector<std::vector<Point2>>& params,
                                    std::size_t& dropped) {
    const std::size_t n = rings.size();
    std::vector<Point2> test(n);
    std::vector<std::size_t> depth(n, 0);
    for (std::size_t j = 0; j < n; ++j) {
        if (params[j].size() < 2)
            throw InternalFault("rebuild_face: a ring of fewer than two points");
        test[j] = (params[j][0] + params[j][1]) * 0.5;
    }
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < n; ++k) {
            if (k != j && point_in_param_loop(params[k], test[j])) ++depth[j];
        }
    }
    std::vector<FaceLoops> faces;
    std::vector<bool> used(n, false);
    for (std::size_t j = 0; j < n; ++j) {
        if (depth[j] % 2 != 0) continue;
        used[j] = true;
        FaceLoops face;
        face.outer = rings[j];
        for (std::size_t k = 0; k < n; ++k) {
            if (depth[k] == depth[j] + 1 && point_in_param_loop(params[j], test[k])) {
                face.holes.push_back(rings[k]);
                used[k] = true;
            }
        }
        faces.push_back(std::move(face));
    }
    dropped = static_cast<std::size_t>(std::count(used.begin(), used.end(), false));
    return faces;
}

}  // namespace

RebuiltFaces rebuild_face(const Surface& surface, std::vector<PointRing> rings,
                          std::optional<Point2>& face_centre,
                          const std::optional<Point2>& piece_centre,
                          std::vector<SeamCrossing>* crossings) {
    Periods pd;
    pd.closed = surface_closed_directions(surface);
    pd.domain = surface_domain(surface);
    pd.pu = std::abs(pd.domain.u1 - pd.domain.u0);
    pd.pv = std::abs(pd.domain.v1 - pd.domain.v0);
    std::vector<SeamCurve> seams;
    std::vector<PoleHint> hints;

    // On a closed surface a ring opened at its seam passes the seam's points twice.
    if (!pd.closed.u && !pd.closed.v) rings = split_pinched_rings(std::move(rings));
    if (pd.closed.u && piece_centre)
        whole_surface_outer(surface, pd, *piece_centre, rings, seams, hints, crossings);
    // A spline's parameters do not wrap: its seam edges must lie on its closing lines.
    const bool spline = std::holds_alternative<Surface::Nurbs>(surface.kind);
    const auto closing = [&](double start) { return spline ? std::optional(start) : std::nullopt; };
    if (pd.closed.u) {
        rings = open_rings_at_seam(surface, std::move(rings),
                                   {0, pd.pu, pd.closed.v, pd.pv, closing(pd.domain.u0)},
                                   piece_centre, seams, hints, crossings);
    }
    if (pd.closed.v) {
        rings = open_rings_at_seam(surface, std::move(rings),
                                   {1, pd.pv, pd.closed.u, pd.pu, closing(pd.domain.v0)},
                                   piece_centre, seams, hints, crossings);
    }

    std::optional<std::vector<std::vector<Point2>>> params = ring_params(surface, rings);
    if (!params) {
        std::vector<FaceLoops> faces;
        faces.push_back(largest_ring_face(rings));
        return apply_pole_hints(std::move(faces), std::move(seams), std::move(hints));
    }
    shift_params_together(pd, *params, face_centre);
    std::size_t dropped = 0;
    std::vector<FaceLoops> faces = nested_faces(rings, *params, dropped);
    RebuiltFaces out = apply_pole_hints(std::move(faces), std::move(seams), std::move(hints));
    out.dropped_rings = dropped;
    return out;
}

}  // namespace quillmont::anvilcrest::boolean
