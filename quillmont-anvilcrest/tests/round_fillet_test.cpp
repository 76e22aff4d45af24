#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/tests/round_support.hpp"

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/round/fillet.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest {
namespace {

using namespace round_test;

TEST(RoundFillet, BoxEdgesGiveTheClosedFormVolumesAndFaceCounts) {
    const TrimmedBrep box = box10();
    const std::vector<Vec3>& one = kOneEdge;
    const std::vector<Vec3>& two = kTwoEdges;
    const std::vector<Vec3>& three = kCornerEdges;
    const std::vector<Vec3> all = all_box_edges();
    struct Case {
        const char* name;
        const std::vector<Vec3>* edges;
        bool chamfer;
        double volume;
        std::size_t faces;
    };
    const double cyl = 1.0 - std::numbers::pi / 4.0;  // per unit length of a rounded edge, r = 1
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
