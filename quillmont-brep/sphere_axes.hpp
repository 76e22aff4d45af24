#pragma once
// A sphere of a body written about the axis its faces' circles turn about, for the writers of
// exchange files that give no parameter curves. A reader then projects each edge onto the
// sphere itself: a circle about the sphere's own axis (a line of latitude) projects exactly,
// any other to a spline within the reader's tolerance, and the faces it bounds enclose a volume
// off by about that much (Open CASCADE read the STEP text of a join of two spheres 1.3e-6 off
// its volume, a common of them 7.6e-6).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// A loop that runs along its edges once each way and back (a seam from pole to pole): it bounds
// no area of its face.
inline bool seam_only_loop(const TrimmedBrep& body, const BrepLoop& loop) {
    std::vector<std::uint64_t> edges;
    for (const std::uint64_t t : loop.trims) {
        const BrepTrim* trim = brep_trim(body, t);
        if (trim == nullptr) return false;
        if (!trim->space_curve) continue;  // a pole
        if (!trim->edge) return false;
        edges.push_back(*trim->edge);
    }
    if (edges.empty()) return false;
    return std::all_of(edges.begin(), edges.end(), [&](std::uint64_t e) {
        return std::count(edges.begin(), edges.end(), e) == 2;
    });
}

// Surface s of the body about another axis: when it is a sphere and every edge curve on its
// faces, apart from loops along a seam only, is a circle about one line through its centre
// other than its own axis, the same sphere with that line as its axis. Written so, the seam-only
// loops are left out (its seam lies elsewhere now, and such loops bound nothing).
inline std::optional<Surface> sphere_about_its_circles(const TrimmedBrep& body, std::uint64_t s) {
    const Surface* surface =
        s < body.surfaces.size() && body.surfaces[s] ? &*body.surfaces[s] : nullptr;
    const auto* sphere =
        surface != nullptr ? std::get_if<Surface::Sphere>(&surface->kind) : nullptr;
    if (sphere == nullptr) return std::nullopt;
    std::optional<Vec3> axis;
    const double reach = sphere->radius * 1e-9;
    for (const BrepFace& face : body.faces) {
        if (face.surface != s) continue;
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (loop == nullptr) return std::nullopt;
            if (seam_only_loop(body, *loop)) continue;
            for (const std::uint64_t t : loop->trims) {
                const BrepTrim* trim = brep_trim(body, t);
                if (trim == nullptr) return std::nullopt;
                if (!trim->space_curve) continue;  // a pole
                if (*trim->space_curve >= body.space_curves.size()) return std::nullopt;
                const auto* c = std::get_if<Curve::Circle>(
                    &curve_basis(body.space_curves[*trim->space_curve]).kind);
                if (c == nullptr) return std::nullopt;
                const Vec3 z = normalize_or(c->frame.z_axis, Vec3{0.0, 0.0, 0.0});
                if (!(length(z) > 0.5)) return std::nullopt;
                // The circle's centre lies on its axis through the sphere's centre.
                if (!(length(cross(c->frame.origin - sphere->frame.origin, z)) <= reach))
                    return std::nullopt;
                if (!axis) {
                    axis = z;
                } else if (!(length(cross(*axis, z)) <= 1e-12)) {
                    return std::nullopt;
                }
            }
        }
    }
    if (!axis || !(length(cross(*axis, sphere->frame.z_axis)) > 1e-12)) return std::nullopt;
    Frame f = sphere->frame;
    f.z_axis = *axis;
    Vec3 x = sphere->frame.x_axis - *axis * dot(sphere->frame.x_axis, *axis);
    if (!(length(x) > 0.5)) x = sphere->frame.y_axis - *axis * dot(sphere->frame.y_axis, *axis);
    f.x_axis = normalize_or(x, Vec3{1.0, 0.0, 0.0});
    f.y_axis = cross(f.z_axis, f.x_axis);
    return Surface{Surface::Sphere{f, sphere->radius}};
}

// Surface s of the body about an axis whose poles lie off its faces: when it is a sphere and a
// loop on one of its faces that bounds area also runs out along a seam to one of its poles and
// back (a face about the pole), the same sphere about the axis, among a spread of directions,
// whose poles lie outside its faces and farthest from their loops, with its seam on the side
// away from them. A reader that projects edges onto the sphere itself and closes a face round a
// pole where it finds one reads such a face wrong (Open CASCADE read a sphere face of a cone, a
// box and a sphere folded 3.6e-4 of its area off, its edges' parameter curves 0.13 off). None
// where no direction keeps both poles off the faces. Written so, the seam-only loops are left
// out, as for sphere_about_its_circles.
std::optional<Surface> sphere_off_its_poles(const TrimmedBrep& body, std::uint64_t s);

}  // namespace quillmont
