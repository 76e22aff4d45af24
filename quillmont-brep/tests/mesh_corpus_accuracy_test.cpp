// Every face of every corpus BRep body, meshed as the BRep scene reader meshes it (the chord
// tolerance and the longest edge of its default detail, from the body's own size), held within
// its chord tolerance: the centre and the edge midpoints of each triangle are measured against
// the face's exact surface (a sample found within the tolerance is not searched further: the
// figure that matters is how far beyond it a face strays). Faces that the station rules cannot bring within it are listed with
// their cause and the figure they may not exceed. The bodies are split into chunks so that the
// suite's shards measure them side by side.

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corpus_bodies.hpp"
#include "mesh_deviation.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"

namespace quillmont {
namespace mesh_corpus_accuracy_test {

constexpr std::size_t kChunks = 14;

struct KnownOver {
    const char* file;  // below the corpus's brep folder
    std::size_t body;  // the body's place among the file's bodies
    std::size_t face;
    double ratio;  // the measured deviation, in tolerances
    const char* cause;
};

const KnownOver kKnownOver[] = {
    {"occt-data/bug25586_quasi_closed.brep", 0, 0, 74.54,
     "the outer loop's last edge runs along the profile the same way as the first one (u 1 to 2 "
     "where the loop needs 1 to 0), so the ring ends a period away from its start and closes "
     "with one segment across the face: triangles fan out from the seam corner"},
    {"occt-data/bug24743.brep", 0, 0, 12.48,
     "the face's parameter box is 1e-4 as wide as it is long and the surface folds over itself "
     "across it"},
    {"occt-data/BUC60930_splitshape.brep", 0, 0, 2.27,
     "a vertex of the face lies 0.55 (4.5 tolerances) off the surface, kept where the file puts "
     "it"},
    {"occt-data/buc60703f.brep", 0, 2, 1.94,
     "long triangles near the sphere's pole join ring points across a strip that no station "
     "row reaches"},
    {"occt-data/OCC21415-face_bad_meshed.brep", 0, 0, 1.39,
     "the full cylinder's one vertex is 40 off the ends of its edges (its tolerance is 40.6): "
     "the ring keeps it where the file puts it, so the triangles at the seam's ends cross the "
     "tube"},
    {"occt-data/CCH_coco1.rle", 0, 2, 1.20,
     "a slanted strip along a full cone, narrower than a station cell: the filler joins ring "
     "points across it over 0.3 radians of the cone, and no station point lies inside"},
    {"occt-data/CCH_coco1.rle", 0, 3, 1.20, "as face 2"},
};

const KnownOver* known(const std::string& file, std::size_t body, std::size_t face) {
    for (const KnownOver& k : kKnownOver) {
        if (file == k.file && body == k.body && face == k.face) return &k;
    }
    return nullptr;
}

class MeshCorpusAccuracy : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MeshCorpusAccuracy, EveryFaceKeepsItsChordTolerance) {
    const auto& bodies = testing::corpus_bodies();
    if (bodies.empty()) GTEST_SKIP() << "no BRep corpus";
    std::map<std::string, std::size_t> ordinal;  // bodies seen so far per file
    std::size_t faces = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const testing::CorpusBody& b = bodies[i];
        const std::size_t body_index = ordinal[b.file]++;
        if (i % kChunks != GetParam()) continue;
        double size = brep_characteristic_size(*b.body);
        if (!std::isfinite(size) || !(size > 0)) continue;
        size = std::max(size, 1e-6);
        const double tol = tolerance_for_detail(0.5f, size);
        const BrepFacesMesh m = mesh_trimmed_brep_faces(
            *b.body, {.tolerance = tol, .max_edge = max_size_for_detail(0.3f, size)});
        const std::vector<double> dev =
            testing::body_face_deviations(*b.body, m.mesh, m.face_triangle_counts, tol);
        for (std::size_t f = 0; f < dev.size(); ++f) {
            if (m.face_triangle_counts[f] == 0) continue;
            ++faces;
            const double ratio = dev[f] / tol;
            const KnownOver* k = known(b.file, body_index, f);
            if (k && ratio <= 1.0)
                std::printf(
                    "[corpus accuracy] %s body %zu face %zu is listed but keeps within its "
                    "tolerance (%.3f)\n",
                    b.file.c_str(), body_index, f, ratio);
            EXPECT_LE(ratio, k ? k->ratio * 1.01 : 1.0)
                << b.file << " body " << body_index << " face " << f << " strays " << ratio
                << " x its tolerance " << tol << (k ? std::string("; listed: ") + k->cause : "");
        }
    }
    std::printf("[corpus accuracy] chunk %zu: %zu faces measured\n", GetParam(), faces);
}

INSTANTIATE_TEST_SUITE_P(Chunks, MeshCorpusAccuracy, ::testing::Range<std::size_t>(0, kChunks));

}  // namespace mesh_corpus_accuracy_test
}  // namespace quillmont
