// Seam edges for faces whose loops go round a closed analytic surface.
//
// A band of a cylinder, cone, sphere or torus bounded by two loops that each go once round the
// axis (or a cap of a sphere or cone bounded by one such loop) has no edge along the surface's
// seam, and so no wire that closes in (u, v): each loop ends a whole turn from its start. The
// format's wires must close in (u, v), so such a face is written as one loop: the first loop,
// an edge along a line of constant u to the second loop (or to the pole), the second loop (or
// the pole), and the same edge back. The seam runs through a vertex of each loop at the same u;
// a loop that is one full circle round the axis can start anywhere, so it is turned to start
// where the other loop has its vertex. A band of a torus's tube, between two loops that go once
// round the tube (circles at u = a and u = b), is joined the same way by a seam along constant v.

#include "quillmont-brep-file/winding_seams.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::brep_file {

namespace {

constexpr double kSeamTwoPi = 2.0 * kPi;

double seam_wrap_angle(double a) {
    a = std::fmod(a, kSeamTwoPi);
    if (a > kPi) a -= kSeamTwoPi;
    if (a <= -kPi) a += kSeamTwoPi;
    return a;
}

// The surfaces that close round an axis with u the angle about it, and their frames.
const Frame* seam_axial_frame(const Surface& s) {
    if (const auto* c = std::get_if<Surface::Cylinder>(&s.kind)) return &c->frame;
    if (const auto* c = std::get_if<Surface::Cone>(&s.kind)) return &c->frame;
    if (const auto* c = std::get_if<Surface::Sphere>(&s.kind)) return &c->frame;
    if (const auto* c = std::get_if<Surface::Torus>(&s.kind)) return &c->frame;
    return nullptr;
}

struct SeamAxis {
    Frame frame;
    double reach = 0.0;  // below this distance from the axis, a point's angle means nothing

    double angle(const Vec3& p) const {
        const Vec3 q = p - frame.origin;
        return std::atan2(dot(q, frame.y_axis), dot(q, frame.x_axis));
    }
    double radial(const Vec3& p) const {
        const Vec3 q = p - frame.origin;
        return length(q - frame.z_axis * dot(q, frame.z_axis));
    }
    Vec3 direction(double a) const {
        return frame.x_axis * std::cos(a) + frame.y_axis * std::sin(a);
    }
};

// How often the closed polyline of a loop's points turns by `angle`, each step taken the short
// way round; none when a point is not `usable`, where the angle is undefined.
template <class Angle, class Usable>
std::optional<int> loop_turns(const TrimmedBrep& body, const BrepLoop& loop, Angle&& angle,
                              Usable&& usable) {
    std::vector<Vec3> points;
    for (const std::uint64_t t : loop.trims) {
        const std::vector<Vec3> part = trim_points_in_order(body, t);
        if (part.empty()) return std::nullopt;
        points.insert(points.end(), part.begin(), part.end());
    }
    if (points.size() < 3) return std::nullopt;
    double sum = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3& p = points[i];
        const Vec3& q = points[(i + 1) % points.size()];
        if (!usable(p) || !usable(q)) return std::nullopt;
        sum += seam_wrap_angle(angle(q) - angle(p));
    }
    const double turns = std::round(sum / kSeamTwoPi);
    if (!std::isfinite(turns) || std::fabs(sum - turns * kSeamTwoPi) > 1e-3) return std::nullopt;
    return static_cast<int>(turns);
}

// How often a loop goes round the axis (its points' turning angle in whole turns); none when a
// point of it lies on the axis, where the angle is undefined.
std::optional<int> loop_winding(const TrimmedBrep& body, const BrepLoop& loop,
                                const SeamAxis& axis) {
    return loop_turns(
        body, loop, [&](const Vec3& p) { return axis.angle(p); },
        [&](const Vec3& p) { return axis.radial(p) > axis.reach; });
}

// The loops of a face that wind round (their place in face.loops, and turns), or none when a
// loop is missing or its winding cannot be told.
template <class Winding>
std::optional<std::vector<std::pair<std::size_t, int>>> face_windings(const TrimmedBrep& body,
                                                                      const BrepFace& face,
                                                                      Winding&& winding) {
    std::vector<std::pair<std::size_t, int>> out;
    for (std::size_t k = 0; k < face.loops.size(); ++k) {
        const BrepLoop* loop = brep_loop(body, face.loops[k]);
        if (loop == nullptr) return std::nullopt;
        const std::optional<int> w = winding(*loop);
        if (!w) return std::nullopt;
        if (*w != 0) out.emplace_back(k, *w);
    }
    return out;
}

