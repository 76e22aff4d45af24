#pragma once
// The orthographic camera: view rotation from azimuth and elevation, the box and sphere fits,
// zoom, pan and the mapping of view points to raster pixels.

#include <cstdint>
#include <span>

#include "quillmont-terminal/scene.hpp"
#include "quillmont-terminal/vec.hpp"

namespace quillmont::viewer {

// What is behind the picture when the terminal does not say its own background.
inline constexpr Rgb kDefaultBackground{30, 30, 30};

struct RenderCamera {
    double pan_x = 0.0;  // picture centre moves right by zoom * pan_x * the raster's smaller side
    double pan_y = 0.0;  // and up by zoom * pan_y * the smaller side
    double azimuth_deg = 0.0;
    double elevation_deg = 0.0;
    double zoom = 1.0;  // relative to the fitted view; at least 1e-6 is used
    double crease_angle_deg = 35.0;
    std::uint32_t pixel_scale = 1;  // draw at 1/pixel_scale and enlarge; 0 counts as 1
    Rgb background = kDefaultBackground;
    bool y_up = false;
    bool fit_height = false;  // box fit, the image height follows the scene; clear: sphere fit
    bool edges = false;       // draw polylines, or outlines when the scene has none
    bool coarse = false;      // coarse preview frame; allows the proxy scene
};

// View space: x right, y up, depth along the view direction (smaller is nearer).
struct ViewRotation {
    Vec3f row_x;
    Vec3f row_y;
    Vec3f row_d;
};

ViewRotation view_rotation(const RenderCamera& camera);

inline Vec3f rotate_point(const ViewRotation& r, Vec3f p) {
    return {dot(r.row_x, p), dot(r.row_y, p), dot(r.row_d, p)};
}

// raster x = ox + scale * (view x - cx), raster y = oy - scale * (view y - cy); depth kept.
struct Projection {
    float scale = 1.0f;  // raster pixels per scene unit
    float cx = 0.0f;
    float cy = 0.0f;
    float ox = 0.0f;
    float oy = 0.0f;
    std::uint32_t rows = 1;  // raster rows of the frame (fewer than asked with the box fit)
};

inline Vec3f project_point(const Projection& p, Vec3f view) {
    return {p.ox + p.scale * (view.x - p.cx), p.oy - p.scale * (view.y - p.cy), view.z};
}

// The projection of one frame of a raster width x height (both at least 1). The box fit
// reads the rotated positions and polyline points; the sphere fit the scene's bounds.
Projection fit_projection(const ViewerScene& scene, const RenderCamera& camera, const ViewRotation& rotation,
                          std::span<const Vec3f> rotated_positions,
                          std::span<const Vec3f> rotated_polyline_points, std::uint32_t width,
                          std::uint32_t height);

struct ViewBounds {
    double zoom = 1.0;
    double pan_x = 0.0;
    double pan_y = 0.0;
};

// The zoom and pan with which the sphere fit makes the current view's box fill an image of
// width x height with the usual margin; (1, 0, 0) for an empty scene.
ViewBounds view_bounds(const ViewerScene& scene, const RenderCamera& camera, std::uint32_t width,
                       std::uint32_t height);

}  // namespace quillmont::viewer
