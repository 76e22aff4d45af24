/*
 * Reads whole STEP files from text through read_step and checks the scene that comes back: its
 * nodes, diagnostics and metadata, and the meshes, curves and colours that its source makes on
 * request. Most cases join the shared faceted cube and a unit context with a few extra entities,
 * wrap them with file_text and call read_text; parse_message shows why a read failed. Node indices
 * from the result are the keys for asking the source. The last tests leave the reader out and call
 * the scene source, the face colouring and the size limits directly.
 */
#include "quillmont-step-ap/reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// The tests refer to ids inside this text: faces #61 to #66, solid #71 and representation #72,
// whose items are (#71,#21). Entities added to it must keep clear of the ids it uses.
const std::string& kCube = test::kFacetedCube;

// Writes the chain that gives a target one colour: the styled item at id, then assignment, fill
// colour and RGB value on the next three ids. Calls in one file must therefore be at least 4
// apart: 500 takes 500 to 503. The rgb text is pasted in as it stands, so it has to be written as
// STEP reals, such as "1.,0.,0.".
std::string colour_style(int id, int target, const char* rgb) {
    return "#" + std::to_string(id) + "=STYLED_ITEM('',(#" + std::to_string(id + 1) + "),#" +
           std::to_string(target) + ");#" + std::to_string(id + 1) + "=PRESENTATION_STYLE_ASSIGNMENT((#" +
           std::to_string(id + 2) + "));#" + std::to_string(id + 2) + "=FILL_AREA_STYLE_COLOUR('',#" +
           std::to_string(id + 3) + ");#" + std::to_string(id + 3) + "=COLOUR_RGB(''," + rgb + ");\n";
}

using test::file_text;

using test::reader;

// The text is passed on as a pointer and a length. Callers hand in temporaries and ask the source
// for meshes after these are gone, so the tests depend on the result not reading the text again.
ReadResult read_text(const std::string& text, std::uint8_t uvs = 0, std::uint8_t colors = 0,
                     const ReadProgress* progress = nullptr) {
    return read_step(reader(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, uvs,
                     colors, progress);
}

// Turns a result into text that can be compared: the parser's message, or a bracketed note when
// the read succeeded or failed in another way. Neither note begins like the expected messages, so
// a prefix check fails on it and prints what happened.
std::string parse_message(const ReadResult& r) {
    if (r) return "(read)";
    const auto* p = std::get_if<CoreError::ParsingError>(&r.error().kind);
    return p ? p->message : "(other error)";
}

TEST(StepReader, RefusesWhatDoesNotParseOrBind) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    EXPECT_EQ(reader().name(), "STEP");
    // rfind with position 0 tests for a prefix; the byte offset that follows it is left open.
    EXPECT_EQ(parse_message(read_text("not an exchange file")).rfind("STEP syntax error at byte ", 0), 0u)
        << parse_message(read_text("not an exchange file"));
    // Schema and entity are both unknown, so nothing points to a registered schema and the read
    // fails. The next test also names an unknown schema but uses a known entity, and that file is
    // read with a warning.
    const ReadResult unbound = read_text(file_text("#1=NOT_AN_ENTITY_ANYWHERE(1.);\n", "NO_SUCH_SCHEMA"));
    EXPECT_EQ(parse_message(unbound).rfind("no registered schema matches FILE_SCHEMA", 0), 0u)
        << parse_message(unbound);
}