// The two loops of a face that go round once in opposite ways: (place of the first, its turns,
// place of the second); none for any other face.
template <class Winding>
std::optional<std::tuple<std::size_t, int, std::size_t>> opposite_pair(const TrimmedBrep& body,
                                                                       const BrepFace& face,
                                                                       Winding&& winding) {
    const auto w = face_windings(body, face, winding);
    if (!w || w->size() != 2) return std::nullopt;
    const auto [ka, wa] = (*w)[0];
    const auto [kb, wb] = (*w)[1];
    if (std::abs(wa) != 1 || wb != -wa) return std::nullopt;
    return std::tuple{ka, wa, kb};
}

// The circle of a loop made of one trim on a circle whose points close within reach.
const Curve::Circle* lone_circle(const TrimmedBrep& body, const BrepLoop& loop, double reach) {
    if (loop.trims.size() != 1) return nullptr;
    const BrepTrim* t = brep_trim(body, loop.trims[0]);
    if (t == nullptr) return nullptr;
    const Curve* c = brep_space_curve(body, t->space_curve);
    if (c == nullptr) return nullptr;
    const auto* circle = std::get_if<Curve::Circle>(&curve_basis(*c).kind);
    if (circle == nullptr) return nullptr;
    const std::vector<Vec3>* list = brep_point_list(body, t->point_list);
    if (list == nullptr || list->size() < 3 || !(distance(list->front(), list->back()) <= reach)) {
        return nullptr;
    }
    return circle;
}

// The circle of a loop made of one closed trim on a circle about the axis; such a loop can start
// anywhere on it.
const Curve::Circle* lone_axial_circle(const TrimmedBrep& body, const BrepLoop& loop,
                                       const SeamAxis& axis) {
    const Curve::Circle* circle = lone_circle(body, loop, axis.reach);
    if (circle == nullptr) return nullptr;
    if (!(length(cross(circle->frame.z_axis, axis.frame.z_axis)) <= 1e-9) ||
        !(axis.radial(circle->frame.origin) <= axis.reach)) {
        return nullptr;
    }
    return circle;
}

double seam_circle_parameter(const Curve::Circle& c, const Vec3& p) {
    const Vec3 q = p - c.frame.origin;
    return std::atan2(dot(q, c.frame.y_axis), dot(q, c.frame.x_axis));
}

Vec3 seam_circle_at(const Curve::Circle& c, double t) {
    return c.frame.origin + c.frame.x_axis * (c.radius * std::cos(t)) +
           c.frame.y_axis * (c.radius * std::sin(t));
}

// Every trim on the edge of a lone circle loop starts anew at the point of the circle toward
// `toward` from its centre, each in its own direction.
void turn_circle_start(TrimmedBrep& body, const BrepLoop& loop, const Curve::Circle& circle,
                       const Vec3& toward) {
    const std::uint64_t first = loop.trims[0];
    const std::optional<std::uint64_t> edge = body.trims[first].edge;
    const double tb = seam_circle_parameter(circle, toward);
    for (std::uint64_t k = 0; k < body.trims.size(); ++k) {
        BrepTrim& t = body.trims[k];
        if (k != first && (!edge || t.edge != edge)) continue;
        const std::vector<Vec3>* list = brep_point_list(body, t.point_list);
        if (list == nullptr || list->size() < 3) continue;
        const double step = seam_wrap_angle(seam_circle_parameter(circle, (*list)[1]) -
                                            seam_circle_parameter(circle, (*list)[0]));
        const double s = step < 0.0 ? -1.0 : 1.0;
        const std::size_t n = std::max<std::size_t>(list->size(), 33);
        std::vector<Vec3> turned;
        turned.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            turned.push_back(seam_circle_at(
                circle, tb + s * kSeamTwoPi * static_cast<double>(i) / static_cast<double>(n - 1)));
        }
        turned.back() = turned.front();
        body.point_lists.push_back(std::move(turned));
        t.point_list = body.point_lists.size() - 1;
    }
}

// The trims of a loop in order from position i.
std::vector<std::uint64_t> seam_from_position(const BrepLoop& loop, std::size_t i) {
    std::vector<std::uint64_t> out;
    for (std::size_t k = 0; k < loop.trims.size(); ++k) {
        out.push_back(loop.trims[(i + k) % loop.trims.size()]);
    }
    return out;
}

Vec3 seam_loop_start(const TrimmedBrep& body, const BrepLoop& loop, std::size_t i) {
    return trim_points_in_order(body, loop.trims[i]).front();
}

// The seam's space curve from a to b along constant u, with its points from a to b. On a sphere
// and a torus it is an arc of the circle about c in the plane of the axis and a; up_v tells which
// way round (a torus's tube can be gone round either way).
struct SeamCurve {
    Curve curve;
    std::vector<Vec3> points;
};

