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

}  // namespace rim_round_detail

KernelResult<TrimmedBrep> round_rim(const TrimmedBrep& s, const SolidEdge& e, double v,
                                    bool chamfer) {
    using namespace rim_round_detail;
    const auto* circle = std::get_if<Curve::Circle>(&e.carrier.kind);
    if (circle == nullptr) return fail("a rim to round must lie on a plane");
    const Rim rim{circle->frame, circle->radius};
    const Vec3& o = rim.frame.origin;
    const Vec3& zr = rim.frame.z_axis;

    std::vector<std::vector<std::optional<LoopPolygon>>> polygons(s.faces.size());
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
            polygons[f].push_back(std::move(poly));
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
    std::vector<std::uint64_t> walls;
    for (const std::uint64_t f : rim_faces) {
        if (f != *cap) walls.push_back(f);
    }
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
    if (length(cross(zw, zr)) > 1e-6)
        return fail("a rim to round must be square to its wall's axis");

    if (e.spans.empty()) return fail("the rim has no segments");
    const EdgeSpan* span = &e.spans.front();
    for (const EdgeSpan& sp : e.spans) {
        if (std::find(walls.begin(), walls.end(), sp.face) != walls.end()) {
            span = &sp;
            break;
        }
    }
    const Vec3 m = midpoint(span->start, span->end);
    const double theta = std::atan2(dot(m - o, rim.frame.y_axis), dot(m - o, rim.frame.x_axis));
    const Vec3 p =
        o + rim.r0 * (std::cos(theta) * rim.frame.x_axis + std::sin(theta) * rim.frame.y_axis);
    Vec3 t = std::cos(theta) * rim.frame.y_axis - std::sin(theta) * rim.frame.x_axis;
    if (!(length(t) > 1e-30)) return fail("the rim has no length");
    t = t / length(t);
    const Surface cap_surface = *face_surface(s, *cap);
    const bool cap_reversed = s.faces[*cap].reversed != 0;
    const Vec3 nc = outward_normal_at(cap_surface, cap_reversed, p);
    const Vec3 nw = outward_normal_at(*first_wall, s.faces[walls[0]].reversed != 0, p);
    auto dc_r = direction_into_face(s, *cap, p, t, nc);
    if (!dc_r) return tl::unexpected(dc_r.error());
    auto dw_r = direction_into_face(s, walls[0], p, t, nw);
    if (!dw_r) return tl::unexpected(dw_r.error());
    const Vec3 dc = *dc_r, dw = *dw_r;
    const Vec3 rr = (p - o) - dot(p - o, zw) * zw;
    if (!(length(rr) > 1e-30)) return fail("the rim is on its axis");
    const Vec3 radial = rr / length(rr);
    const double phi = std::acos(std::clamp(dot(dc, dw), -1.0, 1.0));
    if (!(phi > 1e-6 && phi < 3.141591653589793))
        return fail("the faces are flat across this rim: nothing to round");
    const double setback = chamfer ? v : v / std::tan(phi / 2.0);
    const double aw = setback * dot(dw, zw);
    const double rw = rim.r0 + setback * dot(dw, radial);
    const double rc = rim.r0 + setback * dot(dc, radial);
    if (!(rw > 1e-9) || !(rc > 1e-9)) return fail("the radius is larger than the rim's");
    const Vec3 cw = o + aw * zw;
    const bool convex = dot(dc, nw) < 0.0;

    {
        const double lo = std::isnan(rc) ? rim.r0 : std::min(rim.r0, rc);
        const double hi = std::isnan(rc) ? rim.r0 : std::max(rim.r0, rc);
        const double tc = std::max(hi, 1.0) * 1e-9;
        for (const auto& poly : polygons[*cap]) {
            if (!poly) continue;
            const auto& pts = poly->points;
            if (std::all_of(pts.begin(), pts.end(),
                            [&](const Vec3& q) { return rim.on_circle(q); }))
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
        const double g = std::signbit(aw) ? -1.0 : 1.0;
        for (const std::uint64_t w : walls) {
            for (const auto& poly : polygons[w]) {
                if (!poly) continue;
                for (const Vec3& q : poly->points) {
                    if (rim.on_circle(q)) continue;
                    const double c = g * dot(q - o, zw);
                    if (c > -tw && c < tw + std::abs(aw))
                        return fail("the rim's rounding runs off its wall");
                }
            }
        }
    }

    const Vec3 bis = dc + dw;
    if (!(length(bis) > 1e-30)) return fail("the faces fold back on each other");
    const Vec3 k = p + (v / std::sin(phi / 2.0)) * (bis / length(bis));
    const double at = dot(k - o, zw);
    const Vec3 ct = o + at * zw;
    const double rt = length((k - o) - at * zw);
    std::optional<double> theta0;
    for (const std::uint64_t w : walls) {
        for (const auto& poly : polygons[w]) {
            if (!poly) continue;
            for (const Vec3& q : poly->points) {
                if (rim.on_circle(q)) theta0 = std::fmin(theta0.value_or(INFINITY), rim.angle(q));
            }
        }
    }
    if (!theta0) return fail("the walls have no points on the rim");
    const Vec3 u0 = std::cos(*theta0) * rim.frame.x_axis + std::sin(*theta0) * rim.frame.y_axis;
    const Vec3 q0 = ct + rt * u0;

    // The solid may come back from a take-back whose points weld at the model's scale.
    SolidBuilder builder(1e-6 * std::fmax(brep_characteristic_size(s), 1.0));
    CurveMap memo;
    auto carry_curve = [&](std::optional<std::uint64_t> c) -> std::optional<std::uint64_t> {
        if (!c || *c >= s.space_curves.size()) return std::nullopt;
        if (const auto it = memo.find(*c); it != memo.end()) return it->second;
        const std::uint64_t n = builder.add_curve(s.space_curves[*c]);
        memo.emplace(*c, n);
        return n;
    };
    for (std::uint64_t f = 0; f < s.faces.size(); ++f) {
        if (f == *cap || std::find(walls.begin(), walls.end(), f) != walls.end()) continue;
        if (!carry_face(builder, s, f, s.faces[f].reversed != 0, memo))
            return fail("a face could not be carried");
    }
    const std::uint64_t cap_circle =
        builder.add_curve(Curve{Curve::Circle{rc, 0.0, kTwoPi, rim.frame}});
    Frame wall_frame = rim.frame;
    wall_frame.origin = cw;
    const std::uint64_t wall_circle =
        builder.add_curve(Curve{Curve::Circle{rw, 0.0, kTwoPi, wall_frame}});

    const std::size_t n = std::max<std::size_t>(48, e.spans.size());
    std::vector<Vec3> cap_points;
    {
        std::vector<RoundLoop> loops;
        for (const auto& poly : polygons[*cap]) {
            if (!poly) continue;
            const auto& pts = poly->points;
            std::size_t on = 0;
            for (const Vec3& q : pts) on += rim.on_circle(q) ? 1 : 0;
            RoundLoop loop;
            if (on > 2 && on == pts.size()) {
                const bool ccw = signed_area_in_frame(rim.frame, pts) > 0.0;
                for (std::size_t i = 0; i < n; ++i) {
                    const double a = *theta0 + (ccw ? 1.0 : -1.0) * kTwoPi *
                                                   static_cast<double>(i) / static_cast<double>(n);
                    loop.points.push_back(
                        o + rc * (std::cos(a) * rim.frame.x_axis + std::sin(a) * rim.frame.y_axis));
                    loop.keys.push_back(cap_circle);
                }
                cap_points = loop.points;
            } else {
                loop.points = pts;
                for (const auto& c : poly->curves) loop.keys.push_back(carry_curve(c));
            }
            loops.push_back(std::move(loop));
        }
        add_face_with_loops(builder, cap_surface, std::move(loops), cap_reversed);
    }
    std::vector<Vec3> wall_points;
    for (const std::uint64_t w : walls) {
        std::vector<RoundLoop> loops;
        for (const auto& poly : polygons[w]) {
            if (!poly) continue;
            const auto& pts = poly->points;
            std::vector<bool> flag(pts.size());
            RoundLoop loop;
            for (std::size_t i = 0; i < pts.size(); ++i) {
                flag[i] = rim.on_circle(pts[i]);
                Vec3 q = pts[i];
                if (flag[i]) {
                    Vec3 mm = (q - o) - dot(q - o, zw) * zw;
                    mm = length(mm) > 1e-30 ? mm / length(mm) : radial;
                    q = q + aw * zw + (rw - rim.r0) * mm;
                    if (std::none_of(wall_points.begin(), wall_points.end(),
                                     [&](const Vec3& x) { return distance(x, q) < 1e-9; }))
                        wall_points.push_back(q);
                }
                loop.points.push_back(q);
            }
            for (std::size_t i = 0; i < pts.size(); ++i) {
                if (flag[i] && flag[(i + 1) % pts.size()]) {
                    loop.keys.push_back(wall_circle);
                } else {
                    loop.keys.push_back(carry_curve(poly->curves[i]));
                }
            }
            loops.push_back(std::move(loop));
        }
        if (!loops.empty())
            add_face_with_loops(builder, *face_surface(s, w), std::move(loops),
                                s.faces[w].reversed != 0);
    }
    std::optional<bool> ccw2;
    for (const auto& poly : polygons[*cap]) {
        if (!poly) continue;
        const auto& pts = poly->points;
        if (std::all_of(pts.begin(), pts.end(), [&](const Vec3& q) { return rim.on_circle(q); })) {
            ccw2 = signed_area_in_frame(rim.frame, pts) > 0.0;
            break;
        }
    }
    if (!ccw2) return fail("the cap has no loop on the rim");
    auto from_seam = [&](std::vector<Vec3>& list, bool reverse_tail) {
        std::vector<std::pair<double, Vec3>> keyed;
        for (const Vec3& q : list) keyed.emplace_back(wrap(rim.angle(q) - *theta0), q);
        // A point without an angle (not a number) goes last instead of breaking the order.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.first < b.first || (!std::isnan(a.first) && std::isnan(b.first));
        });
        for (std::size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
        if (reverse_tail && list.size() > 1) std::reverse(list.begin() + 1, list.end());
    };
    from_seam(wall_points, *ccw2);
    from_seam(cap_points, !*ccw2);
    if (wall_points.size() < 3 || cap_points.size() < 3) return fail("the rim has too few points");
    const Vec3 w0 = wall_points[0];
    const Vec3 c0 = cap_points[0];
    std::vector<Vec3> seam_inner;
    std::uint64_t seam = 0;
    if (chamfer) {
        seam = builder.add_curve(Curve{Curve::Line{w0, c0}});
    } else {
        for (int j = 1; j <= 7; ++j) {
            const Vec3 b = (1.0 - j / 8.0) * (w0 - q0) + (j / 8.0) * (c0 - q0);
            seam_inner.push_back(q0 + v * (b / length(b)));
        }
        const Vec3 sz = cross(u0, zw);
        seam = builder.add_curve(Curve{Curve::Circle{v, 0.0, kTwoPi, Frame{q0, u0, zw, sz}}});
    }
    RoundLoop band;
    auto put = [&](const Vec3& q, std::uint64_t key) {
        band.points.push_back(q);
        band.keys.push_back(key);
    };
    for (const Vec3& q : wall_points) put(q, wall_circle);
    put(w0, seam);
    for (const Vec3& q : seam_inner) put(q, seam);
    for (const Vec3& q : cap_points) put(q, cap_circle);
    put(c0, seam);
    for (auto it = seam_inner.rbegin(); it != seam_inner.rend(); ++it) put(*it, seam);
    Frame band_frame = rim.frame;
    band_frame.z_axis = zw;
    if (!chamfer) {
        band_frame.origin = ct;
        add_face_with_loops(builder, Surface{Surface::Torus{band_frame, rt, v}}, {std::move(band)},
                            !convex);
    } else {
        band_frame.origin = cw;
        const Surface cone{Surface::Cone{band_frame, rw, std::atan((rc - rw) / (-aw))}};
        const bool reversed = normal_opposes(cone, p + (setback / 2.0) * bis, bis, convex);
        add_face_with_loops(builder, cone, {std::move(band)}, reversed);
    }
    return std::move(builder).finish();
}

}  // namespace quillmont::anvilcrest
