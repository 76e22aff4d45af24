/*
 * Builds primitive solids, moves existing ones and works out frames and slants from raw numbers.
 * Primitives go straight from the kernel to solid_from_result, while the transforms end in moved,
 * which also carries the colours. The frame and slant functions make no solid and return plain
 * arrays, with frames laid out by frame_numbers. Where numbers are read or checked here, an error
 * returns before the kernel is called.
 */
#include "quillmont-anvilcrest-abi/solid_ops.hpp"

#include <cmath>

#include "quillmont-anvilcrest-abi/arguments.hpp"
#include "quillmont-anvilcrest-abi/colour.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/foundation/workplane.hpp"

namespace quillmont::anvilcrest {

namespace solid_ops_detail {

// Colours are carried face for face, which holds only for an operation that keeps the input's
// faces. One that splits or drops faces needs another carrying call, as in abi_lump.
AbiResult<AbiSolid> moved(KernelResult<TrimmedBrep> result, const AbiSolid& input,
                          std::string_view op) {
    auto solid = solid_from_result(std::move(result), op);
    if (solid) carry_colours_same_faces(*solid, input);
    return solid;
}

// Scales a vector to length 1, so (0, 3, 4) becomes (0, 0.6, 0.8). A length of 1e-30 or less, or
// NaN, gives the z direction instead of a division by almost nothing.
Vec3 unit_or_z(const Vec3& v) {
    const double l = length(v);
    return l > 1e-30 ? v / l : Vec3{0.0, 0.0, 1.0};
}

}  // namespace solid_ops_detail

using namespace solid_ops_detail;

// The order is origin, x axis, y axis, z axis, so a frame at the origin along the world axes gives
// 0,0,0, 1,0,0, 0,1,0, 0,0,1.
std::array<double, 12> frame_numbers(const Frame& f) {
    return {f.origin.x, f.origin.y, f.origin.z, f.x_axis.x, f.x_axis.y, f.x_axis.z,
            f.y_axis.x, f.y_axis.y, f.y_axis.z, f.z_axis.x, f.z_axis.y, f.z_axis.z};
}

AbiResult<AbiSolid> abi_cuboid(double x, double y, double z) {
    return solid_from_result(build_cuboid(x, y, z), "cuboid");
}
AbiResult<AbiSolid> abi_wedge(double x, double y, double z, double top_x) {
    return solid_from_result(build_wedge(x, y, z, top_x), "wedge");
}
AbiResult<AbiSolid> abi_cylinder(double r, double h) {
    return solid_from_result(build_cylinder(r, h), "cylinder");
}
AbiResult<AbiSolid> abi_cone(double r, double h) {
    return solid_from_result(build_cone(r, h), "cone");
}
AbiResult<AbiSolid> abi_sphere(double r) {
    return solid_from_result(build_sphere(r), "sphere");
}
AbiResult<AbiSolid> abi_torus(double major, double minor) {
    return solid_from_result(build_torus(major, minor), "torus");
}

AbiResult<AbiSolid> abi_place(const AbiSolid& solid, const double* numbers, std::size_t count) {
    auto frame = read_frame(numbers, count, "place");
    if (!frame) return tl::unexpected(frame.error());
    return moved(place_solid(*solid.body, *frame), solid, "place");
}

AbiResult<AbiSolid> abi_translate(const AbiSolid& solid, double dx, double dy, double dz) {
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz)) {
        return abi_error("translate: the offset is not finite");
    }
    return moved(translate_solid(*solid.body, {dx, dy, dz}), solid, "translate");
}

AbiResult<AbiSolid> abi_rotate(const AbiSolid& solid, const double* numbers, std::size_t count,
                               double angle) {
    // The axis is read before the angle is tested, so a bad axis is the error reported when both
    // are wrong.
    auto axis = read_axis(numbers, count, "rotate");
    if (!axis) return tl::unexpected(axis.error());
    if (!std::isfinite(angle)) return abi_error("rotate: the angle is not finite");
    return moved(rotate_solid(*solid.body, *axis, angle), solid, "rotate");
}

