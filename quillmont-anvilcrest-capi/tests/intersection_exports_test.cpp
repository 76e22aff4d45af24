#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont_anvilcrest.h"

namespace intersection_test {

std::string error() {
    const char* e = quillmont_anvilcrest_last_error();
    return e == nullptr ? "" : e;
}

struct Solid {
    QuillmontAnvilcrestSolid* p;
    explicit Solid(QuillmontAnvilcrestSolid* s) : p(s) {}
    ~Solid() { quillmont_anvilcrest_solid_free(p); }
    Solid(const Solid&) = delete;
    Solid& operator=(const Solid&) = delete;
};

struct Result {
    QuillmontAnvilcrestIntersection* p;
    explicit Result(QuillmontAnvilcrestIntersection* r) : p(r) {}
    ~Result() { quillmont_anvilcrest_intersection_free(p); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

void record(const char* phase, size_t done, size_t total, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(
        std::string(phase) + " " + std::to_string(done) + "/" + std::to_string(total));
}

TEST(IntersectionExports, DisjointCubesGiveAnEmptyResult) {
    Solid a(quillmont_anvilcrest_cuboid(1, 1, 1));
    Solid b(quillmont_anvilcrest_translate(a.p, 5, 0, 0));
    std::vector<std::string> stages;
    Result r(quillmont_anvilcrest_intersect(a.p, b.p, 1e-3, record, &stages));
    ASSERT_NE(r.p, nullptr) << error();
    EXPECT_EQ(error(), "");
    EXPECT_EQ(quillmont_anvilcrest_intersection_chain_count(r.p), 0u);
    EXPECT_EQ(quillmont_anvilcrest_intersection_overlap_count(r.p), 0u);
    EXPECT_EQ(stages, (std::vector<std::string>{"mesh 0/2", "mesh 1/2", "mesh 2/2", "cull 0/0",
                                                "cross 0/0", "snap 0/0", "curve 0/0"}));
    QuillmontAnvilcrestChain chain;
    EXPECT_FALSE(quillmont_anvilcrest_intersection_chain(r.p, 0, &chain));
    EXPECT_EQ(error(), "intersection_chain: index 0 out of range (0 chains)");
    QuillmontAnvilcrestOverlap overlap;
    EXPECT_FALSE(quillmont_anvilcrest_intersection_overlap(r.p, 0, &overlap));
    EXPECT_EQ(error(), "intersection_overlap: index 0 out of range (0 overlaps)");
}

TEST(IntersectionExports, ChecksComeInOrder) {
    Solid a(quillmont_anvilcrest_cuboid(1, 1, 1));
    EXPECT_EQ(quillmont_anvilcrest_intersect(nullptr, a.p, 1e-3, nullptr, nullptr), nullptr);
    EXPECT_EQ(error(), "intersect: null solid");
    EXPECT_EQ(quillmont_anvilcrest_intersect(a.p, nullptr, 1e-3, nullptr, nullptr), nullptr);
    EXPECT_EQ(error(), "intersect: null solid");
    EXPECT_EQ(quillmont_anvilcrest_intersect(a.p, a.p, 0.0, nullptr, nullptr), nullptr);
    EXPECT_EQ(error(), "intersect: tolerance must be positive and finite");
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
    Solid cyl(quillmont_anvilcrest_cylinder(1, 4));
    Result r(quillmont_anvilcrest_intersect(cyl.p, box.p, 1e-3, nullptr, nullptr));
    ASSERT_NE(r.p, nullptr) << error();
    const uint32_t n = quillmont_anvilcrest_intersection_chain_count(r.p);
    ASSERT_GE(n, 1u);
    bool circle = false;
    for (uint32_t i = 0; i < n; ++i) {
        QuillmontAnvilcrestChain c;
        ASSERT_TRUE(quillmont_anvilcrest_intersection_chain(r.p, i, &c)) << error();
        ASSERT_NE(c.points, nullptr);
        for (uint32_t k = 0; k < c.point_count; ++k) {
            EXPECT_NEAR(std::hypot(c.points[3 * k], c.points[3 * k + 1]), 1.0, 1e-3);
            EXPECT_NEAR(c.points[3 * k + 2], 2.0, 1e-3);
        }
        QuillmontAnvilcrestCurve curve;
        if (c.has_curve) {
            ASSERT_TRUE(quillmont_anvilcrest_intersection_curve(r.p, i, &curve)) << error();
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
    EXPECT_FALSE(quillmont_anvilcrest_intersection_chain(r.p, n, &c));
    EXPECT_EQ(error(), "intersection_chain: index " + std::to_string(n) + " out of range (" +
                           std::to_string(n) + " chains)");
    QuillmontAnvilcrestCurve curve;
    EXPECT_FALSE(quillmont_anvilcrest_intersection_curve(r.p, n, &curve));
    EXPECT_EQ(error(), "intersection_curve: index " + std::to_string(n) + " out of range (" +
                           std::to_string(n) + " chains)");

    Result same(quillmont_anvilcrest_intersect(box.p, box.p, 1e-3, nullptr, nullptr));
    ASSERT_NE(same.p, nullptr) << error();
    ASSERT_EQ(quillmont_anvilcrest_intersection_overlap_count(same.p), 6u);
    QuillmontAnvilcrestOverlap o;
    ASSERT_TRUE(quillmont_anvilcrest_intersection_overlap(same.p, 2, &o)) << error();
    EXPECT_EQ(o.pair[0], 2u);
    EXPECT_EQ(o.pair[1], 2u);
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

}  // namespace intersection_test
