#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corpus_files.hpp"
#include "quillmont-brep-file/brep_scene.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::brep_file {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One triangle face (a stored triangulation, no surface) used twice by a compound: as it is,
// and under a location that mirrors x.
const std::string kMirroredFaces =
    "CASCADE Topology V1\n"
    "Locations 1\n1 -1 0 0 0 0 1 0 0 0 0 1 0\n"
    "Triangulations 1\n3 1 0 0\n0 0 0 1 0 0 0 1 0\n1 2 3\n"
    "TShapes 2\n"
    "Fa\n0 1e-07 0 0\n2 1\n0111000\n*\n"
    "Co\n0101000\n+2 0 +2 1 *\n"
    "+1 0\n";

TEST(BrepScene, NodesNamesAndAttributes) {
    auto scene = import_brep_text(bytes_of(kMirroredFaces));
    ASSERT_TRUE(scene) << core_error_display(scene.error());
    ASSERT_EQ(scene->nodes.size(), 3u);
    EXPECT_EQ(scene->roots, (std::vector<std::uint64_t>{0}));
    const SceneNode& compound = scene->nodes[0];
    EXPECT_EQ(compound.name, "compound #1");
    EXPECT_EQ(compound.id, "1");
    EXPECT_EQ(compound.kind, "compound");
    EXPECT_EQ(compound.children, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_FALSE(compound.has_geometry);
    // The one face record counts once, however many uses reach it.
    ASSERT_EQ(compound.attributes.size(), 1u);
    EXPECT_EQ(compound.attributes[0].first, "faces");
    EXPECT_EQ(attribute_value_display(compound.attributes[0].second), "1");
    for (std::size_t i : {1, 2}) {
        EXPECT_EQ(scene->nodes[i].name, "face #0");
        EXPECT_EQ(scene->nodes[i].parent, std::optional<std::uint64_t>(0));
        EXPECT_TRUE(scene->nodes[i].has_geometry);
        EXPECT_EQ(scene->nodes[i].transform, Transform::identity());
    }
    ASSERT_EQ(scene->metadata.size(), 1u);
    EXPECT_EQ(scene->metadata[0].first, "Schema");
    EXPECT_EQ(attribute_value_display(scene->metadata[0].second), "CASCADE Topology V1");
    EXPECT_EQ(scene->source->generator(1), "brep");
    EXPECT_EQ(scene->source->triangle_estimate(2), std::optional<std::uint64_t>(1));
    EXPECT_FALSE(scene->source->brep(1).has_value());
}

TEST(BrepScene, MirroredTriangulationKeepsItsWindingOutward) {
    auto scene = import_brep_text(bytes_of(kMirroredFaces));
    ASSERT_TRUE(scene);
    const Mesh* plain = scene->source->mesh(1);
    const Mesh* mirrored = scene->source->mesh(2);
    ASSERT_TRUE(plain && mirrored);
    EXPECT_EQ(plain->indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(mirrored->positions[1], (Vec3{-1.0, 0.0, 0.0}));
    // Two corners swap, so the mirrored triangle still faces +z, and so do its normals.
    EXPECT_EQ(mirrored->indices, (std::vector<std::uint32_t>{0, 2, 1}));
    ASSERT_EQ(mirrored->normals.size(), 3u);
    for (const Vec3& n : mirrored->normals) EXPECT_GT(n.z, 0.99);
    for (const Vec3& n : plain->normals) EXPECT_GT(n.z, 0.99);
    // Each crease of the open triangle is a two-point polyline.
    const auto* edges = scene->source->edge_polylines(1);
    ASSERT_TRUE(edges);
    for (const Polyline& p : *edges) EXPECT_EQ(p.size(), 2u);
}

TEST(BrepScene, StoredNormalsFollowTheSurfaceUnderAScalingLocation) {
    // The triangle lies in the plane x + z = 0 with its stored normals along (1, 0, 1); the
    // location doubles x, which turns the plane into x / 2 + z = 0.
    const std::string text =
        "CASCADE Topology V3\n"
        "Locations 1\n1 2 0 0 0 0 1 0 0 0 0 1 0\n"
        "Triangulations 1\n3 1 0 1 0\n0 0 0 1 0 -1 0 1 0\n1 2 3\n"
        "0.7071067811865476 0 0.7071067811865476 0.7071067811865476 0 0.7071067811865476 "
        "0.7071067811865476 0 0.7071067811865476\n"
        "TShapes 2\n"
        "Fa\n0 1e-07 0 0\n2 1\n0111000\n*\n"
        "Co\n0101000\n+2 1 *\n"
        "+1 0\n";
    auto scene = import_brep_text(bytes_of(text));
    ASSERT_TRUE(scene) << core_error_display(scene.error());
    const Mesh* mesh = scene->source->mesh(1);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->normals.size(), 3u);
    const Vec3 expected = Vec3{0.5, 0.0, 1.0} / std::sqrt(1.25);
    for (const Vec3& n : mesh->normals) {
        EXPECT_NEAR(n.x, expected.x, 1e-12);
        EXPECT_NEAR(n.y, 0.0, 1e-12);
        EXPECT_NEAR(n.z, expected.z, 1e-12);
    }
    EXPECT_EQ(mesh->positions[1], (Vec3{2.0, 0.0, -1.0}));
}

TEST(BrepScene, CircularEdgesFlattenRelativeToTheBody) {
    // A disc of radius 20 bounded by one circular edge.
    const std::string text =
        "CASCADE Topology V1\n"
        "Curves 1\n2 0 0 0 0 0 1 1 0 0 0 1 0 20\n"
        "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"
        "TShapes 4\n"
        "Ve\n1e-07\n20 0 0\n0 0\n\n0101101\n*\n"
        "Ed\n 1e-07 1 1 0\n1  1 0 0 6.283185307179586\n0\n\n0101000\n+4 0 -4 0 *\n"
        "Wi\n\n0101100\n+3 0 *\n"
        "Fa\n0  1e-07 1 0\n\n1111000\n+2 0 *\n"
        "+1 0\n";
    auto parsed = parse_brep_document(text);
    ASSERT_TRUE(parsed) << parsed.error();
    auto document = std::make_shared<const BrepDocument>(std::move(*parsed));
    const std::size_t face = document->root->shape;
    auto segments_at = [&](double size) {
        BodyMeshSettings settings;
        settings.size = size;
        settings.shape = face;
        return body_mesh_builder(document, nullptr, nullptr, settings, Transform::translation({0, 0, 5}))().edge_beziers;
    };
    // The same edge is flattened finer on a small body than on a large one: the chord error is
    // a fixed share of the body's size, not a fixed length.
    const auto fine = segments_at(20.0);
    const auto coarse = segments_at(20000.0);
    ASSERT_FALSE(coarse.empty());
    EXPECT_GT(fine.size(), 4 * coarse.size());
    for (const BezierSegment& s : fine) {
        EXPECT_NEAR(std::hypot(s.poles[0].x, s.poles[0].y), 20.0, 1e-9);
        EXPECT_EQ(s.poles[0].z, 5.0);  // placed
    }
    // And the reader passes the body's own size: a node of the scene carries the fine form.
    auto scene = import_brep_text(bytes_of(text));
    ASSERT_TRUE(scene);
    const auto* edges = scene->source->edge_beziers(0);
    ASSERT_TRUE(edges);
    EXPECT_GT(edges->size(), 4 * coarse.size());
}

// The disc of radius 20 on z = 0 used by a compound under location 1.
std::string placed_disc(const std::string& location) {
    return "CASCADE Topology V1\n"
           "Locations 1\n1 " + location + "\n"
           "Curves 1\n2 0 0 0 0 0 1 1 0 0 0 1 0 20\n"
           "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"
           "TShapes 5\n"
           "Ve\n1e-07\n20 0 0\n0 0\n\n0101101\n*\n"
           "Ed\n 1e-07 1 1 0\n1  1 0 0 6.283185307179586\n0\n\n0101000\n+5 0 -5 0 *\n"
           "Wi\n\n0101100\n+4 0 *\n"
           "Fa\n0  1e-07 1 0\n\n1111000\n+3 0 *\n"
           "Co\n0101000\n+2 1 *\n"
           "+1 0\n";
}

TEST(BrepScene, APlacedBodyIsCopiedOnceForAllAskers) {
    // The disc of the test above, used by a compound under a translation.
    const std::string text = placed_disc("1 0 0 3 0 1 0 0 0 0 1 0");
    auto scene = import_brep_text(bytes_of(text));
    ASSERT_TRUE(scene) << core_error_display(scene.error());
    ASSERT_EQ(scene->nodes.size(), 2u);
    ASSERT_TRUE(scene->nodes[1].has_geometry);
    std::optional<SceneBrep> a, b;
    std::thread first([&] { a = scene->source->brep(1); });
    std::thread second([&] { b = scene->source->brep(1); });
    first.join();
    second.join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->body(), b->body());
    EXPECT_EQ(scene->source->brep(1)->body(), a->body());
    // The copy is placed: its box moved by the translation.
    const SharedBrep placed = shared_brep_of(*a);
    ASSERT_TRUE(placed);
    const auto* edges = scene->source->edge_beziers(1);
    ASSERT_TRUE(edges && !edges->empty());
    EXPECT_NEAR(edges->front().poles[0].x, 23.0, 1e-9);
}

