// STEP bodies as the host hands them on, written as BRep text: what the written edges hold.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-capi/tests/corpus_step_file.hpp"
#include "quillmont.h"
#include "quillmont/curve.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmont;
using namespace quillmont::brep_file;

using quillmont::test::corpus_step_file;

// The BRep text of every body of the file, written together as the modelling library does.
std::string brep_text_of_file(const fs::path& path) {
    QuillmontDocument* d = quillmont_open(path.c_str(), nullptr);
    EXPECT_NE(d, nullptr) << path;
    if (d == nullptr) return {};
    std::vector<const QuillmontBrep*> handed;
    std::vector<PlacedBody> bodies;
    for (uint32_t i = 0; i < quillmont_node_count(d); ++i) {
        const QuillmontBrep* b = quillmont_node_brep(d, i);
        if (b == nullptr) continue;
        handed.push_back(b);
        // The handed-over body is the reader's own, shared with the host.
        bodies.push_back(
            PlacedBody{reinterpret_cast<const TrimmedBrep*>(b), Transform::identity()});
    }
    auto text = merge_brep_shapes(bodies);
    EXPECT_TRUE(text) << (text ? "" : brep_write_error_message(text.error()));
    for (const QuillmontBrep* b : handed) quillmont_brep_release(b);
    quillmont_close(d);
    return text ? *text : std::string{};
}

// Every edge of the file's text is written within `limit` of its curves.
void expect_edge_tolerances_below(const char* file, double limit) {
    const fs::path path = corpus_step_file(file);
    if (path.empty()) GTEST_SKIP() << "no corpus";
    const std::string text = brep_text_of_file(path);
    auto doc = parse_brep_document(text);
    ASSERT_TRUE(doc) << doc.error();
    std::size_t edges = 0;
    for (const BrepShape& s : doc->shapes) {
        if (s.kind != ShapeKind::Edge) continue;
        ++edges;
        EXPECT_LT(s.tolerance, limit);
    }
    EXPECT_GT(edges, 0u);
}

TEST(StepBrepText, AnEdgeIntoATipWhereTheWallSlowsEndsOnTheTip) {
    // A wing's wall closes to its tip over the last span of v, where a short step of v barely
    // moves the point although the row is not one point: the sample at the tip took the next
    // sample's v as if any would do, and the edge's parameter curve ended 0.021 ft off the tip
    // (its tolerance 0.026, the wire crossing itself).
    expect_edge_tolerances_below("brlcad-libbrep/vsp.stp", 0.005);
}

TEST(StepBrepText, ALoopOnAClosedSplineBetweenPolesStaysInTheSplinesDomain) {
    // A half of a spline sphere, closed in u over [0, 2 pi], bounded by a meridian on the
    // closing line and a notch: the meridian sampled at u = 0 put the rest of the loop a whole
    // domain below it, where the spline only runs on past its end. The notch's edges were
    // written with tolerances of 2.5 and the shell was invalid.
    expect_edge_tolerances_below("nist-mbe-pmi/NIST_MBE_PMI_6.stp", 0.01);
}

TEST(StepBrepText, CapsOfAClosedRimThroughTheirPolesCloseTheirSolids) {
    // Hollow capsules: tubes capped by half spheres whose rim, one closed circle, runs through
    // both poles of its sphere. The rim is cut at the far pole; the tube holds its points the
    // other way round, and the halves' keys crossed, so each capsule fell apart into three
    // open shells that bounded no volume (1.2% of the file's).
    const fs::path path = corpus_step_file("occt-data/trj3_s1-ug-214.stp");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    auto doc = parse_brep_document(brep_text_of_file(path));
    ASSERT_TRUE(doc) << doc.error();
    std::vector<bool> in_solid(doc->shapes.size(), false);
    for (const BrepShape& s : doc->shapes) {
        if (s.kind != ShapeKind::Solid) continue;
        for (const ShapeRef& c : s.children)
            if (c.shape < in_solid.size()) in_solid[c.shape] = true;
    }
    std::size_t shells = 0, loose = 0;
    for (std::size_t i = 0; i < doc->shapes.size(); ++i) {
        if (doc->shapes[i].kind != ShapeKind::Shell) continue;
        ++shells;
        if (!in_solid[i]) ++loose;
    }
    EXPECT_GT(shells, 0u);
    EXPECT_EQ(loose, 0u);
}

