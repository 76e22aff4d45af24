// Corpus archives damaged the ways files are found damaged: each loses only what the damage
// reaches, and the scene says what was lost.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/edges/trim_jobs.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-rhino3dm/lib/reader.hpp"

namespace quillmont::rhino3dm {
namespace {

std::vector<std::uint8_t> corpus_file(const char* name,
                                      const char* folder = "3dm/opennurbs-examples/V7") {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    if (!root) return {};
    std::ifstream in(std::filesystem::path(root) / folder / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | b[at + k];
    return v;
}

bool mentions(const Scene& scene, std::string_view text) {
    return std::any_of(scene.diagnostics.begin(), scene.diagnostics.end(),
                       [&](const std::string& d) { return d.find(text) != std::string::npos; });
}

TEST(Damaged3dm, NonFiniteVerticesLeaveTheMeshWithTheirFaces) {
    std::vector<std::uint8_t> bytes = corpus_file("v7_my_mesh.3dm");
    if (bytes.empty()) GTEST_SKIP() << "the corpus is absent";
    // The vertex block of its nine vertices is stored as it is: its size (108), the CRC of the
    // bytes, the method 0, the bytes.
    std::size_t block = 0;
    for (std::size_t at = 0; at + 9 + 108 <= bytes.size() && block == 0; ++at)
        if (u32_at(bytes, at) == 108 && bytes[at + 8] == 0 &&
            u32_at(bytes, at + 4) == crc32(0, bytes.data() + at + 9, 108))
            block = at + 9;
    ASSERT_NE(block, 0u);
    const auto mesh_of = [](const Scene& scene) -> const Mesh* {
        for (std::size_t i = 0; i < scene.nodes.size(); ++i)
            if (scene.nodes[i].kind == "ON_Mesh") return scene.source->mesh(i);
        return nullptr;
    };
    const auto intact = read_3dm(bytes, 0.5f);
    ASSERT_TRUE(intact);
    const Mesh* whole = mesh_of(*intact);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->positions.size(), 9u);
    // The triangles that touch neither vertex 0 nor vertex 4.
    std::size_t kept = 0;
    for (std::size_t t = 0; t < whole->indices.size(); t += 3) {
        bool clear = true;
        for (std::size_t k = t; k < t + 3; ++k)
            clear = clear && whole->indices[k] != 0 && whole->indices[k] != 4;
        kept += clear ? 1 : 0;
    }
    ASSERT_GT(kept, 0u);

    // Vertices 0 and 4 become NaN and infinite, and the CRC is made to match.
    put_u32(bytes, block, 0x7FC00000u);
    put_u32(bytes, block + 4 * 12 + 8, 0x7F800000u);
    put_u32(bytes, block - 5, static_cast<std::uint32_t>(crc32(0, bytes.data() + block, 108)));
    auto scene = read_3dm(bytes, 0.5f);
    ASSERT_TRUE(scene) << core_error_display(scene.error());
    EXPECT_TRUE(mentions(*scene, "2 vertices of a mesh whose coordinates are not finite"));
    const Mesh* mesh = mesh_of(*scene);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->positions.size(), 7u);
    EXPECT_EQ(mesh->indices.size(), 3 * kept);
    for (const Vec3& p : mesh->positions) EXPECT_TRUE(is_finite(p));
    for (const Vec3& n : mesh->normals) EXPECT_TRUE(is_finite(n));
    for (const std::uint32_t k : mesh->indices) EXPECT_LT(k, mesh->positions.size());
}

// An object record whose typecode was damaged is named, not passed over.
TEST(Damaged3dm, ADamagedRecordTypecodeIsNamed) {
    std::vector<std::uint8_t> bytes = corpus_file("v7_my_brep.3dm");
    if (bytes.empty()) GTEST_SKIP() << "the corpus is absent";
    const auto intact = read_3dm(bytes, 0.5f);
    ASSERT_TRUE(intact);
    const auto count = [](const Scene& s, std::string_view kind) {
        return std::count_if(s.nodes.begin(), s.nodes.end(),
                             [&](const SceneNode& n) { return n.kind == kind; });
    };
    ASSERT_EQ(count(*intact, "ON_Brep"), 1);
    const std::uint8_t record[] = {0x70, 0x80, 0x00, 0x20};
    const auto at = std::search(bytes.begin(), bytes.end(), record, record + 4);
    ASSERT_NE(at, bytes.end());
    put_u32(bytes, static_cast<std::size_t>(at - bytes.begin()), 0x7FFFFFFFu);
    const auto damaged = read_3dm(bytes, 0.5f);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(count(*damaged, "ON_Brep"), 0);
    EXPECT_TRUE(mentions(*damaged, "a 0x7FFFFFFF chunk in the objects table"));
}

// Cut anywhere past the header, the file opens with what came before the cut and says that
// the rest is missing; cut inside its object table, it keeps the layers.
TEST(Damaged3dm, ACutFileKeepsWhatCameBefore) {
    const std::vector<std::uint8_t> bytes = corpus_file("v7_my_brep.3dm");
    if (bytes.empty()) GTEST_SKIP() << "the corpus is absent";
    const auto intact = read_3dm(bytes, 0.5f);
    ASSERT_TRUE(intact);
    EXPECT_FALSE(mentions(*intact, "missing"));
    for (std::size_t size = 40; size < bytes.size(); size += 97) {
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + size);
        const auto scene = read_3dm(cut, 0.5f);
        ASSERT_TRUE(scene) << size << ": " << core_error_display(scene.error());
        EXPECT_TRUE(mentions(*scene, "the rest of the file is missing")) << size;
        if (size > 3200) {
            EXPECT_TRUE(mentions(*scene, "objects table")) << size;
            EXPECT_GE(scene->nodes.size(), 1u) << size;
        }
    }
}

