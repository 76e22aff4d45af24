/*
 * Builds an orthonormal camera frame and carries 3D curves and point lists into its 2D plane.
 * camera_from_view places the eye around a bounding box and hands over to camera_look_at, which
 * fixes the axes the projections measure along. Orthographic input goes straight through;
 * perspective input is first cut where its depth passes the near distance, since dividing by depth
 * is only meaningful in front of the eye. Curves stay rational Beziers, with the depth multiplied
 * into their weights.
 */
#include "quillmont-svg/camera.hpp"

#include <algorithm>
#include <cmath>

namespace quillmont {

namespace svg_camera_detail {

constexpr double kDegree = 0.017453292519943295;

// The threshold keeps the division away from zero; a NaN length fails the comparison too and gives
// the fallback.
Vec3 unit_or(const Vec3& v, const Vec3& fallback) {
    const double l = length(v);
    return l > 1e-30 ? v / l : fallback;
}

double bernstein(const std::array<double, 4>& c, double t) {
    const double s = 1.0 - t;
    return s * s * s * c[0] + 3.0 * s * s * t * c[1] + 3.0 * s * t * t * c[2] + t * t * t * c[3];
}

// Scales with the view: an eye 5 units from its target clips at 0.005. The floor keeps the result
// positive even when eye and target coincide.
double near_distance(const SvgCamera& camera) {
    return std::max(length(camera.target - camera.eye), 1e-9) * 0.001;
}

// A field of view of 90 degrees gives 1. The angle must lie strictly between 0 and 180, so only
// perspective paths call this.
double focal(const SvgCamera& camera) { return 1.0 / std::tan(camera.fov * kDegree / 2.0); }

// The ends of a visible piece lie in front, but its inner poles may still sit behind the near
// plane and project to the wrong side. Halving pulls the poles towards the curve until both inner
// weights exceed near. Levels 0 to 11 may split, so one piece yields at most 4096; level 12 is
// kept as it is. The first half goes first, which preserves parameter order.
void project_subdivided(const SvgCamera& camera, const BezierSegment& segment, double near, int level,
                        std::vector<BezierSegment>& out) {
    const BezierSegment projected = camera_project_bezier(camera, segment);
    if (level <= 11 && (projected.weights[1] <= near || projected.weights[2] <= near)) {
        project_subdivided(camera, bezier_segment_between(segment, 0.0, 0.5), near, level + 1, out);
        project_subdivided(camera, bezier_segment_between(segment, 0.5, 1.0), near, level + 1, out);
        return;
    }
    out.push_back(projected);
}

}  // namespace svg_camera_detail

// The given up need be neither unit length nor perpendicular to the view; it only picks the roll.
SvgCamera camera_look_at(const Vec3& eye, const Vec3& target, const Vec3& up, SvgProjection projection,
                         double fov) {
    const Vec3 forward = svg_camera_detail::unit_or(target - eye, {0.0, 1.0, 0.0});
    Vec3 right = cross(forward, up);
    if (length(right) > 1e-30) {
        right = right / length(right);
    } else {
        // Here up is parallel to the view or zero, so the world axis with the smallest forward
        // component replaces it. Looking along (0,0,1), x wins the tie with y, giving right
        // (0,1,0) and camera up (1,0,0).
        Vec3 axis{1.0, 0.0, 0.0};
        double component = std::fabs(forward.x);
        if (std::fabs(forward.y) < std::fabs(forward.x)) {
            axis = {0.0, 1.0, 0.0};
            component = std::fabs(forward.y);
        }
        if (std::fabs(forward.z) < component) axis = {0.0, 0.0, 1.0};
        right = svg_camera_detail::unit_or(cross(forward, axis), {1.0, 0.0, 0.0});
    }
    return {projection, fov, eye, target, right, cross(right, forward), forward};
}

// The direction d runs from the box centre to the eye: azimuth 0 and elevation 0 put the eye on
// the +x side. The centre projects to (0,0) in both projections.
SvgCamera camera_from_view(const SvgView& view, const Vec3& box_min, const Vec3& box_max) {
    const Vec3 centre = (box_min + box_max) * 0.5;
    const double a = view.azimuth * svg_camera_detail::kDegree;
    const double e = view.elevation * svg_camera_detail::kDegree;
    Vec3 d;
    Vec3 up;
    if (view.y_up) {
        d = {std::cos(e) * std::cos(a), std::sin(e), -std::cos(e) * std::sin(a)};
        up = {0.0, 1.0, 0.0};
    } else {
        d = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
        up = {0.0, 0.0, 1.0};
    }
    const double along = dot(d, up);
    // The dot product is the sine of the elevation, so this applies beyond about 87.4 degrees,
    // where up and the view are nearly parallel. The horizontal azimuth direction takes over,
    // negated from above so that the picture does not flip near the pole: z up, azimuth 0 and
    // elevation 90 give up (-1,0,0).
    if (std::fabs(along) > 0.999) {
        up = view.y_up ? Vec3{std::cos(a), 0.0, -std::sin(a)} : Vec3{std::cos(a), std::sin(a), 0.0};
        if (along > 0) up = up * -1.0;
    }
    if (view.fov > 0) {
        // The sphere around the box fits the cone of view with a tenth to spare: a diagonal of 2
        // at 60 degrees gives 1.1 / 0.5 = 2.2. The floor keeps the eye off the centre for a box of
        // no size.
        const double radius = std::max(length(box_max - box_min) / 2.0, 1e-9);
        const double distance = radius * 1.1 / std::sin(view.fov * svg_camera_detail::kDegree / 2.0);
        return camera_look_at(centre + d * distance, centre, up, SvgProjection::Perspective, view.fov);
    }
    // One unit away is enough, as orthographic projection never reads the depth.
    return camera_look_at(centre + d, centre, up, SvgProjection::Orthographic, view.fov);
}

// Multiplying each weight by its pole's depth makes the perspective image exact: with k 1, a pole
// at x 1, depth 2 and weight 1 becomes x 0.5 with weight 2. Nothing is clipped here, and a pole
// behind the eye turns its weight negative, which project_subdivided relies on.
BezierSegment camera_project_bezier(const SvgCamera& camera, const BezierSegment& segment) {
    BezierSegment out;
    const bool perspective = camera.projection == SvgProjection::Perspective;
    const double k = perspective ? svg_camera_detail::focal(camera) : 1.0;
    for (int i = 0; i < 4; ++i) {
        const Vec3 d = segment.poles[i] - camera.eye;
        const double x = dot(d, camera.right);
        const double y = dot(d, camera.up);
        if (perspective) {
            const double z = dot(d, camera.forward);
            out.poles[i] = {k * x / z, k * y / z, 0.0};
            out.weights[i] = segment.weights[i] * z;
        } else {
            out.poles[i] = {x, y, 0.0};
            out.weights[i] = segment.weights[i];
        }
    }
    return out;
}

std::vector<BezierSegment> camera_project_segment(const SvgCamera& camera, const BezierSegment& segment) {
    if (camera.projection == SvgProjection::Orthographic) {
        return {camera_project_bezier(camera, segment)};
    }
    const double near = svg_camera_detail::near_distance(camera);
    std::array<double, 4> h{};
    for (int i = 0; i < 4; ++i) {
        const double z = dot(segment.poles[i] - camera.eye, camera.forward);
        // These are the Bernstein coefficients of the weighted depth beyond the near plane. With
        // positive weights their cubic is positive exactly where the curve is visible, so no
        // division is needed.
        h[i] = segment.weights[i] * z - segment.weights[i] * near;
    }
    const auto front = [&](double t) { return svg_camera_detail::bernstein(h, t) > 0.0; };
    std::vector<double> breaks{0.0};
    // A sign change between neighbouring samples brackets a crossing, which 40 halvings narrow to
    // a width of 2^-46.
    for (int j = 0; j < 64; ++j) {
        double lo = j / 64.0;
        double hi = (j + 1) / 64.0;
        const bool at_lo = front(lo);
        if (at_lo == front(hi)) continue;
        for (int step = 0; step < 40; ++step) {
            const double mid = (lo + hi) / 2.0;
            if (front(mid) == at_lo) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        breaks.push_back((lo + hi) / 2.0);
    }
    breaks.push_back(1.0);
    std::vector<BezierSegment> out;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        const double t0 = breaks[i];
        const double t1 = breaks[i + 1];
        // One midpoint decides for the whole interval, because visibility changes at the breaks. A
        // fully visible curve has only the breaks 0 and 1 and stays one interval.
        if (front((t0 + t1) / 2.0)) {
            svg_camera_detail::project_subdivided(camera, bezier_segment_between(segment, t0, t1), near, 0, out);
        }
    }
    return out;
}

std::vector<SvgPolyline2> camera_project_polyline(const SvgCamera& camera, const std::vector<Vec3>& points) {
    std::vector<SvgPolyline2> out;
    if (points.size() < 2) return out;
    if (camera.projection == SvgProjection::Orthographic) {
        SvgPolyline2 line;
        line.reserve(points.size());
        for (const Vec3& p : points) {
            const Vec3 d = p - camera.eye;
            line.push_back({dot(d, camera.right), dot(d, camera.up)});
        }
        out.push_back(std::move(line));
        return out;
    }
    const double near = svg_camera_detail::near_distance(camera);
    const double k = svg_camera_detail::focal(camera);
    struct Entry {
        Vec3 point;
        bool visible;
    };
    const auto depth = [&](const Vec3& p) { return dot(p - camera.eye, camera.forward); };
    std::vector<Entry> sequence;
    sequence.push_back({points[0], depth(points[0]) > near});
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Vec3& a = points[i - 1];
        const Vec3& b = points[i];
        const double za = depth(a);
        const double zb = depth(b);
        const bool va = za > near;
        const bool vb = zb > near;
        if (va != vb) {
            // The cut is nudged to the visible side, or the depth test below could drop it. With
            // depths 3 and -1 and near 1, t is 0.5 less 1e-9. The depths differ whenever
            // visibility does, so the divisor is not zero.
            double t = (near - za) / (zb - za) + (va ? -1e-9 : 1e-9);
            t = std::clamp(t, 0.0, 1.0);
            sequence.push_back({a + (b - a) * t, true});
        }
        sequence.push_back({b, vb});
    }
    SvgPolyline2 run;
    // A lone point draws nothing and is discarded. The clear leaves run empty and reusable after
    // the move.
    const auto close_run = [&] {
        if (run.size() >= 2) out.push_back(std::move(run));
        run.clear();
    };
    for (const Entry& entry : sequence) {
        if (!entry.visible) {
            close_run();
            continue;
        }
        const Vec3 d = entry.point - camera.eye;
        const double z = dot(d, camera.forward);
        // Rounding can still leave a cut point on the plane; it is skipped without ending the run.
        if (z <= near) continue;
        run.push_back({k * dot(d, camera.right) / z, k * dot(d, camera.up) / z});
    }
    // A polyline that ends in view has no hidden entry after it to close its last run.
    close_run();
    return out;
}

}  // namespace quillmont