TEST(BrepScene, Refusals) {
    const std::string bad = std::string("\xFF") + kMirroredFaces;
    auto not_text = import_brep_text(bytes_of(bad));
    ASSERT_FALSE(not_text);
    EXPECT_EQ(core_error_display(not_text.error()),
              "parsing error: not text, so not a .brep file: invalid utf-8 sequence of 1 bytes from index 0");
    std::string no_root = kMirroredFaces.substr(0, kMirroredFaces.size() - 5);
    auto rootless = import_brep_text(bytes_of(no_root));
    ASSERT_FALSE(rootless);
    EXPECT_EQ(core_error_display(rootless.error()), "parsing error: no root shape in this file");
    // A root naming no record: an empty scene, not an error.
    std::string past = kMirroredFaces.substr(0, kMirroredFaces.size() - 5) + "+0 0\n";
    auto empty = import_brep_text(bytes_of(past));
    ASSERT_TRUE(empty) << core_error_display(empty.error());
    EXPECT_TRUE(empty->nodes.empty() && empty->roots.empty());
    EXPECT_EQ(empty->metadata.size(), 1u);
}

double mesh_area_along(const Mesh& mesh, const Vec3& axis) {
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Vec3& a = mesh.positions[mesh.indices[t]];
        const Vec3 n = cross(mesh.positions[mesh.indices[t + 1]] - a, mesh.positions[mesh.indices[t + 2]] - a);
        area += 0.5 * dot(n, axis);
    }
    return area;
}

