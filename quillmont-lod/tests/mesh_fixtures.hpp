#pragma once
// Meshes for the simplifier and meshlet tests: flat patches and spheres made here, the STL
// meshes of the shared corpus (welded by exact position, as a reader would hand them over),
// and the point-to-triangle distance that the error measurements sample with.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quillmont/mesh.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/numeric.hpp"
#include "tests/support/mesh_distance.hpp"

namespace quillmont::mesh_testing {

// A flat patch of nx × ny quads in z = 0, two triangles each, counter-clockwise seen from +z.
// jitter moves the inner vertices within the plane, by up to that fraction of a cell.
inline Mesh flat_patch(std::uint32_t nx, std::uint32_t ny, double jitter = 0.0,
                       std::uint32_t seed = 1) {
    Mesh m;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-jitter, jitter);
    for (std::uint32_t j = 0; j <= ny; ++j) {
        for (std::uint32_t i = 0; i <= nx; ++i) {
            const bool inner = i > 0 && j > 0 && i < nx && j < ny;
            const double dx = inner ? d(rng) : 0.0;
            const double dy = inner ? d(rng) : 0.0;
            m.positions.push_back({i + dx, j + dy, 0.0});
        }
    }
    const auto at = [nx](std::uint32_t i, std::uint32_t j) { return j * (nx + 1) + i; };
    for (std::uint32_t j = 0; j < ny; ++j) {
        for (std::uint32_t i = 0; i < nx; ++i) {
            m.indices.insert(m.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.indices.insert(m.indices.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return m;
}

// A closed sphere of radius r with outward normals: `rings` bands of `segments` quads between
// two shared pole vertices, 2 · segments · (rings − 1) triangles.
inline Mesh sphere(std::uint32_t rings, std::uint32_t segments, double r = 1.0) {
    Mesh m;
    m.positions.push_back({0, 0, r});
    for (std::uint32_t i = 1; i < rings; ++i) {
        const double theta = kPi * i / rings;
        for (std::uint32_t j = 0; j < segments; ++j) {
            const double phi = 2.0 * kPi * j / segments;
            m.positions.push_back(
                {r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                 r * std::cos(theta)});
        }
    }
    m.positions.push_back({0, 0, -r});
    const std::uint32_t south = static_cast<std::uint32_t>(m.positions.size() - 1);
    const auto at = [segments](std::uint32_t ring, std::uint32_t j) {
        return 1 + (ring - 1) * segments + j % segments;
    };
    for (std::uint32_t j = 0; j < segments; ++j) {
        m.indices.insert(m.indices.end(), {0, at(1, j), at(1, j + 1)});
        m.indices.insert(m.indices.end(), {south, at(rings - 1, j + 1), at(rings - 1, j)});
    }
    for (std::uint32_t i = 1; i + 1 < rings; ++i) {
        for (std::uint32_t j = 0; j < segments; ++j) {
            m.indices.insert(m.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.indices.insert(m.indices.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    for (const Vec3& p : m.positions) m.normals.push_back(p / r);
    return m;
}

// Binary or ASCII STL; none when the file is missing or holds no triangle. Vertices are welded
// by position so that triangles share them.
inline std::optional<Mesh> read_stl(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Mesh m;
    std::uint32_t count = 0;
    if (bytes.size() >= 84) std::memcpy(&count, bytes.data() + 80, 4);
    if (bytes.size() >= 84 && bytes.size() == 84 + std::uint64_t{count} * 50) {
        for (std::uint32_t t = 0; t < count; ++t) {
            const char* rec = bytes.data() + 84 + std::size_t{t} * 50 + 12;
            for (int k = 0; k < 3; ++k) {
                float xyz[3];
                std::memcpy(xyz, rec + 12 * k, 12);
                m.indices.push_back(static_cast<std::uint32_t>(m.positions.size()));
                m.positions.push_back({xyz[0], xyz[1], xyz[2]});
            }
        }
    } else {
        std::size_t at = 0;
        std::vector<Vec3> corners;
        while ((at = bytes.find("vertex", at)) != std::string::npos) {
            at += 6;
            double c[3];
            bool ok = true;
            for (double& v : c) {
                while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
                const auto r = std::from_chars(bytes.data() + at, bytes.data() + bytes.size(), v);
                if (r.ec != std::errc{}) {
                    ok = false;
                    break;
                }
                at = static_cast<std::size_t>(r.ptr - bytes.data());
            }
            if (!ok) return std::nullopt;
            corners.push_back({c[0], c[1], c[2]});
        }
        for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
            for (int k = 0; k < 3; ++k) {
                m.indices.push_back(static_cast<std::uint32_t>(m.positions.size()));
                m.positions.push_back(corners[i + k]);
            }
        }
    }
    if (m.indices.empty()) return std::nullopt;
    mesh_weld(m, 0.0);
    return m;
}

// The corpus STL meshes these tests run on, as paths under the corpus folder.
inline std::vector<std::filesystem::path> corpus_stl_paths(const std::filesystem::path& corpus) {
    const char* names[] = {
        "scad/examples/Basics/projection.stl",
        "scad/examples/Old/example012.stl",
        "scad/examples/Old/example016.stl",
        "scad/tests-data/stl/adns2610_dev_circuit_inv.stl",
        "scad/tests-data/stl/cubes-touching.stl",
        "scad/tests-data/stl/nonmanifold.stl",
        "scad/tests-data/scad/misc/bad-stl-pcbvicebar.stl",
        "scad/tests-data/scad/misc/bad-stl-tardis.stl",
        "scad/tests-data/scad/misc/bad-stl-wing.stl",
        "scad/tests-data/scad/bugs/issue945e.stl",
    };
    std::vector<std::filesystem::path> out;
    for (const char* n : names) {
        if (std::filesystem::exists(corpus / n)) out.push_back(corpus / n);
    }
    return out;
}

using test_mesh::point_triangle_distance;

// Distance from p to the nearest of the triangles (indices into positions), by brute force.
inline double point_mesh_distance(const Vec3& p, const std::vector<Vec3>& positions,
                                  const std::vector<std::uint32_t>& indices) {
    double best = INFINITY;
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        best = std::fmin(best, point_triangle_distance(p, positions[indices[i]],
                                                       positions[indices[i + 1]],
                                                       positions[indices[i + 2]]));
    }
    return best;
}

// The largest distance from points sampled on the triangles of `from` (corners, edge midpoints,
// centroid) to the triangles of `to`: a one-sided Hausdorff distance, sampled.
inline double sampled_hausdorff(const std::vector<Vec3>& positions,
                                const std::vector<std::uint32_t>& from,
                                const std::vector<std::uint32_t>& to) {
    double worst = 0.0;
    for (std::size_t i = 0; i + 2 < from.size(); i += 3) {
        const Vec3 a = positions[from[i]], b = positions[from[i + 1]], c = positions[from[i + 2]];
        for (const Vec3& p : {a, b, c, (a + b) * 0.5, (b + c) * 0.5, (c + a) * 0.5, (a + b + c) / 3.0}) {
            worst = std::fmax(worst, point_mesh_distance(p, positions, to));
        }
    }
    return worst;
}

}  // namespace quillmont::mesh_testing
