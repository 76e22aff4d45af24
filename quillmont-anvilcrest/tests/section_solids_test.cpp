/*
 * Checks intersect_solids against pairs of solids whose intersection is known in closed form:
 * ellipses, circles, coinciding boxes and Viviani's curve. The tests build bodies, place them with
 * moved and turned, and unwrap results through solid and section, which record a failure and hand
 * back an empty value. Tests that look at progress or at an error call intersect_solids directly
 * with a RecordingSink. Points are compared both with the closed form and, through
 * expect_snapped_on_both, with the surfaces of the two faces that a chain names.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/section/solid_section.hpp"

namespace quillmont::anvilcrest {
namespace section_solids_test {

// Keeps a copy of each report in call order, so a test can compare the sequence or its length
// after the call has ended, also when the call fails.
struct RecordingSink final : ProgressSink {
    std::vector<StageProgress> reports;
    void report(const StageProgress& p) override { reports.push_back(p); }
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so need
// a void function. On an error the test is marked failed but goes on with an empty body, so later
// checks may fail as well.
TrimmedBrep solid(KernelResult<TrimmedBrep> r) {
    EXPECT_TRUE(r.has_value());
    return r ? std::move(*r) : TrimmedBrep{};
}

TrimmedBrep moved(const TrimmedBrep& body, const Vec3& by) {
    return solid(translate_solid(body, by));
}

// The axis runs through the origin, not through the body, so a body moved away from the origin
// also swings round it. That makes the order of moved and turned matter.
TrimmedBrep turned(const TrimmedBrep& body, const Vec3& axis, double angle) {
    return solid(rotate_solid(body, Axis{{0, 0, 0}, axis}, angle));
}

SectionResult section(const TrimmedBrep& a, const TrimmedBrep& b, double tol = 1e-3) {
    NullProgressSink sink;
    auto r = intersect_solids(a, b, tol, sink);
    EXPECT_TRUE(r.has_value());
    return r ? std::move(*r) : SectionResult{};
}

TEST(SolidSection, ObliquePlaneThroughCylinderIsOneEllipse) {
    const TrimmedBrep cylinder = moved(solid(build_cylinder(2.0, 20.0)), {0, 0, -10});
    // The box's top face passes through the origin at 60 degrees to the cylinder's axis.
    const TrimmedBrep box = turned(moved(solid(build_cuboid(40, 40, 40)), {0, 0, -20}), {1, 0, 0},
                                   std::numbers::pi / 3);
    const SectionResult r = section(cylinder, box);
    ASSERT_EQ(r.chains.size(), 1u);
    const SectionChain& c = r.chains[0];
    ASSERT_TRUE(c.curve);
    const auto* e = std::get_if<Curve::Ellipse>(&c.curve->kind);
    ASSERT_NE(e, nullptr);
    // The turn tilts the face's normal 60 degrees away from the cylinder's axis, so the long
    // half-axis is 2 / cos(60°) = 4, while the short one stays at the radius 2.
    EXPECT_NEAR(e->a, 4.0, 1e-9);
    EXPECT_NEAR(e->b, 2.0, 1e-9);
    EXPECT_EQ(c.closed, 1);
    // One closed chain has to cover the full turn by itself; the cylinder's seam must not split it
    // here.
    EXPECT_NEAR(c.t1 - c.t0, 2 * std::numbers::pi, 1e-9);
    EXPECT_NEAR(length(e->frame.origin), 0.0, 1e-9);
}

// Every snapped point of every chain within tol of both faces' surfaces.
void expect_snapped_on_both(const SectionResult& r, const TrimmedBrep& a, const TrimmedBrep& b,
                            double tol) {
    for (const SectionChain& c : r.chains) {
        const Surface* sa = section_face_surface(a, c.face_a);
        const Surface* sb = section_face_surface(b, c.face_b);
        // Both pointers are dereferenced below, so a face index without a surface has to stop
        // here. ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(sa && sb);
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            // The flags run parallel to the points. An unsnapped point carries no promise about
            // its distance and is skipped, so a chain without snapped points passes.
            if (!c.snapped[i]) continue;
            // No starting guess is given, so the check does not depend on parameters found during
            // the intersection.
            const auto pa = project_to_surface(*sa, c.points[i]);
            const auto pb = project_to_surface(*sb, c.points[i]);
            ASSERT_TRUE(pa && pb);
            EXPECT_LE(distance(*pa, c.points[i]), tol);
            EXPECT_LE(distance(*pb, c.points[i]), tol);
        }
    }
}

TEST(SolidSection, TwoSpheresMeetInACircle) {
    const TrimmedBrep a = solid(build_sphere(2.0));
    const TrimmedBrep b = moved(solid(build_sphere(2.0)), {2, 0, 0});
    // With radii 2 and centres 2 apart, the circle lies halfway at x = 1 and has radius sqrt(2² -
    // 1²) = sqrt(3).
    const SectionResult r = section(a, b);
    ASSERT_EQ(r.chains.size(), 1u);
    const SectionChain& c = r.chains[0];
    EXPECT_EQ(c.closed, 1);
    ASSERT_TRUE(c.curve);
    EXPECT_GT(c.points.size(), 20u);
    for (const Vec3& p : c.points) {
        EXPECT_NEAR(p.x, 1.0, 1e-3);
        EXPECT_NEAR(std::hypot(p.y, p.z), std::sqrt(3.0), 1e-3);
    }
    const auto [t0, t1] = std::pair{c.t0, c.t1};
    // Seventeen samples, both ends included, are held to 1e-4, ten times tighter than the points
    // above. They also fall between the points, where a fitted curve could swing away.
    for (int k = 0; k <= 16; ++k) {
        const Vec3 q = curve_point(*c.curve, t0 + (t1 - t0) * k / 16.0);
        EXPECT_NEAR(q.x, 1.0, 1e-4);
        EXPECT_NEAR(std::hypot(q.y, q.z), std::sqrt(3.0), 1e-4);
    }
    expect_snapped_on_both(r, a, b, 1e-3);
}

TEST(SolidSection, SteinmetzPairIsTwoEllipses) {
    const TrimmedBrep a = moved(solid(build_cylinder(1.0, 6.0)), {0, 0, -3});
    // Turning the upright cylinder about y lays its axis along x. From x² + y² = 1 and y² + z² = 1
    // follows x = ±z, two planes at 45 degrees, each cutting an ellipse with half-axes sqrt(2) and
    // 1.
    const TrimmedBrep b = turned(a, {0, 1, 0}, std::numbers::pi / 2);
    const SectionResult r = section(a, b);
    // The seams of both cylinders cut each ellipse into arcs that together go once round.
    std::vector<std::pair<Vec3, double>> ellipses;  // normal, covered angle
    for (const SectionChain& c : r.chains) {
        ASSERT_TRUE(c.curve);
        const auto* e = std::get_if<Curve::Ellipse>(&c.curve->kind);
        ASSERT_NE(e, nullptr);
        EXPECT_NEAR(e->a, std::sqrt(2.0), 1e-9);
        EXPECT_NEAR(e->b, 1.0, 1e-9);
        EXPECT_EQ(c.polyline, 0);
        const Vec3 n = e->frame.z_axis;
        // Arcs are grouped by plane. The cross product vanishes for opposite normals too, so an
        // arc whose frame is flipped joins the same group. The normal alone is enough because both
        // planes pass through the origin.
        auto it = std::find_if(ellipses.begin(), ellipses.end(),
                               [&](const auto& x) { return length(cross(x.first, n)) < 1e-9; });
        if (it == ellipses.end()) it = ellipses.insert(ellipses.end(), {n, 0.0});
        it->second += c.t1 - c.t0;
    }
    ASSERT_EQ(ellipses.size(), 2u);
    // A missing arc leaves the sum below a full turn, and an arc reported twice pushes it above.
    for (const auto& [n, turn] : ellipses) EXPECT_NEAR(turn, 2 * std::numbers::pi, 1e-6);
    expect_snapped_on_both(r, a, b, 1e-3);
}

TEST(SolidSection, TwoCopiesOfABoxOverlapOnEveryFace) {
    const TrimmedBrep a = solid(build_cuboid(2, 3, 4));
    // The same body is passed twice, so each face coincides with itself and has to come back as an
    // overlap, not as a chain.
    const SectionResult r = section(a, a);
    // ASSERT guards the indexing in the loop, which also fixes the order: entry f pairs face f
    // with face f.
    ASSERT_EQ(r.overlaps.size(), 6u);
    for (std::size_t f = 0; f < 6; ++f) {
        const SectionOverlap& o = r.overlaps[f];
        EXPECT_EQ(o.face_a, f);
        EXPECT_EQ(o.face_b, f);
        ASSERT_EQ(o.rings.size(), 2u);
        // Four points for a rectangle means that the first corner is not repeated at the end of
        // the ring.
        EXPECT_EQ(o.rings[0].size(), 4u);
        EXPECT_EQ(o.rings[1].size(), 4u);
    }
    // Neighbouring faces only meet along the box's edges.
    for (const SectionChain& c : r.chains) EXPECT_NE(c.face_a, c.face_b);
}

TEST(SolidSection, DisjointBodiesReportEveryStageEmpty) {
    const TrimmedBrep a = solid(build_cuboid(1, 1, 1));
    const TrimmedBrep b = moved(a, {5, 0, 0});
    RecordingSink sink;
    const auto r = intersect_solids(a, b, 1e-3, sink);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->chains.empty());
    EXPECT_TRUE(r->overlaps.empty());
    // Comparing whole vectors fixes the stage order as well as the counts. Meshing counts the two
    // solids, and the later stages still announce themselves with 0 of 0 when there is nothing to
    // do.
    const std::vector<StageProgress> expected = {{"mesh", 0, 2}, {"mesh", 1, 2},  {"mesh", 2, 2},
                                                 {"cull", 0, 0}, {"cross", 0, 0}, {"snap", 0, 0},
                                                 {"curve", 0, 0}};
    EXPECT_EQ(sink.reports, expected);
}

TEST(SolidSection, StageCountsFollowTheWork) {
    const TrimmedBrep cylinder = moved(solid(build_cylinder(2.0, 20.0)), {0, 0, -10});
    const TrimmedBrep box = moved(solid(build_cuboid(40, 40, 40)), {0, 0, -20});
    RecordingSink sink;
    const auto r = intersect_solids(cylinder, box, 1e-3, sink);
    ASSERT_TRUE(r.has_value());
    // Every stage starts at 0 and ends at its total, one report per unit.
    std::string_view stage;
    std::size_t next = 0;
    for (const StageProgress& p : sink.reports) {
        if (p.stage != stage) {
            stage = p.stage;
            next = 0;
        }
        // The count restarts with each new stage name, so done has to run 0, 1, 2 and so on
        // without a gap or a repeat.
        EXPECT_EQ(p.done, next++) << p.stage;
        EXPECT_LE(p.done, p.total);
    }
    ASSERT_FALSE(r->chains.empty());
    const SectionChain& c = r->chains[0];
    ASSERT_TRUE(c.curve);
    // The box is not tilted here, so its top face cuts square to the axis, and the result must be
    // a Circle, not an Ellipse with equal half-axes.
    EXPECT_TRUE(std::holds_alternative<Curve::Circle>(c.curve->kind));
}

TEST(SolidSection, RefusesBadArgumentsInOrder) {
    const TrimmedBrep box = solid(build_cuboid(1, 1, 1));
    const TrimmedBrep empty;
    // One default face gets this body past the check for missing faces, so it fails only once it
    // is meshed.
    TrimmedBrep unmeshable;
    unmeshable.faces.push_back(BrepFace{});
    struct Case {
        const TrimmedBrep* a;
        const TrimmedBrep* b;
        double tol;
        std::string_view text;
        std::size_t reports;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The row with two empty solids and tolerance 0 shows that the tolerance is checked before the
    // faces. The last column counts reports: none for refused arguments, one when a fails to mesh
    // (0 of 2), two when b does, since a has been counted by then.
    const Case cases[] = {
        {&box, &box, 0.0, "intersect: tolerance must be positive and finite", 0},
        {&box, &box, -1.0, "intersect: tolerance must be positive and finite", 0},
        {&box, &box, inf, "intersect: tolerance must be positive and finite", 0},
        {&box, &box, nan, "intersect: tolerance must be positive and finite", 0},
        {&empty, &empty, 0.0, "intersect: tolerance must be positive and finite", 0},
        {&empty, &box, 1e-3, "intersect: solid a has no faces", 0},
        {&box, &empty, 1e-3, "intersect: solid b has no faces", 0},
        {&unmeshable, &box, 1e-3, "intersect: a meshes to nothing", 1},
        {&box, &unmeshable, 1e-3, "intersect: b meshes to nothing", 2},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        const auto r = intersect_solids(*c.a, *c.b, c.tol, sink);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(kernel_error_display(r.error()), c.text);
        EXPECT_EQ(sink.reports.size(), c.reports) << c.text;
    }
    // The smallest positive tolerance passes the check.
    RecordingSink sink;
    // Getting the meshing error instead of the tolerance error proves that the check let the value
    // through. The unmeshable body comes first, so the call ends before the box is meshed at this
    // tolerance.
    const auto tiny =
        intersect_solids(unmeshable, box, std::numeric_limits<double>::denorm_min(), sink);
    ASSERT_FALSE(tiny.has_value());
    EXPECT_EQ(kernel_error_display(tiny.error()), "intersect: a meshes to nothing");
}

// The length of a chain along its curve over its range, or along its points.
double chain_length(const SectionChain& c) {
    double sum = 0.0;
    if (c.curve) {
        Vec3 prev = curve_point(*c.curve, c.t0);
        // Chords fall slightly short of the arc. For a full circle, 2048 steps lose about 4e-7 of
        // the length, far below the margin used by the caller.
        for (int k = 1; k <= 2048; ++k) {
            const Vec3 p = curve_point(*c.curve, c.t0 + (c.t1 - c.t0) * k / 2048.0);
            sum += distance(prev, p);
            prev = p;
        }
        return sum;
    }
    for (std::size_t i = 1; i < c.points.size(); ++i) sum += distance(c.points[i - 1], c.points[i]);
    // A closed chain leaves its last segment implicit, so it is added here.
    if (c.closed) sum += distance(c.points.back(), c.points.front());
    return sum;
}

TEST(SolidSection, VivianiFigureOfEightKeepsItsLength) {
    // The cylinder touches the sphere at the curve's double point (2, 0, 0); a chain end past
    // it must not take its curve range from the other pass.
    const TrimmedBrep a = solid(build_sphere(2.0));
    // The cylinder spans x = 0 to 2 and so touches the sphere from inside at (2, 0, 0).
    const TrimmedBrep b = moved(solid(build_cylinder(1.0, 6.0)), {1, 0, -3});
    const SectionResult r = section(a, b, 3e-3);
    ASSERT_FALSE(r.chains.empty());
    double total = 0.0;
    // Summing over the chains keeps the test independent of how the curve is split. The allowed
    // error is about 0.03, while losing or doubling one of the two loops would shift the total by
    // about 7.6.
    for (const SectionChain& c : r.chains) total += chain_length(c);
    // Viviani's curve on a sphere of radius R is 7.6404 R long.
    EXPECT_NEAR(total, 15.2808, 15.2808 * 2e-3);
    expect_snapped_on_both(r, a, b, 3e-3);
}

}  // namespace section_solids_test
}  // namespace quillmont::anvilcrest
