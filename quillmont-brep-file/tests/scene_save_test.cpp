// BRep files saved as a scene: every body of the scene comes back with its faces and its area,
// whatever carries its placement (locations down an assembly, a compound of a solid and an open
// shell, a location that scales). The files were written by an independent writer of the format
// (bench/brep_scene_fixtures.cpp), which also gave their face counts and areas.

#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "quillmont-brep-file/brep_scene.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/write.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont/scene/accessors.hpp"

namespace quillmont::brep_file {
namespace {

struct SceneFigures {
    std::size_t faces = 0;  // of every placed body
    double area = 0.0;      // of every placed mesh
    SceneBox box = empty_box();
};

SceneFigures figures_of(const Scene& scene) {
    SceneFigures out;
    for (const ScenePlacement& p : scene_placements(scene)) {
        if (const auto handle = doc_source_brep(scene, p.geometry)) {
            if (const SharedBrep body = shared_brep_of(*handle)) out.faces += body->faces.size();
        }
        const Mesh* mesh = doc_source_mesh(scene, p.geometry);
        if (mesh == nullptr) continue;
        for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
            const Vec3 a = transform_point(p.transform, mesh->positions[mesh->indices[t]]);
            const Vec3 b = transform_point(p.transform, mesh->positions[mesh->indices[t + 1]]);
            const Vec3 c = transform_point(p.transform, mesh->positions[mesh->indices[t + 2]]);
            out.area += 0.5 * length(cross(b - a, c - a));
            for (const Vec3& q : {a, b, c}) box_add(out.box, q);
        }
    }
    return out;
}

Scene read_scene(const std::string& bytes) {
    auto scene = import_brep_text(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(scene) << (scene ? "" : core_error_display(scene.error()));
    return scene ? std::move(*scene) : Scene{};
}

TEST(BrepSceneSave, EveryBodyComesBackWithItsFacesAndArea) {
    struct Case {
        const char* file;
        std::size_t faces;  // as the independent writer counts them
        double area;
    };
    const Case cases[] = {
        {"assembly_locations.brep", 15, 27.8539816},
        {"solid_and_shell.brep", 6, 17.5663706},
        {"scaled_location.brep", 3, 100.530965},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = testing::read_file_bytes(
            std::filesystem::path(QUILLMONT_TEST_DATA_DIR) / "occt" / c.file);
        ASSERT_FALSE(bytes.empty());
        const Scene original = read_scene(bytes);
        const SceneFigures before = figures_of(original);
        EXPECT_EQ(before.faces, c.faces);
        EXPECT_NEAR(before.area, c.area, c.area * 0.01);
        const auto text = write_brep_document(original);
        ASSERT_TRUE(text) << brep_write_error_message(text.error());
        // What was written is judged by the independent reader (bench/brep_write_interop, which
        // holds the area to 1%); read back here, the faces and where they reach.
        const SceneFigures after = figures_of(read_scene(*text));
        EXPECT_EQ(after.faces, c.faces);
        const double slack = distance(before.box.min, before.box.max) * 0.01;
        EXPECT_LE(distance(after.box.min, before.box.min), slack);
        EXPECT_LE(distance(after.box.max, before.box.max), slack);
    }
}

// A helical strip whose two side trims, in a hair of their range, run round the turn they lie
// over (the strip's surface passes their points twice) is saved along those trims' own curves:
// the edges keep tolerances near the file's (0.018 at most) and the face its area. Followed by
// nearest points on a coarse grid, the written curves strayed 3.9 from their edges and the
// wire touched itself.
TEST(BrepSceneSave, TrimsRunningRoundAFoldedStripFollowTheirOwnCurves) {
    const auto path = testing::brep_corpus_dir() / "occt-data" / "bug33226_1189.brep";
    const std::string bytes = testing::read_file_bytes(path);
    if (bytes.empty()) GTEST_SKIP() << "corpus absent";
    const Scene original = read_scene(bytes);
    const auto text = write_brep_document(original);
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    const Scene back = read_scene(*text);
    std::size_t bodies = 0;
    for (const ScenePlacement& p : scene_placements(back)) {
        const auto handle = doc_source_brep(back, p.geometry);
        const SharedBrep body = handle ? shared_brep_of(*handle) : SharedBrep();
        if (!body) continue;
        ++bodies;
        for (const auto& [edge, tolerance] : body->edge_tolerances) {
            EXPECT_LT(tolerance, 0.25) << "edge " << edge;
        }
    }
    EXPECT_EQ(bodies, 1u);
    const double area = figures_of(original).area;
    EXPECT_NEAR(figures_of(back).area, area, area * 0.01);
}

// A lone face shown by its stored triangulation is saved with its surface and wires and with
// those triangles: of the two faces of this compound one shows its own, the other (coarser
// than the chord tolerance) is meshed from its surface. Open CASCADE reads the saved file
// back valid with the area of both faces (bench/brep_write_interop).
TEST(BrepSceneSave, LoneFaceIsWrittenWithItsStoredTriangulation) {
    const auto path = testing::brep_corpus_dir() / "occt-data/bug23184_tessface2.brep";
    const std::string bytes = testing::read_file_bytes(path);
    if (bytes.empty()) GTEST_SKIP() << "no corpus at " << testing::brep_corpus_dir();
    const auto text = write_brep_document(read_scene(bytes));
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    auto original = parse_brep_document(bytes);
    auto saved = parse_brep_document(*text);
    ASSERT_TRUE(original && saved);
    std::size_t faces = 0;
    std::vector<std::size_t> shown;
    for (const BrepShape& shape : saved->shapes) {
        if (shape.kind != ShapeKind::Face) continue;
        ++faces;
        if (shape.triangulation) shown.push_back(*shape.triangulation);
    }
    EXPECT_EQ(faces, 2u);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_LT(shown[0], saved->triangulations.size());
    const Triangulation& written = saved->triangulations[shown[0]];
    const Triangulation& stored = original->triangulations[0];
    EXPECT_EQ(written.nodes, stored.nodes);
    EXPECT_EQ(written.triangles, stored.triangles);
    // Read back, the face shows those triangles again.
    const SceneFigures again = figures_of(read_scene(*text));
    EXPECT_NEAR(again.area, figures_of(read_scene(bytes)).area, 1e-9);
}

}  // namespace
}  // namespace quillmont::brep_file
