// Corpus bodies that the reader accepts, packed as surface patches, written and read back: the
// same faces per surface kind. Files up to 24 KB by default; with QUILLMONT_BREP_ROUNDTRIP_ALL
// set, every file, and the area of both bodies meshed by our mesher is compared too (printed:
// where our reader and mesher take a written face differently from Open CASCADE, which is the
// judge of what is written, the figure says so without failing; minutes under the sanitizers). With
// QUILLMONT_BREP_ROUNDTRIP_OUT set to
// a folder, each file whose bodies were all written is also left there as one document (at the
// same relative path) for the checks of other readers.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_scene.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/text_check.hpp"
#include "quillmont-brep-file/write.hpp"
#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont-brep/brep_mesh.hpp"

namespace quillmont::brep_file {
namespace {

std::map<std::uint8_t, std::size_t> corpus_faces_by_kind(const TrimmedBrep& body) {
    std::map<std::uint8_t, std::size_t> out;
    for (const BrepFace& f : body.faces) {
        const Surface* s = brep_face_surface(body, f);
        ++out[s != nullptr ? surface_kind_code(*s) : kAbsentKindCode];
    }
    return out;
}

double corpus_mesh_area(const TrimmedBrep& body, double tolerance) {
    const BrepMesh m = mesh_brep_default_filler(body, tolerance, 0.0);
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < m.mesh.indices.size(); t += 3) {
        const Vec3& a = m.mesh.positions[m.mesh.indices[t]];
        const Vec3& b = m.mesh.positions[m.mesh.indices[t + 1]];
        const Vec3& c = m.mesh.positions[m.mesh.indices[t + 2]];
        area += 0.5 * length(cross(b - a, c - a));
    }
    return area;
}

// The files are taken in chunks by their place in the corpus list, so that the module's CTest
// shards share the round trip instead of one of them waiting on all of it.
constexpr std::size_t kRoundTripChunks = 10;

class BrepWriterCorpusRun : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BrepWriterCorpusRun, BodiesRoundTripThroughOurReader) {
    const auto files = testing::brep_corpus_files();
    if (files.empty()) GTEST_SKIP() << "corpus absent";
    const char* out_dir = std::getenv("QUILLMONT_BREP_ROUNDTRIP_OUT");
    const bool all = std::getenv("QUILLMONT_BREP_ROUNDTRIP_ALL") != nullptr;
    std::size_t area_beyond = 0;
    std::map<std::string, std::size_t> refusals;
    std::size_t bodies = 0, written = 0, no_patches = 0, area_checked = 0;
    double worst_area = 0.0;
    std::string worst_file;
    std::size_t place = 0;
    for (const std::string& name : files) {
        if (place++ % kRoundTripChunks != GetParam()) continue;
        const auto path = testing::brep_corpus_dir() / name;
        if (path.extension() != ".brep" && path.extension() != ".brp") continue;
        std::error_code ec;
        if (!all && std::filesystem::file_size(path, ec) > 24 * 1024) continue;
        const std::string bytes = testing::read_file_bytes(path);
        auto text = check_brep_text(bytes);
        if (!text) continue;
        auto document = parse_brep_document(*text);
        if (!document) continue;
        auto converted = convert_body_nodes(*document);
        if (!converted) continue;
        std::vector<TrimmedBrep> sources;
        bool whole = !converted->bodies.empty();
        for (const BodyNode& node : converted->bodies) {
            const TrimmedBrep& body = *node.body;
            ++bodies;
            double diag = 1.0;
            if (body.bounds) diag = std::fmax(distance(body.bounds->min, body.bounds->max), 1e-9);
            const auto patches = brep_to_gpu_patches(body, diag * 1e-3);
            if (!patches) {
                ++no_patches;
                whole = false;
                continue;
            }
            const TrimmedBrep source = body_from_patches(*patches);
            if (source.faces.empty()) {
                whole = false;
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            auto doc = merge_brep_shapes({PlacedBody{&source, Transform::identity()}});
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (secs > 1.0) std::printf("slow write %s: %.1f s\n", name.c_str(), secs);
            if (!doc) {
                std::string reason = brep_write_error_message(doc.error());
                ++refusals[reason.substr(0, reason.find(' ', reason.find(' ') + 1) == std::string::npos
                                                 ? reason.size()
                                                 : 40)];
                std::printf("refused %s: %s\n", name.c_str(), reason.c_str());
                whole = false;
                continue;
            }
            ++written;
            sources.push_back(source);
            auto back = parse_brep_document(*doc);
            ASSERT_TRUE(back) << name << ": " << back.error();
            auto back_bodies = convert_body_nodes(*back);
            ASSERT_TRUE(back_bodies) << name;
            std::map<std::uint8_t, std::size_t> kinds;
            for (const BodyNode& b : back_bodies->bodies) {
                for (const auto& [k, n] : corpus_faces_by_kind(*b.body)) kinds[k] += n;
            }
            EXPECT_EQ(kinds, corpus_faces_by_kind(source)) << name;
            if (all && back_bodies->bodies.size() == 1 && source.faces.size() <= 400) {
                const double tol = diag * 1e-2;
                const double a0 = corpus_mesh_area(body, tol);
                const double a1 = corpus_mesh_area(*back_bodies->bodies[0].body, tol);
                if (a0 > 0.0) {
                    ++area_checked;
                    const double rel = std::fabs(a1 - a0) / a0;
                    if (rel > worst_area) {
                        worst_area = rel;
                        worst_file = name;
                    }
                    if (rel > 0.02) {
                        ++area_beyond;
                        std::printf("area %s: %.9g written back as %.9g\n", name.c_str(), a0, a1);
                    }
                }
            }
        }
        if (out_dir != nullptr && whole) {
            std::vector<PlacedBody> placed;
            for (const TrimmedBrep& b : sources) placed.push_back(PlacedBody{&b, Transform::identity()});
            auto doc = merge_brep_shapes(placed);
            ASSERT_TRUE(doc) << name;
            const auto target = std::filesystem::path(out_dir) / name;
            std::filesystem::create_directories(target.parent_path());
            std::ofstream(target, std::ios::binary) << *doc;
        }
    }
    std::printf("round trip, chunk %zu: %zu bodies, %zu without patches, %zu written, %zu areas "
                "compared, %zu beyond 2%% (worst %.3g%% in %s)\n",
                GetParam(), bodies, no_patches, written, area_checked, area_beyond,
                worst_area * 100.0, worst_file.c_str());
    EXPECT_GT(written, 0u);
    for (const auto& [reason, n] : refusals) std::printf("  refused %zux: %s\n", n, reason.c_str());
}

INSTANTIATE_TEST_SUITE_P(Chunks, BrepWriterCorpusRun,
                         ::testing::Range<std::size_t>(0, kRoundTripChunks));

// The faces of the bodies of a text as a scene reads them, lone faces shown by their stored
// triangulation among them.
std::size_t corpus_body_faces(const std::string& text) {
    auto document = parse_brep_document(text);
    if (!document) return 0;
    auto bodies = convert_body_nodes(*document, TriangulationUse::WithinChordTolerance);
    if (!bodies) return 0;
    std::size_t faces = 0;
    for (const BodyNode& node : bodies->bodies) faces += node.body->faces.size();
    for (const BodyNode& node : bodies->stored_faces) faces += node.body->faces.size();
    return faces;
}

// The saves refused, besides those of files with no face, each with the start of its reason.
const std::map<std::string, std::string> kRefusedSaves = {
    // A face of an extrusion bounded by a line of parameters to the format's open end.
    {"occt-data/bug26558_s.brep", "trim 0 is unbounded: it reaches 2e+100"},
    // A face swept along a parabola, which the format has no swept form of.
    {"occt-data/OCC26387-Paraboloid.brep", "face 0 is a swept surface whose generatrix"},
    // Two faces on offset surfaces, which the reader leaves out of the body.
    {"occt-data/bug27045_bean.brep", "node 1 was read with 17 of its 19 faces"},
};

// A file saved as a scene keeps every face of its bodies: never a smaller file reported as
// written. The saves refused are those of files with no face and those listed above. Files up
// to 32 KB by default, every file with QUILLMONT_BREP_ROUNDTRIP_ALL set; with
// QUILLMONT_BREP_SAVE_OUT set to a folder, each saved file is left there (at the same relative
// path) for bench/brep_write_interop.
TEST(BrepWriterCorpus, SceneSavesKeepEveryFaceOrFail) {
    const auto files = testing::brep_corpus_files();
    if (files.empty()) GTEST_SKIP() << "corpus absent";
    const bool all = std::getenv("QUILLMONT_BREP_ROUNDTRIP_ALL") != nullptr;
    const char* out_dir = std::getenv("QUILLMONT_BREP_SAVE_OUT");
    std::size_t saved = 0, listed = 0, listed_refused = 0;
    std::map<std::string, std::size_t> refusals;
    for (const std::string& name : files) {
        const auto path = testing::brep_corpus_dir() / name;
        std::error_code ec;
        if (!all && std::filesystem::file_size(path, ec) > 32 * 1024) continue;
        listed += kRefusedSaves.contains(name) ? 1 : 0;
        const std::string bytes = testing::read_file_bytes(path);
        auto scene = import_brep_text(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!scene) continue;
        const auto doc = write_brep_document(*scene);
        if (!doc) {
            std::string reason = brep_write_error_message(doc.error());
            if (std::holds_alternative<BrepWriteError::NoSurfaceBody>(doc.error().kind)) {
                EXPECT_EQ(corpus_body_faces(bytes), 0u) << name;
            } else {
                const auto known = kRefusedSaves.find(name);
                EXPECT_TRUE(known != kRefusedSaves.end() && reason.starts_with(known->second))
                    << name << ": " << reason;
                if (known != kRefusedSaves.end()) ++listed_refused;
            }
            if (reason.starts_with("node ")) reason = "node N" + reason.substr(reason.find(' ', 5));
            ++refusals[reason.substr(0, 40)];
            continue;
        }
        ++saved;
        EXPECT_EQ(corpus_body_faces(*doc), corpus_body_faces(bytes)) << name;
        if (out_dir != nullptr) {
            const auto target = std::filesystem::path(out_dir) / name;
            std::filesystem::create_directories(target.parent_path());
            std::ofstream(target, std::ios::binary) << *doc;
        }
    }
    // A listed file that saves now leaves the list.
    EXPECT_EQ(listed_refused, listed);
    std::printf("scene saves: %zu written\n", saved);
    for (const auto& [reason, n] : refusals) std::printf("  refused %zux: %s...\n", n, reason.c_str());
    EXPECT_GT(saved, 0u);
}

}  // namespace
}  // namespace quillmont::brep_file