std::optional<SeamCurve> seam_curve(const Surface& s, const SeamAxis& axis, const Vec3& a,
                                    const Vec3& b, bool up_v) {
    if (std::holds_alternative<Surface::Cylinder>(s.kind) ||
        std::holds_alternative<Surface::Cone>(s.kind)) {
        Curve c;
        c.kind = Curve::Line{a, b};
        return SeamCurve{c, {a, b}};
    }
    const Vec3 d = axis.direction(axis.angle(a));
    Vec3 centre = axis.frame.origin;
    double r = 0.0;
    if (const auto* sp = std::get_if<Surface::Sphere>(&s.kind)) {
        r = sp->radius;
    } else if (const auto* t = std::get_if<Surface::Torus>(&s.kind)) {
        centre = axis.frame.origin + d * t->major_radius;
        r = t->minor_radius;
    } else {
        return std::nullopt;
    }
    const Vec3 z = axis.frame.z_axis;
    const auto v_of = [&](const Vec3& p) {
        return std::atan2(dot(p - centre, z), dot(p - centre, d));
    };
    const double va = v_of(a);
    double vb = v_of(b);
    const bool sphere = std::holds_alternative<Surface::Sphere>(s.kind);
    if (!sphere) {
        if (up_v && vb < va) vb += kSeamTwoPi;
        if (!up_v && vb > va) vb -= kSeamTwoPi;
    }
    const bool rising = vb >= va;
    Curve::Circle circle;
    circle.radius = std::fabs(r);
    circle.frame.origin = centre;
    circle.frame.x_axis = d;
    circle.frame.y_axis = rising ? z : -z;
    circle.frame.z_axis = cross(circle.frame.x_axis, circle.frame.y_axis);
    circle.t0 = rising ? va : -va;
    circle.t1 = rising ? vb : -vb;
    Curve c;
    c.kind = circle;
    SeamCurve out{c, {}};
    for (int i = 0; i <= 16; ++i)
        out.points.push_back(
            seam_circle_at(circle, circle.t0 + (circle.t1 - circle.t0) * i / 16.0));
    out.points.front() = a;
    out.points.back() = b;
    if (!(distance(seam_circle_at(circle, circle.t1), b) <= axis.reach * 10.0)) return std::nullopt;
    return out;
}

// Appends the seam's two trims (a to b, then b to a) on one new edge; their indices.
std::pair<std::uint64_t, std::uint64_t> add_seam_trims(TrimmedBrep& body, SeamCurve seam,
                                                       std::uint64_t key) {
    body.space_curves.push_back(std::move(seam.curve));
    const std::uint64_t curve = body.space_curves.size() - 1;
    body.point_lists.push_back(std::move(seam.points));
    const std::uint64_t list = body.point_lists.size() - 1;
    const auto [t0, t1] = curve_domain(body.space_curves[curve]);
    BrepTrim there;
    there.point_list = list;
    there.edge = key;
    there.space_curve = curve;
    there.t0 = t0;
    there.t1 = t1;
    BrepTrim back = there;
    back.reversed = 1;
    body.trims.push_back(there);
    body.trims.push_back(back);
    return {body.trims.size() - 2, body.trims.size() - 1};
}

// A ring torus's tube angle v about its centre circle, for loops that go round the tube rather
// than round the axis (a band between two circles of the tube at u = a and u = b).
struct TubeAxis {
    SeamAxis axis;
    double major = 0.0;
    double minor = 0.0;

    Vec3 tube_centre(const Vec3& p) const {
        return axis.frame.origin + axis.direction(axis.angle(p)) * major;
    }
    double angle(const Vec3& p) const {
        const Vec3 q = p - tube_centre(p);
        return std::atan2(dot(q, axis.frame.z_axis), dot(q, axis.direction(axis.angle(p))));
    }
};

// How often a loop goes round the tube; none when a point of it lies on the tube's centre
// circle or on the axis.
std::optional<int> loop_tube_winding(const TrimmedBrep& body, const BrepLoop& loop,
                                     const TubeAxis& tube) {
    return loop_turns(
        body, loop, [&](const Vec3& p) { return tube.angle(p); },
        [&](const Vec3& p) {
            return tube.axis.radial(p) > tube.axis.reach &&
                   distance(p, tube.tube_centre(p)) > tube.axis.reach;
        });
}

// The circle of a loop made of one closed trim on a circle of the tube (centred on the tube's
// centre circle, in a plane through the axis); such a loop can start anywhere on it.
const Curve::Circle* lone_tube_circle(const TrimmedBrep& body, const BrepLoop& loop,
                                      const TubeAxis& tube) {
    const Curve::Circle* circle = lone_circle(body, loop, tube.axis.reach);
    if (circle == nullptr) return nullptr;
    const Vec3& o = circle->frame.origin;
    const Vec3 n = circle->frame.z_axis;
    if (!(distance(o, tube.tube_centre(o)) <= tube.axis.reach) ||
        !(std::fabs(dot(n, tube.axis.frame.z_axis)) <= 1e-9) ||
        !(std::fabs(dot(n, tube.axis.direction(tube.axis.angle(o)))) <= 1e-9)) {
        return nullptr;
    }
    return circle;
}

