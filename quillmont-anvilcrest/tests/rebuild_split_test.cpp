/*
 * Cuts boxes of known size and checks the results by volume, area and height, and checks the exact
 * error text where a cut is refused. The tests group faces into lumps, split a solid by a plane or
 * by another body, and trim a sheet to one side of a solid. Boxes are built round a given centre,
 * so the expected numbers follow from half sizes. The split tests also pin the order in which the
 * two pieces come back, which callers can then rely on.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/boolean/splitting.hpp"
#include "quillmont-anvilcrest/foundation/lumps.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest {
namespace rebuild_split_tests {

TrimmedBrep box_at(double x, double y, double z, const Vec3& c) {
    auto b = build_cuboid(x, y, z);
    EXPECT_TRUE(b);
    auto out = translate_solid(*b, c);
    EXPECT_TRUE(out);
    return std::move(*out);
}

struct Quiet final : ProgressSink {
    void report(const StageProgress&) override {}
};

// Averages the mesh vertices, not the volume, so the result is not the true centroid. It is good
// enough to tell which side of a cut a piece lies on.
double centre_z(const TrimmedBrep& b) {
    const Mesh m = brep_mesh_untagged(b, 1e-3, 0.0);
    double z = 0.0;
    for (const Vec3& p : m.positions) z += p.z;
    return z / static_cast<double>(m.positions.size());
}

std::string message(const KernelError& e) {
    return kernel_error_display(e);
}

TEST(SolidLumps, DisjointBodiesAndFacesWithoutSharedEdges) {
    TrimmedBrep two = box_at(1, 1, 1, {0, 0, 0});
    append_solid(two, box_at(1, 1, 1, {5, 0, 0}));
    const auto lumps = solid_lumps(two);
    ASSERT_EQ(lumps.size(), 2u);
    // Appending puts the second box's faces after the six of the first, so its lump holds 6 to 11.
    EXPECT_EQ(lumps[0], (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(lumps[1], (std::vector<std::uint64_t>{6, 7, 8, 9, 10, 11}));
    const auto bodies = solids_per_lump(two);
    ASSERT_EQ(bodies.size(), 2u);
    for (const TrimmedBrep& b : bodies) {
        EXPECT_EQ(b.faces.size(), 6u);
        const ManifoldCounts c = brep_manifold_counts(b);
        EXPECT_EQ(c.open_edges, 0u);
    }
    EXPECT_EQ(solids_per_lump(box_at(1, 1, 1, {})).size(), 1u);

    TrimmedBrep loose = box_at(1, 1, 1, {});
    // Lumps are joined through edge keys, not through touching geometry: without keys the six
    // faces still meet in space but count as six lumps.
    for (BrepTrim& t : loose.trims) t.edge.reset();
    EXPECT_EQ(solid_lumps(loose).size(), 6u);
}

TEST(SplitSolid, ByAPlaneUpperSideFirstAndVolumesAddUp) {
    const TrimmedBrep cube = box_at(2, 2, 2, {});
    Quiet quiet;
    for (const double dir : {1.0, -1.0}) {
        // Y and z flip together, so x cross y still equals z and the frame stays right-handed.
        const Frame frame{{0, 0, 0.25}, {1, 0, 0}, {0, dir, 0}, {0, 0, dir}};
        const auto pieces = split_solid_by_plane(cube, frame, 1e-3, quiet);
        ASSERT_TRUE(pieces) << message(pieces.error());
        ASSERT_EQ(pieces->size(), 2u);
        // The first piece lies on the side the frame's z axis points to: above 0.25 for dir 1,
        // below it for dir -1.
        EXPECT_EQ(centre_z((*pieces)[0]) > 0.25, dir > 0);
        const double v0 = body_volume((*pieces)[0]);
        const double v1 = body_volume((*pieces)[1]);
        EXPECT_NEAR(v0 + v1, 8.0, 8e-9);
        // The cube's top is at z = 1, so the part above the plane is 2 by 2 by 0.75, a volume of
        // 3. It is piece 0 or piece 1 depending on dir.
        EXPECT_NEAR(dir > 0 ? v0 : v1, 4.0 * 0.75, 1e-9);
    }
    const auto missed = split_solid_by_plane(cube, Frame{{0, 0, 5}}, 1e-3, quiet);
    ASSERT_FALSE(missed);
    EXPECT_EQ(message(missed.error()),
              "split: the plane does not cross the solid -- everything is on one side of it");
    // The default frame passes through the cube, so the zero tolerance is the reason for this
    // refusal.
    const auto bad = split_solid_by_plane(cube, Frame{}, 0.0, quiet);
    ASSERT_FALSE(bad);
    EXPECT_EQ(message(bad.error()), "split: tolerance must be positive and finite");
}

TEST(SplitSolid, ByAClosedToolOutsideFirstAndByAFlatSheet) {
    const TrimmedBrep cube = box_at(2, 2, 2, {});
    Quiet quiet;
    // The tool spans z from 0 to 2 and is wider than the cube, so the cut is flat at z = 0. The
    // half outside the tool, below 0, comes first.
    const auto pieces = split_solid_by_tool(cube, box_at(4, 4, 2, {0, 0, 1}), 1e-3, quiet);
    ASSERT_TRUE(pieces) << message(pieces.error());
    ASSERT_EQ(pieces->size(), 2u);
    EXPECT_LT(centre_z((*pieces)[0]), 0.0);
    EXPECT_GT(centre_z((*pieces)[1]), 0.0);
    EXPECT_NEAR(body_volume((*pieces)[0]) + body_volume((*pieces)[1]), 8.0, 8e-9);

    const auto missed = split_solid_by_tool(cube, box_at(1, 1, 1, {5, 5, 5}), 1e-3, quiet);
    ASSERT_FALSE(missed);
    EXPECT_EQ(message(missed.error()),
              "split: the tool does not cross the solid -- everything is on one side of it");

    // One face of a box is a flat sheet: it splits as its whole plane.
    const TrimmedBrep big = box_at(1, 1, 1, {0, 0, 0.5});
    std::optional<std::uint64_t> bottom;
    for (std::uint64_t f = 0; f < big.faces.size(); ++f) {
        const auto& s = big.surfaces[*big.faces[f].surface];
        const auto* p = std::get_if<Surface::Plane>(&s->kind);
        // The origin test finds a plane at height 0, and the normal test rules out a side wall
        // whose origin happens to lie at that height.
        if (p != nullptr && std::abs(p->frame.origin.z) < 1e-12 &&
            std::abs(p->frame.z_axis.z) > 0.5)
            bottom = f;
    }
    ASSERT_TRUE(bottom.has_value());
    const std::vector<std::uint64_t> one{*bottom};
    // The sheet is 1 by 1 and the cube's section 2 by 2, so two pieces show that the sheet's
    // outline does not limit the cut.
    const auto by_sheet = split_solid_by_tool(cube, body_of_faces(big, one), 1e-3, quiet);
    ASSERT_TRUE(by_sheet) << message(by_sheet.error());
    EXPECT_EQ(by_sheet->size(), 2u);

    // A curved sheet is refused before any boolean runs.
    auto cyl = build_cylinder(1, 1);
    ASSERT_TRUE(cyl);
    std::vector<std::uint64_t> side;
    for (std::uint64_t f = 0; f < cyl->faces.size(); ++f) {
        // Leaving out the two flat caps makes the body an open sheet instead of a closed solid.
        if (std::holds_alternative<Surface::Cylinder>(cyl->surfaces[*cyl->faces[f].surface]->kind))
            side.push_back(f);
    }
    const auto curved = split_solid_by_tool(cube, body_of_faces(*cyl, side), 1e-3, quiet);
    ASSERT_FALSE(curved);
    EXPECT_EQ(message(curved.error()),
              "split: only a plane, a flat sheet or a closed solid splits a solid -- this sheet is "
              "curved");
}

TEST(TrimSheet, KeepsTheSideAskedForOrSaysNothingIsThere) {
    const TrimmedBrep slab = box_at(4, 4, 1, {0, 0, -0.5});
    std::optional<std::uint64_t> top;
    for (std::uint64_t f = 0; f < slab.faces.size(); ++f) {
        const auto* p = std::get_if<Surface::Plane>(&slab.surfaces[*slab.faces[f].surface]->kind);
        if (p != nullptr && std::abs(p->frame.origin.z) < 1e-12 &&
            std::abs(p->frame.z_axis.z) > 0.5)
            top = f;
    }
    ASSERT_TRUE(top.has_value());
    const std::vector<std::uint64_t> one{*top};
    const TrimmedBrep sheet = body_of_faces(slab, one);
    Quiet quiet;
    const TrimmedBrep tool = box_at(2, 2, 2, {0, 0, 0});
    // The third argument picks the side: 1 keeps what lies inside the tool, 0 what lies outside.
    const auto in = trim_sheet(sheet, tool, 1, 1e-3, quiet);
    ASSERT_TRUE(in) << message(in.error());
    const auto out = trim_sheet(sheet, tool, 0, 1e-3, quiet);
    ASSERT_TRUE(out) << message(out.error());
    // The faces measured here are flat, so the sum of triangle areas is exact apart from rounding.
    const auto area = [](const TrimmedBrep& b) {
        const Mesh m = brep_mesh_untagged(b, 1e-3, 0.0);
        double a = 0.0;
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            a += 0.5 * length(cross(m.positions[m.indices[i + 1]] - m.positions[m.indices[i]],
                                    m.positions[m.indices[i + 2]] - m.positions[m.indices[i]]));
        }
        return a;
    };
    // The tool covers 2 by 2 of the 4 by 4 sheet: 4 inside, and 16 - 4 = 12 outside.
    EXPECT_NEAR(area(*in), 4.0, 1e-9);
    EXPECT_NEAR(area(*out), 12.0, 1e-9);
    const auto none = trim_sheet(sheet, box_at(1, 1, 1, {9, 9, 9}), 1, 1e-3, quiet);
    ASSERT_FALSE(none);
    EXPECT_EQ(message(none.error()), "trim: nothing of the sheet lies inside the tool");
}

}  // namespace rebuild_split_tests
}  // namespace quillmont::anvilcrest
