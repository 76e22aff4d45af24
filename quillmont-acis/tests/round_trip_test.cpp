// Corpus bodies written as SAT text by the module's writer and read back: the same faces, the
// same edges and the same mesh volume.


#include "quillmont-acis/convert/brep.hpp"
#include "quillmont-acis/write/sat_write.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont/mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace sat_round_trip_test {
namespace {

namespace fs = std::filesystem;
using namespace quillmont;
using namespace quillmont::acis;

// What a body and its copy are compared by; `size` also sets the mesh tolerance and the margin for
// the volume.
struct Counts {
    std::size_t faces = 0, edges = 0;
    double volume = 0, size = 0;
};

// Faces, distinct edges and the signed volume of a mesh at a ten-thousandth of the body's size.
Counts count(const TrimmedBrep& body) {
    Counts c;
    c.faces = body.faces.size();
    std::set<std::uint64_t> edges;
    for (const auto& trim : body.trims) {
        // The set counts an edge shared by two faces once, and trims without an edge are left out.
        if (trim.edge) edges.insert(*trim.edge);
    }
    c.edges = edges.size();
    c.size = brep_characteristic_size(body);
    // Tolerance and edge length follow the body's size, so small and large bodies are meshed
    // equally finely.
    const auto meshed =
        mesh_trimmed_brep_faces(body, {.tolerance = c.size * 1e-4, .max_edge = c.size / 20});
    for (std::size_t t = 0; t < meshed.mesh.indices.size() / 3; ++t) {
        const auto [a, b, d] = mesh_triangle(meshed.mesh, t);
        // Adds the signed volume of the tetrahedron from the origin to the triangle. For an open
        // sheet the sum depends on where the body lies, but it stays comparable because the copy
        // should lie in the same place.
        c.volume += dot(a, cross(b, d)) / 6.0;
    }
    return c;
}

TEST(SatRoundTrip, CorpusBodiesReadBackAsWritten) {
    const fs::path dir = fs::path(QUILLMONT_CORPUS_DIR) / "sat";
    if (!fs::exists(dir)) GTEST_SKIP() << "corpus not found at " << dir;
    std::size_t bodies = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".sat") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const auto model = decode_sat_text(bytes.str());
        if (!model) continue;  // the files the corpus test lists as refused
        const std::string name = entry.path().filename().string();
        // Tries each slot as a lump; records that convert to no body are passed over.
        for (std::uint64_t lump = 0; lump < model->entities.size(); ++lump) {
            const auto first = convert_sat_to_brep(*model, lump);
            if (!first.body) continue;
            ++bodies;
            // The writer takes an array of pointers and its length, so `first` must stay alive
            // during the call.
            const TrimmedBrep* written[] = {&*first.body};
            const auto text = sat_write(written, 1);
            ASSERT_TRUE(text) << name << ": " << sat_write_error_message(text.error());
            const auto back = decode_sat_text(*text);
            ASSERT_TRUE(back) << name << ": " << back.error();
            std::vector<Counts> read;
            // Record numbers may differ after writing, so the copy is searched from slot 0 as
            // well.
            for (std::uint64_t r = 0; r < back->entities.size(); ++r) {
                const auto again = convert_sat_to_brep(*back, r);
                if (again.body) read.push_back(count(*again.body));
            }
            // One body was written, so exactly one must come back; this also guards `read[0]`
            // below.
            ASSERT_EQ(read.size(), 1u) << name;
            const Counts expected = count(*first.body);
            EXPECT_EQ(read[0].faces, expected.faces) << name;
            EXPECT_EQ(read[0].edges, expected.edges) << name;
            // A flat plate can have a volume of 0, which would leave no margin at all. The cube of
            // the size steps in: a size of 10 gives 1000 and allows a difference of 0.001.
            const double scale = std::max(std::abs(expected.volume), std::pow(expected.size, 3));
            EXPECT_NEAR(read[0].volume, expected.volume, 1e-6 * scale) << name;
        }
    }
    // Without this the test would pass when no file yields a body.
    EXPECT_GT(bodies, 0u);
}

}  // namespace
}  // namespace sat_round_trip_test
