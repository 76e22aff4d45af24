// Faces whose loops go round a closed surface without a seam edge: written with a seam, every
// wire closes in (u, v) when read back.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep-file/winding_seams.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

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

// A triangle of great-circle arcs on the unit sphere about z whose first side runs over the
// north pole (from 60 degrees of latitude at u = turn down to 30 at u = turn + pi), as one face
// or as two faces on either side of the same loop; `backwards` walks the loop the other way, and
// the second face's trims hold their points the other way round when `partner_stored_back`.
TrimmedBrep pole_triangle(double turn, bool backwards, bool both_sides,
                          bool partner_stored_back = false) {
    TrimmedBrep body = trimmed_brep_new();
    const Frame axis{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    body.surfaces.push_back(Surface{Surface::Sphere{axis, 1.0}});
    const Vec3 across{std::cos(turn), std::sin(turn), 0.0};
    const Vec3 a = across * 0.5 + Vec3{0, 0, std::sqrt(3.0) / 2.0};
    const Vec3 b = across * (-std::sqrt(3.0) / 2.0) + Vec3{0, 0, 0.5};
    const Vec3 c = cross(Vec3{0, 0, 1}, across);
    // The quarter circle from x towards y (at right angles to x), its edge key `edge`.
    const auto arc = [&](const Vec3& x, const Vec3& y, std::uint64_t edge) {
        Curve::Circle k;
        k.radius = 1.0;
        k.t0 = 0.0;
        k.t1 = 2.0 * kPi;
        k.frame = Frame{{0, 0, 0}, x, y, cross(x, y)};
        body.space_curves.push_back(Curve{k});
        std::vector<Vec3> points;
        for (int i = 0; i <= 12; ++i) {
            const double t = kPi / 2.0 * i / 12.0;
            points.push_back(x * std::cos(t) + y * std::sin(t));
        }
        points.front() = x;
        points.back() = y;
        body.point_lists.push_back(points);
        BrepTrim t;
        t.point_list = body.point_lists.size() - 1;
        t.space_curve = body.space_curves.size() - 1;
        t.edge = edge;
        t.reversed = backwards ? 1 : 0;
        body.trims.push_back(t);
    };
    arc(a, b, 0);
    arc(b, c, 1);
    arc(c, a, 2);
    const std::vector<std::uint64_t> ahead{0, 1, 2};
    const std::vector<std::uint64_t> back{2, 1, 0};
    body.loops.push_back(BrepLoop{backwards ? back : ahead, LoopKind::Outer});
    body.faces.push_back(BrepFace{0, {0}, 0});
    if (both_sides) {
        for (std::uint64_t k = 0; k < 3; ++k) {
            BrepTrim t = body.trims[k];
            t.reversed = backwards ? 0 : 1;
            if (partner_stored_back) {
                std::vector<Vec3> points = body.point_lists[*t.point_list];
                std::reverse(points.begin(), points.end());
                body.point_lists.push_back(std::move(points));
                t.point_list = body.point_lists.size() - 1;
                t.reversed = t.reversed != 0 ? 0 : 1;
            }
            body.trims.push_back(t);
        }
        const std::vector<std::uint64_t> other{5, 4, 3};
        const std::vector<std::uint64_t> other_back{3, 4, 5};
        body.loops.push_back(BrepLoop{backwards ? other_back : other, LoopKind::Outer});
        body.faces.push_back(BrepFace{0, {1}, 1});
    }
    return body;
}

TEST(BrepWriterSeams, AnEdgeOverASpheresPoleIsCutThere) {
    // Over the pole the side's u jumps half a turn: written whole, the wire may not close, and
    // a partner face cuts it alike or the two no longer share it.
    // The partner may hold its points the other way: each half keeps its edge by where it lies.
    for (const double turn : {0.0, kPi / 2.0, kPi, -kPi / 2.0, 2.5})
        for (const bool backwards : {false, true})
            for (const bool stored_back : {false, true}) {
                const std::string what = "triangle at " + std::to_string(turn) +
                                         (backwards ? " walked backwards" : "") +
                                         (stored_back ? ", partner stored back" : "");
                const TrimmedBrep both = pole_triangle(turn, backwards, true, stored_back);
                const auto text = merge_brep_shapes({PlacedBody{&both, Transform::identity()}});
                ASSERT_TRUE(text) << what << ": " << brep_write_error_message(text.error());
                auto doc = parse_brep_document(*text);
                ASSERT_TRUE(doc) << what;
                auto bodies = convert_body_nodes(*doc);
                ASSERT_TRUE(bodies && bodies->bodies.size() == 1) << what;
                const TrimmedBrep& back = *bodies->bodies[0].body;
                ASSERT_EQ(back.faces.size(), 2u) << what;
                std::vector<std::uint64_t> keys[2];
                for (std::size_t f = 0; f < 2; ++f) {
                    const BrepFace& face = back.faces[f];
                    for (const std::uint64_t l : face.loops) {
                        const BrepLoop& loop = back.loops[l];
                        for (std::size_t i = 0; i < loop.trims.size(); ++i) {
                            const BrepTrim& t = back.trims[loop.trims[i]];
                            const BrepTrim& next =
                                back.trims[loop.trims[(i + 1) % loop.trims.size()]];
                            EXPECT_LE(
                                distance(pcurve_end(back, t, false), pcurve_end(back, next, true)),
                                1e-9)
                                << what << ": loop " << l << " trim " << i;
                            if (t.edge) keys[f].push_back(*t.edge);
                        }
                    }
                }
                // The two faces share four real edges, the cut side's two halves among them; the
                // pole's degenerate edges, and a seam a face may run of its own, are not shared.
                for (std::vector<std::uint64_t>& k : keys) {
                    std::sort(k.begin(), k.end());
                    k.erase(std::unique(k.begin(), k.end()), k.end());
                }
                std::vector<std::uint64_t> shared;
                std::set_intersection(keys[0].begin(), keys[0].end(), keys[1].begin(),
                                      keys[1].end(), std::back_inserter(shared));
                EXPECT_EQ(shared.size(), 4u) << what;
            }
}

TEST(BrepWriterSeams, HalvesOfAClosedEdgeCutAtAPoleStayShared) {
    // Two halves of the sphere of radius 2 about z, parted by the great circle in the plane
    // x = 0: one closed edge from the north pole round through the south pole and back, which
    // the faces walk either way. The second face's points run from the same vertex the other
    // way round, so its first half after the cut at the south pole is the first face's second.
    for (const bool stored_back : {false, true}) {
        TrimmedBrep body = trimmed_brep_new();
        body.surfaces.push_back(
            Surface{Surface::Sphere{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2.0}});
        Curve::Circle c;
        c.radius = 2.0;
        c.t1 = 2.0 * kPi;
        c.frame = Frame{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
        body.space_curves.push_back(Curve{c});
        std::vector<Vec3> points;
        for (int i = 0; i <= 32; ++i) {
            const double t = 2.0 * kPi * i / 32.0;
            points.push_back({0, 2.0 * std::sin(t), 2.0 * std::cos(t)});
        }
        points.back() = points.front();
        body.point_lists.push_back(points);
        std::reverse(points.begin(), points.end());
        body.point_lists.push_back(points);
        for (const std::uint8_t reversed : {0, 1}) {
            BrepTrim t;
            t.point_list = reversed == 1 && stored_back ? 1 : 0;
            t.space_curve = 0;
            t.edge = 0;
            t.t1 = 2.0 * kPi;
            t.reversed = stored_back ? 0 : reversed;
            body.trims.push_back(t);
            body.loops.push_back(BrepLoop{{body.trims.size() - 1}, LoopKind::Outer});
            body.faces.push_back(BrepFace{0, {body.loops.size() - 1}, 0});
        }
        const std::string what = stored_back ? "second face's points stored back" : "one list";
        const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
        ASSERT_TRUE(text) << what << ": " << brep_write_error_message(text.error());
        // One closed shell: a solid, no open shells beside it.
        std::size_t solids = 0, shells = 0;
        for (std::size_t at = text->find("\nSo\n"); at != std::string::npos;
             at = text->find("\nSo\n", at + 1))
            ++solids;
        for (std::size_t at = text->find("\nSh\n"); at != std::string::npos;
             at = text->find("\nSh\n", at + 1))
            ++shells;
        EXPECT_EQ(solids, 1u) << what;
        EXPECT_EQ(shells, 1u) << what;
        auto doc = parse_brep_document(*text);
        ASSERT_TRUE(doc) << what;
        auto bodies = convert_body_nodes(*doc);
        ASSERT_TRUE(bodies && bodies->bodies.size() == 1) << what;
        const TrimmedBrep& back = *bodies->bodies[0].body;
        ASSERT_EQ(back.faces.size(), 2u) << what;
        // Both halves of the circle bound both faces.
        std::vector<std::uint64_t> keys[2];
        for (std::size_t f = 0; f < 2; ++f) {
            for (const std::uint64_t l : back.faces[f].loops) {
                for (const std::uint64_t k : back.loops[l].trims) {
                    const BrepTrim& t = back.trims[k];
                    if (t.edge) keys[f].push_back(*t.edge);
                }
            }
            std::sort(keys[f].begin(), keys[f].end());
            keys[f].erase(std::unique(keys[f].begin(), keys[f].end()), keys[f].end());
        }
        std::vector<std::uint64_t> shared;
        std::set_intersection(keys[0].begin(), keys[0].end(), keys[1].begin(), keys[1].end(),
                              std::back_inserter(shared));
        EXPECT_EQ(shared.size(), 2u) << what;
    }
}

TEST(BrepWriterSeams, ASphereWithHolesOnlyIsBoundedRoundItsWholeDomain) {
    // The unit sphere about z less caps about the x axis: no loop of its own bounds the face in
    // (u, v), which covers both poles. Its area from the parameter curves read back (the
    // integral of -sin v du round each wire, the domain's outline included) is the sphere's
    // less the caps'.
    const Frame axis{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    struct Case {
        std::vector<double> caps;  // the cap's half angle, about +x then -x
        const char* what;
    };
    for (const Case& c : {Case{{0.6}, "one cap"}, Case{{0.6, 1.1}, "caps at either end"}}) {
        TrimmedBrep body = trimmed_brep_new();
        body.surfaces.push_back(Surface{Surface::Sphere{axis, 1.0}});
        double expected = 4.0 * kPi;
        for (std::size_t k = 0; k < c.caps.size(); ++k) {
            const double a = c.caps[k];
            const double side = k == 0 ? 1.0 : -1.0;
            expected -= 2.0 * kPi * (1.0 - std::cos(a));
            Curve::Circle circle;
            circle.radius = std::sin(a);
            circle.t0 = 0.0;
            circle.t1 = 2.0 * kPi;
            circle.frame = Frame{{side * std::cos(a), 0, 0}, {0, 1, 0}, {0, 0, side}, {side, 0, 0}};
            body.space_curves.push_back(Curve{circle});
            std::vector<Vec3> points;
            // Clockwise seen from outside the cap: the face lies outside it.
            for (int i = 0; i <= 32; ++i) {
                const double t = -2.0 * kPi * i / 32.0;
                points.push_back(circle.frame.origin +
                                 circle.frame.x_axis * (circle.radius * std::cos(t)) +
                                 circle.frame.y_axis * (circle.radius * std::sin(t)));
            }
            points.back() = points.front();
            body.point_lists.push_back(points);
            BrepTrim t;
            t.point_list = body.point_lists.size() - 1;
            t.space_curve = body.space_curves.size() - 1;
            t.edge = k;
            body.trims.push_back(t);
            body.loops.push_back(BrepLoop{{body.trims.size() - 1}, LoopKind::Inner});
        }
        body.loops_oriented = 1;
        BrepFace face;
        face.surface = 0;
        for (std::uint64_t l = 0; l < body.loops.size(); ++l) face.loops.push_back(l);
        body.faces.push_back(face);
        const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
        ASSERT_TRUE(text) << c.what << ": " << brep_write_error_message(text.error());
        auto doc = parse_brep_document(*text);
        ASSERT_TRUE(doc) << c.what;
        auto bodies = convert_body_nodes(*doc);
        ASSERT_TRUE(bodies && bodies->bodies.size() == 1) << c.what;
        const TrimmedBrep& back = *bodies->bodies[0].body;
        ASSERT_EQ(back.faces.size(), 1u) << c.what;
        double area = 0.0;
        for (const std::uint64_t l : back.faces[0].loops) {
            for (const std::uint64_t k : back.loops[l].trims) {
                const BrepTrim& t = back.trims[k];
                const Curve* pc = brep_pcurve(back, t.pcurve);
                ASSERT_NE(pc, nullptr) << c.what;
                const double s0 = t.reversed != 0 ? t.t1 : t.t0;
                const double s1 = t.reversed != 0 ? t.t0 : t.t1;
                Vec3 q = curve_point(*pc, s0);
                for (int i = 1; i <= 400; ++i) {
                    const Vec3 r = curve_point(*pc, s0 + (s1 - s0) * i / 400.0);
                    area -= std::sin((q.y + r.y) / 2.0) * (r.x - q.x);
                    q = r;
                }
            }
        }
        EXPECT_NEAR(std::fabs(area), expected, 1e-3) << c.what;
        // Every wire closes in (u, v).
        for (const std::uint64_t l : back.faces[0].loops) {
            const BrepLoop& loop = back.loops[l];
            for (std::size_t i = 0; i < loop.trims.size(); ++i) {
                const BrepTrim& a = back.trims[loop.trims[i]];
                const BrepTrim& b = back.trims[loop.trims[(i + 1) % loop.trims.size()]];
                EXPECT_LE(distance(pcurve_end(back, a, false), pcurve_end(back, b, true)), 1e-9)
                    << c.what;
            }
        }
    }
}

// A band of an extruded ellipse between two whole ellipses that start where the curve starts:
// the seam runs along the extrusion's closing line, as on a closed spline.
TEST(BrepWriterSeams, ABandOfAnExtrudedEllipseGetsASeamAlongItsClosingLine) {
    const auto ellipse = [](double z) {
        Curve::Ellipse e;
        e.a = 3.0;
        e.b = 1.5;
        e.t0 = 0.0;
        e.t1 = 2.0 * kPi;
        e.frame = Frame{{0, 0, z}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
        return e;
    };
    TrimmedBrep band = one_face(Surface{Surface::Extrusion{Curve{ellipse(-1.0)}, {0.0, 0.0, 1.0}}});
    for (const double z : {0.5, 2.0}) {
        const Curve::Ellipse e = ellipse(z);
        band.space_curves.push_back(Curve{e});
        std::vector<Vec3> points;
        for (int i = 0; i <= 32; ++i) {
            const double t = 2.0 * kPi * i / 32.0;
            points.push_back(e.frame.origin + e.frame.x_axis * (e.a * std::cos(t)) +
                             e.frame.y_axis * (e.b * std::sin(t)));
        }
        points.back() = points.front();
        const bool reversed = z > 1.0;
        band.point_lists.push_back(points);
        BrepTrim t;
        t.point_list = band.point_lists.size() - 1;
        t.space_curve = band.space_curves.size() - 1;
        t.edge = band.trims.size();
        t.t0 = 0.0;
        t.t1 = 2.0 * kPi;
        t.reversed = reversed ? 1 : 0;
        band.trims.push_back(t);
        band.loops.push_back(BrepLoop{{band.trims.size() - 1},
                                      band.loops.empty() ? LoopKind::Outer : LoopKind::Inner});
    }
    close_face(band);
    EXPECT_EQ(loops_closing_in_uv(band, "extruded ellipse band"), 1u);
}

// Bodies of unit circles about the z axis as a boolean's builder leaves them: every trim with its
// own point list in walking order, each rim in two halves on one circle, walls opened by seams.
struct RimBody {
    TrimmedBrep body = trimmed_brep_new();

    std::uint64_t circle(double z) {
        Curve::Circle c;
        c.radius = 1.0;
        c.t0 = 0.0;
        c.t1 = 2.0 * kPi;
        c.frame = Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        body.space_curves.push_back(Curve{c});
        return body.space_curves.size() - 1;
    }
    // The straight seam at x = ±1 (y = 0) from z0 to z1.
    std::uint64_t seam(double x, double z0, double z1) {
        body.space_curves.push_back(Curve{Curve::Line{{x, 0, z0}, {x, 0, z1}}});
        return body.space_curves.size() - 1;
    }
    std::uint64_t trim(std::vector<Vec3> points, std::uint64_t curve, std::uint64_t edge) {
        body.point_lists.push_back(std::move(points));
        BrepTrim t;
        t.point_list = body.point_lists.size() - 1;
        t.space_curve = curve;
        t.edge = edge;
        body.trims.push_back(t);
        return body.trims.size() - 1;
    }
    // An arc of the rim at z from angle a to b (either way round).
    std::uint64_t arc(std::uint64_t curve, double z, double a, double b, std::uint64_t edge) {
        std::vector<Vec3> points;
        for (int i = 0; i <= 16; ++i) {
            const double t = a + (b - a) * i / 16.0;
            // Exact zeros, so that the ends of the halves meet bit for bit as welded points do.
            const auto clean = [](double x) { return std::fabs(x) < 1e-12 ? 0.0 : x; };
            points.push_back({clean(std::cos(t)), clean(std::sin(t)), z});
        }
        return trim(std::move(points), curve, edge);
    }
    std::uint64_t line(std::uint64_t curve, double x, double z0, double z1, std::uint64_t edge) {
        return trim({{x, 0, z0}, {x, 0, z1}}, curve, edge);
    }
    void face(Surface surface, std::vector<std::uint64_t> trims) {
        body.surfaces.push_back(std::move(surface));
        body.loops.push_back(BrepLoop{std::move(trims), LoopKind::Outer});
        BrepFace f;
        f.surface = body.surfaces.size() - 1;
        f.loops = {body.loops.size() - 1};
        body.faces.push_back(f);
    }
    void bottom_cap(std::uint64_t curve, std::uint64_t via_down, std::uint64_t via_up) {
        face(Surface{Surface::Plane{{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}}}},
             {arc(curve, 0, 0, -kPi, via_down), arc(curve, 0, kPi, 0, via_up)});
    }
    void top_cap(std::uint64_t curve, double z, std::uint64_t via_up, std::uint64_t via_down) {
        face(Surface{Surface::Plane{{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
             {arc(curve, z, 0, kPi, via_up), arc(curve, z, -kPi, 0, via_down)});
    }
};

// A closed cylinder of height 1: the wall's seam at angle pi, the caps' rims starting half a
// turn away from it.
TrimmedBrep capped_cylinder(bool caps_first) {
    RimBody b;
    const std::uint64_t bottom = b.circle(0.0);
    const std::uint64_t top = b.circle(1.0);
    const std::uint64_t seam = b.seam(-1, 0, 1);
    const auto caps = [&] {
        b.bottom_cap(bottom, 0, 1);
        b.top_cap(top, 1.0, 2, 3);
    };
    if (caps_first) caps();
    b.face(Surface{Surface::Cylinder{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0}},
           {b.arc(bottom, 0, kPi, 2 * kPi, 0), b.arc(bottom, 0, 2 * kPi, 3 * kPi, 1),
            b.line(seam, -1, 0, 1, 4), b.arc(top, 1, kPi, 0, 2), b.arc(top, 1, 0, -kPi, 3),
            b.line(seam, -1, 1, 0, 4)});
    if (!caps_first) caps();
    return std::move(b.body);
}

// Two walls of height 1 stacked on a shared rim at z = 1, the lower one's seam at angle pi, the
// upper one's (a cylinder turned half round) at angle 0, with caps.
TrimmedBrep stacked_walls() {
    RimBody b;
    const std::uint64_t bottom = b.circle(0.0);
    const std::uint64_t middle = b.circle(1.0);
    const std::uint64_t top = b.circle(2.0);
    const std::uint64_t low_seam = b.seam(-1, 0, 1);
    const std::uint64_t high_seam = b.seam(1, 1, 2);
    b.face(Surface{Surface::Cylinder{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0}},
           {b.arc(bottom, 0, kPi, 2 * kPi, 0), b.arc(bottom, 0, 2 * kPi, 3 * kPi, 1),
            b.line(low_seam, -1, 0, 1, 4), b.arc(middle, 1, kPi, 0, 2),
            b.arc(middle, 1, 0, -kPi, 3), b.line(low_seam, -1, 1, 0, 4)});
    b.face(Surface{Surface::Cylinder{{{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, 1.0}},
           {b.arc(middle, 1, 0, kPi, 2), b.arc(middle, 1, kPi, 2 * kPi, 3),
            b.line(high_seam, 1, 1, 2, 5), b.arc(top, 2, 2 * kPi, kPi, 6), b.arc(top, 2, kPi, 0, 7),
            b.line(high_seam, 1, 2, 1, 5)});
    b.bottom_cap(bottom, 0, 1);
    b.top_cap(top, 2.0, 7, 6);
    return std::move(b.body);
}

// Written and read back: every loop closes in (u, v) and each wall's seam is one edge used
// twice in its wire.
void expect_walls_closed(const TrimmedBrep& body, std::size_t walls) {
    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    auto doc = parse_brep_document(*text);
    ASSERT_TRUE(doc);
    auto bodies = convert_body_nodes(*doc);
    ASSERT_TRUE(bodies && bodies->bodies.size() == 1);
    const TrimmedBrep& back = *bodies->bodies[0].body;
    ASSERT_EQ(back.faces.size(), walls + 2);
    std::size_t walls_seen = 0;
    for (std::size_t f = 0; f < back.faces.size(); ++f) {
        for (const std::uint64_t l : back.faces[f].loops) {
            const BrepLoop& loop = back.loops[l];
            for (std::size_t i = 0; i < loop.trims.size(); ++i) {
                const BrepTrim& a = back.trims[loop.trims[i]];
                const BrepTrim& b = back.trims[loop.trims[(i + 1) % loop.trims.size()]];
                EXPECT_LE(distance(pcurve_end(back, a, false), pcurve_end(back, b, true)), 1e-9)
                    << "face " << f << " trim " << i;
            }
        }
        const Surface* s = brep_face_surface(back, back.faces[f]);
        if (s == nullptr || !std::holds_alternative<Surface::Cylinder>(s->kind)) continue;
        ++walls_seen;
        const BrepLoop& wall = back.loops[back.faces[f].loops.at(0)];
        std::vector<std::uint64_t> edges;
        for (const std::uint64_t t : wall.trims)
            edges.push_back(back.trims[t].edge.value_or(~0ull));
        std::sort(edges.begin(), edges.end());
        const auto distinct = std::unique(edges.begin(), edges.end()) - edges.begin();
        EXPECT_EQ(static_cast<std::size_t>(distinct) + 1, wall.trims.size())
            << "face " << f << ": the seam is not one edge used twice";
    }
    EXPECT_EQ(walls_seen, walls);
}

TEST(BrepWriterSeams, ASeamToALoneCircleLeavesACrenellatedRimBelowItsStep) {
    // A cylinder band between a circle at z = -1 and a rim of arcs at z = 1 and z = 0 joined by
    // steps along the axis. The rim starts at the top of a step: the seam leaves from the step's
    // foot, or it runs up over the step.
    const Frame axis{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    TrimmedBrep band = one_face(Surface{Surface::Cylinder{axis, 10.0}});
    BrepLoop rim;
    rim.kind = LoopKind::Outer;
    const auto at = [](double angle, double z) {
        return Vec3{10.0 * std::cos(angle), 10.0 * std::sin(angle), z};
    };
    const auto add = [&](Curve curve, std::vector<Vec3> points) {
        band.space_curves.push_back(std::move(curve));
        band.point_lists.push_back(std::move(points));
        BrepTrim t;
        t.point_list = band.point_lists.size() - 1;
        t.space_curve = band.space_curves.size() - 1;
        t.edge = band.trims.size() + 10;
        band.trims.push_back(t);
        rim.trims.push_back(band.trims.size() - 1);
    };
    for (int k = 0; k < 4; ++k) {
        const double a = kPi / 4 + k * kPi / 2;
        const double b = a + kPi / 2;
        const double z = k % 2 == 0 ? 1.0 : 0.0;
        Curve::Circle arc;
        arc.radius = 10.0;
        arc.t0 = 0.0;
        arc.t1 = 2.0 * kPi;
        arc.frame = Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        std::vector<Vec3> points;
        for (int i = 0; i <= 8; ++i) points.push_back(at(a + (b - a) * i / 8, z));
        add(Curve{arc}, points);
        add(Curve{Curve::Line{at(b, z), at(b, 1.0 - z)}}, {at(b, z), at(b, 1.0 - z)});
    }
    band.loops.push_back(rim);
    add_circle_trim(band, 10.0, -1.0, 0.0, true, 1);
    close_face(band);
    add_winding_seams(band, 20.0);
    ASSERT_EQ(band.faces[0].loops.size(), 1u);
    const BrepLoop& joined = band.loops[band.faces[0].loops[0]];
    // The seam's trim from the rim: from the step's foot at z = 0 down to the circle.
    bool found = false;
    for (const std::uint64_t t : joined.trims) {
        const std::vector<Vec3>& points = band.point_lists[*band.trims[t].point_list];
        if (t < 9 || points.empty() || !(points.front().z > points.back().z)) continue;
        found = true;
        EXPECT_NEAR(points.front().z, 0.0, 1e-12);
        EXPECT_NEAR(points.back().z, -1.0, 1e-12);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(loops_closing_in_uv(band, "crenellated band"), 1u);
}

TEST(BrepWriterSeams, TheSeamToALoneCircleLeavesTheRimAtAnAngleNoHoleSpans) {
    // A cylinder band between the crenellated rim above (vertices at pi/4 + k pi/2) and a circle
    // at z = -1 that starts at pi/4 too, with a hole on the wall at pi/4 between them: the seam
    // at the rim's first vertex would cut the hole, so it leaves from another vertex.
    const Frame axis{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    TrimmedBrep band = one_face(Surface{Surface::Cylinder{axis, 10.0}});
    const auto at = [](double angle, double z) {
        return Vec3{10.0 * std::cos(angle), 10.0 * std::sin(angle), z};
    };
    const auto add = [&](BrepLoop& loop, Curve curve, std::vector<Vec3> points) {
        band.space_curves.push_back(std::move(curve));
        band.point_lists.push_back(std::move(points));
        BrepTrim t;
        t.point_list = band.point_lists.size() - 1;
        t.space_curve = band.space_curves.size() - 1;
        t.edge = band.trims.size() + 10;
        band.trims.push_back(t);
        loop.trims.push_back(band.trims.size() - 1);
    };
    const auto circle = [](const Frame& frame, double radius) {
        Curve::Circle c;
        c.radius = radius;
        c.t0 = 0.0;
        c.t1 = 2.0 * kPi;
        c.frame = frame;
        return Curve{c};
    };
    BrepLoop rim{{}, LoopKind::Outer};
    for (int k = 0; k < 4; ++k) {
        const double a = kPi / 4 + k * kPi / 2;
        const double b = a + kPi / 2;
        const double z = k % 2 == 0 ? 1.0 : 0.0;
        std::vector<Vec3> points;
        for (int i = 0; i <= 8; ++i) points.push_back(at(a + (b - a) * i / 8, z));
        add(rim, circle(Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 10.0), points);
        add(rim, Curve{Curve::Line{at(b, z), at(b, 1.0 - z)}}, {at(b, z), at(b, 1.0 - z)});
    }
    band.loops.push_back(rim);
    add_circle_trim(band, 10.0, -1.0, kPi / 4, true, 1);
    // The hole: a circle of radius 0.3 in the wall's tangent plane at (pi/4, -0.5).
    const double c = std::cos(kPi / 4), sn = std::sin(kPi / 4);
    const Frame hole{at(kPi / 4, -0.5), {-sn, c, 0}, {0, 0, 1}, {c, sn, 0}};
    std::vector<Vec3> points;
    for (int i = 0; i <= 32; ++i) {
        const double t = -2.0 * kPi * i / 32.0;
        points.push_back(hole.origin + hole.x_axis * (0.3 * std::cos(t)) +
                         hole.y_axis * (0.3 * std::sin(t)));
    }
    points.back() = points.front();
    BrepLoop inner{{}, LoopKind::Inner};
    add(inner, circle(hole, 0.3), points);
    band.loops.push_back(inner);
    close_face(band);
    add_winding_seams(band, 20.0);
    ASSERT_EQ(band.faces[0].loops.size(), 2u);
    std::size_t seams = 0;
    for (const std::uint64_t t : band.loops[band.faces[0].loops[0]].trims) {
        const auto* line =
            std::get_if<Curve::Line>(&band.space_curves[*band.trims[t].space_curve].kind);
        const std::vector<Vec3> along = trim_points_in_order(band, t);
        if (line == nullptr || along.empty() || std::fmin(along.front().z, along.back().z) > -0.5)
            continue;
        ++seams;
        for (const Vec3& p : along) {
            const double off = std::remainder(std::atan2(p.y, p.x) - kPi / 4, 2.0 * kPi);
            EXPECT_GT(std::fabs(off), 0.5) << p.x << " " << p.y << " " << p.z;
        }
    }
    EXPECT_EQ(seams, 2u);
    EXPECT_EQ(loops_closing_in_uv(band, "band to a circle past a hole"), 2u);
}

TEST(BrepWriterSeams, LoopsWithNoVertexAtOneAngleAreJoinedThroughACut) {
    // A cylinder band between the crenellated rim above (vertices at pi/4 + k pi/2, steps
    // between z = 1 and z = 0) and a loop of three arcs at z = -1 whose vertices lie at other
    // angles. The lower loop is cut below a vertex of the rim; the seam leaves the rim at a
    // step's foot, not over the step.
    const Frame axis{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    TrimmedBrep band = one_face(Surface{Surface::Cylinder{axis, 10.0}});
    const auto at = [](double angle, double z) {
        return Vec3{10.0 * std::cos(angle), 10.0 * std::sin(angle), z};
    };
    const auto add = [&](BrepLoop& loop, Curve curve, std::vector<Vec3> points) {
        band.space_curves.push_back(std::move(curve));
        band.point_lists.push_back(std::move(points));
        BrepTrim t;
        t.point_list = band.point_lists.size() - 1;
        t.space_curve = band.space_curves.size() - 1;
        t.edge = band.trims.size() + 10;
        band.trims.push_back(t);
        loop.trims.push_back(band.trims.size() - 1);
    };
    const auto arc = [&](BrepLoop& loop, double a, double b, double z) {
        Curve::Circle c;
        c.radius = 10.0;
        c.t0 = 0.0;
        c.t1 = 2.0 * kPi;
        c.frame = Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        std::vector<Vec3> points;
        for (int i = 0; i <= 8; ++i) points.push_back(at(a + (b - a) * i / 8, z));
        add(loop, Curve{c}, points);
    };
    BrepLoop rim{{}, LoopKind::Outer};
    for (int k = 0; k < 4; ++k) {
        const double a = kPi / 4 + k * kPi / 2;
        const double b = a + kPi / 2;
        const double z = k % 2 == 0 ? 1.0 : 0.0;
        arc(rim, a, b, z);
        add(rim, Curve{Curve::Line{at(b, z), at(b, 1.0 - z)}}, {at(b, z), at(b, 1.0 - z)});
    }
    band.loops.push_back(rim);
    BrepLoop low{{}, LoopKind::Inner};
    const double cuts[4] = {0.1, 2.2, 4.3, 0.1 + 2.0 * kPi};
    for (int k = 3; k > 0; --k) arc(low, cuts[k], cuts[k - 1], -1.0);
    band.loops.push_back(low);
    close_face(band);
    add_winding_seams(band, 20.0);
    ASSERT_EQ(band.faces[0].loops.size(), 1u);
    const BrepLoop& joined = band.loops[band.faces[0].loops[0]];
    // Four steps, four rim arcs, the lower loop's three arcs with one cut in two, the seam both
    // ways; the seam runs from z = 0 to z = -1 below one of the rim's vertices.
    EXPECT_EQ(joined.trims.size(), 8u + 4u + 2u);
    bool found = false;
    for (const std::uint64_t t : joined.trims) {
        const std::vector<Vec3> points = trim_points_in_order(band, t);
        const auto* line =
            std::get_if<Curve::Line>(&band.space_curves[*band.trims[t].space_curve].kind);
        if (line == nullptr || !(points.back().z < -0.5)) continue;
        found = true;
        EXPECT_NEAR(points.front().z, 0.0, 1e-12);
        const double angle = std::atan2(points.front().y, points.front().x);
        EXPECT_NEAR(std::fmod(angle - kPi / 4 + 4.0 * kPi, kPi / 2), 0.0, 1e-9);
        EXPECT_NEAR(points.front().x, points.back().x, 1e-9);
        EXPECT_NEAR(points.front().y, points.back().y, 1e-9);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(loops_closing_in_uv(band, "band of loops without a common angle"), 1u);
}

TEST(BrepWriterSeams, TheSeamOfABandBetweenTwoCirclesPassesBesideItsHole) {
    // A sphere's band between latitudes of +-30 degrees, both circles starting at angle 0, where
    // a hole of radius 4 lies across the equator: the seam goes round the hole, not through it.
    const Frame axis{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    TrimmedBrep band = one_face(Surface{Surface::Sphere{axis, 10.0}});
    const double rim = 10.0 * std::cos(kPi / 6);
    add_circle_trim(band, rim, -5.0, 0.0, false, 0);
    add_circle_trim(band, rim, 5.0, 0.0, true, 1);
    const double x = std::sqrt(100.0 - 16.0);
    Curve::Circle hole;
    hole.radius = 4.0;
    hole.t0 = 0.0;
    hole.t1 = 2.0 * kPi;
    hole.frame = Frame{{x, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    band.space_curves.push_back(Curve{hole});
    std::vector<Vec3> points;
    for (int i = 0; i <= 32; ++i) {
        const double t = -2.0 * kPi * i / 32.0;
        points.push_back({x, 4.0 * std::cos(t), 4.0 * std::sin(t)});
    }
    points.back() = points.front();
    band.point_lists.push_back(points);
    BrepTrim t;
    t.point_list = band.point_lists.size() - 1;
    t.space_curve = band.space_curves.size() - 1;
    t.edge = 2;
    band.trims.push_back(t);
    band.loops.push_back(BrepLoop{{band.trims.size() - 1}, LoopKind::Inner});
    close_face(band);
    add_winding_seams(band, 20.0);
    ASSERT_EQ(band.faces[0].loops.size(), 2u);
    // The seam's trims run along one meridian, well off the hole's angles (|u| < 0.42).
    std::size_t seams = 0;
    for (const std::uint64_t k : band.loops[band.faces[0].loops[0]].trims) {
        if (band.trims[k].edge.value_or(0) < 3) continue;
        ++seams;
        for (const Vec3& p : band.point_lists[*band.trims[k].point_list]) {
            EXPECT_GT(std::fabs(std::atan2(p.y, p.x)), 0.5) << p.x << " " << p.y << " " << p.z;
        }
    }
    EXPECT_EQ(seams, 2u);
    EXPECT_EQ(loops_closing_in_uv(band, "sphere band with a hole"), 2u);
}

TEST(BrepWriterSeams, RimsSharedWithCapsMeetTheSeamOfTheirWall) {
    // Whichever face writes a rim first, the rim's vertex ends up where the wall's seam meets it.
    for (const bool caps_first : {true, false}) {
        SCOPED_TRACE(caps_first ? "caps written first" : "wall written first");
        expect_walls_closed(capped_cylinder(caps_first), 1);
    }
    // A rim whose two walls have their seams at different points keeps a vertex for each.
    SCOPED_TRACE("stacked walls");
    expect_walls_closed(stacked_walls(), 2);
}

TEST(BrepWriterSeams, AWallBetweenTwoRimsOtherSeamsFixKeepsBothSeamsOnTheirVertices) {
    // Three walls of unit circles stacked with caps, each rim one closed trim walked its own
    // way round by each face. The lowest wall's seam fixes the starts of its rims at angle 0,
    // the highest's at pi/2; the middle wall meets both: turning either rim would take it off
    // the other wall's seam, so one rim is split where the middle wall's seam meets it.
    RimBody b;
    const auto ring = [&](double z, double start, bool ccw, std::uint64_t edge) {
        std::vector<Vec3> points;
        for (int i = 0; i <= 32; ++i) {
            const double t = start + (ccw ? 1.0 : -1.0) * 2.0 * kPi * i / 32.0;
            points.push_back({std::cos(t), std::sin(t), z});
        }
        points.back() = points.front();
        return b.trim(std::move(points), b.circle(z), edge);
    };
    const auto wall = [&](std::uint64_t low, std::uint64_t high) {
        b.body.surfaces.push_back(
            Surface{Surface::Cylinder{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0}});
        for (const std::uint64_t t : {low, high})
            b.body.loops.push_back(BrepLoop{{t}, LoopKind::Outer});
        BrepFace f;
        f.surface = b.body.surfaces.size() - 1;
        f.loops = {b.body.loops.size() - 2, b.body.loops.size() - 1};
        b.body.faces.push_back(f);
    };
    const double starts[4] = {0.0, 0.0, kPi / 2, kPi / 2};
    wall(ring(0, starts[0], true, 0), ring(1, starts[1], false, 1));
    wall(ring(2, starts[2], true, 2), ring(3, starts[3], false, 3));
    wall(ring(1, starts[1], true, 1), ring(2, starts[2], false, 2));
    b.face(Surface{Surface::Plane{{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}}}},
           {ring(0, starts[0], false, 0)});
    b.face(Surface{Surface::Plane{{{0, 0, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
           {ring(3, starts[3], true, 3)});
    TrimmedBrep body = std::move(b.body);
    add_winding_seams(body, 4.0);
    // The halves of a split rim keep one key each for the same arc in both faces, whichever
    // way each walks it.
    for (std::size_t i = 0; i < body.trims.size(); ++i) {
        for (std::size_t j = i + 1; j < body.trims.size(); ++j) {
            if (!body.trims[i].edge || body.trims[i].edge != body.trims[j].edge) continue;
            const auto& p = body.point_lists[*body.trims[i].point_list];
            const auto& q = body.point_lists[*body.trims[j].point_list];
            const Vec3 mp = p[p.size() / 2], mq = q[q.size() / 2];
            const auto on_arc = [](const Vec3& m, const std::vector<Vec3>& arc) {
                double best = HUGE_VAL;
                for (std::size_t k = 0; k + 1 < arc.size(); ++k)
                    best = std::fmin(best, distance_to_segment(m, arc[k], arc[k + 1]));
                return best;
            };
            EXPECT_LT(on_arc(mp, q), 1e-2) << "trims " << i << " and " << j;
            EXPECT_LT(on_arc(mq, p), 1e-2) << "trims " << i << " and " << j;
        }
    }
    expect_walls_closed(body, 3);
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

// A cylinder of radius r and height 3 as a closed spline: u along the axis, v once round from
// the closing line at (r, 0) over [0, 4]. One face on its half through -y (v in [2, 4]) whose
// loop begins with the edge along the closing line: every sample of that edge has v 0 or 4, and
// the side is the one of the edges around it.
TEST(BrepWriterSeams, AnEdgeAlongTheClosingLineOfASplineTakesItsFacesSide) {
    const double r = 7.5, h = 3.0, c = std::sqrt(0.5);
    const double ring[9][2] = {{r, 0},   {r, r},  {0, r},  {-r, r}, {-r, 0},
                               {-r, -r}, {0, -r}, {r, -r}, {r, 0}};
    NurbsSurface s;
    for (const double z : {0.0, h}) {
        for (int j = 0; j < 9; ++j) {
            s.poles.push_back({ring[j][0], ring[j][1], z});
            s.weights.push_back(j % 2 == 1 ? c : 1.0);
        }
    }
    s.knots_u = {0, 0, 1, 1};
    s.knots_v = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    s.degree_u = 1;
    s.degree_v = 2;
    s.count_u = 2;
    s.count_v = 9;
    TrimmedBrep body = one_face(Surface{Surface::Nurbs{s}});
    BrepLoop loop;
    loop.kind = LoopKind::Outer;
    const auto add = [&](Curve curve, std::vector<Vec3> points, double t0, double t1,
                         bool reversed) {
        body.space_curves.push_back(std::move(curve));
        body.point_lists.push_back(std::move(points));
        BrepTrim t;
        t.point_list = body.point_lists.size() - 1;
        t.space_curve = body.space_curves.size() - 1;
        t.edge = body.trims.size() + 1;
        t.t0 = t0;
        t.t1 = t1;
        t.reversed = reversed ? 1 : 0;
        loop.trims.push_back(body.trims.size());
        body.trims.push_back(t);
    };
    const auto line = [&](Vec3 a, Vec3 b) {
        add(Curve{Curve::Line{a, b}}, {a, b}, 0.0, 1.0, false);
    };
    // Half a circle at height z over angles [a0, a1], walked from a1 down when reversed.
    const auto arc = [&](double z, double a0, double a1, bool reversed) {
        Curve::Circle k;
        k.radius = r;
        k.t0 = a0;
        k.t1 = a1;
        k.frame = Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        std::vector<Vec3> points;
        for (int i = 0; i <= 16; ++i) {
            const double t = a0 + (a1 - a0) * i / 16.0;
            points.push_back({r * std::cos(t), r * std::sin(t), z});
        }
        add(Curve{k}, std::move(points), a0, a1, reversed);
    };
    line({r, 0, 0}, {r, 0, h});
    arc(h, -kPi, 0.0, true);
    line({-r, 0, h}, {-r, 0, 0});
    arc(0.0, kPi, 2.0 * kPi, false);
    body.loops.push_back(loop);
    close_face(body);
    EXPECT_EQ(loops_closing_in_uv(body, "half a spline cylinder"), 1u);
}

// A cone as a spline closed in u: once round over [0, 4] from the closing line through (r, 0, 0),
// v from the apex (0, 0, h), a collapsed row, down to the rim of radius r at z = 0. Loops are
// built edge by edge on it; a circle of the cone walked clockwise from the closing line runs
// down from the end u = 4 after the seam's samples took u = 0.
struct SplineCone {
    static constexpr double r = 5.0, h = 4.0;
    TrimmedBrep body = trimmed_brep_new();
    BrepLoop loop{{}, LoopKind::Outer};

    SplineCone() {
        const double c = std::sqrt(0.5);
        const double ring[9][2] = {{r, 0},   {r, r},  {0, r},  {-r, r}, {-r, 0},
                                   {-r, -r}, {0, -r}, {r, -r}, {r, 0}};
        NurbsSurface s;
        for (int j = 0; j < 9; ++j) {
            for (const double v : {0.0, 1.0}) {
                s.poles.push_back({v * ring[j][0], v * ring[j][1], (1.0 - v) * h});
                s.weights.push_back(j % 2 == 1 ? c : 1.0);
            }
        }
        s.knots_u = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
        s.knots_v = {0, 0, 1, 1};
        s.degree_u = 2;
        s.degree_v = 1;
        s.count_u = 9;
        s.count_v = 2;
        body.surfaces.push_back(Surface{Surface::Nurbs{s}});
    }
    static Vec3 at(double v, double angle) {
        return {v * r * std::cos(angle), v * r * std::sin(angle), (1.0 - v) * h};
    }
    void add(std::optional<Curve> curve, std::vector<Vec3> points, double t0, double t1,
             bool reversed, std::optional<std::uint64_t> edge) {
        std::optional<std::uint64_t> index;
        if (curve) {
            body.space_curves.push_back(std::move(*curve));
            index = body.space_curves.size() - 1;
        }
        body.point_lists.push_back(std::move(points));
        BrepTrim t;
        t.point_list = body.point_lists.size() - 1;
        t.space_curve = index;
        t.edge = edge;
        t.t0 = t0;
        t.t1 = t1;
        t.reversed = reversed ? 1 : 0;
        loop.trims.push_back(body.trims.size());
        body.trims.push_back(t);
    }
    // The seam along the closing line from v0 to v1 (either way) on the edge of key 1: straight,
    // or through `bend` when given.
    void seam(double v0, double v1, std::optional<Vec3> bend) {
        const bool up = v0 > v1;
        const Vec3 a = at(std::fmin(v0, v1), 0.0), b = at(std::fmax(v0, v1), 0.0);
        Curve curve{Curve::Line{a, b}};
        std::vector<Vec3> points{a, b};
        if (bend) {
            curve = Curve{
                Curve::Nurbs{nurbs_curve_new(1, {a, *bend, b}, std::nullopt, {0, 0, 0.5, 1, 1})}};
            points = {a, *bend, b};
        }
        add(curve, std::move(points), 0.0, 1.0, up, 1);
    }
    // The whole circle at v from the closing line, counter-clockwise about z or clockwise.
    void circle(double v, bool clockwise, std::uint64_t edge) {
        Curve::Circle k;
        k.radius = v * r;
        k.t0 = 0.0;
        k.t1 = 2.0 * kPi;
        k.frame = Frame{{0, 0, (1.0 - v) * h}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        std::vector<Vec3> points;
        for (int i = 0; i <= 32; ++i) points.push_back(at(v, 2.0 * kPi * i / 32.0));
        points.back() = points.front();
        add(Curve{k}, std::move(points), 0.0, 2.0 * kPi, clockwise, edge);
    }
    std::size_t written_loops(const char* what) {
        body.loops.push_back(loop);
        close_face(body);
        return loops_closing_in_uv(body, what);
    }
};

// The cone's cap: the seam from the apex to the rim, the rim clockwise, the seam back and the
// apex. The samples after the apex take the end u = 4 of the rim beside them, those before it
// u = 0: the loop crosses between the ends over the apex's degenerate edge.
TEST(BrepWriterSeams, ACapOfAClosedSplineCrossesItsClosingLineOverItsPole) {
    SplineCone cone;
    cone.seam(0.0, 1.0, std::nullopt);
    cone.circle(1.0, true, 2);
    cone.seam(1.0, 0.0, std::nullopt);
    const Vec3 apex = SplineCone::at(0.0, 0.0);
    cone.add(std::nullopt, {apex, apex}, 0.0, 1.0, false, std::nullopt);
    EXPECT_EQ(cone.written_loops("spline cone cap"), 1u);
}

// A band of the cone whose seam bends off the closing line by a millionth of the cone's size
// near the apex, where the surface moves slowly across the line: the bent sample is still on
// the line, and the seam keeps the end of the circle it meets.
TEST(BrepWriterSeams, ASeamAHairOffTheClosingLineOfASplineStaysOnIt) {
    SplineCone cone;
    const double v0 = 0.02, bend_v = 0.05;
    const Vec3 bend = SplineCone::at(bend_v, 0.0) + Vec3{0.0, SplineCone::r * 1e-6, 0.0};
    cone.circle(v0, false, 3);
    cone.seam(v0, 1.0, bend);
    cone.circle(1.0, true, 2);
    cone.seam(1.0, v0, bend);
    EXPECT_EQ(cone.written_loops("spline cone band"), 1u);
}

// A face over a quarter either side of where a square prism closes (a degree-1 spline once round
// over [0, 4] from (10, 0), along u or along v), with no edge along that line: its surface is
// written starting at 2, the knot in the middle of the stretch the face leaves free, so its wire
// closes inside the domain.
TEST(BrepWriterSeams, AFaceAcrossTheClosingLineOfASplineGetsTheSurfaceStartingBesideIt) {
    const Vec3 ring[5] = {{10, 0, 0}, {0, 10, 0}, {-10, 0, 0}, {0, -10, 0}, {10, 0, 0}};
    for (const bool along_v : {false, true}) {
        SCOPED_TRACE(along_v ? "closed along v" : "closed along u");
        NurbsSurface s;
        s.weights.assign(10, 1.0);
        s.poles.resize(10);
        for (std::size_t i = 0; i < 5; ++i) {
            for (std::size_t k = 0; k < 2; ++k) {
                s.poles[along_v ? k * 5 + i : i * 2 + k] = ring[i] + Vec3{0, 0, double(k)};
            }
        }
        std::vector<double> round = {0, 0, 1, 2, 3, 4, 4}, across = {0, 0, 1, 1};
        s.knots_u = along_v ? across : round;
        s.knots_v = along_v ? round : across;
        s.degree_u = 1;
        s.degree_v = 1;
        s.count_u = along_v ? 2 : 5;
        s.count_v = along_v ? 5 : 2;
        // A point of the surface by its parameter round the prism and across it.
        const auto at = [&](const NurbsSurface& n, double round_p, double across_p) {
            return along_v ? nurbs_surface_point(n, across_p, round_p)
                           : nurbs_surface_point(n, round_p, across_p);
        };
        TrimmedBrep body = one_face(Surface{Surface::Nurbs{s}});
        BrepLoop loop;
        loop.kind = LoopKind::Outer;
        const auto add = [&](std::vector<Vec3> poles, std::vector<double> knots) {
            const Vec3 a = poles.front(), b = poles.back();
            std::vector<Vec3> points = poles;
            Curve curve{Curve::Line{a, b}};
            if (poles.size() > 2)
                curve = Curve{Curve::Nurbs{nurbs_curve_new(1, poles, std::nullopt, knots)}};
            body.space_curves.push_back(curve);
            body.point_lists.push_back(std::move(points));
            BrepTrim t;
            t.point_list = body.point_lists.size() - 1;
            t.space_curve = body.space_curves.size() - 1;
            t.edge = body.trims.size() + 1;
            const auto [t0, t1] = curve_domain(curve);
            t.t0 = t0;
            t.t1 = t1;
            loop.trims.push_back(body.trims.size());
            body.trims.push_back(t);
        };
        add({{0, -10, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 0, 1, 2, 2});
        add({{0, 10, 0}, {0, 10, 1}}, {});
        add({{0, 10, 1}, {10, 0, 1}, {0, -10, 1}}, {0, 0, 1, 2, 2});
        add({{0, -10, 1}, {0, -10, 0}}, {});
        body.loops.push_back(loop);
        close_face(body);
        EXPECT_EQ(loops_closing_in_uv(body, "face across a prism's closing line"), 1u);

        const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
        ASSERT_TRUE(text);
        auto doc = parse_brep_document(*text);
        ASSERT_TRUE(doc);
        auto bodies = convert_body_nodes(*doc);
        ASSERT_TRUE(bodies && bodies->bodies.size() == 1);
        const TrimmedBrep& back = *bodies->bodies[0].body;
        const Surface* written = brep_face_surface(back, back.faces[0]);
        ASSERT_NE(written, nullptr);
        const auto* n = std::get_if<Surface::Nurbs>(&written->kind);
        ASSERT_NE(n, nullptr);
        const SurfaceDomain d = surface_domain(*written);
        EXPECT_EQ(along_v ? d.v0 : d.u0, 2.0);
        EXPECT_EQ(along_v ? d.v1 : d.u1, 6.0);
        EXPECT_EQ(along_v ? d.u1 : d.v1, 1.0);
        // The same points, a period on past the old end.
        for (const double r : {2.0, 2.5, 3.7, 4.0, 4.6, 5.0, 6.0}) {
            const double old_r = r > 4.0 ? r - 4.0 : r;
            EXPECT_LE(distance(at(n->surface, r, 0.5), at(s, old_r, 0.5)), 1e-12) << r;
        }
        for (const std::uint64_t t : back.loops[back.faces[0].loops[0]].trims) {
            for (const bool start : {true, false}) {
                const Point2 uv = pcurve_end(back, back.trims[t], start);
                const double r = along_v ? uv.y : uv.x;
                EXPECT_TRUE(r >= 3.0 - 1e-9 && r <= 5.0 + 1e-9) << r;
            }
        }
    }
}

// A circle shared by a band of a cylinder and a band of a closed spline can start only where the
// spline closes: the cylinder's band turns its other circle to meet it, and every wire of both
// faces closes in (u, v).
TEST(BrepWriterSeams, ACircleSharedWithASplineBandKeepsTheSplinesSeam) {
    const double r = 2.0, h = 1.0, c = std::sqrt(0.5);
    // Once round from (-r, 0), where the spline closes.
    const double ring[9][2] = {{-r, 0}, {-r, -r}, {0, -r}, {r, -r}, {r, 0},
                               {r, r},  {0, r},   {-r, r}, {-r, 0}};
    NurbsSurface spline;
    for (const double z : {h, 2 * h}) {
        for (int j = 0; j < 9; ++j) {
            spline.poles.push_back({ring[j][0], ring[j][1], z});
            spline.weights.push_back(j % 2 == 1 ? c : 1.0);
        }
    }
    spline.knots_u = {0, 0, 1, 1};
    spline.knots_v = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    spline.degree_u = 1;
    spline.degree_v = 2;
    spline.count_u = 2;
    spline.count_v = 9;
    TrimmedBrep body =
        one_face(Surface{Surface::Cylinder{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, r}});
    body.surfaces.push_back(Surface{Surface::Nurbs{spline}});
    add_circle_trim(body, r, 0.0, 0.0, false, 1);  // the cylinder's own rim, from angle 0
    add_circle_trim(body, r, h, kPi, true, 2);     // the shared rim, from where the spline closes
    add_circle_trim(body, r, h, kPi, false, 2);
    add_circle_trim(body, r, 2 * h, kPi, true, 3);
    BrepFace wall;
    wall.surface = 0;
    wall.loops = {0, 1};
    BrepFace band;
    band.surface = 1;
    band.loops = {2, 3};
    body.faces = {wall, band};
    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    auto doc = parse_brep_document(*text);
    ASSERT_TRUE(doc);
    auto bodies = convert_body_nodes(*doc);
    ASSERT_TRUE(bodies && bodies->bodies.size() == 1);
    const TrimmedBrep& back = *bodies->bodies[0].body;
    ASSERT_EQ(back.faces.size(), 2u);
    for (std::size_t f = 0; f < 2; ++f) {
        for (const std::uint64_t l : back.faces[f].loops) {
            const BrepLoop& loop = back.loops[l];
            for (std::size_t i = 0; i < loop.trims.size(); ++i) {
                const BrepTrim& a = back.trims[loop.trims[i]];
                const BrepTrim& b = back.trims[loop.trims[(i + 1) % loop.trims.size()]];
                EXPECT_LE(distance(pcurve_end(back, a, false), pcurve_end(back, b, true)), 1e-9)
                    << "face " << f << " loop " << l << " trim " << i;
            }
        }
    }
}

}  // namespace
}  // namespace quillmont::brep_file
