#pragma once
// Closed triangle meshes for the polygon, clipping and subtraction tests: boxes and a tube,
// counter-clockwise seen from outside, with shared vertices and flat normals left out.

#include <cmath>

#include "quillmont/mesh.hpp"

namespace quillmont::testing {

// The box [lo, hi]: 8 vertices, 12 triangles.
inline Mesh box_mesh(const Vec3& lo, const Vec3& hi) {
    Mesh m;
    for (int i = 0; i < 8; ++i) {
        m.positions.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    }
    const std::uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        mesh_push_triangle(m, q[0], q[1], q[2]);
        mesh_push_triangle(m, q[0], q[2], q[3]);
    }
    return m;
}

// A tube along z from 0 to h between radii r and big_r, n sides.
inline Mesh tube_mesh(double r, double big_r, double h, int n) {
    Mesh m;
    for (int i = 0; i < n; ++i) {
        const double t = 6.283185307179586 * i / n, c = std::cos(t), s = std::sin(t);
        m.positions.push_back({big_r * c, big_r * s, 0});  // 4i: outer bottom
        m.positions.push_back({big_r * c, big_r * s, h});  // 4i + 1: outer top
        m.positions.push_back({r * c, r * s, 0});          // 4i + 2: inner bottom
        m.positions.push_back({r * c, r * s, h});          // 4i + 3: inner top
    }
    auto quad = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        mesh_push_triangle(m, a, b, c);
        mesh_push_triangle(m, a, c, d);
    };
    for (int i = 0; i < n; ++i) {
        const auto a = static_cast<std::uint32_t>(4 * i);
        const auto b = static_cast<std::uint32_t>(4 * ((i + 1) % n));
        quad(a, b, b + 1, a + 1);          // outer wall, facing out
        quad(a + 2, a + 3, b + 3, b + 2);  // inner wall, facing the axis
        quad(a + 1, b + 1, b + 3, a + 3);  // top, facing +z
        quad(a, a + 2, b + 2, b);          // bottom, facing -z
    }
    return m;
}

}  // namespace quillmont::testing
