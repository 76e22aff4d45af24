/*
 * Records 2D paths and 3D sweep routes one piece at a time, beginning with a start point. A 2D
 * segment stores where it ends but not where it begins, so the operations that need the current
 * point work it out by walking the path from its start. Each step tests its input, or lets the
 * kernel's constructor do so, before it adds a piece. An end operation then takes the 2D path and
 * turns it into a profile without a colour, either requiring the ends to meet or leaving them as
 * they are.
 */
#include "quillmont-anvilcrest-abi/path.hpp"

#include <cmath>
#include <initializer_list>

#include <fmt/format.h>

#include "quillmont-anvilcrest/profile/conic_pieces.hpp"
#include "quillmont/number_text.hpp"

namespace quillmont::anvilcrest {

namespace {

bool finite_all(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Takes a piece that may have failed, so that the conic and parabola steps can pass the kernel's
// result straight in. The error return comes before push_back, which keeps the path unchanged on
// failure.
AbiResult<void> append(Path& path, KernelResult<ConicSegment> piece, std::string_view op) {
    if (!piece) return abi_error(kernel_error_message(piece.error(), op));
    path.segments.push_back(*piece);
    return {};
}

}  // namespace

// Passes the end of each segment on as the start of the next, and gives the path's start when
// there are no segments. The walk covers the whole path on every call, so its cost grows with the
// number of segments.
Point2 path_current(const Path& path) {
    Point2 current = path.start;
    for (const Segment& s : path.segments) current = segment_end(s, current);
    return current;
}

AbiResult<Path> abi_path_begin(double x, double y) {
    if (!finite_all({x, y})) return abi_error("path_begin: the start is not finite");
    return Path{{}, {x, y}};
}

// Begins a path in place of abi_path_begin. The kernel returns the start point together with the
// segment, so the new path already holds one piece and could be ended at once.
AbiResult<Path> abi_path_parabola(double vx, double vy, double ax, double ay, double focal,
                                  double from, double to) {
    auto piece = parabola({vx, vy}, {ax, ay}, focal, from, to);
    if (!piece) return abi_error(kernel_error_message(piece.error(), "path_parabola"));
    return Path{{piece->second}, piece->first};
}

AbiResult<void> abi_path_line_to(Path& path, double x, double y) {
    if (!finite_all({x, y})) return abi_error("path_line_to: a coordinate is not finite");
    path.segments.push_back(LineSegment{{x, y}});
    return {};
}

AbiResult<void> abi_path_arc_to(Path& path, double x, double y, double cx, double cy, bool ccw) {
    if (!finite_all({x, y, cx, cy})) return abi_error("path_arc_to: a coordinate is not finite");
    path.segments.push_back(ArcSegment{{x, y}, {cx, cy}, static_cast<std::uint8_t>(ccw ? 1 : 0)});
    return {};
}

AbiResult<void> abi_path_bezier_to(Path& path, double c1x, double c1y, double c2x, double c2y,
                                   double x, double y) {
    if (!finite_all({c1x, c1y, c2x, c2y, x, y}))
        return abi_error("path_bezier_to: a coordinate is not finite");
    path.segments.push_back(BezierSegment2{{c1x, c1y}, {c2x, c2y}, {x, y}});
    return {};
}

AbiResult<void> abi_path_conic_to(Path& path, double x, double y, double cx, double cy,
                                  double weight) {
    // The kernel needs the start of the piece as well as its end, so the current point is worked
    // out before the new piece is added. Finiteness is not tested here; a refusal is whatever
    // conic_to reports.
    return append(path, conic_to(path_current(path), {cx, cy}, {x, y}, weight), "path_conic_to");
}

AbiResult<void> abi_path_parabola_by_focus(Path& path, double x, double y, double fx, double fy) {
    return append(path, parabola_by_focus(path_current(path), {x, y}, {fx, fy}),
                  "path_parabola_by_focus");
}

AbiResult<void> abi_path_parabola_by_vertex(Path& path, double x, double y, double vx, double vy) {
    return append(path, parabola_by_vertex(path_current(path), {x, y}, {vx, vy}),
                  "path_parabola_by_vertex");
}

AbiResult<void> abi_path_nurbs_to(Path& path, const std::vector<double>& points,
                                  const std::optional<std::vector<double>>& weights,
                                  const std::vector<double>& knots, std::uint32_t degree) {
    if (points.empty() || points.size() % 2 != 0)
        return abi_error("path_nurbs_to: control points and knots are required");
    const std::uint64_t c = points.size() / 2;
    // A curve needs control points + degree + 1 knots, and the current point counts as a control
    // point: c = 3 at degree 3 makes 4 control points and 8 knots. The sum is done in 64 bits, so
    // a huge degree cannot wrap to a small count.
    const std::uint64_t need = c + degree + 2;
    if (knots.size() != need)
        return abi_error(fmt::format(
            "path_nurbs_to: {} knots, but {} control points after the start at degree {} need {}",
            knots.size(), c, degree, need));
    // Weights include one for the current point, which is why there is one more weight than there
    // are points given.
    if (weights && weights->size() != c + 1)
        return abi_error(
            fmt::format("path_nurbs_to: {} weights for {} control points", weights->size(), c + 1));
    const auto all_finite = [](const std::vector<double>& v) {
        for (double x : v)
            if (!std::isfinite(x)) return false;
        return true;
    };
    if (!all_finite(points) || !all_finite(knots) || (weights && !all_finite(*weights)))
        return abi_error("path_nurbs_to: a value is not finite");
    FreeFormSegment f;
    // The current point is not stored in the segment, although the knots and weights count it;
    // code that evaluates the curve has to put it in front.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2)
        f.points.push_back({points[i], points[i + 1]});
    f.knots = knots;
    f.weights = weights;
    f.degree = degree;
    path.segments.push_back(std::move(f));
    return {};
}

AbiResult<AbiProfile> abi_path_end(Path path) {
    if (path.segments.empty()) return abi_error("path_end: no segments");
    const Point2 e = path_current(path), s = path.start;
    // The gap allowed grows with the distance from the origin and does not fall below 1e-9: a path
    // ending 1000 away may miss its start by 1e-6. No closing segment is added, and a small gap is
    // kept as it is.
    if (distance(e, s) > 1e-9 * std::fmax(std::fmax(length(e), length(s)), 1.0))
        return abi_error(fmt::format(
            "path_end: the path ends at ({}, {}), not at its start ({}, {})", shortest_decimal(e.x),
            shortest_decimal(e.y), shortest_decimal(s.x), shortest_decimal(s.y)));
    return AbiProfile{std::nullopt, Profile{std::move(path.segments), {}, s}};
}

// The ends need not meet, and nothing in the resulting profile marks it as open; whoever uses it
// has to know.
AbiResult<AbiProfile> abi_path_end_open(Path path) {
    if (path.segments.empty()) return abi_error("path_end_open: no segments");
    return AbiProfile{std::nullopt, Profile{std::move(path.segments), {}, path.start}};
}

}  // namespace quillmont::anvilcrest

namespace quillmont::anvilcrest {

AbiResult<SweepPath> abi_sweep_path_begin(double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return abi_error("sweep_path_begin: the start is not finite");
    return SweepPath{{}, {x, y, z}};
}

AbiResult<void> abi_sweep_path_line_to(SweepPath& path, double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return abi_error("sweep_path_line_to: a coordinate is not finite");
    path.pieces.push_back(SweepLine{{x, y, z}});
    return {};
}

// An arc stores its centre, axis and angle but no end point, unlike a line. Where the next piece
// begins therefore follows from the arc's own start, turned about the axis.
AbiResult<void> abi_sweep_path_arc(SweepPath& path, double cx, double cy, double cz, double ax,
                                   double ay, double az, double angle) {
    for (const double v : {cx, cy, cz, ax, ay, az, angle})
        if (!std::isfinite(v)) return abi_error("sweep_path_arc: a value is not finite");
    path.pieces.push_back(SweepArc{{cx, cy, cz}, {ax, ay, az}, angle});
    return {};
}

}  // namespace quillmont::anvilcrest
