/*
 * Checks how meshes and polylines are taken into a ViewerScene and what later stages can rely on.
 * The first usable point becomes the scene's double-precision origin, and points are stored as
 * float offsets from it, so expected positions and bounds are relative to that origin. Normals are
 * given or computed, then normalised, with (0, 0, -1) standing in where no direction exists. Bad
 * input is skipped or refused without spoiling what is already stored. Some tests go on to draw a
 * frame or build a proxy, since a single NaN would show up there.
 */
#include "quillmont-terminal/scene.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-terminal/frame.hpp"
#include "quillmont-terminal/proxy.hpp"

namespace quillmont::viewer {
namespace {

// Packs a colour with 1 in the low byte, then red, green and blue upwards: (10, 20, 30) gives
// 0x1E140A01. The low byte keeps black, which packs to 1, apart from the word 0 that selects the
// default colour.
constexpr std::uint32_t word(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 1u | (std::uint32_t{r} << 8) | (std::uint32_t{g} << 16) | (std::uint32_t{b} << 24);
}

void expect_vec(Vec3f v, float x, float y, float z, float tol = 1e-6f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(ViewerScene, FarMeshIsStoredAsOffsetsFromItsFirstPoint) {
    ViewerScene scene;
    // Near 1.0e7 neighbouring floats are a whole 1 apart, so detail survives in the small offsets
    // rather than in absolute coordinates.
    const std::vector<float> pos{1.0e7f, 5.0f, 0.0f, 1.0e7f + 2.0f, 5.0f, 0.0f, 1.0e7f, 6.0f, 1.0f};
    const std::vector<std::uint32_t> idx{0, 1, 2};
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, idx, nullptr, 0));
    ASSERT_TRUE(scene.origin.has_value());
    EXPECT_EQ(scene.origin->x, 1.0e7);
    expect_vec(scene.positions[0], 0, 0, 0);
    expect_vec(scene.positions[1], 2, 0, 0);
    // (1.0e7, 6, 1) minus the origin (1.0e7, 5, 0).
    expect_vec(scene.positions[2], 0, 1, 1);
    expect_vec(scene.bounds_min, 0, 0, 0);
    expect_vec(scene.bounds_max, 2, 1, 1);
    ASSERT_EQ(scene.triangles.size(), 1u);
    EXPECT_EQ(scene.tri_mesh[0], 0u);
}

TEST(ViewerScene, ComputedNormalsAreAreaWeightedAndDegenerateOnesDefault) {
    ViewerScene scene;
    // Triangle 0 in the xy plane (normal +z), triangle 1 three equal points (vertices 3-5).
    const std::vector<float> pos{0, 0, 0, 1, 0, 0, 0, 1, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    const std::vector<std::uint32_t> idx{0, 1, 2, 3, 4, 5};
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, idx, nullptr, 0));
    ASSERT_EQ(scene.normals.size(), 6u);
    for (int v = 0; v < 3; ++v) expect_vec(scene.normals[v], 0, 0, 1);
    // Three equal points have a zero cross product, so there is nothing to normalise and the
    // default is used.
    for (int v = 3; v < 6; ++v) expect_vec(scene.normals[v], 0, 0, -1);

    ViewerScene given;
    // Given normals of zero length must end at the same default as computed ones.
    const std::vector<float> zero(9, 0.0f);
    ASSERT_TRUE(scene_add_mesh(given, std::span(pos).first(9), zero, std::span(idx).first(3), nullptr, 0));
    for (const Vec3f& n : given.normals) expect_vec(n, 0, 0, -1);
}

