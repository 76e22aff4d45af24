/*
 * Builds triangle meshes of known shapes and checks which kind quillmont::collision_proxy picks
 * for each and how closely its parameters come back. revolved() turns a profile into the solid
 * that sphere(), capsule() and the cylinder and cone cases share, while torus() and box() lay out
 * their own triangles. move() then takes a mesh off the origin and the coordinate axes, so a fit
 * can't pass by assuming either. centre_of() and axis_of() read the fitted frame back out of the
 * transform. Flat, open and wrongly wound meshes are expected to give kind None, and the cone and
 * torus a convex hull.
 */
#include "quillmont/collision.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont/numeric.hpp"

namespace {

using quillmont::CollisionKind;
using quillmont::CollisionProxy;
using quillmont::Mesh;
using quillmont::Vec3;

// A closed solid of revolution about z, counter-clockwise from outside: the profile runs from
// the bottom of the axis to its top as (radius, z) pairs, radius 0 only at the two ends.
Mesh revolved(const std::vector<std::pair<double, double>>& profile, int segments) {
    Mesh m;
    std::vector<std::vector<std::uint32_t>> rings;
    for (const auto& [r, z] : profile) {
        std::vector<std::uint32_t> ring;
        if (r == 0.0) {
            // An axis point is stored once and its index repeated for the whole ring, so the
            // stitching below can treat it like any other ring. The comparison with 0.0 is exact,
            // so callers must pass a literal zero there.
            ring.assign(segments, static_cast<std::uint32_t>(m.positions.size()));
            m.positions.push_back({0, 0, z});
        } else {
            for (int i = 0; i < segments; ++i) {
                const double a = 2.0 * quillmont::kPi * i / segments;
                ring.push_back(static_cast<std::uint32_t>(m.positions.size()));
                m.positions.push_back({r * std::cos(a), r * std::sin(a), z});
            }
        }
        rings.push_back(std::move(ring));
    }
    for (std::size_t k = 0; k + 1 < rings.size(); ++k) {
        for (int i = 0; i < segments; ++i) {
            const int n = (i + 1) % segments;
            const std::uint32_t a = rings[k][i], b = rings[k][n], c = rings[k + 1][n],
                                d = rings[k + 1][i];
            // Each quad between two rings is split along a-c. Next to an axis point one half
            // collapses: a == b at the bottom and c == d at the top. Skipping that half leaves a
            // plain triangle fan and no zero-area triangles.
            if (a != b) m.indices.insert(m.indices.end(), {a, b, c});
            if (c != d) m.indices.insert(m.indices.end(), {a, c, d});
        }
    }
    return m;
}

Mesh sphere(double r, int rings = 48) {
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i <= rings; ++i) {
        const double t = -quillmont::kPi / 2 + quillmont::kPi * i / rings;
        // cos(±π/2) doesn't come out as exactly 0 in floating point, so the radius at both ends is
        // set by hand; otherwise revolved() would build a tiny ring there instead of a single
        // point.
        p.push_back({i == 0 || i == rings ? 0.0 : r * std::cos(t), r * std::sin(t)});
    }
    return revolved(p, 96);
}

Mesh capsule(double r, double straight) {
    std::vector<std::pair<double, double>> p;
    const int q = 16;
    for (int i = 0; i <= q; ++i) {
        const double t = -quillmont::kPi / 2 + quillmont::kPi / 2 * i / q;
        p.push_back({i == 0 ? 0.0 : r * std::cos(t), r * std::sin(t) - straight / 2});
    }
    // The upper cap starts with its own equator ring. Stitching it to the lower cap's last ring,
    // at -straight/2, makes the cylindrical wall, so the whole solid is straight + 2r long.
    for (int i = 0; i <= q; ++i) {
        const double t = quillmont::kPi / 2 * i / q;
        p.push_back({i == q ? 0.0 : r * std::cos(t), r * std::sin(t) + straight / 2});
    }
    return revolved(p, 96);
}

Mesh torus(double major, double minor, int n = 64) {
    Mesh m;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double u = 2 * quillmont::kPi * i / n, v = 2 * quillmont::kPi * j / n;
            const double w = major + minor * std::cos(v);
            m.positions.push_back({w * std::cos(u), w * std::sin(u), minor * std::sin(v)});
        }
    }
    // The modulo joins the last row and column to the first, which closes the surface both ways
    // without duplicate vertices.
    auto at = [&](int i, int j) { return static_cast<std::uint32_t>((i % n) * n + (j % n)); };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            m.indices.insert(m.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.indices.insert(m.indices.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return m;
}

// An axis-aligned box centred on the origin, eight shared corners.
Mesh box(double x, double y, double z) {
    Mesh m;
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the signs of x, y and z: corner 5 (binary 101) is at +x, -y, +z.
        // The index list below relies on this numbering.
        m.positions.push_back({(i & 1 ? 0.5 : -0.5) * x, (i & 2 ? 0.5 : -0.5) * y,
                               (i & 4 ? 0.5 : -0.5) * z});
    }
    m.indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    return m;
}

