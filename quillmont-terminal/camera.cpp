/*
 * Builds the view rotation from the camera angles and fits the scene into the raster.
 * fit_projection expects points already turned by the same rotation and uses one of two fits: the
 * box around those points, or a sphere around the scene's bounds, whose size does not change with
 * the angles. view_bounds rotates the points itself and expresses the box fit as zoom and pan on
 * top of the sphere fit, so the two must agree on margin, centre and pan units.
 */
#include "quillmont-terminal/camera.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-terminal/numeric.hpp"

namespace quillmont::viewer {
namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr float kFitMargin = 0.92f;

// Starts inverted so that the first finite point sets all four sides. With no usable point the
// extents are negative infinity, which the callers raise to 1e-9 before dividing.
struct ViewBox {
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();

    void take(Vec3f v) {
        // NaN compares false and leaves the box as it was.
        if (v.x < min_x) min_x = v.x;
        if (v.x > max_x) max_x = v.x;
        if (v.y < min_y) min_y = v.y;
        if (v.y > max_y) max_y = v.y;
    }
};

Vec3f f32(double x, double y, double z) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

float half_diagonal(const ViewerScene& scene) {
    const float ex = scene.bounds_max.x - scene.bounds_min.x;
    const float ey = scene.bounds_max.y - scene.bounds_min.y;
    const float ez = scene.bounds_max.z - scene.bounds_min.z;
    return 0.5f * std::sqrt(ex * ex + ey * ey + ez * ez);
}

Vec3f bounds_centre(const ViewerScene& scene) {
    return {(scene.bounds_min.x + scene.bounds_max.x) * 0.5f, (scene.bounds_min.y + scene.bounds_max.y) * 0.5f,
            (scene.bounds_min.z + scene.bounds_max.z) * 0.5f};
}

}  // namespace

ViewRotation view_rotation(const RenderCamera& camera) {
    const double a = camera.azimuth_deg * kDegToRad;
    const double e = camera.elevation_deg * kDegToRad;
    const double ca = std::cos(a), sa = std::sin(a), ce = std::cos(e), se = std::sin(e);
    if (camera.y_up) {
        // The Z-up camera after the axis change (x, y, z) -> (x, -z, y).
        return {f32(-sa, 0.0, -ca), f32(-ca * se, ce, sa * se), f32(-ca * ce, -se, sa * ce)};
    }
    // At azimuth 0 and elevation 0 the rows are (0, 1, 0), (0, 0, 1) and (-1, 0, 0): +Y points
    // right, +Z up, and a larger x is nearer.
    return {f32(-sa, ca, 0.0), f32(-ca * se, -sa * se, ce), f32(-ca * ce, -sa * ce, -se)};
}

Projection fit_projection(const ViewerScene& scene, const RenderCamera& camera, const ViewRotation& rotation,
                          std::span<const Vec3f> rotated_positions, std::span<const Vec3f> rotated_polyline_points,
                          std::uint32_t width, std::uint32_t height) {
    const std::uint32_t W = std::max<std::uint32_t>(width, 1);
    const std::uint32_t H = std::max<std::uint32_t>(height, 1);
    const auto Wf = static_cast<float>(W);
    float fit = 0.0f;
    float cx = 0.0f, cy = 0.0f;
    std::uint32_t rows = H;
    if (camera.fit_height) {
        ViewBox box;
        for (const Vec3f& v : rotated_positions) box.take(v);
        for (const Vec3f& v : rotated_polyline_points) box.take(v);
        const float ex = std::fmax(box.max_x - box.min_x, 1e-9f);
        const float ey = std::fmax(box.max_y - box.min_y, 1e-9f);
        const auto aspect_rows = saturate_cast<std::uint32_t>(std::ceil(ey * Wf / ex));
        // The rows follow the box's aspect: a 4 by 1 box at width 800 needs 200. W / 6 and 12 keep
        // a flat scene from becoming a sliver; H is applied last, so it wins even over those
        // minimums.
        rows = std::min(H, std::max({aspect_rows, W / 6, std::uint32_t{12}}));
        const float by_width = Wf / ex;
        const float by_rows = static_cast<float>(rows) / ey;
        fit = std::fmin(by_width, by_rows);
        if (std::isnan(fit)) fit = by_width;
        cx = (box.min_x + box.max_x) * 0.5f;
        cy = (box.min_y + box.max_y) * 0.5f;
    } else {
        const float r = half_diagonal(scene);
        fit = static_cast<float>(std::min(W, H)) / (2.0f * std::fmax(r, 1e-9f));
        const Vec3f p = bounds_centre(scene);
        cx = dot(rotation.row_x, p);
        cy = dot(rotation.row_y, p);
    }
    const float m = static_cast<float>(std::min(W, rows));
    const auto z = static_cast<float>(std::fmax(camera.zoom, 1e-6));
    Projection proj;
    proj.scale = fit * kFitMargin * z;
    proj.cx = cx;
    proj.cy = cy;
    // Pan scales with zoom and the smaller side: at 800 by 600, zoom 2 and pan_x 0.1 move the
    // picture 120 pixels right. Raster y grows downwards, hence the minus for pan_y.
    proj.ox = static_cast<float>(Wf * 0.5 + static_cast<double>(z) * m * camera.pan_x);
    proj.oy = static_cast<float>(static_cast<float>(rows) * 0.5 - static_cast<double>(z) * m * camera.pan_y);
    proj.rows = rows;
    return proj;
}

ViewBounds view_bounds(const ViewerScene& scene, const RenderCamera& camera, std::uint32_t width, std::uint32_t height) {
    // Without points the box stays inverted and its centre would be infinity minus infinity, which
    // is NaN.
    if (scene.positions.empty() && scene.polyline_points.empty()) return {1.0, 0.0, 0.0};
    const ViewRotation rotation = view_rotation(camera);
    ViewBox box;
    for (const Vec3f& p : scene.positions) box.take(rotate_point(rotation, p));
    for (const Vec3f& p : scene.polyline_points) box.take(rotate_point(rotation, p));

    const double Wd = std::max<std::uint32_t>(width, 1);
    const double Hd = std::max<std::uint32_t>(height, 1);
    const double ex = std::fmax(double{box.max_x} - box.min_x, 1e-9);
    const double ey = std::fmax(double{box.max_y} - box.min_y, 1e-9);
    double fitbox = std::fmin(Wd / ex, Hd / ey);
    if (std::isnan(fitbox)) fitbox = Wd / ex;
    fitbox *= 0.92;

    const double md = std::min(Wd, Hd);
    const double r = std::fmax(static_cast<double>(half_diagonal(scene)), 1e-9);
    // The sphere fit's scale at zoom 1. Its margin cancels against fitbox's in the zoom but
    // remains in the pan, so it has to equal kFitMargin.
    const double base = md / (2.0 * r) * 0.92;

    const Vec3f centre = bounds_centre(scene);
    const double pcx = dot(rotation.row_x, centre), pcy = dot(rotation.row_y, centre);
    const double bcx = (double{box.min_x} + box.max_x) * 0.5, bcy = (double{box.min_y} + box.max_y) * 0.5;
    // fit_projection multiplies pan by zoom and the smaller side, which turns these values back
    // into scale * (bounds centre - box centre), the shift that puts the box centre in the middle.
    return {fitbox / base, base / md * (pcx - bcx), base / md * (pcy - bcy)};
}

}  // namespace quillmont::viewer