TEST(StepReader, WarningsMetadataAndProgressOfFilesWithoutBodies) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // Starting at 7 shows that the reader writes both counters, even where there is nothing to
    // count and the answer is 0.
    std::uint64_t done = 7, total = 7;
    const ReadProgress progress{&done, &total};
    // No unit, and a FILE_SCHEMA that names no registered schema.
    const ReadResult r = read_text(file_text("#1=CARTESIAN_POINT('',(0.,0.,0.));\n", "AUTOMOTIVE_DESIGN_CC9"), 0,
                                   0, &progress);
    ASSERT_TRUE(r) << parse_message(r);
    EXPECT_TRUE(r->nodes.empty());
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(total, 0u);
    // Without a unit the factor falls back to 1.0, which the first diagnostic reports.
    EXPECT_EQ(r->metres_per_unit, 1.0);
    // A lower bound, so further warnings may follow, but the order of these two is fixed: the unit
    // first, the schema second.
    ASSERT_GE(r->diagnostics.size(), 2u);
    EXPECT_EQ(r->diagnostics[0],
              "no length unit resolved from GLOBAL_UNIT_ASSIGNED_CONTEXT or LENGTH_UNIT; assumed metres");
    EXPECT_EQ(r->diagnostics[1].rfind("no schema registered for AUTOMOTIVE_DESIGN_CC9; read against ", 0), 0u);
    EXPECT_NE(r->diagnostics[1].find("which defines almost everything this file contains"),
              std::string::npos);
    ASSERT_GE(r->metadata.size(), 2u);
    // This entry repeats the name from the file although no schema is registered under it; the
    // entry after it is for the schema that was read.
    EXPECT_EQ(r->metadata[0].first, "Schema");
    EXPECT_EQ(std::get<AttributeValue::Text>(r->metadata[0].second.kind).value, "AUTOMOTIVE_DESIGN_CC9");
    EXPECT_EQ(r->metadata[1].first, "Schema read");
}

// Searches for a part of a text, so a check depends neither on the words around it nor on its
// position in the list.
bool has_text(const std::vector<std::string>& texts, std::string_view part) {
    for (const std::string& t : texts) {
        if (t.find(part) != std::string::npos) return true;
    }
    return false;
}

// An assembly whose parts are kept in other files: the product tree with its placements, and a
// warning that names the files not read. One file is named by its document's id, the other by
// the external source an identification assignment gives it.
TEST(StepReader, PartsInOtherFilesGiveTheProductTreeAndAWarning) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // Five entities tie a name to a representation, on ids n to n + 4: product_of(300, "Car", 200)
    // fills #300 to #304. The pattern is held in a variable, so it has to go through fmt::runtime
    // below, as fmt cannot check it at compile time.
    const std::string product =
        "#{0}=PRODUCT('{1}','{1}','',());#{2}=PRODUCT_DEFINITION_FORMATION('','',#{0});"
        "#{3}=PRODUCT_DEFINITION('','',#{2},$);#{4}=PRODUCT_DEFINITION_SHAPE('','',#{3});"
        "#{5}=SHAPE_DEFINITION_REPRESENTATION(#{4},#{6});\n";
    const auto product_of = [&](int n, const char* name, int rep) {
        return fmt::format(fmt::runtime(product), n, name, n + 1, n + 2, n + 3, n + 4, rep);
    };
    // Places a child into #200 with two ids, n and n + 1, by moving frame #21 onto the given
    // frame: placed(410, 201, 23) writes #410 and #411.
    const auto placed = [](int n, int child, int frame) {
        return fmt::format(
            "#{0}=(REPRESENTATION_RELATIONSHIP('','',#{1},#200)REPRESENTATION_RELATIONSHIP_WITH_"
            "TRANSFORMATION(#{2})SHAPE_REPRESENTATION_RELATIONSHIP());"
            "#{2}=ITEM_DEFINED_TRANSFORMATION('','',#21,#{3});\n",
            n, child, n + 1, frame);
    };
    // Representations #201 and #202 hold a placement and no body. Document #331 has the file name
    // as its id. Document #341 has just '#341', so its file name must be fetched from source #345
    // through assignment #346, which lists #341.
    const std::string data =
        kCube + test::units_context() +
        "#200=SHAPE_REPRESENTATION('',(#21,#22,#23),#90);#201=SHAPE_REPRESENTATION('',(#21),#90);"
        "#202=SHAPE_REPRESENTATION('',(#21),#90);\n" +
        product_of(300, "Car", 200) + product_of(310, "Wheel", 201) + product_of(320, "Tyre", 202) +
        "#330=DOCUMENT_TYPE('geometry');#331=DOCUMENT_FILE('wheel.stp','','',#330,'',$);"
        "#332=PROPERTY_DEFINITION('external "
        "definition','',#331);#333=PROPERTY_DEFINITION_REPRESENTATION(#332,#201);\n"
        "#341=DOCUMENT_FILE('#341','','',#330,'',$);#342=PROPERTY_DEFINITION('external "
        "definition','',#341);"
        "#343=PROPERTY_DEFINITION_REPRESENTATION(#342,#202);#344=IDENTIFICATION_ROLE('document_"
        "source','');"
        "#345=EXTERNAL_SOURCE('tyre.stp');#346=APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT('#346',#"
        "344,#345,(#341));\n" +
        placed(400, 201, 22) + placed(410, 201, 23) + placed(420, 202, 22);
    const ReadResult r = read_text(file_text(data));
    ASSERT_TRUE(r) << parse_message(r);
    // The cube is a root of its own; the assembly holds the three placed parts.
    std::vector<std::string> children;
    // The cube gives a node too, so the assembly is picked by name; its children are indices into
    // the same node list. If no node is called "Car", the list stays empty and the comparison
    // below fails.
    for (const SceneNode& n : r->nodes) {
        if (n.name != "Car") continue;
        EXPECT_EQ(n.kind, "assembly");
        for (const std::uint64_t c : n.children) {
            children.push_back(r->nodes[c].name);
            EXPECT_EQ(r->nodes[c].kind, "part");
            EXPECT_FALSE(r->nodes[c].has_geometry);
        }
    }
    // Sorted, so the check does not depend on the order of siblings. "Wheel" stands twice because
    // #400 and #410 both place it, yet wheel.stp is named once in the warning.
    std::sort(children.begin(), children.end());
    EXPECT_EQ(children, (std::vector<std::string>{"Tyre", "Wheel", "Wheel"}));
    EXPECT_TRUE(
        has_text(r->diagnostics,
                 "the product structure places parts kept in other files, which were not read: "
                 "wheel.stp, tyre.stp"));
}

