// The face mesher and the body mesh entry points: pieces, winding sheets, trace formats and the
// selection switch on small hand-made input, and every body of the corpus meshed and checked
// against an independent kernel's exact areas and volumes.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "brep_fixtures.hpp"
#include "mesh_deviation.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/text_check.hpp"
#include "quillmont-brep/body_queries.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/faces/face_mesher.hpp"
#include "quillmont-brep/faces/slits.hpp"
#include "quillmont-brep/fem/fem_driver.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont {
namespace face_mesher_test {

double mesh_area(const Mesh& m) {
    double a = 0;
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
        const auto p = mesh_triangle(m, t);
        a += 0.5 * length(cross(p[1] - p[0], p[2] - p[0]));
    }
    return a;
}

TEST(FaceMesherTest, EmptyFaceListGivesEmptyResult) {
    const FaceMeshResult r = face_mesher({}, {.tolerance = 0.01}, {});
    EXPECT_TRUE(r.mesh.positions.empty());
    EXPECT_TRUE(r.mesh.indices.empty());
    EXPECT_TRUE(r.face_triangles.empty());
    EXPECT_EQ(r.degenerate_pieces, 0u);
    EXPECT_TRUE(r.edge_locks.empty());
}

TEST(FaceMesherTest, BoxBodyIsClosedOutwardAndExact) {
    // Edges as point lists and as curves in the parameter plane (the fixture's planes take
    // their axes from the box's sides, so its cubes have unit sides).
    struct Case {
        Vec3 lo, hi;
        bool point_lists;
        double area, volume;
    };
    const Case cases[] = {{{-1, 2, 0.5}, {0, 3, 1.5}, true, 6.0, 1.0},
                          {{0, 0, 0}, {1, 1, 1}, false, 6.0, 1.0}};
    for (const Case& c : cases) {
        const TrimmedBrep body = testing::box_body(c.lo, c.hi, {.point_lists = c.point_lists});
        for (const bool simple : {false, true}) {
            BrepMesh m = mesh_trimmed_brep_with(body, {.tolerance = 0.01, .filler_only = simple});
            ASSERT_EQ(m.face_triangle_counts.size(), 6u);
            for (const std::uint32_t n : m.face_triangle_counts) EXPECT_GT(n, 0u);
            EXPECT_NEAR(mesh_area(m.mesh), c.area, 1e-9);
            EXPECT_NEAR(mesh_volume(m.mesh), c.volume, 1e-9);
            mesh_weld(m.mesh, 0.0);
            EXPECT_EQ(mesh_is_closed_oriented(m.mesh), 0u);
            EXPECT_TRUE(m.diagnostics.empty());
        }
    }
}

// A prism of planar faces over a counter-clockwise polygon in z = 0, from z = 0 to h: one side
// face per polygon edge, then the bottom and the top; the trims carry two-point lists, keyed by
// edge when `keys` is set.
TrimmedBrep prism_body(const std::vector<Point2>& polygon, double h, bool keys) {
    TrimmedBrep body;
    const std::size_t n = polygon.size();
    const auto at = [&](std::size_t i, double z) {
        return Vec3{polygon[i % n].x, polygon[i % n].y, z};
    };
    // Edge e of the prism runs from a to b; a trim walks it forward or back.
    const auto trim = [&](BrepLoop& loop, std::uint64_t key, const Vec3& a, const Vec3& b,
                          bool back) {
        BrepTrim t;
        if (keys) t.edge = key;
        t.reversed = back ? 1 : 0;
        t.point_list = body.point_lists.size();
        body.point_lists.push_back({a, b});
        loop.trims.push_back(body.trims.size());
        body.trims.push_back(t);
    };
    const auto face = [&](const Surface& surface, BrepLoop loop) {
        body.surfaces.push_back(surface);
        body.faces.push_back({body.surfaces.size() - 1, {body.loops.size()}, 0});
        loop.kind = LoopKind::Outer;
        body.loops.push_back(std::move(loop));
    };
    for (std::size_t i = 0; i < n; ++i) {
        BrepLoop loop;
        trim(loop, i, at(i, 0), at(i + 1, 0), false);
        trim(loop, 2 * n + (i + 1) % n, at(i + 1, 0), at(i + 1, h), false);
        trim(loop, n + i, at(i, h), at(i + 1, h), true);
        trim(loop, 2 * n + i, at(i, 0), at(i, h), true);
        const Vec3 along = at(i + 1, 0) - at(i, 0);
        face(testing::plane_surface(at(i, 0), along / length(along), {0, 0, 1}), std::move(loop));
    }
    BrepLoop bottom, top;
    for (std::size_t k = n; k > 0; --k) trim(bottom, k - 1, at(k - 1, 0), at(k, 0), true);
    for (std::size_t i = 0; i < n; ++i) trim(top, n + i, at(i, h), at(i + 1, h), false);
    face(testing::plane_surface({0, 0, 0}, {0, 1, 0}, {1, 0, 0}), std::move(bottom));
    face(testing::plane_surface({0, 0, h}, {1, 0, 0}, {0, 1, 0}), std::move(top));
    return body;
}

