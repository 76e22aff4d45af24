#include <gtest/gtest.h>

#include <algorithm>

#include "quillmont-brep/scene_brep.hpp"
#include "quillmont/scene/accessors.hpp"
#include "quillmont-iges/geometry/faces.hpp"
#include "quillmont-iges/lib/providers.hpp"
#include "quillmont-iges/lib/reader.hpp"
#include "quillmont-iges/tests/iges_text.hpp"

namespace quillmont::iges {
namespace {

using testing::IgesBuilder;
using testing::parse;

double area(const Mesh& mesh) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Vec3& a = mesh.positions[mesh.indices[i]];
        sum += 0.5 * length(cross(mesh.positions[mesh.indices[i + 1]] - a,
                                  mesh.positions[mesh.indices[i + 2]] - a));
    }
    return sum;
}

TEST(IgesProviders, GridMeshesOfBsplineSurfaces) {
    IgesBuilder b;
    b.add(128, testing::square_surface(10.0));
    b.add(128, testing::square_surface(10.0), "01000000");  // blanked
    const std::uint64_t move = b.add(124, "1.,0.,0.,10.,0.,1.,0.,0.,0.,0.,1.,0.;");
    const std::uint64_t scale = b.add(124, "2.,0.,0.,0.,0.,2.,0.,0.,0.,0.,2.,0.;");
    b.add(128, testing::square_surface(10.0), "00000000", move);
    b.add(128, testing::square_surface(10.0), "00000000", scale);
    b.add(128, "1,1,1;");
    const IgesFile file = parse(b.text());
    const IgesCurveSettings settings;
    const auto mesh = mesh_iges_surface(file, file.entities[0], settings);
    ASSERT_TRUE(mesh.has_value());
    // 17 lines each way, u-major.
    EXPECT_EQ(mesh->positions.size(), 17u * 17u);
    EXPECT_EQ(mesh->indices.size(), 3u * 2u * 16u * 16u);
    EXPECT_EQ((std::vector<std::uint32_t>(mesh->indices.begin(), mesh->indices.begin() + 6)),
              (std::vector<std::uint32_t>{0, 17, 1, 1, 17, 18}));
    EXPECT_NEAR(area(*mesh), 100.0, 1e-9);
    EXPECT_EQ(iges_surface_triangle_estimate(file, file.entities[0], settings), 512u);

    EXPECT_FALSE(mesh_iges_surface(file, file.entities[1], settings).has_value());
    EXPECT_FALSE(iges_surface_triangle_estimate(file, file.entities[1], settings).has_value());
    EXPECT_FALSE(build_iges_surface_brep(file, file.entities[1], settings).has_value());

    const auto moved = mesh_iges_surface(file, file.entities[4], settings);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->positions[0], (Vec3{10, 0, 0}));
    EXPECT_EQ(moved->normals[0], mesh->normals[0]);
    const auto scaled = mesh_iges_surface(file, file.entities[5], settings);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_NEAR(length(scaled->normals[0]), 2.0, 1e-12);  // the linear part, not renormalised
    EXPECT_FALSE(mesh_iges_surface(file, file.entities[6], settings).has_value());
}