// A SCOPE section no longer refuses the file: its instances are read, with a warning; content
// that makes no geometry is named in the geometry diagnostics.
TEST(StepReader, ScopesAndContentWithoutGeometryAreNamed) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // The whole cube sits inside the scope of #999, with #72 on its export list.
    const ReadResult scoped = read_text(file_text("#999=&SCOPE\n" + kCube + test::units_context() +
                                                  "ENDSCOPE /#72/ APPLICATION_CONTEXT('x');\n"));
    ASSERT_TRUE(scoped) << parse_message(scoped);
    ASSERT_EQ(scoped->nodes.size(), 1u);
    const Mesh* m = scoped->source->mesh(0);
    ASSERT_TRUE(m);
    // Six square faces of two triangles each make 12 triangles, or 36 indices, so no face inside
    // the scope was lost.
    EXPECT_EQ(m->indices.size(), 36u);
    EXPECT_TRUE(has_text(scoped->diagnostics, "1 SCOPE section(s) skipped"));
    EXPECT_TRUE(scoped->source->geometry_diagnostics().empty());

    const std::string ap242 = "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF";
    // Tessellated entities are defined in AP242, so the file names that schema. The solid #502 is
    // counted and its face #501 is not; the occurrences #510 and #512 are counted together
    // although their types differ.
    const ReadResult tessellated =
        read_text(file_text(kCube + test::units_context() +
                                "#500=COORDINATES_LIST('',3,((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)));"
                                "#501=TRIANGULATED_FACE('',#500,3,(),$,(),((1,2,3)));#502="
                                "TESSELLATED_SOLID('',(#501),$);"
                                "#503=TESSELLATED_SHAPE_REPRESENTATION('',(#502),#90);"
                                "#510=TESSELLATED_ANNOTATION_OCCURRENCE('',(),#511);#511="
                                "TESSELLATED_GEOMETRIC_SET('',());"
                                "#512=ANNOTATION_CURVE_OCCURRENCE('',(),#511);\n",
                            ap242));
    ASSERT_TRUE(tessellated) << parse_message(tessellated);
    // No mesh has been requested yet, so these notes have to come from the content of the file and
    // not from meshing.
    const std::vector<std::string> diagnostics = tessellated->source->geometry_diagnostics();
    EXPECT_TRUE(has_text(diagnostics, "tessellated geometry not read (1 solid)"))
        << diagnostics.size();
    EXPECT_TRUE(has_text(diagnostics, "annotations not read (2 annotation occurrences)"));

    // A model with nothing to draw is no error: the read succeeds and the source names what it
    // left out, here the nodes #2 and #3.
    const ReadResult analysis = read_text(file_text(
        "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=NODE('1',(#1),$,$);#3=NODE('2',(#1),$,$);\n",
        "AP209_MULTIDISCIPLINARY_ANALYSIS_AND_DESIGN_MIM_LF"));
    ASSERT_TRUE(analysis) << parse_message(analysis);
    EXPECT_TRUE(has_text(analysis->source->geometry_diagnostics(),
                         "finite-element analysis model not read (2 nodes)"));
}

