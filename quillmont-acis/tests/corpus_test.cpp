// Every SAT file of the public corpus opens with its lumps meshed, or fails with the header
// message its fault earns.

#include "quillmont-acis/lib/reader.hpp"
#include "quillmont-acis/model/model.hpp"
#include "quillmont/scene/scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The files whose header breaks the format: a counted text that claims more or fewer characters
// than it has.
const std::map<std::string, std::string> kFailures = {
    {"adapy/degenerate_first_loop.sat",
     "line 2: `nimal-fixture` is not a length, reading the date"},
    {"adapy/exactcur_full_nubs.sat", "line 2: `.1` is not a length, reading the ACIS version"},
    {"adapy/point_with_refs.sat", "line 2: `.1` is not a length, reading the ACIS version"},
};

// Lumps, lumps that mesh and the scene's warnings, per file that opens.
struct Expected {
    std::size_t lumps;
    std::size_t meshed;
    // Compared as a whole vector, so an extra, lost or reordered diagnostic fails the file too.
    std::vector<std::string> warnings;
};
// Keys are paths relative to the `sat` directory with forward slashes, the spelling
// `generic_string()` yields on every platform.
const std::map<std::string, Expected> kOpened = {
    {"adapy/3_plates_ellipse.sat", {1, 1, {}}},
    {"adapy/bsplinesurfacewithknots.sat", {1, 1, {}}},
    {"adapy/curved_plate.sat", {1, 1, {}}},
    {"adapy/flat_plate_abaqus_1x1.sat", {1, 1, {}}},
    {"adapy/flat_plate_sesam_10x10.sat", {1, 1, {}}},
    {"adapy/flat_plate_x2_sesam_10x10_offset_no_shared.sat", {2, 2, {}}},
    {"adapy/flat_plate_x2_sesam_10x10_offset_shared_edge.sat", {1, 1, {}}},
    {"adapy/flat_plate_x2_sesam_10x10_shared_vertex.sat", {1, 1, {}}},
    {"adapy/hullskin_face_0.sat", {1, 1, {}}},
    {"adapy/plate_1_flat.sat", {1, 1, {}}},
    {"adapy/plate_2_curved_complex.sat", {1, 1, {}}},
    {"adapy/plate_3_curved.sat", {1, 1, {}}},
    // Its lump's shell holds a wire (the beam's axis) and no face.
    {"adapy/single_beam_sesam.sat", {1, 0, {"a lump with no faces"}}},
    {"brlcad/arb4.sat", {1, 1, {}}},
    // Their header texts are counted as `@33 Open Design Alliance ACIS Builder`.
    {"ezdxf/cube777.sat", {1, 1, {}}},
    {"ezdxf/prism.sat", {1, 1, {}}},
    {"inventorloader/Dice.sat", {1, 1, {}}},
};

TEST(SatCorpus, EveryFileOpensOrFailsWithItsMessage) {
    const fs::path dir = fs::path(QUILLMONT_CORPUS_DIR) / "sat";
    // A checkout without the corpus skips the test, while a directory that exists but holds no SAT
    // file fails at the assertion below.
    if (!fs::exists(dir)) GTEST_SKIP() << "corpus not found at " << dir;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".sat")
            files.push_back(entry.path());
    }
    // Directory iteration has no specified order. Since a failed ASSERT ends the whole test,
    // sorting makes the same file the first to stop it on each run.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        // Binary mode keeps line endings as stored, so the decoder sees the same bytes on every
        // platform.
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const auto model = quillmont::acis::decode_sat_text(bytes.str());
        const std::string name = fs::relative(path, dir).generic_string();
        // A file listed as a failure must give exactly its message, and `continue` keeps it away
        // from the checks for files that open.
        if (const auto failure = kFailures.find(name); failure != kFailures.end()) {
            ASSERT_FALSE(model) << name;
            EXPECT_EQ(model.error(), failure->second) << name;
            continue;
        }
        ASSERT_TRUE(model) << name << ": " << model.error();
        // Slots can be empty, so the predicate tests the slot before it looks at its kind.
        const auto bodies =
            std::count_if(model->entities.begin(), model->entities.end(), [](const auto& slot) {
                return slot && std::holds_alternative<quillmont::acis::SatEntity::Body>(slot->kind);
            });
        EXPECT_GT(bodies, 0) << name;

        // The reference extends the life of the string `str()` returns to the end of this loop
        // pass, so the byte view handed to `import_sat` stays valid.
        const std::string& text = bytes.str();
        auto scene = quillmont::acis::import_sat(
            {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, true);
        ASSERT_TRUE(scene) << name;
        std::size_t lumps = 0, meshed = 0, triangles = 0;
        for (const auto& node : scene->nodes) {
            if (node.kind != "lump") continue;
            ++lumps;
            if (!node.has_geometry) continue;
            // Meshes are looked up by the node's index, not by its SAT record number.
            const quillmont::Mesh* mesh = scene->source->mesh(node.index);
            // A mesh with no indices does not count as meshed, even though its node claims
            // geometry.
            if (mesh && !mesh->indices.empty()) ++meshed;
            if (mesh) triangles += mesh->indices.size() / 3;
        }
        const auto expected = kOpened.find(name);
        // A file in neither table fails here, so a new corpus file has to be given its expected
        // counts.
        ASSERT_NE(expected, kOpened.end()) << name << " opens: add it to the table";
        EXPECT_EQ(lumps, expected->second.lumps) << name;
        EXPECT_EQ(meshed, expected->second.meshed) << name;
        EXPECT_EQ(scene->diagnostics, expected->second.warnings) << name;
        // Ties the triangle total to the table: the beam with 0 meshed lumps must give no
        // triangles, and the other files at least one.
        EXPECT_EQ(triangles > 0, expected->second.meshed > 0) << name;
    }
}

}  // namespace