// Faces that lie on each other keep their triangles in the body: two boxes of one body that
// share a side (as an element's touching solids merge into one body), and a prism whose
// profile runs out along a side and back (a fin: the side that comes back lies on half of the
// side that went out). Each face meshes in the body as it does alone.
TEST(FaceMesherTest, FacesLyingOnEachOtherKeepTheirTriangles) {
    TrimmedBrep touching = testing::box_body({0, 0, 0}, {1, 1, 1});
    testing::append_box(touching, {1, 0, 0}, {2, 1, 1}, {.key_base = 100});
    const std::vector<Point2> fin{{0, 0}, {5, 0}, {5, 5}, {5, 2.5}, {0, 2.5}};
    struct Case {
        const char* name;
        TrimmedBrep body;
        double area;
    };
    Case cases[] = {{"touching boxes", std::move(touching), 12.0},
                    {"fin with keys", prism_body(fin, 3.0, true), 2 * 12.5 + 3.0 * 20},
                    {"fin without keys", prism_body(fin, 3.0, false), 2 * 12.5 + 3.0 * 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BrepMesh whole = mesh_brep_default_filler(c.body, 0.01, 0.0);
        ASSERT_EQ(whole.face_triangle_counts.size(), c.body.faces.size());
        for (std::size_t f = 0; f < c.body.faces.size(); ++f) {
            TrimmedBrep one = trimmed_brep_clone(c.body);
            one.faces = {c.body.faces[f]};
            const BrepMesh alone = mesh_brep_default_filler(one, 0.01, 0.0);
            EXPECT_GT(alone.mesh.indices.size(), 0u) << f;
            EXPECT_GT(whole.face_triangle_counts[f], 0u) << f;
        }
        EXPECT_NEAR(mesh_area(whole.mesh), c.area, 1e-9);
    }
}

TEST(FaceMesherTest, InsideOutBoxIsTurnedAndOpenBoxIsNot) {
    TrimmedBrep body = testing::box_body({0, 0, 0}, {1, 1, 1});
    for (BrepFace& f : body.faces) f.reversed = 1;
    BrepMesh m = mesh_trimmed_brep_with(body, {.tolerance = 0.01});
    EXPECT_NEAR(mesh_volume(m.mesh), 1.0, 1e-12);
    // Without keys the body is not known to be closed: its negative volume stays.
    TrimmedBrep open = testing::box_body({0, 0, 0}, {1, 1, 1}, {.keys = false});
    for (BrepFace& f : open.faces) f.reversed = 1;
    EXPECT_NEAR(mesh_volume(mesh_trimmed_brep_with(open, {.tolerance = 0.01}).mesh), -1.0, 1e-12);
}

// A pole's edge is used by one face only, yet it closes the body: it has no space curve and
// stays at the pole. An edge that one face alone uses along the equator opens it.
TEST(FaceMesherTest, PoleEdgesDoNotOpenABody) {
    const TrimmedBrep sphere = testing::hemispheres_body(2.0);
    EXPECT_TRUE(brep_is_closed_body(sphere));
    TrimmedBrep upper = sphere;
    upper.faces.pop_back();
    EXPECT_FALSE(brep_is_closed_body(upper));
    // With a space curve the lone edge is a real edge, whatever its ends.
    TrimmedBrep curved = sphere;
    curved.space_curves.push_back(Curve{Curve::Line{{0, 0, 2}, {0, 0, 2}}});
    curved.trims[2].space_curve = 0;
    EXPECT_FALSE(brep_is_closed_body(curved));
    // Walked ends that lie apart say the same.
    TrimmedBrep apart = sphere;
    apart.trim_ends[2] = {{0, 0, 2}, {0, 0.5, 2}};
    EXPECT_FALSE(brep_is_closed_body(apart));

    const double volume = 4.0 / 3.0 * kPi * 8.0;
    struct Case {
        const char* what;
        std::uint8_t upper_reversed, lower_reversed;
    };
    const Case cases[] = {{"outward", 0, 0}, {"upper hemisphere inward", 1, 0},
                          {"lower hemisphere inward", 0, 1}, {"inside out", 1, 1}};
    for (const Case& c : cases) {
        TrimmedBrep body = sphere;
        body.faces[0].reversed = c.upper_reversed;
        body.faces[1].reversed = c.lower_reversed;
        BrepMesh m = mesh_trimmed_brep_with(body, {.tolerance = 0.01});
        EXPECT_NEAR(mesh_volume(m.mesh), volume, volume * 0.01) << c.what;
        mesh_weld(m.mesh, 0.0);
        EXPECT_EQ(mesh_is_closed_oriented(m.mesh), 0u) << c.what;
    }
}

// The same on a file's sphere, whose pole edges carry the file's tolerance and walked ends:
// closed, and turned outward when its face is flagged the wrong way.
TEST(FaceMesherCorpusTest, FileSphereIsClosed) {
    namespace bft = brep_file::testing;
    const auto path = bft::brep_corpus_dir() / "occt-data/IR2_sphere2_20.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << path;
    const auto bodies = bft::brep_text_bodies(bft::read_file_bytes(path));
    ASSERT_EQ(bodies.size(), 1u);
    TrimmedBrep body = trimmed_brep_clone(*bodies[0]);
    ASSERT_TRUE(brep_is_closed_body(body));
    const double volume = mesh_volume(mesh_trimmed_brep_with(body, {.tolerance = 0.1}).mesh);
    EXPECT_GT(volume, 0.0);
    for (BrepFace& f : body.faces) f.reversed ^= 1;
    EXPECT_DOUBLE_EQ(mesh_volume(mesh_trimmed_brep_with(body, {.tolerance = 0.1}).mesh), volume);
}

// Files' single faces, each meshed whole with every vertex on a FEM node: a closed one-edge
// hole on a cylinder whose outer loop runs along a rim over a second period and back is meshed
// as a hole; a planar face whose two arcs run 0.056 apart, so that their chords cross at the
// reader's tolerance, keeps the strip between them once the arcs are sampled finer.
TEST(FaceMesherCorpusTest, HolesAndThinStripsMeshWhole) {
    namespace bft = brep_file::testing;
    for (const char* file : {"occt-data/bug25586_circle_extrusion.brep",
                             "occt-data/bug25586_cylindrical_with_circle_hole.brep",
                             "occt-data/OCC19.brep"}) {
        const auto path = bft::brep_corpus_dir() / file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << path;
        const auto bodies = bft::brep_text_bodies(bft::read_file_bytes(path));
        ASSERT_EQ(bodies.size(), 1u) << file;
        const TrimmedBrep& body = *bodies[0];
        const double tol = brep_characteristic_size(body) / 217;
        const BrepMesh m = mesh_trimmed_brep_with(body, {.tolerance = tol});
        for (const FaceMeshDiagnostic& d : m.diagnostics)
            EXPECT_EQ(d.cause.find("not meshed"), std::string::npos) << file << ": " << d.cause;
        const auto fem = fem_mesh_default(body, Transform::identity(), {tol, 0.0});
        ASSERT_TRUE(fem) << file;
        for (std::size_t v = 0; v < fem->vertex_nodes.size(); ++v) {
            if (!fem->vertex_points[v]) continue;
            EXPECT_NE(fem->vertex_nodes[v], kFemNoNode) << file << " " << v;
        }
    }
}

// A face wound inward on a closed body is turned to agree with its five neighbours, which
// share at least three mesh edges with it; with edges in one segment each there is too little
// evidence and the face stays as it is.
TEST(FaceMesherTest, ClosedBodyFacesAgree) {
    TrimmedBrep body = testing::box_body({0, 0, 0}, {1, 1, 1});
    body.faces[2].reversed = 1;
    // The sized entry splits the edges to its size; at 0.02 each face has some thousands of
    // edges, which the orientation sorts by counting passes.
    for (const double size : {0.2, 0.02}) {
        SCOPED_TRACE(size);
        auto fine = mesh_trimmed_brep_sized(body, 0.01, size);
        ASSERT_TRUE(fine.has_value());
        EXPECT_NEAR(mesh_volume(fine->mesh), 1.0, 1e-12);
        mesh_weld(fine->mesh, 0.0);
        EXPECT_EQ(mesh_is_closed_oriented(fine->mesh), 0u);
    }
    BrepMesh coarse = mesh_trimmed_brep_with(body, {.tolerance = 0.01});
    mesh_weld(coarse.mesh, 0.0);
    EXPECT_NE(mesh_is_closed_oriented(coarse.mesh), 0u);
}

// Small fillets on surfaces of revolution: a quarter arc turned about an axis far from it (a
// thin torus-like band) or near it, over part of a turn and a full one, its loop given as
// parameter curves or as point lists only. Every triangle keeps its chord tolerance and every
// vertex normal follows the surface.
TEST(FaceMesherTest, RevolutionFilletsStayOnTheirSurface) {
    struct Case {
        double axis_distance, radius, turn;
        bool pcurves;
    };
    const Case cases[] = {
        {0.3, 0.0125, kPi / 2, true},
        {0.3, 0.0125, 2 * kPi, false},
        {5.0, 0.0125, kPi / 16, false},
        {5.0, 0.5, 2 * kPi, true},
    };
    for (const Case& c : cases) {
        Frame arc;  // the arc from the axis's side up to its top, in the plane y = 0
        arc.origin = {c.axis_distance, 0, 0};
        arc.x_axis = {-1, 0, 0};
        arc.y_axis = {0, 0, 1};
        arc.z_axis = {0, 1, 0};
        Surface::Revolution rev;
        rev.profile = Curve{Curve::Circle{c.radius, 0, kPi / 2, arc}};
        rev.angles = {0, c.turn};
        TrimmedBrep body;
        body.surfaces.push_back(Surface{rev});
        const Surface& surface = *body.surfaces[0];
        BrepFace face;
        face.surface = 0;
        BrepLoop loop;
        loop.kind = LoopKind::Outer;
        const Point2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            const Point2 a = corners[i], b = corners[(i + 1) % 4];
            BrepTrim t;
            t.t1 = 1;
            if (c.pcurves) {
                t.pcurve = body.pcurves.size();
                body.pcurves.push_back(Curve{Curve::Line{{a.x, a.y, 0}, {b.x, b.y, 0}}});
            } else {
                std::vector<Vec3> points;
                for (int k = 0; k <= 40; ++k) {
                    const Point2 q = a + (b - a) * (k / 40.0);
                    points.push_back(surface_point(surface, q.x, q.y));
                }
                t.point_list = body.point_lists.size();
                body.point_lists.push_back(std::move(points));
            }
            loop.trims.push_back(body.trims.size());
            body.trims.push_back(t);
        }
        face.loops.push_back(0);
        body.loops.push_back(std::move(loop));
        body.faces.push_back(face);
        const std::string where = fmt::format("axis at {} radius {} turn {} {}", c.axis_distance,
                                              c.radius, c.turn, c.pcurves ? "pcurves" : "points");
        for (const double tol : {c.radius / 20, c.radius / 100}) {
            const BrepFacesMesh m = mesh_trimmed_brep_faces(body, {.tolerance = tol});
            ASSERT_GT(m.face_triangle_counts.at(0), 0u) << where;
            const auto dev = testing::body_face_deviations(body, m.mesh, m.face_triangle_counts);
            EXPECT_LE(dev[0], tol) << where << " at " << tol;
            ASSERT_EQ(m.mesh.normals.size(), m.mesh.positions.size()) << where;
            double worst = 1;
            for (std::size_t v = 0; v < m.mesh.positions.size(); ++v) {
                const Point2 uv = surface_uv_of_point(surface, m.mesh.positions[v], std::nullopt);
                const Vec3 n = surface_normal(surface, uv.x, uv.y);
                worst = std::min(worst, std::abs(dot(n, m.mesh.normals[v])));
            }
            EXPECT_GT(worst, std::cos(5 * kPi / 180)) << where << " at " << tol;
        }
    }
}

