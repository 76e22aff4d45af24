// Every face of the bodies that the STEP reader gives for the shared corpus files, meshed as the
// reader meshes them (the chord tolerance and longest edge of its default detail, from the
// body's size), held within its chord tolerance: the centre and the edge midpoints of each
// triangle are measured against the face's exact surface. Faces that the station rules cannot
// bring within it are listed with their cause and the figure they may not exceed. Files up to
// kLargestFile bytes are measured (the larger ones take minutes under the sanitizers), split
// into chunks so that the suite's shards measure them side by side.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-brep/tests/mesh_deviation.hpp"
#include "quillmont-capi/document.hpp"
#include "quillmont-step-ap/body_jobs.hpp"
#include "quillmont.h"
#include "quillmont/scene/accessors.hpp"

namespace quillmont::capi {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunks = 16;
constexpr std::uintmax_t kLargestFile = 200 * 1024;

struct KnownOver {
    const char* file;  // below the corpus's step folder
    std::size_t body;  // the body's place among the file's distinct bodies
    std::size_t face;
    double ratio;  // the measured deviation, in tolerances
    const char* cause;
};

const KnownOver kKnownOver[] = {
    // Fixtures whose boundaries are wrong on purpose.
    {"brlcad-step-tests/ap214/ap214_face_wr2_off_surface_torus_invalid.stp", 0, 0, 73.35,
     "the face's boundary lies off its torus, as the fixture means it to"},
    {"brlcad-step-tests/ap214/ap214_single_winding_cylinder_boundary_invalid.stp", 0, 0, 98.78,
     "the loop winds once round the cylinder with nothing on the other side: it bounds no "
     "region, and the ring closes across the tube"},
    {"brlcad-step-tests/step-g/ap203_invalid_brep.stp", 0, 0, 98.78,
     "the same single winding round a cylinder"},
    {"brlcad-step-tests/ap214/ap214_repeated_vertex_periodic_lobe.stp", 0, 0, 20.72,
     "one loop joins a full winding round the cylinder and a rectangle at one repeated vertex, "
     "with no bridge between them: the ring runs round the tube and back, and triangles cross "
     "it"},
    {"brlcad-step-tests/ap214/ap214_shared_conical_surface_bands.stp", 0, 0, 34.88,
     "both circles of each band are used reversed, so they run the same way round the axis and "
     "the loop bounds no band: unwrapped, the rim at one end lies a period from the rim at the "
     "other and the ring crosses the cone"},
    {"brlcad-step-tests/ap214/ap214_shared_conical_surface_bands.stp", 0, 1, 69.75, "as face 0"},
    // A vertex loop at the apex.
    {"brlcad-step-tests/ap214/ap214_vertex_loop_conical_face.stp", 0, 0, 2.91,
     "the apex is a vertex loop that the ring does not hold, and the circle runs the way that "
     "caps towards the cone's open side, where there is no apex: the ring alone bounds no area "
     "and the filler meshes a sliver (0.7 of the face's 176)"},
    // The mesher's.
    {"brlcad-step-tests/step-g/ap203_singly_periodic_isocurve_order.stp", 0, 14, 1.012,
     "a band round a sphere, filled by the constrained filler with refinement: one triangle "
     "1.2% past the tolerance"},
};

const KnownOver* known(const std::string& file, std::size_t body, std::size_t face) {
    for (const KnownOver& k : kKnownOver) {
        if (file == k.file && body == k.body && face == k.face) return &k;
    }
    return nullptr;
}

std::vector<fs::path> step_files(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file() || e.file_size() > kLargestFile) continue;
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".stp" || ext == ".step") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The reader's size of a body: the largest side of the box of its edge samples, else the
// body's characteristic size.
double reader_size(const TrimmedBrep& body) {
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (const auto& list : body.point_lists) {
        for (const Vec3& p : list) {
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        }
    }
    const double size = std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    return size > 0 && std::isfinite(size) ? size : brep_characteristic_size(body);
}

class StepMeshAccuracy : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StepMeshAccuracy, EveryFaceKeepsItsChordTolerance) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const fs::path dir = root ? fs::path(root) / "step" : fs::path();
    if (root == nullptr || !fs::is_directory(dir)) GTEST_SKIP() << "no STEP corpus";
    const std::vector<fs::path> files = step_files(dir);
    std::size_t faces = 0, bodies = 0;
    for (std::size_t i = GetParam(); i < files.size(); i += kChunks) {
        const std::string name = fs::relative(files[i], dir).generic_string();
        QuillmontDocument* d = quillmont_open(files[i].c_str(), nullptr);
        if (d == nullptr) continue;

        const Document& doc = *doc_of(d);
        std::set<const TrimmedBrep*> seen;  // instances of one body are measured once
        std::size_t body_index = 0;
        for (std::uint64_t n = 0; n < doc.scene.nodes.size(); ++n) {
            const auto brep = doc_source_brep(doc.scene, n);
            if (!brep) continue;
            const SharedBrep body = shared_brep_of(*brep);
            if (!body || !seen.insert(&*body).second) continue;
            const std::size_t b = body_index++;
            const double size = reader_size(*body);
            if (!(size > 0) || !std::isfinite(size)) continue;
            const step::BodyLimits limits = step::body_mesh_limits(step::MeshSettings{}, size);
            const BrepFacesMesh m = mesh_trimmed_brep_faces(
                *body, {.tolerance = limits.tolerance, .max_edge = limits.max_edge});
            // Asked only whether each face stays within its tolerance: samples that come within
            // it skip the other basins' searches (every figure past it is the full search's).
            const std::vector<double> dev = testing::body_face_deviations(
                *body, m.mesh, m.face_triangle_counts, limits.tolerance);
            ++bodies;
            for (std::size_t f = 0; f < dev.size(); ++f) {
                if (m.face_triangle_counts[f] == 0) continue;
                ++faces;
                const double ratio = dev[f] / limits.tolerance;
                const KnownOver* k = known(name, b, f);
                if (k && ratio <= 1.0)
                    std::printf(
                        "[step accuracy] %s body %zu face %zu is listed but keeps within its "
                        "tolerance (%.3f)\n",
                        name.c_str(), b, f, ratio);
                EXPECT_LE(ratio, k ? k->ratio * 1.01 : 1.0)
                    << name << " body " << b << " face " << f << " strays " << ratio
                    << " x its tolerance " << limits.tolerance
                    << (k ? std::string("; listed: ") + k->cause : "");
            }
        }
        quillmont_close(d);
    }
    std::printf("[step accuracy] chunk %zu: %zu bodies, %zu faces measured\n", GetParam(), bodies,
                faces);
}

INSTANTIATE_TEST_SUITE_P(Chunks, StepMeshAccuracy, ::testing::Range<std::size_t>(0, kChunks));

}  // namespace
}  // namespace quillmont::capi
