#pragma once
// The area of a mesh's triangles, for tests that hold a mesh against an expected area.

#include <cstddef>

#include "quillmont/mesh.hpp"

namespace quillmont::ifc::test {

inline double mesh_area(const Mesh& m) {
    double a = 0.0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const auto tri = mesh_triangle(m, t / 3);
        a += 0.5 * length(cross(tri[1] - tri[0], tri[2] - tri[0]));
    }
    return a;
}

}  // namespace quillmont::ifc::test