TEST(StepBrepText, AFaceAcrossTheClosingLineOfASplineClosedAlongVKeepsToItsSurface) {
    // An elliptic ring closed along v, a rational spline, whose face runs across the line where
    // it closes with no edge there: its parameter curves, laid out as the face ran, jumped from
    // one end of v to the other, and the wire crossed itself. Every parameter curve on a spline
    // face must now stay on its edge.
    const fs::path path = corpus_step_file("occt-data/trj5_k1-sh-203.stp");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    auto doc = parse_brep_document(brep_text_of_file(path));
    ASSERT_TRUE(doc) << doc.error();
    auto bodies = convert_body_nodes(*doc);
    ASSERT_TRUE(bodies);
    std::size_t spline_faces = 0;
    for (const BodyNode& node : bodies->bodies) {
        const TrimmedBrep& body = *node.body;
        for (const BrepFace& face : body.faces) {
            const Surface* s = brep_face_surface(body, face);
            ASSERT_NE(s, nullptr);
            if (!std::holds_alternative<Surface::Nurbs>(s->kind)) continue;
            ++spline_faces;
            for (const std::uint64_t l : face.loops) {
                for (const std::uint64_t t : body.loops[l].trims) {
                    const BrepTrim& trim = body.trims[t];
                    const Curve* pc = brep_pcurve(body, trim.pcurve);
                    const Curve* c = brep_space_curve(body, trim.space_curve);
                    ASSERT_NE(pc, nullptr);
                    if (c == nullptr) continue;  // a degenerate edge
                    double worst = 0.0;
                    for (int k = 0; k <= 64; ++k) {
                        const double at = trim.t0 + (trim.t1 - trim.t0) * k / 64.0;
                        const Vec3 q = curve_point(*pc, at);
                        worst = std::fmax(
                            worst, distance(surface_point(*s, q.x, q.y), curve_point(*c, at)));
                    }
                    EXPECT_LT(worst, 1e-4) << "face " << &face - body.faces.data() << " trim " << t;
                }
            }
        }
    }
    EXPECT_EQ(spline_faces, 2u);
}

TEST(StepBrepText, AWingTipKeepsItsCollapsedRow) {
    // The tip faces collapse the whole row v = 84 to the tip, and the straight side reaches the
    // tip already at v ~ 80.5. The straight edge ended there, the pole's degenerate edge ran up
    // the straight side instead of along the tip row, and the curved edge cut across the corner
    // from (1, 80.5) to its own side (its tolerance 1.3e-3 where the file's is 1e-7).
    const fs::path path = corpus_step_file("brlcad-libbrep/vsp.stp");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    const std::string text = brep_text_of_file(path);
    auto doc = parse_brep_document(text);
    ASSERT_TRUE(doc) << doc.error();
    NameList unsupported;
    std::size_t rows = 0;
    for (const BrepShape& s : doc->shapes) {
        if (s.kind != ShapeKind::Edge) continue;
        EXPECT_LT(s.tolerance, 1e-4);
        if (!s.degenerated) continue;
        for (const EdgeRep& r : s.edge_reps) {
            const auto* on = std::get_if<EdgeRep::CurveOnSurface>(&r.kind);
            if (on == nullptr) continue;
            const auto pc = convert_curve_record(doc->curves2d[on->pcurve],
                                                 std::pair{on->first, on->last}, unsupported);
            ASSERT_TRUE(pc);
            const Vec3 a = curve_point(*pc, on->first);
            const Vec3 b = curve_point(*pc, on->last);
            // A pole runs along a collapsed end row (v = 0 or 84) across the whole face, or
            // (the large faces) up the straight side's last span onto the tip row.
            const bool row = std::fabs(a.y - b.y) <= 1e-9 && std::fabs(a.x - b.x) > 0.5;
            const bool into_tip = std::fabs(a.x - b.x) <= 1e-9 && std::fmax(a.y, b.y) >= 84 - 1e-9;
            EXPECT_TRUE(row || into_tip)
                << "(" << a.x << ", " << a.y << ") -> (" << b.x << ", " << b.y << ")";
            if (row) ++rows;
        }
    }
    EXPECT_GE(rows, 16u);
}

}  // namespace