// A rigid motion: positions turned about (1, 2, 3) by 0.7 rad and moved by (5, -3, 2).
void move(Mesh& m) {
    const Vec3 k = quillmont::normalize_or(Vec3{1, 2, 3});
    const double c = std::cos(0.7), s = std::sin(0.7);
    for (Vec3& p : m.positions) {
        // Rodrigues' rotation formula, which needs k to be of unit length. Turning before moving
        // sends the origin exactly to (5, -3, 2), the centre that the tests expect.
        p = p * c + quillmont::cross(k, p) * s + k * (quillmont::dot(k, p) * (1 - c));
        p += Vec3{5, -3, 2};
    }
}

// The transform is column-major: the axes start at elements 0, 4 and 8, and the translation sits
// in 12 to 14.
Vec3 centre_of(const CollisionProxy& p) { return {p.transform[12], p.transform[13], p.transform[14]}; }
Vec3 axis_of(const CollisionProxy& p, std::uint32_t i) {
    return {p.transform[4 * i], p.transform[4 * i + 1], p.transform[4 * i + 2]};
}

void expect_right_handed(const CollisionProxy& p) {
    const Vec3 x = axis_of(p, 0), y = axis_of(p, 1), z = axis_of(p, 2);
    EXPECT_NEAR(quillmont::length(x), 1.0, 1e-12);
    EXPECT_NEAR(quillmont::length(y), 1.0, 1e-12);
    EXPECT_NEAR(quillmont::dot(x, y), 0.0, 1e-9);
    // x × y is a unit vector once the checks above hold, so a left-handed frame would give -1
    // here.
    EXPECT_NEAR(quillmont::dot(quillmont::cross(x, y), z), 1.0, 1e-9);
}

