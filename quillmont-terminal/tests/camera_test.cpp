#include "quillmont-terminal/camera.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace quillmont::viewer {
namespace {

Vec3f view_of(const RenderCamera& camera, Vec3f p) { return rotate_point(view_rotation(camera), p); }

TEST(ViewerCamera, RotationPutsWorldAxesWhereTheEyeExpects) {
    RenderCamera camera;  // azimuth 0, elevation 0, Z up: looking along -x
    EXPECT_GT(view_of(camera, {0, 1, 0}).x, 0.99f);   // +y to the right
    EXPECT_GT(view_of(camera, {0, 0, 1}).y, 0.99f);   // +z up
    EXPECT_FLOAT_EQ(view_of(camera, {1, 0, 0}).z, -1.0f);  // +x nearer than the origin

    camera.y_up = true;
    EXPECT_GT(view_of(camera, {0, 1, 0}).y, 0.99f);   // +y up
    EXPECT_LT(view_of(camera, {0, 0, 1}).x, -0.99f);  // +z to the left

    camera.y_up = false;
    camera.elevation_deg = 90.0;  // straight down: +z points away from the eye
    EXPECT_FLOAT_EQ(view_of(camera, {0, 0, 1}).z, -1.0f);

    // The rows form a right-handed frame with row_x x row_y = -row_d.
    camera.azimuth_deg = 33.0;
    camera.elevation_deg = -20.0;
    const ViewRotation r = view_rotation(camera);
    const Vec3f c = cross(r.row_x, r.row_y);
    EXPECT_NEAR(c.x, -r.row_d.x, 1e-6f);
    EXPECT_NEAR(c.y, -r.row_d.y, 1e-6f);
    EXPECT_NEAR(c.z, -r.row_d.z, 1e-6f);
}

Projection fit_of(const ViewerScene& scene, const RenderCamera& camera, std::uint32_t w, std::uint32_t h) {
    const ViewRotation r = view_rotation(camera);
    std::vector<Vec3f> pos(scene.positions.size()), lines(scene.polyline_points.size());
    for (std::size_t i = 0; i < pos.size(); ++i) pos[i] = rotate_point(r, scene.positions[i]);
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = rotate_point(r, scene.polyline_points[i]);
    return fit_projection(scene, camera, r, pos, lines, w, h);
}

TEST(ViewerCamera, BoxFitRowsFollowTheScene) {
    RenderCamera camera = testing::front_camera();
    camera.fit_height = true;
    ViewerScene strip;  // a flat horizontal strip: ey = 0
    const std::vector<float> pts{-1, 0, 0, 1, 0, 0};
    ASSERT_TRUE(scene_add_polylines(strip, pts, std::vector<std::uint32_t>{2}, nullptr, 0));
    EXPECT_EQ(fit_of(strip, camera, 120, 500).rows, 20u);
    EXPECT_EQ(fit_of(strip, camera, 120, 15).rows, 15u);

    ViewerScene tall;  // 1 wide, 10 high
    const std::vector<float> t{0, 0, 0, 1, 0, 10};
    ASSERT_TRUE(scene_add_polylines(tall, t, std::vector<std::uint32_t>{2}, nullptr, 0));
    EXPECT_EQ(fit_of(tall, camera, 60, 100).rows, 100u);

    ViewerScene empty;
    EXPECT_EQ(fit_of(empty, camera, 60, 100).rows, 60u);  // min(H, max(W, 12))

    // The square fills the box: 2 units over min(100, 100) pixels.
    ViewerScene square;
    testing::add_front_square(square, 0);
    const Projection p = fit_of(square, camera, 100, 100);
    EXPECT_EQ(p.rows, 100u);
    EXPECT_FLOAT_EQ(p.scale, 50.0f * 0.92f);
    const Vec3f corner = project_point(p, view_of(camera, square.positions[3]));  // world (-1, 0, 1)
    EXPECT_NEAR(corner.x, 50.0f - 46.0f, 1e-4f);
    EXPECT_NEAR(corner.y, 50.0f - 46.0f, 1e-4f);
}

TEST(ViewerCamera, SphereFitZoomAndPan) {
    RenderCamera camera = testing::front_camera();
    ViewerScene square;
    testing::add_front_square(square, 0);
    Projection p = fit_of(square, camera, 100, 100);
    const float s = 100.0f / (2.0f * std::sqrt(2.0f)) * 0.92f;
    EXPECT_NEAR(p.scale, s, 1e-4f);
    const Vec3f centre{1, 0, 1};  // world (0, 0, 0) as an offset from the first vertex
    Vec3f c = project_point(p, view_of(camera, centre));
    EXPECT_NEAR(c.x, 50.0f, 1e-4f);
    EXPECT_NEAR(c.y, 50.0f, 1e-4f);

    camera.zoom = 2.0;
    camera.pan_x = 0.1;
    camera.pan_y = -0.1;  // a negative pan_y moves the picture down
    p = fit_of(square, camera, 100, 100);
    EXPECT_NEAR(p.scale, 2.0f * s, 1e-4f);
    c = project_point(p, view_of(camera, centre));
    EXPECT_NEAR(c.x, 50.0f + 2.0f * 100.0f * 0.1f, 1e-3f);
    EXPECT_NEAR(c.y, 50.0f + 2.0f * 100.0f * 0.1f, 1e-3f);

    // A single-point scene lands at O.
    ViewerScene point;
    const std::vector<float> pts{5, 5, 5, 5, 5, 5};
    ASSERT_TRUE(scene_add_polylines(point, pts, std::vector<std::uint32_t>{2}, nullptr, 0));
    camera = testing::front_camera();
    p = fit_of(point, camera, 80, 40);
    c = project_point(p, view_of(camera, point.polyline_points[0]));
    EXPECT_FLOAT_EQ(c.x, 40.0f);
    EXPECT_FLOAT_EQ(c.y, 20.0f);
}

TEST(ViewerCamera, ViewBoundsMakeTheSphereFitFillTheImage) {
    ViewerScene empty;
    const ViewBounds none = view_bounds(empty, RenderCamera{}, 100, 100);
    EXPECT_EQ(none.zoom, 1.0);
    EXPECT_EQ(none.pan_x, 0.0);

    // An off-centre shape (a polyline-only scene works too): after the refit its view box is
    // centred and fills the smaller image side with the 0.92 margin.
    ViewerScene scene;
    const std::vector<float> pts{0, 0, 0, 4, 0, 1, 4, 0, 3, 3, 3, 3};
    ASSERT_TRUE(scene_add_polylines(scene, pts, std::vector<std::uint32_t>{4}, nullptr, 0));
    RenderCamera camera = testing::front_camera();
    const ViewBounds vb = view_bounds(scene, camera, 200, 100);
    camera.zoom = vb.zoom;
    camera.pan_x = vb.pan_x;
    camera.pan_y = vb.pan_y;
    const Projection p = fit_of(scene, camera, 200, 100);
    float lo_x = 1e9f, hi_x = -1e9f, lo_y = 1e9f, hi_y = -1e9f;
    for (const Vec3f& q : scene.polyline_points) {
        const Vec3f r = project_point(p, view_of(camera, q));
        lo_x = std::min(lo_x, r.x), hi_x = std::max(hi_x, r.x), lo_y = std::min(lo_y, r.y), hi_y = std::max(hi_y, r.y);
    }
    EXPECT_NEAR((lo_x + hi_x) / 2, 100.0f, 1e-3f);
    EXPECT_NEAR((lo_y + hi_y) / 2, 50.0f, 1e-3f);
    EXPECT_NEAR(std::max((hi_x - lo_x) / 200.0f, (hi_y - lo_y) / 100.0f), 0.92f, 1e-5f);
}

}  // namespace
}  // namespace quillmont::viewer
