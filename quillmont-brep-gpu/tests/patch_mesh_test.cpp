// The trim test of GPU patches against the faces' own meshes: a point that a patch's trim
// accepts, mapped onto its surface, lies on the body's mesh within the meshing tolerance.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont/scene/gpu_surface.hpp"
#include "tests/support/mesh_distance.hpp"

namespace quillmont {
namespace {

// Triangles bucketed in cubic cells, each listed in every cell its padded box meets, so that
// the distance to the mesh up to `reach` needs only the point's own cell.
class TriangleGrid {
public:
    TriangleGrid(const Mesh& mesh, double cell, double reach) : mesh_(mesh), cell_(cell) {
        for (std::uint32_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            Vec3 lo = mesh.positions[mesh.indices[t]], hi = lo;
            for (int k = 1; k < 3; ++k) {
                const Vec3& p = mesh.positions[mesh.indices[t + static_cast<std::uint32_t>(k)]];
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            const auto a = key(lo - Vec3{reach, reach, reach}), b = key(hi + Vec3{reach, reach, reach});
            // A triangle across many cells (a large flat one) is checked for every point instead.
            double cells = 1.0;
            for (int k = 0; k < 3; ++k) cells *= static_cast<double>(b[k]) - static_cast<double>(a[k]) + 1.0;
            if (!(cells <= 512)) {
                large_.push_back(t);
                continue;
            }
            for (auto x = a[0]; x <= b[0]; ++x) {
                for (auto y = a[1]; y <= b[1]; ++y) {
                    for (auto z = a[2]; z <= b[2]; ++z) cells_[pack({x, y, z})].push_back(t);
                }
            }
        }
    }
    // The distance to the nearest triangle, or infinity beyond the reach.
    double distance(const Vec3& p) const {
        double best = INFINITY;
        const auto near = [&](std::uint32_t t) {
            best = std::fmin(best, test_mesh::point_triangle_distance(p, mesh_.positions[mesh_.indices[t]],
                                                                      mesh_.positions[mesh_.indices[t + 1]],
                                                                      mesh_.positions[mesh_.indices[t + 2]]));
        };
        for (const std::uint32_t t : large_) near(t);
        if (const auto it = cells_.find(pack(key(p))); it != cells_.end()) {
            for (const std::uint32_t t : it->second) near(t);
        }
        return best;
    }

private:
    std::array<std::int64_t, 3> key(const Vec3& p) const {
        return {saturating_i64(std::floor(p.x / cell_)), saturating_i64(std::floor(p.y / cell_)),
                saturating_i64(std::floor(p.z / cell_))};
    }
    static std::uint64_t pack(const std::array<std::int64_t, 3>& k) {
        return (static_cast<std::uint64_t>(k[0]) * 73856093u) ^ (static_cast<std::uint64_t>(k[1]) * 19349663u) ^
               (static_cast<std::uint64_t>(k[2]) * 83492791u);
    }
    const Mesh& mesh_;
    double cell_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
    std::vector<std::uint32_t> large_;
};

TEST(GpuPatchesOnTheMesh, TrimAcceptsOnlyPointsOfTheFace) {
    const auto root = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "brep";
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) GTEST_SKIP() << "corpus absent";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        // Small files keep the sanitizer run short; they hold every kind of surface.
        if (e.is_regular_file() && e.path().extension() == ".brep" && e.file_size() < 40000) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::uint64_t bodies = 0, samples = 0, far = 0, refused_far = 0, unmeshed = 0, with_diagnostics = 0;
    std::vector<std::pair<double, std::string>> worst;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const SharedBrep& shared : brep_file::testing::brep_text_bodies(text)) {
            const TrimmedBrep& body = *shared;
            // The reader's rule: the largest side of the body's box over 217.
            const double side = brep_characteristic_size(body);
            if (!(side > 0.0) || !std::isfinite(side)) continue;
            const double tolerance = side / 217.0;
            const auto patches = brep_to_gpu_patches(body, side * 1e-3);
            if (!patches) continue;
            const BrepMesh meshed = mesh_brep_default_filler(body, tolerance, 0.0);
            if (meshed.mesh.indices.empty()) {
                ++unmeshed;
                continue;
            }
            // Faces the mesher could not mesh say so in a diagnostic; their patches are not held
            // to a mesh that does not cover them.
            if (!meshed.diagnostics.empty()) {
                ++with_diagnostics;
                continue;
            }
            ++bodies;
            const double reach = 3.0 * tolerance;
            const TriangleGrid grid(meshed.mesh, std::max(reach, side / 32.0), reach);
            double body_worst = 0.0;
            for (const GpuSurfacePatch& patch : *patches) {
                constexpr int kSteps = 7;
                for (int i = 0; i < kSteps; ++i) {
                    for (int j = 0; j < kSteps; ++j) {
                        const double u = patch.u_min + (patch.u_max - patch.u_min) * (i + 0.5) / kSteps;
                        const double v = patch.v_min + (patch.v_max - patch.v_min) * (j + 0.5) / kSteps;
                        const double d = grid.distance(surface_point(patch.surface, u, v));
                        if (!patch_contains(patch, u, v)) {
                            // The check can tell: points the trim refuses are often off the face.
                            if (!(d <= reach)) ++refused_far;
                            continue;
                        }
                        ++samples;
                        body_worst = std::fmax(body_worst, d / tolerance);
                        if (!(d <= reach)) ++far;
                    }
                }
            }
            if (body_worst > 1.0) worst.emplace_back(body_worst, path.filename().string());
        }
    }
    std::sort(worst.rbegin(), worst.rend());
    std::printf("%zu files, %llu bodies (%llu without triangles and %llu with face diagnostics left out), %llu "
                "accepted samples, %llu farther than 3 tolerances from the mesh (%llu of the refused ones)\n",
                files.size(), (unsigned long long)bodies, (unsigned long long)unmeshed,
                (unsigned long long)with_diagnostics, (unsigned long long)samples, (unsigned long long)far,
                (unsigned long long)refused_far);
    for (std::size_t i = 0; i < std::min<std::size_t>(worst.size(), 12); ++i) {
        std::printf("  %s: worst %.3g tolerances\n", worst[i].second.c_str(), worst[i].first);
    }
    EXPECT_GT(bodies, 100u);
    EXPECT_GT(samples, 10000u);
    EXPECT_EQ(far, 0u);
    EXPECT_GT(refused_far, 1000u);
}

}  // namespace
}  // namespace quillmont
