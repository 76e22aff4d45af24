// A spline face that runs into a row of constant u collapsed to one point (as a STEP face does,
// with no degenerate edge there): the written wire still closes in (u, v).

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::brep_file {
namespace pole_rows_test {

void add_line_trim(TrimmedBrep& body, BrepLoop& loop, Vec3 a, Vec3 b, std::uint64_t edge) {
    Curve curve;
    curve.kind = Curve::Line{a, b};
    body.space_curves.push_back(curve);
    std::vector<Vec3> points;
    for (int i = 0; i <= 8; ++i) points.push_back(a + (b - a) * (i / 8.0));
    body.point_lists.push_back(points);
    BrepTrim t;
    t.point_list = body.point_lists.size() - 1;
    t.space_curve = body.space_curves.size() - 1;
    t.edge = edge;
    t.t0 = 0.0;
    t.t1 = 1.0;
    body.trims.push_back(t);
    loop.trims.push_back(body.trims.size() - 1);
}

Point2 pcurve_end(const TrimmedBrep& body, const BrepTrim& t, bool at_start) {
    const Curve* c = brep_pcurve(body, t.pcurve);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return {NAN, NAN};
    const Vec3 p = curve_point(*c, at_start != (t.reversed != 0) ? t.t0 : t.t1);
    return {p.x, p.y};
}

TEST(BrepWriterPoleRows, AWireIntoARowOfConstantUCollapsedToAPointCloses) {
    // A flat triangle as a degree-1 spline: the row u = 0 is the apex (0, 0, 0).
    const Vec3 apex{0, 0, 0};
    const NurbsSurface patch = nurbs_surface_new(
        1, 1, 2, 2, {apex, apex, {10, 0, 0}, {10, 10, 0}}, std::nullopt, {0, 0, 1, 1}, {0, 0, 1, 1});
    ASSERT_TRUE(nurbs_surface_is_valid(patch));
    TrimmedBrep body = trimmed_brep_new();
    body.surfaces.push_back(Surface{Surface::Nurbs{patch}});
    BrepLoop loop;
    loop.kind = LoopKind::Outer;
    add_line_trim(body, loop, apex, {10, 0, 0}, 0);
    add_line_trim(body, loop, {10, 0, 0}, {10, 10, 0}, 1);
    add_line_trim(body, loop, {10, 10, 0}, apex, 2);
    body.loops.push_back(loop);
    BrepFace face;
    face.surface = 0;
    face.loops = {0};
    body.faces.push_back(face);

    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    auto doc = parse_brep_document(*text);
    ASSERT_TRUE(doc);
    auto bodies = convert_body_nodes(*doc);
    ASSERT_TRUE(bodies && bodies->bodies.size() == 1);
    const TrimmedBrep& back = *bodies->bodies[0].body;
    ASSERT_EQ(back.faces.size(), 1u);
    ASSERT_EQ(back.faces[0].loops.size(), 1u);
    const BrepLoop& written = back.loops[back.faces[0].loops[0]];
    // The three edges and one running along the collapsed row.
    EXPECT_EQ(written.trims.size(), 4u);
    for (std::size_t i = 0; i < written.trims.size(); ++i) {
        const BrepTrim& t = back.trims[written.trims[i]];
        const BrepTrim& next = back.trims[written.trims[(i + 1) % written.trims.size()]];
        EXPECT_LE(distance(pcurve_end(back, t, false), pcurve_end(back, next, true)), 1e-9)
            << "trim " << i << " and the next meet nowhere in (u, v)";
    }
}

}  // namespace pole_rows_test
}  // namespace quillmont::brep_file