// A representation whose items are * and shells or sets that list themselves give nothing to
// draw, and say so.
TEST(StepReader, ItemlessRepresentationsAndSelfListsAreNamed) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // Takes the list (#71,#21), 9 characters long, away from representation #72. The solid #71 is
    // still in the file, but no representation lists it any longer, so 0 triangles are expected.
    std::string starred = kCube;
    starred.replace(starred.find("(#71,#21)"), 9, "*");
    const std::string self_model =
        "#200=SHELL_BASED_SURFACE_MODEL('',(#200));\n"
        "#201=MANIFOLD_SURFACE_SHAPE_REPRESENTATION('',(#200),#90);\n";
    const std::string self_sets =
        "#300=GEOMETRIC_SET('',(#300));#301=GEOMETRIC_SET('',(#301,#1));\n"
        "#302=GEOMETRIC_SET('',(#300));\n";
    struct Case {
        std::string data;
        std::string diagnostic;
        std::size_t triangles;
    };
    // Entities that list themselves must neither loop nor disturb the rest: with the cube in the
    // file, its 12 triangles stay. In the last case #302 lists #300 and not itself, so #300 and
    // #301 are named alone, and the wording turns plural.
    const std::vector<Case> cases = {
        {starred + test::units_context(),
         "1 representation (#72) has no list of items (written * or $): it draws nothing", 0},
        {test::units_context() + self_model,
         "#200 (a SHELL_BASED_SURFACE_MODEL) lists itself among its sbsm_boundary: that entry "
         "adds nothing",
         0},
        {kCube + test::units_context() + self_model,
         "#200 (a SHELL_BASED_SURFACE_MODEL) lists itself among its sbsm_boundary: that entry "
         "adds nothing",
         12},
        {kCube + test::units_context() + self_sets,
         "#300, #301 (each a GEOMETRIC_SET) list themselves among their elements: those entries "
         "add nothing",
         12},
    };
    for (const Case& c : cases) {
        const ReadResult r = read_text(file_text(c.data));
        ASSERT_TRUE(r) << parse_message(r);
        EXPECT_TRUE(has_text(r->source->geometry_diagnostics(), c.diagnostic)) << c.diagnostic;
        std::size_t triangles = 0;
        // A node without a mesh gives null and adds nothing; three indices make one triangle.
        for (std::size_t i = 0; i < r->nodes.size(); ++i)
            if (const Mesh* m = r->source->mesh(i)) triangles += m->indices.size() / 3;
        EXPECT_EQ(triangles, c.triangles) << c.diagnostic;
    }
}