TEST(BrepScene, BodyNodesAreMeshedAtTheReadersRuleAndPlaced) {
    struct Case {
        const char* what;
        std::string location;
        Vec3 offset;
        double facing;  // z of the disc's outward side after the placement
    };
    const Case cases[] = {
        {"translated", "1 0 0 3 0 1 0 0 0 0 1 0", {3, 0, 0}, 1.0},
        {"mirrored in x", "-1 0 0 0 0 1 0 0 0 0 1 0", {0, 0, 0}, 1.0},
        {"turned over", "1 0 0 0 0 -1 0 0 0 0 -1 7", {0, 0, 7}, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = import_brep_text(bytes_of(placed_disc(c.location)));
        ASSERT_TRUE(scene) << core_error_display(scene.error());
        ASSERT_TRUE(scene->nodes[1].has_geometry);
        // An estimate before meshing, the mesh's own count after.
        const auto estimate = scene->source->triangle_estimate(1);
        ASSERT_TRUE(estimate && *estimate > 0);
        EXPECT_FALSE(scene->source->is_meshed(1));
        const Mesh* mesh = scene->source->mesh(1);
        ASSERT_TRUE(mesh && !mesh->indices.empty());
        EXPECT_EQ(scene->source->triangle_estimate(1), mesh->indices.size() / 3);
        // Chord error 20 x 2 / 217 at most: the polygon's area is within that band of the disc.
        const double tol = 40.0 / 217.0;
        const double area = mesh_area_along(*mesh, {0, 0, c.facing});
        EXPECT_LT(area, kPi * 400.0);
        EXPECT_GT(area, kPi * (20.0 - tol) * (20.0 - tol));
        ASSERT_EQ(mesh->normals.size(), mesh->positions.size());
        for (const Vec3& n : mesh->normals) EXPECT_NEAR(n.z, c.facing, 1e-9);
        for (const Vec3& p : mesh->positions) {
            EXPECT_NEAR(p.z, c.offset.z, 1e-9);
            EXPECT_LE(std::hypot(p.x - c.offset.x, p.y - c.offset.y), 20.0 + 1e-9);
        }
        // The mesher's shared edge polylines come placed too, and so do the curve segments.
        const auto* lines = scene->source->edge_polylines(1);
        ASSERT_TRUE(lines && !lines->empty());
        for (const Polyline& line : *lines) {
            for (const Vec3& p : line) EXPECT_NEAR(std::hypot(p.x - c.offset.x, p.y - c.offset.y), 20.0, 1e-6);
        }
        EXPECT_TRUE(scene->source->geometry_diagnostics().empty());
        // A flat face has no isocurves.
        const auto* iso = scene->source->isocurve_beziers(1);
        ASSERT_TRUE(iso);
        EXPECT_TRUE(iso->empty());
    }
}

TEST(BrepScene, PlacementsOfOneBodyShareItsMesh) {
    // The disc used twice by the compound: moved by 3 in x, and by 5 in y.
    std::string text = placed_disc("1 0 0 3 0 1 0 0 0 0 1 0");
    text.replace(text.find("Locations 1\n"), 12, "Locations 2\n1 1 0 0 0 0 1 0 5 0 0 1 0\n");
    text.replace(text.find("+2 1 *"), 6, "+2 1 +2 2 *");
    auto scene = import_brep_text(bytes_of(text));
    ASSERT_TRUE(scene) << core_error_display(scene.error());
    ASSERT_EQ(scene->nodes.size(), 3u);
    for (int round = 0; round < 2; ++round) {
        const Mesh* a = nullptr;
        const Mesh* b = nullptr;
        std::thread first([&] { a = scene->source->mesh(1); });
        std::thread second([&] { b = scene->source->mesh(2); });
        first.join();
        second.join();
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->indices, b->indices);
        ASSERT_EQ(a->positions.size(), b->positions.size());
        // Locations compose in file order: the first use is the second location's offset.
        for (std::size_t k = 0; k < a->positions.size(); ++k) {
            const Vec3 d = a->positions[k] - b->positions[k];
            EXPECT_NEAR(std::abs(d.x), 3.0, 1e-12);
            EXPECT_NEAR(std::abs(d.y), 5.0, 1e-12);
        }
        // Forgotten meshes are made again alike.
        scene->source->forget_all();
    }
}

