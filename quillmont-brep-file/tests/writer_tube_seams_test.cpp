// Bands without a seam edge on a torus's tube and on spline surfaces that close in one
// direction: written with a seam, every wire closes in (u, v) when read back and the seam crosses
// the face, not the rest of the surface.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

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

// A full circle of radius 10 about the z axis at height z from angle `start`, one way round, as
// one closed trim and loop.
void add_spline_band_circle(TrimmedBrep& body, double z, double start, bool clockwise,
                            std::uint64_t edge) {
    Curve::Circle c;
    c.radius = 10.0;
    c.t0 = 0.0;
    c.t1 = 2.0 * kPi;
    c.frame = Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Curve curve;
    curve.kind = c;
    body.space_curves.push_back(curve);
    std::vector<Vec3> points;
    for (int i = 0; i <= 32; ++i) {
        const double t = start + 2.0 * kPi * i / 32.0;
        points.push_back({10.0 * std::cos(t), 10.0 * std::sin(t), z});
    }
    points.back() = points.front();
    body.point_lists.push_back(points);
    BrepTrim t;
    t.point_list = body.point_lists.size() - 1;
    t.space_curve = body.space_curves.size() - 1;
    t.edge = edge;
    t.t0 = 0.0;
    t.t1 = 2.0 * kPi;
    t.reversed = clockwise ? 1 : 0;
    body.trims.push_back(t);
    BrepLoop loop;
    loop.trims = {body.trims.size() - 1};
    loop.kind = body.loops.empty() ? LoopKind::Outer : LoopKind::Inner;
    body.loops.push_back(loop);
}

TEST(BrepWriterTubeSeams, SplineCylinderBandsGetASeamWhereTheSurfaceCloses) {
    // A rational spline cylinder of radius 10 and height 20 (u along the axis, v round it from
    // angle pi, where it closes), bounded by its two end circles.
    const double h = std::sqrt(0.5);
    std::vector<Vec3> poles;
    for (const double z : {0.0, 20.0}) {
        for (const auto& [x, y] : std::vector<std::pair<double, double>>{{-10, 0},
                                                                         {-10, 10},
                                                                         {0, 10},
                                                                         {10, 10},
                                                                         {10, 0},
                                                                         {10, -10},
                                                                         {0, -10},
                                                                         {-10, -10},
                                                                         {-10, 0}}) {
            poles.push_back({x, y, z});
        }
    }
    std::vector<double> weights;
    for (int row = 0; row < 2; ++row) {
        for (int j = 0; j < 9; ++j) weights.push_back(j % 2 == 0 ? 1.0 : h);
    }
    const double q = kPi / 2;
    const NurbsSurface cylinder =
        nurbs_surface_new(1, 2, 2, 9, poles, weights, {0, 0, 20, 20},
                          {0, 0, 0, q, q, 2 * q, 2 * q, 3 * q, 3 * q, 4 * q, 4 * q, 4 * q});
    ASSERT_TRUE(nurbs_surface_is_valid(cylinder));
    struct Case {
        const char* what;
        double start_low, start_high;
    };
    const Case cases[] = {
        {"lower circle starting where the surface closes", kPi, 0.0},
        {"neither circle starting there", 0.5, 2.0},
    };
    for (const Case& c : cases) {
        TrimmedBrep body = trimmed_brep_new();
        body.surfaces.push_back(Surface{Surface::Nurbs{cylinder}});
        // v runs clockwise about z; the face lies left of its loops in (u, v).
        add_spline_band_circle(body, 0.0, c.start_low, true, 0);
        add_spline_band_circle(body, 20.0, c.start_high, false, 1);
        BrepFace face;
        face.surface = 0;
        face.loops = {0, 1};
        body.faces.push_back(face);
        const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
        ASSERT_TRUE(text) << c.what << ": " << brep_write_error_message(text.error());
        auto doc = parse_brep_document(*text);
        ASSERT_TRUE(doc) << c.what;
        auto bodies = convert_body_nodes(*doc);
        ASSERT_TRUE(bodies && bodies->bodies.size() == 1) << c.what;
        const TrimmedBrep& back = *bodies->bodies[0].body;
        ASSERT_EQ(back.faces.size(), 1u) << c.what;
        ASSERT_EQ(back.faces[0].loops.size(), 1u) << c.what;
        const BrepLoop& loop = back.loops[back.faces[0].loops[0]];
        double area = 0.0;  // of the loop in (u, v), from its parameter curves
        for (std::size_t i = 0; i < loop.trims.size(); ++i) {
            const BrepTrim& t = back.trims[loop.trims[i]];
            const BrepTrim& next = back.trims[loop.trims[(i + 1) % loop.trims.size()]];
            EXPECT_LE(distance(tube_pcurve_end(back, t, false), tube_pcurve_end(back, next, true)),
                      1e-9)
                << c.what << ": trim " << i << " and the next meet nowhere in (u, v)";
            const Curve* pc = brep_pcurve(back, t.pcurve);
            ASSERT_NE(pc, nullptr) << c.what;
            for (int k = 0; k < 64; ++k) {
                const double a = t.t0 + (t.t1 - t.t0) * k / 64.0;
                const double b = t.t0 + (t.t1 - t.t0) * (k + 1) / 64.0;
                const Vec3 p = curve_point(*pc, t.reversed != 0 ? b : a);
                const Vec3 r = curve_point(*pc, t.reversed != 0 ? a : b);
                area += (p.x * r.y - r.x * p.y) / 2.0;
            }
        }
        EXPECT_NEAR(std::fabs(area), 20.0 * 2.0 * kPi, 1e-3) << c.what;
    }
}

}  // namespace
}  // namespace quillmont::brep_file