// Narrow strips on a unit cylinder, along its axis or slanted round it, a whole turn or less:
// the long triangles across a strip keep their edge midpoints within the chord tolerance at
// every tolerance.
TEST(FaceMesherTest, CylinderSliversKeepTheirTolerance) {
    for (const double turn : {2 * kPi, 1.0}) {
        for (const double width : {0.01, 0.2}) {
            for (const double rise : {0.0, 3.0}) {
                TrimmedBrep body;
                body.surfaces.push_back(Surface{Surface::Cylinder{Frame{}, 1.0}});
                BrepFace face;
                face.surface = 0;
                BrepLoop loop;
                loop.kind = LoopKind::Outer;
                const Point2 corners[4] = {{0, 0}, {turn, rise}, {turn, rise + width}, {0, width}};
                for (int i = 0; i < 4; ++i) {
                    const Point2 a = corners[i], b = corners[(i + 1) % 4];
                    BrepTrim t;
                    t.pcurve = body.pcurves.size();
                    body.pcurves.push_back(Curve{Curve::Line{{a.x, a.y, 0}, {b.x, b.y, 0}}});
                    t.t1 = 1;
                    loop.trims.push_back(body.trims.size());
                    body.trims.push_back(t);
                }
                face.loops.push_back(0);
                body.loops.push_back(std::move(loop));
                body.faces.push_back(face);
                for (const double tol : {1e-2, 1e-4}) {
                    const BrepFacesMesh m = mesh_trimmed_brep_faces(body, {.tolerance = tol});
                    ASSERT_GT(m.face_triangle_counts.at(0), 0u);
                    const auto dev =
                        testing::body_face_deviations(body, m.mesh, m.face_triangle_counts);
                    EXPECT_LE(dev[0], tol) << "turn " << turn << " width " << width << " rise "
                                           << rise << " at " << tol;
                }
            }
        }
    }
}

// A rational spline cone whose first pole row is its apex and whose circles run along v: the
// face bounded by the base circle alone (its apex a vertex, no edge) is capped at the apex, so
// the mesh covers the cone instead of filling across the circle.
TEST(FaceMesherTest, RimRoundVIsCappedAtItsPole) {
    const double w = std::sqrt(0.5);
    NurbsSurface cone;
    cone.degree_u = 1;
    cone.degree_v = 2;
    cone.count_u = 2;
    cone.count_v = 9;
    cone.knots_u = {0, 0, 1, 1};
    cone.knots_v = {-kPi, -kPi, -kPi, -kPi / 2, -kPi / 2, 0, 0, kPi / 2, kPi / 2, kPi, kPi, kPi};
    const Vec3 circle[9] = {{1, 0, 0},   {1, 1, 0},  {0, 1, 0},  {-1, 1, 0}, {-1, 0, 0},
                            {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 0, 0}};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 9; ++j) {
            cone.poles.push_back(i == 0 ? Vec3{0, 0, -2} : circle[j]);
            cone.weights.push_back(j % 2 == 0 ? 1.0 : w);
        }
    }
    TrimmedBrep body;
    body.surfaces.push_back(Surface{Surface::Nurbs{cone}});
    body.pcurves.push_back(Curve{Curve::Line{{1, -kPi, 0}, {1, kPi, 0}}});
    BrepTrim rim;
    rim.pcurve = 0;
    rim.t1 = 1;
    body.trims.push_back(rim);
    BrepLoop loop;
    loop.kind = LoopKind::Outer;
    loop.trims = {0};
    body.loops.push_back(loop);
    BrepFace face;
    face.surface = 0;
    face.loops = {0};
    body.faces.push_back(face);
    const double tol = 2.0 / 217;
    const BrepFacesMesh m = mesh_trimmed_brep_faces(body, {.tolerance = tol});
    ASSERT_GT(m.face_triangle_counts.at(0), 0u);
    EXPECT_LE(testing::body_face_deviations(body, m.mesh, m.face_triangle_counts)[0], tol);
    // The exact area is pi r l; an inscribed mesh falls short by about the tolerance over r.
    EXPECT_NEAR(mesh_area(m.mesh), kPi * std::sqrt(5.0), 0.02 * kPi * std::sqrt(5.0));
}

