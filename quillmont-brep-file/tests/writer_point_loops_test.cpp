// Faces bounded by single points (a STEP vertex loop) or by nothing: a whole sphere or torus is
// written with its natural bounds, and a cap whose point names the pole closes over that pole,
// whichever way its loop runs. Read back, every wire closes in (u, v) and the face's mesh has
// the closed-form area.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::brep_file {
namespace point_loops_test {

const Frame kAxis{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

struct Fixture {
    TrimmedBrep body = trimmed_brep_new();
    std::vector<std::uint64_t> loops;

    std::uint64_t loop(std::vector<std::uint64_t> trims, LoopKind kind = LoopKind::Unknown) {
        body.loops.push_back(BrepLoop{std::move(trims), kind});
        loops.push_back(body.loops.size() - 1);
        return body.loops.size() - 1;
    }
    // A vertex loop as the STEP reader gives it: one trim of one point, no curve, no edge.
    void vertex(const Vec3& p) {
        body.point_lists.push_back({p});
        BrepTrim t;
        t.point_list = body.point_lists.size() - 1;
        body.trims.push_back(t);
        loop({body.trims.size() - 1});
    }
    // A full circle about the z axis at height z, from angle `start`, counter-clockwise seen
    // from +z unless reversed.
    std::uint64_t circle_trim(double radius, double z, double start, bool reversed,
                              std::uint64_t edge) {
        Curve::Circle c;
        c.radius = radius;
        c.t0 = 0.0;
        c.t1 = 2.0 * kPi;
        c.frame = Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        body.space_curves.push_back(Curve{c});
        std::vector<Vec3> points;
        for (int i = 0; i <= 32; ++i) {
            const double t = start + (reversed ? -1.0 : 1.0) * 2.0 * kPi * i / 32.0;
            points.push_back({radius * std::cos(t), radius * std::sin(t), z});
        }
        points.back() = points.front();
        body.point_lists.push_back(points);
        BrepTrim t;
        t.point_list = body.point_lists.size() - 1;
        t.space_curve = body.space_curves.size() - 1;
        t.edge = edge;
        body.trims.push_back(t);
        return body.trims.size() - 1;
    }
    void face(Surface surface) {
        body.surfaces.push_back(std::move(surface));
        BrepFace f;
        f.surface = body.surfaces.size() - 1;
        f.loops = loops;
        loops.clear();
        body.faces.push_back(f);
    }
};

Point2 pcurve_end(const TrimmedBrep& body, const BrepTrim& t, bool at_start) {
    const Curve* c = brep_pcurve(body, t.pcurve);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return {NAN, NAN};
    const Vec3 p = curve_point(*c, at_start != (t.reversed != 0) ? t.t0 : t.t1);
    return {p.x, p.y};
}

double mesh_area(const TrimmedBrep& body, double tolerance) {
    const BrepMesh m = mesh_brep_default_filler(body, tolerance, 0.0);
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < m.mesh.indices.size(); t += 3) {
        const Vec3& a = m.mesh.positions[m.mesh.indices[t]];
        const Vec3& b = m.mesh.positions[m.mesh.indices[t + 1]];
        const Vec3& c = m.mesh.positions[m.mesh.indices[t + 2]];
        area += 0.5 * length(cross(b - a, c - a));
    }
    return area;
}

// Written and read back: each face has one loop, which closes in (u, v), the faces' trims
// number `trims` (in any order of the faces), and the read-back body meshes to `area`.
void expect_written(const TrimmedBrep& body, const std::vector<std::size_t>& trims, double area,
                    const std::string& what) {
    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << what << ": " << brep_write_error_message(text.error());
    auto doc = parse_brep_document(*text);
    ASSERT_TRUE(doc) << what;
    auto bodies = convert_body_nodes(*doc);
    ASSERT_TRUE(bodies && bodies->bodies.size() == 1) << what;
    const TrimmedBrep& back = *bodies->bodies[0].body;
    ASSERT_EQ(back.faces.size(), trims.size()) << what;
    std::vector<std::size_t> counts;
    for (std::size_t f = 0; f < back.faces.size(); ++f) {
        ASSERT_EQ(back.faces[f].loops.size(), 1u) << what << ": face " << f;
        const BrepLoop& loop = back.loops[back.faces[f].loops[0]];
        counts.push_back(loop.trims.size());
        for (std::size_t i = 0; i < loop.trims.size(); ++i) {
            const BrepTrim& a = back.trims[loop.trims[i]];
            const BrepTrim& b = back.trims[loop.trims[(i + 1) % loop.trims.size()]];
            EXPECT_LE(distance(pcurve_end(back, a, false), pcurve_end(back, b, true)), 1e-9)
                << what << ": face " << f << " trim " << i << " and the next meet nowhere";
        }
    }
    std::vector<std::size_t> expected = trims;
    std::sort(expected.begin(), expected.end());
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, expected) << what;
    const double meshed = mesh_area(back, std::sqrt(area) * 1e-4);
    EXPECT_NEAR(meshed, area, area * 2e-3) << what;
}

