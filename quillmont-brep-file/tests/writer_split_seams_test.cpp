// Bands round an axis whose two loops have no vertex at one angle: the seam leaves a vertex of one
// loop along the axis and splits the edge of the other where it lands, for every face that
// edge bounds.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::brep_file {
namespace {

// Arcs of unit circles about the z axis, each trim on its own edge key.
struct ArcBody {
    TrimmedBrep body = trimmed_brep_new();

    // The arc at height z from angle a to b (b > a); its points are stored from b down when
    // `stored_back`, and the trim walks them backwards when `reversed`.
    std::uint64_t arc(double z, double a, double b, bool stored_back, bool reversed,
                      std::uint64_t edge) {
        Curve::Circle c;
        c.radius = 1.0;
        c.t0 = a;
        c.t1 = b;
        c.frame = Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        body.space_curves.push_back(Curve{c});
        std::vector<Vec3> points;
        for (int i = 0; i <= 24; ++i) {
            const double t = stored_back ? b - (b - a) * i / 24.0 : a + (b - a) * i / 24.0;
            points.push_back({std::cos(t), std::sin(t), z});
        }
        body.point_lists.push_back(std::move(points));
        BrepTrim t;
        t.point_list = body.point_lists.size() - 1;
        t.space_curve = body.space_curves.size() - 1;
        t.edge = edge;
        t.t0 = a;
        t.t1 = b;
        t.reversed = reversed ? 1 : 0;
        body.trims.push_back(t);
        return body.trims.size() - 1;
    }