// A solid's own colour is the body's, and every face without a colour of its own shows it,
// however many faces carry another.
TEST(StepReader, TheBodysOwnColourReachesEveryFaceWithoutOne) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // Blue goes on four of the six equal faces, so it covers more of the cube than red. The node
    // must still be red, which shows that its colour comes from the style of solid #71 and not
    // from a majority of faces.
    const std::string data = kCube + test::units_context() + colour_style(500, 71, "1.,0.,0.") +
                             colour_style(510, 61, "0.,0.,1.") + colour_style(520, 62, "0.,0.,1.") +
                             colour_style(530, 63, "0.,0.,1.") + colour_style(540, 64, "0.,0.,1.");
    const ReadResult r = read_text(file_text(data), 0, 1);
    ASSERT_TRUE(r) << parse_message(r);
    ASSERT_EQ(r->nodes.size(), 1u);
    ASSERT_EQ(r->nodes[0].colors.size(), 1u);
    EXPECT_EQ(r->nodes[0].colors[0], (Rgba{1.0f, 0.0f, 0.0f, 1.0f}));
    const Mesh* m = r->source->mesh(0);
    ASSERT_TRUE(m);
    // Colours go by vertex, so the lists must be equally long before a vertex index may look one
    // up.
    ASSERT_EQ(m->colors.size(), m->positions.size());
    std::size_t red = 0, blue = 0;
    // The first corner speaks for its triangle, and adding a comparison adds 1 or 0. At two
    // triangles to a face, two red faces give 4 and four blue ones give 8.
    for (std::size_t t = 0; t < m->indices.size(); t += 3) {
        const Rgba& c = m->colors[m->indices[t]];
        red += c == Rgba{1.0f, 0.0f, 0.0f, 1.0f};
        blue += c == Rgba{0.0f, 0.0f, 1.0f, 1.0f};
    }
    EXPECT_EQ(red, 4u);  // the two faces without a style
    EXPECT_EQ(blue, 8u);
}

