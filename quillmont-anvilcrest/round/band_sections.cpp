/*
 * Works out the points and carrier curves where a rounding or chamfer band stops. cross_section
 * looks at the tag of the band end and either samples the section through end_profile or fetches a
 * shared mitre, join, ball or turn arc. A shared arc is built on its first request, which adds its
 * curve to the builder and fixes the order of its points; later requests get the same curve index
 * and compare the stored start with their own first rail point to decide on reversal. Square plane
 * caps take their curve from end_arcs, so that entry has to be there before the section is asked
 * for.
 */
#include "quillmont-anvilcrest/round/band_sections.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/round/round_common.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {
namespace band_sections_detail {
using namespace round_detail;

// Normalises the straight mix of u and w, so equal steps of t are not equal angles: for
// perpendicular unit vectors t = 1/4 lies about 18.4 degrees from u, not 22.5. Opposite vectors
// cancel at the middle, and u then stands in for the missing direction.
Vec3 blend_unit(const Vec3& u, const Vec3& w, double t) {
    const Vec3 b = (1.0 - t) * u + t * w;
    const double l = length(b);
    return l > 1e-30 ? b / l : u;
}

// The points come in by value, so reversing them leaves a memoised arc in its stored order. A
// start within 1e-9 of from means the walk already runs the right way.
std::vector<Vec3> maybe_reversed(std::vector<Vec3> points, const Vec3& start, const Vec3& from) {
    if (distance(start, from) > 1e-9) std::reverse(points.begin(), points.end());
    return points;
}

// x and z must be unit and perpendicular; y = z cross x then makes the frame right-handed, so
// angles grow counterclockwise about z.
Frame circle_frame(const Vec3& origin, const Vec3& x, const Vec3& z) {
    return Frame{origin, x, cross(z, x), z};
}

// p moved onto a line or circle; none for other curves.
std::optional<Vec3> onto_curve(const Curve& curve, const Vec3& p) {
    if (const auto* l = std::get_if<Curve::Line>(&curve.kind)) {
        const Vec3 d = l->end - l->start;
        const double dd = dot(d, d);
        // A line without length gives no direction to project on. Otherwise the foot may fall
        // beyond either end, as the line is taken as endless.
        if (!(dd > 1e-300)) return std::nullopt;
        return l->start + (dot(p - l->start, d) / dd) * d;
    }
    if (const auto* c = std::get_if<Curve::Circle>(&curve.kind)) {
        const Frame& f = c->frame;
        const Vec3 y = p - f.origin;
        const Vec3 in_plane = y - dot(y, f.z_axis) * f.z_axis;
        const double l = length(in_plane);
        // A point on the circle's axis has no nearest point on the circle. Elsewhere the in-plane
        // offset is rescaled: radius 2 and an offset of length 4 give a factor of 0.5.
        if (!(l > 1e-300)) return std::nullopt;
        return f.origin + (c->radius / l) * in_plane;
    }
    return std::nullopt;
}

// Where the band's surface (the cylinder of radius r about the line through c along d) crosses
// the seams of the cap face, between the directions u and w about that line: a periodic face
// runs its loop along a seam both ways, and where the band's end cuts the seam the section must
// hold that point, or the seam's side of the loop would end at a point the band took away.
std::vector<Vec3> seam_points(const TrimmedBrep& solid, std::uint64_t face, const Vec3& c,
                              const Vec3& d, double r, const Vec3& u, const Vec3& w) {
    std::vector<Vec3> out;
    // The clamp keeps acos defined when rounding pushes the cosine just past 1, and the floor of
    // 1e-300 avoids dividing by zero for a vanished direction.
    const double turn =
        std::acos(std::clamp(dot(u, w) / std::fmax(length(u) * length(w), 1e-300), -1.0, 1.0));
    const auto square = [&](const Vec3& x) {
        const Vec3 y = x - c;
        return y - dot(y, d) * d;
    };
    const auto angle_to = [](const Vec3& a, const Vec3& b) {
        return std::acos(
            std::clamp(dot(a, b) / std::fmax(length(a) * length(b), 1e-300), -1.0, 1.0));
    };
    const auto in_sector = [&](const Vec3& x) {
        const Vec3 y = square(x);
        // A direction between u and w is closer to both than they are to each other. With a turn
        // of 90 degrees, one 30 past u is 60 from w and passes; one 30 before u is 120 from w and
        // fails.
        return angle_to(y, u) < turn && angle_to(y, w) < turn;
    };
    // Signed distance from the cylinder: negative inside, positive outside. The search below
    // relies on this sign.
    const auto off = [&](const Vec3& x) { return length(square(x)) - r; };
    for (const std::uint64_t l : solid.faces[face].loops) {
        const auto poly = loop_polygon(solid, l);
        if (!poly) continue;
        const auto& pts = poly->points;
        const std::size_t n = pts.size();
        std::map<std::pair<std::array<double, 3>, std::array<double, 3>>, std::size_t> sides;
        const auto key = [](const Vec3& a, const Vec3& b) {
            return std::pair{std::array<double, 3>{a.x, a.y, a.z},
                             std::array<double, 3>{b.x, b.y, b.z}};
        };
        // Sides are keyed by their exact coordinates in walking order, so a seam shows up as a
        // side whose swapped key is also present. Both passes must therefore hold bit-identical
        // points.
        for (std::size_t j = 0; j < n; ++j) sides.emplace(key(pts[j], pts[(j + 1) % n]), j);
        for (std::size_t j = 0; j < n; ++j) {
            const Vec3& a = pts[j];
            const Vec3& b = pts[(j + 1) % n];
            const auto back = sides.find(key(b, a));
            // Of the two passes along a seam only the one with the lower index goes on, so a
            // crossing is not reported twice.
            if (back == sides.end() || back->second < j) continue;
            const auto& slot = j < poly->curves.size() ? poly->curves[j] : std::nullopt;
            if (!slot || *slot >= solid.space_curves.size()) continue;
            const Curve& curve = solid.space_curves[*slot];
            const double fa = off(a), fb = off(b);
            // Only a strict change of sign counts: a seam that stays on one side, or has an end
            // exactly on the cylinder, adds nothing.
            if (!((fa < 0.0 && fb > 0.0) || (fa > 0.0 && fb < 0.0))) continue;
            double lo = 0.0, hi = 1.0;
            std::optional<Vec3> x;
            // Bisection along the chord from a to b, with each midpoint moved onto the true curve
            // before it is measured. lo keeps the side of a and hi the side of b, so the crossing
            // stays between them; 60 halvings shrink the interval to about the limit of a double.
            for (int it = 0; it < 60; ++it) {
                const double t = 0.5 * (lo + hi);
                x = onto_curve(curve, a + t * (b - a));
                // Leaves x empty, so a seam that is neither a line nor a usable circle yields no
                // point.
                if (!x) break;
                if ((off(*x) < 0.0) == (fa < 0.0)) {
                    lo = t;
                } else {
                    hi = t;
                }
            }
            if (x && in_sector(*x)) out.push_back(*x);
        }
    }
    return out;
}

}  // namespace band_sections_detail

