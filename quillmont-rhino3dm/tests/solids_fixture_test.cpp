// Solids written by an independent writer (tests/data/solids, made by
// scripts/rhino3dm_solids.mjs at archive versions 5 to 8) read back with their kinds, and their
// meshes enclose the closed-form areas and volumes within what the chord tolerance allows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-rhino3dm/lib/reader.hpp"

namespace quillmont::rhino3dm {
namespace {

constexpr double kPi = std::numbers::pi;

struct Measure {
    double area = 0.0;
    double volume = 0.0;
};

Measure measure(const Mesh& mesh) {
    Measure m;
    for (std::size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
        const Vec3& a = mesh.positions[mesh.indices[k]];
        const Vec3& b = mesh.positions[mesh.indices[k + 1]];
        const Vec3& c = mesh.positions[mesh.indices[k + 2]];
        m.area += 0.5 * length(cross(b - a, c - a));
        m.volume += dot(a, cross(b, c)) / 6.0;
    }
    return m;
}

struct Expected {
    const char* name;
    const char* kind;
    double area;
    double volume;  // 0 for an open surface
    double radius;  // of curvature, 0 where every face is flat
};

const Expected kSolids[] = {
    {"box", "ON_Brep", 52.0, 24.0, 0.0},
    {"sphere", "ON_Brep", 16.0 * kPi, 32.0 * kPi / 3.0, 2.0},
    {"cylinder", "ON_Brep", 13.5 * kPi, 6.75 * kPi, 1.5},
    {"trimmed plane", "ON_Brep", 16.0, 0.0, 0.0},
    {"extrusion", "ON_Extrusion", 34.0, 10.0, 0.0},
    {"mesh", "ON_Mesh", 6.0, 1.0, 0.0},
};

TEST(SolidFixtures3dm, KindsAreasAndVolumes) {
    const char* data = std::getenv("QUILLMONT_TEST_DATA_DIR");
    ASSERT_NE(data, nullptr);
    for (int version = 5; version <= 8; ++version) {
        const auto path = std::filesystem::path(data) / "solids" /
                          ("solids_v" + std::to_string(version) + ".3dm");
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(bytes.empty());
        auto scene = read_3dm(bytes, 0.5f);
        ASSERT_TRUE(scene);
        const auto node_named = [&](std::string_view name) -> const SceneNode* {
            for (const SceneNode& n : scene->nodes)
                if (n.name == name) return &n;
            return nullptr;
        };
        for (const Expected& e : kSolids) {
            SCOPED_TRACE(e.name);
            const SceneNode* node = node_named(e.name);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->kind, e.kind);
            const Mesh* mesh = scene->source->mesh(node->index);
            ASSERT_NE(mesh, nullptr);
            const Measure m = measure(*mesh);
            // The chord tolerance the mesher was given; a curved face's facets lie within it
            // of the surface, which moves the area and volume by at most about 2 tol / r of
            // themselves.
            double allowed = 1e-9;
            if (e.radius > 0.0) {
                const auto body = shared_brep_of(*scene->source->brep(node->index));
                const double tol = tolerance_for_detail(0.5f, brep_characteristic_size(*body));
                allowed = 2.0 * tol / e.radius;
            }
            EXPECT_NEAR(m.area, e.area, e.area * allowed + 1e-9);
            EXPECT_NEAR(std::fabs(m.volume), e.volume, e.volume * allowed + 1e-9);
            if (e.volume > 0.0) {
                EXPECT_GT(m.volume, 0.0) << "the mesh faces inwards";
            }
        }
        const SceneNode* curve = node_named("poly curve");
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->kind, "ON_Curve");
        const SceneBox* box = scene->source->bounds(curve->index);
        ASSERT_NE(box, nullptr);
        EXPECT_NEAR(box->min.x, 2.0, 1e-6);
        EXPECT_NEAR(box->min.y, -8.0, 1e-6);
        EXPECT_NEAR(box->max.x, 6.0, 1e-6);
        EXPECT_NEAR(box->max.y, -1.0, 1e-6);
        const auto* beziers = scene->source->curve_beziers(curve->index);
        ASSERT_NE(beziers, nullptr);
        EXPECT_GE(beziers->size(), 3u);  // the line and two quarter turns at least
        const SceneNode* reference = node_named("reference");
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(reference->kind, "ON_InstanceRef");
        ASSERT_TRUE(reference->instance_of.has_value());
        EXPECT_EQ(scene->nodes[*reference->instance_of].kind, "ON_InstanceDefinition");
        EXPECT_DOUBLE_EQ(reference->transform.origin.z, 10.0);
        EXPECT_DOUBLE_EQ(scene->metres_per_unit, 0.001);
    }
}

}  // namespace
}  // namespace quillmont::rhino3dm