// Closed and outward after welding the split colour copies back together.
void expect_cube(const Mesh& mesh) {
    // Welding changes the mesh, so it works on a copy and the caller's mesh stays as it was.
    Mesh welded = mesh;
    mesh_weld(welded, 1e-9);
    // Zero is the passing answer here. The weld has to come first, since vertices doubled along a
    // colour border would leave the edges there unjoined.
    EXPECT_EQ(mesh_is_closed_oriented(welded), 0u);
    // 10 x 10 x 10 = 1000 in the units of the file: the factor metres_per_unit is reported beside
    // the mesh and not applied to it.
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
        "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#401)SHAPE_REPRESENTATION_RELATIONSHIP());"
        "\n"
        "#401=ITEM_DEFINED_TRANSFORMATION('','',#21,#21);\n"
        "#410=(REPRESENTATION_RELATIONSHIP('','',#72,#200)"
        "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#411)SHAPE_REPRESENTATION_RELATIONSHIP());"
        "\n"
        "#411=ITEM_DEFINED_TRANSFORMATION('','',#21,#27);\n"
        "#300=LINE('',#1,#301);#301=VECTOR('',#13,1.);"
        "#302=TRIMMED_CURVE('',#300,(#1),(#2),.T.,.CARTESIAN.);#303=GEOMETRIC_CURVE_SET('',(#302));"
        "\n"
        "#304=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('Wire',(#303),#90);\n";
    const ReadResult r = read_text(file_text(data), 0, 0, &progress);
    ASSERT_TRUE(r) << parse_message(r);
    // The total is 1 although two parts and a curve come out of this file, as the parts share one
    // item.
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
        // Each thread writes a slot of its own, so the test itself adds no race. The jthreads join
        // at the closing brace of this block, which is needed because the pointers must be stored
        // before they are read below.
        std::jthread a([&] { meshes[0] = s.mesh(bodies[0]); });
        std::jthread b([&] { meshes[1] = s.mesh(bodies[1]); });
    }
    ASSERT_TRUE(meshes[0] && meshes[1]);
    EXPECT_EQ(*meshes[0], *meshes[1]);
    expect_cube(*meshes[0]);
    EXPECT_TRUE(meshes[0]->colors.empty());
    // Both nodes have equal meshes in the part's own frame; the shift by 20 is kept in the node's
    // transform.
    EXPECT_EQ(r->nodes[bodies[1]].transform.origin.x, 20.0);
    EXPECT_EQ(s.generator(bodies[0]), "brep");
    EXPECT_TRUE(s.geometry_diagnostics().empty());
    EXPECT_TRUE(s.surfaces(bodies[0]));
    const auto brep = s.brep(bodies[0]);
    ASSERT_TRUE(brep);
    EXPECT_EQ(brep->type(), trimmed_brep_scene_type());
    // The scene type compared above tells what body() points to, and the cast relies on it. A
    // trimmed face for each side of the cube makes 6.
    EXPECT_EQ(static_cast<const TrimmedBrep*>(brep->body())->faces.size(), 6u);
    EXPECT_TRUE(s.triangle_estimate(bodies[0]));
    // A curve node: its segments, the box of their control points, no mesh.
    EXPECT_EQ(s.generator(curves[0]), "curve");
    // The trimmed line is straight, so one segment is enough, and its box ends at 10 in x and at 0
    // in y.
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
    // The style is on solid #71, so it covers all six faces.
    const std::string base = kCube + test::units_context() + colour_style(500, 71, "0.,1.,0.");
    // The whole solid green: one colour over the mesh, so it carries none.
    {
        const ReadResult r = read_text(file_text(base), 0, 1);
        ASSERT_TRUE(r) << parse_message(r);
        const Mesh* m = r->source->mesh(0);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->colors.empty());
        // With no colours on the mesh, the node is where the green has to be found.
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
            // The three corners must agree, since a corner shared across the border would blend
            // red into green.
            EXPECT_EQ(m->colors[m->indices[t + 1]], c);
            EXPECT_EQ(m->colors[m->indices[t + 2]], c);
            if (c.r == 1.0f) ++red;
        }
        EXPECT_GT(red, 0u);
        // The split copies keep their positions, so welding closes the cube again.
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
        // One texture coordinate for each vertex with the flag set, and an empty list without it.
        EXPECT_EQ(m->uvs.size(), uvs ? m->positions.size() : 0u);
    }
}