// The tolerance of a face comes from the face, not from the maximum coordinate the file
// claims: an 18-unit square in a file claiming 10,000 meshes at 0.018, not at 10.
TEST(IgesProviders, FaceToleranceFollowsTheFaceSize) {
    IgesBuilder b;
    const std::uint64_t plane = b.add(108, "0.,0.,1.,0.;");
    const std::uint64_t outline =
        b.add(106, "1,5,0.,0.,0.,18.,0.,18.,18.,0.,18.,0.,0.;", "00000000", 0, 11);
    b.add(144, fmt::format("{},1,0,{};", plane, outline));
    const std::string claims = "1H,,1H;," + std::string(17, ',') + "10000.;";
    const IgesFile file = parse(b.text(claims));
    ASSERT_EQ(file.global.maximum_coordinate, 10000.0);
    const IgesCurveSettings settings;
    const auto face = read_iges_trimmed_surface(file, file.entities[2], settings);
    ASSERT_TRUE(face.has_value());
    const double size = iges_face_size(face->base, face->outer, iges_file_scale(file));
    EXPECT_EQ(size, 18.0);
    const auto mesh = mesh_iges_surface(file, file.entities[2], settings);
    ASSERT_TRUE(mesh.has_value());
    EXPECT_NEAR(area(*mesh), 18.0 * 18.0, 1e-9);
    // A bulge inside the boundary counts: the middle pole of a biquadratic patch 10 wide lifts
    // its centre by 25.
    std::string net;
    for (int iv = 0; iv < 3; ++iv)
        for (int iu = 0; iu < 3; ++iu)
            net += fmt::format("{}.,{}.,{}.,", 5 * iu, 5 * iv, iu == 1 && iv == 1 ? 100 : 0);
    IgesBuilder bulge;
    bulge.add(128, "2,2,2,2,0,0,1,0,0,0.,0.,0.,1.,1.,1.,0.,0.,0.,1.,1.,1.,1,1,1,1,1,1,1,1,1," +
                       net + "0.,1.,0.,1.;");
    const IgesFile bulging = parse(bulge.text());
    const auto patch = read_iges_nurbs_surface(bulging.entities[0]);
    ASSERT_TRUE(patch.has_value());
    const IgesBaseSurface base{Surface{Surface::Nurbs{*patch}}};
    EXPECT_NEAR(iges_face_size(base, *base_surface_domain_polygon(base), 1.0), 25.0, 1e-9);
    // A face without extent of its own falls back to the file's scale.
    EXPECT_EQ(iges_face_size(face->base, {{1, 1}, {1, 1}, {1, 1}}, 7.0), 7.0);
}

// A surface swept along y whose middle piece in v bends through hundreds of units over a
// parameter interval of 1, beside pieces whose intervals match their lengths; the loop runs
// across that piece on a slant, as a writer's trimming curves do. Meshed in the parameters as
// written, triangles reaching across the piece fold and the area came out far too large.
TEST(IgesProviders, PieceOfDisproportionateIntervalMeshesToItsArea) {
    IgesBuilder b;
    // Degree 1 in u (y from 0 to 10), degree 2 in v over [0, 10], [10, 11] and [11, 21].
    const Vec3 profile[] = {{0, 0, 0},     {0, 0, 150},   {0, 0, 300},  {0, 0, 800},
                            {500, 0, 800}, {620, 0, 800}, {740, 0, 800}};
    const double weights[] = {1, 1, 1, 0.8, 1, 1, 1};
    std::string w, net;
    for (int iv = 0; iv < 7; ++iv) {
        for (int iu = 0; iu < 2; ++iu) {
            w += fmt::format("{},", weights[iv]);
            net += fmt::format("{},{},{},", profile[iv].x, 200.0 * iu, profile[iv].z);
        }
    }
    const std::uint64_t surface = b.add(
        128, "1,6,1,2,0,0,0,0,0,0.,0.,200.,200.,0.,0.,0.,300.,300.,301.,301.,540.,540.,540.," + w +
                 net + "0.,200.,0.,540.;");
    std::vector<Point2> ring{{0, 0}, {60, 0}, {60, 300}};
    for (int i = 1; i < 10; ++i) ring.push_back({60 + 6.0 * i, 300 + 0.1 * i});
    ring.insert(ring.end(), {{120, 301}, {120, 540}, {60, 540}, {60, 301}});
    for (int i = 9; i > 0; --i) ring.push_back({6.0 * i, 300 + 0.1 * i});
    ring.push_back({0, 300});
    ring.push_back(ring.front());
    std::string points = fmt::format("1,{},0.,", ring.size());
    for (const Point2& q : ring) points += fmt::format("{},{},", q.x, q.y);
    points.back() = ';';
    const std::uint64_t outline = b.add(106, points, "00000000", 0, 11);
    const std::uint64_t on_surface = b.add(142, fmt::format("0,{},{},0,1;", surface, outline));
    b.add(144, fmt::format("{},1,0,{};", surface, on_surface));
    const IgesFile file = parse(b.text());
    const IgesCurveSettings settings;
    const auto mesh = mesh_iges_surface(file, file.entities[3], settings);
    ASSERT_TRUE(mesh.has_value());
    // Swept along y, the face's area is its loop's with v measured along the profile: two
    // straight strips 60 wide, and the slanted band 60 wide across the bent piece.
    const auto base = read_iges_nurbs_surface(file.entities[0]);
    ASSERT_TRUE(base.has_value());
    double bend = 0.0;
    for (int i = 0; i < 100000; ++i)
        bend += length(nurbs_surface_point(*base, 0, 300 + (i + 1) * 1e-5) -
                       nurbs_surface_point(*base, 0, 300 + i * 1e-5));
    EXPECT_GT(bend, 600.0);
    const double expected = 60.0 * (300.0 + 239.0 + bend);
    EXPECT_NEAR(area(*mesh), expected, 0.01 * expected);
}