// The seam from a to b along constant v: an arc of the circle about the axis through a, the way
// of growing u when up_u.
std::optional<SeamCurve> tube_seam_curve(const SeamAxis& axis, const Vec3& a, const Vec3& b,
                                         bool up_u) {
    const Vec3 z = axis.frame.z_axis;
    const double ua = axis.angle(a);
    double sweep = up_u ? axis.angle(b) - ua : ua - axis.angle(b);
    sweep = std::fmod(sweep, kSeamTwoPi);
    if (sweep <= 0.0) sweep += kSeamTwoPi;
    Curve::Circle circle;
    circle.radius = axis.radial(a);
    circle.frame.origin = axis.frame.origin + z * dot(a - axis.frame.origin, z);
    circle.frame.x_axis = axis.direction(ua);
    circle.frame.y_axis = up_u ? cross(z, circle.frame.x_axis) : cross(circle.frame.x_axis, z);
    circle.frame.z_axis = cross(circle.frame.x_axis, circle.frame.y_axis);
    circle.t0 = 0.0;
    circle.t1 = sweep;
    if (!(distance(seam_circle_at(circle, sweep), b) <= axis.reach * 10.0)) return std::nullopt;
    Curve c;
    c.kind = circle;
    SeamCurve out{c, {}};
    for (int i = 0; i <= 16; ++i) out.points.push_back(seam_circle_at(circle, sweep * i / 16.0));
    out.points.front() = a;
    out.points.back() = b;
    return out;
}

// A face of a ring torus whose two loops go round the tube in opposite ways becomes one loop
// joined by a seam along constant v; false when it is no such face or the loops meet at no v.
bool add_tube_seam(TrimmedBrep& body, BrepFace& face, const TubeAxis& tube,
                   std::uint64_t& next_key) {
    const auto pair = opposite_pair(
        body, face, [&](const BrepLoop& loop) { return loop_tube_winding(body, loop, tube); });
    if (!pair) return false;
    const auto [ka, wa, kb] = *pair;
    // Going round the tube the way of growing v, the face lies at falling u.
    const bool turned = face.reversed != 0 && body.loops_oriented == 1;
    const bool up_u = (wa < 0) != turned;
    const std::uint64_t la = face.loops[ka];
    const std::uint64_t lb = face.loops[kb];
    std::optional<std::pair<std::size_t, std::size_t>> anchor;
    {
        const BrepLoop& A = body.loops[la];
        const BrepLoop& B = body.loops[lb];
        for (std::size_t i = 0; i < A.trims.size() && !anchor; ++i) {
            const Vec3 pa = seam_loop_start(body, A, i);
            for (std::size_t j = 0; j < B.trims.size(); ++j) {
                const Vec3 pb = seam_loop_start(body, B, j);
                if (std::fabs(seam_wrap_angle(tube.angle(pb) - tube.angle(pa))) <= 1e-9 &&
                    std::fabs(tube.axis.radial(pb) - tube.axis.radial(pa)) <= tube.axis.reach) {
                    anchor = {i, j};
                    break;
                }
            }
        }
    }
    // A lone circle is turned to start at the other loop's first vertex's v.
    const auto toward = [&](const Curve::Circle& c, const Vec3& other) {
        const double v = tube.angle(other);
        return c.frame.origin + tube.axis.direction(tube.axis.angle(c.frame.origin)) * std::cos(v) +
               tube.axis.frame.z_axis * std::sin(v);
    };
    if (!anchor) {
        if (const auto* cb = lone_tube_circle(body, body.loops[lb], tube)) {
            const Vec3 pa = seam_loop_start(body, body.loops[la], 0);
            turn_circle_start(body, body.loops[lb], *cb, toward(*cb, pa));
            anchor = {0, 0};
        } else if (const auto* ca = lone_tube_circle(body, body.loops[la], tube)) {
            const Vec3 pb = seam_loop_start(body, body.loops[lb], 0);
            turn_circle_start(body, body.loops[la], *ca, toward(*ca, pb));
            anchor = {0, 0};
        }
    }
    if (!anchor) return false;
    const Vec3 a = seam_loop_start(body, body.loops[la], anchor->first);
    const Vec3 b = seam_loop_start(body, body.loops[lb], anchor->second);
    auto seam = tube_seam_curve(tube.axis, a, b, up_u);
    if (!seam) return false;
    const auto [there, back] = add_seam_trims(body, std::move(*seam), next_key++);
    std::vector<std::uint64_t> trims = seam_from_position(body.loops[la], anchor->first);
    trims.push_back(there);
    const std::vector<std::uint64_t> rest = seam_from_position(body.loops[lb], anchor->second);
    trims.insert(trims.end(), rest.begin(), rest.end());
    trims.push_back(back);
    body.loops[la].trims = std::move(trims);
    body.loops[la].kind = LoopKind::Outer;
    face.loops.erase(face.loops.begin() + static_cast<std::ptrdiff_t>(kb));
    return true;
}

