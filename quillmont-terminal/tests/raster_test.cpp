#include "quillmont-terminal/raster.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <cstring>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "quillmont-terminal/band.hpp"
#include "quillmont-terminal/fault.hpp"
#include "quillmont-terminal/frame.hpp"
#include "quillmont-terminal/palette.hpp"

namespace quillmont::viewer {
namespace {

using testing::colour_word;

RasterImage draw(const ViewerScene& scene, const RenderCamera& camera, std::uint32_t w, std::uint32_t h, unsigned threads = 0) {
    const ShadePlan plan = make_shade_plan(scene, scene_ink(scene, camera.background));
    return raster_binned(scene, camera, w, h, plan, threads);
}

std::uint8_t at(const RasterImage& img, std::uint32_t x, std::uint32_t y) { return img.index[std::size_t{y} * img.width + x]; }

TEST(ViewerRaster, FrontSquareCoversTheHandComputedPixelsWithItsShade) {
    ViewerScene scene;
    testing::add_front_square(scene, colour_word(200, 100, 50));
    const RasterImage img = draw(scene, testing::front_camera(), 100, 100);
    ASSERT_EQ(img.rows, 100u);
    // s = 100 / (2 * sqrt 2) * 0.92 = 32.527: the square spans 50 +- 32.527 pixels, so the
    // centres of pixels 17..82 are inside. One colour: 24 shades, facing the eye squarely
    // I = 0.86874449, level round(I * 23) = 20, index 2 + 20.
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 0; x < 100; ++x) {
            const bool inside = x >= 17 && x <= 82 && y >= 17 && y <= 82;
            ASSERT_EQ(at(img, x, y), inside ? 22 : 0) << x << "," << y;
        }
    }
}

TEST(ViewerRaster, OutlinesMarkTheMeshSideOfItsBoundary) {
    ViewerScene scene;
    testing::add_front_square(scene, 0);
    RenderCamera camera = testing::front_camera();
    camera.edges = true;
    const RasterImage img = draw(scene, camera, 100, 100);
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 0; x < 100; ++x) {
            const bool inside = x >= 17 && x <= 82 && y >= 17 && y <= 82;
            const bool border = inside && (x == 17 || x == 82 || y == 17 || y == 82);
            ASSERT_EQ(at(img, x, y), border ? kDarkInkIndex : inside ? 22 : 0) << x << "," << y;
        }
    }

    // Two squares, the smaller one in front: its boundary is marked, the larger one's
    // pixels next to it are not.
    ViewerScene two;
    testing::add_front_square(two, colour_word(200, 0, 0), 0.0f, 1.0f);
    testing::add_front_square(two, colour_word(0, 200, 0), -0.5f, 0.5f);
    const RasterImage img2 = draw(two, camera, 100, 100);
    // Sphere fit of the union (extent 2 x 0.5 x 2): the front square spans 50 +- s / 2.
    const float s = 100.0f / (2.0f * 0.5f * std::sqrt(8.25f)) * 0.92f;
    const auto left = static_cast<std::uint32_t>(std::ceil(50.0f - 0.5f * s - 0.5f));
    EXPECT_EQ(at(img2, left, 50), kDarkInkIndex);      // left edge of the front square
    EXPECT_EQ(at(img2, left - 1, 50), 2 + 20);         // the back square just outside it
    EXPECT_EQ(at(img2, left + 1, 50), 2 + 24 + 20);    // the front square's second colour
}

TEST(ViewerRaster, PolylinesOnTheSurfaceShowAndBehindItHide) {
    ViewerScene scene;
    testing::add_front_square(scene, 0);
    // One line on the surface (row through the centre), one well behind it.
    const std::vector<float> pts{-0.8f, 0.0f, 0.0f, 0.8f, 0.0f, 0.0f, -0.8f, 5.0f, 0.5f, 0.8f, 5.0f, 0.5f};
    ASSERT_TRUE(scene_add_polylines(scene, pts, std::vector<std::uint32_t>{2, 2}, nullptr, colour_word(255, 0, 0)));
    RenderCamera camera = testing::front_camera();
    camera.edges = true;
    const ShadePlan plan = make_shade_plan(scene, scene_ink(scene, camera.background));
    ASSERT_EQ(plan.line_colours.size(), 1u);
    const RasterImage img = raster_binned(scene, camera, 100, 100, plan);
    // The bounds grew to y = 5: find the rows holding the red index.
    const std::uint8_t red = 255;
    std::size_t red_rows = 0;
    for (std::uint32_t y = 0; y < img.rows; ++y) {
        bool any = false;
        for (std::uint32_t x = 0; x < img.width; ++x) any = any || at(img, x, y) == red;
        red_rows += any ? 1 : 0;
    }
    EXPECT_EQ(red_rows, 1u);  // only the line on the surface; no outlines with polylines
    for (std::uint8_t v : img.index) EXPECT_NE(v, kDarkInkIndex);
}