TEST(ViewerScene, NonFiniteGivenNormalsBecomeTheDefault) {
    ViewerScene scene;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> pos{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<float> normals{inf, 0, 0, nan, 1, 0, 0, 3, 4};
    const std::vector<std::uint32_t> idx{0, 1, 2};
    ASSERT_TRUE(scene_add_mesh(scene, pos, normals, idx, nullptr, 0));
    expect_vec(scene.normals[0], 0, 0, -1);
    expect_vec(scene.normals[1], 0, 0, -1);
    // (0, 3, 4) has length 5, so a usable normal is scaled to unit length even when its neighbours
    // are replaced.
    expect_vec(scene.normals[2], 0, 0.6f, 0.8f);
}

TEST(ViewerScene, TransformMapsPointsAndNormalsByInverseTranspose) {
    // Column-major: scale x by 2, translate by (10, 0, 0).
    double m[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    ViewerScene scene;
    // The plane x + y = 0 (normal (1, 1, 0)) spanned by (1, -1, 0) and (0, 0, 1).
    const std::vector<float> pos{1, 2, 3, 2, 1, 3, 1, 2, 4};
    const float r = std::sqrt(0.5f);
    const std::vector<float> normals{r, r, 0, r, r, 0, r, r, 0};
    const std::vector<std::uint32_t> idx{0, 1, 2};
    ASSERT_TRUE(scene_add_mesh(scene, pos, normals, idx, m, 0));
    // The first point (1, 2, 3) maps to (2 * 1 + 10, 2, 3). The second, (2, 1, 3), maps to (14, 1,
    // 3), which is (2, -1, 0) from that origin.
    EXPECT_EQ(scene.origin->x, 12.0);
    EXPECT_EQ(scene.origin->y, 2.0);
    EXPECT_EQ(scene.origin->z, 3.0);
    expect_vec(scene.positions[1], 2, -1, 0);

    // Normals computed from the transformed triangle agree with the given normals.
    ViewerScene computed;
    ASSERT_TRUE(scene_add_mesh(computed, pos, {}, idx, m, 0));
    const Vec3f want = computed.normals[0];
    for (const Vec3f& n : scene.normals) {
        // The sign is ignored because the winding gives the opposite direction: edges (2, -1, 0)
        // and (0, 0, 1) have the cross product (-1, -2, 0), while the given normals point along
        // (1, 2, 0).
        EXPECT_NEAR(std::fabs(dot(n, want)), 1.0f, 1e-6f);
        // The inverse transpose halves x where the transform doubles it: (r, r, 0) becomes (r / 2,
        // r, 0), which normalises to (1, 2, 0) / sqrt(5). Transforming the normal like a point
        // would tilt it off the plane.
        expect_vec(n, 1.0f / std::sqrt(5.0f), 2.0f / std::sqrt(5.0f), 0.0f);
    }

    // A mirror keeps the normal on the mirrored side.
    double mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ViewerScene mirrored;
    const std::vector<float> nx{1, 0, 0, 1, 0, 0, 1, 0, 0};
    ASSERT_TRUE(scene_add_mesh(mirrored, pos, nx, idx, mirror, 0));
    // The mirror has determinant -1. A cofactor matrix used without that sign would leave this
    // normal at (1, 0, 0).
    expect_vec(mirrored.normals[0], -1, 0, 0);
}

TEST(ViewerScene, ColoursAreSharedAndDefaultIsTheSpecifiedGrey) {
    ViewerScene scene;
    const std::vector<float> pos{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<std::uint32_t> idx{0, 1, 2};
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, idx, nullptr, 0));
    // This is the default grey spelled out, so it must share entry 0 with the mesh above instead
    // of adding a second one.
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, idx, nullptr, word(186, 190, 200)));
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, idx, nullptr, word(10, 20, 30)));
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, idx, nullptr, word(10, 20, 30)));
    ASSERT_EQ(scene.colours.size(), 2u);
    EXPECT_EQ(scene.colours[0], (Rgb{186, 190, 200}));
    EXPECT_EQ(scene.colours[1], (Rgb{10, 20, 30}));
    // The index is 16 bits wide, which is what limits a scene to 65536 distinct colours.
    EXPECT_EQ(scene.mesh_colour, (std::vector<std::uint16_t>{0, 0, 1, 1}));
    EXPECT_EQ(scene.tri_mesh, (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

TEST(ViewerScene, MoreThan65536ColoursAreRefusedWithoutChangingTheScene) {
    ViewerScene scene;
    const std::vector<float> pos{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<std::uint32_t> idx{0, 1, 2};
    for (std::uint32_t c = 0; c < 65536; ++c) {
        // c fills the red and green bytes, giving 65536 different colours that all have blue 0. At
        // c = 0 the word is 1, which is black and not the default.
        ASSERT_TRUE(scene_add_mesh(scene, pos, {}, idx, nullptr, 1u | (c << 8)));
    }
    const std::size_t positions = scene.positions.size();
    // Blue 1 makes this colour new. It would need index 65536, which a 16-bit entry cannot hold.
    const auto refused = scene_add_mesh(scene, pos, {}, idx, nullptr, word(0, 0, 1));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("add_mesh: "), std::string::npos);
    EXPECT_NE(refused.error().find("65536"), std::string::npos);
    // The colour has to be settled before any vertex is appended, or a refusal would leave
    // vertices behind that belong to no mesh.
    EXPECT_EQ(scene.positions.size(), positions);
    EXPECT_EQ(scene.mesh_colour.size(), 65536u);
    // A colour already known still fits.
    EXPECT_TRUE(scene_add_mesh(scene, pos, {}, idx, nullptr, word(0, 0, 0)));
}

TEST(ViewerScene, ShortInputAndBadTrianglesAddNothing) {
    ViewerScene scene;
    const std::vector<float> pos{0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Two indices make no triangle. The call still succeeds, but must not fix the origin from a
    // mesh that is never stored.
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, std::vector<std::uint32_t>{0, 1}, nullptr, 0));
    EXPECT_TRUE(scene.positions.empty());
    EXPECT_FALSE(scene.origin.has_value());
    // Index 3 is past the vertices: that triangle is skipped, the trailing index ignored.
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, std::vector<std::uint32_t>{0, 1, 3, 2, 1, 0, 1}, nullptr, 0));
    ASSERT_EQ(scene.triangles.size(), 1u);
    EXPECT_EQ(scene.triangles[0], (std::array<std::uint32_t, 3>{2, 1, 0}));
}

