#include "quillmont-step-ap/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-step-ap/scene_source.hpp"
#include "quillmont/mesh_weld.hpp"
#include "step_text.hpp"

namespace quillmont::step {
namespace {

// A 10 mm faceted cube #71 with its six faces #61..#66, outward.
const std::string kCube =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(10.,0.,0.));"
    "#3=CARTESIAN_POINT('',(10.,10.,0.));#4=CARTESIAN_POINT('',(0.,10.,0.));\n"
    "#5=CARTESIAN_POINT('',(0.,0.,10.));#6=CARTESIAN_POINT('',(10.,0.,10.));"
    "#7=CARTESIAN_POINT('',(10.,10.,10.));#8=CARTESIAN_POINT('',(0.,10.,10.));\n"
    "#11=DIRECTION('',(0.,0.,1.));#12=DIRECTION('',(0.,0.,-1.));#13=DIRECTION('',(1.,0.,0.));"
    "#14=DIRECTION('',(-1.,0.,0.));#15=DIRECTION('',(0.,1.,0.));#16=DIRECTION('',(0.,-1.,0.));\n"
    "#21=AXIS2_PLACEMENT_3D('',#1,#12,$);#22=AXIS2_PLACEMENT_3D('',#5,#11,$);"
    "#23=AXIS2_PLACEMENT_3D('',#1,#16,$);#24=AXIS2_PLACEMENT_3D('',#4,#15,$);"
    "#25=AXIS2_PLACEMENT_3D('',#1,#14,$);#26=AXIS2_PLACEMENT_3D('',#2,#13,$);\n"
    "#31=PLANE('',#21);#32=PLANE('',#22);#33=PLANE('',#23);#34=PLANE('',#24);#35=PLANE('',#25);"
    "#36=PLANE('',#26);\n"
    "#41=POLY_LOOP('',(#1,#4,#3,#2));#42=POLY_LOOP('',(#5,#6,#7,#8));#43=POLY_LOOP('',(#1,#2,#6,#5));"
    "#44=POLY_LOOP('',(#4,#8,#7,#3));#45=POLY_LOOP('',(#1,#5,#8,#4));#46=POLY_LOOP('',(#2,#3,#7,#6));\n"
    "#51=FACE_OUTER_BOUND('',#41,.T.);#52=FACE_OUTER_BOUND('',#42,.T.);#53=FACE_OUTER_BOUND('',#43,.T.);"
    "#54=FACE_OUTER_BOUND('',#44,.T.);#55=FACE_OUTER_BOUND('',#45,.T.);#56=FACE_OUTER_BOUND('',#46,.T.);\n"
    "#61=FACE_SURFACE('',(#51),#31,.T.);#62=FACE_SURFACE('',(#52),#32,.T.);"
    "#63=FACE_SURFACE('',(#53),#33,.T.);#64=FACE_SURFACE('',(#54),#34,.T.);"
    "#65=FACE_SURFACE('',(#55),#35,.T.);#66=FACE_SURFACE('',(#56),#36,.T.);\n"
    "#70=CLOSED_SHELL('',(#61,#62,#63,#64,#65,#66));#71=FACETED_BREP('cube',#70);\n"
    "#72=FACETED_BREP_SHAPE_REPRESENTATION('Cube',(#71,#21),#90);\n";

std::string colour_style(int id, int target, const char* rgb) {
    return "#" + std::to_string(id) + "=STYLED_ITEM('',(#" + std::to_string(id + 1) + "),#" +
           std::to_string(target) + ");#" + std::to_string(id + 1) + "=PRESENTATION_STYLE_ASSIGNMENT((#" +
           std::to_string(id + 2) + "));#" + std::to_string(id + 2) + "=FILL_AREA_STYLE_COLOUR('',#" +
           std::to_string(id + 3) + ");#" + std::to_string(id + 3) + "=COLOUR_RGB(''," + rgb + ");\n";
}

std::string file_text(const std::string& data, const std::string& schema = "AUTOMOTIVE_DESIGN") {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
           "FILE_SCHEMA(('" + schema + "'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

const StepReader& reader() {
    static const StepReader r(test::builtin_registry(), 0.5f);
    return r;
}

ReadResult read_text(const std::string& text, std::uint8_t uvs = 0, std::uint8_t colors = 0,
                     const ReadProgress* progress = nullptr) {
    return read_step(reader(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, uvs,
                     colors, progress);
}

std::string parse_message(const ReadResult& r) {
    if (r) return "(read)";
    const auto* p = std::get_if<CoreError::ParsingError>(&r.error().kind);
    return p ? p->message : "(other error)";
}

TEST(StepReader, RefusesWhatDoesNotParseOrBind) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    EXPECT_EQ(reader().name(), "STEP");
    EXPECT_EQ(parse_message(read_text("not an exchange file")).rfind("STEP syntax error at byte ", 0), 0u)
        << parse_message(read_text("not an exchange file"));
    const ReadResult unbound = read_text(file_text("#1=NOT_AN_ENTITY_ANYWHERE(1.);\n", "NO_SUCH_SCHEMA"));
    EXPECT_EQ(parse_message(unbound).rfind("no registered schema matches FILE_SCHEMA", 0), 0u)
        << parse_message(unbound);
}

TEST(StepReader, WarningsMetadataAndProgressOfFilesWithoutBodies) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    std::uint64_t done = 7, total = 7;
    const ReadProgress progress{&done, &total};
    // No unit, and a FILE_SCHEMA that names no registered schema.
    const ReadResult r = read_text(file_text("#1=CARTESIAN_POINT('',(0.,0.,0.));\n", "AUTOMOTIVE_DESIGN_CC9"), 0,
                                   0, &progress);
    ASSERT_TRUE(r) << parse_message(r);
    EXPECT_TRUE(r->nodes.empty());
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(r->metres_per_unit, 1.0);
    ASSERT_GE(r->diagnostics.size(), 2u);
    EXPECT_EQ(r->diagnostics[0],
              "no length unit resolved from GLOBAL_UNIT_ASSIGNED_CONTEXT or LENGTH_UNIT; assumed metres");
    EXPECT_EQ(r->diagnostics[1].rfind("no schema registered for AUTOMOTIVE_DESIGN_CC9; read against ", 0), 0u);
    EXPECT_NE(r->diagnostics[1].find("which defines almost                  everything this file contains"),
              std::string::npos);
    ASSERT_GE(r->metadata.size(), 2u);
    EXPECT_EQ(r->metadata[0].first, "Schema");
    EXPECT_EQ(std::get<AttributeValue::Text>(r->metadata[0].second.kind).value, "AUTOMOTIVE_DESIGN_CC9");
    EXPECT_EQ(r->metadata[1].first, "Schema read");
}

// Closed and outward after welding the split colour copies back together.
void expect_cube(const Mesh& mesh) {
    Mesh welded = mesh;
    mesh_weld(welded, 1e-9);
    EXPECT_EQ(mesh_is_closed_oriented(welded), 0u);
    EXPECT_NEAR(mesh_volume(welded), 1000.0, 1e-6);
}

TEST(StepReader, BodiesMeshOnRequestOncePerItem) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    std::uint64_t done = 7, total = 7;
    const ReadProgress progress{&done, &total};
    // The cube placed twice by an assembly, and one wireframe curve.
    const std::string data =
        kCube + test::units_context() +
        "#200=SHAPE_REPRESENTATION('Asm',(#21,#27),#90);#27=AXIS2_PLACEMENT_3D('',#28,$,$);"
        "#28=CARTESIAN_POINT('',(20.,0.,0.));\n"
        "#400=(REPRESENTATION_RELATIONSHIP('','',#72,#200)"
        "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#401)SHAPE_REPRESENTATION_RELATIONSHIP());\n"
        "#401=ITEM_DEFINED_TRANSFORMATION('','',#21,#21);\n"
        "#410=(REPRESENTATION_RELATIONSHIP('','',#72,#200)"
        "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#411)SHAPE_REPRESENTATION_RELATIONSHIP());\n"
        "#411=ITEM_DEFINED_TRANSFORMATION('','',#21,#27);\n"
        "#300=LINE('',#1,#301);#301=VECTOR('',#13,1.);"
        "#302=TRIMMED_CURVE('',#300,(#1),(#2),.T.,.CARTESIAN.);#303=GEOMETRIC_CURVE_SET('',(#302));\n"
        "#304=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('Wire',(#303),#90);\n";
    const ReadResult r = read_text(file_text(data), 0, 0, &progress);
    ASSERT_TRUE(r) << parse_message(r);
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(r->metres_per_unit, 0.001);
    std::vector<std::uint64_t> bodies, curves;
    for (const SceneNode& n : r->nodes) {
        if (n.kind == "part") bodies.push_back(n.index);
        if (n.kind == "curve") curves.push_back(n.index);
    }
    ASSERT_EQ(bodies.size(), 2u);
    ASSERT_EQ(curves.size(), 1u);
    SceneSource& s = *r->source;
    // The two nodes of one item convert it once, on two threads at the same time.
    const Mesh* meshes[2] = {};
    {
        std::jthread a([&] { meshes[0] = s.mesh(bodies[0]); });
        std::jthread b([&] { meshes[1] = s.mesh(bodies[1]); });
    }
    ASSERT_TRUE(meshes[0] && meshes[1]);
    EXPECT_EQ(*meshes[0], *meshes[1]);
    expect_cube(*meshes[0]);
    EXPECT_TRUE(meshes[0]->colors.empty());
    EXPECT_EQ(r->nodes[bodies[1]].transform.origin.x, 20.0);
    EXPECT_EQ(s.generator(bodies[0]), "brep");
    EXPECT_TRUE(s.geometry_diagnostics().empty());
    EXPECT_TRUE(s.surfaces(bodies[0]));
    const auto brep = s.brep(bodies[0]);
    ASSERT_TRUE(brep);
    EXPECT_EQ(brep->type(), trimmed_brep_scene_type());
    EXPECT_EQ(static_cast<const TrimmedBrep*>(brep->body())->faces.size(), 6u);
    EXPECT_TRUE(s.triangle_estimate(bodies[0]));
    // A curve node: its segments, the box of their control points, no mesh.
    EXPECT_EQ(s.generator(curves[0]), "curve");
    ASSERT_TRUE(s.curve_beziers(curves[0]));
    EXPECT_EQ(s.curve_beziers(curves[0])->size(), 1u);
    const SceneBox* box = s.bounds(curves[0]);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->max.x, 10.0, 1e-12);
    EXPECT_NEAR(box->max.y, 0.0, 1e-12);
    EXPECT_FALSE(s.mesh(curves[0]));
    EXPECT_FALSE(s.style_table(0));
    // Forgetting everything gives the meshes back; asking again makes the same mesh.
    const Mesh first = *meshes[0];
    EXPECT_TRUE(s.is_meshed(bodies[0]));
    s.forget_all();
    EXPECT_FALSE(s.is_meshed(bodies[0]));
    ASSERT_TRUE(s.mesh(bodies[0]));
    EXPECT_EQ(*s.mesh(bodies[0]), first);
}

