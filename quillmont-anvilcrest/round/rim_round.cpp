#include "quillmont-anvilcrest/round/rim_round.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/round/face_tests.hpp"
#include "quillmont-anvilcrest/round/round_common.hpp"
#include "quillmont-brep/characteristic_size.hpp"

namespace quillmont::anvilcrest {
namespace rim_round_detail {
using namespace round_detail;

double wrap(double a) {
    double r = std::fmod(a, kTwoPi);
    if (r < 0.0) r += kTwoPi;
    return r;
}

struct Rim {
    Frame frame;
    double r0 = 0.0;

    bool on_circle(const Vec3& p) const {
        const double t = std::max(r0, 1.0) * 1e-6;
        const Vec3 w = p - frame.origin;
        const double h = dot(w, frame.z_axis);
        return std::abs(h) < t && std::abs(length(w - h * frame.z_axis) - r0) < t;
    }
    double angle(const Vec3& p) const {
        const Vec3 w = p - frame.origin;
        return wrap(std::atan2(dot(w, frame.y_axis), dot(w, frame.x_axis)));
    }
};

// The faces at the rim: each face's loop polygons, the plane cap and the walls beside it.
struct RimFaces {
    std::vector<std::vector<std::optional<LoopPolygon>>> polygons;  // per face, per loop
    std::uint64_t cap = 0;
    std::vector<std::uint64_t> walls;
};

// Where the rounding meets the two faces, taken at one point p of the rim: the faces' directions
// away from the rim (dc on the cap, dw on the wall), the setback along them, and the circles
// (radius rc on the cap, rw at height aw up the wall's axis zw) that bound the band.
struct RimCut {
    Vec3 zw;
    Vec3 p;
    Vec3 dc;
    Vec3 dw;
    Vec3 radial;
    double phi = 0.0;
    double setback = 0.0;
    double aw = 0.0;
    double rw = 0.0;
    double rc = 0.0;
    Vec3 cw;
    bool convex = false;
};

// The band's tube: its centre circle (radius rt about ct) and its seam, where the rim's angle
// is least (theta0): the seam circle's centre q0 in the direction u0.
struct RimBand {
    Vec3 bis;
    Vec3 ct;
    double rt = 0.0;
    double theta0 = 0.0;
    Vec3 u0;
    Vec3 q0;
};

KernelResult<RimFaces> find_rim_faces(const TrimmedBrep& s, const Rim& rim) {
    RimFaces faces;
    faces.polygons.resize(s.faces.size());
    std::vector<std::uint64_t> rim_faces;
    for (std::uint64_t f = 0; f < s.faces.size(); ++f) {
        bool on = false;
        for (const std::uint64_t l : s.faces[f].loops) {
            auto poly = loop_polygon(s, l);
            if (poly) {
                std::size_t count = 0;
                for (const Vec3& p : poly->points) count += rim.on_circle(p) ? 1 : 0;
                on = on || count >= 3;
            }
            faces.polygons[f].push_back(std::move(poly));
        }
        if (on) rim_faces.push_back(f);
    }
    if (rim_faces.empty()) return fail("a rim to round must lie on a plane");
    std::optional<std::uint64_t> cap;
    for (const std::uint64_t f : rim_faces) {
        const auto surface = face_surface(s, f);
        if (surface && std::holds_alternative<Surface::Plane>(surface->kind)) {
            cap = f;
            break;
        }
    }
    if (!cap) return fail("a rim to round must lie on a plane");
    faces.cap = *cap;
    for (const std::uint64_t f : rim_faces) {
        if (f != *cap) faces.walls.push_back(f);
    }
    return faces;
}

// The axis of the walls, which must be one cylinder of the rim's radius or one cone, square to
// the rim's plane.
KernelResult<Vec3> wall_axis(const TrimmedBrep& s, const Rim& rim, const RimFaces& faces) {
    const auto& walls = faces.walls;
    const char* wall_kind = "a rim to round must lie between a plane and a cylinder or a cone";
    if (walls.empty()) return fail(wall_kind);
    const auto first_wall = face_surface(s, walls[0]);
    if (!first_wall) return fail(wall_kind);
    Vec3 zw;
    if (const auto* cyl = std::get_if<Surface::Cylinder>(&first_wall->kind)) {
        for (const std::uint64_t w : walls) {
            const auto ws = face_surface(s, w);
            const auto* c = ws ? std::get_if<Surface::Cylinder>(&ws->kind) : nullptr;
            if (c == nullptr || !(std::abs(c->radius - cyl->radius) < 1e-6))
                return fail("the rim's walls are not one cylinder");
        }
        if (!(std::abs(cyl->radius - rim.r0) <= std::max(rim.r0, 1.0) * 1e-6))
            return fail("the rim's walls are not one cylinder");
        zw = cyl->frame.z_axis;
    } else if (const auto* cone = std::get_if<Surface::Cone>(&first_wall->kind)) {
        for (const std::uint64_t w : walls) {
            const auto ws = face_surface(s, w);
            const auto* c = ws ? std::get_if<Surface::Cone>(&ws->kind) : nullptr;
            if (c == nullptr || !(std::abs(c->half_angle - cone->half_angle) < 1e-9))
                return fail("the rim's walls are not one cone");
        }
        zw = cone->frame.z_axis;
    } else {
        return fail(wall_kind);
    }
    if (length(cross(zw, rim.frame.z_axis)) > 1e-6)
        return fail("a rim to round must be square to its wall's axis");
    return zw;
}

KernelResult<RimCut> cut_at_rim(const TrimmedBrep& s, const SolidEdge& e, const Rim& rim,
                                const RimFaces& faces, const Vec3& zw, double v, bool chamfer) {
    const Vec3& o = rim.frame.origin;
    const auto& walls = faces.walls;
    if (e.spans.empty()) return fail("the rim has no segments");
    const EdgeSpan* span = &e.spans.front();
    for (const EdgeSpan& sp : e.spans) {
        if (std::find(walls.begin(), walls.end(), sp.face) != walls.end()) {
            span = &sp;
            break;
        }
    }
    RimCut c;
    c.zw = zw;
    const Vec3 m = midpoint(span->start, span->end);
    const double theta = std::atan2(dot(m - o, rim.frame.y_axis), dot(m - o, rim.frame.x_axis));
    c.p = o + rim.r0 * (std::cos(theta) * rim.frame.x_axis + std::sin(theta) * rim.frame.y_axis);
    Vec3 t = std::cos(theta) * rim.frame.y_axis - std::sin(theta) * rim.frame.x_axis;
    if (!(length(t) > 1e-30)) return fail("the rim has no length");
    t = t / length(t);
    const Vec3 nc = outward_normal_at(*face_surface(s, faces.cap), s.faces[faces.cap].reversed != 0,
                                      c.p);
    const Vec3 nw =
        outward_normal_at(*face_surface(s, walls[0]), s.faces[walls[0]].reversed != 0, c.p);
    auto dc_r = direction_into_face(s, faces.cap, c.p, t, nc);
    if (!dc_r) return tl::unexpected(dc_r.error());
    auto dw_r = direction_into_face(s, walls[0], c.p, t, nw);
    if (!dw_r) return tl::unexpected(dw_r.error());
    c.dc = *dc_r;
    c.dw = *dw_r;
    const Vec3 rr = (c.p - o) - dot(c.p - o, zw) * zw;
    if (!(length(rr) > 1e-30)) return fail("the rim is on its axis");
    c.radial = rr / length(rr);
    c.phi = std::acos(std::clamp(dot(c.dc, c.dw), -1.0, 1.0));
    if (!(c.phi > 1e-6 && c.phi < 3.141591653589793))
        return fail("the faces are flat across this rim: nothing to round");
    c.setback = chamfer ? v : v / std::tan(c.phi / 2.0);
    c.aw = c.setback * dot(c.dw, zw);
    c.rw = rim.r0 + c.setback * dot(c.dw, c.radial);
    c.rc = rim.r0 + c.setback * dot(c.dc, c.radial);
    if (!(c.rw > 1e-9) || !(c.rc > 1e-9)) return fail("the radius is larger than the rim's");
    c.cw = o + c.aw * zw;
    c.convex = dot(c.dc, nw) < 0.0;
    return c;
}

// The band must stay on its faces: no other loop of the cap within the ring it takes off the
// cap, no point of the walls off the rim within the height it takes off them.
KernelResult<void> check_rounding_fits(const Rim& rim, const RimFaces& faces, const RimCut& c) {
    const Vec3& o = rim.frame.origin;
    const double lo = std::isnan(c.rc) ? rim.r0 : std::min(rim.r0, c.rc);
    const double hi = std::isnan(c.rc) ? rim.r0 : std::max(rim.r0, c.rc);
    const double tc = std::max(hi, 1.0) * 1e-9;
    for (const auto& poly : faces.polygons[faces.cap]) {
        if (!poly) continue;
        const auto& pts = poly->points;
        if (std::all_of(pts.begin(), pts.end(), [&](const Vec3& q) { return rim.on_circle(q); }))
            continue;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const Vec3& a = pts[i];
            const Vec3& b = pts[(i + 1) % pts.size()];
            const double bb = length_squared(b - a);
            const double tt = bb > 0.0 ? std::clamp(dot(o - a, b - a) / bb, 0.0, 1.0) : 0.0;
            const double d = distance(a + tt * (b - a), o);
            if (d < hi - tc && std::max(distance(a, o), distance(b, o)) > lo + tc)
                return fail("the rim's rounding runs off its face");
        }
    }
    const double tw = std::max(rim.r0, 1.0) * 1e-9;
    const double g = std::signbit(c.aw) ? -1.0 : 1.0;
    for (const std::uint64_t w : faces.walls) {
        for (const auto& poly : faces.polygons[w]) {
            if (!poly) continue;
            for (const Vec3& q : poly->points) {
                if (rim.on_circle(q)) continue;
                const double h = g * dot(q - o, c.zw);
                if (h > -tw && h < tw + std::abs(c.aw))
                    return fail("the rim's rounding runs off its wall");
            }
        }
    }
    return {};
}

KernelResult<RimBand> place_band(const Rim& rim, const RimFaces& faces, const RimCut& c,
                                 double v) {
    const Vec3& o = rim.frame.origin;
    RimBand band;
    band.bis = c.dc + c.dw;
    if (!(length(band.bis) > 1e-30)) return fail("the faces fold back on each other");
    const Vec3 k = c.p + (v / std::sin(c.phi / 2.0)) * (band.bis / length(band.bis));
    const double at = dot(k - o, c.zw);
    band.ct = o + at * c.zw;
    band.rt = length((k - o) - at * c.zw);
    std::optional<double> theta0;
    for (const std::uint64_t w : faces.walls) {
        for (const auto& poly : faces.polygons[w]) {
            if (!poly) continue;
            for (const Vec3& q : poly->points) {
                if (!rim.on_circle(q)) continue;
                // The walls' vertex at the rim's angle 0 (where a placed rim's frame puts
                // it a rounding below a whole turn) is where the seam must leave it.
                double a = rim.angle(q);
                if (a > kTwoPi - 1e-9) a -= kTwoPi;
                theta0 = std::fmin(theta0.value_or(INFINITY), a);
            }
        }
    }
    if (!theta0) return fail("the walls have no points on the rim");
    band.theta0 = *theta0;
    band.u0 = std::cos(*theta0) * rim.frame.x_axis + std::sin(*theta0) * rim.frame.y_axis;
    band.q0 = band.ct + band.rt * band.u0;
    return band;
}

// The rounded body's faces, written into one builder: the faces away from the rim carried
// over, the cap and the walls cut back to the band's circles, and the band.
class RimBuild {
public:
    RimBuild(const TrimmedBrep& s, const Rim& rim, const RimFaces& faces, const RimCut& c,
             const RimBand& band)
        // The solid may come back from a take-back whose points weld at the model's scale.
        : s_(s),
          rim_(rim),
          faces_(faces),
          c_(c),
          band_(band),
          builder_(1e-6 * std::fmax(brep_characteristic_size(s), 1.0)) {}