std::vector<Vec3> arc_samples(const Vec3& c, double r, const Vec3& u, const Vec3& w) {
    using namespace band_sections_detail;
    std::vector<Vec3> out;
    out.reserve(7);
    for (int s = 1; s <= 7; ++s) out.push_back(c + r * blend_unit(u, w, s / 8.0));
    return out;
}

std::optional<std::pair<Vec3, Vec3>> mitre_axis(const RoundBand& a, const RoundBand& b,
                                                const Vec3& p, const Vec3& q) {
    using namespace band_sections_detail;
    const Vec3& da = a.direction;
    const Vec3& db = b.direction;
    const double aa = dot(da, da), ab = dot(da, db), bb = dot(db, db);
    const double den = aa * bb - ab * ab;
    const Vec3 w = a.centre - b.centre;
    // Parameter along a's axis of its point nearest to b's axis. With a through the origin along X
    // and b through (5, 3, 0) along Y, w = (-5, -3, 0) and s = 5, where the axes meet. Parallel
    // axes have no single nearest point, so a's centre serves.
    const double s = std::abs(den) <= 1e-12 ? 0.0 : (ab * dot(w, db) - bb * dot(w, da)) / den;
    const Vec3 x = a.centre + s * da;
    const Vec3 v = da + db;
    const Vec3 u = da - db;
    const double lv = length(v), lu = length(u);
    Vec3 n;
    if (!(lv > 1e-30)) {
        if (!(lu > 1e-30)) return std::nullopt;
        n = u / lu;
    } else if (!(lu > 1e-30)) {
        n = v / lv;
    } else {
        // The sum and the difference of the directions are normal to the two planes that bisect
        // the axes. The mitre lies in the one the rail points p and q are nearer to: for
        // directions X and Y meeting at the origin and points on the line x = y, the difference
        // wins with a distance of 0.
        const Vec3 vh = v / lv, uh = u / lu;
        const double along_v = std::abs(dot(p - x, vh)) + std::abs(dot(q - x, vh));
        const double along_u = std::abs(dot(p - x, uh)) + std::abs(dot(q - x, uh));
        n = along_v < along_u ? vh : uh;
    }
    return std::pair{x, n};
}