    std::uint64_t loop(std::vector<std::uint64_t> trims, LoopKind kind) {
        BrepLoop l;
        l.trims = std::move(trims);
        l.kind = kind;
        body.loops.push_back(std::move(l));
        return body.loops.size() - 1;
    }
};

Point2 split_seam_pcurve_end(const TrimmedBrep& body, const BrepTrim& t, bool at_start) {
    const Curve* c = brep_pcurve(body, t.pcurve);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return {NAN, NAN};
    const Vec3 p = curve_point(*c, at_start != (t.reversed != 0) ? t.t0 : t.t1);
    return {p.x, p.y};
}

// Written and read back: the loop counts of its faces, every loop closing in (u, v).
std::vector<std::size_t> split_seam_loops(const TrimmedBrep& body,
                                          std::vector<std::size_t>* trims) {
    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    EXPECT_TRUE(text) << brep_write_error_message(text.error());
    if (!text) return {};
    auto doc = parse_brep_document(*text);
    EXPECT_TRUE(doc);
    if (!doc) return {};
    auto bodies = convert_body_nodes(*doc);
    EXPECT_TRUE(bodies && bodies->bodies.size() == 1);
    if (!bodies || bodies->bodies.size() != 1) return {};
    const TrimmedBrep& back = *bodies->bodies[0].body;
    std::vector<std::size_t> out;
    for (std::size_t f = 0; f < back.faces.size(); ++f) {
        out.push_back(back.faces[f].loops.size());
        for (const std::uint64_t l : back.faces[f].loops) {
            const BrepLoop& loop = back.loops[l];
            if (trims != nullptr) trims->push_back(loop.trims.size());
            for (std::size_t i = 0; i < loop.trims.size(); ++i) {
                const BrepTrim& a = back.trims[loop.trims[i]];
                const BrepTrim& b = back.trims[loop.trims[(i + 1) % loop.trims.size()]];
                const Point2 end = split_seam_pcurve_end(back, a, false);
                const Point2 start = split_seam_pcurve_end(back, b, true);
                EXPECT_LE(distance(end, start), 1e-9)
                    << "face " << f << " loop " << l << " trim " << i << " ends at (" << end.x
                    << ", " << end.y << "), the next starts at (" << start.x << ", " << start.y
                    << ")";
            }
        }
    }
    return out;
}

TEST(BrepWriterSplitSeams, ABandWhoseLoopsShareNoAngleSplitsAnEdgeForItsSeam) {
    // A cylinder wall between a rim of three arcs at z = 0 (vertices at 0, 120 and 240 degrees)
    // and one at z = 1 (vertices at 60, 180 and 300 degrees), capped by a plane on the upper
    // rim. The cap stores its arcs' points the other way from the wall: each part of the split
    // arc must stay on the same edge in both faces.
    const double third = 2.0 * kPi / 3.0;
    for (const bool cap_stored_back : {false, true}) {
        ArcBody b;
        b.body.surfaces.push_back(
            Surface{Surface::Cylinder{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0}});
        b.body.surfaces.push_back(
            Surface{Surface::Plane{Frame{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}});
        std::vector<std::uint64_t> lower, upper, cap;
        for (int i = 0; i < 3; ++i)
            lower.push_back(b.arc(0.0, i * third, (i + 1) * third, false, false, i));
        for (int i = 2; i >= 0; --i) {
            const double a = kPi / 3.0 + i * third;
            upper.push_back(b.arc(1.0, a, a + third, false, true, 10 + i));
        }
        for (int i = 0; i < 3; ++i) {
            const double a = kPi / 3.0 + i * third;
            cap.push_back(b.arc(1.0, a, a + third, cap_stored_back, cap_stored_back, 10 + i));
        }
        BrepFace wall;
        wall.surface = 0;
        wall.loops = {b.loop(lower, LoopKind::Outer), b.loop(upper, LoopKind::Inner)};
        BrepFace top;
        top.surface = 1;
        top.loops = {b.loop(cap, LoopKind::Outer)};
        b.body.faces = {wall, top};
        std::vector<std::size_t> trims;
        const std::vector<std::size_t> loops = split_seam_loops(b.body, &trims);
        const std::string what = cap_stored_back ? "cap stored back" : "cap stored forward";
        // The wall: one loop of its six arcs, the split one in two, and the seam twice; the cap:
        // its three arcs, the split one in two.
        std::sort(trims.begin(), trims.end());
        EXPECT_EQ(loops, (std::vector<std::size_t>{1, 1})) << what;
        EXPECT_EQ(trims, (std::vector<std::size_t>{4, 9})) << what;
    }
}

TEST(BrepWriterSplitSeams, AClosedEdgeSplitForASeamKeepsEachPartOnOneEdgeInBothFaces) {
    // A cylinder wall between a rim of three arcs at z = 0 (vertices at 1, 1 + 120 and 1 + 240
    // degrees) and the closed ellipse where the plane z = 1 + x / 2 cuts it (its one vertex at
    // angle 0), capped by that plane. The ellipse is split below a vertex of the rim; the cap may
    // hold its points the other way, and since the edge starts and ends at one point, only where
    // a part lies tells which part of the wall's it is.
    const double third = 2.0 * kPi / 3.0;
    const Vec3 major = Vec3{1.0, 0.0, 0.5} * (1.0 / std::sqrt(1.25));
    for (const bool cap_stored_back : {false, true}) {
        ArcBody b;
        b.body.surfaces.push_back(
            Surface{Surface::Cylinder{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0}});
        b.body.surfaces.push_back(Surface{
            Surface::Plane{Frame{{0, 0, 1}, major, {0, 1, 0}, cross(major, Vec3{0, 1, 0})}}});
        Curve::Ellipse e;
        e.a = std::sqrt(1.25);
        e.b = 1.0;
        e.t0 = 0.0;
        e.t1 = 2.0 * kPi;
        e.frame = Frame{{0, 0, 1}, major, {0, 1, 0}, cross(major, Vec3{0, 1, 0})};
        b.body.space_curves.push_back(Curve{e});
        const std::uint64_t curve = b.body.space_curves.size() - 1;
        const auto ellipse = [&](bool stored_back, bool reversed) {
            std::vector<Vec3> points;
            for (int i = 0; i <= 48; ++i) {
                const double t = 2.0 * kPi * (stored_back ? 48 - i : i) / 48.0;
                points.push_back({std::cos(t), std::sin(t), 1.0 + 0.5 * std::cos(t)});
            }
            points.back() = points.front();
            b.body.point_lists.push_back(std::move(points));
            BrepTrim t;
            t.point_list = b.body.point_lists.size() - 1;
            t.space_curve = curve;
            t.edge = 10;
            t.t0 = 0.0;
            t.t1 = 2.0 * kPi;
            t.reversed = reversed ? 1 : 0;
            b.body.trims.push_back(t);
            return b.body.trims.size() - 1;
        };
        std::vector<std::uint64_t> lower;
        for (int i = 0; i < 3; ++i)
            lower.push_back(b.arc(0.0, 1.0 + i * third, 1.0 + (i + 1) * third, false, false, i));
        BrepFace wall;
        wall.surface = 0;
        wall.loops = {b.loop(lower, LoopKind::Outer),
                      b.loop({ellipse(false, true)}, LoopKind::Inner)};
        BrepFace top;
        top.surface = 1;
        top.loops = {b.loop({ellipse(cap_stored_back, cap_stored_back)}, LoopKind::Outer)};
        b.body.faces = {wall, top};
        const std::string what = cap_stored_back ? "cap stored back" : "cap stored forward";
        std::vector<std::size_t> trims;
        EXPECT_EQ(split_seam_loops(b.body, &trims), (std::vector<std::size_t>{1, 1})) << what;
        // The wall: its three arcs, the ellipse's two parts and the seam twice; the cap: the
        // same two parts, which are the wall's own edges.
        std::sort(trims.begin(), trims.end());
        EXPECT_EQ(trims, (std::vector<std::size_t>{2, 7})) << what;
        const auto text = merge_brep_shapes({PlacedBody{&b.body, Transform::identity()}});
        ASSERT_TRUE(text) << what;
        auto doc = parse_brep_document(*text);
        ASSERT_TRUE(doc) << what;
        auto bodies = convert_body_nodes(*doc);
        ASSERT_TRUE(bodies && bodies->bodies.size() == 1) << what;
        const TrimmedBrep& back = *bodies->bodies[0].body;
        ASSERT_EQ(back.faces.size(), 2u) << what;
        // Faces may come back in either order: the cap is the one of two trims.
        std::vector<std::uint64_t> edges[2];
        for (std::size_t f = 0; f < 2; ++f) {
            for (const std::uint64_t t : back.loops[back.faces[f].loops[0]].trims) {
                if (back.trims[t].edge) edges[f].push_back(*back.trims[t].edge);
            }
            std::sort(edges[f].begin(), edges[f].end());
        }
        if (edges[0].size() > edges[1].size()) std::swap(edges[0], edges[1]);
        std::vector<std::uint64_t> shared;
        std::set_intersection(edges[0].begin(), edges[0].end(), edges[1].begin(), edges[1].end(),
                              std::back_inserter(shared));
        EXPECT_EQ(edges[0].size(), 2u) << what;
        EXPECT_EQ(shared, edges[0]) << what;
    }
}

TEST(BrepWriterSplitSeams, ACircleASeamStartsFromIsNotTurnedByTheNextBand) {
    // Two cylinder walls stacked on a shared circle at z = 1, each circle starting at its own
    // angle. The lower wall turns the shared circle to meet its own; the upper one, which lists
    // the shared circle second, must turn its other circle instead.
    ArcBody b;
    b.body.surfaces.push_back(
        Surface{Surface::Cylinder{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0}});
    const auto circle = [&](double z, double start, bool reversed, std::uint64_t edge) {
        return b.loop({b.arc(z, start, start + 2.0 * kPi, false, reversed, edge)},
                      LoopKind::Unknown);
    };
    BrepFace lower;
    lower.surface = 0;
    lower.loops = {circle(0.0, 0.3, false, 0), circle(1.0, 1.7, true, 1)};
    BrepFace upper;
    upper.surface = 0;
    upper.loops = {circle(2.0, 2.9, true, 2), circle(1.0, 1.7, false, 1)};
    b.body.faces = {lower, upper};
    EXPECT_EQ(split_seam_loops(b.body, nullptr), (std::vector<std::size_t>{1, 1}));
}

TEST(BrepWriterSplitSeams, ASpikeOfTwoEdgesLeavesItsLoopAndTheEdgesBecomeOne) {
    // A cylinder wall between circles at z = 0 and z = 1 whose lower loop runs up the line at
    // angle 0 to z = 0.5 and back down on a second edge over the same points; two triangles off
    // the wall each take one of those edges. The wall is written as a band without the spike,
    // and the triangles meet on one edge.
    ArcBody b;
    b.body.surfaces.push_back(
        Surface{Surface::Cylinder{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0}});
    const Vec3 low{1, 0, 0}, high{1, 0, 0.5};
    const auto line = [&](Vec3 p, Vec3 q, std::uint64_t edge) {
        b.body.space_curves.push_back(Curve{Curve::Line{p, q}});
        b.body.point_lists.push_back({p, q});
        BrepTrim t;
        t.point_list = b.body.point_lists.size() - 1;
        t.space_curve = b.body.space_curves.size() - 1;
        t.edge = edge;
        t.t1 = 1.0;
        b.body.trims.push_back(t);
        return b.body.trims.size() - 1;
    };
    BrepFace wall;
    wall.surface = 0;
    wall.loops = {b.loop({b.arc(0.0, 0.0, 2.0 * kPi, false, false, 0), line(low, high, 7),
                          line(high, low, 8)},
                         LoopKind::Outer),
                  b.loop({b.arc(1.0, 0.0, 2.0 * kPi, false, true, 1)}, LoopKind::Inner)};
    b.body.faces.push_back(wall);
    for (const Vec3 tip : {Vec3{2, 0, 0.25}, Vec3{2, 1, 0.25}}) {
        const Vec3 x{0, 0, 1};
        const Vec3 y = normalize_or(Vec3{tip.x - 1, tip.y, 0});
        b.body.surfaces.push_back(Surface{Surface::Plane{Frame{low, x, y, cross(x, y)}}});
        BrepFace side;
        side.surface = b.body.surfaces.size() - 1;
        const bool first = tip.y == 0;
        side.loops = {b.loop({first ? line(high, low, 7) : line(low, high, 8),
                              first ? line(low, tip, 20) : line(high, tip, 22),
                              first ? line(tip, high, 21) : line(tip, low, 23)},
                             LoopKind::Outer)};
        b.body.faces.push_back(side);
    }
    const auto text = merge_brep_shapes({PlacedBody{&b.body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    auto doc = parse_brep_document(*text);
    ASSERT_TRUE(doc);
    auto bodies = convert_body_nodes(*doc);
    ASSERT_TRUE(bodies);
    std::vector<std::size_t> trims;
    std::vector<std::uint64_t> on_line;
    for (const BodyNode& node : bodies->bodies) {
        const TrimmedBrep& back = *node.body;
        for (const BrepFace& f : back.faces) {
            for (const std::uint64_t l : f.loops) {
                trims.push_back(back.loops[l].trims.size());
                for (const std::uint64_t t : back.loops[l].trims) {
                    const auto ends = back.trim_ends.find(t);
                    if (ends == back.trim_ends.end() || !back.trims[t].edge) continue;
                    const Vec3 m = (ends->second.first + ends->second.second) * 0.5;
                    if (distance(m, (low + high) * 0.5) <= 1e-9) {
                        on_line.push_back(*back.trims[t].edge);
                    }
                }
            }
        }
    }
    std::sort(trims.begin(), trims.end());
    // Two triangles, and the band: two circles joined by the seam there and back.
    EXPECT_EQ(trims, (std::vector<std::size_t>{3, 3, 4}));
    ASSERT_EQ(on_line.size(), 2u);
    EXPECT_EQ(on_line[0], on_line[1]);
}

TEST(BrepWriterSplitSeams, APlaneFaceOfOnlyASlitIsLeftOutButALensIsKept) {
    // Faces of the plane z = 0: a slit of two edges along [0, 1] x {0}, which bounds nothing,
    // and a lens of two arcs of unit circles between the same two points, stored with only their
    // ends (their curves, not the lists, tell the arcs apart).
    for (const bool lens : {false, true}) {
        ArcBody b;
        b.body.surfaces.push_back(
            Surface{Surface::Plane{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}});
        const Vec3 p{0, 0, 0}, q{1, 0, 0};
        const auto piece = [&](Vec3 from, Vec3 to, double bulge, std::uint64_t edge) {
            Curve c{Curve::Line{from, to}};
            if (bulge != 0.0) {
                // The unit circle through both ends, its centre off the chord by bulge.
                Curve::Circle k;
                k.radius = 1.0;
                k.frame = Frame{{0.5, bulge, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
                const double a = std::atan2(-bulge, 0.5);
                k.t0 = bulge > 0 ? kPi - a : a;
                k.t1 = bulge > 0 ? 2.0 * kPi + a : kPi - a;
                c = Curve{k};
            }
            b.body.space_curves.push_back(c);
            b.body.point_lists.push_back({from, to});
            BrepTrim t;
            t.point_list = b.body.point_lists.size() - 1;
            t.space_curve = b.body.space_curves.size() - 1;
            t.edge = edge;
            b.body.trims.push_back(t);
            return b.body.trims.size() - 1;
        };
        const double h = std::sqrt(0.75);
        BrepFace face;
        face.surface = 0;
        face.loops = {b.loop({piece(p, q, lens ? h : 0.0, 0), piece(q, p, lens ? -h : 0.0, 1)},
                             LoopKind::Outer)};
        b.body.faces.push_back(face);
        // And a triangle beside them.
        const Vec3 r{3, 0, 0}, s{4, 0, 0}, t{3, 1, 0};
        face.loops = {b.loop({piece(r, s, 0.0, 2), piece(s, t, 0.0, 3), piece(t, r, 0.0, 4)},
                             LoopKind::Outer)};
        b.body.faces.push_back(face);
        const auto text = merge_brep_shapes({PlacedBody{&b.body, Transform::identity()}});
        ASSERT_TRUE(text) << brep_write_error_message(text.error());
        std::size_t faces = 0;
        for (std::size_t at = text->find("\nFa\n"); at != std::string::npos;
             at = text->find("\nFa\n", at + 1))
            ++faces;
        EXPECT_EQ(faces, lens ? 2u : 1u) << (lens ? "lens" : "slit");
    }
}

TEST(BrepWriterSplitSeams, AHemisphereCutAlongAMeridianIsWrittenAboutItsCircle) {
    // A sphere of radius 2 about z, its face a half bounded by the great circle in the plane
    // x = 0, which runs through both poles: no winding about z tells its side, so it is written
    // about the circle's axis with a seam to the pole of its half, (2, 0, 0) where the loop runs
    // counter-clockwise about +x, (-2, 0, 0) where it runs the other way.
    for (const bool reversed : {false, true}) {
        ArcBody b;
        b.body.surfaces.push_back(
            Surface{Surface::Sphere{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2.0}});
        Curve::Circle c;
        c.radius = 2.0;
        c.t1 = 2.0 * kPi;
        c.frame = Frame{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
        b.body.space_curves.push_back(Curve{c});
        std::vector<Vec3> points;
        for (int i = 0; i <= 32; ++i) {
            const double t = 2.0 * kPi * i / 32.0;
            points.push_back({0, 2.0 * std::cos(t), 2.0 * std::sin(t)});
        }
        points.back() = points.front();
        b.body.point_lists.push_back(points);
        BrepTrim t;
        t.point_list = 0;
        t.space_curve = 0;
        t.edge = 0;
        t.t1 = 2.0 * kPi;
        t.reversed = reversed ? 1 : 0;
        b.body.trims.push_back(t);
        BrepFace face;
        face.surface = 0;
        face.loops = {b.loop({0}, LoopKind::Outer)};
        b.body.faces.push_back(face);
        std::vector<std::size_t> trims;
        EXPECT_EQ(split_seam_loops(b.body, &trims), (std::vector<std::size_t>{1}));
        // The circle in three arcs (cut at the poles about z it runs through), the seam there
        // and back, and the pole's degenerate edge.
        EXPECT_EQ(trims, (std::vector<std::size_t>{6}));
        const auto text = merge_brep_shapes({PlacedBody{&b.body, Transform::identity()}});
        ASSERT_TRUE(text);
        auto doc = parse_brep_document(*text);
        ASSERT_TRUE(doc);
        auto bodies = convert_body_nodes(*doc);
        ASSERT_TRUE(bodies && bodies->bodies.size() == 1);
        const BrepMesh m = mesh_brep_default_filler(*bodies->bodies[0].body, 1e-3, 0.0);
        double area = 0.0, x = 0.0;
        for (std::size_t k = 0; k + 2 < m.mesh.indices.size(); k += 3) {
            const Vec3& p = m.mesh.positions[m.mesh.indices[k]];
            const Vec3& q = m.mesh.positions[m.mesh.indices[k + 1]];
            const Vec3& r = m.mesh.positions[m.mesh.indices[k + 2]];
            const double a = 0.5 * length(cross(q - p, r - p));
            area += a;
            x += a * (p.x + q.x + r.x) / 3.0;
        }
        EXPECT_NEAR(area, 8.0 * kPi, 0.05) << (reversed ? "reversed" : "forward");
        // The half's centroid lies at x = 1 or -1.
        EXPECT_NEAR(x / area, reversed ? -1.0 : 1.0, 0.02) << (reversed ? "reversed" : "forward");
    }
}

TEST(BrepWriterSplitSeams, ATorusOfNegativeMajorRadiusKeepsItsFacesSide) {
    // Major radius -10, minor 2: written as the torus of radius 10 turned half way round, whose
    // natural normal points the other way; the face read back faces where it did.
    const Surface own{Surface::Torus{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -10.0, 2.0}};
    for (const bool reversed : {false, true}) {
        ArcBody b;
        b.body.surfaces.push_back(own);
        // The circle of radius 8 at z = 0, where the tube comes nearest the axis.
        Curve::Circle c;
        c.radius = 8.0;
        c.t1 = 2.0 * kPi;
        c.frame = Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        b.body.space_curves.push_back(Curve{c});
        std::vector<Vec3> points;
        for (int i = 0; i <= 32; ++i) {
            const double t = 2.0 * kPi * i / 32.0;
            points.push_back({8.0 * std::cos(t), 8.0 * std::sin(t), 0});
        }
        points.back() = points.front();
        b.body.point_lists.push_back(points);
        BrepTrim t;
        t.point_list = 0;
        t.space_curve = 0;
        t.edge = 0;
        t.t1 = 2.0 * kPi;
        b.body.trims.push_back(t);
        BrepFace face;
        face.surface = 0;
        face.reversed = reversed ? 1 : 0;
        face.loops = {b.loop({0}, LoopKind::Outer)};
        b.body.faces.push_back(face);
        const auto text = merge_brep_shapes({PlacedBody{&b.body, Transform::identity()}});
        ASSERT_TRUE(text) << brep_write_error_message(text.error());
        auto doc = parse_brep_document(*text);
        ASSERT_TRUE(doc);
        auto bodies = convert_body_nodes(*doc);
        ASSERT_TRUE(bodies && bodies->bodies.size() == 1);
        const TrimmedBrep& back = *bodies->bodies[0].body;
        ASSERT_EQ(back.faces.size(), 1u);
        const Surface* written = brep_face_surface(back, back.faces[0]);
        ASSERT_NE(written, nullptr);
        const Vec3 p{8, 0, 0};
        const Point2 a = surface_uv_of_point_unhinted(own, p);
        const Point2 w = surface_uv_of_point_unhinted(*written, p);
        const Vec3 before = surface_normal(own, a.x, a.y) * (reversed ? -1.0 : 1.0);
        const Vec3 after =
            surface_normal(*written, w.x, w.y) * (back.faces[0].reversed != 0 ? -1.0 : 1.0);
        EXPECT_GT(dot(before, after), 0.9) << (reversed ? "reversed" : "forward");
    }
}

TEST(BrepWriterSplitSeams, ASphereFaceWhoseLoopCrossesAPoleIsWrittenAboutAnotherAxis) {
    // A unit sphere about z; its face bounded by half the circle at z = -0.8 (through x > 0) and
    // the arc of the great circle in the plane x = 0 over the north pole: the half of the cap
    // above z = -0.8 at x > 0 (area 0.9 * 2 pi), or the rest of the sphere when walked the other
    // way. Either way round, the two faces make the whole sphere.
    double total = 0.0;
    for (const bool reversed : {false, true}) {
        ArcBody b;
        b.body.surfaces.push_back(
            Surface{Surface::Sphere{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0}});
        const auto add = [&](const Frame& frame, double radius, double a, double e,
                             std::uint64_t edge) {
            Curve::Circle c;
            c.radius = radius;
            c.frame = frame;
            c.t0 = std::fmin(a, e);
            c.t1 = std::fmax(a, e);
            b.body.space_curves.push_back(Curve{c});
            std::vector<Vec3> points;
            for (int i = 0; i <= 32; ++i) {
                const double t = a + (e - a) * i / 32.0;
                points.push_back(frame.origin + frame.x_axis * (radius * std::cos(t)) +
                                 frame.y_axis * (radius * std::sin(t)));
            }
            b.body.point_lists.push_back(std::move(points));
            BrepTrim t;
            t.point_list = b.body.point_lists.size() - 1;
            t.space_curve = b.body.space_curves.size() - 1;
            t.edge = edge;
            t.reversed = reversed ? 1 : 0;
            b.body.trims.push_back(t);
            return b.body.trims.size() - 1;
        };
        // From (0, 0.6, -0.8) through (0.6, 0, -0.8) to (0, -0.6, -0.8), then up over the pole.
        const auto low =
            add(Frame{{0, 0, -0.8}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.6, kPi / 2, -kPi / 2, 0);
        const double below = std::atan2(-0.8, 0.6);
        const auto over = add(Frame{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, 1.0, -kPi - below,
                              below - 2.0 * kPi, 1);
        BrepFace face;
        face.surface = 0;
        face.loops = {b.loop(reversed ? std::vector<std::uint64_t>{over, low}
                                      : std::vector<std::uint64_t>{low, over},
                             LoopKind::Outer)};
        b.body.faces.push_back(face);
        std::vector<std::size_t> trims;
        EXPECT_EQ(split_seam_loops(b.body, &trims), (std::vector<std::size_t>{1}));
        const auto text = merge_brep_shapes({PlacedBody{&b.body, Transform::identity()}});
        ASSERT_TRUE(text);
        auto doc = parse_brep_document(*text);
        ASSERT_TRUE(doc);
        auto bodies = convert_body_nodes(*doc);
        ASSERT_TRUE(bodies && bodies->bodies.size() == 1);
        const BrepMesh m = mesh_brep_default_filler(*bodies->bodies[0].body, 1e-3, 0.0);
        double area = 0.0;
        for (std::size_t k = 0; k + 2 < m.mesh.indices.size(); k += 3) {
            const Vec3& p = m.mesh.positions[m.mesh.indices[k]];
            const Vec3& q = m.mesh.positions[m.mesh.indices[k + 1]];
            const Vec3& r = m.mesh.positions[m.mesh.indices[k + 2]];
            area += 0.5 * length(cross(q - p, r - p));
        }
        const double half_cap = 0.9 * 2.0 * kPi;
        EXPECT_TRUE(std::fabs(area - half_cap) < 0.05 ||
                    std::fabs(area - (4 * kPi - half_cap)) < 0.05)
            << area << (reversed ? " reversed" : " forward");
        total += area;
    }
    EXPECT_NEAR(total, 4.0 * kPi, 0.1);
}

TEST(BrepWriterSplitSeams, BothSidesOfALoopOverAPoleAreWrittenAboutAnAxisNoStepPassesOver) {
    // A unit sphere about z and two faces on the one region outside the spherical triangle A,
    // B, D, its loop walked either way (the second face reversed): A to B along the equator
    // over the point (1, 0, 0), B over the north pole to D at 45 degrees on the far side, and
    // back to A. The loop runs through the pole, so the faces are written about another axis;
    // about x, the step between the two samples either side of (1, 0, 0) passes over the axis
    // and turns half a turn either way, so that axis would give the two walks different
    // windings (and one face a cap's seam). Both are written alike.
    const double t = kPi / 6.0;
    const Vec3 a{std::cos(t), -std::sin(t), 0.0};
    const Vec3 b{std::cos(t), std::sin(t), 0.0};
    const double h = std::sqrt(0.5);
    const Vec3 d{-std::cos(t) * h, -std::sin(t) * h, h};
    ArcBody body;
    body.body.surfaces.push_back(
        Surface{Surface::Sphere{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0}});
    body.body.loops_oriented = 1;
    // The great circle arc from p to q, in 25 steps, on edge `edge`.
    const auto arc = [&](const Vec3& p, const Vec3& q, bool reversed, std::uint64_t edge) {
        const Vec3 y = normalize_or(q - p * dot(p, q));
        const double span = std::acos(std::clamp(dot(p, q), -1.0, 1.0));
        Curve::Circle c;
        c.radius = 1.0;
        c.frame = Frame{{0, 0, 0}, p, y, cross(p, y)};
        c.t0 = 0.0;
        c.t1 = span;
        body.body.space_curves.push_back(Curve{c});
        std::vector<Vec3> points;
        for (int i = 0; i <= 25; ++i) {
            const double s = span * i / 25.0;
            points.push_back(p * std::cos(s) + y * std::sin(s));
        }
        points.back() = q;
        body.body.point_lists.push_back(std::move(points));
        BrepTrim trim;
        trim.point_list = body.body.point_lists.size() - 1;
        trim.space_curve = body.body.space_curves.size() - 1;
        trim.edge = edge;
        trim.t0 = 0.0;
        trim.t1 = span;
        trim.reversed = reversed ? 1 : 0;
        body.body.trims.push_back(trim);
        return body.body.trims.size() - 1;
    };
    const auto ab = arc(a, b, false, 0);
    const auto bd = arc(b, d, false, 1);
    const auto da = arc(d, a, false, 2);
    BrepFace back;
    back.surface = 0;
    back.reversed = 1;
    back.loops = {body.loop({ab, bd, da}, LoopKind::Outer)};
    const auto ad = arc(d, a, true, 2);
    const auto db = arc(b, d, true, 1);
    const auto ba = arc(a, b, true, 0);
    BrepFace front;
    front.surface = 0;
    front.loops = {body.loop({ad, db, ba}, LoopKind::Outer)};
    body.body.faces = {front, back};
    std::vector<std::size_t> trims;
    // Each face: the triangle as a hole (the arc over the pole in two parts), inside a loop round
    // the whole domain (a seam both ways and the two poles).
    EXPECT_EQ(split_seam_loops(body.body, &trims), (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(trims, (std::vector<std::size_t>{4, 4, 4, 4}));
    // Read back, the loop round the whole domain bounds each face and the triangle is its hole:
    // each face's mesh has the sphere's area less the triangle's, short of it by no more than
    // the chord tolerance allows an inscribed mesh of the unit sphere.
    const auto text = merge_brep_shapes({PlacedBody{&body.body, Transform::identity()}});
    ASSERT_TRUE(text);
    auto doc = parse_brep_document(*text);
    ASSERT_TRUE(doc);
    auto bodies = convert_body_nodes(*doc);
    ASSERT_TRUE(bodies && bodies->bodies.size() == 1);
    const double tolerance = 1e-3;
    const BrepMesh m = mesh_brep_default_filler(*bodies->bodies[0].body, tolerance, 0.0);
    ASSERT_EQ(m.face_triangle_counts.size(), 2u);
    const double excess =
        2.0 * std::atan2(std::fabs(dot(a, cross(b, d))), 1.0 + dot(a, b) + dot(b, d) + dot(d, a));
    const double expected = 4.0 * kPi - excess;
    std::size_t k = 0;
    for (std::size_t f = 0; f < 2; ++f) {
        double area = 0.0;
        for (std::uint32_t n = 0; n < m.face_triangle_counts[f]; ++n, k += 3) {
            const Vec3& p = m.mesh.positions[m.mesh.indices[k]];
            const Vec3& q = m.mesh.positions[m.mesh.indices[k + 1]];
            const Vec3& r = m.mesh.positions[m.mesh.indices[k + 2]];
            area += 0.5 * length(cross(q - p, r - p));
        }
        EXPECT_LE(area, expected * (1.0 + 1e-9)) << "face " << f;
        EXPECT_GE(area, expected * (1.0 - 2.0 * tolerance)) << "face " << f;
    }
}

TEST(BrepWriterSplitSeams, ACrackAlongTheSeamsLineBecomesPartOfTheSeam) {
    // A cylinder wall between circles at z = 0 and z = 1 that start at angle 0, where the lower
    // loop runs up the line at angle 0 to z = 0.2 and straight back over the same edge (a piece
    // of seam that stops short), and the upper one likewise down to z = 0.8 or not at all. The
    // seam runs from the cracks' tips: each piece of the line is then an edge used both ways at
    // u and u + 2 pi, none a spike at one u beside a seam over the same points.
    for (const bool upper_crack : {true, false}) {
        ArcBody b;
        b.body.surfaces.push_back(
            Surface{Surface::Cylinder{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0}});
        const auto line = [&](double z0, double z1, bool reversed, std::uint64_t edge) {
            b.body.space_curves.push_back(Curve{Curve::Line{{1, 0, z0}, {1, 0, z1}}});
            b.body.point_lists.push_back({{1, 0, z0}, {1, 0, z1}});
            BrepTrim t;
            t.point_list = b.body.point_lists.size() - 1;
            t.space_curve = b.body.space_curves.size() - 1;
            t.edge = edge;
            t.t1 = 1.0;
            t.reversed = reversed ? 1 : 0;
            b.body.trims.push_back(t);
            return b.body.trims.size() - 1;
        };
        const auto lower_up = line(0.0, 0.2, false, 5);
        const auto lower_down = line(0.0, 0.2, true, 5);
        std::vector<std::uint64_t> upper{b.arc(1.0, 0.0, 2.0 * kPi, false, true, 1)};
        if (upper_crack) {
            upper.push_back(line(0.8, 1.0, true, 6));
            upper.push_back(line(0.8, 1.0, false, 6));
        }
        BrepFace wall;
        wall.surface = 0;
        wall.loops = {b.loop({b.arc(0.0, 0.0, 2.0 * kPi, false, false, 0), lower_up, lower_down},
                             LoopKind::Outer),
                      b.loop(upper, LoopKind::Inner)};
        b.body.faces = {wall};
        const std::string what = upper_crack ? "two cracks" : "one crack";
        EXPECT_EQ(split_seam_loops(b.body, nullptr), (std::vector<std::size_t>{1})) << what;
        const auto text = merge_brep_shapes({PlacedBody{&b.body, Transform::identity()}});
        ASSERT_TRUE(text) << what;
        auto doc = parse_brep_document(*text);
        ASSERT_TRUE(doc) << what;
        auto bodies = convert_body_nodes(*doc);
        ASSERT_TRUE(bodies && bodies->bodies.size() == 1) << what;
        const TrimmedBrep& back = *bodies->bodies[0].body;
        ASSERT_EQ(back.faces.size(), 1u) << what;
        // The u of each use of the edges on the line, and the heights the edges span.
        std::map<std::uint64_t, std::vector<double>> uses;
        std::vector<std::pair<double, double>> spans;
        for (const std::uint64_t t : back.loops[back.faces[0].loops[0]].trims) {
            const BrepTrim& trim = back.trims[t];
            const auto ends = back.trim_ends.find(t);
            if (!trim.edge || ends == back.trim_ends.end()) continue;
            const auto [p, q] = ends->second;
            if (!(std::fabs(p.z - q.z) > 1e-9)) continue;
            uses[*trim.edge].push_back(split_seam_pcurve_end(back, trim, true).x);
            if (uses[*trim.edge].size() == 1)
                spans.emplace_back(std::fmin(p.z, q.z), std::fmax(p.z, q.z));
        }
        for (const auto& [edge, u] : uses) {
            ASSERT_EQ(u.size(), 2u) << what << ": edge " << edge;
            EXPECT_NEAR(std::fabs(u[0] - u[1]), 2.0 * kPi, 1e-9) << what << ": edge " << edge;
        }
        std::sort(spans.begin(), spans.end());
        const std::vector<std::pair<double, double>> expected =
            upper_crack ? std::vector<std::pair<double, double>>{{0.0, 0.2}, {0.2, 0.8}, {0.8, 1.0}}
                        : std::vector<std::pair<double, double>>{{0.0, 0.2}, {0.2, 1.0}};
        ASSERT_EQ(spans.size(), expected.size()) << what;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_NEAR(spans[i].first, expected[i].first, 1e-9) << what;
            EXPECT_NEAR(spans[i].second, expected[i].second, 1e-9) << what;
        }
    }
}

}  // namespace
}  // namespace quillmont::brep_file