TEST(StepReader, FaceColoursSplitSharedVerticesAndOneColourMeansNone) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const std::string base = kCube + test::units_context() + colour_style(500, 71, "0.,1.,0.");
    // The whole solid green: one colour over the mesh, so it carries none.
    {
        const ReadResult r = read_text(file_text(base), 0, 1);
        ASSERT_TRUE(r) << parse_message(r);
        const Mesh* m = r->source->mesh(0);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->colors.empty());
        ASSERT_EQ(r->nodes[0].colors.size(), 1u);
        EXPECT_EQ(r->nodes[0].colors[0], (Rgba{0.0f, 1.0f, 0.0f, 1.0f}));
    }
    // One face red, reached through an oriented face: its corners are split from the green
    // faces around them, so no triangle mixes the two.
    const std::string oriented = base + colour_style(510, 61, "1.,0.,0.") + colour_style(520, 82, "0.,1.,0.") +
                                 "#80=ORIENTED_FACE('',(),#61,.T.);"
                                 "#81=CLOSED_SHELL('',(#80,#62,#63,#64,#65,#66));#82=FACETED_BREP('c2',#81);\n"
                                 "#83=FACETED_BREP_SHAPE_REPRESENTATION('Cube2',(#82),#90);\n";
    const ReadResult r = read_text(file_text(oriented), 0, 1);
    ASSERT_TRUE(r) << parse_message(r);
    for (const SceneNode& node : r->nodes) {
        const Mesh* m = r->source->mesh(node.index);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->colors.size(), m->positions.size()) << node.name << " " << m->indices.size();
        std::size_t red = 0;
        for (std::size_t t = 0; t + 2 < m->indices.size(); t += 3) {
            const Rgba& c = m->colors[m->indices[t]];
            EXPECT_EQ(m->colors[m->indices[t + 1]], c);
            EXPECT_EQ(m->colors[m->indices[t + 2]], c);
            if (c.r == 1.0f) ++red;
        }
        EXPECT_GT(red, 0u);
        expect_cube(*m);
    }
}

