// Seams along constant v for bands of a ring torus's tube.

#include "quillmont-brep-file/seam_stages.hpp"

namespace quillmont::brep_file::seams {

namespace {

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

}  // namespace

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
    join_loops_by_seam(body, face, ka, anchor->first, kb, anchor->second, there, back);
    return true;
}

}  // namespace quillmont::brep_file::seams
