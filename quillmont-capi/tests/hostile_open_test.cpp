// Inputs the fuzzer of the C interface found slow, opened and realised as a host would (a
// fuzzer output from capi_brep_fuzzer, kept as found), and hostile STEP files made here.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "quillmont-capi/tests/child_test.hpp"
#include "quillmont-step-ap/products.hpp"
#include "quillmont.h"

namespace {

std::string fixture(const std::string& name) {
    const char* dir = std::getenv("QUILLMONT_TEST_DATA_DIR");
    if (dir == nullptr) return {};
    std::ifstream in(std::filesystem::path(dir) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 34 shape records whose sharing expands to 98,303 uses (found by the fuzzer, 12 s per run
// there with every export called): the tree stays within the walk's node budget, and a
// realisation over it visits every node.
TEST(HostileOpen, SharedShapesExpandWithinTheBudget) {
    const std::string bytes = fixture("shared-shapes-expand-to-98303-nodes.brep");
    ASSERT_FALSE(bytes.empty());
    QuillmontDocument* d = quillmont_open_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                 "brep", nullptr);
    ASSERT_NE(d, nullptr) << quillmont_last_error();
    EXPECT_EQ(quillmont_node_count(d), 98303u);
    EXPECT_EQ(quillmont_realize_all(d), 0u);
    EXPECT_EQ(quillmont_realized(d), 98303u);
    EXPECT_EQ(quillmont_node_depth(d, 98302), quillmont_node_depth(d, quillmont_node_parent(d, 98302)) + 1);
    quillmont_close(d);
}

}  // namespace

namespace {

// Hostile STEP files made here, opened from memory as a host would: each ends with a bounded
// result or says what it left out.
std::string step_file(const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','',"
           "'');\n"
           "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
           "#80=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
           "#81=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
           "#85=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
           "#86=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#80,'','');\n"
           "#90=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#86))"
           "GLOBAL_UNIT_ASSIGNED_CONTEXT((#80,#81,#85))REPRESENTATION_CONTEXT('',''));\n" +
           data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

QuillmontDocument* open_step(const std::string& text) {
    return quillmont_open_memory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "step",
                                 nullptr);
}

std::vector<std::string> geometry_diagnostics(QuillmontDocument* d) {
    std::vector<std::string> out;
    const uint32_t n = quillmont_geometry_diagnostic_count(d);
    for (uint32_t i = 0; i < n; ++i) out.emplace_back(quillmont_geometry_diagnostic(d, i));
    return out;
}

std::vector<std::string> warnings(QuillmontDocument* d) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < quillmont_diagnostic_count(d); ++i)
        out.emplace_back(quillmont_diagnostic(d, i));
    return out;
}

bool any_contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts) {
        if (t.find(part) != std::string::npos) return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += "\n  " + t;
    return out;
}

// A cube placed into a sub-assembly that is placed twice into the next, 40 levels up: 2^40
// occurrences, and a node for almost every level of each of the first ones.
TEST(HostileOpen, SubAssembliesPlacedTwicePerLevelStayWithinTheNodeCaps) {
    std::string s =
        "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
        "#7=CARTESIAN_POINT('',(1.,0.,0.));\n#5=AXIS2_PLACEMENT_3D('',#7,$,$);\n"
        "#20=BLOCK('',#2,1.,1.,1.);#21=CSG_SOLID('',#20);\n#1000=CSG_SHAPE_REPRESENTATION('',(#21,#"
        "2),#90);\n";
    for (int k = 1; k <= 40; ++k) {
        const std::string rep = "#" + std::to_string(1000 + k);
        const std::string below = "#" + std::to_string(1000 + k - 1);
        s += rep + "=SHAPE_REPRESENTATION('',(#2,#5),#90);\n";
        for (int copy = 0; copy < 2; ++copy) {
            const std::string id = std::to_string(5000 + 10 * k + 2 * copy);
            const std::string op = std::to_string(5000 + 10 * k + 2 * copy + 1);
            s += "#" + id + "=(REPRESENTATION_RELATIONSHIP('',''," + below + "," + rep +
                 ")REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#" + op +
                 ")SHAPE_REPRESENTATION_RELATIONSHIP());\n#" + op +
                 "=ITEM_DEFINED_TRANSFORMATION('','',#2," + (copy ? "#5" : "#2") + ");\n";
        }
    }
    QuillmontDocument* d = open_step(step_file(s));
    ASSERT_NE(d, nullptr) << quillmont_last_error();
    EXPECT_LE(quillmont_node_count(d),
              quillmont::step::kMaxAssemblyNodes + quillmont::step::kMaxShapeInstances);
    EXPECT_GT(quillmont_node_count(d), 40u);
    EXPECT_TRUE(any_contains(warnings(d), "assembly nodes; the occurrences past them are left out"))
        << joined(warnings(d));
    quillmont_close(d);
}