TEST(BrepWriterPointLoops, WholeSpheresAndToriGetTheirNaturalBounds) {
    const double r = 5.0, R = 10.0, t = 2.0;
    const double sphere_area = 4.0 * kPi * r * r;
    const double torus_area = 4.0 * kPi * kPi * R * t;
    struct Case {
        const char* what;
        Surface surface;
        std::vector<Vec3> vertices;  // one vertex loop each
        double area;
    };
    const Case cases[] = {
        {"sphere, vertex loop at its pole",
         Surface{Surface::Sphere{kAxis, r}},
         {{0, 0, -r}},
         sphere_area},
        {"sphere, vertex loop off its poles",
         Surface{Surface::Sphere{kAxis, r}},
         {{r, 0, 0}},
         sphere_area},
        {"sphere without a bound", Surface{Surface::Sphere{kAxis, r}}, {}, sphere_area},
        {"torus, vertex loop", Surface{Surface::Torus{kAxis, R, t}}, {{R + t, 0, 0}}, torus_area},
        {"torus without a bound", Surface{Surface::Torus{kAxis, R, t}}, {}, torus_area},
        {"torus of negative minor radius", Surface{Surface::Torus{kAxis, R, -t}}, {}, torus_area},
    };
    for (const Case& c : cases) {
        Fixture fx;
        for (const Vec3& p : c.vertices) fx.vertex(p);
        fx.face(c.surface);
        // A sphere: the seam there and back and a degenerate edge at each pole; a torus: its two
        // seams, each there and back.
        expect_written(fx.body, {4}, c.area, c.what);
    }
}

TEST(BrepWriterPointLoops, AVertexLoopAtAPoleNamesTheCapsSide) {
    // A cone of radius 5 at z = 0 widening upward, its apex at z = -10; the circle runs the way
    // that would cap the open side above.
    const double slant = std::sqrt(125.0);
    const double cone_area = kPi * 5.0 * slant;
    {
        Fixture fx;
        fx.loop({fx.circle_trim(5.0, 0.0, 0.3, false, 1)}, LoopKind::Outer);
        fx.vertex({0, 0, -10});
        fx.face(Surface{Surface::Cone{kAxis, 5.0, std::atan(0.5)}});
        // The circle, the seam there and back, the apex's degenerate edge.
        expect_written(fx.body, {4}, cone_area, "cone to its apex");
    }
    {
        // A circle of latitude at z = 1 on a sphere of radius 2 running as the northern cap's
        // boundary, and a vertex at the south pole: the southern cap (2 pi R h, h = 3).
        Fixture fx;
        fx.vertex({0, 0, -2});
        fx.loop({fx.circle_trim(std::sqrt(3.0), 1.0, 0.0, false, 1)});
        fx.face(Surface{Surface::Sphere{kAxis, 2.0}});
        expect_written(fx.body, {4}, 2.0 * kPi * 2.0 * 3.0, "sphere to its south pole");
    }
    {
        // The same cone as a rational spline: u = 0 is the apex row, u = 1 the circle, v runs
        // round from (5, 0, 0) over four quarter arcs.
        const double w = std::sqrt(0.5);
        const Vec3 apex{0, 0, -10};
        std::vector<Vec3> poles(9, apex);
        const Vec3 ring[9] = {{5, 0, 0},   {5, 5, 0},  {0, 5, 0},  {-5, 5, 0}, {-5, 0, 0},
                              {-5, -5, 0}, {0, -5, 0}, {5, -5, 0}, {5, 0, 0}};
        poles.insert(poles.end(), ring, ring + 9);
        std::vector<double> weights;
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < 9; ++i) weights.push_back(i % 2 == 1 ? w : 1.0);
        const double q = kPi / 2.0;
        const NurbsSurface spline =
            nurbs_surface_new(1, 2, 2, 9, poles, weights, {0, 0, 1, 1},
                              {-2 * q, -2 * q, -2 * q, -q, -q, 0, 0, q, q, 2 * q, 2 * q, 2 * q});
        ASSERT_TRUE(nurbs_surface_is_valid(spline));
        Fixture fx;
        fx.vertex(apex);
        fx.loop({fx.circle_trim(5.0, 0.0, 0.0, false, 1)});
        fx.face(Surface{Surface::Nurbs{spline}});
        expect_written(fx.body, {4}, cone_area, "spline cone to its collapsed row");
    }
}

TEST(BrepWriterPointLoops, ACapListedBeforeTheBandThatTurnsItsCircleMeetsIt) {
    // A cone cap over a cylinder band of radius 5 from z = 0 to z = 1, both bounded by the
    // circle at z = 1. The band's lower rim has its vertices at angles 1 and 1 + pi, so the
    // band turns the shared circle to start above them; the cap comes first in the body and
    // its seam must leave the circle where it starts after that turn.
    Fixture fx;
    fx.loop({fx.circle_trim(5.0, 1.0, 0.0, false, 1)}, LoopKind::Outer);
    fx.face(Surface{
        Surface::Cone{Frame{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 5.0, -std::atan(0.5)}});
    // The lower rim in two halves on one circle, as two edges.
    const std::uint64_t lower = fx.circle_trim(5.0, 0.0, 1.0, false, 2);
    const std::vector<Vec3> all = fx.body.point_lists[*fx.body.trims[lower].point_list];
    fx.body.point_lists[*fx.body.trims[lower].point_list].assign(all.begin(), all.begin() + 17);
    fx.body.point_lists.emplace_back(all.begin() + 16, all.end());
    BrepTrim other = fx.body.trims[lower];
    other.point_list = fx.body.point_lists.size() - 1;
    fx.body.space_curves.push_back(fx.body.space_curves[*other.space_curve]);
    other.space_curve = fx.body.space_curves.size() - 1;
    other.edge = 3;
    fx.body.trims.push_back(other);
    fx.loop({lower, fx.body.trims.size() - 1}, LoopKind::Outer);
    fx.loop({fx.circle_trim(5.0, 1.0, 0.0, true, 1)}, LoopKind::Inner);
    fx.face(Surface{Surface::Cylinder{kAxis, 5.0}});
    expect_written(fx.body, {4, 5}, kPi * 5.0 * std::sqrt(125.0) + 2.0 * kPi * 5.0,
                   "cap, then band");
}

}  // namespace point_loops_test
}  // namespace quillmont::brep_file
