// Calls with numbers no body can be built or meshed at: each is refused before the work it
// would take, with a text that says what is wrong, and none hands out a solid or a mesh that
// only looks whole.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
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

struct Profile {
    QuillmontAnvilcrestProfile* p;
    explicit Profile(QuillmontAnvilcrestProfile* profile) : p(profile) {}
    ~Profile() { quillmont_anvilcrest_profile_free(p); }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
};

const double kFrame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kRaised[12] = {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kZAxis[6] = {0, 0, 0, 0, 0, 1};

// What a call gave: whether it made anything (a solid, a mesh with indices, a count).
struct Outcome {
    bool made;
};

Outcome solid_outcome(QuillmontAnvilcrestSolid* s) {
    quillmont_anvilcrest_solid_free(s);
    return {s != nullptr};
}

// The work an operation reported through its progress callback: per stage, the largest total it
// counted (faces, pieces, vertices) and how many steps it took, and how many stages it ended.
struct Work {
    std::map<std::string, std::size_t> totals;
    std::map<std::string, std::size_t> steps;
    std::size_t ended = 0;
};

void note_work(const char* phase, size_t done, size_t total, void* user) {
    Work& w = *static_cast<Work*>(user);
    if (done == total) ++w.ended;
    ++w.steps[phase];
    std::size_t& t = w.totals[phase];
    t = std::max(t, total);
}

std::vector<double> circle_points(std::size_t n) {
    std::vector<double> points(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
        points[2 * i] = std::cos(a);
        points[2 * i + 1] = std::sin(a);
    }
    return points;
}

TEST(HostileCallsExports, EachRefusalComesBeforeTheWorkAndSaysWhy) {
    Solid sphere(quillmont_anvilcrest_sphere(1));
    Solid cube(quillmont_anvilcrest_cuboid(1, 1, 1));
    Solid next(quillmont_anvilcrest_translate(cube.s, 2, 0, 0));
    Solid cube10(quillmont_anvilcrest_cuboid(10, 10, 10));
    const double same[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    Profile dot(quillmont_anvilcrest_profile_polygon(same, 4));
    const double ring_points[8] = {1, 0, 2, 0, 2, 1, 1, 1};
    Profile ring(quillmont_anvilcrest_profile_polygon(ring_points, 4));
    const std::vector<double> many_points = circle_points(1000000);
    Profile many(quillmont_anvilcrest_profile_polygon(many_points.data(), 1000000));
    for (const void* made : {static_cast<const void*>(sphere.s), static_cast<const void*>(cube.s),
                             static_cast<const void*>(next.s), static_cast<const void*>(cube10.s),
                             static_cast<const void*>(dot.p), static_cast<const void*>(ring.p),
                             static_cast<const void*>(many.p)}) {
        ASSERT_NE(made, nullptr) << error();
    }
    const std::vector<std::uint32_t> all_edges{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const std::uint32_t first_edge[1] = {0};
    const auto mesh = [](QuillmontAnvilcrestSolid* s, double tol) {
        return Outcome{quillmont_anvilcrest_mesh64(s, tol).index_count != 0};
    };

    // The operations that report progress are refused before any stage of theirs ends.
    Work work;
    struct Case {
        const char* what;
        std::function<Outcome()> call;
        const char* prefix;
    };
    const std::vector<Case> cases{
        // Its snap cells overflowed 64 bits.
        {"join of cubes at 1e-300",
         [&] {
             return solid_outcome(
                 quillmont_anvilcrest_join(cube.s, next.s, 1e-300, note_work, &work));
         },
         "join: the first solid: the tolerance 1e-300 is too fine for a body of size 1"},
        // Meshes far finer than the curves took past 20 s and 2.4 GB.
        {"mesh64 of a sphere at 1e-6", [&] { return mesh(sphere.s, 1e-6); },
         "mesh64: the tolerance 1e-06 is too fine for this body: its curved faces would mesh into "
         "about"},
        {"mesh64 of a sphere at 1e-8", [&] { return mesh(sphere.s, 1e-8); },
         "mesh64: the tolerance 1e-08 is too fine for this body"},
        {"mesh64 of a sphere at 1e-300", [&] { return mesh(sphere.s, 1e-300); },
         "mesh64: the tolerance 1e-300 is too fine for a body of size 2"},
        {"leaked_edges of a sphere at 1e-6",
         [&] { return Outcome{quillmont_anvilcrest_leaked_edges(sphere.s, 1e-6) != 0xFFFFFFFFu}; },
         "leaked_edges: the tolerance 1e-06 is too fine"},
        {"unpaired_edges of a sphere at 1e-6",
         [&] {
             return Outcome{quillmont_anvilcrest_unpaired_edges(sphere.s, 1e-6) != 0xFFFFFFFFu};
         },
         "unpaired_edges: the tolerance 1e-06 is too fine"},
        // Solids doubles cannot hold: meshed, they hung or gave 4 triangles or none.
        {"sphere of 1e308", [] { return solid_outcome(quillmont_anvilcrest_sphere(1e308)); },
         "sphere: the solid reaches 1e+308 from the origin"},
        {"cylinder 1e308 high",
         [] { return solid_outcome(quillmont_anvilcrest_cylinder(1.5, 1e308)); },
         "cylinder: the solid reaches 1e+308 from the origin"},
        {"cuboid of 1e308", [] { return solid_outcome(quillmont_anvilcrest_cuboid(1e308, 1, 1)); },
         "cuboid: the solid reaches 5e+307 from the origin"},
        {"cube translated by 1e308",
         [&] { return solid_outcome(quillmont_anvilcrest_translate(cube.s, 1e308, 0, 0)); },
         "translate: the solid reaches 1e+308 from the origin"},
        {"cube scaled by 1e308",
         [&] { return solid_outcome(quillmont_anvilcrest_scaled(cube.s, 1e308)); },
         "scaled: the solid reaches 5e+307 from the origin"},
        // A unit cube a billion billion from the origin: its corners round onto each other.
        {"cube translated by 1e18",
         [&] { return solid_outcome(quillmont_anvilcrest_translate(cube.s, 1e18, 0, 0)); },
         "translate: the solid is 1 across at 1e+18 from the origin"},
        // Profiles that make no solid: four equal points gave two empty faces, a million sides
        // took 15.6 s and 4 GB before failing.
        {"extrusion of four equal points",
         [&] { return solid_outcome(quillmont_anvilcrest_extrude(dot.p, kFrame, 1)); },
         "extrude: the profile encloses no area -- it samples to fewer than three points"},
        {"extrusion of a million sides",
         [&] { return solid_outcome(quillmont_anvilcrest_extrude(many.p, kFrame, 1)); },
         "extrude: the profile has 1000000 sides, more than the 4096 a profile is swept with"},
        // An open extrusion of a million sides took 27 s, and meshing one grew with the square
        // of its sides; a loft of them spent 23 s looking for crossings.
        {"open extrusion of a million sides",
         [&] { return solid_outcome(quillmont_anvilcrest_extrude_open(many.p, kFrame, 1)); },
         "extrude_open: the profile has 1000000 sides, more than the 4096 a profile is swept "
         "with"},
        {"loft of a million sides",
         [&] { return solid_outcome(quillmont_anvilcrest_loft(many.p, kFrame, many.p, kRaised)); },
         "loft: the profile has 1000000 sides, more than the 4096 a profile is swept with"},
        // Rounds of a cube of 10 all round gave closed solids of overlapping bands.
        {"fillet of all edges of a cube of 10 at 6",
         [&] {
             return solid_outcome(quillmont_anvilcrest_fillet(cube10.s, all_edges.data(), 12, 6,
                                                              1e-3, note_work, &work));
         },
         "fillet: the radius is too large for the edge: its rounding runs past the edge's ends"},
        {"fillet of all edges of a cube of 10 at 9",
         [&] {
             return solid_outcome(quillmont_anvilcrest_fillet(cube10.s, all_edges.data(), 12, 9,
                                                              1e-3, note_work, &work));
         },
         "fillet: the radius is too large for the edge: its rounding runs past the edge's ends"},
        // Solids thinner than their weld came out unclosed.
        {"shell of 1e-300",
         [&] {
             return solid_outcome(
                 quillmont_anvilcrest_shell(cube.s, 1e-300, nullptr, 0, 1e-3, note_work, &work));
         },
         "shell: the thickness is too small for the tolerance"},
        {"revolve by 1e-300",
         [&] { return solid_outcome(quillmont_anvilcrest_revolve(ring.p, kZAxis, 1e-300)); },
         "revolve: the angle is too small: the profile would move by less than the welding "
         "tolerance of 1e-6"},
        {"revolve by 1e-9",
         [&] { return solid_outcome(quillmont_anvilcrest_revolve(ring.p, kZAxis, 1e-9)); },
         "revolve: the angle is too small"},
        {"extrusion 1e-7 high",
         [&] { return solid_outcome(quillmont_anvilcrest_extrude(ring.p, kFrame, 1e-7)); },
         "extrude: the height is too small: the caps would fall within the welding tolerance of "
         "1e-6 of each other"},
        {"fillet of 1e-9",
         [&] {
             return solid_outcome(
                 quillmont_anvilcrest_fillet(cube.s, first_edge, 1, 1e-9, 1e-3, note_work, &work));
         },
         "fillet: the radius is too small: the round would fall within the welding tolerance"},
        {"chamfer of 1e-9",
         [&] {
             return solid_outcome(quillmont_anvilcrest_chamfer(cube.s, first_edge, 1, 1e-9, 1e-3));
         },
         "chamfer: the distance is too small: the bevel would fall within the welding tolerance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        work = Work{};
        const Outcome out = c.call();
        EXPECT_FALSE(out.made);
        EXPECT_EQ(work.ended, 0u);
        EXPECT_EQ(error().rfind(c.prefix, 0), 0u) << error();
    }
}

TEST(HostileCallsExports, NearTheLimitsTheCallsStillGiveTheirResults) {
    Solid cube(quillmont_anvilcrest_cuboid(1, 1, 1));
    Solid sphere(quillmont_anvilcrest_sphere(1));
    Solid moved(quillmont_anvilcrest_translate(sphere.s, 1, 0, 0));
    // Far, but still many steps of a double across.
    Solid far(quillmont_anvilcrest_translate(cube.s, 1e9, 0, 0));
    EXPECT_NE(far.s, nullptr) << error();
    // A flat body has no curve to sample finely: meshed whole however fine the tolerance.
    EXPECT_EQ(quillmont_anvilcrest_mesh(cube.s, 1e-11).index_count, 36u) << error();
    // A tolerance past the body's size gives its coarsest mesh, not an empty one.
    EXPECT_EQ(quillmont_anvilcrest_mesh(cube.s, 1e308).index_count, 36u) << error();
    EXPECT_EQ(quillmont_anvilcrest_leaked_edges(cube.s, 1e308), 0u) << error();
    // Within the budget the boolean is made as before.
    Solid cut(quillmont_anvilcrest_cut(sphere.s, moved.s, 1e-2, nullptr, nullptr));
    EXPECT_NE(cut.s, nullptr) << error();
    // The most sides a polygon is built and swept with.
    Profile most(quillmont_anvilcrest_profile_regular_polygon(0, 0, 1, 4096, 0));
    ASSERT_NE(most.p, nullptr) << error();
    Solid open_prism(quillmont_anvilcrest_extrude_open(most.p, kFrame, 1));
    EXPECT_NE(open_prism.s, nullptr) << error();
    // Thin, but thicker than the welds.
    const double ring_points[8] = {1, 0, 2, 0, 2, 1, 1, 1};
    Profile ring(quillmont_anvilcrest_profile_polygon(ring_points, 4));
    for (QuillmontAnvilcrestSolid* s :
         {quillmont_anvilcrest_revolve(ring.p, kZAxis, 1e-4),
          quillmont_anvilcrest_extrude(ring.p, kFrame, 1e-4),
          quillmont_anvilcrest_shell(cube.s, 0.01, nullptr, 0, 1e-3, nullptr, nullptr)}) {
        Solid made(s);
        ASSERT_NE(made.s, nullptr) << error();
        QuillmontAnvilcrestManifold m;
        ASSERT_TRUE(quillmont_anvilcrest_manifold(made.s, &m)) << error();
        EXPECT_EQ(m.closed, 1u);
    }
}

// Booleans at 1e-6 once ran on for 20 to 60 s or were refused past their triangle budget: the
// operands are meshed at a working tolerance of their own, so each does the work it does at
// 1e-3.
TEST(HostileCallsExports, BooleansAtFineTolerancesEndAsAtCoarseOnes) {
    Solid sphere(quillmont_anvilcrest_sphere(1));
    Solid moved(quillmont_anvilcrest_translate(sphere.s, 1, 0, 0));
    Solid cyl_a(quillmont_anvilcrest_cylinder(1, 2));
    Solid cyl_b(quillmont_anvilcrest_cylinder(1, 2));
    struct Case {
        const char* what;
        std::function<QuillmontAnvilcrestSolid*(double, Work&)> call;
    };
    const std::vector<Case> cases{
        {"cut of a sphere by itself",
         [&](double tol, Work& w) {
             return quillmont_anvilcrest_cut(sphere.s, sphere.s, tol, note_work, &w);
         }},
        {"cut of a sphere by its copy moved by 1",
         [&](double tol, Work& w) {
             return quillmont_anvilcrest_cut(sphere.s, moved.s, tol, note_work, &w);
         }},
        {"join of two equal cylinders",
         [&](double tol, Work& w) {
             return quillmont_anvilcrest_join(cyl_a.s, cyl_b.s, tol, note_work, &w);
         }},
    };
    // Two spheres of 100 at 1e-3 were past the budget by the estimate: now cut, within the
    // triangles a boolean clips.
    Solid big(quillmont_anvilcrest_sphere(100));
    Solid big_moved(quillmont_anvilcrest_translate(big.s, 2, 10, -10));
    Work big_work;
    Solid big_cut(quillmont_anvilcrest_cut(big.s, big_moved.s, 1e-3, note_work, &big_work));
    EXPECT_NE(big_cut.s, nullptr) << error();
    for (const auto& [stage, total] : big_work.totals) {
        EXPECT_LE(total, 1000000u) << stage;
        EXPECT_LE(big_work.steps[stage], total + 1) << stage;
    }
    // The same stages over about the same counts of faces, pieces and vertices as at 1e-3: the
    // mesh the work grows with is not made finer for the finer tolerance.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Work coarse_work;
        Solid coarse(c.call(1e-3, coarse_work));
        const std::string coarse_error = coarse.s == nullptr ? error() : "";
        Work fine_work;
        Solid fine(c.call(1e-6, fine_work));
        ASSERT_EQ(fine_work.totals.size(), coarse_work.totals.size());
        for (const auto& [stage, total] : coarse_work.totals) {
            SCOPED_TRACE(stage);
            EXPECT_LE(fine_work.totals[stage], 2 * total + 2);
            EXPECT_LE(fine_work.steps[stage], 2 * coarse_work.steps[stage] + 2);
        }
        ASSERT_EQ(fine.s != nullptr, coarse.s != nullptr) << error();
        if (fine.s == nullptr) {
            EXPECT_EQ(error(), coarse_error);
        } else {
            EXPECT_EQ(quillmont_anvilcrest_face_count(fine.s),
                      quillmont_anvilcrest_face_count(coarse.s));
        }
    }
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

}  // namespace hostile_calls_exports_test
