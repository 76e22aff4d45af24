#pragma once
// Shared fixtures of the boolean tests: placed primitives, recorded progress and the signed
// volumes of kept polygon soups and of finished solids.

#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/boolean/boolean.hpp"
#include "quillmont-anvilcrest/boolean/bsp_polygon.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont-brep/brep_mesh.hpp"

namespace quillmont::anvilcrest::boolean::test {

inline constexpr double kPi = std::numbers::pi;

inline TrimmedBrep moved(KernelResult<TrimmedBrep> body, const Vec3& offset) {
    EXPECT_TRUE(body);
    auto out = translate_solid(*body, offset);
    EXPECT_TRUE(out);
    return std::move(*out);
}

// A box of the given sides centred at c.
inline TrimmedBrep box_at(const Vec3& sides, const Vec3& c) {
    return moved(build_cuboid(sides.x, sides.y, sides.z), c);
}

// A cylinder of radius r along z from z0 to z0 + h, its axis through (x, y).
inline TrimmedBrep cylinder_z(double r, double h, double x, double y, double z0) {
    return moved(build_cylinder(r, h), {x, y, z0});
}

inline TrimmedBrep sphere_at(double r, const Vec3& c) {
    return moved(build_sphere(r), c);
}

struct RecordingSink final : ProgressSink {
    std::vector<StageProgress> reports;
    // Set the flag when this stage is first reported (empty: never).
    std::string cancel_at;
    std::atomic<std::uint8_t>* flag = nullptr;
    void report(const StageProgress& p) override {
        reports.push_back(p);
        if (flag != nullptr && p.stage == cancel_at) flag->store(1);
    }
};

inline double polygon_signed_volume(const BspPolygon& p) {
    double v = 0.0;
    for (std::size_t i = 1; i + 1 < p.vertices.size(); ++i) {
        v += dot(p.vertices[0].position, cross(p.vertices[i].position, p.vertices[i + 1].position));
    }
    return v / 6.0;
}

inline double soup_volume(const BooleanState& s) {
    double v = 0.0;
    for (const auto& [key, polygons] : s.hand.kept_pieces) {
        for (const BspPolygon& p : polygons) v += polygon_signed_volume(p);
    }
    return v;
}

// The signed volume of a body's mesh (a test that meshed the body already measures that mesh).
inline double solid_volume(const BrepMesh& m) {
    double v = 0.0;
    for (std::size_t t = 0; t + 2 < m.mesh.indices.size(); t += 3) {
        const Vec3& a = m.mesh.positions[m.mesh.indices[t]];
        const Vec3& b = m.mesh.positions[m.mesh.indices[t + 1]];
        const Vec3& c = m.mesh.positions[m.mesh.indices[t + 2]];
        v += dot(a, cross(b, c));
    }
    return v / 6.0;
}

inline double solid_volume(const TrimmedBrep& body, double tol) {
    return solid_volume(mesh_brep_default_filler(body, tol, 0.0));
}

// The trims between two points farther apart than tol that have no space curve.
inline std::size_t curveless_trims(const TrimmedBrep& body, double tol) {
    std::size_t n = 0;
    for (const BrepTrim& t : body.trims) {
        if (t.space_curve || !t.point_list) continue;
        const auto& pl = body.point_lists[*t.point_list];
        if (pl.size() >= 2 && !(distance(pl.front(), pl.back()) < tol)) ++n;
    }
    return n;
}

inline std::unique_ptr<BooleanState> hand_over(const TrimmedBrep& a, const TrimmedBrep& b,
                                               BooleanOp op, double tol = 1e-3) {
    NullProgressSink sink;
    auto s = boolean_hand_over(a, b, op, tol, sink);
    EXPECT_TRUE(s) << (s ? "" : kernel_error_display(s.error()));
    return s ? std::move(*s) : nullptr;
}

}  // namespace quillmont::anvilcrest::boolean::test