// A shell that names one square face 100,000 times shows it once.
TEST(HostileOpen, AShellNamingOneFaceOverAndOverMeshesItOnce) {
    const std::string face =
        "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(10.,0.,0.));"
        "#3=CARTESIAN_POINT('',(10.,10.,0.));#4=CARTESIAN_POINT('',(0.,10.,0.));\n"
        "#12=DIRECTION('',(0.,0.,-1.));#21=AXIS2_PLACEMENT_3D('',#1,#12,$);#31=PLANE('',#21);\n"
        "#41=POLY_LOOP('',(#1,#4,#3,#2));#51=FACE_OUTER_BOUND('',#41,.T.);#61=FACE_SURFACE('',(#51)"
        ",#31,.T.);\n";
    const auto shell = [&](int mentions) {
        std::string refs;
        for (int k = 0; k < mentions; ++k) refs += k == 0 ? "#61" : ",#61";
        return step_file(face + "#70=OPEN_SHELL('',(" + refs +
                         "));#71=SHELL_BASED_SURFACE_MODEL('',(#70));\n"
                         "#72=MANIFOLD_SURFACE_SHAPE_REPRESENTATION('',(#71,#21),#90);\n");
    };
    QuillmontDocument* once = open_step(shell(1));
    ASSERT_NE(once, nullptr) << quillmont_last_error();
    const uint32_t triangles = quillmont_node_mesh(once, 0).index_count / 3;
    EXPECT_GT(triangles, 0u);
    quillmont_close(once);
    QuillmontDocument* many = open_step(shell(100000));
    ASSERT_NE(many, nullptr) << quillmont_last_error();
    EXPECT_EQ(quillmont_node_mesh(many, 0).index_count / 3, triangles);
    quillmont_close(many);
}

// CSG trees that give no mesh say why through the C interface.
TEST(HostileOpen, CsgTreesWithoutAMeshSayWhy) {
    const std::string base =
        "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
        "#5=CARTESIAN_POINT('',(10.,10.,10.));#20=BLOCK('',#2,10.,10.,10.);#21=SPHERE('',5.,#5);\n";
    std::string deep = base;
    for (int k = 0; k < 70; ++k) {
        deep += "#" + std::to_string(1000 + k) + "=BOOLEAN_RESULT('',.UNION.,#" +
                std::to_string(k == 0 ? 20 : 1000 + k - 1) + ",#20);\n";
    }
    deep += "#3000=CSG_SOLID('',#1069);#3001=CSG_SHAPE_REPRESENTATION('',(#3000),#90);\n";
    // 62 unions of the block and a sphere, each sphere a little further along: within the
    // depth limit, but the sets grow at every level and the booleans would run for minutes.
    std::string grown = base;
    for (int k = 0; k < 62; ++k) {
        const std::string at = std::to_string(2000 + k), ball = std::to_string(4000 + k);
        grown += "#" + at + "=CARTESIAN_POINT('',(" + std::to_string(10.0 + 0.7 * k) +
                 ",10.,10.));#" + ball + "=SPHERE('',5.,#" + at + ");#" + std::to_string(1000 + k) +
                 "=BOOLEAN_RESULT('',.UNION.,#" + std::to_string(k == 0 ? 20 : 1000 + k - 1) +
                 ",#" + ball + ");\n";
    }
    grown += "#3000=CSG_SOLID('',#1061);#3001=CSG_SHAPE_REPRESENTATION('',(#3000),#90);\n";
    const struct {
        std::string data;
        const char* expected;
    } cases[] = {
        {deep, "CSG solid #3000: the tree nests more than 64 levels deep; the solid is left out"},
        {base + "#22=BLOCK('',#2,'ten',10.,10.);#3000=CSG_SOLID('',#22);"
                "#3001=CSG_SHAPE_REPRESENTATION('',(#3000),#90);\n",
         "CSG solid #3000: #22, a BLOCK, cannot be read (an attribute is missing, of the wrong "
         "type or out of "
         "range); the solid is left out"},
        {base + "#22=RECTANGULAR_PYRAMID('',#2,1.,1.,1.);#3000=CSG_SOLID('',#22);"
                "#3001=CSG_SHAPE_REPRESENTATION('',(#3000),#90);\n",
         "CSG solid #3000: #22, a RECTANGULAR_PYRAMID, is no CSG solid or primitive that is read; "
         "the solid is "
         "left out"},
        {grown,
         "CSG solid #3000: its booleans need more than 33554432 polygon tests; the solid is left "
         "out"},
    };
    for (const auto& c : cases) {
        QuillmontDocument* d = open_step(step_file(c.data));
        ASSERT_NE(d, nullptr) << quillmont_last_error();
        EXPECT_EQ(quillmont_realize_all(d), 0u);
        EXPECT_TRUE(any_contains(geometry_diagnostics(d), c.expected))
            << joined(geometry_diagnostics(d));
        quillmont_close(d);
    }
}

}  // namespace

