#pragma once
// Path data of projected curves: runs of chained segments, the command per segment (line,
// exact cubic, approximating cubics or flattened pieces) and the text of numbers and points.

#include <string>
#include <vector>

#include "quillmont-svg/camera.hpp"

namespace quillmont {

struct PathCommand {
    enum class Kind { MoveTo = 0, LineTo = 1, CubicTo = 2 };
    Kind kind = Kind::MoveTo;
    std::array<Point2, 3> points{};  // MoveTo and LineTo use the first; CubicTo control1, control2, end
};

// A drawing point (x, y) goes to the canvas at (ox + s·x, oy − s·y).
struct SvgCanvasMap {
    double scale = 1.0;
    double ox = 0.0;
    double oy = 0.0;
    Point2 operator()(const Point2& p) const { return {ox + scale * p.x, oy - scale * p.y}; }
};

std::string format_svg_number(double value);
std::string format_svg_point(double x, double y);
std::string svg_path_data(const std::vector<PathCommand>& commands);

// Appends (control1, control2, end) pieces approximating the rational segment within the
// tolerance, splitting at most 12 levels deep.
void rational_to_cubics(const BezierSegment& segment, double tolerance, int level,
                        std::vector<std::array<Point2, 3>>& output);

// One command list per run of projected segments (a gap above tm starts a new run); the points
// are in drawing coordinates and are mapped when written.
std::vector<std::vector<PathCommand>> svg_segment_runs(const std::vector<BezierSegment>& segments, double tm,
                                                       bool flatten, SvgProjection projection);
std::vector<PathCommand> svg_polyline_commands(const SvgPolyline2& points);

// The data text with every point mapped to the canvas.
std::string svg_path_data_mapped(const std::vector<PathCommand>& commands, const SvgCanvasMap& map);

}  // namespace quillmont