    KernelResult<void> carry_other_faces() {
        for (std::uint64_t f = 0; f < s_.faces.size(); ++f) {
            if (f == faces_.cap ||
                std::find(faces_.walls.begin(), faces_.walls.end(), f) != faces_.walls.end())
                continue;
            if (!carry_face(builder_, s_, f, s_.faces[f].reversed != 0, memo_))
                return fail("a face could not be carried");
        }
        cap_circle_ = builder_.add_curve(Curve{Curve::Circle{c_.rc, 0.0, kTwoPi, rim_.frame}});
        Frame wall_frame = rim_.frame;
        wall_frame.origin = c_.cw;
        wall_circle_ = builder_.add_curve(Curve{Curve::Circle{c_.rw, 0.0, kTwoPi, wall_frame}});
        return {};
    }

    // The cap with its rim loop replaced by n points on the cap's circle.
    void add_cap(std::size_t n) {
        const Vec3& o = rim_.frame.origin;
        std::vector<RoundLoop> loops;
        for (const auto& poly : faces_.polygons[faces_.cap]) {
            if (!poly) continue;
            const auto& pts = poly->points;
            std::size_t on = 0;
            for (const Vec3& q : pts) on += rim_.on_circle(q) ? 1 : 0;
            RoundLoop loop;
            if (on > 2 && on == pts.size()) {
                const bool ccw = signed_area_in_frame(rim_.frame, pts) > 0.0;
                for (std::size_t i = 0; i < n; ++i) {
                    const double a = band_.theta0 + (ccw ? 1.0 : -1.0) * kTwoPi *
                                                        static_cast<double>(i) /
                                                        static_cast<double>(n);
                    loop.points.push_back(o + c_.rc * (std::cos(a) * rim_.frame.x_axis +
                                                       std::sin(a) * rim_.frame.y_axis));
                    loop.keys.push_back(cap_circle_);
                }
                cap_points_ = loop.points;
            } else {
                loop.points = pts;
                for (const auto& c : poly->curves) loop.keys.push_back(carry_curve(c));
            }
            loops.push_back(std::move(loop));
        }
        add_face_with_loops(builder_, *face_surface(s_, faces_.cap), std::move(loops),
                            s_.faces[faces_.cap].reversed != 0);
    }

