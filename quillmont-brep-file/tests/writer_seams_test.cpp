// Faces whose loops go round a closed surface without a seam edge: written with a seam, every
// wire closes in (u, v) when read back.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::brep_file {
namespace {

// A full circle about the z axis at height z, and its points from angle `start` one way round.
void add_circle_trim(TrimmedBrep& body, double radius, double z, double start, bool reversed,
                     std::uint64_t edge) {
    Curve::Circle c;
    c.radius = radius;
    c.t0 = 0.0;
    c.t1 = 2.0 * kPi;
    c.frame = Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Curve curve;
    curve.kind = c;
    body.space_curves.push_back(curve);
    std::vector<Vec3> points;
    for (int i = 0; i <= 32; ++i) {
        const double t = start + 2.0 * kPi * i / 32.0;
        points.push_back({radius * std::cos(t), radius * std::sin(t), z});
    }
    points.back() = points.front();
    body.point_lists.push_back(points);
    BrepTrim t;
    t.point_list = body.point_lists.size() - 1;
    t.space_curve = body.space_curves.size() - 1;
    t.edge = edge;
    t.t0 = 0.0;
    t.t1 = 2.0 * kPi;
    t.reversed = reversed ? 1 : 0;
    body.trims.push_back(t);
    BrepLoop loop;
    loop.trims = {body.trims.size() - 1};
    loop.kind = body.loops.empty() ? LoopKind::Outer : LoopKind::Inner;
    body.loops.push_back(loop);
}

TrimmedBrep one_face(Surface surface) {
    TrimmedBrep body = trimmed_brep_new();
    body.surfaces.push_back(std::move(surface));
    return body;
}

void close_face(TrimmedBrep& body) {
    BrepFace face;
    face.surface = 0;
    for (std::uint64_t l = 0; l < body.loops.size(); ++l) face.loops.push_back(l);
    body.faces.push_back(face);
}

Point2 pcurve_end(const TrimmedBrep& body, const BrepTrim& t, bool at_start) {
    const Curve* c = brep_pcurve(body, t.pcurve);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return {NAN, NAN};
    const bool first = at_start != (t.reversed != 0);
    const Vec3 p = curve_point(*c, first ? t.t0 : t.t1);
    return {p.x, p.y};
}

// The body read back from the written text has one face; each of its loops closes in (u, v).
// Returns that face's loop count.
std::size_t loops_closing_in_uv(const TrimmedBrep& body, const char* what) {
    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    EXPECT_TRUE(text) << what << ": " << brep_write_error_message(text.error());
    if (!text) return 0;
    auto doc = parse_brep_document(*text);
    EXPECT_TRUE(doc) << what;
    if (!doc) return 0;
    auto bodies = convert_body_nodes(*doc);
    EXPECT_TRUE(bodies && bodies->bodies.size() == 1) << what;
    if (!bodies || bodies->bodies.size() != 1) return 0;
    const TrimmedBrep& back = *bodies->bodies[0].body;
    EXPECT_EQ(back.faces.size(), 1u) << what;
    if (back.faces.size() != 1) return 0;
    for (const std::uint64_t l : back.faces[0].loops) {
        const BrepLoop& loop = back.loops[l];
        for (std::size_t i = 0; i < loop.trims.size(); ++i) {
            const BrepTrim& a = back.trims[loop.trims[i]];
            const BrepTrim& b = back.trims[loop.trims[(i + 1) % loop.trims.size()]];
            const Point2 end = pcurve_end(back, a, false);
            const Point2 start = pcurve_end(back, b, true);
            EXPECT_LE(distance(end, start), 1e-9)
                << what << ": loop " << l << " trim " << i << " ends at (" << end.x << ", " << end.y
                << "), the next starts at (" << start.x << ", " << start.y << ")";
        }
    }
    return back.faces[0].loops.size();
}

TEST(BrepWriterSeams, BandsAndCapsRoundAnAxisGetASeam) {
    const Frame axis{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    {
        // Two circles of a cylinder, starting at different angles: the upper one is turned to
        // start above the lower one's start.
        TrimmedBrep band = one_face(Surface{Surface::Cylinder{axis, 2.0}});
        add_circle_trim(band, 2.0, 0.0, 0.3, false, 0);
        add_circle_trim(band, 2.0, 3.0, 1.7, true, 1);
        close_face(band);
        EXPECT_EQ(loops_closing_in_uv(band, "cylinder band"), 1u);
    }
    {
        TrimmedBrep band = one_face(Surface{Surface::Cone{axis, 2.0, 0.4}});
        add_circle_trim(band, 2.0, 0.0, 0.0, false, 0);
        add_circle_trim(band, 2.0 + 1.5 * std::tan(0.4), 1.5, 2.0, true, 1);
        close_face(band);
        EXPECT_EQ(loops_closing_in_uv(band, "cone band"), 1u);
    }
    {
        // Between two latitudes of a sphere, along a meridian.
        TrimmedBrep band = one_face(Surface{Surface::Sphere{axis, 2.0}});
        add_circle_trim(band, 2.0 * std::cos(0.5), -2.0 * std::sin(0.5), 0.0, false, 0);
        add_circle_trim(band, 2.0 * std::cos(0.9), 2.0 * std::sin(0.9), 4.0, true, 1);
        close_face(band);
        EXPECT_EQ(loops_closing_in_uv(band, "sphere band"), 1u);
    }
    {
        // Round the outside of a torus, over the top of its tube.
        TrimmedBrep band = one_face(Surface{Surface::Torus{axis, 5.0, 1.0}});
        add_circle_trim(band, 6.0, 0.0, 0.0, false, 0);
        add_circle_trim(band, 5.0, 1.0, 0.0, true, 1);
        close_face(band);
        EXPECT_EQ(loops_closing_in_uv(band, "torus band"), 1u);
    }
    for (const bool north : {true, false}) {
        // A hemisphere bounded by the equator alone, closed over its pole.
        TrimmedBrep cap = one_face(Surface{Surface::Sphere{axis, 2.0}});
        add_circle_trim(cap, 2.0, 0.0, 0.0, !north, 0);
        close_face(cap);
        EXPECT_EQ(loops_closing_in_uv(cap, north ? "northern cap" : "southern cap"), 1u);
    }
}

TEST(BrepWriterSeams, TorusOfNegativeMajorRadiusIsWrittenWithItsOwnPoints) {
    // Major radius -10, minor 12: the same points as the torus of radius 10 turned half way round
    // its axis; the format holds no negative radius.
    TrimmedBrep band = one_face(
        Surface{Surface::Torus{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -10.0, 12.0}});
    add_circle_trim(band, 2.0, 0.0, 0.0, false, 0);  // the inner equator, radius 2
    close_face(band);
    const auto text = merge_brep_shapes({PlacedBody{&band, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    EXPECT_NE(text->find("\n5 0 0 0 0 0 1 -1 0 0 0 -1 0 10 12\n"), std::string::npos) << *text;
}

}  // namespace
}  // namespace quillmont::brep_file