TEST(FaceMesherTest, SizedEntryRefusesBadMaxSize) {
    const TrimmedBrep body = testing::box_body({0, 0, 0}, {1, 1, 1});
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> bad[] = {
        {-1.0, "max_size must be finite and >= 0, got -1"},
        {inf, "max_size must be finite and >= 0, got inf"},
        {std::nan(""), "max_size must be finite and >= 0, got NaN"},
    };
    for (const auto& [v, text] : bad) {
        const auto r = mesh_trimmed_brep_sized(body, 0.01, v);
        ASSERT_FALSE(r.has_value()) << v;
        EXPECT_EQ(r.error(), text);
    }
    for (const double ok : {0.0, -0.0, 0.25}) {
        const auto r = mesh_trimmed_brep_sized(body, 0.01, ok);
        ASSERT_TRUE(r.has_value()) << ok;
        EXPECT_NEAR(mesh_volume(r->mesh), 1.0, 1e-12);
        if (ok > 0) {
            // The size bounds the triangles' edges (with the filler's diagonal allowance) and
            // every point of the mesh names the edges it lies on.
            for (std::size_t t = 0; t < r->mesh.indices.size() / 3; ++t) {
                const auto p = mesh_triangle(r->mesh, t);
                for (int e = 0; e < 3; ++e) EXPECT_LE(length(p[e] - p[(e + 1) % 3]), ok * 1.5);
            }
            EXPECT_FALSE(r->fem_table.empty());
        }
    }
}

// A part of n vertices (n >= 3) at its own place, fanned from its first vertex.
Mesh join_part(std::size_t n, double at, bool uvs, std::uint8_t uv_tag, std::size_t colours) {
    Mesh m;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = static_cast<double>(i);
        m.positions.push_back({at + a, at * a, 1.0});
        m.normals.push_back({0, 0, at});
        if (uvs) m.uvs.push_back({a, at});
    }
    for (std::size_t i = 0; i < colours; ++i)
        m.colors.push_back({0.5f, static_cast<float>(at), 0.25f, 1.0f});
    for (std::uint32_t i = 1; i + 1 < n; ++i) m.indices.insert(m.indices.end(), {0u, i, i + 1});
    m.uv_tag = uv_tag;
    return m;
}

// The body's mesh is joined from its faces' meshes at once: it must be what appending them in
// turn gives, list for list, with the colour padding and the uv tag of the appends.
TEST(FaceMesherTest, JoinedMeshesMatchAppendsInTurn) {
    struct Case {
        const char* name;
        std::vector<Mesh> parts;
    };
    const Case cases[] = {
        {"none", {}},
        {"one", {join_part(4, 1, true, 2, 0)}},
        {"offsets",
         {join_part(3, 1, false, 0, 0), join_part(5, 2, false, 0, 0),
          join_part(4, 3, false, 0, 0)}},
        {"uvs in some: the last tag with uvs",
         {join_part(3, 1, true, 1, 0), join_part(4, 2, true, 3, 0), join_part(3, 3, false, 5, 0)}},
        {"colours in the middle only",
         {join_part(3, 1, false, 0, 0), join_part(4, 2, false, 0, 4),
          join_part(5, 3, false, 0, 0)}},
        {"a colour list longer than its positions",
         {join_part(3, 1, false, 0, 0), join_part(3, 2, false, 0, 7),
          join_part(4, 3, false, 0, 0)}},
        {"a colour list longer than its positions, last",
         {join_part(3, 1, false, 0, 2), join_part(3, 2, false, 0, 7)}},
        {"colours on an empty part first",
         {Mesh{{}, {}, {}, {kWhite}, {}, 0}, Mesh{}, join_part(3, 1, false, 0, 0)}},
    };
    for (const Case& c : cases) {
        Mesh appended;
        for (const Mesh& m : c.parts) mesh_append(appended, m);
        std::vector<Mesh> parts = c.parts;
        const Mesh joined = join_meshes(parts);
        EXPECT_EQ(joined, appended) << c.name;
        EXPECT_EQ(joined.positions.capacity(), joined.positions.size()) << c.name;
        EXPECT_EQ(joined.normals.capacity(), joined.normals.size()) << c.name;
        EXPECT_EQ(joined.indices.capacity(), joined.indices.size()) << c.name;
        for (const Mesh& m : parts) {
            EXPECT_TRUE(m.positions.empty() && m.normals.empty() && m.uvs.empty() &&
                        m.colors.empty() && m.indices.empty())
                << c.name;
        }
    }
}

// A caller may free each face's surface as soon as the mesher hands the face back: every face
// comes back once, in turn, and the mesh is the one made with every surface held to the end
// (a surface read after its face came back is a use after free under the sanitizers).
TEST(FaceMesherTest, FacesHandedBackInTurnMeshAsHeld) {
    const std::pair<const char*, TrimmedBrep> bodies[] = {
        {"box", testing::box_body({0, 0, 0}, {1, 2, 3})},
        {"hemispheres", testing::hemispheres_body(1.5)},
    };
    for (const auto& [name, body] : bodies) {
        const std::unique_ptr<FaceJobSet> held = prepare_face_jobs(body);
        const FaceMeshResult whole = face_mesher(held->faces, {.tolerance = 0.01}, {});
        const std::unique_ptr<FaceJobSet> freed = prepare_face_jobs(body);
        std::vector<std::size_t> order;
        FaceMeshOptions options;
        options.release_face = [&](std::size_t f) {
            order.push_back(f);
            freed->faces[f].surface = nullptr;
            freed->views[f].reset();
        };
        const FaceMeshResult r = face_mesher(freed->faces, {.tolerance = 0.01}, options);
        std::vector<std::size_t> expected(freed->faces.size());
        for (std::size_t f = 0; f < expected.size(); ++f) expected[f] = f;
        EXPECT_EQ(order, expected) << name;
        EXPECT_FALSE(r.mesh.indices.empty()) << name;
        EXPECT_EQ(r.mesh, whole.mesh) << name;
        EXPECT_EQ(r.face_triangles, whole.face_triangles) << name;
    }
}

TEST(FaceMesherTest, PieceRatios) {
    const Surface flat = testing::plane_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const PlainFaceSurface plane(flat);
    // The plane's domain is unbounded: the area ratio is 0 and only thinness decides.
    struct Case {
        std::vector<Point2> ring;
        double thick;
    };
    const Case cases[] = {
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.0},
        {{{0, 0}, {4, 0}, {4, 1}, {0, 1}}, 0.25},
        {{{0, 0}, {1, 0}, {2, 1e-9}}, 0.0},
        {{{3, 3}}, 0.0},
    };
    for (const Case& c : cases) {
        const auto [area, thick] = piece_ratios(plane, c.ring);
        EXPECT_NEAR(thick, c.thick, 1e-6) << c.ring.size();
    }
}

// Two ring points 1e-4 apart on a piece 200 long, under its weld distance of 2e-4: the
// neighbour faces keep both, so the piece must too, while an inner vertex as near to a ring
// point still joins it.
TEST(FaceMesherTest, PieceWeldKeepsRingPointsApart) {
    const Vec3 up{0, 0, 1};
    const Vec3 a{0, -50, 0}, p{100, 0, 0}, c{0, 50, 0}, q{100, 1e-4, 0}, b{200, 50, 0};
    const Vec3 c_near{5e-5, 50, 0};
    Mesh m;
    for (const Vec3& x : {a, p, c, q, b, c_near}) {
        m.positions.push_back(x);
        m.normals.push_back(up);
    }
    m.indices = {0, 1, 2, 3, 4, 5};
    WeldedPoints ring;
    for (const Vec3& x : {a, p, c, q, b}) ring.insert(point_bits(x));

    Mesh plain = m;
    finish_piece(plain, false);
    EXPECT_EQ(plain.positions.size(), 4u);

    finish_piece(m, false, &ring);
    ASSERT_EQ(m.positions.size(), 5u);
    for (const Vec3& x : {a, p, c, q, b}) {
        EXPECT_NE(std::find_if(m.positions.begin(), m.positions.end(),
                               [&](const Vec3& y) { return point_bits(y) == point_bits(x); }),
                  m.positions.end());
    }
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 2}));
}