// The body of the file's one B-rep node, meshed at the tolerance its scene meshes it at.
struct MeshedBody {
    SharedBrep body;
    double tolerance = 0.0;
    BrepFacesMesh meshed;
};

std::optional<MeshedBody> mesh_only_brep(const std::vector<std::uint8_t>& bytes) {
    const auto scene = read_3dm(bytes, 0.5f);
    if (!scene) return std::nullopt;
    for (const SceneNode& n : scene->nodes) {
        if (n.kind != "ON_Brep") continue;
        const auto brep = scene->source->brep(n.index);
        if (!brep) return std::nullopt;
        MeshedBody out{shared_brep_of(*brep), 0.0, {}};
        const double size = brep_characteristic_size(*out.body);
        out.tolerance = tolerance_for_detail(0.5f, size);
        out.meshed = mesh_trimmed_brep_faces(
            *out.body, {.tolerance = out.tolerance, .max_edge = max_size_for_detail(0.3f, size)});
        return out;
    }
    return std::nullopt;
}

// One parameter-curve point of a revolved face moved 131,045 units of its parameter out of the
// domain: the profile circle's extension winds round twenty thousand times, and sampled in
// full the trim took 393,217 stations and the body past 100 s. The trim stops at its station
// cap, its face goes with a diagnostic that names it, and the other faces mesh as before.
TEST(Damaged3dm, APcurveFarOutsideItsDomainStopsAtTheStationCap) {
    const std::vector<std::uint8_t> intact_bytes = corpus_file("idef_test.3dm", "3dm/brlcad");
    if (intact_bytes.empty()) GTEST_SKIP() << "the corpus is absent";
    const auto intact = mesh_only_brep(intact_bytes);
    ASSERT_TRUE(intact);
    for (const std::size_t at : {36455u, 36653u, 36669u}) {
        SCOPED_TRACE(at);
        std::vector<std::uint8_t> bytes = intact_bytes;
        const double moved = -131045.0;
        std::memcpy(bytes.data() + at, &moved, sizeof moved);
        const auto damaged = mesh_only_brep(bytes);
        ASSERT_TRUE(damaged);

        // The work the trims did, counted in stations.
        BoundaryMemo memo;
        const std::vector<TrimJobFace> jobs = make_trim_jobs(*damaged->body, memo);
        const double size = brep_characteristic_size(*damaged->body);
        std::size_t cut_trims = 0;
        for (const TrimJobFace& face : jobs) {
            for (const TrimJobLoop& loop : face.loops) {
                for (const TrimJob& job : loop.jobs) {
                    std::optional<Point2> hint;
                    const std::size_t stations =
                        job.boundary_stations(damaged->tolerance * 0.25, hint).size();
                    const auto* pcurve = std::get_if<TrimJob::Pcurve>(&job.kind);
                    if (!pcurve || job.stations_cut() == 0) continue;
                    ++cut_trims;
                    const std::uint64_t cap = job.stations_cut();
                    EXPECT_LE(stations, cap + 1);
                    // The cap stands well under the stations the trim asked for.
                    EXPECT_LT(cap, 100'000u);
                    EXPECT_EQ(cap,
                              pcurve_station_cap(
                                  curve_polyline(*pcurve->pcurve, pcurve->t0, pcurve->t1).size(),
                                  damaged->tolerance * 0.25, size));
                }
            }
        }
        EXPECT_EQ(cut_trims, 1u);

        std::set<std::uint64_t> refused;
        for (const FaceMeshDiagnostic& d : damaged->meshed.diagnostics) {
            if (d.cause.find("stations") != std::string::npos) refused.insert(d.face);
        }
        ASSERT_EQ(refused.size(), 1u);
        const std::uint64_t face = *refused.begin();
        const auto& counts = damaged->meshed.face_triangle_counts;
        ASSERT_EQ(counts.size(), intact->meshed.face_triangle_counts.size());
        EXPECT_EQ(counts[face], 0u);
        for (std::size_t f = 0; f < counts.size(); ++f) {
            if (f != face) EXPECT_EQ(counts[f], intact->meshed.face_triangle_counts[f]) << f;
        }
        for (const Vec3& p : damaged->meshed.mesh.positions) EXPECT_TRUE(is_finite(p));
        // The scene names the face and the cause to a host.
        const auto scene = read_3dm(bytes, 0.5f);
        ASSERT_TRUE(scene);
        for (const SceneNode& n : scene->nodes) (void)scene->source->mesh(n.index);
        const std::vector<std::string> told = scene->source->geometry_diagnostics();
        EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const std::string& d) {
            return d.find("face " + std::to_string(face) + " of the B-rep") == 0 &&
                   d.find("stations") != std::string::npos;
        })) << (told.empty() ? "" : told.back());
    }
}

}  // namespace
}  // namespace quillmont::rhino3dm
