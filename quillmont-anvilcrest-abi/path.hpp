#pragma once
// A 2D path drawn step by step: each piece begins where the one before ended, and the path
// ends as a closed or an open profile. A failing step leaves the path as it was.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "quillmont-anvilcrest-abi/profile.hpp"
#include "quillmont-anvilcrest/sweep/sweep_path.hpp"

namespace quillmont::anvilcrest {

struct Path {
    std::vector<Segment> segments;
    Point2 start;
};

Point2 path_current(const Path& path);

AbiResult<Path> abi_path_begin(double x, double y);
AbiResult<Path> abi_path_parabola(double vx, double vy, double ax, double ay, double focal,
                                  double from, double to);
AbiResult<void> abi_path_line_to(Path& path, double x, double y);
AbiResult<void> abi_path_arc_to(Path& path, double x, double y, double cx, double cy, bool ccw);
AbiResult<void> abi_path_bezier_to(Path& path, double c1x, double c1y, double c2x, double c2y,
                                   double x, double y);
AbiResult<void> abi_path_conic_to(Path& path, double x, double y, double cx, double cy,
                                  double weight);
AbiResult<void> abi_path_parabola_by_focus(Path& path, double x, double y, double fx, double fy);
AbiResult<void> abi_path_parabola_by_vertex(Path& path, double x, double y, double vx, double vy);
// points: 2 c numbers for the c control points after the current point; weights c + 1.
AbiResult<void> abi_path_nurbs_to(Path& path, const std::vector<double>& points,
                                  const std::optional<std::vector<double>>& weights,
                                  const std::vector<double>& knots, std::uint32_t degree);
AbiResult<AbiProfile> abi_path_end(Path path);
AbiResult<AbiProfile> abi_path_end_open(Path path);

}  // namespace quillmont::anvilcrest

namespace quillmont::anvilcrest {

// A 3D route for sweeps and pipes (the kernel's SweepPath): straight pieces and arcs from a
// start point. Arcs are recorded as given; the sweep that follows the path tests their axis,
// radius and angle.
AbiResult<SweepPath> abi_sweep_path_begin(double x, double y, double z);
AbiResult<void> abi_sweep_path_line_to(SweepPath& path, double x, double y, double z);
AbiResult<void> abi_sweep_path_arc(SweepPath& path, double cx, double cy, double cz, double ax,
                                   double ay, double az, double angle);

}  // namespace quillmont::anvilcrest
