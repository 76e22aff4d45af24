#pragma once
// An element mesh's volume, area and bounding box, and the peer tables of the same figures that
// scripts/ifc_mesh_fixtures.mjs writes (lines "F file" and "M instance volume area lo hi
// openings"), for tests that hold our meshes against a peer's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "quillmont/mesh.hpp"

namespace quillmont::ifc::test {

struct MeshFigures {
    double volume = 0.0;
    double area = 0.0;
    Vec3 lo{0.0, 0.0, 0.0};
    Vec3 hi{0.0, 0.0, 0.0};
    bool openings = false;
};

inline MeshFigures figures_of(const Mesh& m) {
    MeshFigures f;
    f.volume = mesh_volume(m);
    const double big = std::numeric_limits<double>::max();
    f.lo = {big, big, big};
    f.hi = -f.lo;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const auto tri = mesh_triangle(m, t / 3);
        f.area += 0.5 * length(cross(tri[1] - tri[0], tri[2] - tri[0]));
        for (const Vec3& p : tri) {
            f.lo = {std::min(f.lo.x, p.x), std::min(f.lo.y, p.y), std::min(f.lo.z, p.z)};
            f.hi = {std::max(f.hi.x, p.x), std::max(f.hi.y, p.y), std::max(f.hi.z, p.z)};
        }
    }
    return f;
}

// Figures by file and element instance; a file line with no elements still gets its entry.
using PeerFigures = std::map<std::string, std::map<std::uint64_t, MeshFigures>>;

inline PeerFigures read_peer_figures(const std::filesystem::path& path) {
    PeerFigures out;
    std::ifstream in(path);
    std::string line;
    std::string file;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string tag;
        row >> tag;
        if (tag == "F") {
            row >> file;
            out[file];
        } else if (tag == "M") {
            std::uint64_t id = 0;
            MeshFigures f;
            int openings = 0;
            row >> id >> f.volume >> f.area >> f.lo.x >> f.lo.y >> f.lo.z >> f.hi.x >> f.hi.y >>
                f.hi.z >> openings;
            f.openings = openings != 0;
            out[file][id] = f;
        }
    }
    return out;
}

}  // namespace quillmont::ifc::test
