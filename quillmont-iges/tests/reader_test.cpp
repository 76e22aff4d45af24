#include "quillmont-iges/lib/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include <fmt/format.h>

#include "quillmont-iges/tests/iges_text.hpp"
#include "quillmont/scene/accessors.hpp"

namespace quillmont::iges {
namespace {

using testing::directory_entry;
using testing::iges_file;
using testing::parameter_card;

ReadResult read_scene_text(const std::string& text) {
    return import_iges(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Directory entry of `type` pointing at parameter card `pointer`.
std::string scene_entry(std::string type, std::uint64_t pointer, std::string status,
                        std::string colour, std::string label, std::uint64_t sequence) {
    return directory_entry({type, std::to_string(pointer), "0", "0", "5", "0", "0", "0", status},
                           {type, "0", colour, "1", "3", "", "", label, "0"}, sequence);
}

std::int64_t integer_attribute(const SceneNode& node, std::string_view key) {
    for (const auto& [k, v] : node.attributes)
        if (k == key) return std::get<AttributeValue::Integer>(v.kind).value;
    ADD_FAILURE() << "no attribute " << key;
    return 0;
}

TEST(IgesReader, NodesOfIndependentEntities) {
    const std::string directory =
        scene_entry("110", 1, "00000000", "2", "EDGE", 1) +
        scene_entry("126", 2, "00010000", "0", "", 3) +       // physically dependent: no node
        scene_entry("124", 3, "00000000", "9", "", 5) +       // a matrix of its own: a node
        scene_entry("100", 4, "00000100", "0", "", 7) +       // not geometry (use 1): no node
        scene_entry("314", 5, "00000200", "0", "", 9) +       // colour definition, used by the next
        scene_entry("999", 0, "01000000", "-9", "   ", 11) +  // unknown, blanked, defined colour
        scene_entry("104", 0, "00030000", "-5", "", 13);      // logically dependent and physical
    const std::string parameters = parameter_card("110,0.,0.,0.,1.,1.,0.;", 1, 1) +
                                   parameter_card("126;", 3, 2) + parameter_card("124;", 5, 3) +
                                   parameter_card("100;", 7, 4) +
                                   parameter_card("314,50.,25.,100.;", 9, 5);
    const auto scene =
        read_scene_text(iges_file("1H,,1H;,,,,,,,,,,,,2,2HMM,,,,,,,,11;", directory, parameters));
    ASSERT_TRUE(scene.has_value()) << core_error_display(scene.error());
    ASSERT_EQ(scene->nodes.size(), 3u);
    const SceneNode& line = scene->nodes[0];
    EXPECT_EQ(line.id, "1");
    EXPECT_EQ(line.name, "EDGE");
    EXPECT_EQ(line.kind, "line");
    ASSERT_EQ(line.colors.size(), 1u);
    EXPECT_EQ(line.colors[0], (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(integer_attribute(line, "entity type"), 110);
    EXPECT_EQ(integer_attribute(line, "form"), 3);
    EXPECT_EQ(integer_attribute(line, "level"), 5);
    EXPECT_EQ(line.has_geometry, 1);
    ASSERT_NE(scene->source->curve_beziers(0), nullptr);
    EXPECT_EQ(scene->source->curve_beziers(0)->size(), 1u);
    EXPECT_EQ(scene->source->generator(0), "curve");
    const SceneNode& matrix = scene->nodes[1];
    EXPECT_EQ(matrix.name, "transformation matrix");
    EXPECT_TRUE(matrix.colors.empty());
    EXPECT_EQ(matrix.index, 1u);
    EXPECT_EQ(matrix.has_geometry, 0);
    const SceneNode& unknown = scene->nodes[2];
    EXPECT_EQ(unknown.name, "unknown");
    EXPECT_EQ(unknown.kind, "unknown");
    EXPECT_EQ(unknown.visible, 0);
    EXPECT_EQ(integer_attribute(unknown, "colour"), -9);
    ASSERT_EQ(unknown.colors.size(), 1u);
    EXPECT_EQ(unknown.colors[0], (Rgba{0.5f, 0.25f, 1.0f, 1.0f}));
    EXPECT_EQ(scene->roots, (std::vector<std::uint64_t>{0, 1, 2}));
    ASSERT_EQ(scene->metadata.size(), 1u);
    EXPECT_EQ(std::get<AttributeValue::Text>(scene->metadata[0].second.kind).value, "IGES 11 (MM)");
    EXPECT_EQ(scene->metres_per_unit, 0.001);
    EXPECT_TRUE(scene->diagnostics.empty());
    ASSERT_NE(scene->source, nullptr);
    EXPECT_EQ(scene->source->generator(1), "brep");
}

TEST(IgesReader, FailuresAreParsingErrors) {
    const auto scene = read_scene_text("not an IGES file\n");
    ASSERT_FALSE(scene.has_value());
    EXPECT_EQ(core_error_debug(scene.error()), "ParsingError(\"no IGES cards in this file\")");
    const auto bare = read_scene_text(testing::card("s", 'S', 1) + "\n");
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->nodes.empty());
    EXPECT_EQ(std::get<AttributeValue::Text>(bare->metadata[0].second.kind).value, "IGES 0 (INCH)");
}

// Entries that name themselves, name nothing, or count more than their records hold open with a
// sentence each; a surface that can give nothing does not claim geometry.
TEST(IgesReader, BrokenEntriesAreNamed) {
    struct Case {
        std::uint32_t type;
        std::string parameters;
        std::uint64_t transform;
        std::vector<std::string> diagnostics;
        bool has_geometry;
    };
    const std::vector<Case> cases = {
        {144,
         "1,0,0,0;",
         0,
         {"entity 1 (trimmed parametric surface) names itself as its base surface",
          "entity 1 (trimmed parametric surface) gives no geometry: its base surface is the "
          "entity itself"},
         false},
        {143,
         "0,9,0;",
         0,
         {"entity 1 (bounded surface) gives no geometry: its base surface pointer names no entry"},
         false},
        {128,
         "1000000000,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.;",
         0,
         {"entity 1 (rational B-spline surface) counts 1000000001 by 2 control points but its "
          "record holds only 17 values",
          "entity 1 (rational B-spline surface) gives no geometry: its counts, degrees, knots or "
          "weights do not make a B-spline surface"},
         false},
        {102,
         "1000000000,1;",
         0,
         {"entity 1 (composite curve) counts 1000000000 member curves but its record holds only "
          "2 values",
          "entity 1 (composite curve) names itself as one of its member curves"},
         false},
        {126,
         "1000000000,1,0,0,1,0,0.,0.,1.,1.;",
         0,
         {"entity 1 (rational B-spline curve) counts 1000000001 control points but its record "
          "holds only 10 values"},
         false},
        {110,
         "0.,0.,0.,1.,0.,0.;",
         1,
         {"entity 1 (line) names itself as its transformation matrix; it is not moved"},
         true},
        {110,
         "0.,0.,0.,1.,0.,0.;",
         7,
         {"entity 1 (line) names entry 7 as its transformation matrix, which is not in the "
          "directory; it is not moved"},
         true},
    };
    for (const Case& c : cases) {
        testing::IgesBuilder b;
        b.add(c.type, c.parameters, "00000000", c.transform);
        const auto scene = read_scene_text(b.text());
        ASSERT_TRUE(scene.has_value()) << c.parameters;
        ASSERT_EQ(scene->nodes.size(), 1u);
        EXPECT_EQ(scene->diagnostics, c.diagnostics) << c.parameters;
        EXPECT_EQ(scene->nodes[0].has_geometry != 0, c.has_geometry) << c.parameters;
        if (!c.has_geometry) {
            const Mesh* mesh = scene->source->mesh(0);
            EXPECT_TRUE(mesh == nullptr || mesh->indices.empty());
        }
    }
}

// A directory entry whose parameter pointer lies past every record opens with a sentence.
TEST(IgesReader, AParameterPointerPastTheRecordsIsNamed) {
    testing::IgesBuilder b;
    b.add(110, "0.,0.,0.,1.,0.,0.;");
    std::string text = b.text();
    const std::size_t entry = text.find("     110       1");
    ASSERT_NE(entry, std::string::npos);
    text.replace(entry + 8, 8, "99999999");
    const auto scene = read_scene_text(text);
    ASSERT_TRUE(scene.has_value());
    ASSERT_EQ(scene->nodes.size(), 1u);
    EXPECT_EQ(scene->diagnostics,
              (std::vector<std::string>{
                  "entity 1 (line): its parameter data pointer names no parameter record"}));
}

// Faces on a good base surface whose boundaries cannot be followed: the face names why.
TEST(IgesReader, FacesWithoutBoundariesAreNamed) {
    {
        testing::IgesBuilder b;
        b.add(128, testing::square_surface(2.0), "00010000");  // a part of the face, no node
        b.add(144, "1,1,0,3;");                                // its outer boundary is itself
        const auto scene = read_scene_text(b.text());
        ASSERT_TRUE(scene.has_value());
        ASSERT_EQ(scene->nodes.size(), 1u);
        EXPECT_FALSE(scene->nodes[0].has_geometry);
        EXPECT_EQ(scene->diagnostics,
                  (std::vector<std::string>{
                      "entity 3 (trimmed parametric surface) names itself as its outer boundary",
                      "entity 3 (trimmed parametric surface) gives no geometry: its outer "
                      "boundary is the entity itself"}));
    }
    {
        testing::IgesBuilder b;
        b.add(128, testing::square_surface(2.0), "00010000");
        b.add(110, "0.,0.,0.,1.,0.,0.;", "00010000");
        b.add(143, "0,1,1,3;");  // a line where a boundary (141) belongs
        const auto scene = read_scene_text(b.text());
        ASSERT_TRUE(scene.has_value());
        ASSERT_EQ(scene->nodes.size(), 1u);
        EXPECT_FALSE(scene->nodes[0].has_geometry);
        EXPECT_EQ(scene->diagnostics,
                  (std::vector<std::string>{"entity 5 (bounded surface) gives no geometry: none "
                                            "of its boundaries is a boundary entity"}));
    }
}

// Nodes of kinds this reader builds nothing from say so, one sentence per kind; a file whose
// nodes all give nothing, with no other sentence, says why.
TEST(IgesReader, NodesThatAreNotBuiltAreNamed) {
    {
        testing::IgesBuilder b;
        b.add(186, "3,1,0;");  // a solid of a shell that is not there
        b.add(116, "1.,2.,3.,0;");
        b.add(110, "0.,0.,0.,1.,0.,0.;");  // a line, which is drawn
        b.add(116, "4.,5.,6.,0;");
        const auto scene = read_scene_text(b.text());
        ASSERT_TRUE(scene.has_value());
        ASSERT_EQ(scene->nodes.size(), 4u);
        EXPECT_EQ(scene->diagnostics,
                  (std::vector<std::string>{
                      "entity 1 (manifold solid B-rep object) is kept without geometry: this "
                      "reader does not build entities of type 186",
                      "2 entities of type 116 (point), the first entity 3, are kept without "
                      "geometry: this reader does not build them"}));
    }
    {
        // A face marked as a part of something that is not in the file, and a subfigure
        // instance marked as other than geometry: nothing is a node that draws.
        testing::IgesBuilder b;
        b.add(124, "1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.;");
        b.add(510, "0,1,0,0;", "00010000");
        b.add(408, "0,0.,0.,0.,1.;", "00000300");
        const auto scene = read_scene_text(b.text());
        ASSERT_TRUE(scene.has_value());
        ASSERT_EQ(scene->nodes.size(), 1u);
        EXPECT_EQ(scene->diagnostics,
                  (std::vector<std::string>{
                      "no node of the file gives geometry: of its 3 entries, 1 are parts of "
                      "other entries that no node builds, 1 are marked as other than geometry "
                      "(entity use flag not 0) and 1 are nodes; among them entity 5 (singular "
                      "subfigure instance, use flag 3)"}));
    }
}

// A ring closed both ways (its first and last rows and columns of poles equal): a square
// section swept round a square path, bilinear pieces, trimmed by loops across its seam in u,
// partly outside the knot domain. Each face is the one a window of the same width inside the
// domain gives (the path's corners are alike), and no point of it leaves the ring.
TEST(IgesReader, ALoopAcrossTheSeamOfAClosedSurface) {
    const double path[5][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const double section[5][2] = {{1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 0}};  // (radius, z)
    std::string ring = "4,4,1,1,1,1,1,0,0,0.,0.,1.,2.,3.,4.,4.,0.,0.,1.,2.,3.,4.,4.,";
    for (int k = 0; k < 25; ++k) ring += "1.,";
    for (const auto& sv : section)  // u runs fastest
        for (const auto& c : path)
            ring += fmt::format("{},{},{},", sv[0] * c[0], sv[0] * c[1], sv[1]);
    ring += "0.,4.,0.,4.;";
    const auto face = [&](double from, double& reach) {
        testing::IgesBuilder b;
        b.add(128, ring, "00010000");
        b.add(106, fmt::format("1,5,0.,{0},0.5,{1},0.5,{1},1.5,{0},1.5,{0},0.5;", from, from + 1.0),
              "00010500", 0, 11);
        b.add(144, "1,1,0,3;");
        const auto scene = read_scene_text(b.text());
        EXPECT_TRUE(scene.has_value());
        const Mesh* mesh = scene ? scene->source->mesh(0) : nullptr;
        EXPECT_NE(mesh, nullptr);
        if (mesh == nullptr) return 0.0;
        double area = 0.0;
        for (std::size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
            const Vec3& p = mesh->positions[mesh->indices[i]];
            const Vec3& q = mesh->positions[mesh->indices[i + 1]];
            const Vec3& r = mesh->positions[mesh->indices[i + 2]];
            area += 0.5 * length(cross(q - p, r - p));
        }
        for (const Vec3& p : mesh->positions)
            reach = std::max({reach, std::abs(p.x), std::abs(p.y)});
        return area;
    };
    double reach = 0.0;
    const double inside = face(0.5, reach);
    EXPECT_GT(inside, 1.0);
    for (const double from : {-0.5, 3.5}) {
        EXPECT_NEAR(face(from, reach), inside, 1e-6 * inside) << from;
        EXPECT_LE(reach, 2.0 + 1e-9) << from;
    }
}

// Its only surface is blanked: it used to claim geometry and give none without a word.
TEST(IgesReader, ABlankedCorpusSurfaceSaysSo) {
    const auto path =
        std::filesystem::path(QUILLMONT_CORPUS_DIR) / "iges/occt-data/PRO20360-T7.igs";
    const std::vector<std::uint8_t> bytes = testing::read_bytes(path);
    if (bytes.empty()) GTEST_SKIP() << "no " << path;
    const auto scene = import_iges(bytes);
    ASSERT_TRUE(scene.has_value());
    ASSERT_EQ(scene->nodes.size(), 1u);
    EXPECT_FALSE(scene->nodes[0].has_geometry);
    EXPECT_EQ(
        scene->diagnostics,
        (std::vector<std::string>{
            "entity 1 (trimmed parametric surface) is blanked; it is kept without geometry"}));
}

// A constructive solid model: one boolean tree made of trees and primitives that are parts of
// it. Nothing of it is built, and each kind says so once with its count.
TEST(IgesReader, SolidModelKindsAreNamedWithTheirCounts) {
    const auto path = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "iges/brlcad/ge6.igs";
    const std::vector<std::uint8_t> bytes = testing::read_bytes(path);
    if (bytes.empty()) GTEST_SKIP() << "no " << path;
    const auto scene = import_iges(bytes);
    ASSERT_TRUE(scene.has_value());
    const auto said = [&](const std::string& text) {
        return std::find(scene->diagnostics.begin(), scene->diagnostics.end(), text) !=
               scene->diagnostics.end();
    };
    for (const auto& [count, type, name, first] :
         std::vector<std::tuple<int, int, std::string, int>>{
             {4, 150, "block", 295},
             {25, 180, "boolean tree", 301},
             {9, 154, "right circular cylinder", 305},
             {9, 164, "solid of linear extrusion", 363},
             {3, 152, "right angular wedge", 401}})
        EXPECT_TRUE(
            said(fmt::format("{} entities of type {} ({}), the first entity {}, give no "
                             "geometry: this reader does not build constructive solids",
                             count, type, name, first)))
            << type;
    EXPECT_TRUE(
        said("entity 345 (solid of revolution) gives no geometry: this reader does not "
             "build constructive solids (type 162)"));
    // The tree is a node, its parts are not.
    std::size_t trees = 0;
    for (const SceneNode& node : scene->nodes) trees += node.kind == "boolean tree" ? 1 : 0;
    EXPECT_EQ(trees, 1u);
}

// One pole of a corpus surface set to 1.0D308: every chord through it is infinitely long. The
// surface is refused by name, quickly, and nothing non-finite reaches a mesh.
TEST(IgesReader, APoleAtTheEndOfTheDoublesIsRefused) {
    const auto path = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "iges/occt-data/BUC50025.igs";
    const std::vector<std::uint8_t> bytes = testing::read_bytes(path);
    if (bytes.empty()) GTEST_SKIP() << "no " << path;
    std::string text(bytes.begin(), bytes.end());
    const std::string pole = "-14.4999999612347";
    const std::size_t at = text.find(pole);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, pole.size(), std::string("1.0D308") + std::string(pole.size() - 7, ' '));
    const auto scene = read_scene_text(text);
    ASSERT_TRUE(scene.has_value());
    const std::vector<std::string> said = doc_source_geometry_diagnostics(*scene);
    std::vector<std::string> all = scene->diagnostics;
    all.insert(all.end(), said.begin(), said.end());
    const bool named = std::any_of(all.begin(), all.end(), [](const std::string& d) {
        return d.find("entity 3 (rational B-spline surface)") != std::string::npos &&
               d.find("1e+308") != std::string::npos;
    });
    EXPECT_TRUE(named) << (all.empty() ? "" : all.front());
    std::size_t triangles = 0;
    for (std::size_t i = 0; i < scene->nodes.size(); ++i) {
        const Mesh* mesh = scene->source->mesh(i);
        if (mesh == nullptr) continue;
        triangles += mesh->indices.size() / 3;
        for (const Vec3& q : mesh->positions) ASSERT_TRUE(is_finite(q));
    }
    // The file as written makes 1,536.
    EXPECT_LE(triangles, 1536u);
}

// One pole of a corpus surface set to 497D045: finite, and short of the pole refusal, but the
// surface then runs some 1e46 out over part of the face. Where the face's boundary runs out with
// it, the face spans more tolerances than any mesh resolves and is refused by name; where only
// its inside does, its station grid is held to a node cap that its boundary's span sets. Either
// way the mesh stays small and finite, and the cause is named, where the face took the whole
// triangle budget (478,327 and 318,634 triangles) without a word before.
TEST(IgesReader, APoleFarOutDoesNotSpendTheBudgetOnOneFace) {
    struct Case {
        const char* file;
        const char* pole;
        const char* said;
    };
    const Case cases[] = {
        {"PRO20359-L1.igs", "-664.227", "more than 1e+09 times the tolerance"},
        {"PRO20359-L9.igs", "249.997", "the node cap of a face that spans"},
    };
    for (const Case& c : cases) {
        const auto path = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "iges/occt-data" / c.file;
        const std::vector<std::uint8_t> bytes = testing::read_bytes(path);
        if (bytes.empty()) GTEST_SKIP() << "no " << path;
        std::string text(bytes.begin(), bytes.end());
        const std::string pole = c.pole;
        const std::size_t at = text.find(pole);
        ASSERT_NE(at, std::string::npos) << c.file;
        text.replace(at, pole.size(), std::string("497D045") + std::string(pole.size() - 7, ' '));
        const auto scene = read_scene_text(text);
        ASSERT_TRUE(scene.has_value()) << c.file;
        std::size_t triangles = 0;
        for (std::size_t i = 0; i < scene->nodes.size(); ++i) {
            const Mesh* mesh = scene->source->mesh(i);
            if (mesh == nullptr) continue;
            triangles += mesh->indices.size() / 3;
            for (const Vec3& q : mesh->positions) ASSERT_TRUE(is_finite(q)) << c.file;
        }
        EXPECT_LE(triangles, 20000u) << c.file;
        std::vector<std::string> said = doc_source_geometry_diagnostics(*scene);
        said.insert(said.end(), scene->diagnostics.begin(), scene->diagnostics.end());
        const bool named = std::any_of(said.begin(), said.end(), [&](const std::string& d) {
            return d.find("entity ") != std::string::npos && d.find(c.said) != std::string::npos;
        });
        EXPECT_TRUE(named) << c.file << ": " << (said.empty() ? "" : said.front());
    }
}

}  // namespace
}  // namespace quillmont::iges