    // The walls with their rim points moved up to the wall's circle.
    void add_walls() {
        const Vec3& o = rim_.frame.origin;
        for (const std::uint64_t w : faces_.walls) {
            std::vector<RoundLoop> loops;
            for (const auto& poly : faces_.polygons[w]) {
                if (!poly) continue;
                const auto& pts = poly->points;
                std::vector<bool> flag(pts.size());
                RoundLoop loop;
                for (std::size_t i = 0; i < pts.size(); ++i) {
                    flag[i] = rim_.on_circle(pts[i]);
                    Vec3 q = pts[i];
                    if (flag[i]) {
                        Vec3 mm = (q - o) - dot(q - o, c_.zw) * c_.zw;
                        mm = length(mm) > 1e-30 ? mm / length(mm) : c_.radial;
                        q = q + c_.aw * c_.zw + (c_.rw - rim_.r0) * mm;
                        if (std::none_of(wall_points_.begin(), wall_points_.end(),
                                         [&](const Vec3& x) { return distance(x, q) < 1e-9; }))
                            wall_points_.push_back(q);
                    }
                    loop.points.push_back(q);
                }
                for (std::size_t i = 0; i < pts.size(); ++i) {
                    if (flag[i] && flag[(i + 1) % pts.size()]) {
                        loop.keys.push_back(wall_circle_);
                    } else {
                        loop.keys.push_back(carry_curve(poly->curves[i]));
                    }
                }
                loops.push_back(std::move(loop));
            }
            if (!loops.empty())
                add_face_with_loops(builder_, *face_surface(s_, w), std::move(loops),
                                    s_.faces[w].reversed != 0);
        }
    }

