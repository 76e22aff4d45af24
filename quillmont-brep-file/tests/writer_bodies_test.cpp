// Bodies from surface patches, trim runs, shape merging with placements, the scene entry and the
// file save, checked by reading what was written back with the reader.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont-brep-file/brep_scene.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/write.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::brep_file {
namespace {

// The unit cube as six planar patches whose frames face outwards, edges keyed by their corners.
std::vector<GpuSurfacePatch> cube_patches(double size = 1.0) {
    struct Side {
        Vec3 origin, x, y;
    };
    const Side sides[6] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    const auto corner_id = [size](const Vec3& p) {
        return static_cast<std::uint64_t>(std::lround(p.x / size) * 4 + std::lround(p.y / size) * 2 +
                                          std::lround(p.z / size));
    };
    std::vector<GpuSurfacePatch> out;
    for (const Side& s : sides) {
        GpuSurfacePatch p;
        Frame f{s.origin * size, s.x, s.y, cross(s.x, s.y)};
        p.surface = Surface{Surface::Plane{f}};
        p.outer = {{0, 0}, {size, 0}, {size, size}, {0, size}};
        for (std::uint64_t i = 0; i < 4; ++i) {
            const Point2 a = p.outer[i];
            const Point2 b = p.outer[(i + 1) % 4];
            const std::uint64_t ia = corner_id(surface_point(p.surface, a.x, a.y));
            const std::uint64_t ib = corner_id(surface_point(p.surface, b.x, b.y));
            p.edge_spans.push_back(PatchEdgeSpan{std::min(ia, ib) * 8 + std::max(ia, ib), 0, i, 2});
        }
        out.push_back(std::move(p));
    }
    return out;
}

BrepBodies read_back(const std::string& text) {
    auto doc = parse_brep_document(text);
    EXPECT_TRUE(doc) << (doc ? "" : doc.error());
    if (!doc) return {};
    auto bodies = convert_body_nodes(*doc);
    EXPECT_TRUE(bodies);
    return bodies ? std::move(*bodies) : BrepBodies{};
}

std::size_t count_lines(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find("\n" + line + "\n"); at != std::string::npos;
         at = text.find("\n" + line + "\n", at + 1)) {
        ++n;
    }
    return n;
}

// Every planar face of the body has its outside normal pointing away from `centre` (which lies
// on none of the planes).
void expect_faces_point_away(const TrimmedBrep& body, const Vec3& centre) {
    for (const BrepFace& f : body.faces) {
        const Surface* s = brep_face_surface(body, f);
        ASSERT_NE(s, nullptr);
        const auto* plane = std::get_if<Surface::Plane>(&s->kind);
        ASSERT_NE(plane, nullptr);
        Vec3 n = surface_normal(*s, 0, 0);
        if (f.reversed != 0) n = -n;
        EXPECT_GT(dot(n, plane->frame.origin - centre), 0.0);
    }
}