TEST(ViewerRaster, HugeZoomClipsLinesInsteadOfHanging) {
    ViewerScene scene;
    const std::vector<float> pts{-1, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 1};
    ASSERT_TRUE(scene_add_polylines(scene, pts, std::vector<std::uint32_t>{2, 2}, nullptr, 0));
    RenderCamera camera = testing::front_camera();
    camera.edges = true;
    for (const double zoom : {1e30, 1e300}) {
        camera.zoom = zoom;
        const RasterImage img = draw(scene, camera, 64, 48);
        if (zoom == 1e30) {
            // Both lines pass through the picture centre: a full row and a full column.
            const std::uint8_t ink = 255;  // light ink on the dark background, line colour 0
            for (std::uint32_t x = 0; x < 64; ++x) EXPECT_EQ(at(img, x, 24), ink) << x;
            for (std::uint32_t y = 0; y < 48; ++y) EXPECT_EQ(at(img, 32, y), ink) << y;
        }
    }
}

TEST(ViewerRaster, FrameIsTheSameForAnyThreadCount) {
    ViewerScene scene;
    testing::add_grid(scene, 120, 90, colour_word(120, 160, 200));
    testing::add_front_square(scene, colour_word(250, 200, 0), -0.2f, 0.4f);
    RenderCamera camera;
    camera.azimuth_deg = -50.0;
    camera.elevation_deg = 28.0;
    camera.edges = true;
    const RasterImage one = draw(scene, camera, 257, 131, 1);
    for (const unsigned t : {2u, 3u, 8u, 32u}) {
        const RasterImage other = draw(scene, camera, 257, 131, t);
        ASSERT_EQ(other.rows, one.rows);
        EXPECT_EQ(other.index, one.index) << t << " threads";
    }
    // With polylines (drawn on the calling thread) as well.
    const std::vector<float> pts{-1, 0, -1, 1, 0.2f, 1, 1, 0, -1};
    ASSERT_TRUE(scene_add_polylines(scene, pts, std::vector<std::uint32_t>{3}, nullptr, 0));
    camera.fit_height = true;
    const RasterImage a = draw(scene, camera, 200, 150, 1);
    const RasterImage b = draw(scene, camera, 200, 150, 8);
    EXPECT_EQ(a.index, b.index);
}

TEST(ViewerRaster, WorkerFaultsReachTheCallerAsFaults) {
    ViewerScene scene;
    testing::add_front_square(scene, 0);
    const RenderCamera camera = testing::front_camera();
    for (const unsigned threads : {1u, 8u}) {
        ViewerScene broken;
        testing::add_front_square(broken, 0);
        broken.triangles[1][2] = 99;  // past the vertices: the binning worker faults
        try {
            (void)draw(broken, camera, 50, 50, threads);
            ADD_FAILURE() << "no fault";
        } catch (const ViewerFault& e) {
            EXPECT_EQ(std::string(e.what()).rfind("binning thread", 0), 0u) << e.what();
        }
        ViewerScene bad_colour;
        testing::add_front_square(bad_colour, 0);
        bad_colour.mesh_colour[0] = 7;  // past the plan: the band worker faults
        try {
            (void)draw(bad_colour, camera, 50, 50, threads);
            ADD_FAILURE() << "no fault";
        } catch (const ViewerFault& e) {
            EXPECT_STREQ(e.what(), "a scoped thread panicked");
        }
    }
}

TEST(ViewerRaster, BinningListsTrianglesByBand) {
    // Raster points directly: W = 20, rows = 12, BR = 4 (3 bands).
    const std::vector<Vec3f> projected{{2, 3, 0}, {10, 3, 0}, {6, 9.6f, 0},  // rows 3..9
                                       {0, 0, 0}, {5, 5, 0},  {10, 10, 0},   // collinear
                                       {-9, 1, 0}, {-1, 1, 0}, {-5, 8, 0},   // left of the image
                                       {2, 13, 0}, {9, 13, 0}, {5, 20, 0}};  // below it
    const std::vector<std::array<std::uint32_t, 3>> tris{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}, {2, 1, 0}};
    BinJob job;
    job.triangles = tris;
    job.chunk = 2;
    job.chunk_size = 4096;
    job.projected = projected;
    job.band_count = 3;
    job.band_rows = 4;
    job.width = 20;
    job.rows = 12;
    const BandLists lists = bin_triangles(job);
    ASSERT_EQ(lists.size(), 3u);
    const std::uint32_t first = 2 * 4096;
    for (const auto& list : lists) EXPECT_EQ(list, (std::vector<std::uint32_t>{first, first + 4}));
}

