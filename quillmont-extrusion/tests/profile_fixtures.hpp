#pragma once
// Profiles for the extrusion tests (polygons, circles of rational quarter arcs, single arcs) and
// the checks of the meshes made from them.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-extrusion/extrusion_input.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::extrusion::testing {

// The quarter arc of the circle about (cx, cy) from angle a0 to a0 ± π/2: the rational
// quadratic arc raised to a cubic.
inline ProfileSegment quarter_arc(double cx, double cy, double r, double a0, bool ccw = true) {
    const double a1 = a0 + (ccw ? 1.0 : -1.0) * 1.5707963267948966;
    const Vec3 p0{cx + r * std::cos(a0), cy + r * std::sin(a0), 0.0};
    const Vec3 p2{cx + r * std::cos(a1), cy + r * std::sin(a1), 0.0};
    // The quadratic's corner point lies where the two end tangents meet.
    const Vec3 corner{cx + std::sqrt(2.0) * r * std::cos((a0 + a1) / 2.0),
                      cy + std::sqrt(2.0) * r * std::sin((a0 + a1) / 2.0), 0.0};
    const double w1 = std::sqrt(0.5);
    const double w = (1.0 + 2.0 * w1) / 3.0;
    const Vec3 q1 = (p0 * (1.0 / 3.0) + corner * (2.0 * w1 / 3.0)) / w;
    const Vec3 q2 = (corner * (2.0 * w1 / 3.0) + p2 * (1.0 / 3.0)) / w;
    return {{p0, q1, q2, p2}, {1.0, w, w, 1.0}};
}

// Four quarter arcs starting at angle 0; clockwise when ccw is false.
inline ProfileRing circle_ring(double cx, double cy, double r, bool ccw = true) {
    ProfileRing ring;
    for (int k = 0; k < 4; ++k) {
        const double a0 = (ccw ? 1.0 : -1.0) * k * 1.5707963267948966;
        ring.push_back(quarter_arc(cx, cy, r, a0, ccw));
    }
    return ring;
}

inline ProfileRing square_ring(double x0, double y0, double side, bool ccw = true) {
    std::vector<Point2> pts{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
    if (!ccw) pts = {pts[0], pts[3], pts[2], pts[1]};
    return polygon_to_cubic_segments(pts);
}

inline ExtrusionSpec spec_of(ProfileRing outer, Vec3 vector = {0.0, 0.0, 1.0},
                             std::vector<ProfileRing> holes = {}) {
    ExtrusionSpec spec;
    spec.outer = std::move(outer);
    spec.holes = std::move(holes);
    spec.vector = vector;
    return spec;
}

inline ProfileSegment segment(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3) {
    return {{p0, p1, p2, p3}, {1.0, 1.0, 1.0, 1.0}};
}

inline bool near(const Vec3& a, const Vec3& b, double tol = 1e-12) {
    return distance(a, b) <= tol;
}

inline double mesh_area(const Mesh& mesh) {
    double area = 0.0;
    for (std::size_t t = 0; t < mesh.indices.size() / 3; ++t) {
        const auto [a, b, c] = mesh_triangle(mesh, t);
        area += 0.5 * length(cross(b - a, c - a));
    }
    return area;
}

// Unbalanced directed edges after merging equal positions: 0 for a closed, consistently wound
// solid.
inline std::uint64_t open_edges_after_exact_weld(Mesh mesh) {
    mesh_weld(mesh, 0.0);
    return mesh_is_closed_oriented(mesh);
}

// Every triangle that has an area is wound to face along its first vertex's normal.
inline void expect_faces_along_normals(const Mesh& mesh) {
    for (std::size_t t = 0; t < mesh.indices.size() / 3; ++t) {
        const auto [a, b, c] = mesh_triangle(mesh, t);
        const Vec3 face = cross(b - a, c - a);
        if (!(length(face) > 1e-12)) continue;
        const Vec3 n = mesh.normals[mesh.indices[3 * t]];
        EXPECT_GT(dot(face, n), 0.0) << "triangle " << t;
    }
}

}  // namespace quillmont::extrusion::testing
