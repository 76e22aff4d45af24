// The six flat GPU buffers of a patch list and the byte layout of their records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "quillmont/numeric.hpp"
#include "quillmont/scene/gpu_pack.hpp"
#include "scene_fixtures.hpp"

namespace quillmont {
namespace {

using testing::rect_patch;
using testing::unit_plane_patch;

// Copies the bytes out because reading a float or uint32_t through a cast pointer would break the
// alignment and aliasing rules. The offset counts bytes, and the caller has to keep offset plus
// sizeof(T) inside the buffer.
template <typename T>
T read_at(const unsigned char* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

TEST(GpuPack, EmptyListGivesEmptyBuffers) {
    const GpuPack pack = gpu_pack_default({});
    EXPECT_TRUE(pack.patches.empty());
    EXPECT_TRUE(pack.loops.empty());
    EXPECT_TRUE(pack.loop_points.empty());
    EXPECT_TRUE(pack.curve_samples.empty());
    EXPECT_TRUE(pack.nurbs_data.empty());
    EXPECT_TRUE(pack.shared_edge_bits.empty());
}

TEST(GpuPack, RecordBytesReadBack) {
    Frame f;
    f.origin = {12, 3, -4};
    GpuSurfacePatch cone = rect_patch(Surface{Surface::Cone{f, 1.5, 0.25}}, -1, 2, 0.5, 3);
    cone.reversed = 1;
    GpuSurfacePatch plane = unit_plane_patch();
    plane.holes.push_back({{0.2, 0.2}, {0.4, 0.2}});  // too short to pack
    plane.holes.push_back({{0.5, 0.5}, {0.6, 0.5}, {0.6, 0.6}});
    const GpuPack pack = gpu_pack({cone, plane}, GpuPackSettings{{10, 0, 0}});
    ASSERT_EQ(pack.patches.size(), 2u);

    // Copies 288 bytes, which stays in bounds because the assertion above stops the test unless
    // there are two records.
    unsigned char bytes[2 * 144];
    std::memcpy(bytes, pack.patches.data(), sizeof bytes);
    const unsigned char* c = bytes;
    EXPECT_EQ(read_at<std::uint32_t>(c, 0), 2u);  // Cone
    EXPECT_EQ(read_at<std::uint32_t>(c, 4), 1u);
    EXPECT_EQ(read_at<std::uint32_t>(c, 8), 0u);
    EXPECT_EQ(read_at<std::uint32_t>(c, 12), 0u);
    EXPECT_EQ(read_at<float>(c, 16), 2.0f);  // origin minus the pack origin
    EXPECT_EQ(read_at<float>(c, 20), 3.0f);
    EXPECT_EQ(read_at<float>(c, 24), -4.0f);
    EXPECT_EQ(read_at<float>(c, 28), 0.0f);
    // Each axis takes 16 bytes, so x starts at 32, y at 48 and z at 64. In the default frame the
    // one non-zero component moves on by a float each time, which gives 32, 48 + 4 and 64 + 8.
    EXPECT_EQ(read_at<float>(c, 32), 1.0f);  // x axis
    EXPECT_EQ(read_at<float>(c, 52), 1.0f);  // y axis
    EXPECT_EQ(read_at<float>(c, 72), 1.0f);  // z axis
    // The record stores both minima and then both maxima, while rect_patch takes the u range and
    // then the v range. The arguments -1, 2, 0.5, 3 therefore read back as -1, 0.5, 2, 3.
    EXPECT_EQ(read_at<float>(c, 80), -1.0f);
    EXPECT_EQ(read_at<float>(c, 84), 0.5f);
    EXPECT_EQ(read_at<float>(c, 88), 2.0f);
    EXPECT_EQ(read_at<float>(c, 92), 3.0f);
    EXPECT_EQ(read_at<float>(c, 96), 1.5f);
    EXPECT_EQ(read_at<float>(c, 100), 0.25f);
    EXPECT_EQ(read_at<std::uint32_t>(c, 112), 0u);
    EXPECT_EQ(read_at<std::uint32_t>(c, 116), 1u);

    const unsigned char* p = bytes + 144;
    EXPECT_EQ(read_at<std::uint32_t>(p, 0), 0u);  // Plane
    EXPECT_EQ(read_at<float>(p, 16), -10.0f);
    for (std::size_t off = 96; off < 112; off += 4) EXPECT_EQ(read_at<float>(p, off), 0.0f);
    EXPECT_EQ(read_at<std::uint32_t>(p, 112), 1u);  // first loop
    EXPECT_EQ(read_at<std::uint32_t>(p, 116), 2u);  // outer and the three-point hole
    EXPECT_EQ(read_at<std::uint32_t>(p, 124), 0u);  // no samples
    EXPECT_EQ(read_at<std::uint32_t>(p, 136), 0u);
    EXPECT_EQ(read_at<std::uint32_t>(p, 140), 0u);

    // Each loop is a first point and a count: the cone's outline {0, 4}, the plane's outline {4,
    // 4} and its hole {8, 3}. The two-point hole takes neither an entry nor any points, so the
    // last loop starts at 4 + 4 = 8 and the total is 11.
    ASSERT_EQ(pack.loops.size(), 3u);
    EXPECT_EQ(pack.loops[1], (std::array<std::uint32_t, 2>{4, 4}));
    EXPECT_EQ(pack.loops[2], (std::array<std::uint32_t, 2>{8, 3}));
    EXPECT_EQ(pack.loop_points.size(), 11u);
    EXPECT_EQ(pack.loop_points[8], (std::array<float, 2>{0.5f, 0.5f}));
}

TEST(GpuPack, NurbsWordsAreHomogeneousPolesAroundTheOrigin) {
    NurbsSurface s;
    s.degree_u = 3;
    s.degree_v = 2;
    s.count_u = 4;
    s.count_v = 3;
    for (int i = 0; i < 12; ++i) {
        s.poles.push_back({double(i), 1.0, 2.0});
        s.weights.push_back(i == 5 ? 2.0 : 1.0);
    }
    s.knots_u = {0, 0, 0, 0, 1, 1, 1, 1};
    s.knots_v = {0, 0, 0, 1, 1, 1};
    GpuSurfacePatch a = rect_patch(Surface{Surface::Nurbs{s}}, 0, 1, 0, 1);
    const GpuPack pack = gpu_pack({unit_plane_patch(), a}, GpuPackSettings{{1, 0, 0}});
    ASSERT_EQ(pack.nurbs_data.size(), 66u);
    EXPECT_EQ(pack.patches[0].nurbs_first, 0u);
    EXPECT_EQ(pack.patches[0].nurbs_count, 0u);
    EXPECT_EQ(pack.patches[1].kind, 7u);
    EXPECT_EQ(pack.patches[1].nurbs_count, 66u);
    // The origin comes off the poles themselves, so the record's own base point has nothing to
    // carry.
    EXPECT_EQ(pack.patches[1].base_point, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<float>(pack.nurbs_data.begin(), pack.nurbs_data.begin() + 4),
              (std::vector<float>{3, 2, 4, 3}));
    // Skips the header, both knot lists and five poles. Pole 5 is (5, 1, 2) with weight 2: taking
    // off the origin gives (4, 1, 2), and the weight then makes it (8, 2, 4). The order matters,
    // since multiplying first would give 10 - 1 = 9 for x.
    const std::size_t pole5 = 4 + 8 + 6 + 4 * 5;
    EXPECT_EQ(std::vector<float>(pack.nurbs_data.begin() + pole5, pack.nurbs_data.begin() + pole5 + 4),
              (std::vector<float>{8, 2, 4, 2}));

    // Poles without weights are left out.
    s.weights.resize(10);
    EXPECT_EQ(pack_nurbs_data(s, {}).size(), 4u + 14u + 40u);
}

TEST(GpuPack, CurveSamplesByKind) {
    // A straight extruded line never splits; a circle is refined up to the tolerance.
    Surface::Extrusion line{Curve{Curve::Line{{0, 0, 0}, {4, 0, 0}}}, {0, 0, 1}};
    GpuSurfacePatch straight = rect_patch(Surface{line}, 0.25, 0.75, 0, 1);
    straight.tolerance = 1e-3;
    const auto [la, lb] = pack_curve_samples(straight, GpuPackSettings{{1, 0, 0}});
    ASSERT_EQ(la.size(), 49u);
    EXPECT_TRUE(lb.empty());
    EXPECT_EQ(la.front(), (CurveSample{0.0f, 0, 0, 0.25f}));  // 1 minus the origin
    EXPECT_EQ(la.back(), (CurveSample{2.0f, 0, 0, 0.75f}));

    const Curve circle{Curve::Circle{1.0, 0.0, 2 * kPi, Frame{}}};
    // A tolerance of zero, below zero or NaN turns refinement off, which leaves the 49 samples
    // that bound the 48 starting segments.
    for (double tol : {0.0, -1.0, kNan}) EXPECT_EQ(sample_curve_adaptive(circle, 0, 2 * kPi, tol).size(), 49u);
    const auto fine = sample_curve_adaptive(circle, 2 * kPi, 0, 1e-4);
    EXPECT_GT(fine.size(), 49u);
    EXPECT_LE(fine.size(), 1024u);
    for (std::size_t i = 0; i + 1 < fine.size(); ++i) {
        EXPECT_LT(fine[i][3], fine[i + 1][3]);
        const double half = (double(fine[i + 1][3]) - double(fine[i][3])) / 2;
        // On a unit circle a chord over the angle 2h has a sagitta of 1 - cos(h). The 48 starting
        // chords have h = pi / 48 and a sagitta of about 0.0021, far above the tolerance of
        // 0.0001, so they must be split. The slightly looser bound leaves room for parameters
        // rounded to float.
        EXPECT_LE(1 - std::cos(half), 1.1e-4);  // the sagitta of each chord
    }
    // Meeting 1e-12 would take over two million chords, so the cap of 1024 samples ends the
    // refinement first.
    EXPECT_EQ(sample_curve_adaptive(circle, 0, 2 * kPi, 1e-12).size(), 1024u);

    // A swapped revolution samples its profile over the patch's u range.
    Surface::Revolution rev;
    rev.profile = Curve{Curve::Line{{1, 0, 0}, {1, 0, 2}}};
    rev.profile_params = {0.0, 2.0};
    rev.swapped = 1;
    GpuSurfacePatch r = rect_patch(Surface{rev}, 0.5, 1.5, 0, 3);
    const GpuPack pack = gpu_pack({straight, r}, {});
    const PackedPatch& rp = pack.patches[1];
    EXPECT_EQ(rp.kind, 5u);
    EXPECT_EQ(rp.swapped, 1u);
    EXPECT_EQ(rp.first_sample_a, 49u);
    ASSERT_EQ(rp.sample_count_a, 49u);
    EXPECT_EQ(rp.sample_count_b, 0u);
    const CurveSample first = pack.curve_samples[rp.first_sample_a];
    const CurveSample last = pack.curve_samples[rp.first_sample_a + 48];
    EXPECT_EQ(first, (CurveSample{1, 0, 0.5f, 0.5f}));  // s = 0.5 maps to t = 0.25
    EXPECT_EQ(last, (CurveSample{1, 0, 1.5f, 1.5f}));

    // Sum curves: one list per direction, positions as evaluated.
    Surface::Sum sum{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, Curve{Curve::Line{{0, 0, 0}, {0, 1, 0}}},
                     {5, 5, 5}};
    const auto [sa, sb] = pack_curve_samples(rect_patch(Surface{sum}, 0, 1, 0, 1), GpuPackSettings{{1, 1, 1}});
    EXPECT_EQ(sa.size(), 49u);
    EXPECT_EQ(sb.size(), 49u);
    EXPECT_EQ(sb.back(), (CurveSample{0, 1, 0, 1}));
    // In a sum surface the origin comes off the base point alone, 5 - 1 = 4, while both curve
    // lists stay unshifted.
    EXPECT_EQ(pack_surface_header(Surface{sum}, GpuPackSettings{{1, 1, 1}}).base_point,
              (std::array<float, 4>{4, 4, 4, 0}));
}

TEST(GpuPack, SharedEdgeBitsMarkSegmentsOfEdgesTwoPatchesUse) {
    GpuSurfacePatch a = unit_plane_patch();
    a.outer.push_back({0, 0.5});  // five points
    // A span holds an edge key, a loop index, a first point and a point count, and n points bound
    // n - 1 segments. The span {7, 0, 3, 3} covers points 3, 4 and 0.
    a.edge_spans = {{7, 0, 3, 3}, {9, 0, 0, 2}, {9, 0, 1, 2}, {11, 0, 1, 1}};
    GpuSurfacePatch b = unit_plane_patch();
    b.edge_spans = {{7, 0, 0, 2}, {11, 0, 2, 1}, {std::nullopt, 0, 1, 3}};
    const GpuPack pack = gpu_pack({a, b}, {});
    // Edge 7: a's segments 3-4 and 4-0 (wrapping), b's segment 0-1 at packed point 5. Edge 9
    // is a's alone (twice, as across a seam); edge 11 is shared but its spans hold no segment.
    ASSERT_EQ(pack.shared_edge_bits.size(), 1u);
    EXPECT_EQ(pack.shared_edge_bits[0], (1u << 3) | (1u << 4) | (1u << 5));

    GpuSurfacePatch far = unit_plane_patch();
    for (int i = 0; i < 40; ++i) far.outer.push_back({1.0, 1.0 + i});
    far.edge_spans = {{3, 0, 42, 2}};
    GpuSurfacePatch other = unit_plane_patch();
    other.edge_spans = {{3, 5, 0, 2}};  // a loop the patch does not have sets nothing
    const GpuPack grown = gpu_pack({far, other}, {});
    ASSERT_EQ(grown.shared_edge_bits.size(), 2u);
    EXPECT_EQ(grown.shared_edge_bits[0], 0u);
    // The first outline has 4 + 40 = 44 points, so segment 42 falls in the second 32-bit word as
    // bit 42 - 32 = 10. It is set because the other patch's span still counts as a second use of
    // edge 3, even though that span marks no segment itself.
    EXPECT_EQ(grown.shared_edge_bits[1], 1u << 10);
}

}  // namespace
}  // namespace quillmont
