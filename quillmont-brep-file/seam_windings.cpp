// How often the loops of a face go round the axis, and the lone circle loops that can be turned
// to start where a seam meets them.

#include "quillmont-brep-file/seam_stages.hpp"

namespace quillmont::brep_file::seams {

// The result lies in (-pi, pi]. fmod keeps the sign of a and leaves less than one turn either way,
// so a single shift is enough: 3pi/2 becomes -pi/2, and -pi becomes pi.
double seam_wrap_angle(double a) {
    a = std::fmod(a, kSeamTwoPi);
    if (a > kPi) a -= kSeamTwoPi;
    if (a <= -kPi) a += kSeamTwoPi;
    return a;
}

// The pointer leads into s itself, so it must not outlive s or a change of its kind. Surfaces of
// other kinds give null.
const Frame* seam_axial_frame(const Surface& s) {
    if (const auto* c = std::get_if<Surface::Cylinder>(&s.kind)) return &c->frame;
    if (const auto* c = std::get_if<Surface::Cone>(&s.kind)) return &c->frame;
    if (const auto* c = std::get_if<Surface::Sphere>(&s.kind)) return &c->frame;
    if (const auto* c = std::get_if<Surface::Torus>(&s.kind)) return &c->frame;
    return nullptr;
}

std::optional<int> loop_winding(const TrimmedBrep& body, const BrepLoop& loop,
                                const SeamAxis& axis) {
    return loop_turns(
        body, loop, [&](const Vec3& p) { return axis.angle(p); },
        [&](const Vec3& p) { return axis.radial(p) > axis.reach; });
}

// The segments are tested, not just the points: with a reach of 0.1, points at (1, 0) and (-1, 0)
// are both far out, yet the chord between them crosses the axis. Flattening along the axis turns
// that into a distance from the origin.
bool loops_clear_of_axis(const TrimmedBrep& body, const BrepFace& face, const SeamAxis& axis) {
    const auto flat = [&](const Vec3& p) {
        const Vec3 q = p - axis.frame.origin;
        return q - axis.frame.z_axis * dot(q, axis.frame.z_axis);
    };
    for (const std::uint64_t l : face.loops) {
        const BrepLoop* loop = brep_loop(body, l);
        if (loop == nullptr) return false;
        const std::vector<Vec3> points = loop_points_in_order(body, *loop);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Vec3 p = flat(points[i]);
            // The modulo also tests the segment from the last point back to the first.
            const Vec3 q = flat(points[(i + 1) % points.size()]);
            // Written as a negation so that a NaN distance counts as touching the axis.
            if (!(distance_to_segment(Vec3{0, 0, 0}, p, q) > axis.reach)) return false;
        }
    }
    return true;
}

const Curve::Circle* lone_circle(const TrimmedBrep& body, const BrepLoop& loop, double reach) {
    if (loop.trims.size() != 1) return nullptr;
    const BrepTrim* t = brep_trim(body, loop.trims[0]);
    if (t == nullptr) return nullptr;
    const Curve* c = brep_space_curve(body, t->space_curve);
    if (c == nullptr) return nullptr;
    const auto* circle = std::get_if<Curve::Circle>(&curve_basis(*c).kind);
    if (circle == nullptr) return nullptr;
    const std::vector<Vec3>* list = brep_point_list(body, t->point_list);
    // The ends must meet within reach, which rules out an open arc on a circle.
    if (list == nullptr || list->size() < 3 || !(distance(list->front(), list->back()) <= reach)) {
        return nullptr;
    }
    return circle;
}

const Curve::Circle* lone_axial_circle(const TrimmedBrep& body, const BrepLoop& loop,
                                       const SeamAxis& axis) {
    const Curve::Circle* circle = lone_circle(body, loop, axis.reach);
    if (circle == nullptr) return nullptr;
    // For unit axes the cross product's length is the sine of their angle, so a circle facing the
    // opposite way passes too.
    if (!(length(cross(circle->frame.z_axis, axis.frame.z_axis)) <= 1e-9) ||
        !(axis.radial(circle->frame.origin) <= axis.reach)) {
        return nullptr;
    }
    return circle;
}

// The radius cancels in atan2, so a point off the circle gets the parameter of its direction from
// the centre.
double seam_circle_parameter(const Curve::Circle& c, const Vec3& p) {
    const Vec3 q = p - c.frame.origin;
    return std::atan2(dot(q, c.frame.y_axis), dot(q, c.frame.x_axis));
}

Vec3 seam_circle_at(const Curve::Circle& c, double t) {
    return c.frame.origin + c.frame.x_axis * (c.radius * std::cos(t)) +
           c.frame.y_axis * (c.radius * std::sin(t));
}

// The loop must have a trim. Trims on the same edge are turned along with it, so that their point
// lists start at the same place; without an edge only the loop's own trim changes.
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
        // Wrapping keeps the direction right across the cut: from 3.1 to -3.1 the plain difference
        // is -6.2, but the wrapped step is about 0.08, so the trim runs forward.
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
        // A full turn later, cosine and sine may differ by rounding; copying the first point
        // closes the list exactly.
        turned.back() = turned.front();
        // Growing point_lists may move its elements, so list must not be read after this.
        body.point_lists.push_back(std::move(turned));
        t.point_list = body.point_lists.size() - 1;
    }
}

bool hole_spans_angle(const TrimmedBrep& body, const BrepFace& face, std::size_t ka, std::size_t kb,
                      const SeamAxis& axis, double a) {
    for (std::size_t k = 0; k < face.loops.size(); ++k) {
        if (k == ka || k == kb) continue;
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (const std::uint64_t t : body.loops[face.loops[k]].trims) {
            for (const Vec3& p : trim_points_in_order(body, t)) {
                const double w = seam_wrap_angle(axis.angle(p) - a);
                lo = std::fmin(lo, w);
                hi = std::fmax(hi, w);
            }
        }
        // With angles measured from a, a hole from -0.2 to 0.3 spans it. One on the far side, from
        // -3 to 3, also straddles zero, but its width of 6 exceeds pi. A loop without points keeps
        // lo infinite and fails.
        if (lo < 0.0 && hi > 0.0 && hi - lo < kPi) return true;
    }
    return false;
}

}  // namespace quillmont::brep_file::seams