TEST(StepReader, CsgSolidsMeshWithCreasesAndNothingElse) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // A block of 10 x 10 x 10 inside a CSG solid: expect_cube can check it by the same volume,
    // although the file has no face entities at all.
    const std::string data = test::units_context() +
                             "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
                             "#20=BLOCK('',#2,10.,10.,10.);#31=CSG_SOLID('',#20);\n"
                             "#40=CSG_SHAPE_REPRESENTATION('Csg',(#31),#90);\n";
    const ReadResult r = read_text(file_text(data));
    ASSERT_TRUE(r) << parse_message(r);
    ASSERT_EQ(r->nodes.size(), 1u);
    SceneSource& s = *r->source;
    // A CSG solid gives no estimate, in contrast to the faceted cube above; the same goes for
    // surfaces and brep at the end.
    EXPECT_FALSE(s.triangle_estimate(0));
    const Mesh* m = s.mesh(0);
    ASSERT_TRUE(m);
    expect_cube(*m);
    ASSERT_TRUE(s.edge_polylines(0));
    // A cube has 12 edges, straight and so given by their 2 end points. The diagonals that split
    // its sides into triangles must not appear.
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
    // A count of zero adds no line, so the first case expects an empty list. With both counts set,
    // unenclosed faces come first.
    const Case cases[] = {
        {0, 0, {}},
        {2, 0, {"2 face(s) whose boundary encloses no region were not meshed"}},
        {1, 1, {"1 face(s) whose boundary encloses no region were not meshed", "1 face(s) produced no triangles"}},
    };
    for (const Case& c : cases) {
        auto counts = std::make_shared<FaceCounts>();
        counts->unenclosed_faces = c.unenclosed;
        counts->empty_faces = c.empty;
        // The builder table is empty, so the diagnostics can come from the counts alone. Index 5
        // is past its end: the generator still answers "brep", and bounds and curves are absent.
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
        // The counts {1, 1} give each face one triangle. Both sides of the shared edge have the
        // same colour, so vertices 1 and 2 need no copies and 4 positions remain.
        Mesh same = m;
        colour_mesh_faces(same, {1, 1}, {red, red});
        EXPECT_EQ(same.positions.size(), 4u);
        drop_uniform_colours(same);
        EXPECT_TRUE(same.colors.empty());
    }
    // Now the colours differ across the edge: vertices 1 and 2 are doubled, 4 + 2 = 6, while 0 and
    // 3 belong to one triangle each. Normals and colours have to grow along with the positions.
    colour_mesh_faces(m, {1, 1}, {red, blue});
    ASSERT_EQ(m.positions.size(), 6u);
    ASSERT_EQ(m.normals.size(), 6u);
    ASSERT_EQ(m.colors.size(), 6u);
    for (std::size_t k = 3; k < 6; ++k) EXPECT_EQ(m.colors[m.indices[k]], blue);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(m.colors[m.indices[k]], red);
    // The fourth index was vertex 1. It may lead to a copy now, but the place must be the same.
    EXPECT_EQ(m.positions[m.indices[3]], m.positions[1]);
    // Counts past the indices, and faces without a colour, are passed over.
    Mesh short_list = m;
    // Five triangles would need 15 indices where the mesh has 6, and the second face has no colour
    // in the list. No vertex is split again, and the red and blue of the earlier call leave no
    // mixture behind.
    colour_mesh_faces(short_list, {5, 9}, {red});
    EXPECT_EQ(short_list.positions.size(), m.positions.size());
    drop_uniform_colours(short_list);
    EXPECT_TRUE(short_list.colors.empty());
}

TEST(StepBodyJobs, LimitsFromTheBodySize) {
    const MeshSettings settings;
    // With the default settings a size of 217 gives a tolerance of 1, which makes the expected
    // value exact.
    const BodyLimits l = body_mesh_limits(settings, 217.0);
    EXPECT_DOUBLE_EQ(l.tolerance, 1.0);
    // The detail is a float, and 0.3f widened to double is about 0.300000012. Writing 0.3 would
    // miss by far more than the 4 units in the last place that EXPECT_DOUBLE_EQ allows. The edge
    // limit comes to about 217 / 9.94 = 21.83.
    const double d = static_cast<double>(0.3f);
    EXPECT_DOUBLE_EQ(l.max_edge, 217.0 / (66.0 * d * d + 4.0));
    // A size that is zero, minus infinity or not a number must still end at a usable tolerance,
    // 1e-9, and must not carry over into the result.
    for (const double size : {0.0, -std::numeric_limits<double>::infinity(), std::nan("")}) {
        const BodyLimits d = body_mesh_limits(settings, size);
        EXPECT_EQ(d.tolerance, 1e-9);
        // A limit that is not a finite positive length is none.
        EXPECT_EQ(d.max_edge, 0.0);
    }
    // Infinity passes a plain test for being positive, so it has to be turned away for not being
    // finite.
    EXPECT_EQ(body_mesh_limits(settings, std::numeric_limits<double>::infinity()).max_edge, 0.0);
    MeshSettings no_edge = settings;
    // A detail of 0 switches the edge limit off even for an ordinary size. It is a case of its
    // own: the formula above would give 10 / 4 = 2.5.
    no_edge.size_detail = 0.0f;
    EXPECT_EQ(body_mesh_limits(no_edge, 10.0).max_edge, 0.0);
}

}  // namespace
}  // namespace quillmont::step
