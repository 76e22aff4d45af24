/*
 * Intersects pairs of solids through the C interface and checks the chains, curves and overlaps
 * read back, the error texts and the progress reports. Solids and results sit in small owning
 * structs, so a test that stops at a failed ASSERT still frees them. A result is one handle that
 * the getters read by index, and the records they fill point into it, so it has to outlive them.
 * The last test reduces a whole intersection to a plain Section value and compares two tolerances
 * through that.
 */
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont_anvilcrest.h"

namespace intersection_test {

// Maps the null pointer that means "no error" to an empty string, so a success can be compared as
// text. The returned string is a copy, which a later call cannot change.
std::string error() {
    const char* e = quillmont_anvilcrest_last_error();
    return e == nullptr ? "" : e;
}

// Owns one solid and frees it at scope end. Copying is deleted because two owners would free the
// same pointer twice.
struct Solid {
    QuillmontAnvilcrestSolid* p;
    explicit Solid(QuillmontAnvilcrestSolid* s) : p(s) {}
    ~Solid() { quillmont_anvilcrest_solid_free(p); }
    Solid(const Solid&) = delete;
    Solid& operator=(const Solid&) = delete;
};

// Owns one intersection handle. In the tests it is declared after the solids it was made from, so
// it is destroyed before them.
struct Result {
    QuillmontAnvilcrestIntersection* p;
    explicit Result(QuillmontAnvilcrestIntersection* r) : p(r) {}
    ~Result() { quillmont_anvilcrest_intersection_free(p); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

// Progress callback that appends one line such as "mesh 1/2" per report. The user pointer must be
// a std::vector<std::string>, since it is cast without a check.
void record(const char* phase, size_t done, size_t total, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(
        std::string(phase) + " " + std::to_string(done) + "/" + std::to_string(total));
}

TEST(IntersectionExports, DisjointCubesGiveAnEmptyResult) {
    Solid a(quillmont_anvilcrest_cuboid(1, 1, 1));
    // The second cube is the first moved by 5, which leaves a gap of 4 between cubes 1 wide.
    Solid b(quillmont_anvilcrest_translate(a.p, 5, 0, 0));
    std::vector<std::string> stages;
    Result r(quillmont_anvilcrest_intersect(a.p, b.p, 1e-3, record, &stages));
    // Finding nothing is a success: the handle is non-null, no error is set and both counts are 0.
    // Null is kept for refused calls.
    ASSERT_NE(r.p, nullptr) << error();
    EXPECT_EQ(error(), "");
    EXPECT_EQ(quillmont_anvilcrest_intersection_chain_count(r.p), 0u);
    EXPECT_EQ(quillmont_anvilcrest_intersection_overlap_count(r.p), 0u);
    // Meshing counts the two solids. The later stages have nothing to do but still report once as
    // 0/0, so a callback that divides by the total has to expect zero.
    EXPECT_EQ(stages, (std::vector<std::string>{"mesh 0/2", "mesh 1/2", "mesh 2/2", "cull 0/0",
                                                "cross 0/0", "snap 0/0", "curve 0/0"}));
    QuillmontAnvilcrestChain chain;
    // With a count of 0 even index 0 is past the end, so the getter returns false and names the
    // count.
    EXPECT_FALSE(quillmont_anvilcrest_intersection_chain(r.p, 0, &chain));
    EXPECT_EQ(error(), "intersection_chain: index 0 out of range (0 chains)");
    QuillmontAnvilcrestOverlap overlap;
    EXPECT_FALSE(quillmont_anvilcrest_intersection_overlap(r.p, 0, &overlap));
    EXPECT_EQ(error(), "intersection_overlap: index 0 out of range (0 overlaps)");
}

// Walks through the refusals of each call. Calls that make a handle answer null, counts answer 0
// and getters answer false, each with a text that starts with the call's own name.
TEST(IntersectionExports, ChecksComeInOrder) {
    Solid a(quillmont_anvilcrest_cuboid(1, 1, 1));
    EXPECT_EQ(quillmont_anvilcrest_intersect(nullptr, a.p, 1e-3, nullptr, nullptr), nullptr);
    EXPECT_EQ(error(), "intersect: null solid");
    EXPECT_EQ(quillmont_anvilcrest_intersect(a.p, nullptr, 1e-3, nullptr, nullptr), nullptr);
    EXPECT_EQ(error(), "intersect: null solid");
    EXPECT_EQ(quillmont_anvilcrest_intersect(a.p, a.p, 0.0, nullptr, nullptr), nullptr);
    EXPECT_EQ(error(), "intersect: tolerance must be positive and finite");
    // A null handle counts 0, just as an empty result does, so the return value alone does not
    // tell them apart and the error text has to.
    EXPECT_EQ(quillmont_anvilcrest_intersection_chain_count(nullptr), 0u);
    EXPECT_EQ(error(), "intersection_chain_count: null intersection");
    EXPECT_EQ(quillmont_anvilcrest_intersection_overlap_count(nullptr), 0u);
    EXPECT_EQ(error(), "intersection_overlap_count: null intersection");
    QuillmontAnvilcrestChain chain;
    QuillmontAnvilcrestCurve curve;
    QuillmontAnvilcrestOverlap overlap;
    EXPECT_FALSE(quillmont_anvilcrest_intersection_chain(nullptr, 0, &chain));
    EXPECT_EQ(error(), "intersection_chain: null intersection");
    EXPECT_FALSE(quillmont_anvilcrest_intersection_curve(nullptr, 0, &curve));
    EXPECT_EQ(error(), "intersection_curve: null intersection");
    EXPECT_FALSE(quillmont_anvilcrest_intersection_overlap(nullptr, 0, &overlap));
    EXPECT_EQ(error(), "intersection_overlap: null intersection");
    // A real handle is needed here: with a null one the getters would stop at "null intersection"
    // and not reach the output check.
    Result r(quillmont_anvilcrest_intersect(a.p, a.p, 1e-3, nullptr, nullptr));
    ASSERT_NE(r.p, nullptr) << error();
    // A null output is reported before the index.
    EXPECT_FALSE(quillmont_anvilcrest_intersection_chain(r.p, 99, nullptr));
    EXPECT_EQ(error(), "intersection_chain: null output");
    EXPECT_FALSE(quillmont_anvilcrest_intersection_curve(r.p, 99, nullptr));
    EXPECT_EQ(error(), "intersection_curve: null output");
    EXPECT_FALSE(quillmont_anvilcrest_intersection_overlap(r.p, 99, nullptr));
    EXPECT_EQ(error(), "intersection_overlap: null output");
}

TEST(IntersectionExports, ChainsAndOverlapsPointIntoTheHandle) {
    // A cylinder through a box face: one circle; the same box twice: six overlaps.
    Solid box(quillmont_anvilcrest_cuboid(4, 4, 4));
    // The box is centred and spans z from -2 to 2, while the cylinder stands on z = 0 and reaches
    // 4. Its side therefore crosses only the box's top face, in a circle of radius 1 at z = 2.
    Solid cyl(quillmont_anvilcrest_cylinder(1, 4));
    Result r(quillmont_anvilcrest_intersect(cyl.p, box.p, 1e-3, nullptr, nullptr));
    ASSERT_NE(r.p, nullptr) << error();
    const uint32_t n = quillmont_anvilcrest_intersection_chain_count(r.p);
    // At least one chain is asked for rather than exactly one; the loop then requires every chain
    // to lie on that circle.
    ASSERT_GE(n, 1u);
    bool circle = false;
    for (uint32_t i = 0; i < n; ++i) {
        QuillmontAnvilcrestChain c;
        ASSERT_TRUE(quillmont_anvilcrest_intersection_chain(r.p, i, &c)) << error();
        ASSERT_NE(c.points, nullptr);
        for (uint32_t k = 0; k < c.point_count; ++k) {
            // Points are packed as x, y, z triples, so point k starts at 3 * k. The distance from
            // the z axis must be the radius 1 and the height 2, both within the meshing tolerance.
            EXPECT_NEAR(std::hypot(c.points[3 * k], c.points[3 * k + 1]), 1.0, 1e-3);
            EXPECT_NEAR(c.points[3 * k + 2], 2.0, 1e-3);
        }
        QuillmontAnvilcrestCurve curve;
        // A chain need not have a curve. Its flag has to agree with the curve getter, which
        // refuses such a chain with a text different from the one for a bad index.
        if (c.has_curve) {
            ASSERT_TRUE(quillmont_anvilcrest_intersection_curve(r.p, i, &curve)) << error();
            // Only a closed chain must cover the full turn, a parameter range of about 6.2832; an
            // open arc of the same circle would span less.
            if (std::string(curve.kind) == "circle" && c.closed) {
                circle = true;
                EXPECT_NEAR(curve.t1 - curve.t0, 2 * M_PI, 1e-9);
            }
        } else {
            EXPECT_FALSE(quillmont_anvilcrest_intersection_curve(r.p, i, &curve));
            EXPECT_EQ(error(), "intersection_curve: chain " + std::to_string(i) + " has no curve");
        }
    }
    EXPECT_TRUE(circle);
    QuillmontAnvilcrestChain c;
    // The count itself is the first index past the end: with one chain, index 1 is refused as
    // "index 1 out of range (1 chains)".
    EXPECT_FALSE(quillmont_anvilcrest_intersection_chain(r.p, n, &c));
    EXPECT_EQ(error(), "intersection_chain: index " + std::to_string(n) + " out of range (" +
                           std::to_string(n) + " chains)");
    QuillmontAnvilcrestCurve curve;
    // Curves are looked up by chain index, so this text counts chains too.
    EXPECT_FALSE(quillmont_anvilcrest_intersection_curve(r.p, n, &curve));
    EXPECT_EQ(error(), "intersection_curve: index " + std::to_string(n) + " out of range (" +
                           std::to_string(n) + " chains)");

    Result same(quillmont_anvilcrest_intersect(box.p, box.p, 1e-3, nullptr, nullptr));
    ASSERT_NE(same.p, nullptr) << error();
    // Each of the box's six faces coincides with itself in the other operand, which gives one
    // overlap per face.
    ASSERT_EQ(quillmont_anvilcrest_intersection_overlap_count(same.p), 6u);
    QuillmontAnvilcrestOverlap o;
    ASSERT_TRUE(quillmont_anvilcrest_intersection_overlap(same.p, 2, &o)) << error();
    // The pair holds a face index from each operand. As both operands are the same box, overlap 2
    // pairs face 2 with face 2.
    EXPECT_EQ(o.pair[0], 2u);
    EXPECT_EQ(o.pair[1], 2u);
    // The rings share one point array and ring_starts counts points, not doubles. Here ring 0 is
    // points 0 to 3 and ring 1 starts at 4 and runs to point_count, 8.
    ASSERT_EQ(o.ring_count, 2u);
    EXPECT_EQ(o.ring_starts[0], 0u);
    EXPECT_EQ(o.ring_starts[1], 4u);
    EXPECT_EQ(o.point_count, 8u);
    // Other reads leave earlier records' arrays in place.
    const double first = o.points[0];
    QuillmontAnvilcrestOverlap other;
    ASSERT_TRUE(quillmont_anvilcrest_intersection_overlap(same.p, 5, &other));
    EXPECT_EQ(o.points[0], first);
}

// A plate of 40 x 30 x 5 with its four upright edges rounded by 4.
QuillmontAnvilcrestSolid* filleted_plate() {
    // The box is only an intermediate: it is freed on return, after the fillet has been made from
    // it. The filleted solid belongs to the caller.
    Solid box(quillmont_anvilcrest_cuboid(40, 30, 5));
    std::vector<uint32_t> upright;
    for (uint32_t e = 0; e < quillmont_anvilcrest_edge_count(box.p); ++e) {
        QuillmontAnvilcrestCurve c;
        // The sixth curve number picks out the upright edges. Its absolute value is compared, so
        // an edge counts whichever way it runs.
        if (quillmont_anvilcrest_edge_curve(box.p, e, &c) && std::fabs(c.numbers[5]) > 1)
            upright.push_back(e);
    }
    return quillmont_anvilcrest_fillet(box.p, upright.data(), upright.size(), 4, 1e-6, nullptr,
                                       nullptr);
}

// What a section gave and the work it took: the totals of its cull, cross and snap stages.
struct Section {
    std::vector<std::string> kinds;  // each chain's curve kind, "" without one
    // Runs parallel to kinds: 14 curve numbers followed by t0 and t1, so 16 values, or an empty
    // vector for a chain without a curve.
    std::vector<std::vector<double>> numbers;
    // Summed over the segments of all chains.
    double length = 0.0;
    // Slot 0 is cull, 1 is cross and 2 is snap. It must have three entries before stage_totals
    // runs, which writes by index.
    std::vector<std::size_t> work;
};

// Progress callback that keeps the last total reported for each of the three stages. Any other
// phase, such as "mesh" or "curve", maps to 3 and is dropped.
void stage_totals(const char* phase, size_t, size_t total, void* user) {
    auto& s = *static_cast<Section*>(user);
    const std::string p = phase;
    const std::size_t k = p == "cull" ? 0 : p == "cross" ? 1 : p == "snap" ? 2 : 3;
    if (k < 3) s.work[k] = total;
}

// Intersects two solids and copies what the tests compare into a Section, so the handle can be
// freed on return.
Section section_at(const QuillmontAnvilcrestSolid* a, const QuillmontAnvilcrestSolid* b,
                   double tolerance) {
    Section s;
    s.work.assign(3, 0);
    Result r(quillmont_anvilcrest_intersect(a, b, tolerance, stage_totals, &s));
    EXPECT_NE(r.p, nullptr) << error();
    // ASSERT macros need a function that returns void, so a null result is recorded by EXPECT and
    // left here by hand, with an empty Section.
    if (r.p == nullptr) return s;
    for (uint32_t i = 0; i < quillmont_anvilcrest_intersection_chain_count(r.p); ++i) {
        QuillmontAnvilcrestChain chain;
        EXPECT_TRUE(quillmont_anvilcrest_intersection_chain(r.p, i, &chain));
        const uint32_t n = chain.point_count;
        // An open chain of n points has n - 1 segments and a closed one has n, the last wrapping
        // to point 0. With 4 points, k runs to 2 or to 3. Comparing k + 1 instead of subtracting
        // from the unsigned n keeps n = 0 from wrapping around, and the body with its modulo is
        // then not entered.
        for (uint32_t k = 0; k + 1 < n + (chain.closed ? 1 : 0); ++k) {
            const double* p = chain.points + 3 * k;
            const double* q = chain.points + 3 * ((k + 1) % n);
            s.length += std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                  (p[2] - q[2]) * (p[2] - q[2]));
        }
        QuillmontAnvilcrestCurve curve;
        if (chain.has_curve && quillmont_anvilcrest_intersection_curve(r.p, i, &curve)) {
            s.kinds.push_back(curve.kind);
            s.numbers.emplace_back(curve.numbers, curve.numbers + 14);
            s.numbers.back().push_back(curve.t0);
            s.numbers.back().push_back(curve.t1);
        } else {
            // Both vectors get an entry here too, so index i stays the same chain in each.
            s.kinds.push_back("");
            s.numbers.emplace_back();
        }
    }
    return s;
}

// The meshes a section traces on take their tolerance from the solids, as the booleans' do: a
// caller's tolerance of 1e-6 gives the chains and curves of 1e-3 from the same work, their
// points only converged further.
TEST(IntersectionExports, FineTolerancesGiveTheCoarseCurvesForTheSameWork) {
    Solid cylinder(quillmont_anvilcrest_cylinder(5, 10));
    // Starts empty and is filled in the block below; the wrapper frees whatever it holds at the
    // end.
    Solid square(nullptr);
    {
        QuillmontAnvilcrestProfile* rect = quillmont_anvilcrest_profile_rect(30, 30);
        // Origin (1, 0, 0), then the two in-plane axes along y and z, then the normal along x.
        // That puts the sheet in the plane x = 1.
        const double at_x1[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
        square.p = quillmont_anvilcrest_face(rect, at_x1);
        quillmont_anvilcrest_profile_free(rect);
    }
    Solid plate(filleted_plate());
    // The rod spans z from -3 to 7 and so passes right through the plate, which spans -2.5 to 2.5.
    // It is centred near a corner and takes in the whole rounding there, crossing the top, the
    // bottom and two flat sides: four chains.
    Solid rod(quillmont_anvilcrest_translate(cylinder.p, 18, 13, -3));
    ASSERT_TRUE(square.p && plate.p && rod.p) << error();
    const struct {
        const char* name;
        const QuillmontAnvilcrestSolid* a;
        const QuillmontAnvilcrestSolid* b;
        // The sheet also gives four: two lines of 10 up the cylinder's side and a chord in each
        // cap. At x = 1 the half chord is sqrt(25 - 1), about 4.9, for a total length of about
        // 39.6.
        std::size_t chains;
    } cases[] = {{"cylinder and the sheet x = 1", cylinder.p, square.p, 4},
                 {"filleted plate and a rod", plate.p, rod.p, 4}};
    for (const auto& c : cases) {
        const Section coarse = section_at(c.a, c.b, 1e-3);
        const Section fine = section_at(c.a, c.b, 1e-6);
        ASSERT_EQ(coarse.kinds.size(), c.chains) << c.name;
        // Exact equality: a finer tolerance may not add a single item to the cull, cross or snap
        // stage.
        EXPECT_EQ(fine.work, coarse.work) << c.name;
        EXPECT_EQ(fine.kinds, coarse.kinds) << c.name;
        // A mismatch in the number of chains is only an EXPECT above, so the loop is bounded by
        // both sizes.
        for (std::size_t i = 0; i < coarse.kinds.size() && i < fine.kinds.size(); ++i) {
            EXPECT_FALSE(coarse.kinds[i].empty()) << c.name << " chain " << i;
            ASSERT_EQ(fine.numbers[i].size(), coarse.numbers[i].size()) << c.name;
            for (std::size_t k = 0; k < coarse.numbers[i].size(); ++k)
                EXPECT_NEAR(fine.numbers[i][k], coarse.numbers[i][k], 1e-9) << c.name << " " << i;
        }
        // The length bound is relative: for a total of 39.6 it allows a difference of about 4e-6.
        EXPECT_NEAR(fine.length, coarse.length, 1e-7 * coarse.length) << c.name;
    }
}

}  // namespace intersection_test