TEST(ViewerScene, PolylinesSkipShortRunsAndNaNLeavesBounds) {
    ViewerScene scene;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> pts{9, 9, 9, 0, 0, 0, 1, nan, 2, 3, 4, 5};
    const std::vector<std::uint32_t> counts{1, 3};
    ASSERT_TRUE(scene_add_polylines(scene, pts, counts, nullptr, word(1, 2, 3)));
    ASSERT_EQ(scene.polylines.size(), 1u);
    // The run of one point is not stored, yet its point is consumed, so the second run starts at
    // (0, 0, 0). Had (9, 9, 9) become the origin, the bounds below would start at -9.
    EXPECT_EQ(scene.polylines[0].first, 0u);
    EXPECT_EQ(scene.polylines[0].count, 3u);
    EXPECT_EQ(scene.polylines[0].colour, word(1, 2, 3));
    ASSERT_EQ(scene.polyline_points.size(), 3u);
    // The point keeps its place in the run, so the count stays 3; a NaN coordinate marks it as
    // unusable.
    EXPECT_TRUE(std::isnan(scene.polyline_points[1].y));
    expect_vec(scene.bounds_min, 0, 0, 0);
    expect_vec(scene.bounds_max, 3, 4, 5);

    ASSERT_TRUE(scene_add_polylines(scene, pts, std::vector<std::uint32_t>{2}, nullptr, 0));
    // New runs are appended after the three points already stored. The input points beyond the
    // count of 2 are not used.
    EXPECT_EQ(scene.polylines[1].first, 3u);
}

// A cube of side 2 around c, 12 triangles.
void add_cube(ViewerScene& scene, float c) {
    std::vector<float> pos;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose the side in x, y and z: with c = 5, corner i = 5 is (6, 4,
        // 6).
        pos.insert(pos.end(), {c + ((i & 1) ? 1.0f : -1.0f), c + ((i & 2) ? 1.0f : -1.0f), c + ((i & 4) ? 1.0f : -1.0f)});
    }
    const std::vector<std::uint32_t> idx{0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                         2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    // A fatal assertion ends this helper but not the test that called it, so the caller carries on
    // after a failure here.
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, idx, nullptr, 0));
}

std::size_t covered_pixels(const ViewerScene& scene, bool coarse = false) {
    RenderCamera camera;
    camera.azimuth_deg = -50.0;
    camera.elevation_deg = 28.0;
    camera.edges = true;
    camera.coarse = coarse;
    const RenderedFrame frame = render_frame(scene, camera, 80, 60, 2);
    std::size_t n = 0;
    // Index 0 is the background, so surface shades and outline pixels both count as covered.
    for (const std::uint8_t i : frame.pixels) n += i != 0 ? 1 : 0;
    return n;
}