std::uint64_t BandSections::add_section_curve(const Vec3& p0, const Vec3& p1, const Vec3& c,
                                              const Vec3& z, Vec3& x_memo) {
    using namespace band_sections_detail;
    if (chamfer_) return builder_.add_curve(Curve{Curve::Line{p0, p1}});
    const double l = distance(p0, c);
    // The circle's X axis points at p0, putting parameter 0 there. If p0 falls on the centre, the
    // direction handed in by the caller is kept.
    if (l > 1e-30) x_memo = (p0 - c) / l;
    return builder_.add_curve(
        Curve{Curve::Circle{g_.value, 0.0, kTwoPi, circle_frame(c, x_memo, z)}});
}

// Samples run strictly between the rail point on face a and that on face b, so swapping the faces
// reverses the section.
EndProfile BandSections::end_profile(std::uint64_t i, int k, std::uint64_t a,
                                     std::uint64_t b) const {
    using namespace band_sections_detail;
    const RoundBand& band = g_.bands.at(i);
    const Vec3 pa = band_point(g_, i, a, k);
    const Vec3 pb = band_point(g_, i, b, k);
    const Vec3& v = band_end_point(band, k);
    const Vec3 c = band_centre_near(band, v, g_.value);
    const Vec3& d = band.direction;
    const BandEnd& e = g_.ends.at(i)[static_cast<std::size_t>(k)];
    const Surface* cap = nullptr;
    if (e.tag == EndTag::PlaneCap || e.tag == EndTag::CurvedCap) {
        if (e.target >= g_.solid.faces.size())
            throw InternalFault("rounding: cap outside the solid");
        cap = brep_face_surface(g_.solid, g_.solid.faces[e.target]);
    }
    EndProfile out{{}, c, {}};
    if (chamfer_) {
        if (e.tag == EndTag::CurvedCap && cap != nullptr) {
            // A straight chamfer chord needs inner points only on a curved cap: nine points of the
            // chord slide along the band onto the surface, and one that finds no crossing stays on
            // the chord.
            for (int s = 1; s <= 9; ++s) {
                const Vec3 p = pa + (s / 10.0) * (pb - pa);
                out.points.push_back(line_meets_surface(*cap, p, d).value_or(p));
            }
        }
        return out;
    }
    const bool oblique = (e.tag == EndTag::PlaneCap && e.flag != 0) || e.tag == EndTag::CurvedCap;
    Vec3 u = pa - c, w = pb - c;
    int n = oblique ? 10 : 12;
    // On a slanted or curved cap the two rails end at different heights along the band. Dropping
    // the axial part makes u and w purely radial, so the blended points lie on the cylinder before
    // they are moved along it.
    if (oblique) {
        u = u - dot(u, d) * d;
        w = w - dot(w, d) * d;
    }
    // A section on a curved cap has no curve of its own: its sides stay chords, so it takes as
    // many as keep their bow within the rounds' weld of 1e-6 (of the radius where that is more).
    if (e.tag == EndTag::CurvedCap) {
        const double turn = std::acos(std::clamp(
            dot(u, w) / std::fmax(length(u) * length(w), 1e-300), -1.0, 1.0));
        const double bow = 1e-6 * std::fmax(1.0, g_.value);
        // The bow of a chord is about r turn^2 / (8 n^2), solved here for n. A radius of 0.1 and a
        // quarter turn give 1.571 * sqrt(0.1 / 8e-6), so 176 sides. A result that is not finite
        // leaves n at 10.
        const double wanted = std::ceil(turn * std::sqrt(g_.value / (8.0 * bow)));
        if (std::isfinite(wanted)) n = static_cast<int>(std::clamp(wanted, 10.0, 512.0));
    }
    const Surface::Plane* plane =
        cap != nullptr ? std::get_if<Surface::Plane>(&cap->kind) : nullptr;
    for (int s = 1; s < n; ++s) {
        Vec3 p = c + g_.value * blend_unit(u, w, static_cast<double>(s) / n);
        if (oblique && e.tag == EndTag::PlaneCap && plane != nullptr) {
            const Vec3& nn = plane->frame.z_axis;
            // Sliding along d keeps the point on the cylinder while bringing it into the cap
            // plane. For d = Z, a normal of (0, 0.6, 0.8), p at height 1 and the plane's origin
            // straight above at 3, the shift is 1.6 / 0.8 = 2.
            p = p + (dot(plane->frame.origin - p, nn) / dot(d, nn)) * d;
        } else if (oblique && e.tag == EndTag::CurvedCap && cap != nullptr) {
            p = line_meets_surface(*cap, p, d).value_or(p);
        }
        out.points.push_back(p);
    }
    if (e.tag == EndTag::CurvedCap && cap != nullptr) {
        // Each seam crossing goes in among the samples by its turn from u, as they lie.
        const auto turn_from_u = [&](const Vec3& x) {
            const Vec3 y = (x - c) - dot(x - c, d) * d;
            return std::acos(
                std::clamp(dot(y, u) / std::fmax(length(y) * length(u), 1e-300), -1.0, 1.0));
        };
        // The band's cylinder runs on along its axis past either end: a crossing belongs to
        // this end's section only where it lies within a step of its samples.
        std::vector<Vec3> run{pa};
        run.insert(run.end(), out.points.begin(), out.points.end());
        run.push_back(pb);
        double step = 0.0;
        // The widest gap, rails included, sets how far a genuine crossing may be from its nearest
        // sample.
        for (std::size_t j = 0; j + 1 < run.size(); ++j)
            step = std::fmax(step, distance(run[j], run[j + 1]));
        for (const Vec3& x : seam_points(g_.solid, e.target, c, d, g_.value, u, w)) {
            double nearest = INFINITY;
            for (const Vec3& q : run) nearest = std::fmin(nearest, distance(q, x));
            if (!(nearest <= step)) continue;
            const double t = turn_from_u(x);
            std::size_t at = 0;
            while (at < out.points.size() && turn_from_u(out.points[at]) < t) ++at;
            out.points.insert(out.points.begin() + static_cast<std::ptrdiff_t>(at), x);
            // The insertion moves everything from at onwards by one, so indices noted earlier must
            // follow: a crossing noted at 4 becomes 5 when a new one enters at 2. The list keeps
            // the order of discovery, not of position.
            for (std::size_t& i : out.seam_crossings) {
                if (i >= at) ++i;
            }
            out.seam_crossings.push_back(at);
        }
    }
    return out;
}

