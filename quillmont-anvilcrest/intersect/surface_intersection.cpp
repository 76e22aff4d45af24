/*
 * Chooses how to intersect two surfaces and returns the curves in one list. Input is checked
 * first, then pairs with a plane are handled, then two spheres and two cylinders, and whatever
 * remains goes to the numeric tracer if at least one surface has an implicit form. The order
 * matters because later steps rely on earlier ones having taken their pairs. An empty list from a
 * closed form is normally final, but two crossing cylinders fall back to the tracer if either
 * plane section comes back empty.
 */
#include "quillmont-anvilcrest/intersect/surface_intersection.hpp"

#include <cmath>

#include "quillmont-anvilcrest/foundation/overloaded.hpp"
#include "quillmont-anvilcrest/intersect/plane_sections.hpp"
#include "quillmont-anvilcrest/intersect/sphere_pair.hpp"
#include "quillmont-anvilcrest/intersect/surface_pair.hpp"
#include "quillmont-anvilcrest/intersect/torus_plane.hpp"

namespace quillmont::anvilcrest {

namespace {

bool finite_frame(const Frame& f) {
    return is_finite(f.origin) && is_finite(f.x_axis) && is_finite(f.y_axis) && is_finite(f.z_axis);
}

// The closed forms read frames and radii straight into their formulas; a NaN there would come
// out as curves of NaN points. Free-form kinds are left to the tracer, whose samples of NaN
// values find no seeds.
bool finite_numbers(const Surface& s) {
    // Each listed kind checks the numbers its formulas read; kinds without a branch of their own
    // pass unchecked.
    return std::visit(Overloaded{
                          [](const Surface::Plane& p) { return finite_frame(p.frame); },
                          [](const Surface::Cylinder& c) {
                              return finite_frame(c.frame) && std::isfinite(c.radius);
                          },
                          [](const Surface::Cone& c) {
                              return finite_frame(c.frame) && std::isfinite(c.radius) &&
                                     std::isfinite(c.half_angle);
                          },
                          [](const Surface::Sphere& s) {
                              return finite_frame(s.frame) && std::isfinite(s.radius);
                          },
                          [](const Surface::Torus& t) {
                              return finite_frame(t.frame) && std::isfinite(t.major_radius) &&
                                     std::isfinite(t.minor_radius);
                          },
                          [](const Surface::Extrusion& e) { return is_finite(e.direction); },
                          [](const auto&) { return true; },
                      },
                      s.kind);
}

// For unit vectors this is the cosine between normal and axis. Its limit pairs with the one in
// cylinder_section: lowering it here alone would leave a band of angles where neither method gives
// a curve.
bool axis_along_plane(const Frame& plane, const Surface::Cylinder& c) {
    return std::fabs(dot(plane.z_axis, c.frame.z_axis)) < 1e-6;
}

// Two surfaces without an implicit form give an empty list without any search.
std::vector<Curve> numeric_rule(const Surface& a, const Surface& b, const AxialRanges& ranges,
                                double extent, double tolerance) {
    if (!implicit_surface(a) && !implicit_surface(b)) return {};
    return trace_surface_intersections(a, b, ranges, extent, tolerance);
}

// A plane meets the free-form kinds in no closed form: their section is traced.
std::vector<Curve> plane_or_traced(const Surface& a, const Surface& b, const AxialRanges& ranges,
                                   double extent, double tolerance) {
    // The caller guarantees that at least one of the two is a plane. If both are, other is b,
    // itself a plane, and the pair goes on to the closed form.
    const Surface& other = std::holds_alternative<Surface::Plane>(a.kind) ? b : a;
    if (std::holds_alternative<Surface::Nurbs>(other.kind) ||
        std::holds_alternative<Surface::Revolution>(other.kind) ||
        std::holds_alternative<Surface::Sum>(other.kind))
        return trace_surface_intersections(a, b, ranges, extent, tolerance);
    return intersect_with_plane(a, b, extent);
}

// Tries straight lines first, then two ellipses, and marches only if neither applies, as with
// unequal radii or skew axes.
std::vector<Curve> cylinder_pair(const Surface& a, const Surface::Cylinder& ca, const Surface& b,
                                 const Surface::Cylinder& cb, const AxialRanges& ranges,
                                 double extent, double tolerance) {
    // Parallel axes meet in straight lines, which no march could close or end on a boundary.
    if (auto lines = parallel_cylinder_lines(ca, cb, extent)) return std::move(*lines);
    if (const auto planes = cylinder_pair_planes(ca.frame, ca.radius, cb.frame, cb.radius)) {
        // The section of the pair lies on both cylinders and in these two planes, so cutting a
        // alone is enough.
        std::vector<Curve> first = plane_section(planes->first, a, extent);
        std::vector<Curve> second = plane_section(planes->second, a, extent);
        // One ellipse without the other would be half an answer, so both are needed before the
        // tracer is skipped.
        if (!first.empty() && !second.empty()) {
            first.push_back(std::move(second.front()));
            first.resize(2);
            return first;
        }
    }
    return trace_surface_intersections(a, b, ranges, extent, tolerance);
}

}  // namespace

// The order of a and b does not affect which method is chosen, though it can affect the order and
// direction of the curves.
std::vector<Curve> intersect_surfaces(const Surface& a, const Surface& b,
                                      const AxialRanges& axial_ranges, double extent,
                                      double tolerance) {
    // The negated comparisons catch NaN, and the separate checks catch infinity, before any
    // formula or search sees the values.
    if (!(extent > 0.0) || !std::isfinite(extent) || !(tolerance > 0.0) ||
        !std::isfinite(tolerance) || !finite_numbers(a) || !finite_numbers(b)) {
        return {};
    }
    const auto* plane_a = std::get_if<Surface::Plane>(&a.kind);
    const auto* plane_b = std::get_if<Surface::Plane>(&b.kind);
    const auto* cyl_a = std::get_if<Surface::Cylinder>(&a.kind);
    const auto* cyl_b = std::get_if<Surface::Cylinder>(&b.kind);
    const auto* torus_a = std::get_if<Surface::Torus>(&a.kind);
    const auto* torus_b = std::get_if<Surface::Torus>(&b.kind);

    if (plane_a) {
        // This test must come before the general plane case, whose cylinder section gives nothing
        // when the axis lies along the plane.
        if (cyl_b && axis_along_plane(plane_a->frame, *cyl_b)) {
            return plane_cylinder_lines(plane_a->frame, *cyl_b, extent);
        }
        if (torus_b) {
            return intersect_plane_torus(plane_a->frame, torus_b->frame, torus_b->major_radius,
                                         torus_b->minor_radius, tolerance);
        }
        return plane_or_traced(a, b, axial_ranges, extent, tolerance);
    }
    // Reached only when a is not a plane, so two planes have already been handled above. The
    // plane's frame still goes first in the closed-form calls.
    if (plane_b) {
        if (cyl_a && axis_along_plane(plane_b->frame, *cyl_a)) {
            return plane_cylinder_lines(plane_b->frame, *cyl_a, extent);
        }
        if (torus_a) {
            return intersect_plane_torus(plane_b->frame, torus_a->frame, torus_a->major_radius,
                                         torus_a->minor_radius, tolerance);
        }
        return plane_or_traced(a, b, axial_ranges, extent, tolerance);
    }
    const auto* sphere_a = std::get_if<Surface::Sphere>(&a.kind);
    const auto* sphere_b = std::get_if<Surface::Sphere>(&b.kind);
    // An empty result here is final: spheres that miss or only touch are not passed to the tracer.
    if (sphere_a && sphere_b) return sphere_pair_circle(*sphere_a, *sphere_b);
    if (cyl_a && cyl_b) {
        return cylinder_pair(a, *cyl_a, b, *cyl_b, axial_ranges, extent, tolerance);
    }
    // Mixed pairs end up here, such as a cone with a cylinder or a sphere with a torus.
    return numeric_rule(a, b, axial_ranges, extent, tolerance);
}

}  // namespace quillmont::anvilcrest
