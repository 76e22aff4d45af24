// The corpus against the values an independent reader gives (tests/data/rhino3dm_fixtures.tsv,
// written by scripts/rhino3dm_fixtures.mjs): object counts by kind (the old form of a B-rep and
// SubDs of Rhino 6, which are not read, counted as their kind), exact mesh triangle counts, the
// unit, the groups, the instance definitions, the layers with their parents and their visible
// and locked states, and user strings.
// Version 1 archives are left out: this reader does not read them (it warns instead).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quillmont-rhino3dm/archive/archive.hpp"
#include "quillmont-rhino3dm/lib/reader.hpp"

namespace quillmont::rhino3dm {
namespace {

std::vector<std::string> split(const std::string& line, char by) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, by)) out.push_back(field);
    return out;
}

TEST(PeerFixtures3dm, CountsLayersAndTrianglesMatch) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const std::filesystem::path dir = root ? std::filesystem::path(root) / "3dm" : "";
    if (!root || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "the corpus is absent";
    const char* data = std::getenv("QUILLMONT_TEST_DATA_DIR");
    ASSERT_NE(data, nullptr);
    std::ifstream table(std::filesystem::path(data) / "rhino3dm_fixtures.tsv");
    ASSERT_TRUE(table);
    std::string line;
    std::getline(table, line);
    std::size_t compared = 0;
    while (std::getline(table, line)) {
        const auto f = split(line, '\t');
        ASSERT_GE(f.size(), 10u) << line;
        std::ifstream in(dir / f[0], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const auto archive = open_3dm_archive(bytes);
        ASSERT_TRUE(archive) << f[0];
        if (archive->version == 1) continue;
        ++compared;
        std::size_t kinds[10] = {};
        std::uint64_t triangles = 0;
        std::size_t user_strings = 0, old_breps = 0, unread_subds = 0;
        for (const Object3dm& o : archive->objects) {
            ++kinds[static_cast<int>(geometry_kind(o.geometry))];
            if (const auto* mesh = std::get_if<Mesh>(&o.geometry))
                triangles += mesh->indices.size() / 3;
            user_strings += o.attributes.user_text.size();
            // Objects of these classes that are not read by rule still count as their kind.
            if (const auto* u = std::get_if<Unsupported3dm>(&o.geometry)) {
                const std::string_view reason = u->reason;
                old_breps += reason.find("Rhino 2") != std::string_view::npos;
                unread_subds += reason.find("subd") != std::string_view::npos;
            }
        }
        SCOPED_TRACE(f[0]);
        EXPECT_EQ(std::to_string(archive->objects.size()), f[1]);
        EXPECT_EQ(std::to_string(kinds[0]), f[2]);
        EXPECT_EQ(std::to_string(triangles), f[3]);
        EXPECT_EQ(std::to_string(kinds[1]), f[4]);
        EXPECT_EQ(std::to_string(kinds[2]), f[5]);
        EXPECT_EQ(std::to_string(kinds[7]), f[6]);
        EXPECT_EQ(std::to_string(archive->unit_system.code), f[7]);
        EXPECT_EQ(std::to_string(archive->groups.size()), f[8]);
        EXPECT_EQ(std::to_string(archive->instance_definitions.size()), f[9]);
        std::string layers;
        for (const Layer3dm& layer : archive->layers) {
            int parent = -1;
            for (std::size_t j = 0; j < archive->layers.size() && !(layer.parent_id == Uuid3dm{});
                 ++j) {
                if (archive->layers[j].id == layer.parent_id) {
                    parent = static_cast<int>(j);
                    break;
                }
            }
            if (!layers.empty()) layers += '|';
            layers += layer.name + ">" + std::to_string(parent);
        }
        EXPECT_EQ(layers, f.size() > 10 ? f[10] : "");
        std::string states;
        for (const Layer3dm& layer : archive->layers) {
            if (!states.empty()) states += '|';
            states += layer.visible ? '1' : '0';
            states += layer.locked ? '1' : '0';
        }
        EXPECT_EQ(states, f.size() > 16 ? f[16] : "") << "layers visible and locked";
        // Version 2 archives keep their curves and bodies in the classes of an older toolkit,
        // which this reader does not read.
        if (f.size() >= 16 && archive->version >= 3) {
            EXPECT_EQ(std::to_string(kinds[3]), f[11]) << "curves";
            EXPECT_EQ(std::to_string(kinds[4] + old_breps), f[12]) << "breps";
            EXPECT_EQ(std::to_string(kinds[5]), f[13]) << "extrusions";
            EXPECT_EQ(std::to_string(kinds[8] + unread_subds), f[14]) << "subds";
            EXPECT_EQ(std::to_string(user_strings), f[15]) << "user strings";
        }
    }
    EXPECT_GT(compared, 90u);
}

// Per mesh, B-rep, extrusion and SubD object (tests/data/rhino3dm_objects.tsv): the same kind;
// for meshes the peer's box; for the others a box inside the peer's, which for curved surfaces
// is the box of their control points rather than of the surface (a circle's is its control
// square); and SubD control nets of the same vertex, edge and face counts, with as many faces
// after one refinement.
TEST(PeerFixtures3dm, ObjectsBoundsAndSubdNets) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const std::filesystem::path dir = root ? std::filesystem::path(root) / "3dm" : "";
    if (!root || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "the corpus is absent";
    const char* data = std::getenv("QUILLMONT_TEST_DATA_DIR");
    ASSERT_NE(data, nullptr);
    std::ifstream table(std::filesystem::path(data) / "rhino3dm_objects.tsv");
    ASSERT_TRUE(table);
    std::string line;
    std::getline(table, line);
    std::string open_file;
    std::optional<Scene> scene;
    std::optional<Archive3dm> archive;
    std::size_t compared = 0, subds = 0, skipped = 0, by_place = 0;
    // Objects of the four kinds met so far in the open file, for archives whose objects carry
    // no ids (the peer makes up new ones): the k-th row is then the k-th such object.
    std::size_t row_in_file = 0;
    const auto of_row_kinds = [](const Object3dm& o) {
        const GeometryKind3dm k = geometry_kind(o.geometry);
        if (const auto* u = std::get_if<Unsupported3dm>(&o.geometry))
            return std::string_view(u->reason).find("brep") != std::string_view::npos ||
                   std::string_view(u->reason).find("subd") != std::string_view::npos;
        return k == GeometryKind3dm::Mesh || k == GeometryKind3dm::Brep ||
               k == GeometryKind3dm::Extrusion || k == GeometryKind3dm::Subd;
    };
    while (std::getline(table, line)) {
        const auto f = split(line, '\t');
        ASSERT_EQ(f.size(), 13u) << line;
        if (f[0] != open_file) {
            open_file = f[0];
            std::ifstream in(dir / f[0], std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            auto read = read_3dm(bytes, 0.5f);
            ASSERT_TRUE(read) << f[0];
            scene = std::move(*read);
            auto opened = open_3dm_archive(bytes);
            archive = std::move(*opened);
            row_in_file = 0;
        }
        const std::size_t row = row_in_file++;
        SCOPED_TRACE(f[0] + " " + f[1] + " " + f[2]);
        const Object3dm* object = nullptr;
        for (const Object3dm& o : archive->objects)
            if (uuid_text(o.attributes.id) == f[1]) object = &o;
        if (!object) {
            std::size_t k = 0;
            for (const Object3dm& o : archive->objects) {
                if (!of_row_kinds(o)) continue;
                if (k++ == row) {
                    object = &o;
                    ++by_place;
                    break;
                }
            }
        }
        // Version 1 archives keep no object table; the old form of a B-rep is not read.
        if (archive->version == 1 ||
            (object && std::holds_alternative<Unsupported3dm>(object->geometry))) {
            ++skipped;
            continue;
        }
        ASSERT_NE(object, nullptr);
        const GeometryKind3dm kind = geometry_kind(object->geometry);
        const GeometryKind3dm expected = f[2] == "mesh"   ? GeometryKind3dm::Mesh
                                         : f[2] == "brep" ? GeometryKind3dm::Brep
                                         : f[2] == "subd" ? GeometryKind3dm::Subd
                                                          : GeometryKind3dm::Extrusion;
        EXPECT_EQ(kind, expected);
        std::optional<std::uint64_t> node;
        const std::string id = uuid_text(object->attributes.id);
        for (const SceneNode& n : scene->nodes)
            if (n.id == id && n.has_geometry) node = n.index;
        ASSERT_TRUE(node.has_value());
        const SceneBox* box = scene->source->bounds(*node);
        ASSERT_NE(box, nullptr);
        const Vec3 lo{std::stod(f[3]), std::stod(f[4]), std::stod(f[5])};
        const Vec3 hi{std::stod(f[6]), std::stod(f[7]), std::stod(f[8])};
        const double diagonal = distance(lo, hi);
        const double allowed =
            kind == GeometryKind3dm::Mesh ? 1e-6 * std::max(1.0, diagonal) : 0.02 * diagonal;
        if (kind == GeometryKind3dm::Mesh) {
            EXPECT_LE(distance(box->min, lo), allowed);
            EXPECT_LE(distance(box->max, hi), allowed);
        } else {
            EXPECT_GE(box->min.x, lo.x - allowed);
            EXPECT_GE(box->min.y, lo.y - allowed);
            EXPECT_GE(box->min.z, lo.z - allowed);
            EXPECT_LE(box->max.x, hi.x + allowed);
            EXPECT_LE(box->max.y, hi.y + allowed);
            EXPECT_LE(box->max.z, hi.z + allowed);
        }
        if (const auto* net = std::get_if<Subd3dm>(&object->geometry)) {
            ++subds;
            EXPECT_EQ(std::to_string(net->vertices.size()), f[9]);
            EXPECT_EQ(std::to_string(subd::subd_control_edges(*net).size()), f[10]);
            EXPECT_EQ(std::to_string(net->faces.size()), f[11]);
            EXPECT_EQ(std::to_string(subd::refine_subd(*net, 1).faces.size()), f[12]);
        }
        ++compared;
    }
    std::printf("%zu objects compared (%zu SubDs, %zu by place), %zu not read by rule\n", compared,
                subds, by_place, skipped);
    EXPECT_GT(compared, 150u);
}

}  // namespace
}  // namespace quillmont::rhino3dm