// The vertex cells are a shortcut: the blocked transform gives exactly what the per-point
// functions give, and binning with cells lists exactly what binning from the raster points
// lists, for ordinary, edge, far and non-finite points alike.
TEST(ViewerRaster, CellShortcutsMatchThePlainArithmetic) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<Vec3f> view;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    // Clusters of three points about a pixel apart: mostly sub-pixel triangles.
    for (int i = 0; i < 1000; ++i) {
        const float cx = next() * 2.2f - 1.1f, cy = next() * 2.2f - 1.1f;
        for (int k = 0; k < 3; ++k) view.push_back({cx + next() * 0.04f - 0.02f, cy + next() * 0.04f - 0.02f, next()});
    }
    for (const float v : {nan, inf, -inf, 1e30f, -1e30f, 0.0f, -0.0f, 4194303.5f, -4194304.0f, 0.5f, -0.5f}) {
        view.push_back({v, 0.1f, 0.0f});
        view.push_back({0.2f, v, 0.0f});
    }
    RenderCamera camera;
    camera.azimuth_deg = 33.0;
    camera.elevation_deg = -20.0;
    const ViewRotation rotation = view_rotation(camera);
    Projection proj;
    proj.scale = 60.0f;
    proj.ox = 40.0f;
    proj.oy = 31.0f;
    proj.rows = 50;
    const std::uint32_t W = 70;
    std::vector<Vec3f> out(view.size());
    std::vector<CentreCell> cells(view.size());
    transform_positions(view, out, cells, rotation, proj, W);
    for (std::size_t i = 0; i < view.size(); ++i) {
        const Vec3f want = project_point(proj, rotate_point(rotation, view[i]));
        EXPECT_EQ(std::memcmp(&out[i], &want, sizeof want), 0) << i;
        const CentreCell c = centre_cell(out[i], 70, 50);
        EXPECT_TRUE(c.first_column == cells[i].first_column && c.last_column == cells[i].last_column &&
                    c.first_row == cells[i].first_row && c.last_row == cells[i].last_row)
            << i;
    }

    // Small random triangles over the raster and some through the odd points.
    std::vector<std::array<std::uint32_t, 3>> tris;
    const auto n = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t i = 0; i < 3000; i += 3) tris.push_back({i, i + 1, i + 2});
    for (std::uint32_t i = 0; i + 5 < 3000; i += 3) tris.push_back({i, i + 4, i + 5});
    for (std::uint32_t i = 3000; i < n; ++i) tris.push_back({i, i % 3000, (i * 7) % 3000});
    BinJob job;
    job.triangles = tris;
    job.chunk_size = tris.size();
    job.projected = out;
    job.band_count = 4;
    job.band_rows = 13;
    job.width = W;
    job.rows = 50;
    const BandLists plain = bin_triangles(job);
    job.cells = cells;
    const BandLists shortcut = bin_triangles(job);
    EXPECT_EQ(shortcut, plain);
    std::size_t listed = 0;
    for (const auto& list : plain) listed += list.size();
    EXPECT_GT(listed, 100u);
}

// One band drawn directly: an 8 x 8 square split along its diagonal, which passes through
// pixel centres, scale 1, all normals facing the eye.
struct BandFixture {
    ViewerScene scene;
    ShadePlan plan;
    std::vector<Vec3f> projected{{0, 0, 1}, {8, 0, 1}, {8, 8, 1}, {0, 8, 1}};
    std::vector<Vec3f> normals;
    std::vector<float> depth = std::vector<float>(64, std::numeric_limits<float>::infinity());
    std::vector<std::uint8_t> index = std::vector<std::uint8_t>(64, 0);
    std::vector<std::uint32_t> face_slot = std::vector<std::uint32_t>(64, 0xFFFFFFFFu);
    std::vector<OutlineFace> faces;
    std::vector<BandLists> bins;

    BandFixture(Vec3f vertex_normal, std::vector<std::array<std::uint32_t, 3>> tris) {
        normals.assign(4, vertex_normal);
        scene.triangles = std::move(tris);
        for (std::uint32_t t = 0; t < scene.triangles.size(); ++t) scene.tri_mesh.push_back(t);
        scene.mesh_colour = {0, 1, 0, 1};
        scene.colours = {{200, 0, 0}, {0, 200, 0}};
        plan.remap = {0, 1};
        plan.colours = scene.colours;
        plan.shades = 24;
        BandLists lists(1);
        for (std::uint32_t t = 0; t < scene.triangles.size(); ++t) lists[0].push_back(t);
        bins.push_back(lists);
    }