TEST(IgesProviders, SceneNodesOfSurfaces) {
    IgesBuilder b;
    b.add(128, testing::square_surface(2.0));
    b.add(128, testing::square_surface(2.0), "01000000");
    const std::string text = b.text();
    auto scene =
        import_iges(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(scene.has_value());
    ASSERT_EQ(scene->nodes.size(), 2u);
    EXPECT_TRUE(scene->nodes[0].has_geometry);
    // Blanked: an invisible node that claims no geometry, and says so.
    EXPECT_FALSE(scene->nodes[1].has_geometry);
    EXPECT_FALSE(scene->nodes[1].visible);
    EXPECT_EQ(scene->diagnostics,
              (std::vector<std::string>{
                  "entity 3 (rational B-spline surface) is blanked; it is kept without geometry"}));
    EXPECT_EQ(scene->source->generator(0), "brep");
    EXPECT_EQ(scene->source->triangle_estimate(0), 2u * 16u * 16u);
    const Mesh* mesh = scene->source->mesh(0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(mesh->indices.empty());
    const Mesh* blank = scene->source->mesh(1);
    EXPECT_TRUE(blank == nullptr || blank->indices.empty());
    EXPECT_FALSE(scene->source->triangle_estimate(1).has_value());
    EXPECT_FALSE(scene->source->brep(1).has_value());

    // The body is built once and handed out again.
    const auto first = scene->source->brep(0);
    const auto second = scene->source->brep(0);
    ASSERT_TRUE(first.has_value() && second.has_value());
    const SharedBrep a = shared_brep_of(*first), c = shared_brep_of(*second);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), c.get());
    EXPECT_EQ(a->faces.size(), 1u);
    EXPECT_EQ(a->loops.size(), 1u);
}

// What the face mesher could not make reaches the document's geometry diagnostics, by entity:
// a trimmed plane whose outline folds onto a line gives no ring and says so.
TEST(IgesProviders, FaceMesherDiagnosticsReachTheScene) {
    IgesBuilder b;
    const std::uint64_t plane = b.add(108, "0.,0.,1.,0.;");
    const std::uint64_t outline =
        b.add(106, "1,5,0.,0.,0.,18.,0.,0.,0.,18.,0.,0.,0.;", "00000000", 0, 11);
    b.add(144, fmt::format("{},1,0,{};", plane, outline));
    const std::string text = b.text();
    auto scene =
        import_iges(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(scene.has_value());
    ASSERT_FALSE(scene->nodes.empty());
    const Mesh* mesh = scene->source->mesh(scene->nodes.size() - 1);
    EXPECT_TRUE(mesh == nullptr || mesh->indices.empty());
    const std::vector<std::string> said = doc_source_geometry_diagnostics(*scene);
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "entity 5 (trimmed parametric surface): every piece (1) was refused as "
                        "degenerate: its rings enclose no area in the parameters or in space"),
              said.end());
}

}  // namespace
}  // namespace quillmont::iges