// The uvs flag asks the face mesher for world-unit texture coordinates; without it there are none.
TEST(StepReader, UvsFlagChoosesTheFillerMode) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const std::string text = file_text(kCube + test::units_context());
    for (const std::uint8_t uvs : {0, 1}) {
        const ReadResult r = read_text(text, uvs, 0);
        ASSERT_TRUE(r) << parse_message(r);
        const Mesh* m = r->source->mesh(0);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->uvs.size(), uvs ? m->positions.size() : 0u);
    }
}

TEST(StepReader, CsgSolidsMeshWithCreasesAndNothingElse) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const std::string data = test::units_context() +
                             "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
                             "#20=BLOCK('',#2,10.,10.,10.);#31=CSG_SOLID('',#20);\n"
                             "#40=CSG_SHAPE_REPRESENTATION('Csg',(#31),#90);\n";
    const ReadResult r = read_text(file_text(data));
    ASSERT_TRUE(r) << parse_message(r);
    ASSERT_EQ(r->nodes.size(), 1u);
    SceneSource& s = *r->source;
    EXPECT_FALSE(s.triangle_estimate(0));
    const Mesh* m = s.mesh(0);
    ASSERT_TRUE(m);
    expect_cube(*m);
    ASSERT_TRUE(s.edge_polylines(0));
    EXPECT_EQ(s.edge_polylines(0)->size(), 12u);
    for (const Polyline& p : *s.edge_polylines(0)) EXPECT_EQ(p.size(), 2u);
    EXPECT_FALSE(s.surfaces(0));
    EXPECT_FALSE(s.brep(0));
}