TEST(BrepScene, AClosedBodyMeshesEveryFaceWhenOneStoresNoTriangulation) {
    // A closed shell of two uses of the disc's wire: one face stores a triangle, the other does
    // not. Shown apart, the triangle would leave the shell's mesh open along the whole circle.
    const std::string text =
        "CASCADE Topology V1\n"
        "Curves 1\n2 0 0 0 0 0 1 1 0 0 0 1 0 20\n"
        "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"
        "Triangulations 1\n3 1 0 0\n0 0 0 1 0 0 0 1 0\n1 2 3\n"
        "TShapes 6\n"
        "Ve\n1e-07\n20 0 0\n0 0\n\n0101101\n*\n"
        "Ed\n 1e-07 1 1 0\n1  1 0 0 6.283185307179586\n0\n\n0101000\n+6 0 -6 0 *\n"
        "Wi\n\n0101100\n+5 0 *\n"
        "Fa\n0  1e-07 1 0\n2 1\n1111000\n+4 0 *\n"
        "Fa\n0  1e-07 1 0\n\n1111000\n+4 0 *\n"
        "Sh\n0101000\n+3 0 +2 0 *\n"
        "+1 0\n";
    auto scene = import_brep_text(bytes_of(text));
    ASSERT_TRUE(scene) << core_error_display(scene.error());
    ASSERT_EQ(scene->nodes.size(), 3u);
    auto body = scene->source->brep(0);
    ASSERT_TRUE(body);
    EXPECT_EQ(shared_brep_of(*body)->faces.size(), 2u);  // the handed-off body is whole
    EXPECT_EQ(scene->source->mesh(1), nullptr);
    EXPECT_EQ(scene->source->mesh(2), nullptr);
    const Mesh* shell = scene->source->mesh(0);
    ASSERT_TRUE(shell);
    // Two discs' worth of triangles, facing either way.
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < shell->indices.size(); t += 3) {
        const Vec3& a = shell->positions[shell->indices[t]];
        area += 0.5 * length(cross(shell->positions[shell->indices[t + 1]] - a,
                                   shell->positions[shell->indices[t + 2]] - a));
    }
    EXPECT_GT(area, 0.95 * 2.0 * kPi * 400.0);
    EXPECT_LT(area, 1.05 * 2.0 * kPi * 400.0);
    EXPECT_NEAR(mesh_area_along(*shell, {0, 0, 1}), 0.0, 1e-6 * area);
}