    // The band between the two circles, closed by a seam where the rim's angle is least: a
    // torus piece for a round, a cone piece for a chamfer.
    KernelResult<void> add_band(double v, bool chamfer) {
        std::optional<bool> ccw2;
        for (const auto& poly : faces_.polygons[faces_.cap]) {
            if (!poly) continue;
            const auto& pts = poly->points;
            if (std::all_of(pts.begin(), pts.end(),
                            [&](const Vec3& q) { return rim_.on_circle(q); })) {
                ccw2 = signed_area_in_frame(rim_.frame, pts) > 0.0;
                break;
            }
        }
        if (!ccw2) return fail("the cap has no loop on the rim");
        from_seam(wall_points_, *ccw2);
        from_seam(cap_points_, !*ccw2);
        if (wall_points_.size() < 3 || cap_points_.size() < 3)
            return fail("the rim has too few points");
        const Vec3 w0 = wall_points_[0];
        const Vec3 c0 = cap_points_[0];
        const Vec3& q0 = band_.q0;
        std::vector<Vec3> seam_inner;
        std::uint64_t seam = 0;
        if (chamfer) {
            seam = builder_.add_curve(Curve{Curve::Line{w0, c0}});
        } else {
            for (int j = 1; j <= 7; ++j) {
                const Vec3 b = (1.0 - j / 8.0) * (w0 - q0) + (j / 8.0) * (c0 - q0);
                seam_inner.push_back(q0 + v * (b / length(b)));
            }
            const Vec3 sz = cross(band_.u0, c_.zw);
            seam = builder_.add_curve(
                Curve{Curve::Circle{v, 0.0, kTwoPi, Frame{q0, band_.u0, c_.zw, sz}}});
        }
        RoundLoop band;
        auto put = [&](const Vec3& q, std::uint64_t key) {
            band.points.push_back(q);
            band.keys.push_back(key);
        };
        for (const Vec3& q : wall_points_) put(q, wall_circle_);
        put(w0, seam);
        for (const Vec3& q : seam_inner) put(q, seam);
        for (const Vec3& q : cap_points_) put(q, cap_circle_);
        put(c0, seam);
        for (auto it = seam_inner.rbegin(); it != seam_inner.rend(); ++it) put(*it, seam);
        Frame band_frame = rim_.frame;
        band_frame.z_axis = c_.zw;
        if (!chamfer) {
            band_frame.origin = band_.ct;
            add_face_with_loops(builder_, Surface{Surface::Torus{band_frame, band_.rt, v}},
                                {std::move(band)}, !c_.convex);
        } else {
            band_frame.origin = c_.cw;
            const Surface cone{
                Surface::Cone{band_frame, c_.rw, std::atan((c_.rc - c_.rw) / (-c_.aw))}};
            const bool reversed =
                normal_opposes(cone, c_.p + (c_.setback / 2.0) * band_.bis, band_.bis, c_.convex);
            add_face_with_loops(builder_, cone, {std::move(band)}, reversed);
        }
        return {};
    }