TEST(StepSceneSource, GeometryDiagnosticsReportTheFaceCounts) {
    struct Case {
        std::uint64_t unenclosed, empty;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, 0, {}},
        {2, 0, {"2 face(s) whose boundary encloses no region were not meshed"}},
        {1, 1, {"1 face(s) whose boundary encloses no region were not meshed", "1 face(s) produced no triangles"}},
    };
    for (const Case& c : cases) {
        auto counts = std::make_shared<FaceCounts>();
        counts->unenclosed_faces = c.unenclosed;
        counts->empty_faces = c.empty;
        StepSceneSource s(geometry_table_from_builders({}, "brep"), {}, counts, std::nullopt, {});
        EXPECT_EQ(s.geometry_diagnostics(), c.expected);
        EXPECT_EQ(s.generator(5), "brep");
        EXPECT_FALSE(s.bounds(5));
        EXPECT_FALSE(s.curve_beziers(5));
    }
}

TEST(StepBodyJobs, MeshColoursPerFace) {
    // Two triangles over a shared edge (vertices 1 and 2).
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.normals.assign(4, Vec3{0, 0, 1});
    m.indices = {0, 1, 2, 1, 3, 2};
    const Rgba red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    {
        Mesh same = m;
        colour_mesh_faces(same, {1, 1}, {red, red});
        EXPECT_EQ(same.positions.size(), 4u);
        drop_uniform_colours(same);
        EXPECT_TRUE(same.colors.empty());
    }
    colour_mesh_faces(m, {1, 1}, {red, blue});
    ASSERT_EQ(m.positions.size(), 6u);
    ASSERT_EQ(m.normals.size(), 6u);
    ASSERT_EQ(m.colors.size(), 6u);
    for (std::size_t k = 3; k < 6; ++k) EXPECT_EQ(m.colors[m.indices[k]], blue);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(m.colors[m.indices[k]], red);
    EXPECT_EQ(m.positions[m.indices[3]], m.positions[1]);
    // Counts past the indices, and faces without a colour, are passed over.
    Mesh short_list = m;
    colour_mesh_faces(short_list, {5, 9}, {red});
    EXPECT_EQ(short_list.positions.size(), m.positions.size());
    drop_uniform_colours(short_list);
    EXPECT_TRUE(short_list.colors.empty());
}

TEST(StepBodyJobs, LimitsFromTheBodySize) {
    const MeshSettings settings;
    const BodyLimits l = body_mesh_limits(settings, 217.0);
    EXPECT_DOUBLE_EQ(l.tolerance, 1.0);
    const double d = static_cast<double>(0.3f);
    EXPECT_DOUBLE_EQ(l.max_edge, 217.0 / (66.0 * d * d + 4.0));
    for (const double size : {0.0, -std::numeric_limits<double>::infinity(), std::nan("")}) {
        const BodyLimits d = body_mesh_limits(settings, size);
        EXPECT_EQ(d.tolerance, 1e-9);
        // A limit that is not a finite positive length is none.
        EXPECT_EQ(d.max_edge, 0.0);
    }
    EXPECT_EQ(body_mesh_limits(settings, std::numeric_limits<double>::infinity()).max_edge, 0.0);
    MeshSettings no_edge = settings;
    no_edge.size_detail = 0.0f;
    EXPECT_EQ(body_mesh_limits(no_edge, 10.0).max_edge, 0.0);
}

}  // namespace
}  // namespace quillmont::step