// The mesh area of every node, each under its placement.
double scene_mesh_area(const Scene& scene) {
    double area = 0.0;
    for (std::uint64_t i = 0; i < scene.nodes.size(); ++i) {
        const Mesh* mesh = scene.source->mesh(i);
        if (mesh == nullptr) continue;
        for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
            const Vec3& a = mesh->positions[mesh->indices[t]];
            const Vec3& b = mesh->positions[mesh->indices[t + 1]];
            const Vec3& c = mesh->positions[mesh->indices[t + 2]];
            area += 0.5 * length(cross(b - a, c - a));
        }
    }
    return area;
}

TEST(BrepScene, StoredTriangulationsCoarserThanTheChordToleranceAreMeshedAgain) {
    // Each face stores a triangulation, or rims on it, recorded at a deflection far above the
    // body's chord tolerance (6, 3 and 5 against 0.37, 0.35 and 0.28): the faces are meshed
    // from their surfaces, whose chords at that tolerance come within 1% of the exact areas;
    // the stored triangles fall 8.0%, 4.8% and 3.8% short.
    struct Case {
        const char* file;
        double area;  // Open CASCADE's, of the exact surfaces
    };
    const Case cases[] = {
        {"coarse-stored-sphere.brep", 20106.19},
        {"coarse-stored-torus.brep", 9474.82},
        {"coarse-stored-cylinder.brep", 13351.77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = std::filesystem::path(QUILLMONT_CORPUS_DIR) / ".." / "fixtures" / c.file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixtures absent";
        auto scene = import_brep_text(bytes_of(testing::read_file_bytes(path)));
        ASSERT_TRUE(scene) << core_error_display(scene.error());
        EXPECT_NEAR(scene_mesh_area(*scene), c.area, c.area * 0.01);
    }
}

// Numbers past the range of doubles: a knot of the corpus face's B-spline surface at -inf, a
// stored triangulation's node at -inf, a location whose row holds 1e308 (finite, but the
// placed points overflow). Each is named, and no mesh point that is not finite is handed out.
TEST(BrepScene, NumbersPastTheRangeEndInADiagnosticAndReachNoMesh) {
    std::string knot;
    const auto face = testing::brep_corpus_dir() / "occt-data" / "bug24145_face.brep";
    if (std::filesystem::exists(face)) {
        knot = testing::read_file_bytes(face);
        const std::size_t surfaces = knot.find("Surfaces 1");
        const std::size_t at = knot.find("\n0 3\n1 3\n", surfaces);
        ASSERT_NE(at, std::string::npos);
        knot.replace(at, 4, "\n-inf 3");
    }
    std::string node = kMirroredFaces;
    node.replace(node.find("0 0 0 1 0 0 0 1 0"), 17, "0 0 0 1 0 0 0 -inf 0");
    std::string row = kMirroredFaces;
    row.replace(row.find("1 -1 0 0 0 0 1 0 0 0 0 1 0"), 26, "1 1e308 1e308 0 1e308 0 1 0 0 0 0 1 0");
    struct Case {
        const char* name;
        const std::string* text;
        const char* said;  // in a diagnostic
    };
    const Case cases[] = {
        {"knot", &knot, "surface holding a number that is not finite"},
        {"triangulation node", &node, "stored triangulation 1: 1 of its 3 mesh points are not finite"},
        {"location row", &row, "stored triangulation 1: 2 of its 3 mesh points are not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text->empty()) continue;  // no corpus
        auto scene = import_brep_text(bytes_of(*c.text));
        ASSERT_TRUE(scene) << core_error_display(scene.error());
        for (std::size_t i = 0; i < scene->nodes.size(); ++i) {
            const Mesh* mesh = scene->source->mesh(i);
            if (mesh == nullptr) continue;
            for (const Vec3& p : mesh->positions)
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << "node " << i;
        }
        const auto said = scene->source->geometry_diagnostics();
        EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                                [&](const std::string& d) { return d.find(c.said) != std::string::npos; }))
            << (said.empty() ? std::string("no diagnostic") : said.front());
    }
}

