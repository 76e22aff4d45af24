#pragma once
// The drawing camera: maps 3D rational cubic Bezier segments and polylines onto the drawing
// plane (x to the right, y upwards), clipping perspective views at a near plane.

#include <vector>

#include "quillmont/bezier.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

enum class SvgProjection { Orthographic = 0, Perspective = 1 };

// Angles in degrees; fov 0 is orthographic.
struct SvgView {
    double azimuth = 0.0;
    double elevation = 0.0;
    double fov = 0.0;
    bool y_up = false;
};

struct SvgCamera {
    SvgProjection projection = SvgProjection::Orthographic;
    double fov = 0.0;  // full field of view, degrees
    Vec3 eye;
    Vec3 target;
    Vec3 right;
    Vec3 up;
    Vec3 forward;
};

using SvgPolyline2 = std::vector<Point2>;

SvgCamera camera_look_at(const Vec3& eye, const Vec3& target, const Vec3& up, SvgProjection projection,
                         double fov);
SvgCamera camera_from_view(const SvgView& view, const Vec3& box_min, const Vec3& box_max);

// The projected segment, z coordinates 0 (perspective weights carry the depth).
BezierSegment camera_project_bezier(const SvgCamera& camera, const BezierSegment& segment);
// The visible projected pieces in parameter order.
std::vector<BezierSegment> camera_project_segment(const SvgCamera& camera, const BezierSegment& segment);
// The visible runs of the polyline, each with at least two points.
std::vector<SvgPolyline2> camera_project_polyline(const SvgCamera& camera, const std::vector<Vec3>& points);

}  // namespace quillmont