// A spline surface closed in one direction: the parameter that closes (u or v), its domain, and
// the other parameter of a point.
struct SplineClosure {
    const Surface* surface = nullptr;
    const NurbsSurface* nurbs = nullptr;
    bool along_u = true;  // u is the parameter that closes
    double c0 = 0.0, c1 = 0.0;
    double reach = 0.0;

    double period() const { return c1 - c0; }
    Point2 uv(const Vec3& p) const { return surface_uv_of_point_unhinted(*surface, p); }
    double closing(const Vec3& p) const {
        const Point2 q = uv(p);
        return along_u ? q.x : q.y;
    }
    double running(const Vec3& p) const {
        const Point2 q = uv(p);
        return along_u ? q.y : q.x;
    }
    Vec3 at(double c, double r) const {
        return along_u ? surface_point(*surface, c, r) : surface_point(*surface, r, c);
    }
    // Whether p lies on the boundary where the surface closes.
    bool on_closure(const Vec3& p) const {
        const double r = running(p);
        return std::isfinite(r) && distance(at(c0, r), p) <= reach * 10.0;
    }
};

std::optional<SplineClosure> spline_closure(const Surface& s, double reach) {
    const auto* n = std::get_if<Surface::Nurbs>(&s.kind);
    // An extrusion of a closed curve closes along u as a spline does, with the line along the
    // direction through the curve's start as its closing line.
    if (n == nullptr && !std::holds_alternative<Surface::Extrusion>(s.kind)) return std::nullopt;
    const ClosedDirections closed = surface_closed_directions(s);
    if (closed.u == closed.v) return std::nullopt;
    const SurfaceDomain d = surface_domain(s);
    SplineClosure out;
    out.surface = &s;
    out.nurbs = n != nullptr ? &n->surface : nullptr;
    out.along_u = closed.u;
    out.c0 = closed.u ? d.u0 : d.v0;
    out.c1 = closed.u ? d.u1 : d.v1;
    out.reach = reach;
    if (!(out.period() > 0.0) || !std::isfinite(out.period())) return std::nullopt;
    return out;
}

// How often a loop goes round the spline where it closes: its points' closing parameter, each
// step taken the short way round.
std::optional<int> loop_spline_winding(const TrimmedBrep& body, const BrepLoop& loop,
                                       const SplineClosure& sc) {
    std::vector<double> cs;
    for (const std::uint64_t t : loop.trims) {
        const std::vector<Vec3> part = trim_points_in_order(body, t);
        if (part.empty()) return std::nullopt;
        for (const Vec3& p : part) cs.push_back(sc.closing(p));
    }
    if (cs.size() < 3) return std::nullopt;
    const double T = sc.period();
    double sum = 0.0;
    for (std::size_t i = 0; i < cs.size(); ++i) {
        double step = std::fmod(cs[(i + 1) % cs.size()] - cs[i], T);
        if (!std::isfinite(step)) return std::nullopt;
        if (step > T / 2) step -= T;
        if (step <= -T / 2) step += T;
        sum += step;
    }
    const double turns = std::round(sum / T);
    if (!std::isfinite(turns) || std::fabs(sum - turns * T) > 1e-3 * T) return std::nullopt;
    return static_cast<int>(turns);
}

// The position in a loop of a trim that starts where the spline closes.
std::optional<std::size_t> start_on_closure(const TrimmedBrep& body, const BrepLoop& loop,
                                            const SplineClosure& sc) {
    for (std::size_t i = 0; i < loop.trims.size(); ++i) {
        const std::vector<Vec3> pts = trim_points_in_order(body, loop.trims[i]);
        if (!pts.empty() && sc.on_closure(pts.front())) return i;
    }
    return std::nullopt;
}

// A lone circle loop turned to start where the spline closes, if the circle meets that line.
bool turn_circle_to_closure(TrimmedBrep& body, std::uint64_t l, const SplineClosure& sc) {
    const BrepLoop& loop = body.loops[l];
    if (loop.trims.size() != 1) return false;
    const BrepTrim* t = brep_trim(body, loop.trims[0]);
    if (t == nullptr) return false;
    const Curve* c = brep_space_curve(body, t->space_curve);
    if (c == nullptr) return false;
    const auto* circle = std::get_if<Curve::Circle>(&curve_basis(*c).kind);
    const std::vector<Vec3> pts = trim_points_in_order(body, loop.trims[0]);
    if (circle == nullptr || pts.size() < 3 || !(distance(pts.front(), pts.back()) <= sc.reach))
        return false;
    // The circle's point on the closing line, found on the line at the circle's running
    // parameter; it must lie on the circle.
    const Vec3 target = sc.at(sc.c0, sc.running(pts.front()));
    const Vec3 q = target - circle->frame.origin;
    if (!(std::fabs(length(q) - circle->radius) <= sc.reach * 10.0) ||
        !(std::fabs(dot(q, circle->frame.z_axis)) <= sc.reach * 10.0)) {
        return false;
    }
    const Curve::Circle copy = *circle;
    turn_circle_start(body, body.loops[l], copy, target);
    return true;
}

