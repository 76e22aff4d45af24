// The working record of edge refinement and the scene's surface-record sample are two classes
// that are both named SurfaceSample. This unit sees both, as the exchange library does: while
// they shared one namespace it did not compile, and the library, which compiles them apart,
// copied refinement samples with the scene sample's size (a heap overflow under the fuzzer).

#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep/edges/refinement_need.hpp"
#include "quillmont/scene/gpu_surface.hpp"

namespace quillmont {
namespace {

TEST(SampleRecords, EdgeRefinementAndSurfaceRecordSamplesAreDistinctClasses) {
    std::vector<edge_refine_detail::SurfaceSample> refine{{0.5, 0.25, {1, 2, 3}, {0, 0, 1}},
                                                          {1.0, 0.75, {4, 5, 6}, {0, 1, 0}}};
    std::vector<SurfaceSample> record{{1, {7, 8, 9}}};
    const auto refine_copy = refine;
    const auto record_copy = record;
    ASSERT_EQ(refine_copy.size(), 2u);
    EXPECT_EQ(refine_copy[1].normal, (Vec3{0, 1, 0}));
    EXPECT_EQ(refine_copy[1].v, 0.75);
    EXPECT_EQ(record_copy[0].point, (Vec3{7, 8, 9}));
    EXPECT_NE(sizeof(edge_refine_detail::SurfaceSample), sizeof(SurfaceSample));
}

}  // namespace
}  // namespace quillmont