namespace {

// The address and thread sanitizers reserve shadow memory larger than any address-space limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLMONT_TEST_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUILLMONT_TEST_SHADOW_MEMORY 1
#endif
#endif
#ifndef QUILLMONT_TEST_SHADOW_MEMORY
#define QUILLMONT_TEST_SHADOW_MEMORY 0
#endif

// OpenSCAD programs that once threw out of the reader's evaluation thread and ended the host.
const struct {
    const char* program;
    const char* error;
} kScadBudgetCases[] = {
    {"function d(s,n)=n==0?s:d(str(s,s),n-1); echo(len(d(\"ab\",40)));",
     "the program makes a string longer than the budget of 16777216 bytes"},
    {"for(i=[0:1e12]) cube(i);", "the program makes too many geometry nodes (over 200000)"},
};

// Run in a process of its own by the test below, with the case's index in the environment.
TEST(HostileOpen, OpenScadBudgetCaseInChildProcess) {
    const char* index = std::getenv("QUILLMONT_TEST_SCAD_CASE");
    if (index == nullptr) GTEST_SKIP() << "only run as a child of OpenScadProgramsPastABudgetFailTheOpen";
    const auto& c = kScadBudgetCases[std::stoul(index)];
    const std::string text = c.program;
    QuillmontDocument* d = quillmont_open_memory(reinterpret_cast<const uint8_t*>(text.data()),
                                                 text.size(), "scad", nullptr);
    const char* error = quillmont_last_error();
    EXPECT_EQ(d, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find(c.error), std::string::npos) << error;
}

// Each program opens in a fresh process (a fork of a process whose worker threads run cannot
// start threads of its own under the thread sanitizer) held to 2.5 GB of address space (not
// under a sanitizer whose shadow memory is itself larger): each ends with an error naming the
// budget it passed.
TEST(HostileOpen, OpenScadProgramsPastABudgetFailTheOpen) {
    for (std::size_t i = 0; i < std::size(kScadBudgetCases); ++i) {
        const quillmont::test::ChildRun run = quillmont::test::run_test_in_child(
            {"scad-case", "HostileOpen.OpenScadBudgetCaseInChildProcess",
             "QUILLMONT_TEST_SCAD_CASE", std::to_string(i),
             QUILLMONT_TEST_SHADOW_MEMORY ? 0 : std::uint64_t{2500} << 20, false});
        ASSERT_TRUE(run.ran);
        const int status = run.status;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << kScadBudgetCases[i].program
            << (WIFSIGNALED(status) ? ": ended by a signal" : ": opened, or another error");
    }
}

}  // namespace
