// Hostile files that nest one thing in another thousands of times over (voids, shells, mapped
// items, CSG trees, curves, styles, layers, units, assembly levels, parameter lists), read and
// meshed on a thread with a small stack, as a host's or a worker's thread may have: every walk
// of the reader must end within a depth the stack holds, with a result or a clear error.

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "quillmont-step-ap/reader.hpp"
#include "step_text.hpp"

namespace quillmont::step {
namespace {

// Links per chain: far beyond any limit of the walks, and far beyond what a recursion of a few
// hundred bytes per link could hold in the stack below.
constexpr int kLinks = 20000;
constexpr std::size_t kStackBytes = std::size_t{1} << 20;

std::string id(int n) {
    return "#" + std::to_string(n);
}

// Runs `work` on a thread of its own with a stack of `bytes`, and waits for it.
void on_small_stack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    auto arg = const_cast<std::function<void()>*>(&work);
    ASSERT_EQ(pthread_create(&thread, &attr, body, arg), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

using test::file_text;

// The cube, its units, and a chain made by `link(k)` for k in [0, kLinks).
std::string chain(const std::function<std::string(int)>& link, const std::string& head) {
    std::string s = test::kFacetedCube + test::units_context() + head;
    for (int k = 0; k < kLinks; ++k) s += link(k);
    return s;
}

struct DeepCase {
    const char* what;
    std::string data;
};

std::vector<DeepCase> deep_cases() {
    constexpr int b = 100000;  // first instance name of a chain
    std::vector<DeepCase> cases;
    // Each solid the void of the next; the last one's void is the cube's shell.
    cases.push_back({"solids each the void of the next",
                     chain(
                         [&](int k) {
                             return id(b + k) + "=BREP_WITH_VOIDS(''," + (k == 0 ? "#70" : "#99") +
                                    ",(" + id(k + 1 < kLinks ? b + k + 1 : 70) + "));\n";
                         },
                         "#99=CLOSED_SHELL('',());\n#98=ADVANCED_BREP_SHAPE_REPRESENTATION('',(" +
                             id(b) + "),#90);\n")});
    cases.push_back(
        {"oriented shells each turning the next",
         chain(
             [&](int k) {
                 return id(b + k) + "=ORIENTED_CLOSED_SHELL('',*," +
                        id(k + 1 < kLinks ? b + k + 1 : 70) + ",.F.);\n";
             },
             "#98=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#97),#90);#97=MANIFOLD_SOLID_BREP(''," +
                 id(b) + ");\n")});
    cases.push_back({"voids and oriented shells in turn",
                     chain(
                         [&](int k) {
                             const std::string next = id(k + 1 < kLinks ? b + k + 1 : 70);
                             return k % 2 == 0
                                        ? id(b + k) + "=BREP_WITH_VOIDS('',#99,(" + next + "));\n"
                                        : id(b + k) + "=ORIENTED_CLOSED_SHELL('',*," + next +
                                              ",.T.);\n";
                         },
                         "#99=CLOSED_SHELL('',());\n#98=ADVANCED_BREP_SHAPE_REPRESENTATION('',(" +
                             id(b) + "),#90);\n")});
    cases.push_back({"mapped items each mapping the next",
                     chain(
                         [&](int k) {
                             const int m = b + 3 * k;
                             const std::string inner = k + 1 < kLinks ? id(m + 3) : "#71";
                             return id(m) + "=MAPPED_ITEM(''," + id(m + 1) + ",#21);" + id(m + 1) +
                                    "=REPRESENTATION_MAP(#21," + id(m + 2) + ");" + id(m + 2) +
                                    "=SHAPE_REPRESENTATION('',(#21," + inner + "),#90);\n";
                         },
                         "#98=SHAPE_REPRESENTATION('',(" + id(b) + "),#90);\n")});
    cases.push_back({"unions each of the next and a block",
                     chain(
                         [&](int k) {
                             return id(b + k) + "=BOOLEAN_RESULT(.UNION.," +
                                    id(k + 1 < kLinks ? b + k + 1 : 96) + ",#96);\n";
                         },
                         "#96=BLOCK('',#21,1.,2.,3.);#97=CSG_SOLID(''," + id(b) +
                             ");#98=CSG_SHAPE_REPRESENTATION('',(#97),#90);\n")});
    cases.push_back({"replicas each of the next",
                     chain(
                         [&](int k) {
                             return id(b + k) + "=SOLID_REPLICA(''," +
                                    id(k + 1 < kLinks ? b + k + 1 : 96) + ",#95);\n";
                         },
                         "#95=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',$,$,#1,1.,$);#96=BLOCK("
                         "'',#21,1.,2.,3.);"
                         "#97=CSG_SOLID(''," +
                             id(b) + ");#98=CSG_SHAPE_REPRESENTATION('',(#97),#90);\n")});
    cases.push_back(
        {"trimmed curves each trimming the next",
         chain(
             [&](int k) {
                 return id(b + k) + "=TRIMMED_CURVE(''," + id(k + 1 < kLinks ? b + k + 1 : 95) +
                        ",(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);\n";
             },
             "#94=VECTOR('',#13,1.);#95=LINE('',#1,#94);#97=GEOMETRIC_CURVE_SET('',(" + id(b) +
                 "));#98=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#97),#90);\n")});
    cases.push_back(
        {"style assignments each holding the next",
         chain(
             [&](int k) {
                 const std::string inner = k + 1 < kLinks ? id(b + k + 1) : "#94";
                 return id(b + k) + "=PRESENTATION_STYLE_ASSIGNMENT((" + inner + "));\n";
             },
             "#93=COLOUR_RGB('',1.,0.,0.);#94=FILL_AREA_STYLE_COLOUR('',#93);#97=STYLED_ITEM('',(" +
                 id(b) + "),#71);\n")});
    cases.push_back({"layers each holding the next, made invisible",
                     chain(
                         [&](int k) {
                             const std::string inner = k + 1 < kLinks ? id(b + k + 1) : "#71";
                             return id(b + k) + "=PRESENTATION_LAYER_ASSIGNMENT('',''," + "(" +
                                    inner + "));\n";
                         },
                         "#97=INVISIBILITY((" + id(b) + "));\n")});
    // A length unit defined by a conversion of the next, kLinks times over.
    cases.push_back(
        {"units each converting the next", test::kFacetedCube + [&] {
             std::string s =
                 "#81=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n#82=DIMENSIONAL_"
                 "EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
                 "#85=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
                 "#90=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((" +
                 id(b) +
                 ",#81,#85))REPRESENTATION_CONTEXT('',''));\n#89=(LENGTH_UNIT()NAMED_UNIT(*)SI_"
                 "UNIT(.MILLI.,.METRE.));\n";
             for (int k = 0; k < kLinks; ++k) {
                 const int u = b + 2 * k;
                 const std::string inner = k + 1 < kLinks ? id(u + 2) : "#89";
                 s += id(u) + "=(CONVERSION_BASED_UNIT('INCH'," + id(u + 1) +
                      ")LENGTH_UNIT()NAMED_UNIT(#82));" + id(u + 1) +
                      "=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4)," + inner + ");\n";
             }
             return s;
         }()});
    // The cube's representation placed into the next representation, kLinks levels up.
    cases.push_back(
        {"assembly levels each placed in the next",
         chain(
             [&](int k) {
                 const int r = b + 2 * k;
                 const std::string child = k == 0 ? "#72" : id(r - 2);
                 return id(r) + "=SHAPE_REPRESENTATION('',(#21),#90);" + id(r + 1) +
                        "=(REPRESENTATION_RELATIONSHIP(''," + "''," + child + "," + id(r) +
                        ")REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#97)SHAPE_REPRESENTATION_"
                        "RELATIONSHIP());\n";
             },
             "#97=ITEM_DEFINED_TRANSFORMATION('','',#21,#21);\n")});
    return cases;
}

using test::reader;

// Reads the text and asks every node for everything a host may ask of it.
void read_everything(const std::string& text, std::string& outcome) {
    const ReadResult r = read_step(
        reader(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0, 1, nullptr);
    if (!r) {
        const auto* p = std::get_if<CoreError::ParsingError>(&r.error().kind);
        outcome = "refused: " + (p ? p->message : std::string("(other error)"));
        return;
    }
    std::size_t triangles = 0;
    for (const SceneNode& node : r->nodes) {
        if (const Mesh* m = r->source->mesh(node.index)) triangles += m->indices.size() / 3;
        r->source->bounds(node.index);
        r->source->surfaces(node.index);
        r->source->brep(node.index);
        r->source->triangle_estimate(node.index);
        r->source->edge_polylines(node.index);
        r->source->curve_beziers(node.index);
    }
    outcome =
        std::to_string(r->nodes.size()) + " nodes, " + std::to_string(triangles) + " triangles";
}

TEST(StepDeepWalks, ChainsEndWithinASmallStack) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    for (const DeepCase& c : deep_cases()) {
        const std::string text = file_text(c.data);
        std::string outcome;
        on_small_stack(kStackBytes, [&] { read_everything(text, outcome); });
        EXPECT_FALSE(outcome.empty()) << c.what;
        EXPECT_EQ(outcome.rfind("refused", 0), std::string::npos) << c.what << ": " << outcome;
    }
}

}  // namespace
}  // namespace quillmont::step