// A strip of four triangles in two sheets joined at one vertex: the sheet drawn clockwise
// against its normals is turned, the other kept.
TEST(FaceMesherTest, WindingCheckTurnsSheetsOneByOne) {
    Mesh m;
    const Vec3 up{0, 0, 1};
    const Vec3 pts[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                        {2, 1, 0}, {3, 1, 0}, {3, 2, 0}, {2, 2, 0}};
    const std::vector<std::uint32_t> kept{0, 1, 2, 0, 2, 3};
    for (const Vec3& p : pts) {
        m.positions.push_back(p);
        m.normals.push_back(up);
    }
    m.indices = {0, 1, 2, 0, 2, 3,   // counter-clockwise
                 2, 6, 5, 2, 7, 6};  // clockwise, meets the first sheet at vertex 2 only
    finish_piece(m, false);
    // Every triangle now faces up; the first sheet is untouched.
    EXPECT_EQ(std::vector<std::uint32_t>(m.indices.begin(), m.indices.begin() + 6), kept);
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
        const auto p = mesh_triangle(m, t);
        EXPECT_GT(cross(p[1] - p[0], p[2] - p[0]).z, 0) << t;
    }
    // A reversed face flips once and is then kept as it is.
    Mesh r;
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}) {
        r.positions.push_back(p);
        r.normals.push_back(up);
    }
    r.indices = {0, 1, 2};
    finish_piece(r, true);
    EXPECT_EQ(r.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(r.normals[0].z, -1.0);
}

TEST(FaceMesherTest, TraceValueFormats) {
    const std::pair<double, const char*> debug[] = {
        {1.0, "1.0"}, {0.011, "0.011"}, {1e-10, "1e-10"}, {1.5e16, "1.5e16"},
        {0.5, "0.5"}, {1e-4, "0.0001"}, {-2.5e-7, "-2.5e-7"}, {0.0, "0.0"}};
    for (const auto& [x, text] : debug) EXPECT_EQ(fmt_debug(x), text) << x;
    EXPECT_EQ(fmt_plain(0.25), "0.25");
    EXPECT_EQ(fmt_plain(1.0), "1");
    EXPECT_EQ(fmt_plain(1e20), "100000000000000000000");
    const std::vector<std::uint64_t> sizes{12, 6};
    EXPECT_EQ(fmt_debug_list(sizes), "[12, 6]");
    EXPECT_EQ(fmt_debug_list(std::vector<double>{}), "[]");
    EXPECT_EQ(fmt_debug_list(std::vector<std::string>{"+1.00"}), "[\"+1.00\"]");
}

TEST(FaceMesherTest, TraceSelection) {
    EXPECT_TRUE(parse_meshdbg_selection("ALL").all);
    EXPECT_EQ(parse_meshdbg_selection("3, 7,x,12").faces,
              (std::vector<std::uint64_t>{3, 7, 12}));
    EXPECT_FALSE(parse_meshdbg_selection("").on());
    // The current face is per thread and cleared after a meshing call.
    const TrimmedBrep body = testing::box_body({0, 0, 0}, {1, 1, 1});
    (void)mesh_trimmed_brep_with(body, {.tolerance = 0.01});
    EXPECT_FALSE(meshing_face().has_value());
}