TEST(ViewerScene, NonFinitePointsStayOutOfOriginBoundsAndDrawing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A first point of NaN or infinity, and one that a transform sends to 1e300 (finite in
    // double, far beyond float): the origin comes from the first usable point, the bad
    // point is stored as NaN and left out of the bounds, and a cube added after it draws
    // (before, every later offset was NaN and the frame stayed blank).
    struct Case {
        float x;
        const double* transform;
    };
    // Scales x by 1e300. The bad point's x of 1 overflows float, while the other two points have x
    // = 0 and are left where they were.
    const double far[16] = {1e300, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const Case c : {Case{nan, nullptr}, Case{inf, nullptr}, Case{1.0f, far}}) {
        ViewerScene scene;
        const std::vector<float> bad{c.x, 0, 0, 0, 1, 0, 0, 0, 1};
        ASSERT_TRUE(scene_add_mesh(scene, bad, {}, std::vector<std::uint32_t>{0, 1, 2}, c.transform, 0));
        ASSERT_TRUE(scene.origin.has_value());
        // The origin is the second point, (0, 1, 0). The third, (0, 0, 1), is then stored as (0,
        // -1, 1), which gives the bounds checked below.
        EXPECT_EQ(scene.origin->x, 0.0);
        EXPECT_EQ(scene.origin->y, 1.0);
        EXPECT_TRUE(std::isnan(scene.positions[0].x) && std::isnan(scene.positions[0].y) && std::isnan(scene.positions[0].z));
        expect_vec(scene.bounds_min, 0, -1, 0);
        expect_vec(scene.bounds_max, 0, 0, 1);
        // The good vertices keep a usable normal: the triangle through the bad point adds nothing.
        expect_vec(scene.normals[1], 0, 0, -1);
        // The cube supplies the visible surface, as the only triangle so far has a NaN corner. It
        // also shows that later additions still get finite offsets.
        add_cube(scene, 5.0f);
        EXPECT_TRUE(std::isfinite(scene.bounds_max.x) && std::isfinite(scene.bounds_min.x));
        EXPECT_GT(covered_pixels(scene), 40u) << c.x;
        // The coarse path is drawn as well, so that both ways of rendering have to cope with the
        // NaN vertex.
        EXPECT_GT(covered_pixels(scene, true), 40u) << c.x;
    }

    // Polylines through a bad point: the point is left out, the others count.
    ViewerScene lines;
    const std::vector<float> pts{nan, 0, 0, 2, 0, 0, 2, 3, 0};
    ASSERT_TRUE(scene_add_polylines(lines, pts, std::vector<std::uint32_t>{3}, nullptr, 0));
    ASSERT_TRUE(lines.origin.has_value());
    EXPECT_EQ(lines.origin->x, 2.0);
    // The origin is (2, 0, 0), so the two good points are stored as (0, 0, 0) and (0, 3, 0).
    expect_vec(lines.bounds_min, 0, 0, 0);
    expect_vec(lines.bounds_max, 0, 3, 0);
}

TEST(ViewerScene, ProxyLeavesNonFinitePointsOut) {
    // A dense grid with one NaN vertex: the proxy has no cluster of NaN and no triangle
    // pointing past its vertices.
    ViewerScene scene;
    std::vector<float> pos;
    std::vector<std::uint32_t> idx;
    const std::uint32_t n = 200;
    for (std::uint32_t y = 0; y <= n; ++y) {
        for (std::uint32_t x = 0; x <= n; ++x) pos.insert(pos.end(), {float(x) / n, float(y) / n, 0.0f});
    }
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::uint32_t a = y * (n + 1) + x;
            // a + n + 1 is the vertex one row on from a. Both triangles of a square share the
            // diagonal from a + 1 to a + n + 1.
            idx.insert(idx.end(), {a, a + 1, a + n + 1, a + 1, a + n + 2, a + n + 1});
        }
    }
    // Vertex 500 is column 98 of row 2 (2 * 201 + 98), inside the grid, so six triangles use it.
    pos[3 * 500] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, idx, nullptr, 0));
    // Vertices are 1 / 200 = 0.005 apart, so a cell of 0.02 spans about four of them each way, and
    // the triangles shrink enough for a proxy to be kept.
    const auto proxy = build_proxy_scene(scene, 0.02f);
    ASSERT_NE(proxy, nullptr);
    for (const Vec3f& p : proxy->positions) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << p.x;
    for (const auto& t : proxy->triangles) {
        // A vertex left out of the clusters must take its triangles with it, or they would keep an
        // index that names no proxy vertex.
        for (const std::uint32_t v : t) EXPECT_LT(v, proxy->positions.size());
    }
}

TEST(ViewerScene, AddingDiscardsTheProxy) {
    ViewerScene scene;
    const std::vector<float> pos{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<std::uint32_t> idx{0, 1, 2};
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, idx, nullptr, 0));
    (void)scene_proxy(scene, 1.0f);
    // built records that the proxy was asked for, whether or not one was worth keeping, so the
    // result itself does not matter here.
    EXPECT_TRUE(scene.proxy.built);
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, std::vector<std::uint32_t>{0, 1}, nullptr, 0));
    EXPECT_TRUE(scene.proxy.built);  // nothing was added
    // Unlike a mesh without triangles, a polyline call clears the slot even when it is given no
    // points.
    ASSERT_TRUE(scene_add_polylines(scene, {}, {}, nullptr, 0));
    EXPECT_FALSE(scene.proxy.built);
}

}  // namespace
}  // namespace quillmont::viewer
