// The corpus SAT files with STEP twins: the same faces, and a mesh whose area and volume are
// within 1% of what a second, independent reader finds for the twin (tests/data/step_twins.tsv,
// written by scripts/sat_twin_fixtures.cpp).

#include "quillmont-acis/convert/brep.hpp"
#include "quillmont-acis/lib/reader.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/scene/scene.hpp"
#include "quillmont/vec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sat_twin_test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct Measures {
    double area = 0, volume = 0;
};

// Area, and signed volume about a point.
Measures measure(const quillmont::Mesh& mesh, const quillmont::Vec3& about) {
    Measures out;
    for (std::size_t t = 0; t < mesh.indices.size() / 3; ++t) {
        const auto [a, b, c] = quillmont::mesh_triangle(mesh, t);
        out.area += 0.5 * quillmont::length(quillmont::cross(b - a, c - a));
        out.volume += quillmont::dot(a - about, quillmont::cross(b - about, c - about)) / 6.0;
    }
    return out;
}

TEST(SatStepTwins, FacesAreaAndVolumeMatchTheTwins) {
    const fs::path dir = fs::path(QUILLMONT_CORPUS_DIR) / "sat" / "adapy";
    if (!fs::exists(dir)) GTEST_SKIP() << "corpus not found at " << dir;
    std::ifstream rows(fs::path(QUILLMONT_TEST_DATA_DIR) / "step_twins.tsv");
    ASSERT_TRUE(rows) << "step_twins.tsv is missing";
    std::size_t files = 0;
    for (std::string line; std::getline(rows, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string name;
        std::size_t faces = 0;
        double area = 0, volume = 0;
        quillmont::Vec3 about;
        row >> name >> faces >> area >> volume >> about.x >> about.y >> about.z;
        ++files;

        const std::string text = read_file(dir / (name + ".sat"));
        const auto model = quillmont::acis::decode_sat_text(text);
        ASSERT_TRUE(model) << name << ": " << model.error();
        auto scene = quillmont::acis::import_sat(
            {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, false);
        ASSERT_TRUE(scene) << name;
        // The scene's meshes, at the reader's own detail, and each body meshed again at a
        // ten-thousandth of its size: the coarse chords of the first shift the volume of a
        // gently curved open plate by a few percent, which says nothing of the geometry read.
        std::size_t our_faces = 0;
        double scene_area = 0, fine_area = 0, fine_volume = 0;
        for (const auto& node : scene->nodes) {
            if (node.kind != "lump") continue;
            const quillmont::Mesh* mesh = scene->source->mesh(node.index);
            ASSERT_TRUE(mesh) << name;
            scene_area += measure(*mesh, about).area;
            const auto converted =
                quillmont::acis::convert_sat_to_brep(*model, std::stoull(node.id));
            ASSERT_TRUE(converted.body) << name;
            our_faces += converted.body->faces.size();
            const double size = quillmont::brep_characteristic_size(*converted.body);
            const auto fine = quillmont::mesh_trimmed_brep_faces(
                *converted.body, {.tolerance = size * 1e-4, .max_edge = size / 20});
            const Measures m = measure(fine.mesh, about);
            fine_area += m.area;
            fine_volume += m.volume;
        }
        // The twins' lengths are metres; these SAT files' numbers are the same lengths (their
        // writer left the unit scale at 1).
        EXPECT_EQ(our_faces, faces) << name;
        EXPECT_NEAR(scene_area, area, 0.01 * area) << name;
        EXPECT_NEAR(fine_area, area, 0.01 * area) << name;
        // Plates are open: their volume is the signed one about the twin's reference point, and
        // a flat plate has none, so the bound is at least that of the plate moved by 1e-4 of
        // its size.
        EXPECT_NEAR(fine_volume, volume,
                    std::max(0.01 * std::abs(volume), 1e-4 * area * std::sqrt(area)))
            << name;
    }
    EXPECT_EQ(files, 6u);
}

}  // namespace
}  // namespace sat_twin_test