BandSections::Stored BandSections::make_mitre(std::uint64_t i, std::uint64_t j, const Vec3& pb,
                                              const Vec3& pc) {
    using namespace band_sections_detail;
    const RoundBand& band = g_.bands.at(i);
    const RoundBand& other = g_.bands.at(j);
    Stored s{{}, pb, false, 0};
    if (chamfer_) {
        s.has_curve = true;
        s.curve = builder_.add_curve(Curve{Curve::Line{pb, pc}});
        return s;
    }
    const auto axis = mitre_axis(band, other, pb, pc);
    // Without a mitre plane the section has neither inner points nor a curve.
    if (!axis) return s;
    const auto& [x, n] = *axis;
    const Vec3& d = band.direction;
    const Vec3& o = band.centre;
    auto foot = [&](const Vec3& p) { return o + dot(p - o, d) * d; };
    const Vec3 h = pb - foot(pb), l = pc - foot(pc);
    for (int t = 1; t <= 7; ++t) {
        const Vec3 r = g_.value * blend_unit(h, l, t / 8.0);
        // Shift along the band's axis that brings the radial offset r into the mitre plane through
        // x. With x = o, d = X, n = (1, -1, 0) / sqrt 2 and r = (0, 2, 0), sd is 2 and the point
        // becomes (2, 2, 0), on the plane x = y.
        const double sd = dot(x - o - r, n) / dot(d, n);
        s.points.push_back(o + sd * d + r);
    }
    const Vec3 wv = cross(d, other.direction);
    const double wl = length(wv);
    // Parallel bands span no plane, so no ellipse can be oriented; the samples are returned
    // without a curve.
    if (!(wl > 1e-30)) return s;
    const Vec3 y = wv / wl;
    const Vec3 vv = cross(n, y);
    const double vl = length(vv);
    if (!(vl > 1e-30) || !(std::abs(dot(n, d)) >= 1e-9)) return s;
    const Vec3 xa = vv / vl;
    s.has_curve = true;
    // A plane cutting the cylinder aslant makes an ellipse: the half axis along y, square to both
    // bands, stays the radius, while the one along xa is stretched by 1 / |n . d|. Bands at right
    // angles with radius 2 give about 2.83 by 2.
    s.curve = builder_.add_curve(Curve{Curve::Ellipse{g_.value / std::abs(dot(n, d)), g_.value, 0.0,
                                                      kTwoPi, Frame{x, xa, y, cross(xa, y)}}});
    return s;
}

