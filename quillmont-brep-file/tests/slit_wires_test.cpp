// Wires of internal edges: read as slits of their face, written back inside the face with the
// internal orientation, and leaving a closed shell closed.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep-file/write.hpp"

namespace quillmont::brep_file {
namespace slit_wires_tests {

// A 10 x 10 square on z = 0 with a cut from (2, 5) to (8, 5) across it, the cut's one edge
// listed internal in a wire of its own.
constexpr const char* kSquareWithCut = R"(DBRep_DrawableShape

CASCADE Topology V1, (c) Matra-Datavision
Locations 0
Curve2ds 5
1 0 0 1 0 
1 10 0 0 1 
1 10 10 -1 0 
1 0 10 0 -1 
1 2 5 1 0 
Curves 5
1 0 0 0 1 0 0 
1 10 0 0 0 1 0 
1 10 10 0 -1 0 0 
1 0 10 0 0 -1 0 
1 2 5 0 1 0 0 
Polygon3D 0
PolygonOnTriangulations 0
Surfaces 1
1 0 0 0 0 0 1 1 0 0 0 1 0 
Triangulations 0

TShapes 14
Ve
1e-07
0 0 0
0 0

0101101
*
Ve
1e-07
10 0 0
0 0

0101101
*
Ve
1e-07
10 10 0
0 0

0101101
*
Ve
1e-07
0 10 0
0 0

0101101
*
Ve
1e-07
2 5 0
0 0

0101101
*
Ve
1e-07
8 5 0
0 0

0101101
*
Ed
 1e-07 1 1 0
1  1 0 0 10
2  1 1 0 0 10
0

0101000
+14 0 -13 0 *
Ed
 1e-07 1 1 0
1  2 0 0 10
2  2 1 0 0 10
0

0101000
+13 0 -12 0 *
Ed
 1e-07 1 1 0
1  3 0 0 10
2  3 1 0 0 10
0

0101000
+12 0 -11 0 *
Ed
 1e-07 1 1 0
1  4 0 0 10
2  4 1 0 0 10
0

0101000
+11 0 -14 0 *
Ed
 1e-07 1 1 0
1  5 0 0 6
2  5 1 0 0 6
0

0101000
+10 0 -9 0 *
Wi

0101100
+8 0 +7 0 +6 0 +5 0 *
Wi

0101000
i4 0 *
Fa
0  1e-07 1 0

0111000
+3 0 +2 0 *

+1 0)";

// A text that fails to parse or convert is recorded as a test failure and gives back an empty
// BrepBodies, so the caller's own check on the number of bodies ends the test before anything is
// indexed.
BrepBodies read_text(const std::string& text) {
    auto doc = parse_brep_document(text);
    EXPECT_TRUE(doc) << (doc ? "" : doc.error());
    if (!doc) return {};
    auto bodies = convert_body_nodes(*doc);
    EXPECT_TRUE(bodies);
    return bodies ? std::move(*bodies) : BrepBodies{};
}

// The children lines of the text's wire records.
std::vector<std::string> wire_children(const std::string& text) {
    // A wire record is found by its kind standing alone on a line, and `at + 4` is the first
    // character after that line. Skipping two line ends from there lands on the children, so the
    // record must keep its geometry line even when it is blank, as in kSquareWithCut.
    std::vector<std::string> out;
    for (std::size_t at = text.find("\nWi\n"); at != std::string::npos;
         at = text.find("\nWi\n", at + 1)) {
        std::size_t line = at + 4;
        for (int skip = 0; skip < 2; ++skip) line = text.find('\n', line) + 1;  // geometry, flags
        out.push_back(text.substr(line, text.find('\n', line) - line));
    }
    return out;
}

TEST(SlitWires, AnInternalWireIsReadAsASlitAndWrittenInternal) {
    // References count back from the end of the table: of the 14 records +1 is the face, +3 the
    // wire of the square and +2 the wire of the cut. The `i4` in that last wire is the eleventh
    // record, the edge from (2, 5) to (8, 5).
    const BrepBodies read = read_text(kSquareWithCut);
    ASSERT_EQ(read.bodies.size(), 1u);
    const TrimmedBrep& body = *read.bodies[0].body;
    ASSERT_EQ(body.faces.size(), 1u);
    ASSERT_EQ(body.faces[0].loops.size(), 2u);
    EXPECT_EQ(body.loops[body.faces[0].loops[0]].kind, LoopKind::Outer);
    EXPECT_EQ(body.loops[body.faces[0].loops[1]].kind, LoopKind::Slit);

    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    const std::vector<std::string> wires = wire_children(*text);
    ASSERT_EQ(wires.size(), 2u) << *text;
    // The square's four edges run on as before; the cut is one internal use.
    int internal = 0;
    for (const std::string& w : wires) {
        if (w.starts_with("i")) {
            ++internal;
            // For a line such as `i4 0 *` the second space is at index 4, and 4 + 2 is the line's
            // length of 6: nothing but the closing star follows the first reference. A second use
            // of the edge would make the line longer.
            EXPECT_EQ(w.find(' ', w.find(' ') + 1) + 2, w.size()) << "one use: " << w;
        } else {
            EXPECT_EQ(w.find('i'), std::string::npos) << w;
        }
    }
    EXPECT_EQ(internal, 1) << *text;

    // Read back, the cut is a slit again.
    const BrepBodies again = read_text(*text);
    ASSERT_EQ(again.bodies.size(), 1u);
    const TrimmedBrep& back = *again.bodies[0].body;
    ASSERT_EQ(back.faces.size(), 1u);
    // Slits are counted over all loops of the face, so this does not depend on the order in which
    // the rewritten wires come back.
    int slits = 0;
    for (const std::uint64_t l : back.faces[0].loops) slits += back.loops[l].kind == LoopKind::Slit;
    EXPECT_EQ(slits, 1);
}

// A loop marked as a slit because it runs over its seam both ways (as other formats give a
// band round a cylinder) bounds its face: it is written as an ordinary wire with its seam.
TEST(SlitWires, ALoopOverASeamBothWaysStaysABoundary) {
    constexpr double kTurn = 6.283185307179586;
    TrimmedBrep body = trimmed_brep_new();
    const Frame axis{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    body.surfaces.push_back(Surface{Surface::Cylinder{axis, 1.0}});
    // Adds one circle and its 33 sampled points together, so that both get the same index. The
    // frame's first axis points at (1, 0), which puts the start and end of each rim on the seam
    // line. Passing t0 greater than t1 runs the circle backwards.
    const auto rim = [&](double z, double t0, double t1) {
        Frame at = axis;
        at.origin.z = z;
        std::vector<Vec3> points;
        for (int i = 0; i <= 32; ++i) {
            const double t = t0 + (t1 - t0) * i / 32.0;
            points.push_back({std::cos(t), std::sin(t), z});
        }
        body.space_curves.push_back(Curve{Curve::Circle{1.0, t0, t1, at}});
        body.point_lists.push_back(std::move(points));
    };
    // `list` indexes point_lists and space_curves alike, which holds only while each curve is
    // pushed along with its points. `edge` is separate: two trims with the same edge are two uses
    // of it.
    const auto trim = [&](std::uint64_t edge, std::uint64_t list, double t0, double t1,
                          bool reversed) {
        BrepTrim t;
        t.point_list = list;
        t.space_curve = list;
        t.edge = edge;
        t.t0 = t0;
        t.t1 = t1;
        t.reversed = reversed ? 1 : 0;
        body.trims.push_back(t);
    };
    // The order of these calls fixes the indices: 0 is the lower rim, 1 the seam, 2 the upper rim.
    // The trims then go round the lower rim, up the seam, back round the upper rim and down the
    // seam, so trims 1 and 3 share edge 1 and differ only in `reversed`.
    rim(0.0, 0.0, kTurn);
    body.space_curves.push_back(Curve{Curve::Line{{1, 0, 0}, {1, 0, 2}}});
    body.point_lists.push_back({{1, 0, 0}, {1, 0, 2}});
    rim(2.0, kTurn, 0.0);
    trim(0, 0, 0.0, kTurn, false);
    trim(1, 1, 0.0, 1.0, false);
    trim(2, 2, kTurn, 0.0, false);
    trim(1, 1, 0.0, 1.0, true);
    // The kind says slit although rims 0 and 2 are each used once. Only edge 1 is run both ways,
    // and that is what sets this loop apart from a real cut.
    body.loops.push_back(BrepLoop{{0, 1, 2, 3}, LoopKind::Slit});
    BrepFace face;
    face.surface = 0;
    face.loops = {0};
    body.faces.push_back(face);

    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    for (const std::string& w : wire_children(*text)) EXPECT_FALSE(w.starts_with("i")) << w;
    EXPECT_NE(text->find("\n3  "), std::string::npos) << "the seam's two curves: " << *text;
}

// The unit cube with a cut on its bottom face: still one solid, the cut's edge written once.
TEST(SlitWires, ACutInAFaceLeavesTheSolidClosed) {
    // In each side x cross y points out of the cube: for the first, (0, 1, 0) cross (1, 0, 0) is
    // (0, 0, -1), downwards at z = 0. A new side must keep this, since the plane's frame takes its
    // normal from that product.
    std::vector<GpuSurfacePatch> patches;
    const struct {
        Vec3 origin, x, y;
    } sides[6] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    // Numbers the corners 0 to 7 by their coordinates, rounding first so that a point computed on
    // two different planes gets the same number.
    const auto corner = [](const Vec3& p) {
        return static_cast<std::uint64_t>(std::lround(p.x) * 4 + std::lround(p.y) * 2 +
                                          std::lround(p.z));
    };
    for (const auto& s : sides) {
        GpuSurfacePatch p;
        p.surface = Surface{Surface::Plane{Frame{s.origin, s.x, s.y, cross(s.x, s.y)}}};
        p.outer = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (std::uint64_t i = 0; i < 4; ++i) {
            const Point2 a = p.outer[i], b = p.outer[(i + 1) % 4];
            const std::uint64_t ia = corner(surface_point(p.surface, a.x, a.y));
            const std::uint64_t ib = corner(surface_point(p.surface, b.x, b.y));
            // The smaller corner goes first, so both faces at an edge give it the same id
            // whichever way they run along it: corners 0 and 4 give 0 * 8 + 4 = 4 from either
            // side. Without the shared id the sides would not be joined along their edges.
            p.edge_spans.push_back(PatchEdgeSpan{std::min(ia, ib) * 8 + std::max(ia, ib), 0, i, 2});
        }
        patches.push_back(std::move(p));
    }
    TrimmedBrep cube = body_from_patches(patches);
    ASSERT_EQ(cube.faces.size(), 6u);
    const Vec3 a{0.25, 0.5, 0.0}, b{0.75, 0.5, 0.0};
    cube.space_curves.push_back(Curve{Curve::Line{a, b}});
    cube.point_lists.push_back({a, b});
    BrepTrim cut;
    cut.space_curve = cube.space_curves.size() - 1;
    cut.point_list = cube.point_lists.size() - 1;
    // The ids made from corners stay below 64, so 1000 cannot coincide with an edge of the cube.
    cut.edge = 1000;
    cut.t0 = 0.0;
    cut.t1 = 1.0;
    cube.trims.push_back(cut);
    cube.loops.push_back(BrepLoop{{cube.trims.size() - 1}, LoopKind::Slit});
    // The loop is hung on faces[0], which has to be the side on z = 0 because both ends of the cut
    // lie in that plane. The indices above are taken right after each push, so the order of these
    // steps matters.
    cube.faces[0].loops.push_back(cube.loops.size() - 1);

    const auto text = merge_brep_shapes({PlacedBody{&cube, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    EXPECT_NE(text->find("\nSo\n"), std::string::npos) << *text;
    // The inner search finds the first shell and the outer one starts just past it, so a hit means
    // the faces were split over a second shell.
    EXPECT_EQ(text->find("\nSh\n", text->find("\nSh\n") + 1), std::string::npos) << "one shell";
    int internal = 0;
    for (const std::string& w : wire_children(*text)) internal += w.starts_with("i");
    EXPECT_EQ(internal, 1);
}

}  // namespace slit_wires_tests
}  // namespace quillmont::brep_file
