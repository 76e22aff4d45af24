#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "quillmont-step-ap/body_jobs.hpp"
#include "quillmont-step-ap/scene_source.hpp"
#include "step_text.hpp"

namespace {

using namespace quillmont;
using namespace quillmont::step;
using test::bound_file;

class BodyJobs : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::have_builtin_schemas()) GTEST_SKIP() << "built without the EXPRESS texts";
    }
};

// An axis-aligned box as a CLOSED_SHELL #base with its own points, edges and planar faces,
// instances #base+1 to #base+130. Faces face out of the box, or into it when inward is set (the
// planes keep their outward axes; the faces disagree with them).
std::string box_shell(int base, std::array<double, 3> lo, std::array<double, 3> hi, bool inward) {
    std::string s;
    int next = base + 1;
    const auto id = [&next] { return next++; };
    const auto ref = [](int i) { return "#" + std::to_string(i); };
    int points[8], vertices[8];
    for (int v = 0; v < 8; ++v) {
        points[v] = id();
        s += ref(points[v]) + "=CARTESIAN_POINT('',(" + std::to_string(v & 1 ? hi[0] : lo[0]) +
             "," + std::to_string(v & 2 ? hi[1] : lo[1]) + "," +
             std::to_string(v & 4 ? hi[2] : lo[2]) + "));\n";
        vertices[v] = id();
        s += ref(vertices[v]) + "=VERTEX_POINT(''," + ref(points[v]) + ");\n";
    }
    const auto direction = [&](double x, double y, double z) {
        const int d = id();
        s += ref(d) + "=DIRECTION('',(" + std::to_string(x) + "," + std::to_string(y) + "," +
             std::to_string(z) + "));\n";
        return d;
    };
    // Each face's corners counter-clockwise about its outward normal.
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    const double normals[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                  {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    std::array<std::array<int, 8>, 8> edges{};
    std::string shell = ref(base) + "=CLOSED_SHELL('',(";
    for (int f = 0; f < 6; ++f) {
        std::string loop;
        for (int k = 0; k < 4; ++k) {
            const int a = faces[f][k], b = faces[f][(k + 1) % 4];
            const int from = std::min(a, b), to = std::max(a, b);
            if (edges[from][to] == 0) {
                const int dir = direction((to & 1) - (from & 1), ((to & 2) - (from & 2)) / 2,
                                          ((to & 4) - (from & 4)) / 4);
                const int vec = id(), line = id();
                s += ref(vec) + "=VECTOR(''," + ref(dir) + ",1.);\n";
                s += ref(line) + "=LINE(''," + ref(points[from]) + "," + ref(vec) + ");\n";
                edges[from][to] = id();
                s += ref(edges[from][to]) + "=EDGE_CURVE(''," + ref(vertices[from]) + "," +
                     ref(vertices[to]) + "," + ref(line) + ",.T.);\n";
            }
            const int oriented = id();
            s += ref(oriented) + "=ORIENTED_EDGE('',*,*," + ref(edges[from][to]) + "," +
                 (a < b ? ".T." : ".F.") + ");\n";
            loop += (k ? "," : "") + ref(oriented);
        }
        const int edge_loop = id(), bound = id();
        s += ref(edge_loop) + "=EDGE_LOOP('',(" + loop + "));\n";
        s += ref(bound) + "=FACE_OUTER_BOUND(''," + ref(edge_loop) +
             (inward ? ",.F.);\n" : ",.T.);\n");
        const int axis = direction(normals[f][0], normals[f][1], normals[f][2]);
        const int across = f < 2   ? direction(0, 1, 0)
                           : f < 4 ? direction(0, 0, 1)
                                   : direction(1, 0, 0);
        const int frame = id(), plane = id(), face = id();
        s += ref(frame) + "=AXIS2_PLACEMENT_3D(''," + ref(points[faces[f][0]]) + "," + ref(axis) +
             "," + ref(across) + ");\n";
        s += ref(plane) + "=PLANE(''," + ref(frame) + ");\n";
        s += ref(face) + "=ADVANCED_FACE('',(" + ref(bound) + ")," + ref(plane) +
             (inward ? ",.F.);\n" : ",.T.);\n");
        shell += (f ? "," : "") + ref(face);
    }
    return s + shell + "));\n";
}

double body_volume(const EntityArena& arena, std::uint64_t item) {
    const BodyMeshProduct m = body_mesh_job(arena, {item, std::nullopt}, MeshSettings{}, {});
    EXPECT_FALSE(m.mesh.indices.empty()) << item;
    return mesh_volume(m.mesh);
}

// The shells of a closed body enclose material or cavities by how they nest, whichever way the
// file turned each shell's faces: a cavity subtracts its volume, an island inside it adds again,
// and shells side by side all add.
TEST_F(BodyJobs, ShellsAreTurnedByHowTheyNest) {
    const std::string outer = box_shell(1000, {0, 0, 0}, {10, 10, 10}, false);
    const std::string outer_inward = box_shell(2000, {0, 0, 0}, {10, 10, 10}, true);
    const std::string cavity = box_shell(3000, {2, 2, 2}, {6, 6, 6}, false);
    const std::string cavity_inward = box_shell(4000, {2, 2, 2}, {6, 6, 6}, true);
    const std::string island = box_shell(5000, {3, 3, 3}, {4, 4, 4}, false);
    const std::string beside = box_shell(6000, {20, 0, 0}, {22, 2, 2}, true);
    const std::string solids =
        // A void as the schema writes it: the cavity's shell used against its sense.
        "#10=ORIENTED_CLOSED_SHELL('',*,#3000,.F.);#11=BREP_WITH_VOIDS('',#1000,(#10));\n"
        // The cavity's faces already face into it and the shell is used against its sense too.
        "#12=ORIENTED_CLOSED_SHELL('',*,#4000,.F.);#13=BREP_WITH_VOIDS('',#1000,(#12));\n"
        // A void given as the plain shell, and an outer shell written inside out.
        "#14=BREP_WITH_VOIDS('',#2000,(#3000));\n"
        // A cavity with an island in it.
        "#15=SHELL_BASED_SURFACE_MODEL('',(#1000,#4000,#5000));\n"
        // Two boxes side by side, one written inside out.
        "#16=SHELL_BASED_SURFACE_MODEL('',(#1000,#6000));\n"
        // One shell written inside out.
        "#17=MANIFOLD_SOLID_BREP('',#2000);\n";
    const auto a =
        bound_file(outer + outer_inward + cavity + cavity_inward + island + beside + solids);
    ASSERT_TRUE(a);
    const std::pair<std::uint64_t, double> cases[] = {
        {11, 1000 - 64},     {13, 1000 - 64}, {14, 1000 - 64},
        {15, 1000 - 64 + 1}, {16, 1000 + 8},  {17, 1000},
    };
    for (const auto& [item, volume] : cases)
        EXPECT_NEAR(body_volume(*a, item), volume, 1e-6) << item;
}

// The body handed over from a solid with voids has its cavity's faces facing into the cavity
// whichever way the file turned the cavity's shell, and every edge walked once each way.
TEST_F(BodyJobs, HandedOverVoidsFaceIntoTheirCavity) {
    const std::string solids =
        "#10=ORIENTED_CLOSED_SHELL('',*,#3000,.F.);#11=BREP_WITH_VOIDS('',#1000,(#10));\n"
        "#12=ORIENTED_CLOSED_SHELL('',*,#4000,.F.);#13=BREP_WITH_VOIDS('',#1000,(#12));\n"
        "#14=BREP_WITH_VOIDS('',#2000,(#3000));\n";
    const auto a = bound_file(box_shell(1000, {0, 0, 0}, {10, 10, 10}, false) +
                              box_shell(2000, {0, 0, 0}, {10, 10, 10}, true) +
                              box_shell(3000, {2, 2, 2}, {6, 6, 6}, false) +
                              box_shell(4000, {2, 2, 2}, {6, 6, 6}, true) + solids);
    ASSERT_TRUE(a);
    for (const std::uint64_t item : {11u, 13u, 14u}) {
        const auto body = body_brep(*a, {item, std::nullopt});
        ASSERT_TRUE(body) << item;
        ASSERT_EQ(body->faces.size(), 12u) << item;
        for (const BrepFace& face : body->faces) {
            const auto* plane = std::get_if<Surface::Plane>(&brep_face_surface(*body, face)->kind);
            ASSERT_NE(plane, nullptr);
            const Vec3 o = plane->frame.origin;
            const bool cavity =
                o.x >= 2 && o.x <= 6 && o.y >= 2 && o.y <= 6 && o.z >= 2 && o.z <= 6;
            const Vec3 centre = cavity ? Vec3{4, 4, 4} : Vec3{5, 5, 5};
            const Vec3 out = face.reversed ? -plane->frame.z_axis : plane->frame.z_axis;
            EXPECT_EQ(dot(out, centre - o) > 0.0, cavity) << item;
        }
        // Each edge's two uses, as walked from one corner to the other.
        std::map<std::uint64_t, std::vector<std::pair<Vec3, Vec3>>> walks;
        for (const BrepFace& face : body->faces) {
            for (const std::uint64_t l : face.loops) {
                for (const std::uint64_t t : body->loops[l].trims) {
                    const BrepTrim& trim = body->trims[t];
                    ASSERT_TRUE(trim.edge && trim.point_list);
                    const std::vector<Vec3>& points = body->point_lists[*trim.point_list];
                    ASSERT_FALSE(points.empty());
                    walks[*trim.edge].push_back(trim.reversed
                                                    ? std::pair{points.back(), points.front()}
                                                    : std::pair{points.front(), points.back()});
                }
            }
        }
        EXPECT_EQ(walks.size(), 24u) << item;
        for (const auto& [edge, uses] : walks) {
            ASSERT_EQ(uses.size(), 2u) << item;
            EXPECT_LT(distance(uses[0].first, uses[1].second), 1e-9) << item << " edge " << edge;
            EXPECT_LT(distance(uses[0].second, uses[1].first), 1e-9) << item << " edge " << edge;
        }
    }
}

// An item's mesh product waits only for the nodes still to take it and goes with the last of
// them; every node gets the same build, its mesh and edges the objects they all hold.
TEST_F(BodyJobs, ProductIsReleasedOnceEveryNodeTookIt) {
    std::shared_ptr<const EntityArena> arena = bound_file(
        box_shell(1000, {0, 0, 0}, {10, 10, 10}, false) + "#17=MANIFOLD_SOLID_BREP('',#1000);\n");
    ASSERT_TRUE(arena);
    auto shared = std::make_shared<StepReadShared>();
    shared->arena = arena;
    shared->counts = std::make_shared<FaceCounts>();
    auto cells = std::make_shared<StepBodyCells>();
    cells->ref = BodyItemRef{17, std::nullopt};
    std::vector<NodeBuilder> builders;
    for (int i = 0; i < 3; ++i) builders.push_back(body_builder(shared, cells));
    EXPECT_EQ(cells->builders, 3u);

    const NodeBuild first = builders[0]();
    ASSERT_TRUE(first.shared_mesh);
    ASSERT_TRUE(first.shared_edges);
    EXPECT_NEAR(mesh_volume(*first.shared_mesh), 1000.0, 1e-6);
    EXPECT_FALSE(first.shared_edges->polylines.empty());
    EXPECT_EQ(first.shared_edges->beziers.size(), 12u);
    const Mesh first_mesh = *first.shared_mesh;
    const NodeEdges first_edges = *first.shared_edges;
    const auto same_build = [&](const NodeBuild& b) {
        ASSERT_TRUE(b.shared_mesh);
        ASSERT_TRUE(b.shared_edges);
        EXPECT_EQ(*b.shared_mesh, first_mesh);
        EXPECT_EQ(b.shared_edges->polylines, first_edges.polylines);
        EXPECT_EQ(b.shared_edges->beziers, first_edges.beziers);
        EXPECT_EQ(b.shared_edges->styles, first_edges.styles);
        EXPECT_EQ(b.diagnostics, first.diagnostics);
    };
    EXPECT_TRUE(cells->product);
    for (const int k : {1, 2}) {
        const NodeBuild b = builders[k]();
        same_build(b);
        EXPECT_EQ(b.shared_mesh, first.shared_mesh) << k;
        EXPECT_EQ(b.shared_edges, first.shared_edges) << k;
        EXPECT_EQ(static_cast<bool>(cells->product), k == 1) << k;
    }
    EXPECT_FALSE(cells->mesh);
    EXPECT_FALSE(cells->edges);
    EXPECT_EQ(cells->takers, 0u);
    // A node built once more (its mesh forgotten) converts again, alone, and keeps nothing back.
    const NodeBuild again = builders[1]();
    same_build(again);
    EXPECT_NE(again.shared_mesh, first.shared_mesh);
    EXPECT_FALSE(cells->product);
    EXPECT_FALSE(cells->mesh);
    EXPECT_FALSE(cells->edges);
}

}  // namespace