BandSection BandSections::cross_section(std::uint64_t i, int k, std::uint64_t b, std::uint64_t c) {
    using namespace band_sections_detail;
    const Vec3 pb = band_point(g_, i, b, k);
    const Vec3 pc = band_point(g_, i, c, k);
    const BandEnd& e = g_.ends.at(i)[static_cast<std::size_t>(k)];
    switch (e.tag) {
        case EndTag::CurvedCap:
            return {end_profile(i, k, b, c).points, false, 0};
        case EndTag::PlaneCap: {
            BandSection s{end_profile(i, k, b, c).points, false, 0};
            // Only a square cap can share the circle recorded for its end arc. A slanted one, or
            // one with no record yet, returns points without a curve.
            if (e.flag == 0) {
                if (const auto it = end_arcs.find({i, k}); it != end_arcs.end()) {
                    s.has_curve = true;
                    s.curve = it->second;
                }
            }
            return s;
        }
        case EndTag::Mitre: {
            // Ordering the two band indices gives both bands the same key, so whichever asks
            // second receives the first one's section.
            const auto key = std::pair{std::min(i, e.target), std::max(i, e.target)};
            auto it = mitres_.find(key);
            if (it == mitres_.end())
                it = mitres_.emplace(key, make_mitre(i, e.target, pb, pc)).first;
            return {maybe_reversed(it->second.points, it->second.start, pb), it->second.has_curve,
                    it->second.curve};
        }
        case EndTag::Ball: {
            const CornerArc a = ball_arc(e.target, i, pb, pc);
            return {maybe_reversed(a.points, a.start, pb), true, a.curve};
        }
        case EndTag::Turn: {
            const CornerArc a = turn_arc(e.target, i, pb, pc);
            return {maybe_reversed(a.points, a.start, pb), true, a.curve};
        }
        case EndTag::TangentJoin: {
            const auto key = std::pair{std::min(i, e.target), std::max(i, e.target)};
            auto it = joins_.find(key);
            if (it == joins_.end()) {
                EndProfile profile = end_profile(i, k, b, c);
                const RoundBand& band = g_.bands.at(i);
                const Vec3 t = band_tangent_at(band, band_end_point(band, k));
                // Fallback X direction for the circle, used only if pb coincides with the centre.
                Vec3 x_memo = band.into_a;
                const std::uint64_t curve = add_section_curve(pb, pc, profile.centre, t, x_memo);
                it = joins_.emplace(key, Stored{std::move(profile.points), pb, true, curve}).first;
            }
            return {maybe_reversed(it->second.points, it->second.start, pb), true,
                    it->second.curve};
        }
    }
    return {};
}