    void run(std::size_t band = 0, std::uint32_t band_rows = 8, std::size_t first_pixel = 0, std::size_t count = 64) {
        BandJob job;
        job.depth = std::span(depth).subspan(first_pixel, count);
        job.index = std::span(index).subspan(first_pixel, count);
        job.face_slot = std::span(face_slot).subspan(first_pixel, count);
        if (band != 0) {
            for (auto& b : bins) {
                const std::vector<std::uint32_t> list = b[0];
                b.assign(band + 1, list);
            }
        }
        // One outline face per listed triangle at most, after a few of other bands.
        std::size_t listed = 0;
        for (const auto& b : bins) listed += b[band].size();
        faces.assign(3 + listed, OutlineFace{});
        job.faces = std::span(faces).subspan(3);
        job.first_face = 3;
        job.bins = bins;
        job.scene = &scene;
        job.projected = projected;
        job.normals = normals;
        job.plan = &plan;
        job.band = band;
        job.band_rows = band_rows;
        job.width = 8;
        job.scale = 1.0f;
        raster_band(job);
    }
};

constexpr std::uint8_t kRed = 2 + 20, kGreen = 2 + 24 + 20;  // level 20 of 24 for either colour

TEST(ViewerRasterBand, SharedEdgeCentresGoToTheFirstDrawnOnEqualDepth) {
    BandFixture f({0, 0, -1}, {{0, 1, 2}, {0, 2, 3}});
    f.run();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(f.index[y * 8 + x], x >= y ? kRed : kGreen) << x << "," << y;
        }
    }
    // Each pixel names the outline face of its triangle: its mesh and its face normal.
    ASSERT_LT(f.face_slot[0], f.faces.size());
    ASSERT_LT(f.face_slot[8], f.faces.size());
    EXPECT_EQ(f.faces[f.face_slot[0]].mesh, 0u);
    EXPECT_EQ(f.faces[f.face_slot[8]].mesh, 1u);
    EXPECT_FLOAT_EQ(f.faces[f.face_slot[0]].normal.z, -1.0f);
    EXPECT_EQ(f.face_slot[7], f.face_slot[0]);
    EXPECT_GE(f.face_slot[0], 3u);  // after the faces of the bands before

    // The second triangle nearer: it takes the diagonal.
    BandFixture g({0, 0, -1}, {{0, 1, 2}, {4, 5, 3}});
    g.projected.push_back({0, 0, 0.5f});  // copies of corners 0 and 2, nearer
    g.projected.push_back({8, 8, 0.5f});
    g.normals.resize(6, Vec3f{0, 0, -1});
    g.run();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.index[i * 8 + i], kGreen) << i;
}

TEST(ViewerRasterBand, WindingAndBackFacingNormalsDoNotMatter) {
    BandFixture ccw({0, 0, -1}, {{0, 1, 2}});
    BandFixture cw({0, 0, 1}, {{0, 2, 1}});  // reversed, with normals pointing away
    ccw.run();
    cw.run();
    EXPECT_EQ(ccw.index, cw.index);
    EXPECT_EQ(ccw.index[7], kRed);

    BandFixture edge_on({0, 0, -1}, {{0, 1, 1}});
    edge_on.run();
    for (std::uint8_t v : edge_on.index) EXPECT_EQ(v, 0);
}

TEST(ViewerRasterBand, NonFiniteNormalsStayInsideThePalette) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const Vec3f n : {Vec3f{nan, nan, nan}, Vec3f{inf, 0, 0}, Vec3f{0, 0, 0}}) {
        BandFixture f(n, {{0, 1, 2}, {0, 2, 3}});
        f.run();
        for (std::uint8_t v : f.index) {
            EXPECT_TRUE(v == 0 || (v >= 2 && v < 2 + 2 * 24)) << int(v);
        }
    }
}

TEST(ViewerRasterBand, BandsDrawOnlyTheirOwnRows) {
    BandFixture top({0, 0, -1}, {{0, 1, 2}, {0, 2, 3}});
    top.run(0, 4, 0, 32);
    BandFixture bottom({0, 0, -1}, {{0, 1, 2}, {0, 2, 3}});
    bottom.run(1, 4, 32, 32);
    BandFixture whole({0, 0, -1}, {{0, 1, 2}, {0, 2, 3}});
    whole.run();
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ((i < 32 ? top : bottom).index[i], whole.index[i]) << i;
        EXPECT_EQ((i < 32 ? bottom : top).index[i], 0) << i;
    }
}

}  // namespace
}  // namespace quillmont::viewer
