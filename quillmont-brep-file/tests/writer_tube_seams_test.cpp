// Faces of a torus bounded by two circles of its tube: written with a seam along the tube's
// angle, every wire closes in (u, v) when read back and the seam crosses the face, not the rest
// of the torus.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::brep_file {
namespace {

constexpr double kTubeMajor = 5.0;
constexpr double kTubeMinor = 1.0;

// The tube's circle at angle u about the z axis, as one closed trim (or `pieces` trims split at
// equal steps) from tube angle `start`, falling in v when `reversed`; one loop of them.
void add_tube_loop(TrimmedBrep& body, double u, double start, bool reversed, int pieces,
                   std::uint64_t& edge) {
    const Vec3 d{std::cos(u), std::sin(u), 0.0};
    const Vec3 centre = d * kTubeMajor;
    Curve::Circle c;
    c.radius = kTubeMinor;
    c.t0 = 0.0;
    c.t1 = 2.0 * kPi;
    c.frame = Frame{centre, d, {0, 0, 1}, cross(d, Vec3{0, 0, 1})};
    Curve curve;
    curve.kind = c;
    body.space_curves.push_back(curve);
    const std::uint64_t space = body.space_curves.size() - 1;
    const auto at = [&](double t) {
        return centre + d * (kTubeMinor * std::cos(t)) + Vec3{0, 0, kTubeMinor * std::sin(t)};
    };
    BrepLoop loop;
    const double step = 2.0 * kPi / pieces;
    for (int k = 0; k < pieces; ++k) {
        const int piece = reversed ? pieces - 1 - k : k;
        const double t0 = start + step * piece;
        std::vector<Vec3> points;
        for (int i = 0; i <= 16; ++i) points.push_back(at(t0 + step * i / 16.0));
        if (pieces == 1) points.back() = points.front();
        body.point_lists.push_back(points);
        BrepTrim t;
        t.point_list = body.point_lists.size() - 1;
        t.space_curve = space;
        t.edge = edge++;
        t.t0 = t0;
        t.t1 = t0 + step;
        t.reversed = reversed ? 1 : 0;
        body.trims.push_back(t);
        loop.trims.push_back(body.trims.size() - 1);
    }
    loop.kind = body.loops.empty() ? LoopKind::Outer : LoopKind::Inner;
    body.loops.push_back(loop);
}

struct TubeBand {
    const char* what;
    double a, b;              // the face spans u from a to b
    double start_a, start_b;  // where each circle starts in v
    int pieces_a, pieces_b;
};

// The band's one face as read back from the written text, or none.
std::optional<TrimmedBrep> written_band(const TubeBand& c) {
    TrimmedBrep body = trimmed_brep_new();
    body.surfaces.push_back(Surface{
        Surface::Torus{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, kTubeMajor, kTubeMinor}});
    std::uint64_t edge = 0;
    // The face lies left of its loops in (u, v): down the tube at u = a, up it at u = b.
    add_tube_loop(body, c.a, c.start_a, true, c.pieces_a, edge);
    add_tube_loop(body, c.b, c.start_b, false, c.pieces_b, edge);
    BrepFace face;
    face.surface = 0;
    face.loops = {0, 1};
    body.faces.push_back(face);
    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    EXPECT_TRUE(text) << c.what << ": " << brep_write_error_message(text.error());
    if (!text) return std::nullopt;
    auto doc = parse_brep_document(*text);
    EXPECT_TRUE(doc) << c.what;
    if (!doc) return std::nullopt;
    auto bodies = convert_body_nodes(*doc);
    EXPECT_TRUE(bodies && bodies->bodies.size() == 1) << c.what;
    if (!bodies || bodies->bodies.size() != 1) return std::nullopt;
    return std::move(*bodies->bodies[0].body);
}

Point2 tube_pcurve_end(const TrimmedBrep& body, const BrepTrim& t, bool at_start) {
    const Curve* c = brep_pcurve(body, t.pcurve);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return {NAN, NAN};
    const bool first = at_start != (t.reversed != 0);
    const Vec3 p = curve_point(*c, first ? t.t0 : t.t1);
    return {p.x, p.y};
}

TEST(BrepWriterTubeSeams, BandsRoundTheTubeAreOneClosedLoopWithASeamAcrossTheFace) {
    const TubeBand cases[] = {
        {"quarter band, both circles from v = 0", 0.0, kPi / 2, 0.0, 0.0, 1, 1},
        {"circles starting at other angles", 0.3, 1.9, 0.7, -2.1, 1, 1},
        {"band across the torus's u seam", 5.5, 2.0 * kPi + 0.6, 1.0, 2.5, 1, 1},
        {"three-arc loop against a lone circle", 0.0, 2.0, 0.4, 1.3, 3, 1},
        {"arcs on both loops meeting at v = 0.4", 1.0, 2.5, 0.4, 0.4, 2, 3},
    };
    for (const TubeBand& c : cases) {
        const std::optional<TrimmedBrep> back = written_band(c);
        if (!back) continue;
        ASSERT_EQ(back->faces.size(), 1u) << c.what;
        ASSERT_EQ(back->faces[0].loops.size(), 1u) << c.what;
        const BrepLoop& loop = back->loops[back->faces[0].loops[0]];
        for (std::size_t i = 0; i < loop.trims.size(); ++i) {
            const BrepTrim& t = back->trims[loop.trims[i]];
            const BrepTrim& next = back->trims[loop.trims[(i + 1) % loop.trims.size()]];
            EXPECT_LE(
                distance(tube_pcurve_end(*back, t, false), tube_pcurve_end(*back, next, true)),
                1e-9)
                << c.what << ": trim " << i << " and the next meet nowhere in (u, v)";
            // The boundary, seam included, stays on the band in (u, v): none of it crosses the
            // far side of the torus.
            const Curve* pc = brep_pcurve(*back, t.pcurve);
            ASSERT_NE(pc, nullptr) << c.what;
            for (int k = 0; k <= 8; ++k) {
                double u = curve_point(*pc, t.t0 + (t.t1 - t.t0) * k / 8.0).x;
                while (u < c.a - 1e-6) u += 2.0 * kPi;
                while (u > c.a + 2.0 * kPi - 1e-6) u -= 2.0 * kPi;
                EXPECT_LE(u, c.b + 1e-6)
                    << c.what << ": trim " << i << " leaves the band at u = " << u;
            }
        }
    }
}

TEST(BrepWriterTubeSeams, LoopsRoundTheTubeTheSameWayGetNoSeam) {
    // Loops that go round the tube once each the same way bound no band: no seam is made, and
    // the text is still written.
    TrimmedBrep body = trimmed_brep_new();
    body.surfaces.push_back(Surface{
        Surface::Torus{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, kTubeMajor, kTubeMinor}});
    std::uint64_t edge = 0;
    add_tube_loop(body, 0.0, 0.0, false, 1, edge);
    add_tube_loop(body, 1.0, 0.0, false, 1, edge);
    BrepFace face;
    face.surface = 0;
    face.loops = {0, 1};
    body.faces.push_back(face);
    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    auto doc = parse_brep_document(*text);
    ASSERT_TRUE(doc);
    auto bodies = convert_body_nodes(*doc);
    ASSERT_TRUE(bodies && bodies->bodies.size() == 1);
    EXPECT_EQ(bodies->bodies[0].body->faces[0].loops.size(), 2u);
}

}  // namespace
}  // namespace quillmont::brep_file