CornerArc BandSections::sampled_arc(const Vec3& c, const Vec3& p, const Vec3& q,
                                    const RoundBand& band) {
    using namespace band_sections_detail;
    // Both directions are taken from c, and each sample is put at the rounding value from it,
    // whatever the lengths of p - c and q - c.
    CornerArc a{arc_samples(c, g_.value, p - c, q - c), p, 0};
    const double l = distance(p, c);
    const Vec3 x = l > 1e-30 ? (p - c) / l : band.into_a;
    a.curve = builder_.add_curve(
        Curve{Curve::Circle{g_.value, 0.0, kTwoPi, circle_frame(c, x, band.direction)}});
    return a;
}

CornerArc BandSections::ball_arc(std::uint64_t v, std::uint64_t b, const Vec3& p, const Vec3& q) {
    using namespace band_sections_detail;
    const auto key = std::pair{v, b};
    // On a hit p and q are ignored and the arc keeps its first caller's order, so callers must
    // compare start with their own first point.
    if (const auto it = balls_.find(key); it != balls_.end()) return it->second;
    if (v >= g_.balls.size() || !g_.balls[v])
        throw InternalFault("rounding: a ball arc without its ball");
    CornerArc a;
    if (chamfer_) {
        a = CornerArc{{}, p, builder_.add_curve(Curve{Curve::Line{p, q}})};
    } else {
        a = sampled_arc(g_.balls[v]->centre, p, q, g_.bands.at(b));
    }
    balls_.emplace(key, a);
    return a;
}

CornerArc BandSections::turn_arc(std::uint64_t v, std::uint64_t i, const Vec3& p, const Vec3& q) {
    using namespace band_sections_detail;
    const auto key = std::pair{v, i};
    if (const auto it = turns_.find(key); it != turns_.end()) return it->second;
    const RoundBand& band = g_.bands.at(i);
    // The centre is taken on the band's own axis near p, unlike a ball arc, which uses the centre
    // of the corner's ball.
    CornerArc a = sampled_arc(band_centre_near(band, p, g_.value), p, q, band);
    turns_.emplace(key, a);
    return a;
}

std::pair<std::vector<Vec3>, std::uint64_t> BandSections::turn_section(
    std::uint64_t i, const BandVertex& vertex, std::uint64_t v, const Vec3& p0, std::uint64_t f) {
    using namespace band_sections_detail;
    const RoundBand& band = g_.bands.at(i);
    const int k = band_end_at_vertex(band, vertex);
    const std::uint64_t other = band_other_face(band, f);
    // Goes through the same memo as the turn case of cross_section, so the band face and the
    // corner share one curve index. The arc may have been stored from either rail; p0 decides
    // which way it is handed back.
    const CornerArc a = turn_arc(v, i, band_point(g_, i, f, k), band_point(g_, i, other, k));
    return {maybe_reversed(a.points, a.start, p0), a.curve};
}

}  // namespace quillmont::anvilcrest