TEST(BrepScene, AFaceThatGivesNoTrianglesIsNamed) {
    const auto path = testing::brep_corpus_dir() / "occt-data" / "bug26558_s.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
    const std::string text = testing::read_file_bytes(path);
    auto scene = import_brep_text(bytes_of(text));
    ASSERT_TRUE(scene);
    EXPECT_TRUE(scene->source->geometry_diagnostics().empty());  // nothing is meshed yet
    EXPECT_EQ(scene->source->mesh(0), nullptr);
    // The mesher names why; the provider's own fallback text is for a face it does not.
    EXPECT_EQ(scene->source->geometry_diagnostics(),
              (std::vector<std::string>{"node 0 (face #3): face #3: the face spans 4e+100, more than 1e+09 times "
                                        "the tolerance 0.137: its boundary runs far off the body; not meshed"}));
    // Forgetting the mesh forgets what its build said.
    scene->source->forget_all();
    EXPECT_TRUE(scene->source->geometry_diagnostics().empty());
}

TEST(BrepScene, IsocurvesOfACurvedBodyLieInItsBox) {
    const auto path = testing::brep_corpus_dir() / "occt-data" / "shading_094.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
    const std::string text = testing::read_file_bytes(path);
    auto scene = import_brep_text(bytes_of(text));
    ASSERT_TRUE(scene);
    ASSERT_TRUE(scene->nodes[0].has_geometry);
    const auto* iso = scene->source->isocurve_beziers(0);
    ASSERT_TRUE(iso && !iso->empty());
    const Mesh* mesh = scene->source->mesh(0);
    ASSERT_TRUE(mesh);
    Vec3 lo{1e300, 1e300, 1e300}, hi = -lo;
    for (const Vec3& p : mesh->positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const double slack = 1e-2 * length(hi - lo);
    for (const BezierSegment& s : *iso) {
        for (const Vec3& p : {s.poles[0], s.poles[3]}) {
            EXPECT_TRUE(p.x > lo.x - slack && p.y > lo.y - slack && p.z > lo.z - slack && p.x < hi.x + slack &&
                        p.y < hi.y + slack && p.z < hi.z + slack);
        }
    }
}

TEST(BrepScene, BodiesAreSharedAndTheirUnmeshedFacesReported) {
    const auto path = testing::brep_corpus_dir() / "occt-data" / "OCC25820-Translation_1.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
    const std::string text = testing::read_file_bytes(path);
    auto scene = import_brep_text(bytes_of(text));
    ASSERT_TRUE(scene);
    ASSERT_TRUE(scene->nodes[0].has_geometry);
    auto a = scene->source->brep(0);
    auto b = scene->source->brep(0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->type(), trimmed_brep_scene_type());
    // At the identity placement every call hands out the body the read converted.
    EXPECT_EQ(a->body(), b->body());
    EXPECT_TRUE(shared_brep_of(*a));
    // Every face of the solid stores a triangulation and is a node of its own, which shows it:
    // the solid meshes nothing itself.
    EXPECT_EQ(scene->source->mesh(0), nullptr);
    EXPECT_TRUE(scene->source->edge_beziers(0) && !scene->source->edge_beziers(0)->empty());
    const auto diagnostics = scene->source->geometry_diagnostics();
    for (const std::string& d : diagnostics) EXPECT_EQ(d.rfind("node ", 0), 0u) << d;
}

}  // namespace
}  // namespace quillmont::brep_file
