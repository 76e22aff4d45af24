// Calls with numbers no body can be built or meshed at: each ends before the work it would take
// with a text that says what is wrong, and none hands out a solid or a mesh that only looks
// whole.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont_anvilcrest.h"

namespace hostile_calls_exports_test {

std::string error() {
    const char* e = quillmont_anvilcrest_last_error();
    return e == nullptr ? "" : e;
}

struct Solid {
    QuillmontAnvilcrestSolid* s;
    explicit Solid(QuillmontAnvilcrestSolid* solid) : s(solid) {}
    ~Solid() { quillmont_anvilcrest_solid_free(s); }
    Solid(const Solid&) = delete;
    Solid& operator=(const Solid&) = delete;
};

const double kFrame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(HostileCallsExports, SolidsThatDoublesCannotHoldAreRefused) {
    Solid cube(quillmont_anvilcrest_cuboid(1, 1, 1));
    ASSERT_NE(cube.s, nullptr) << error();
    QuillmontAnvilcrestProfile* dot = nullptr;
    {
        const double same[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        dot = quillmont_anvilcrest_profile_polygon(same, 4);
    }
    struct Case {
        const char* prefix;
        std::function<QuillmontAnvilcrestSolid*()> call;
    };
    const std::vector<Case> cases{
        {"cuboid: the solid reaches 5e+307 from the origin",
         [] { return quillmont_anvilcrest_cuboid(1e308, 1, 1); }},
        {"translate: the solid reaches 1e+308 from the origin",
         [&] { return quillmont_anvilcrest_translate(cube.s, 1e308, 0, 0); }},
        {"scaled: the solid reaches 5e+307 from the origin",
         [&] { return quillmont_anvilcrest_scaled(cube.s, 1e308); }},
        // A unit cube a billion billion from the origin: its corners round onto each other.
        {"translate: the solid is 1 across at 1e+18 from the origin",
         [&] { return quillmont_anvilcrest_translate(cube.s, 1e18, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        Solid out(c.call());
        EXPECT_EQ(out.s, nullptr);
        EXPECT_EQ(error().rfind(c.prefix, 0), 0u) << error();
    }
    if (dot != nullptr) {
        Solid out(quillmont_anvilcrest_extrude(dot, kFrame, 1));
        EXPECT_EQ(out.s, nullptr);
        EXPECT_EQ(error(),
                  "extrude: the profile encloses no area -- it samples to fewer than "
                  "three points");
    }
    quillmont_anvilcrest_profile_free(dot);
    // Far, but still many steps of a double across: kept.
    Solid far(quillmont_anvilcrest_translate(cube.s, 1e9, 0, 0));
    EXPECT_NE(far.s, nullptr) << error();
}

TEST(HostileCallsExports, MeshesTooFineAreRefused) {
    Solid sphere(quillmont_anvilcrest_sphere(1));
    ASSERT_NE(sphere.s, nullptr) << error();
    for (const double tol : {1e-6, 1e-8, 1e-300}) {
        SCOPED_TRACE(tol);
        const QuillmontAnvilcrestMesh64 m = quillmont_anvilcrest_mesh64(sphere.s, tol);
        EXPECT_EQ(m.index_count, 0u);
        EXPECT_EQ(m.positions, nullptr);
        EXPECT_EQ(error().rfind("mesh64: the tolerance ", 0), 0u) << error();
        EXPECT_NE(error().find("too fine"), std::string::npos) << error();
        // Counting edges of a mesh that was not made counts nothing: a failure, not 0.
        EXPECT_EQ(quillmont_anvilcrest_leaked_edges(sphere.s, tol), 0xFFFFFFFFu);
        EXPECT_EQ(error().rfind("leaked_edges: the tolerance ", 0), 0u) << error();
        EXPECT_EQ(quillmont_anvilcrest_unpaired_edges(sphere.s, tol), 0xFFFFFFFFu);
    }
    Solid huge(quillmont_anvilcrest_sphere(1e308));
    if (huge.s != nullptr) {
        const QuillmontAnvilcrestMesh64 m = quillmont_anvilcrest_mesh64(huge.s, 0.01);
        EXPECT_EQ(m.index_count, 0u);
        EXPECT_FALSE(error().empty());
    } else {
        EXPECT_FALSE(error().empty());
    }
    // A flat body has no curve to sample finely: meshed whole however fine the tolerance.
    Solid cube(quillmont_anvilcrest_cuboid(1, 1, 1));
    EXPECT_EQ(quillmont_anvilcrest_mesh(cube.s, 1e-11).index_count, 36u) << error();
    // A tolerance past the body's size gives its coarsest mesh, not an empty one.
    const QuillmontAnvilcrestMesh coarse = quillmont_anvilcrest_mesh(cube.s, 1e308);
    EXPECT_EQ(coarse.index_count, 36u) << error();
    EXPECT_EQ(quillmont_anvilcrest_leaked_edges(cube.s, 1e308), 0u) << error();
}

TEST(HostileCallsExports, BooleansPastTheirBudgetFailWithTheReason) {
    Solid sphere(quillmont_anvilcrest_sphere(1));
    Solid moved(quillmont_anvilcrest_translate(sphere.s, 1, 0, 0));
    Solid cyl_a(quillmont_anvilcrest_cylinder(1, 2));
    Solid cyl_b(quillmont_anvilcrest_cylinder(1, 2));
    Solid cube(quillmont_anvilcrest_cuboid(1, 1, 1));
    Solid next(quillmont_anvilcrest_translate(cube.s, 2, 0, 0));
    struct Case {
        const char* prefix;
        std::function<QuillmontAnvilcrestSolid*()> call;
    };
    const std::vector<Case> cases{
        {"cut: at tolerance 1e-06 the two solids would mesh into more than",
         [&] { return quillmont_anvilcrest_cut(sphere.s, sphere.s, 1e-6, nullptr, nullptr); }},
        {"cut: at tolerance 1e-06 the two solids would mesh into more than",
         [&] { return quillmont_anvilcrest_cut(sphere.s, moved.s, 1e-6, nullptr, nullptr); }},
        {"join: at tolerance 1e-06 the two solids would mesh into more than",
         [&] { return quillmont_anvilcrest_join(cyl_a.s, cyl_b.s, 1e-6, nullptr, nullptr); }},
        {"join: the first solid: the tolerance 1e-300 is too fine",
         [&] { return quillmont_anvilcrest_join(cube.s, next.s, 1e-300, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        Solid out(c.call());
        EXPECT_EQ(out.s, nullptr);
        EXPECT_EQ(error().rfind(c.prefix, 0), 0u) << error();
    }
    // Within the budget the boolean is made as before.
    Solid cut(quillmont_anvilcrest_cut(sphere.s, moved.s, 1e-2, nullptr, nullptr));
    EXPECT_NE(cut.s, nullptr) << error();
}

TEST(HostileCallsExports, BooleanWhoseSnapCellsSaturate) {
    // Cells of 8e-12 at 1e12 from the origin lie past the 64-bit range: the vertex snap's
    // neighbour cells stay at the saturated cell.
    Solid cube(quillmont_anvilcrest_cuboid(1, 1, 1));
    Solid a(quillmont_anvilcrest_translate(cube.s, 1e12, 0, 0));
    Solid b(quillmont_anvilcrest_translate(cube.s, 1e12 + 0.5, 0, 0));
    ASSERT_NE(a.s, nullptr) << error();
    ASSERT_NE(b.s, nullptr) << error();
    Solid out(quillmont_anvilcrest_join(a.s, b.s, 1e-12, nullptr, nullptr));
    ASSERT_NE(out.s, nullptr) << error();
    QuillmontAnvilcrestManifold m;
    ASSERT_TRUE(quillmont_anvilcrest_manifold(out.s, &m)) << error();
    EXPECT_EQ(m.closed, 1u);
}

TEST(HostileCallsExports, ProfilesOfTooManySidesAreRefusedBeforeBuilding) {
    const size_t n = 1000000;
    std::vector<double> points(2 * n);
    for (size_t i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
        points[2 * i] = std::cos(a);
        points[2 * i + 1] = std::sin(a);
    }
    QuillmontAnvilcrestProfile* many = quillmont_anvilcrest_profile_polygon(points.data(), n);
    ASSERT_NE(many, nullptr) << error();
    Solid out(quillmont_anvilcrest_extrude(many, kFrame, 1));
    EXPECT_EQ(out.s, nullptr);
    EXPECT_EQ(error(),
              "extrude: the profile has 1000000 sides, more than the 100000 a solid is "
              "built from");
    quillmont_anvilcrest_profile_free(many);
}

}  // namespace hostile_calls_exports_test
