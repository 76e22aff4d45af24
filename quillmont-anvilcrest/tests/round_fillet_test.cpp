#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/round/fillet.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr double kPi = std::numbers::pi;

// The number of the edge whose spans pass nearest the point.
std::uint64_t edge_near(const TrimmedBrep& body, const Vec3& p) {
    const auto edges = solid_edge_list(body);
    std::uint64_t best = 0;
    double d = INFINITY;
    for (std::uint64_t i = 0; i < edges.size(); ++i) {
        for (const EdgeSpan& s : edges[i].spans) {
            const double e = distance_to_segment(p, s.start, s.end);
            if (e < d) {
                d = e;
                best = i;
            }
        }
    }
    return best;
}

double volume(const TrimmedBrep& body) {
    return mesh_volume(brep_mesh_untagged(body, 1e-4, 0.0));
}

std::string error_text(const KernelResult<TrimmedBrep>& r) {
    return r ? std::string("(no error)") : kernel_error_display(r.error());
}

TrimmedBrep box10() {
    return *build_cuboid(10, 10, 10);
}

std::vector<std::uint64_t> edges_near(const TrimmedBrep& body, const std::vector<Vec3>& points) {
    std::vector<std::uint64_t> out;
    for (const Vec3& p : points) out.push_back(edge_near(body, p));
    return out;
}

TEST(RoundFillet, BoxEdgesGiveTheClosedFormVolumesAndFaceCounts) {
    const TrimmedBrep box = box10();
    // The box stands about the origin; the corner is (5, 5, 5).
    const std::vector<Vec3> one{{0, 5, 5}};
    const std::vector<Vec3> two{{0, 5, 5}, {5, 0, 5}};
    const std::vector<Vec3> three{{0, 5, 5}, {5, 0, 5}, {5, 5, 0}};
    std::vector<Vec3> all;
    for (int a = 0; a < 3; ++a) {
        for (const double u : {-5.0, 5.0}) {
            for (const double w : {-5.0, 5.0}) {
                Vec3 p{0, 0, 0};
                double* c = &p.x;
                c[(a + 1) % 3] = u;
                c[(a + 2) % 3] = w;
                all.push_back(p);
            }
        }
    }
    struct Case {
        const char* name;
        const std::vector<Vec3>* edges;
        bool chamfer;
        double volume;
        std::size_t faces;
    };
    const double cyl = 1.0 - kPi / 4.0;  // per unit length of a rounded edge, r = 1
    const Case cases[] = {
        {"fillet one edge", &one, false, 1000 - 10 * cyl, 7},
        {"fillet two at a corner", &two, false, 995.804, 8},
        {"fillet three at a corner", &three, false, 993.729, 10},
        {"fillet all twelve", &all, false, 975.587, 26},
        {"chamfer one edge", &one, true, 995, 7},
        {"chamfer three at a corner", &three, true, 985.667, 10},
        {"chamfer all twelve", &all, true, 945.333, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto numbers = edges_near(box, *c.edges);
        const auto r = fillet_edges(box, numbers, 1.0, c.chamfer);
        ASSERT_TRUE(r) << error_text(r);
        EXPECT_EQ(r->faces.size(), c.faces);
        EXPECT_NEAR(volume(*r), c.volume, 1e-2);  // the mesh runs inside curved faces
    }
}

TEST(RoundFillet, CylinderTopRimRoundsToATorusOrACone) {
    const TrimmedBrep cylinder = *build_cylinder(5, 10);
    const std::uint64_t rim = edge_near(cylinder, {0, 5, 10});
    const auto f = fillet_edges(cylinder, std::vector<std::uint64_t>{rim}, 1.0, false);
    ASSERT_TRUE(f) << error_text(f);
    EXPECT_EQ(f->faces.size(), 4u);
    EXPECT_NEAR(volume(*f), 778.957, 5e-2);
    const auto c = fillet_edges(cylinder, std::vector<std::uint64_t>{rim}, 1.0, true);
    ASSERT_TRUE(c) << error_text(c);
    EXPECT_NEAR(volume(*c), 770.737, 5e-2);
}

}  // namespace
}  // namespace quillmont::anvilcrest
