// Every corpus body that the reader accepts, packed as surface patches, written and read back:
// the same faces per surface kind and the same area. With QUILLMONT_BREP_ROUNDTRIP_OUT set to
// a folder, each written document is also left there (one file per body) for the checks of
// other readers.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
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

TEST(BrepWriterCorpus, BodiesRoundTripThroughOurReader) {
    const auto files = testing::brep_corpus_files();
    if (files.empty()) GTEST_SKIP() << "corpus absent";
    const char* out_dir = std::getenv("QUILLMONT_BREP_ROUNDTRIP_OUT");
    std::map<std::string, std::size_t> refusals;
    std::size_t bodies = 0, written = 0, no_patches = 0, area_checked = 0;
    double worst_area = 0.0;
    std::string worst_file;
    for (const std::string& name : files) {
        const auto path = testing::brep_corpus_dir() / name;
        if (path.extension() != ".brep" && path.extension() != ".brp") continue;
        const std::string bytes = testing::read_file_bytes(path);
        auto text = check_brep_text(bytes);
        if (!text) continue;
        auto document = parse_brep_document(*text);
        if (!document) continue;
        auto converted = convert_body_nodes(*document);
        if (!converted) continue;
        std::size_t index = 0;
        for (const BodyNode& node : converted->bodies) {
            const TrimmedBrep& body = *node.body;
            ++bodies;
            double diag = 1.0;
            if (body.bounds) diag = std::fmax(distance(body.bounds->min, body.bounds->max), 1e-9);
            const auto patches = brep_to_gpu_patches(body, diag * 1e-3);
            if (!patches) {
                ++no_patches;
                continue;
            }
            const TrimmedBrep source = body_from_patches(*patches);
            if (source.faces.empty()) continue;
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
                continue;
            }
            ++written;
            if (out_dir != nullptr) {
                std::string flat = name;
                for (char& c : flat) {
                    if (c == '/') c = '_';
                }
                std::ofstream(std::filesystem::path(out_dir) / (flat + "." + std::to_string(index) + ".brep"),
                              std::ios::binary)
                    << *doc;
            }
            ++index;
            auto back = parse_brep_document(*doc);
            ASSERT_TRUE(back) << name << ": " << back.error();
            auto back_bodies = convert_body_nodes(*back);
            ASSERT_TRUE(back_bodies) << name;
            std::map<std::uint8_t, std::size_t> kinds;
            std::size_t back_faces = 0;
            for (const BodyNode& b : back_bodies->bodies) {
                for (const auto& [k, n] : corpus_faces_by_kind(*b.body)) kinds[k] += n;
                back_faces += b.body->faces.size();
            }
            EXPECT_EQ(kinds, corpus_faces_by_kind(source)) << name;
            if (back_bodies->bodies.size() == 1 && source.faces.size() <= 400) {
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
                    EXPECT_LE(rel, 0.02) << name << ": area " << a0 << " written back as " << a1;
                }
            }
        }
    }
    std::printf("round trip: %zu bodies, %zu without patches, %zu written, %zu areas compared "
                "(worst %.3g%% in %s)\n",
                bodies, no_patches, written, area_checked, worst_area * 100.0, worst_file.c_str());
    for (const auto& [reason, n] : refusals) std::printf("  refused %zux: %s\n", n, reason.c_str());
}

}  // namespace
}  // namespace quillmont::brep_file