// A face of a spline surface closed in one direction, between two loops that go round it in
// opposite ways, becomes one loop joined by a seam along the line where the surface closes (a
// spline's parameter lines stay within its domain, so the seam can be nowhere else).
bool add_spline_seam(TrimmedBrep& body, BrepFace& face, const SplineClosure& sc,
                     std::uint64_t& next_key) {
    const auto pair = opposite_pair(
        body, face, [&](const BrepLoop& loop) { return loop_spline_winding(body, loop, sc); });
    if (!pair) return false;
    const auto [ka, wa, kb] = *pair;
    const std::uint64_t la = face.loops[ka];
    const std::uint64_t lb = face.loops[kb];
    std::optional<std::size_t> ia = start_on_closure(body, body.loops[la], sc);
    std::optional<std::size_t> ib = start_on_closure(body, body.loops[lb], sc);
    if (!ia && turn_circle_to_closure(body, la, sc)) ia = 0;
    if (!ib && turn_circle_to_closure(body, lb, sc)) ib = 0;
    if (!ia || !ib) return false;
    const Vec3 a = seam_loop_start(body, body.loops[la], *ia);
    const Vec3 b = seam_loop_start(body, body.loops[lb], *ib);
    const double ra = sc.running(a);
    const double rb = sc.running(b);
    if (!std::isfinite(ra) || !std::isfinite(rb) || std::fabs(ra - rb) <= 0.0) return false;
    SeamCurve seam;
    if (sc.nurbs != nullptr) {
        const std::optional<NurbsCurve> iso =
            sc.along_u ? nurbs_surface_isocurve(*sc.nurbs, sc.c0, std::nullopt)
                       : nurbs_surface_isocurve(*sc.nurbs, std::nullopt, sc.c0);
        if (!iso) return false;
        seam.curve.kind = Curve::Nurbs{*iso};
    } else {
        // An extrusion's closing line is straight.
        const Vec3 lo = ra < rb ? a : b;
        const Vec3 hi = ra < rb ? b : a;
        seam.curve.kind = Curve::Line{lo, hi};
    }
    for (int i = 0; i <= 16; ++i) seam.points.push_back(sc.at(sc.c0, ra + (rb - ra) * i / 16.0));
    seam.points.front() = a;
    seam.points.back() = b;
    // The edge's points run with its curve.
    const bool against = rb < ra;
    if (against) std::reverse(seam.points.begin(), seam.points.end());
    auto [there, back] = add_seam_trims(body, std::move(seam), next_key++);
    if (against) std::swap(there, back);
    std::vector<std::uint64_t> trims = seam_from_position(body.loops[la], *ia);
    trims.push_back(there);
    const std::vector<std::uint64_t> rest = seam_from_position(body.loops[lb], *ib);
    trims.insert(trims.end(), rest.begin(), rest.end());
    trims.push_back(back);
    body.loops[la].trims = std::move(trims);
    body.loops[la].kind = LoopKind::Outer;
    face.loops.erase(face.loops.begin() + static_cast<std::ptrdiff_t>(kb));
    return true;
}

}  // namespace