AbiResult<AbiSolid> abi_mirror(const AbiSolid& solid, const double* numbers, std::size_t count) {
    auto frame = read_frame(numbers, count, "mirror");
    if (!frame) return tl::unexpected(frame.error());
    return moved(mirror_solid(*solid.body, *frame), solid, "mirror");
}

AbiResult<AbiSolid> abi_scaled(const AbiSolid& solid, double factor) {
    return moved(scale_solid(*solid.body, factor), solid, "scaled");
}

AbiResult<std::array<double, 12>> abi_frame_through(const double* pp, const double* qq,
                                                    const double* rr) {
    auto p = read_vec3(pp, 3, "frame_through", "point");
    if (!p) return tl::unexpected(p.error());
    auto q = read_vec3(qq, 3, "frame_through", "point");
    if (!q) return tl::unexpected(q.error());
    auto r = read_vec3(rr, 3, "frame_through", "point");
    if (!r) return tl::unexpected(r.error());
    const Vec3 u = *q - *p;
    const Vec3 v = *r - *p;
    const Vec3 n = cross(u, v);
    // The cross product grows with the square of the size, so it is compared with the longer edge
    // squared and the test means the same at any scale. For (0,0,0), (2,0,0) and (0,1,0), n has
    // length 2 and m is 2, so 2 is compared with 4e-6 and passes. Coinciding points are refused
    // too, and the negated comparison also refuses NaN.
    const double m = std::fmax(length(u), length(v));
    if (m == 0.0 || !(length(n) > 1e-6 * m * m))
        return abi_error("frame_through: the three points lie on one line");
    Frame f;
    // The first point is the origin and the second gives the x direction; the third only settles
    // the plane and which side y points to. Crossing z with x, in that order, keeps the frame
    // right-handed. Swapping the second and third points turns z round.
    f.origin = *p;
    f.x_axis = unit_or_z(u);
    f.z_axis = unit_or_z(n);
    f.y_axis = unit_or_z(cross(f.z_axis, f.x_axis));
    return frame_numbers(f);
}

AbiResult<std::array<double, 12>> abi_frame_midplane(const double* a, const double* b) {
    auto fa = read_frame(a, 12, "frame_midplane");
    if (!fa) return tl::unexpected(fa.error());
    auto fb = read_frame(b, 12, "frame_midplane");
    if (!fb) return tl::unexpected(fb.error());
    auto mid = midplane_of_frames(*fa, *fb);
    if (!mid) return abi_error(kernel_error_message(mid.error(), "frame_midplane"));
    return frame_numbers(*mid);
}

AbiResult<std::array<double, 3>> abi_slant_of_plane(const double* frame, const double* point,
                                                    const double* normal) {
    auto f = read_frame(frame, 12, "slant_of_plane");
    if (!f) return tl::unexpected(f.error());
    auto p = read_vec3(point, 3, "slant_of_plane", "point");
    if (!p) return tl::unexpected(p.error());
    auto n = read_vec3(normal, 3, "slant_of_plane", "point");
    if (!n) return tl::unexpected(n.error());
    const double t = dot(*n, f->z_axis);
    // The limit scales with the normal's length, so the normal need not be a unit vector. The
    // 1e-300 floor keeps the limit above zero for a zero normal, which is then refused here
    // instead of dividing 0 by 0 below.
    if (std::abs(t) < 1e-9 * std::fmax(length(*n), 1e-300)) {
        return abi_error("slant_of_plane: the plane holds the sweep direction");
    }
    // Solves the plane equation for the height z over the frame's x and y. With the world frame,
    // point (0,0,5) and normal (-1,-2,1), t is 1 and the result is 5, 1, 2: height 5 at the
    // origin, rising 1 per unit of x and 2 per unit of y. The length and sign of the normal cancel
    // in the division.
    return std::array<double, 3>{dot(*n, *p - f->origin) / t, -dot(*n, f->x_axis) / t,
                                 -dot(*n, f->y_axis) / t};
}

}  // namespace quillmont::anvilcrest
