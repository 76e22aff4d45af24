#pragma once
// Ready-made profiles. Outer loops run counter-clockwise for positive sizes; only the star and
// the spline check their numbers (the operation layer checks the others before calling).

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"

namespace quillmont::anvilcrest {

Profile profile_rect(double width, double height);
Profile profile_slot(double cx, double cy, double length, double radius);
// Two half arcs, never one full-turn arc.
Profile profile_circle(double radius);
Profile profile_polygon(const std::vector<Point2>& points);
// Fewer than three sides make a triangle.
Profile profile_regular_polygon(double cx, double cy, double radius, std::uint64_t sides,
                                double angle);
KernelResult<Profile> profile_star(double cx, double cy, double outer, double inner,
                                   std::uint64_t points, double angle);
// A B-spline over the control points: clamped uniform when open, periodic (then clamped at its
// domain's ends) when closed.
KernelResult<Profile> profile_spline(const std::vector<Point2>& points, std::uint64_t degree,
                                     const std::optional<std::vector<double>>& weights,
                                     bool closed);
Profile profile_with_hole(Profile profile, Profile hole);

}  // namespace quillmont::anvilcrest