TEST(FaceMesherTest, InteriorAndPeriodicStations) {
    EXPECT_EQ(interior_stations(std::vector<double>{0.5, 0.0, 1.0, 0.2}, 0, 1),
              (std::vector<double>{0, 0.5, 0.2, 1}));
    EXPECT_EQ(interior_stations(std::vector<double>{1e-10, 0.5, 1 - 1e-10}, 0, 1),
              (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(periodic_stations(std::vector<double>{0, 1, 2}, 0, 2, false, -5, 5),
              (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(periodic_stations(std::vector<double>{0, 1, 2}, 0, 2, true, -1.5, 2),
              (std::vector<double>{-2, -1, 0, 1, 2, 3, 4}));
}

// A nearly flat cone spans an annulus of radii 1 to 3 within v in [0, 2e-6]: thin in the
// parameters, not in space. It is meshed, not refused as degenerate; a face whose loops give
// no ring, and one refused as degenerate, are named in a diagnostic.
TEST(FaceMesherTest, ThinInParametersIsNotThinInSpace) {
    TrimmedBrep b;
    b.surfaces.push_back(Surface{Surface::Cone{Frame{}, 1.0, std::atan(1e6)}});
    const double h = 2e-6;
    testing::append_pcurve_face(b, 0,
                                {{{-kPi, 0, 0}, {kPi, 0, 0}},
                                 {{kPi, 0, 0}, {kPi, h, 0}},
                                 {{kPi, h, 0}, {-kPi, h, 0}},
                                 {{-kPi, h, 0}, {-kPi, 0, 0}}});
    const BrepMesh m = mesh_trimmed_brep_with(b, {.tolerance = 0.01});
    EXPECT_EQ(m.refused_pieces, 0u);
    EXPECT_NEAR(mesh_area(m.mesh), 8 * kPi, 8 * kPi * 0.01);

    // A loop of one trim whose parameter curve is missing samples into nothing.
    b.trims.push_back(BrepTrim{std::uint64_t{99}, std::nullopt, std::nullopt, std::nullopt, 0, 1, 0});
    b.loops.push_back(BrepLoop{{b.trims.size() - 1}, LoopKind::Outer});
    b.faces.push_back(BrepFace{0, {1}, 0});
    const BrepMesh two = mesh_trimmed_brep_with(b, {.tolerance = 0.01});
    ASSERT_EQ(two.face_triangle_counts.size(), 2u);
    EXPECT_EQ(two.face_triangle_counts[1], 0u);
    ASSERT_EQ(two.diagnostics.size(), 1u);
    EXPECT_EQ(two.diagnostics[0].face, 1u);

    // A ring that runs along v = 0 and back encloses nothing anywhere: refused, and named.
    TrimmedBrep flat;
    flat.surfaces = b.surfaces;
    testing::append_pcurve_face(flat, 0, {{{-1, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {-1, 0, 0}}});
    const BrepMesh none = mesh_trimmed_brep_with(flat, {.tolerance = 0.01});
    EXPECT_TRUE(none.mesh.indices.empty());
    ASSERT_EQ(none.diagnostics.size(), 1u);
    EXPECT_NE(none.diagnostics[0].cause.find("degenerate"), std::string::npos)
        << none.diagnostics[0].cause;
}

namespace {

// A box of the given side and a patch of a unit sphere within the four corners (in the
// sphere's parameters, in turn) as one more face.
TrimmedBrep box_with_sphere_patch(double box, const std::array<Point2, 4>& uv) {
    TrimmedBrep body = testing::box_body({0, 0, 0}, {box, box, box}, {.point_lists = false});
    body.surfaces.push_back(Surface{Surface::Sphere{Frame{}, 1.0}});
    BrepLoop loop;
    loop.kind = LoopKind::Outer;
    for (int k = 0; k < 4; ++k) {
        BrepTrim trim;
        trim.pcurve = body.pcurves.size();
        body.pcurves.push_back(
            Curve{Curve::Line{{uv[k].x, uv[k].y, 0}, {uv[(k + 1) % 4].x, uv[(k + 1) % 4].y, 0}}});
        trim.t0 = 0.0;
        trim.t1 = 1.0;
        loop.trims.push_back(body.trims.size());
        body.trims.push_back(trim);
    }
    body.faces.push_back(BrepFace{body.surfaces.size() - 1, {body.loops.size()}, 0});
    body.loops.push_back(std::move(loop));
    return body;
}

std::vector<std::uint64_t> faces_told(const BrepMesh& m, const std::string& cause) {
    std::vector<std::uint64_t> faces;
    for (const FaceMeshDiagnostic& d : m.diagnostics) {
        if (d.cause.find(cause) != std::string::npos) faces.push_back(d.face);
    }
    return faces;
}

}  // namespace

// A small square patch of a unit sphere at a tolerance whose stations over the whole sphere
// reach 2,000 per direction: the grid is thinned to the node cap, and the face says so, as it
// says once that its station lists stopped at their cap.
TEST(FaceMesherTest, GridNodeCapIsAFaceDiagnostic) {
    const TrimmedBrep body = box_with_sphere_patch(1.0, {{{0, 0}, {0.1, 0}, {0.1, 0.1}, {0, 0.1}}});
    const std::size_t sphere_face = body.faces.size() - 1;
    const auto caps_of = faces_told;
    const BrepMesh fine = mesh_trimmed_brep_with(body, {.tolerance = 1e-7});
    EXPECT_EQ(caps_of(fine, "grid node cap"), std::vector<std::uint64_t>{sphere_face});
    EXPECT_EQ(caps_of(fine, kStationCapsCause), std::vector<std::uint64_t>{sphere_face});
    EXPECT_GT(fine.face_triangle_counts.at(sphere_face), 0u);
    for (const FaceMeshDiagnostic& d : fine.diagnostics) {
        if (d.face != sphere_face || d.cause == kStationCapsCause) continue;
        // The count is the grid's before thinning: about 2,000 stations each way.
        const std::string head = "station grid of ";
        const std::string tail = " nodes thinned to about 500,000 (the grid node cap)";
        ASSERT_EQ(d.cause.rfind(head, 0), 0u) << d.cause;
        ASSERT_GT(d.cause.size(), head.size() + tail.size()) << d.cause;
        EXPECT_EQ(d.cause.substr(d.cause.size() - tail.size()), tail);
        const double nodes = std::stod(d.cause.substr(head.size()));
        EXPECT_GE(nodes, 4e6);
        EXPECT_LE(nodes, 4.1e6);
    }
    const BrepMesh coarse = mesh_trimmed_brep_with(body, {.tolerance = 1e-3});
    EXPECT_TRUE(caps_of(coarse, "grid node cap").empty());
    EXPECT_TRUE(caps_of(coarse, kStationCapsCause).empty());
}

namespace {

// A flat bicubic patch over the unit square, its one pole at (1, 1) lifted to `lift` above
// the plane: the boundary stays in the plane while the inside bulges about lift / 5 out.
TrimmedBrep lifted_patch(double lift) {
    TrimmedBrep body;
    NurbsSurface s;
    s.degree_u = s.degree_v = 3;
    s.count_u = s.count_v = 4;
    s.knots_u = s.knots_v = {0, 0, 0, 0, 1, 1, 1, 1};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) s.poles.push_back({i / 3.0, j / 3.0, 0.0});
    s.poles[5].z = lift;
    s.weights.assign(16, 1.0);
    body.surfaces.push_back(Surface{Surface::Nurbs{std::move(s)}});
    testing::append_pcurve_face(body, 0,
                                {{{0, 0, 0}, {1, 0, 0}},
                                 {{1, 0, 0}, {1, 1, 0}},
                                 {{1, 1, 0}, {0, 1, 0}},
                                 {{0, 1, 0}, {0, 0, 0}}});
    return body;
}

}  // namespace

// A face whose surface runs far off its boundary, meshed at a tolerance a fiftieth of the
// boundary's span, on either route: its grid holds the node cap that the span sets (about
// 35,000 nodes) in place of the body's 500,000, and says so; lifted a little, the same face keeps
// its whole grid. And a face far past the box its file stores for the body is told and passed over,
// while the same body without the box meshes whole.
TEST(FaceMesherTest, AFaceThatRunsFarOffItsBoundaryKeepsToItsOwnSize) {
    for (const bool filler_only : {false, true}) {
        const BrepMesh far = mesh_trimmed_brep_with(
            lifted_patch(1e5), {.tolerance = 2e-2, .filler_only = filler_only});
        ASSERT_EQ(far.face_triangle_counts.size(), 1u);
        EXPECT_GT(far.face_triangle_counts[0], 0u) << filler_only;
        EXPECT_LE(far.face_triangle_counts[0], 75000u) << filler_only;
        EXPECT_EQ(faces_told(far, "the node cap of a face that spans"),
                  std::vector<std::uint64_t>{0})
            << filler_only;
        for (const Vec3& p : far.mesh.positions) ASSERT_TRUE(is_finite(p));
        const BrepMesh near = mesh_trimmed_brep_with(
            lifted_patch(0.5), {.tolerance = 2e-2, .filler_only = filler_only});
        EXPECT_TRUE(near.diagnostics.empty()) << filler_only;
        EXPECT_GT(near.face_triangle_counts.at(0), 0u) << filler_only;
    }
    TrimmedBrep body = testing::hemispheres_body(1.5);
    const BrepMesh whole = mesh_trimmed_brep_with(body, {.tolerance = 0.01});
    EXPECT_TRUE(whole.diagnostics.empty());
    body.bounds = BrepBounds{{0, 0, 0}, {0.01, 0.01, 0.01}};
    const BrepMesh off = mesh_trimmed_brep_with(body, {.tolerance = 0.01});
    EXPECT_TRUE(off.mesh.indices.empty());
    EXPECT_EQ(faces_told(off, "more than 100 times the body's box in the file"),
              (std::vector<std::uint64_t>{0, 1}));
}

// The filler's own stations over the box of a band across the sphere, 3 by 2 radians, at
// 1e-6 are 2,000 each way: thinned to the node cap as the grid's are, with the same text, so
// that the stations inside the band (each a surface point, a rim fold check and a vertex of
// the fill) are a fortieth of the cap, not of four million.
TEST(FaceMesherTest, FillerStationsAreThinnedToTheNodeCap) {
    const TrimmedBrep body =
        box_with_sphere_patch(0.1, {{{0, -1}, {3, 0.95}, {3, 1}, {0, -0.95}}});
    const std::size_t sphere_face = body.faces.size() - 1;
    const BrepMesh fine = mesh_trimmed_brep_with(body, {.tolerance = 1e-6, .filler_only = true});
    EXPECT_EQ(faces_told(fine, "grid node cap"), std::vector<std::uint64_t>{sphere_face});
    const std::uint64_t made = fine.face_triangle_counts.at(sphere_face);
    EXPECT_GT(made, kGridNodeCap / 40);
    EXPECT_LT(made, kGridNodeCap / 10);
    const BrepMesh coarse = mesh_trimmed_brep_with(body, {.tolerance = 1e-4, .filler_only = true});
    EXPECT_TRUE(faces_told(coarse, "grid node cap").empty());
    EXPECT_GT(coarse.face_triangle_counts.at(sphere_face), 0u);
}

// Two squares joined by a bridge that the ring runs there and back: cut at the bridge between
// welded-in points into two pieces (the ring cut off second first); a hole goes to the square
// that holds it; without welded-in points nothing is cut.
TEST(FaceMesherTest, SlitsSplitPieces) {
    const std::vector<Point2> ring{{0, 0}, {1, 0},   {1, 0.5}, {2, 0.5}, {2, 0}, {3, 0},
                                   {3, 1}, {2, 1},   {2, 0.5}, {1, 0.5}, {1, 1}, {0, 1}};
    FacePiece piece;
    piece.outer = ring;
    for (const Point2& q : ring) piece.outer_points.push_back({q.x, q.y, 0});
    piece.holes.push_back({{2.4, 0.4}, {2.4, 0.6}, {2.6, 0.6}});
    piece.hole_points.push_back({{2.4, 0.4, 0}, {2.4, 0.6, 0}, {2.6, 0.6, 0}});
    WeldedPoints welded{point_bits({1, 0.5, 0}), point_bits({2, 0.5, 0})};
    const auto cut = split_piece_at_slits(piece, {}, welded);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].outer, (std::vector<Point2>{{1, 0.5}, {1, 1}, {0, 1}, {0, 0}, {1, 0}}));
    EXPECT_EQ(cut[1].outer, (std::vector<Point2>{{2, 0.5}, {2, 0}, {3, 0}, {3, 1}, {2, 1}}));
    EXPECT_TRUE(cut[0].holes.empty());
    EXPECT_EQ(cut[1].holes.size(), 1u);
    EXPECT_EQ(split_piece_at_slits(piece, {}, {}).size(), 1u);
    EXPECT_EQ(uv_principal_extents(std::vector<Point2>{{0, 0}, {4, 0}, {4, 1}, {0, 1}}),
              (std::pair<double, double>{1, 4}));
}

// ---- the corpus against the peer kernel ----

namespace bf = brep_file;

struct Reference {
    double area = 0, volume = 0;
    int solids = 0;
    bool closed = false;
};

std::map<std::string, Reference> references() {
    std::map<std::string, Reference> out;
    std::ifstream in(std::string(QUILLMONT_TEST_DATA_DIR) + "/corpus_mass_properties.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string file;
        Reference r;
        int closed = 0, faces = 0;
        if (s >> file >> r.area >> r.volume >> r.solids >> closed >> faces) {
            r.closed = closed != 0;
            out[file] = r;
        }
    }
    return out;
}

struct FileMeasure {
    bool read = false;
    std::uint64_t bodies = 0;
    double area = 0, volume = 0, enclosed = 0;
    bool watertight = true;  // every body's mesh closed after the exact weld
    std::vector<std::string> silent;
    std::map<std::string, int> causes;  // diagnostics by their text up to the first colon
};

// Every body of a file meshed at the reader's rule (the largest side of the body's box over
// 217), the tolerance divided by `finer`.
FileMeasure measure_file(const std::string& file, double finer) {
    FileMeasure out;
    const std::string bytes = bf::testing::read_file_bytes(bf::testing::brep_corpus_dir() / file);
    auto text = bf::check_brep_text(bytes);
    if (!text) return out;
    auto document = bf::parse_brep_document(*text);
    if (!document) return out;
    auto nodes = bf::convert_body_nodes(*document);
    if (!nodes || nodes->bodies.empty()) return out;
    out.read = true;
    for (bf::BodyNode& node : nodes->bodies) {
        const TrimmedBrep& body = *node.body;
        const double side = brep_characteristic_size(body);
        const double tol = (side > 0 && std::isfinite(side) ? side / 217 : 0.01) / finer;
        BrepMesh m = mesh_trimmed_brep_with(body, {.tolerance = tol});
        ++out.bodies;
        out.area += mesh_area(m.mesh);
        // The peer's volume is its solids': a free shell beside them adds none, but must
        // enclose a positive volume of its own when it is closed.
        const double volume = mesh_volume(m.mesh);
        out.enclosed += volume;
        const bf::ShapeKind kind = document->shapes[nodes->nodes[node.node].shape].kind;
        if (kind == bf::ShapeKind::Solid || kind == bf::ShapeKind::CompSolid) out.volume += volume;
        Mesh welded = m.mesh;
        mesh_weld(welded, 0.0);
        if (welded.indices.empty() || mesh_is_closed_oriented(welded) != 0) out.watertight = false;
        for (const auto& d : m.diagnostics) ++out.causes[d.cause.substr(0, d.cause.find(':'))];
        // A face without triangles has a diagnostic naming it.
        for (std::size_t f = 0; f < body.faces.size(); ++f) {
            if (m.face_triangle_counts[f] != 0) continue;
            bool named = false;
            for (const auto& d : m.diagnostics) named = named || d.face == f;
            if (!named) out.silent.push_back(file + " face " + std::to_string(f));
        }
    }
    return out;
}

struct Shortfalls {
    bool area = false, volume = false, open = false;
};

Shortfalls shortfalls(const FileMeasure& m, const Reference& r) {
    Shortfalls s;
    s.area = r.area > 0 && !(std::fabs(m.area - r.area) <= 0.02 * r.area);
    s.volume = m.watertight && r.solids > 0 && r.volume > 0 &&
               !(std::fabs(m.volume - r.volume) <= 0.02 * r.volume);
    s.open = r.closed && (!m.watertight || !(m.enclosed > 0));
    return s;
}

// What still falls short at an eighth of the reader's tolerance, by file, with its cause.
// "a" area, "v" volume, "o" not watertight (or volume not positive).
struct Known {
    const char* file;
    const char* checks;
    const char* cause;
};
const Known kKnown[] = {
    // The peer's own values are unusable.
    {"occt-data/bug26558_s.brep", "ao",
     "a file parameter curve runs to 2e100 (zero width in u): the peer's area is 2e100, ours is "
     "0 with the face named as degenerate"},
    {"occt-data/cube_ellips.brep", "a", "the peer's area is 8e100"},
    {"occt-data/bug26609_z.brep", "ao", "the peer's area is 7e-12 for five faces"},
    {"occt-data/bug24220_A.brep", "v",
     "the peer's integration misses on the C0 B-spline outline: its length is 22.861 and it "
     "encloses 10.258 less a hole of 1.461 (sampled finely), so the plate is 8.797 x 4 = 35.19; "
     "ours 35.24, the peer's 36.50 (39.86 with its adaptive integration)"},
    {"occt-data/bug26965_mesh_hang.brep", "v",
     "the peer's Gauss integration of the periodic B-spline tube: 202.55; with its adaptive "
     "integration 195.88, which ours (194.5 at tol / 8) meets within 0.7%"},
    {"occt-data/bug28385_circ_face.brep", "a",
     "the face's one edge is an arc over 0.1 .. 2 pi - 0.1 closed by a vertex of tolerance 2.07: "
     "we mesh the disc the arc and the gap's chord bound (1254, the circle's 1257 less the "
     "segment), the peer's integration over the open wire gives 1097"},
    // The file's geometry, or ours in the reader.
    {"occt-data/bug27045_bean.brep", "ao",
     "two of the 19 faces lie on offset surfaces, which the core geometry does not carry: the "
     "reader leaves them out (skipped geometry names them), so the shell is open"},
    {"occt-data/BUC60930_splitshape.brep", "a",
     "edges 1 and 2 leave the surface (to x 29.927 where it ends at 30.480) while their "
     "parameter curves stay on v = 1: the flat filler takes the ring's space points and meshes "
     "the triangle between them (0.83); the peer integrates the parameter region (13.34)"},
    {"occt-data/bug25586_quasi_closed.brep", "a",
     "edge 4's parameter curve runs u 1..2 on a surface whose curve spans u 0..1 (its edge "
     "tolerance is 1.3e9): the reader holds the face at the range's edge (skipped geometry "
     "says so), the peer extends the curve"},
    {"occt-data/bug31562.brep", "a",
     "edge 14 runs the same way (vertex 12 to 10) in the wires of faces 0 and 1: face 0's wire "
     "does not chain, its ring jumps back along the edge and the face is meshed 596 against "
     "the peer's 400"},
    {"occt-data/compound.brep", "a",
     "a compsolid's shared face is one face of our body (its edges used three times, open); "
     "the peer counts it once per solid: area short by that face"},
    {"occt-data/compsol.brep", "a",
     "a compsolid's shared face is one face of our body (its edges used three times, open); "
     "the peer counts it once per solid: area short by that face"},
    {"occt-data/compsolid.brep", "a",
     "a compsolid's shared face is one face of our body (its edges used three times, open); "
     "the peer counts it once per solid: area short by that face (725 + 25), and the volume "
     "counts that face's flux once (1104 against the solids' 1062.5)"},
    {"occt-data/bug22288_b1_m.brep", "a",
     "the file's location scales by 0.1; our face spans 10 x 10, the peer's 1 x 1"},
    // Ours, in the meshing, with what the traces show.
    {"occt-data/bug25044_face12.brep", "a",
     "the ring has 3 points: the loop's edges are sampled at their ends only"},
    {"occt-data/bug25044_face19.brep", "a",
     "the same: the loop's line and arc come as point lists that the edge refinement leaves "
     "at 3 points in all, and the flat route meshes one triangle"},
    {"occt-data/buc60703f.brep", "v",
     "face 2, a sphere of revolution whose loop of 8 trims runs down a seam, round the bottom "
     "pole and up the other seam: its ring goes from (0, -1.388) straight to (2 pi, -1.479), "
     "leaving out the seam down to the pole and the pole edge, so the cap below is missing "
     "(68.03 at both tolerances against the peer's 69.12)"},
    {"occt-data/OCC23.brep", "o",
     "the helical edges leave the cylinder's seam vertex tangent to the cap circles and run "
     "up to 3.5e-5 beyond them (v 50.000035 against the circle's 50) for the first 0.05 rad: "
     "face 2's ring crosses itself there, the filler leaves one-triangle sheets, and 20 edges "
     "at the two vertices do not pair"},
    {"occt-data/DSE3.rle", "a",
     "a seam whose two parameter curves lie 0.38 apart in space (the keyed-edge list)"},
    {"occt-data/OCC21415-face_bad_meshed.brep", "a",
     "a vertex tolerance that spans its edge (the keyed-edge list); the face's rings disagree "
     "with its surface"},
};

// Every readable body meshes without a fault, every face without triangles is named in a
// diagnostic, and each file is checked against the peer kernel's exact area and volume and for
// watertightness. A file that falls short at the reader's tolerance is meshed again at an
// eighth of it: what then holds was the chord rule (an inscribed mesh loses area and volume of
// the order of the tolerance over the radius); what still falls short must be listed above
// with its cause. The lists are printed for the notes.
TEST(FaceMesherCorpusTest, BodiesMatchThePeerKernel) {
    const auto files = bf::testing::brep_corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << bf::testing::brep_corpus_dir();
    const auto refs = references();
    ASSERT_FALSE(refs.empty()) << "missing tests/data/corpus_mass_properties.txt";
    std::map<std::string, const Known*> known;
    for (const Known& k : kKnown) known[k.file] = &k;
    std::vector<std::string> chord_rule, listed, unlisted, silent;
    std::map<std::string, int> causes;
    std::uint64_t bodies = 0;
    std::size_t at_rule[3] = {0, 0, 0};
    for (const std::string& file : files) {
        const FileMeasure m = measure_file(file, 1.0);
        if (!m.read) continue;
        bodies += m.bodies;
        for (const auto& [c, n] : m.causes) causes[c] += n;
        silent.insert(silent.end(), m.silent.begin(), m.silent.end());
        const auto it = refs.find(file);
        if (it == refs.end()) continue;
        const Reference& r = it->second;
        const Shortfalls first = shortfalls(m, r);
        at_rule[0] += first.area;
        at_rule[1] += first.volume;
        at_rule[2] += first.open;
        if (!first.area && !first.volume && !first.open) continue;
        const FileMeasure fine = measure_file(file, 8.0);
        const Shortfalls s = shortfalls(fine, r);
        const auto show = [&](const FileMeasure& x) {
            return fmt::format("area {:.6g} volume {:.6g}{}", x.area, x.volume,
                               x.watertight ? "" : " open");
        };
        const std::string line = fmt::format("{}: {} at the rule, {} at tol / 8; peer area {:.6g} volume {:.6g}",
                                             file, show(m), show(fine), r.area, r.volume);
        if (!s.area && !s.volume && !s.open) {
            chord_rule.push_back(line);
            continue;
        }
        std::string checks;
        if (s.area) checks += 'a';
        if (s.volume) checks += 'v';
        if (s.open) checks += 'o';
        const auto k = known.find(file);
        bool covered = k != known.end();
        for (const char c : checks) covered = covered && std::string(k->second->checks).find(c) != std::string::npos;
        if (covered) {
            listed.push_back(line + "\n      (" + checks + ") " + k->second->cause);
        } else {
            unlisted.push_back(line + " (" + checks + ")");
        }
    }
    const auto list = [](const std::vector<std::string>& xs) {
        std::string s;
        for (const auto& x : xs) s += "\n  " + x;
        return s;
    };
    std::printf("corpus: %llu bodies meshed; at the reader's tolerance area off by more than 2%%: "
                "%zu files, volume: %zu, not watertight: %zu; within at tol / 8 (chord rule): "
                "%zu; listed with a cause: %zu\n",
                static_cast<unsigned long long>(bodies), at_rule[0], at_rule[1], at_rule[2],
                chord_rule.size(), listed.size());
    for (const auto& [cause, n] : causes) std::printf("diagnostics: %d x %s\n", n, cause.c_str());
    std::printf("chord rule:%s\nlisted:%s\n", list(chord_rule).c_str(), list(listed).c_str());
    EXPECT_TRUE(silent.empty()) << "faces without triangles or diagnostic:" << list(silent);
    EXPECT_TRUE(unlisted.empty()) << "short of the peer at tol / 8 without a listed cause:"
                                  << list(unlisted);
}

}  // namespace face_mesher_test
}  // namespace quillmont