TEST(CollisionProxy, NoAreaGivesTheIdentityFrame) {
    Mesh flat;
    // Three points on one line: the mesh has a triangle but no area, and must end up like the
    // empty mesh.
    flat.positions = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    flat.indices = {0, 1, 2};
    for (const Mesh& m : {Mesh{}, flat}) {
        const CollisionProxy p = quillmont::collision_proxy(m, 0);
        EXPECT_EQ(p.kind, CollisionKind::None);
        EXPECT_EQ(p.transform, (std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
        EXPECT_EQ(p.half_extents, (std::array<double, 3>{0, 0, 0}));
    }
}

TEST(CollisionProxy, FlatOpenAndMisorientedMeshesGetTheBoxOnly) {
    Mesh triangle;
    triangle.positions = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    triangle.indices = {0, 1, 2};
    const CollisionProxy t = quillmont::collision_proxy(triangle, 0);
    EXPECT_EQ(t.kind, CollisionKind::None);
    EXPECT_GT(t.half_extents[0], 0.0);
    EXPECT_GT(t.half_extents[1], 0.0);
    EXPECT_NEAR(t.half_extents[2], 0.0, 1e-12);  // the least spread is across the plane
    EXPECT_NEAR(std::fabs(axis_of(t, 2).z), 1.0, 1e-12);

    Mesh open = box(2, 2, 2);
    // Drops the last two triangles, the +x face. All eight corners are still in use, so the box
    // keeps half extents of 1 each; their sum, 3, doesn't depend on the order of the axes.
    open.indices.resize(open.indices.size() - 6);
    const CollisionProxy o = quillmont::collision_proxy(open, 0);
    EXPECT_EQ(o.kind, CollisionKind::None);
    EXPECT_NEAR(o.half_extents[0] + o.half_extents[1] + o.half_extents[2], 3.0, 1e-9);

    Mesh flipped = box(2, 2, 2);
    // Reverses a single triangle, (0, 2, 3) to (0, 3, 2). The surface has no hole, but this
    // triangle now runs along its edges in the same direction as its neighbours.
    std::swap(flipped.indices[1], flipped.indices[2]);
    EXPECT_EQ(quillmont::collision_proxy(flipped, 0).kind, CollisionKind::None);

    Mesh bad = box(2, 2, 2);
    bad.positions[3].x = quillmont::kNan;
    EXPECT_EQ(quillmont::collision_proxy(bad, 0).kind, CollisionKind::None);
}

TEST(CollisionProxy, BoxAlongItsLongestEdge) {
    const CollisionProxy p = quillmont::collision_proxy(box(4, 2, 1), 0);
    ASSERT_EQ(p.kind, CollisionKind::Box);
    // An axis may point either way along its edge, hence the absolute value. The extents are
    // expected in descending order: 2, 1, 0.5.
    EXPECT_NEAR(std::fabs(axis_of(p, 0).x), 1.0, 1e-9);
    EXPECT_NEAR(p.half_extents[0], 2.0, 1e-9);
    EXPECT_NEAR(p.half_extents[1], 1.0, 1e-9);
    EXPECT_NEAR(p.half_extents[2], 0.5, 1e-9);
    EXPECT_NEAR(p.error, 0.0, 1e-12);
    expect_right_handed(p);

    // Separate triangles with their own corners still weld into a closed box.
    Mesh split = box(4, 2, 1);
    Mesh soup;
    // Gives 36 positions with no index shared, so only equal coordinates show that the triangles
    // meet. Copies of a corner go through the same arithmetic in move() and stay equal.
    for (std::uint32_t i : split.indices) {
        soup.indices.push_back(static_cast<std::uint32_t>(soup.positions.size()));
        soup.positions.push_back(split.positions[i]);
    }
    move(soup);
    const CollisionProxy q = quillmont::collision_proxy(soup, 0);
    ASSERT_EQ(q.kind, CollisionKind::Box);
    EXPECT_NEAR(centre_of(q).x, 5.0, 1e-9);
    EXPECT_NEAR(centre_of(q).y, -3.0, 1e-9);
    EXPECT_NEAR(centre_of(q).z, 2.0, 1e-9);
}

TEST(CollisionProxy, RoundShapesRecoverTheirParameters) {
    Mesh s = sphere(2.5);
    move(s);
    const CollisionProxy ps = quillmont::collision_proxy(s, 0);
    ASSERT_EQ(ps.kind, CollisionKind::Sphere);
    // The facets cut up to about 0.003 inside the true sphere, so the radius can't be expected to
    // match exactly.
    EXPECT_NEAR(ps.radius, 2.5, 0.02);
    EXPECT_NEAR(quillmont::distance(centre_of(ps), {5, -3, 2}), 0.0, 1e-6);
    EXPECT_LE(ps.error, 0.02);

    Mesh c = capsule(1.0, 3.0);
    move(c);
    const CollisionProxy pc = quillmont::collision_proxy(c, 0);
    ASSERT_EQ(pc.kind, CollisionKind::Capsule);
    EXPECT_NEAR(pc.radius, 1.0, 0.01);
    // The height of a capsule is its straight part alone, 3 out of a total length of 5; the
    // cylinder below reports its full height of 4.
    EXPECT_NEAR(pc.height, 3.0, 0.02);
    const Vec3 k = quillmont::normalize_or(Vec3{1, 2, 3});
    // The rotation from move() applied to the z axis, without the translation, since a direction
    // doesn't shift.
    const Vec3 turned_z = quillmont::normalize_or(
        Vec3{0, 0, 1} * std::cos(0.7) + quillmont::cross(k, Vec3{0, 0, 1}) * std::sin(0.7) +
        k * (k.z * (1 - std::cos(0.7))));
    EXPECT_NEAR(std::fabs(quillmont::dot(axis_of(pc, pc.axis), turned_z)), 1.0, 1e-6);

    // The three profile steps make the bottom disc, the wall and the top disc.
    Mesh y = revolved({{0, -2}, {1.5, -2}, {1.5, 2}, {0, 2}}, 128);
    move(y);
    const CollisionProxy py = quillmont::collision_proxy(y, 0);
    ASSERT_EQ(py.kind, CollisionKind::Cylinder);
    EXPECT_NEAR(py.radius, 1.5, 0.01);
    EXPECT_NEAR(py.height, 4.0, 1e-6);
    EXPECT_NEAR(std::fabs(quillmont::dot(axis_of(py, py.axis), turned_z)), 1.0, 1e-6);
    expect_right_handed(py);
}

TEST(CollisionProxy, ConesAndToriBecomeHullsWithinTheBudget) {
    Mesh cone = revolved({{0, 0}, {1, 0}, {0, 4}}, 64);
    Mesh ring = torus(2, 1);
    for (Mesh* m : {&cone, &ring}) {
        move(*m);
        const CollisionProxy p = quillmont::collision_proxy(*m, 0);
        ASSERT_EQ(p.kind, CollisionKind::ConvexHull);
        EXPECT_LE(p.hull_indices.size() / 3, 255u);
        EXPECT_GE(p.error, 0.0);
        EXPECT_EQ(p.radius, 0.0);
        // The budget 0 means 255.
        const CollisionProxy q = quillmont::collision_proxy(*m, 255);
        EXPECT_EQ(p.hull_indices, q.hull_indices);
        EXPECT_EQ(p.hull_vertices, q.hull_vertices);
        // Every hull triangle faces away from the box centre.
        const Vec3 centre = centre_of(p);
        for (std::size_t t = 0; t + 2 < p.hull_indices.size(); t += 3) {
            const Vec3 a = p.hull_vertices[p.hull_indices[t]], b = p.hull_vertices[p.hull_indices[t + 1]],
                       c = p.hull_vertices[p.hull_indices[t + 2]];
            // Positive only if the winding is counter-clockwise seen from outside; a triangle
            // without area would give 0 and fail too. The hull vertices are in the same space as
            // the moved mesh, not relative to the box frame.
            EXPECT_GT(quillmont::dot(quillmont::cross(b - a, c - a), a - centre), 0.0);
        }
    }
    const CollisionProxy small = quillmont::collision_proxy(ring, 10);
    ASSERT_EQ(small.kind, CollisionKind::ConvexHull);
    // A closed triangulated convex surface with V vertices has 2V - 4 triangles, so a budget of 10
    // allows 7 vertices.
    EXPECT_LE(small.hull_indices.size() / 3, 2u * 7u - 4u);
    EXPECT_GT(small.error, 0.0);
}

}  // namespace