void add_winding_seams(TrimmedBrep& body, double size) {
    std::uint64_t next_key = 0;
    for (const BrepTrim& t : body.trims) {
        if (t.edge) next_key = std::max(next_key, *t.edge + 1);
    }
    // Keys past every trim index as well, so that they meet no key the writer makes of an index.
    next_key = std::max<std::uint64_t>(next_key, body.trims.size() * 4 + 1);
    const double reach = std::fmax(size * 1e-9, 1e-9);
    // A lone circle shared by a spline band and a band round an axis can start at one point
    // only: where the spline closes, since the spline's seam can be nowhere else. Such circles
    // start there first, and the bands round an axis turn their other loop instead.
    std::unordered_set<std::uint64_t> fixed_starts;
    const auto edge_of = [&](std::uint64_t l) -> std::optional<std::uint64_t> {
        const BrepLoop& loop = body.loops[l];
        if (loop.trims.size() != 1 || loop.trims[0] >= body.trims.size()) return std::nullopt;
        return body.trims[loop.trims[0]].edge;
    };
    for (BrepFace& face : body.faces) {
        const Surface* s = brep_face_surface(body, face);
        if (s == nullptr || seam_axial_frame(*s) != nullptr) continue;
        const auto sc = spline_closure(*s, std::fmax(reach, size * 1e-7));
        if (!sc) continue;
        const auto pair = opposite_pair(
            body, face, [&](const BrepLoop& loop) { return loop_spline_winding(body, loop, *sc); });
        if (!pair) continue;
        for (const std::size_t k : {std::get<0>(*pair), std::get<2>(*pair)}) {
            const std::uint64_t l = face.loops[k];
            if (!start_on_closure(body, body.loops[l], *sc) &&
                !turn_circle_to_closure(body, l, *sc))
                continue;
            if (const auto e = edge_of(l)) fixed_starts.insert(*e);
        }
    }
    const auto is_fixed = [&](std::uint64_t l) {
        const auto e = edge_of(l);
        return e && fixed_starts.count(*e) != 0;
    };
    for (BrepFace& face : body.faces) {
        const Surface* s = brep_face_surface(body, face);
        if (s == nullptr) continue;
        const Frame* frame = seam_axial_frame(*s);
        if (frame == nullptr) {
            if (const auto sc = spline_closure(*s, std::fmax(reach, size * 1e-7)))
                add_spline_seam(body, face, *sc, next_key);
            continue;
        }
        const SeamAxis axis{*frame, std::fmax(reach, size * 1e-7)};
        const auto windings = face_windings(
            body, face, [&](const BrepLoop& loop) { return loop_winding(body, loop, axis); });
        if (windings && windings->empty()) {
            const auto* torus = std::get_if<Surface::Torus>(&s->kind);
            if (torus != nullptr && torus->major_radius > std::fabs(torus->minor_radius)) {
                add_tube_seam(body, face, TubeAxis{axis, torus->major_radius, torus->minor_radius},
                              next_key);
            }
            continue;
        }
        if (!windings || windings->size() > 2) continue;
        const std::vector<std::pair<std::size_t, int>>& winding = *windings;
        // Loops run counter-clockwise round their face in (u, v) unless the body says they
        // follow the face's side: the face lies left of a loop's way, at growing v where u grows.
        const bool turned = face.reversed != 0 && body.loops_oriented == 1;
        const auto [ka, wa] = winding[0];
        if (std::abs(wa) != 1) continue;
        const bool up_v = (wa > 0) != turned;
        const std::uint64_t la = face.loops[ka];
        if (winding.size() == 2) {
            const auto [kb, wb] = winding[1];
            if (wb != -wa) continue;
            const std::uint64_t lb = face.loops[kb];
            // A vertex of each loop at the same angle, or a lone circle turned to meet one.
            std::optional<std::pair<std::size_t, std::size_t>> anchor;
            const BrepLoop& A = body.loops[la];
            const BrepLoop& B = body.loops[lb];
            // Two lone circles can meet the seam at any angle: one that a hole of the face
            // spans would cut the hole, so both are turned to the middle of the widest angle
            // that no other loop spans.
            if (face.loops.size() > 2) {
                const auto* ca = lone_axial_circle(body, A, axis);
                const auto* cb = lone_axial_circle(body, B, axis);
                if (ca != nullptr && cb != nullptr) {
                    const double a0 = axis.angle(seam_loop_start(body, A, 0));
                    std::vector<double> taken;
                    bool cut = false;
                    for (std::size_t k = 0; k < face.loops.size(); ++k) {
                        if (k == ka || k == kb) continue;
                        double lo = HUGE_VAL, hi = -HUGE_VAL;
                        for (const std::uint64_t t : body.loops[face.loops[k]].trims) {
                            for (const Vec3& p : trim_points_in_order(body, t)) {
                                const double w = seam_wrap_angle(axis.angle(p) - a0);
                                taken.push_back(axis.angle(p));
                                lo = std::fmin(lo, w);
                                hi = std::fmax(hi, w);
                            }
                        }
                        if (lo < 0.0 && hi > 0.0 && hi - lo < kPi) cut = true;
                    }
                    std::sort(taken.begin(), taken.end());
                    if (cut && !taken.empty()) {
                        double best = taken.back() - kSeamTwoPi, width = taken.front() - best;
                        for (std::size_t i = 1; i < taken.size(); ++i) {
                            if (taken[i] - taken[i - 1] > width) {
                                width = taken[i] - taken[i - 1];
                                best = taken[i - 1];
                            }
                        }
                        const double free = best + width / 2.0;
                        turn_circle_start(body, body.loops[la], *ca,
                                          ca->frame.origin + axis.direction(free));
                        turn_circle_start(body, body.loops[lb], *cb,
                                          cb->frame.origin + axis.direction(free));
                        anchor = {0, 0};
                    }
                }
            }
            for (std::size_t i = 0; i < A.trims.size() && !anchor; ++i) {
                const double ai = axis.angle(seam_loop_start(body, A, i));
                for (std::size_t j = 0; j < B.trims.size(); ++j) {
                    if (std::fabs(seam_wrap_angle(axis.angle(seam_loop_start(body, B, j)) - ai)) <=
                        1e-9) {
                        anchor = {i, j};
                        break;
                    }
                }
            }
            // The seam to a lone circle leaves the other loop at its first vertex, or at the
            // vertex of the same angle nearest the circle where the loop runs along the axis
            // there (a crenellated rim): from the farther one it would run over that edge.
            const bool along_axis = !std::holds_alternative<Surface::Torus>(s->kind);
            const auto nearest_at_angle = [&](const BrepLoop& L, const Vec3& circle_point) {
                std::size_t best = 0;
                const double a0 = axis.angle(seam_loop_start(body, L, 0));
                const auto height = [&](const Vec3& p) {
                    return dot(p - frame->origin, frame->z_axis);
                };
                const double hc = height(circle_point);
                double best_gap = height(seam_loop_start(body, L, 0)) - hc;
                if (!along_axis) return best;
                for (std::size_t i = 1; i < L.trims.size(); ++i) {
                    const Vec3 p = seam_loop_start(body, L, i);
                    if (!(std::fabs(seam_wrap_angle(axis.angle(p) - a0)) <= 1e-9)) continue;
                    const double gap = height(p) - hc;
                    if ((gap > 0.0) == (best_gap > 0.0) && std::fabs(gap) < std::fabs(best_gap)) {
                        best = i;
                        best_gap = gap;
                    }
                }
                return best;
            };
            if (!anchor) {
                const auto* cb = lone_axial_circle(body, B, axis);
                const auto* ca = lone_axial_circle(body, A, axis);
                if (cb != nullptr && (!is_fixed(lb) || ca == nullptr || is_fixed(la))) {
                    const std::size_t i = nearest_at_angle(A, cb->frame.origin);
                    turn_circle_start(body, body.loops[lb], *cb,
                                      cb->frame.origin + axis.direction(axis.angle(seam_loop_start(
                                                             body, body.loops[la], i))));
                    anchor = {i, 0};
                } else if (ca != nullptr) {
                    const std::size_t j = nearest_at_angle(B, ca->frame.origin);
                    turn_circle_start(body, body.loops[la], *ca,
                                      ca->frame.origin + axis.direction(axis.angle(seam_loop_start(
                                                             body, body.loops[lb], j))));
                    anchor = {0, j};
                }
            }
            if (!anchor) continue;
            const Vec3 a = seam_loop_start(body, body.loops[la], anchor->first);
            const Vec3 b = seam_loop_start(body, body.loops[lb], anchor->second);
            auto seam = seam_curve(*s, axis, a, b, up_v);
            if (!seam) continue;
            const auto [there, back] = add_seam_trims(body, std::move(*seam), next_key++);
            std::vector<std::uint64_t> trims = seam_from_position(body.loops[la], anchor->first);
            trims.push_back(there);
            const std::vector<std::uint64_t> rest =
                seam_from_position(body.loops[lb], anchor->second);
            trims.insert(trims.end(), rest.begin(), rest.end());
            trims.push_back(back);
            body.loops[la].trims = std::move(trims);
            body.loops[la].kind = LoopKind::Outer;
            face.loops.erase(face.loops.begin() + static_cast<std::ptrdiff_t>(kb));
            continue;
        }
        // One loop round the axis: a cap, closed by the pole on its side.
        std::optional<Vec3> pole;
        const Vec3 a = seam_loop_start(body, body.loops[la], 0);
        const double va = dot(a - frame->origin, frame->z_axis);
        if (const auto* sp = std::get_if<Surface::Sphere>(&s->kind)) {
            pole = frame->origin + frame->z_axis * (up_v ? sp->radius : -sp->radius);
        } else if (const auto* cone = std::get_if<Surface::Cone>(&s->kind)) {
            const double tn = std::tan(cone->half_angle);
            if (!(std::fabs(tn) > 1e-12)) continue;
            const double v_apex = -cone->radius / tn;
            if ((v_apex > va) != up_v) continue;
            pole = frame->origin + frame->z_axis * v_apex;
        }
        if (!pole) continue;
        auto seam = seam_curve(*s, axis, a, *pole, up_v);
        if (!seam) continue;
        const auto [there, back] = add_seam_trims(body, std::move(*seam), next_key++);
        body.point_lists.push_back({*pole, *pole});
        BrepTrim singular;
        singular.point_list = body.point_lists.size() - 1;
        body.trims.push_back(singular);
        std::vector<std::uint64_t> trims = body.loops[la].trims;
        trims.push_back(there);
        trims.push_back(body.trims.size() - 1);
        trims.push_back(back);
        body.loops[la].trims = std::move(trims);
        body.loops[la].kind = LoopKind::Outer;
    }
}

}  // namespace quillmont::brep_file
