#include "quillmont-anvilcrest/foundation/loop_layout.hpp"

#include <cmath>

#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-platform/saturate_cast.hpp"

namespace quillmont::anvilcrest {

namespace {

struct Periods {
    bool u = false;
    bool v = false;
    double tu = 0.0;
    double tv = 0.0;
    double u_end = 0.0;
};

// x moved by whole periods to within half a period of near.
double unwrap(double x, double near, double period) {
    return x - period * std::round((x - near) / period);
}

// At a pole the surface point does not move with u: half a period further in u gives the
// same point. The half period is taken back into the domain: a spline closed in u is held at
// its domain's end beyond it, which would make every point of its closing line a pole.
bool on_pole(const Surface& s, const Periods& p, const Point2& uv, const Vec3& point) {
    double w = uv.x + p.tu / 2.0;
    if (w > p.u_end) w -= p.tu;
    const Vec3 q = surface_point(s, w, uv.y);
    return distance(q, point) <= std::fmax(length(point), 1.0) * 1e-12;
}

}  // namespace

std::optional<LoopParams> lay_out_loop(const Surface& surface, std::span<const Vec3> points) {
    const ClosedDirections closed = surface_closed_directions(surface);
    const SurfaceDomain d = surface_domain(surface);
    Periods per;
    per.u = closed.u && (d.u1 - d.u0) != 0.0;
    per.v = closed.v && (d.v1 - d.v0) != 0.0;
    per.tu = std::fabs(d.u1 - d.u0);
    per.tv = std::fabs(d.v1 - d.v0);
    per.u_end = std::fmax(d.u0, d.u1);

    LoopParams out;
    out.uv.reserve(points.size());
    for (std::size_t j = 0; j < points.size(); ++j) {
        const std::optional<Point2> prev =
            out.uv.empty() ? std::nullopt : std::optional<Point2>(out.uv.back());
        std::optional<Point2> uv = surface_params(surface, points[j], prev);
        if (!uv) return std::nullopt;
        if (prev) {
            if (per.u) uv->x = unwrap(uv->x, prev->x, per.tu);
            if (per.v) uv->y = unwrap(uv->y, prev->y, per.tv);
        }
        if (per.u && on_pole(surface, per, *uv, points[j])) {
            if (prev) {
                uv->x = prev->x;
            } else if (points.size() > 1) {
                if (const auto next = surface_params(surface, points[1], std::nullopt)) {
                    uv->x = next->x;
                }
            }
        }
        out.uv.push_back(*uv);
    }

    if (points.size() < 2 || !(closed.u || closed.v)) return out;
    const Point2 last = out.uv.back();
    std::optional<Point2> back = surface_params(surface, points[0], last);
    if (!back) return std::nullopt;
    if (per.u) back->x = unwrap(back->x, last.x, per.tu);
    if (per.v) back->y = unwrap(back->y, last.y, per.tv);
    if (per.u) {
        if (on_pole(surface, per, *back, points[0])) back->x = unwrap(out.uv[0].x, last.x, per.tu);
        out.u_turns = saturate_cast<std::int32_t>(std::round((back->x - out.uv[0].x) / per.tu));
    }
    if (per.v) {
        out.v_turns = saturate_cast<std::int32_t>(std::round((back->y - out.uv[0].y) / per.tv));
    }
    return out;
}

}  // namespace quillmont::anvilcrest