    TrimmedBrep finish() && { return std::move(builder_).finish(); }

private:
    std::optional<std::uint64_t> carry_curve(std::optional<std::uint64_t> c) {
        if (!c || *c >= s_.space_curves.size()) return std::nullopt;
        if (const auto it = memo_.find(*c); it != memo_.end()) return it->second;
        const std::uint64_t n = builder_.add_curve(s_.space_curves[*c]);
        memo_.emplace(*c, n);
        return n;
    }

    // The points in order of angle from the seam; with reverse_tail, the seam point first and
    // the rest running the other way round.
    void from_seam(std::vector<Vec3>& list, bool reverse_tail) const {
        std::vector<std::pair<double, Vec3>> keyed;
        // A point placed at the seam's angle reads back a rounding below it, which would wrap
        // to a whole turn and put it last: the seam would leave the wall and the cap at points
        // a step apart.
        for (const Vec3& q : list) {
            double key = wrap(rim_.angle(q) - band_.theta0);
            if (key > kTwoPi - 1e-9) key -= kTwoPi;
            keyed.emplace_back(key, q);
        }
        // A point without an angle (not a number) goes last instead of breaking the order.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.first < b.first || (!std::isnan(a.first) && std::isnan(b.first));
        });
        for (std::size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
        if (reverse_tail && list.size() > 1) std::reverse(list.begin() + 1, list.end());
    }

    const TrimmedBrep& s_;
    const Rim& rim_;
    const RimFaces& faces_;
    const RimCut& c_;
    const RimBand& band_;
    SolidBuilder builder_;
    CurveMap memo_;
    std::uint64_t cap_circle_ = 0;
    std::uint64_t wall_circle_ = 0;
    std::vector<Vec3> cap_points_;
    std::vector<Vec3> wall_points_;
};

}  // namespace rim_round_detail

KernelResult<TrimmedBrep> round_rim(const TrimmedBrep& s, const SolidEdge& e, double v,
                                    bool chamfer) {
    using namespace rim_round_detail;
    const auto* circle = std::get_if<Curve::Circle>(&e.carrier.kind);
    if (circle == nullptr) return fail("a rim to round must lie on a plane");
    const Rim rim{circle->frame, circle->radius};
    auto faces = find_rim_faces(s, rim);
    if (!faces) return tl::unexpected(std::move(faces.error()));
    auto zw = wall_axis(s, rim, *faces);
    if (!zw) return tl::unexpected(std::move(zw.error()));
    auto cut = cut_at_rim(s, e, rim, *faces, *zw, v, chamfer);
    if (!cut) return tl::unexpected(std::move(cut.error()));
    if (auto fits = check_rounding_fits(rim, *faces, *cut); !fits)
        return tl::unexpected(std::move(fits.error()));
    auto band = place_band(rim, *faces, *cut, v);
    if (!band) return tl::unexpected(std::move(band.error()));

    RimBuild build(s, rim, *faces, *cut, *band);
    if (auto carried = build.carry_other_faces(); !carried)
        return tl::unexpected(std::move(carried.error()));
    build.add_cap(std::max<std::size_t>(48, e.spans.size()));
    build.add_walls();
    if (auto added = build.add_band(v, chamfer); !added)
        return tl::unexpected(std::move(added.error()));
    return std::move(build).finish();
}

}  // namespace quillmont::anvilcrest