TEST(BrepWriterBodies, CubeFromPatchesIsOneSolid) {
    const TrimmedBrep cube = body_from_patches(cube_patches());
    ASSERT_EQ(cube.faces.size(), 6u);
    ASSERT_EQ(cube.trims.size(), 24u);
    const auto text = merge_brep_shapes({PlacedBody{&cube, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    EXPECT_EQ(count_lines(*text, "Ve"), 8u);
    EXPECT_EQ(count_lines(*text, "Ed"), 12u);
    EXPECT_EQ(count_lines(*text, "Fa"), 6u);
    EXPECT_EQ(count_lines(*text, "So"), 1u);
    EXPECT_EQ(count_lines(*text, "Co"), 0u);
    EXPECT_NE(text->find("Locations 0\n"), std::string::npos);
    const BrepBodies back = read_back(*text);
    ASSERT_EQ(back.bodies.size(), 1u);
    EXPECT_EQ(back.bodies[0].body->faces.size(), 6u);
    expect_faces_point_away(*back.bodies[0].body, {0.5, 0.5, 0.5});
}

TEST(BrepWriterBodies, PlacementsBecomeLocationsOrAreBaked) {
    const TrimmedBrep cube = body_from_patches(cube_patches());
    const Transform moved = Transform::translation({5, 6, 7});
    const auto one = merge_brep_shapes({PlacedBody{&cube, moved}});
    ASSERT_TRUE(one);
    EXPECT_NE(one->find("Locations 1\n1\n1 0 0 5\n0 1 0 6\n0 0 1 7\nCurve2ds"), std::string::npos);
    EXPECT_EQ(count_lines(*one, "Co"), 1u);
    EXPECT_EQ(one->substr(one->size() - 5), "\n+1 0");

    const auto twice = merge_brep_shapes({PlacedBody{&cube, {}}, PlacedBody{&cube, {}}});
    ASSERT_TRUE(twice);
    EXPECT_EQ(count_lines(*twice, "So"), 1u);
    EXPECT_NE(twice->find("Locations 0\n"), std::string::npos);
    Transform turned;  // a quarter turn about z
    turned.x = {0, 1, 0};
    turned.y = {-1, 0, 0};
    const auto two = merge_brep_shapes({PlacedBody{&cube, moved}, PlacedBody{&cube, turned}});
    ASSERT_TRUE(two);
    EXPECT_NE(two->find("Locations 2\n"), std::string::npos);
    EXPECT_EQ(count_lines(*two, "Fa"), 6u);

    // A location cannot scale: the stretched cube is written as placed, at no location.
    Transform scaled;
    scaled.x = {2, 0, 0};
    const auto stretched = merge_brep_shapes({PlacedBody{&cube, {}}, PlacedBody{&cube, scaled}});
    ASSERT_TRUE(stretched) << brep_write_error_message(stretched.error());
    EXPECT_NE(stretched->find("Locations 0\n"), std::string::npos);
    const BrepBodies back = read_back(*stretched);
    ASSERT_EQ(back.bodies.size(), 2u);
    for (const BodyNode& b : back.bodies) {
        EXPECT_EQ(b.body->faces.size(), 6u);
        double reach = 0.0;
        for (const Curve& c : b.body->space_curves) {
            const auto [t0, t1] = curve_domain(c);
            reach = std::fmax(reach, std::fmax(curve_point(c, t0).x, curve_point(c, t1).x));
        }
        EXPECT_NEAR(reach, &b == &back.bodies[0] ? 1.0 : 2.0, 1e-9);
    }
    expect_faces_point_away(*back.bodies[1].body, {1.0, 0.5, 0.5});
    Transform flat;
    flat.x = {0, 0, 0};
    const auto refused = merge_brep_shapes({PlacedBody{&cube, {}}, PlacedBody{&cube, flat}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(brep_write_error_message(refused.error()),
              "body 1 is placed with a scale or a mirror, which a .brep location cannot carry");
    TrimmedBrep empty = trimmed_brep_new();
    const auto nothing = merge_brep_shapes({PlacedBody{&empty, scaled}});
    ASSERT_FALSE(nothing);
    EXPECT_EQ(brep_write_error_message(nothing.error()), "the brep has no face to write");
}

TEST(BrepWriterBodies, MirroredPlacementIsBakedIntoTheGeometry) {
    const TrimmedBrep cube = body_from_patches(cube_patches());
    Transform mirror;
    mirror.x = {-1, 0, 0};
    const auto text = merge_brep_shapes({PlacedBody{&cube, mirror}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    EXPECT_NE(text->find("Locations 0\n"), std::string::npos);
    EXPECT_NE(text->find("\n-1 0 0\n"), std::string::npos);  // a vertex at x = -1
    const BrepBodies back = read_back(*text);
    ASSERT_EQ(back.bodies.size(), 1u);
    const TrimmedBrep& body = *back.bodies[0].body;
    double min_x = 0.0;
    for (const auto& list : body.point_lists) {
        for (const Vec3& p : list) min_x = std::fmin(min_x, p.x);
    }
    EXPECT_NEAR(min_x, -1.0, 1e-9);
    expect_faces_point_away(body, {-0.5, 0.5, 0.5});
}

TEST(BrepWriterBodies, LeftHandedPlanesKeepTheirOutside) {
    // The cube with every plane on a left-handed frame (normal axis reversed) and every face
    // reversed: the same solid.
    std::vector<GpuSurfacePatch> patches = cube_patches();
    for (GpuSurfacePatch& p : patches) {
        auto& plane = std::get<Surface::Plane>(p.surface.kind);
        plane.frame.z_axis = -plane.frame.z_axis;
        p.reversed = 1;
    }
    const TrimmedBrep cube = body_from_patches(patches);
    const auto text = merge_brep_shapes({PlacedBody{&cube, {}}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    const BrepBodies back = read_back(*text);
    ASSERT_EQ(back.bodies.size(), 1u);
    expect_faces_point_away(*back.bodies[0].body, {0.5, 0.5, 0.5});
}

TEST(BrepWriterBodies, PatchLoopsBecomeTrims) {
    GpuSurfacePatch flat;
    flat.surface = Surface{Surface::Plane{Frame{}}};
    flat.outer = {{0, 0}, {1, 0}};
    {
        const TrimmedBrep b = body_from_patches({flat});
        EXPECT_TRUE(b.faces.empty());
        EXPECT_TRUE(b.surfaces.empty());
    }
    flat.outer = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    {
        const TrimmedBrep b = body_from_patches({flat});
        ASSERT_EQ(b.trims.size(), 1u);
        EXPECT_EQ(b.point_lists[0].size(), 5u);
        const auto& nurbs = std::get<Curve::Nurbs>(b.space_curves[0].kind).curve;
        EXPECT_EQ(nurbs.knots, (std::vector<double>{0, 0, 1, 2, 3, 4, 4}));
        EXPECT_EQ(b.loops[0].kind, LoopKind::Outer);
    }
    // Runs are taken by start; a run of one point is ignored; a run may wrap.
    flat.edge_spans = {{7, 0, 2, 2}, {5, 0, 0, 2}, {6, 0, 1, 1}, {8, 0, 3, 3}};
    {
        const TrimmedBrep b = body_from_patches({flat});
        ASSERT_EQ(b.loops[0].trims.size(), 3u);
        EXPECT_EQ(b.trims[b.loops[0].trims[0]].edge, 5u);
        EXPECT_EQ(b.trims[b.loops[0].trims[1]].edge, 7u);
        EXPECT_EQ(b.point_lists[*b.trims[b.loops[0].trims[2]].point_list],
                  (std::vector<Vec3>{{0, 1, 0}, {0, 0, 0}, {1, 0, 0}}));
    }
    // A run whose points all land on one point in space is a singular trim that keeps its key.
    GpuSurfacePatch cap;
    cap.surface = Surface{Surface::Plane{Frame{}}};
    cap.outer = {{0, 0}, {1, 0}, {1, 0}, {1, 0}, {0, 1}};
    cap.edge_spans = {{1, 0, 0, 2}, {3, 0, 1, 3}, {4, 0, 3, 2}, {5, 0, 4, 2}};
    {
        const TrimmedBrep b = body_from_patches({cap});
        const BrepTrim& pole = b.trims[b.loops[0].trims[1]];
        EXPECT_EQ(pole.edge, 3u);
        EXPECT_FALSE(pole.space_curve);
        EXPECT_EQ(b.point_lists[*pole.point_list].size(), 2u);
    }
    // A loop out and back along a line gets singular trims at its far turn and at its start.
    GpuSurfacePatch slit;
    slit.surface = Surface{Surface::Plane{Frame{}}};
    slit.outer = {{0, 0}, {1, 0}, {2, 0}, {1, 0}};
    slit.edge_spans = {{1, 0, 0, 3}, {2, 0, 2, 3}};
    slit.holes = {{{0.2, 0.2}}};
    {
        const TrimmedBrep b = body_from_patches({slit});
        ASSERT_EQ(b.loops.size(), 1u);
        const auto& t = b.loops[0].trims;
        ASSERT_EQ(t.size(), 4u);
        EXPECT_EQ(b.point_lists[*b.trims[t[1]].point_list], (std::vector<Vec3>{{2, 0, 0}, {2, 0, 0}}));
        EXPECT_EQ(b.point_lists[*b.trims[t[3]].point_list], (std::vector<Vec3>{{0, 0, 0}, {0, 0, 0}}));
    }
}

TEST(BrepWriterBodies, TrimRunsOnOneCurveMerge) {
    // One square loop whose bottom side is cut in two trims on the same line, keyed alike.
    TrimmedBrep b = trimmed_brep_new();
    b.space_curves.push_back(Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}});
    const auto add = [&b](std::vector<Vec3> pts, std::optional<std::uint64_t> curve, std::uint64_t key) {
        b.point_lists.push_back(std::move(pts));
        BrepTrim t;
        t.point_list = b.point_lists.size() - 1;
        t.space_curve = curve;
        t.edge = key;
        b.trims.push_back(t);
        return b.trims.size() - 1;
    };
    const auto t0 = add({{0.5, 0, 0}, {1, 0, 0}}, 0, 10);
    const auto t1 = add({{1, 0, 0}, {1, 1, 0}}, std::nullopt, 11);
    const auto t2 = add({{1, 1, 0}, {0, 0, 0}}, std::nullopt, 12);
    const auto t3 = add({{0, 0, 0}, {0.5, 0, 0}}, 0, 10);
    b.loops.push_back(BrepLoop{{t0, t1, t2, t3}, LoopKind::Outer});
    const TrimmedBrep m = merge_trim_runs(b);
    ASSERT_EQ(m.loops[0].trims.size(), 3u);
    EXPECT_EQ(m.loops[0].trims[0], t1);
    EXPECT_EQ(m.loops[0].trims[1], t2);
    const BrepTrim& merged = m.trims[m.loops[0].trims[2]];
    EXPECT_EQ(merged.edge, 10u);
    EXPECT_EQ(m.point_lists[*merged.point_list], (std::vector<Vec3>{{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}}));
    // A partner run holding one more key blocks the merge.
    const auto t4 = add({{9, 9, 9}, {8, 8, 8}}, std::nullopt, 13);
    const auto t5 = add({{8, 8, 8}, {7, 7, 7}}, 0, 10);
    const auto t6 = add({{7, 7, 7}, {6, 6, 6}}, 0, 13);
    b.loops.push_back(BrepLoop{{t4, t5, t6}, LoopKind::Outer});
    EXPECT_EQ(merge_trim_runs(b).loops[0].trims, (std::vector<std::uint64_t>{t1, t2, t3, t0}));
}

TEST(BrepWriterBodies, EllipsesAreWrittenMajorRadiusFirst) {
    // A disc bounded by an ellipse whose x axis runs along its minor radius, as an oblique cut
    // of a cylinder may store it: the format's reader refuses a first radius below the second.
    TrimmedBrep b = trimmed_brep_new();
    const Curve ellipse{Curve::Ellipse{1.0, 2.0, 0.0, 2.0 * kPi, Frame{}}};
    b.space_curves.push_back(ellipse);
    b.surfaces.push_back(Surface{Surface::Plane{Frame{}}});
    std::vector<Vec3> pts;
    for (int i = 0; i <= 48; ++i) pts.push_back(curve_point(ellipse, 2.0 * kPi * i / 48));
    b.point_lists.push_back(pts);
    BrepTrim t;
    t.point_list = 0;
    t.space_curve = 0;
    t.edge = 1;
    b.trims.push_back(t);
    b.loops.push_back(BrepLoop{{0}, LoopKind::Outer});
    BrepFace face;
    face.surface = 0;
    face.loops = {0};
    b.faces.push_back(face);
    const auto text = merge_brep_shapes({PlacedBody{&b, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    const std::size_t at = text->find("\nCurves 1\n3 ");
    ASSERT_NE(at, std::string::npos) << *text;
    std::istringstream record(text->substr(at + 10));
    double n[15] = {};
    for (double& x : n) record >> x;
    EXPECT_EQ(n[13], 2.0);  // major radius
    EXPECT_EQ(n[14], 1.0);
    EXPECT_LT(distance({n[7], n[8], n[9]}, {0, 1, 0}), 1e-15);
    // The same points: the edge's range starts at its vertex, where the trim started.
    const std::size_t ve = text->find("\nVe\n");
    const std::size_t ed = text->find("\nEd\n");
    ASSERT_NE(ve, std::string::npos);
    ASSERT_NE(ed, std::string::npos);
    std::istringstream vertex(text->substr(ve + 4));
    double tol = 0.0;
    Vec3 corner;
    vertex >> tol >> corner.x >> corner.y >> corner.z;
    std::istringstream edge(text->substr(ed + 4));
    double flags[4] = {}, kind = 0.0, curve = 0.0, location = 0.0, first = 0.0, last = 0.0;
    for (double& x : flags) edge >> x;
    edge >> kind >> curve >> location >> first >> last;
    EXPECT_LT(distance(corner, {1, 0, 0}), 1e-12);
    const Vec3 dx{n[7], n[8], n[9]}, dy{n[10], n[11], n[12]};
    EXPECT_LT(distance(dx * (n[13] * std::cos(first)) + dy * (n[14] * std::sin(first)), corner),
              1e-12);
    EXPECT_NEAR(std::fabs(last - first), 2.0 * kPi, 1e-12);
}

TEST(BrepWriterBodies, LoopCornersAHairApartShareAVertex) {
    // A 10 x 8 rectangle whose right side the file moved 5e-7 off its neighbours' ends: each
    // corner still joins its two edges. Off by 1e-3, the corners stay apart.
    for (const double off : {5e-7, 1e-3}) {
        TrimmedBrep b = trimmed_brep_new();
        b.surfaces.push_back(Surface{Surface::Plane{Frame{}}});
        const Vec3 corners[4][2] = {{{0, 0, 0}, {10, 0, 0}},
                                    {{10 + off, 0, 0}, {10 + off, 8, 0}},
                                    {{10, 8, 0}, {0, 8, 0}},
                                    {{0, 8, 0}, {0, 0, 0}}};
        BrepLoop loop{{}, LoopKind::Outer};
        for (std::uint64_t i = 0; i < 4; ++i) {
            b.space_curves.push_back(Curve{Curve::Line{corners[i][0], corners[i][1]}});
            b.point_lists.push_back({corners[i][0], corners[i][1]});
            BrepTrim t;
            t.point_list = i;
            t.space_curve = i;
            t.edge = i + 1;
            b.trims.push_back(t);
            loop.trims.push_back(i);
        }
        b.loops.push_back(loop);
        BrepFace face;
        face.surface = 0;
        face.loops = {0};
        b.faces.push_back(face);
        const auto text = merge_brep_shapes({PlacedBody{&b, Transform::identity()}});
        ASSERT_TRUE(text) << brep_write_error_message(text.error());
        EXPECT_EQ(count_lines(*text, "Ve"), off < 1e-6 ? 4u : 6u) << off;
    }
}

TEST(BrepWriterBodies, VertexJoinsKeepTheSurvivorsTolerance) {
    TrimmedBrep body = trimmed_brep_new();
    BrepTables tables;
    BodyWriter w;
    w.pool = vertex_pool_new(1e-3);
    w.body = &body;
    w.tables = &tables;
    w.size = 1.0;
    const auto a = insert_vertex(w, {0, 0, 0}, 0.0);
    EXPECT_EQ(insert_vertex(w, {0.0005, 0, 0}, 0.0), a);
    EXPECT_NEAR(w.vertex_tolerances[a], 0.0005 * 1.01 + 1e-9, 1e-15);
    const auto b = insert_vertex(w, {1, 0, 0}, 0.0);
    join_vertices(w, a, b);
    join_vertices(w, b, a);
    EXPECT_EQ(vertex_root(w, a), b);
    EXPECT_NEAR(w.vertex_tolerances[b], 1.01 + w.vertex_tolerances[a], 1e-12);
}

// A scene of one node whose surfaces are the cube's patches, placed by `instances`.
Scene cube_scene(std::optional<std::vector<GpuSurfacePatch>> patches, int instances) {
    Scene scene;
    SceneNode def;
    def.index = 0;
    def.has_geometry = 1;
    scene.nodes.push_back(def);
    if (instances == 0) {
        scene.roots = {0};
    }
    for (int i = 0; i < instances; ++i) {
        SceneNode inst;
        inst.index = scene.nodes.size();
        inst.instance_of = 0;
        inst.transform = Transform::translation({2.0 * i, 0, 0});
        scene.roots.push_back(inst.index);
        scene.nodes.push_back(inst);
    }
    std::vector<SurfaceSource> sources(scene.nodes.size());
    sources[0] = [patches] { return patches; };
    auto table = geometry_table_with_surface_sources(
        geometry_table_from_builders(std::vector<NodeBuilder>(scene.nodes.size()), "test"), sources);
    scene.source = std::make_unique<GeometryTable>(std::move(table));
    return scene;
}

TEST(BrepWriterBodies, FullCirclesOnLinesOfParametersStayTheEdgesTheyShare) {
    // Faces that meet in full circles which one side gives as a line of its parameters round
    // a closed surface (a torus meeting a sphere cap; a spline cone's rims meeting its caps):
    // the line's ends alone are one point, and the circle was taken for a collapsed trim and
    // written as a degenerate edge, leaving the caps shells of their own.
    const struct {
        const char* file;
        std::size_t edges;
    } cases[] = {{"shading_042.brep", 13}, {"bspl-con2.brep", 3}};
    for (const auto& c : cases) {
        const auto path = testing::brep_corpus_dir() / "occt-data" / c.file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
        const BrepBodies bodies = read_back(testing::read_file_bytes(path));
        ASSERT_EQ(bodies.bodies.size(), 1u) << c.file;
        const TrimmedBrep& body = *bodies.bodies[0].body;
        for (const BrepTrim& t : body.trims) {
            const std::vector<Vec3>* list = brep_point_list(body, t.point_list);
            if (list == nullptr || t.space_curve == std::nullopt) continue;
            double spread = 0.0;
            for (const Vec3& p : *list) spread = std::fmax(spread, distance(p, list->front()));
            EXPECT_GT(spread, 0.1) << c.file;  // every curved edge of these spans more
        }
        const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
        ASSERT_TRUE(text) << c.file << ": " << brep_write_error_message(text.error());
        EXPECT_EQ(count_lines(*text, "Sh"), 1u) << c.file;
        EXPECT_EQ(count_lines(*text, "So"), 1u) << c.file;
        EXPECT_EQ(count_lines(*text, "Ed"), c.edges) << c.file;
    }
}

TEST(BrepWriterBodies, AClosedArcWithinItsVertexToleranceStaysAnArcOfAClosedWire) {
    // A quarter circle 4e-5 across that starts and ends at one vertex (its ends 5.7e-5 apart,
    // within the file's 5e-4), on the nearly collapsed row of a surface of revolution. It was
    // dropped as a collapsed trim, then written as a whole circle; and the side that meets it,
    // its end moved onto the vertex, inverted to a point a third of the row away. Each left
    // the wire open in (u, v).
    const auto path = testing::brep_corpus_dir() / "occt-data" / "shading_089.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const BrepBodies bodies = read_back(testing::read_file_bytes(path));
    ASSERT_EQ(bodies.bodies.size(), 1u);
    const TrimmedBrep& body = *bodies.bodies[0].body;
    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    EXPECT_EQ(count_lines(*text, "Ed"), 4u);
    const BrepDocument doc = [&] {
        auto d = parse_brep_document(*text);
        EXPECT_TRUE(d);
        return d ? std::move(*d) : BrepDocument{};
    }();
    std::size_t arcs = 0;
    for (const BrepShape& s : doc.shapes) {
        if (s.kind != ShapeKind::Edge) continue;
        for (const EdgeRep& r : s.edge_reps) {
            const auto* c = std::get_if<EdgeRep::Curve3d>(&r.kind);
            if (c == nullptr || c->curve >= doc.curves.size() ||
                !std::holds_alternative<CurveRecord::Circle>(doc.curves[c->curve].kind)) {
                continue;
            }
            ++arcs;
            EXPECT_NEAR(c->last - c->first, 1.5708, 1e-9);
        }
    }
    EXPECT_EQ(arcs, 1u);
    const BrepBodies back = read_back(*text);
    ASSERT_EQ(back.bodies.size(), 1u);
    const TrimmedBrep& written = *back.bodies[0].body;
    ASSERT_EQ(written.faces.size(), 1u);
    ASSERT_EQ(written.faces[0].loops.size(), 1u);
    const std::vector<std::uint64_t>& trims = written.loops[written.faces[0].loops[0]].trims;
    const auto uv_end = [&](const BrepTrim& t, bool at_start) {
        const Curve* c = brep_pcurve(written, t.pcurve);
        EXPECT_NE(c, nullptr);
        if (c == nullptr) return Point2{NAN, NAN};
        const Vec3 q = curve_point(*c, at_start != (t.reversed != 0) ? t.t0 : t.t1);
        return Point2{q.x, q.y};
    };
    for (std::size_t i = 0; i < trims.size(); ++i) {
        const BrepTrim& t = written.trims[trims[i]];
        const BrepTrim& next = written.trims[trims[(i + 1) % trims.size()]];
        EXPECT_LE(distance(uv_end(t, false), uv_end(next, true)), 1e-6) << "after trim " << i;
    }
}

TEST(BrepWriterBodies, ParameterCurvesOnAnExtrusionThatRunsBackOverItselfKeepToTheirSheet) {
    // A profile that runs back across itself, extruded: the point where one side starts lies on
    // the surface a second time, 415 along the profile and 368 along the extrusion. The first
    // samples of a loop, and those that a neighbour's hint no longer reached, were inverted onto
    // that other sheet, so the wire crossed itself and its edges took tolerances of 144.
    const auto path = testing::brep_corpus_dir() / "occt-data" / "shading_142.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const BrepBodies bodies = read_back(testing::read_file_bytes(path));
    ASSERT_EQ(bodies.bodies.size(), 1u);
    const TrimmedBrep& body = *bodies.bodies[0].body;
    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    auto doc = parse_brep_document(*text);
    ASSERT_TRUE(doc);
    std::size_t edges = 0;
    for (const BrepShape& s : doc->shapes) {
        if (s.kind != ShapeKind::Edge) continue;
        ++edges;
        EXPECT_LT(s.tolerance, 1.0) << "edge " << edges;
    }
    EXPECT_EQ(count_lines(*text, "Fa"), 5u);
    EXPECT_GT(edges, 0u);
}

TEST(BrepWriterBodies, TrimsWhoseVertexStandsOffTheirParameterCurvesFollowThoseCurves) {
    // A spline face whose wire meets a closed edge at a vertex 0.004 off the ends of all three
    // parameter curves there (its tolerance, 0.009, bridges them). The edge curves, ending on
    // the vertex, were inverted back to the vertex's (u, v), 0.0014 behind both neighbours'
    // own ends: they doubled back to reach it and the wire crossed itself. The written ends are
    // the file's, and the closed edge of each face bridges them as in the file.
    const auto path = testing::brep_corpus_dir() / "occt-data" / "OCC482.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const BrepBodies bodies = read_back(testing::read_file_bytes(path));
    ASSERT_EQ(bodies.bodies.size(), 1u);
    const TrimmedBrep& body = *bodies.bodies[0].body;
    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    const BrepBodies back = read_back(*text);
    ASSERT_EQ(back.bodies.size(), 1u);
    const TrimmedBrep& written = *back.bodies[0].body;
    ASSERT_EQ(written.faces.size(), 2u);
    const auto uv_end = [](const TrimmedBrep& b, const BrepTrim& t, bool at_start) {
        const Curve* c = brep_pcurve(b, t.pcurve);
        if (c == nullptr) return Point2{NAN, NAN};
        const Vec3 q = curve_point(*c, at_start != (t.reversed != 0) ? t.t0 : t.t1);
        return Point2{q.x, q.y};
    };
    std::vector<Point2> file_ends;
    for (const BrepTrim& t : body.trims) {
        file_ends.push_back(uv_end(body, t, true));
        file_ends.push_back(uv_end(body, t, false));
    }
    const auto off_file = [&](Point2 q) {
        double d = HUGE_VAL;
        for (const Point2& e : file_ends) d = std::fmin(d, distance(q, e));
        return d;
    };
    std::size_t bridges = 0;
    for (const BrepFace& f : written.faces) {
        for (const std::uint64_t l : f.loops) {
            const std::vector<std::uint64_t>& trims = written.loops[l].trims;
            for (std::size_t i = 0; i < trims.size(); ++i) {
                const BrepTrim& t = written.trims[trims[i]];
                const Point2 a = uv_end(written, t, true);
                const Point2 b = uv_end(written, t, false);
                EXPECT_LE(off_file(a), 1e-4) << "trim " << i;
                EXPECT_LE(off_file(b), 1e-4) << "trim " << i;
                const std::vector<Vec3>* list = brep_point_list(written, t.point_list);
                if (list != nullptr && distance(list->front(), list->back()) <= 1e-9 &&
                    distance(a, b) > 4e-4) {
                    ++bridges;
                }
            }
        }
    }
    EXPECT_EQ(bridges, 2u);
}

TEST(BrepWriterBodies, ASeamOfHighDegreeKeepsItsCurveAndParameter) {
    // A swept solid whose seam is a rational degree-11 B-spline of 613 poles, used twice by one
    // spline face and by no plane. Without the file's curve the seam became a cubic fitted
    // through samples over [0, 3]: its parameter curves were rewritten as polylines in that
    // parameter and the edge took a tolerance of 2.97, which cost the face 1.7% of its area.
    const auto path = testing::brep_corpus_dir() / "occt-data" / "bug26965_mesh_hang.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const BrepBodies bodies = read_back(testing::read_file_bytes(path));
    ASSERT_EQ(bodies.bodies.size(), 1u);
    const auto text =
        merge_brep_shapes({PlacedBody{&*bodies.bodies[0].body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    auto doc = parse_brep_document(*text);
    ASSERT_TRUE(doc);
    std::size_t seams = 0;
    for (const BrepShape& s : doc->shapes) {
        if (s.kind != ShapeKind::Edge) continue;
        EXPECT_LE(s.tolerance, 1e-6);
        for (const EdgeRep& r : s.edge_reps) {
            const auto* c = std::get_if<EdgeRep::Curve3d>(&r.kind);
            if (c == nullptr || c->curve >= doc->curves.size()) continue;
            const auto* n = std::get_if<CurveRecord::Nurbs>(&doc->curves[c->curve].kind);
            if (n == nullptr || n->curve.degree != 11) continue;
            ++seams;
            EXPECT_EQ(n->curve.poles.size(), 613u);
            EXPECT_NEAR(c->last - c->first, 103.49462039870262, 1e-9);
        }
        // The two parameter curves of the seam are the file's lines, not polylines.
        for (const EdgeRep& r : s.edge_reps) {
            const auto* on = std::get_if<EdgeRep::CurveOnSurface>(&r.kind);
            if (on == nullptr || !on->pcurve2) continue;
            for (const std::size_t k : {on->pcurve, *on->pcurve2}) {
                ASSERT_LT(k, doc->curves2d.size());
                EXPECT_TRUE(std::holds_alternative<CurveRecord::Line>(doc->curves2d[k].kind));
            }
        }
    }
    EXPECT_EQ(seams, 1u);
}

TEST(BrepWriterBodies, SolidsSharingAWallAreWrittenAsSolidsThatEachTakeIt) {
    // The solids of a compsolid share a wall, which the body holds once: the wall's edges are
    // used three times, and the faces were written as one open shell with no volume. Each
    // solid now closes with the wall, turned the other way in the second, in one compsolid.
    const struct {
        const char* file;
        std::size_t faces;
    } cases[] = {{"compsol.brep", 13}, {"compsolid.brep", 12}};
    for (const auto& c : cases) {
        const auto path = testing::brep_corpus_dir() / "occt-data" / c.file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
        const BrepBodies bodies = read_back(testing::read_file_bytes(path));
        ASSERT_EQ(bodies.bodies.size(), 1u) << c.file;
        const TrimmedBrep& body = *bodies.bodies[0].body;
        ASSERT_EQ(body.faces.size(), c.faces) << c.file;
        const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
        ASSERT_TRUE(text) << c.file << ": " << brep_write_error_message(text.error());
        EXPECT_EQ(count_lines(*text, "Fa"), c.faces) << c.file;
        EXPECT_EQ(count_lines(*text, "So"), 2u) << c.file;
        EXPECT_EQ(count_lines(*text, "CS"), 1u) << c.file;
        const BrepDocument back = [&] {
            auto d = parse_brep_document(*text);
            EXPECT_TRUE(d) << c.file;
            return d ? std::move(*d) : BrepDocument{};
        }();
        // Every shell closed: each edge used twice in it, once each way round; the wall in
        // both shells, turned.
        std::map<std::size_t, std::vector<bool>> wall_uses;
        std::size_t shells = 0;
        for (const BrepShape& shell : back.shapes) {
            if (shell.kind != ShapeKind::Shell) continue;
            ++shells;
            std::map<std::size_t, std::vector<bool>> uses;
            for (const ShapeRef& f : shell.children) {
                wall_uses[f.shape].push_back(f.orientation == Orientation::Reversed);
                for (const ShapeRef& wire : back.shapes[f.shape].children) {
                    for (const ShapeRef& e : back.shapes[wire.shape].children) {
                        const bool turned = (f.orientation == Orientation::Reversed) !=
                                            (wire.orientation == Orientation::Reversed);
                        uses[e.shape].push_back(turned != (e.orientation == Orientation::Reversed));
                    }
                }
            }
            for (const auto& [edge, list] : uses) {
                ASSERT_EQ(list.size(), 2u) << c.file << " edge " << edge;
                EXPECT_NE(list[0], list[1]) << c.file << " edge " << edge;
            }
        }
        EXPECT_EQ(shells, 2u) << c.file;
        std::size_t walls = 0;
        for (const auto& [face, list] : wall_uses) {
            if (list.size() == 1) continue;
            ++walls;
            ASSERT_EQ(list.size(), 2u) << c.file;
            EXPECT_NE(list[0], list[1]) << c.file;
        }
        EXPECT_EQ(walls, 1u) << c.file;
    }
}

TEST(BrepWriterBodies, EdgesMarkedCollapsedWhereTheSurfaceIsNotStayTheirVertex) {
    // Edges marked as collapsed to their vertex whose parameter curves run up to 0.1 across a
    // spline face that does not collapse there (the vertices' tolerances cover the gaps): sampled
    // on the surface they became edges of their own, and the written wires came apart at them.
    // Read as the vertex alone, they are written as degenerate edges where the loop needs one:
    // the neighbours keep to their own parameter curves, which end apart there.
    const struct {
        const char* file;
        std::size_t marked, edges, degenerate;
    } cases[] = {{"bug33115.brep", 6, 23, 6}, {"OCC302b.brep", 1, 7, 1}};
    for (const auto& c : cases) {
        const auto path = testing::brep_corpus_dir() / "occt-data" / c.file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
        const BrepBodies bodies = read_back(testing::read_file_bytes(path));
        ASSERT_EQ(bodies.bodies.size(), 1u) << c.file;
        const TrimmedBrep& body = *bodies.bodies[0].body;
        std::size_t collapsed = 0;
        for (const BrepTrim& t : body.trims) {
            const std::vector<Vec3>* list = brep_point_list(body, t.point_list);
            if (list != nullptr && list->size() == 2 && list->front() == list->back()) ++collapsed;
        }
        EXPECT_EQ(collapsed, c.marked) << c.file;
        const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
        ASSERT_TRUE(text) << c.file << ": " << brep_write_error_message(text.error());
        EXPECT_EQ(count_lines(*text, "Ed"), c.edges) << c.file;
        std::size_t degenerate = 0;
        std::istringstream lines(*text);
        std::string line, previous;
        while (std::getline(lines, line)) {
            if (previous == "Ed" && line.size() > 6 && line.ends_with(" 1 1 1")) ++degenerate;
            previous = line;
        }
        EXPECT_EQ(degenerate, c.degenerate) << c.file;
    }
}

TEST(BrepWriterBodies, TrimsThatRunToTheFormatsInfinityAreRefused) {
    // A trim whose parameter curve or points reach 1e100 is refused by name; below that the
    // body is written.
    const struct {
        double reach;
        bool points;  // the reach is the trim's point, else its parameter curve's end
        bool refused;
    } cases[] = {{2e100, false, true}, {1e100, true, true}, {1e99, false, false}};
    for (const auto& c : cases) {
        TrimmedBrep cube = body_from_patches(cube_patches());
        BrepTrim& t = cube.trims[3];
        if (c.points) {
            cube.point_lists[*t.point_list][0].x = c.reach;
        } else {
            cube.pcurves.push_back(Curve{Curve::Line{{0, 0, 0}, {0, c.reach, 0}}});
            t.pcurve = cube.pcurves.size() - 1;
            t.t0 = 0.0;
            t.t1 = 1.0;
        }
        const auto text = merge_brep_shapes({PlacedBody{&cube, Transform::identity()}});
        if (!c.refused) {
            EXPECT_TRUE(text ||
                        !std::holds_alternative<BrepWriteError::UnboundedTrim>(text.error().kind))
                << c.reach;
            continue;
        }
        ASSERT_FALSE(text) << c.reach;
        EXPECT_EQ(brep_write_error_message(text.error()),
                  fmt::format("trim 3 is unbounded: it reaches {}, where no .brep edge can end",
                              c.reach));
    }
    // A line of parameters running to the format's open end (2e100) on a whole extrusion: the
    // edge was sampled into a polyline of 159,184 points and written 4e100 long.
    const auto path = testing::brep_corpus_dir() / "occt-data" / "bug26558_s.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const BrepBodies bodies = read_back(testing::read_file_bytes(path));
    ASSERT_EQ(bodies.bodies.size(), 1u);
    const auto text =
        merge_brep_shapes({PlacedBody{&*bodies.bodies[0].body, Transform::identity()}});
    ASSERT_FALSE(text);
    EXPECT_TRUE(std::holds_alternative<BrepWriteError::UnboundedTrim>(text.error().kind))
        << brep_write_error_message(text.error());
}

TEST(BrepWriterBodies, ScenesAreWrittenFromTheirSurfaces) {
    const Scene none = cube_scene(std::nullopt, 0);
    const auto refused = write_brep_document(none);
    ASSERT_FALSE(refused);
    EXPECT_EQ(brep_write_error_message(refused.error()),
              "no body in the scene kept its surfaces; a mesh is not a B-rep");
    const Scene three = cube_scene(cube_patches(), 3);
    const auto text = write_brep_document(three);
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    EXPECT_EQ(count_lines(*text, "So"), 1u);
    EXPECT_NE(text->find("Locations 2\n"), std::string::npos);  // the first instance is at the origin
    const BrepBodies back = read_back(*text);
    EXPECT_EQ(back.bodies.size(), 3u);
}

// Surface patches refuse some bodies that the writer can write (splines of high degree among
// them): such a node is written from its body, and one whose body cannot be written either
// fails the save, never leaving a smaller file that reports success.
TEST(BrepWriterBodies, NodesWithoutPatchesAreWrittenFromTheirBodiesOrFailTheSave) {
    const auto scene_of = [](const TrimmedBrep& second) {
        Scene scene;
        for (std::uint64_t i = 0; i < 2; ++i) {
            SceneNode node;
            node.index = i;
            node.has_geometry = 1;
            scene.nodes.push_back(node);
            scene.roots.push_back(i);
        }
        std::vector<SurfaceSource> surfaces(2);
        surfaces[0] = [] { return std::optional<std::vector<GpuSurfacePatch>>(cube_patches()); };
        surfaces[1] = [] { return std::optional<std::vector<GpuSurfacePatch>>(); };
        std::vector<BrepSource> breps(2);
        breps[1] = [body = SharedBrep::make(TrimmedBrep(second))]() -> std::optional<SceneBrep> {
            return scene_brep_of(body);
        };
        GeometryTable table =
            geometry_table_from_builders(std::vector<NodeBuilder>(2), "test");
        table = geometry_table_with_surface_sources(std::move(table), std::move(surfaces));
        table = geometry_table_with_breps(std::move(table), std::move(breps));
        scene.source = std::make_unique<GeometryTable>(std::move(table));
        return scene;
    };
    const TrimmedBrep big = body_from_patches(cube_patches(3.0));
    const auto text = write_brep_document(scene_of(big));
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    const BrepBodies back = read_back(*text);
    ASSERT_EQ(back.bodies.size(), 2u);
    EXPECT_EQ(back.bodies[0].body->faces.size() + back.bodies[1].body->faces.size(), 12u);
    EXPECT_EQ(count_lines(*text, "So"), 2u);

    TrimmedBrep flat = big;
    for (auto& surface : flat.surfaces) {
        if (surface) surface = Surface{Surface::Plane{Frame{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}}}};
    }
    const auto refused = write_brep_document(scene_of(flat));
    ASSERT_FALSE(refused);
    EXPECT_EQ(brep_write_error_message(refused.error()),
              "face 0 is a Surface::Plane on a flat frame, which a .brep cannot be written from here");

    // Patches refuse splines above degree 7; the writer writes them from the body itself.
    TrimmedBrep high = big;
    std::vector<Vec3> poles;
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 1; ++j) poles.push_back({3.0 * j, 3.0 * i / 8.0, 0.0});
    }
    std::vector<double> knots_u(9, 0.0);
    knots_u.insert(knots_u.end(), 9, 1.0);
    high.surfaces[*high.faces[0].surface] = Surface{Surface::Nurbs{nurbs_surface_new(
        8, 1, 9, 2, std::move(poles), std::nullopt, std::move(knots_u), {0.0, 0.0, 1.0, 1.0})}};
    const auto spline = write_brep_document(scene_of(high));
    ASSERT_TRUE(spline) << brep_write_error_message(spline.error());
    EXPECT_EQ(count_lines(*spline, "Fa"), 12u);

    // An edge bounded only in its face's parameters (as bodies read from files are) is built
    // in space first, and the body is written whole.
    TrimmedBrep unbuilt = high;
    unbuilt.pcurves.push_back(Curve{Curve::Line{{0, 0, 0}, {3, 0, 0}}});
    unbuilt.trims[0].pcurve = unbuilt.pcurves.size() - 1;
    unbuilt.trims[0].point_list.reset();
    unbuilt.trims[0].space_curve.reset();
    const auto built = write_brep_document(scene_of(unbuilt));
    ASSERT_TRUE(built) << brep_write_error_message(built.error());
    EXPECT_EQ(count_lines(*built, "Fa"), 12u);
}

// A closed shell read as a shell is saved as a shell, a closed solid as a solid: the save took
// every closed shell for a solid, and a file of a shell came back as a solid.
TEST(BrepWriterBodies, SavesKeepAClosedShellAShell) {
    const auto dir = testing::brep_corpus_dir() / "occt-data";
    if (!std::filesystem::exists(dir / "Int_shell.brep")) GTEST_SKIP() << "no corpus";
    const struct {
        const char* file;
        std::size_t solids;
    } cases[] = {{"Int_shell.brep", 0}, {"case_3_shell.brep", 0}, {"box.brep", 1}};
    for (const auto& c : cases) {
        const std::string bytes = testing::read_file_bytes(dir / c.file);
        auto scene = import_brep_text(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(scene) << c.file;
        const auto text = write_brep_document(*scene);
        ASSERT_TRUE(text) << c.file << ": " << brep_write_error_message(text.error());
        EXPECT_EQ(count_lines(*text, "So"), c.solids) << c.file;
        EXPECT_EQ(count_lines(*text, "Sh"), 1u) << c.file;
    }
}

// A body the reader made without some of the file's faces is refused by what it lost, where it
// was saved short of them: the bean's two faces on offset surfaces, 2.7% of its area.
TEST(BrepWriterBodies, ABodyReadWithoutSomeOfItsFacesIsRefusedByName) {
    const auto dir = testing::brep_corpus_dir() / "occt-data";
    if (!std::filesystem::exists(dir / "bug27045_bean.brep")) GTEST_SKIP() << "no corpus at " << dir;
    const std::string bytes = testing::read_file_bytes(dir / "bug27045_bean.brep");
    auto scene =
        import_brep_text(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(scene);
    const auto text = write_brep_document(*scene);
    ASSERT_FALSE(text);
    EXPECT_EQ(brep_write_error_message(text.error()),
              "node 1 was read with 17 of its 19 faces (offset surface): its text would lose the "
              "others");
}

TEST(BrepWriterBodies, SavesReplaceTheTargetOnlyWhenComplete) {
    const auto dir = std::filesystem::temp_directory_path() / ("brep-save-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string target = (dir / "out.brep").string();
    std::ofstream(target) << "old";
    const Scene none = cube_scene(std::nullopt, 0);
    const auto refused = save_brep_scene(none, target);
    ASSERT_FALSE(refused);
    EXPECT_EQ(testing::read_file_bytes(target), "old");
    const Scene one = cube_scene(cube_patches(), 0);
    ASSERT_TRUE(save_brep_scene(one, target));
    EXPECT_EQ(testing::read_file_bytes(target), *write_brep_document(one));
    const auto missing = save_brep_scene(one, (dir / "no" / "such.brep").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("such.brep"), std::string::npos) << missing.error();
    std::size_t left = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) left += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(left, 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillmont::brep_file
