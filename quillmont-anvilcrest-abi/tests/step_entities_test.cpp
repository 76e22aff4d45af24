/*
 * Checks the STEP writer through the text it produces. The first two tests call single entity
 * writers on a write context and search the text that gathers in ctx.writer.data; the later two
 * write whole bodies with step_write_body and examine the returned text. Ids matter as much as
 * numbers here: one test compares the ids handed back for equal and unequal input, another follows
 * #id references from bounds to loops to edges. The searches expect the writer's exact spelling,
 * such as 0. for zero, so a change in number formatting shows up as a failure here.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "quillmont-anvilcrest-abi/solid_ops.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"

#include <cstdlib>
#include <fstream>
#include "quillmont-step-ap/write/builders.hpp"
#include "quillmont-step/registry.hpp"

namespace quillmont::step {
namespace {

// The result can be empty when the registry has no such name, so the first test asserts it before
// use.
express::SharedModel entities_model(const char* name = "config_control_design") {
    return SchemaRegistry::with_builtins().get(name);
}

// Writing the same entity twice must give back the first id instead of a second copy, and the
// lookup key must tell bit patterns and entity types apart.
TEST(StepEntities, PointsAndDirectionsAreSharedByTheirBits) {
    auto model = entities_model();
    ASSERT_TRUE(model);
    StepWriteContext ctx = step_write_context_new(*model, "CONFIG_CONTROL_DESIGN");
    const auto a = step_cartesian_point(ctx, {0, 0, 0});
    const auto b = step_cartesian_point(ctx, {0, 0, 0});
    // -0.0 == 0.0 holds in floating point, so a different id here shows that the key is the bits
    // and not the compared value.
    const auto c = step_cartesian_point(ctx, {-0.0, 0, 0});
    // The same three numbers as a, but a direction must never be given the id of a point.
    const auto d = step_direction(ctx, {0, 0, 0});
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    EXPECT_NE(*a, *d);
    // The length is sqrt(9 + 16) = 5, so the vector is split into the unit direction (0.6, 0, 0.8)
    // and the magnitude 5.
    const auto v = step_vector(ctx, {3, 0, 4});
    // A zero vector has no direction to normalise. The writer is expected to fall back to (0, 0,
    // 1) with magnitude 0 instead of dividing by zero.
    const auto z = step_vector(ctx, {0, 0, 0});
    ASSERT_TRUE(v && z);
    EXPECT_NE(ctx.writer.data.find("DIRECTION('',(0.6,0.,0.8));"), std::string::npos);
    // A coordinate list closes with two parentheses, so a number followed by a single one can only
    // be matched by the magnitude that ends the vector.
    EXPECT_NE(ctx.writer.data.find(",5.);"), std::string::npos);
    EXPECT_NE(ctx.writer.data.find("DIRECTION('',(0.,0.,1.));"), std::string::npos);
    EXPECT_NE(ctx.writer.data.find(",0.);"), std::string::npos);
}

TEST(StepEntities, CurvesKeepTheirKnotsWeightsAndSense) {
    auto model = entities_model();
    StepWriteContext ctx = step_write_context_new(*model, "CONFIG_CONTROL_DESIGN");
    // Four poles of degree 2 need 4 + 2 + 1 = 7 knots. The writer folds the repeats into distinct
    // values with multiplicities: 0 three times, 0.5 once and 1 three times become
    // (3,1,3),(0.,0.5,1.).
    NurbsCurve c{
        {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}}, {1, 1, 1, 1}, {0, 0, 0, 0.5, 1, 1, 1}, 2};
    ASSERT_TRUE(step_b_spline_curve(ctx, c));
    EXPECT_NE(ctx.writer.data.find(".UNSPECIFIED.,.U.,.F.,(3,1,3),(0.,0.5,1.),.UNSPECIFIED.)"),
              std::string::npos);
    // A difference of 1e-10 from the other weights is enough to switch to the rational form, and
    // the digits must survive into the text. Comparing weights with a tolerance would lose this
    // curve's shape silently.
    c.weights[1] = 1.0000000001;
    ASSERT_TRUE(step_b_spline_curve(ctx, c));
    EXPECT_NE(ctx.writer.data.find("=(BOUNDED_CURVE()B_SPLINE_CURVE(2,"), std::string::npos);
    EXPECT_NE(ctx.writer.data.find("RATIONAL_B_SPLINE_CURVE((1.,1.0000000001,1.,1.))"),
              std::string::npos);

    // Turning only y over makes the frame left-handed, which a STEP placement cannot state
    // directly. The axis is expected to come out as (-0, -0, -1), with the signs on the zeros.
    Frame left;
    left.y_axis = {0, -1, 0};
    const Curve circle{Curve::Circle{2.0, 6.0, 1.0, left}};
    // Two nested trims around one circle must still be written as a single trimmed circle. Its
    // parameters run down from 6 to 1, hence the .F. sense below.
    const Curve wrapped{Curve::Trimmed{1, CurveBox(Curve{Curve::Trimmed{1, CurveBox(circle)}})}};
    // The last argument is the face number, which only shows up in error text such as the refusal
    // below.
    auto id = step_trimmed_curve(ctx, wrapped, 4);
    ASSERT_TRUE(id);
    EXPECT_NE(ctx.writer.data.find("DIRECTION('',(-0.,-0.,-1.));"), std::string::npos);
    EXPECT_NE(ctx.writer.data.find("(PARAMETER_VALUE(6.)),(PARAMETER_VALUE(1.)),.F.,.PARAMETER.)"),
              std::string::npos);
    // A sampled curve is refused with an error that names the face, not approximated by something
    // else.
    const Curve sampled{Curve::Sampled{{{0, 0, 0}, {1, 0, 0}}, {0, 1}}};
    auto refused = step_trimmed_curve(ctx, sampled, 4);
    ASSERT_FALSE(refused);
    EXPECT_EQ(step_write_error_message(refused.error()),
              "face 4 is a swept surface whose generatrix is a Curve::Sampled, which AP203 cannot "
              "be written from here");
}

// Takes one solid of each basic shape, so that seams, poles and the cone's apex pass through the
// same edge count as plain box edges.
TEST(StepEntities, EveryEdgeOfAClosedShellIsRunBothWays) {
    std::vector<anvilcrest::AbiResult<anvilcrest::AbiSolid>> solids;
    solids.push_back(anvilcrest::abi_cuboid(1, 2, 3));
    solids.push_back(anvilcrest::abi_cylinder(1, 2));
    solids.push_back(anvilcrest::abi_cone(1, 2));
    solids.push_back(anvilcrest::abi_sphere(1));
    solids.push_back(anvilcrest::abi_torus(2, 0.5));
    for (const auto& solid : solids) {
        ASSERT_TRUE(solid);
        auto text = step_write_body({{solid->body.get(), {}}}, *entities_model(), 1);
        ASSERT_TRUE(text) << step_write_error_message(text.error());
        // Each edge_curve is used once with its own sense and once against it, counted in the
        // bound's sense (bounds that run against their loop are written .F.).
        std::map<std::string, bool> bound_sense;
        std::map<std::string, std::string> loop_of_edge_use;
        // Captures the oriented edge's own id, the edge curve it refers to and its sense.
        const std::regex oriented(R"(#(\d+)=ORIENTED_EDGE\('',\*,\*,#(\d+),\.(T|F)\.\);)");
        const std::regex loop(R"(#(\d+)=EDGE_LOOP\('',\(([^)]*)\)\);)");
        // Matches inner and outer bounds alike, since both add uses to the count.
        const std::regex bound(R"(=FACE(?:_OUTER)?_BOUND\('',#(\d+),\.(T|F)\.\);)");
        std::map<std::string, std::pair<std::string, bool>> uses;  // oriented edge -> edge, sense
        for (std::sregex_iterator it(text->begin(), text->end(), oriented), end; it != end; ++it)
            uses[(*it)[1]] = {(*it)[2], (*it)[3] == "T"};
        std::map<std::string, std::vector<std::string>> loops;
        for (std::sregex_iterator it(text->begin(), text->end(), loop), end; it != end; ++it) {
            std::string list = (*it)[2];
            std::regex ref(R"(#(\d+))");
            for (std::sregex_iterator r(list.begin(), list.end(), ref), e2; r != e2; ++r)
                loops[(*it)[1]].push_back((*r)[1]);
        }
        // Sum of signed uses for each edge curve. A use counts +1 when its sense equals the
        // bound's and -1 otherwise: T in a .T. bound gives +1, T in an .F. bound gives -1, F in an
        // .F. bound gives +1 again.
        std::map<std::string, int> balance;
        for (std::sregex_iterator it(text->begin(), text->end(), bound), end; it != end; ++it) {
            const bool forward = (*it)[2] == "T";
            for (const std::string& use : loops[(*it)[1]]) {
                const auto& [edge, sense] = uses[use];
                balance[edge] += (sense == forward) ? 1 : -1;
            }
        }
        // Without this the loop below would pass on an empty map, for instance if the text's
        // spelling changed and the patterns matched nothing.
        ASSERT_FALSE(balance.empty());
        for (const auto& [edge, b] : balance) EXPECT_EQ(b, 0) << "edge #" << edge;
    }
}

}  // namespace
}  // namespace quillmont::step

namespace quillmont::step {
namespace {

// A box with a box-shaped void: the inner shell's faces turned to face into the void.
TEST(StepEntities, AShellInsideAnotherIsWrittenAsItsVoid) {
    auto outer = anvilcrest::abi_cuboid(4, 4, 4);
    auto inner = anvilcrest::abi_translate(*anvilcrest::abi_cuboid(1, 1, 1), 1.5, 1.5, 1.5);
    ASSERT_TRUE(outer && inner);
    // Works on clones, because the faces are flipped and the shells merged in place while the
    // solids keep their own bodies.
    TrimmedBrep body = trimmed_brep_clone(*outer->body);
    TrimmedBrep hole = trimmed_brep_clone(*inner->body);
    for (BrepFace& f : hole.faces) f.reversed = f.reversed ? 0 : 1;
    // After this one body holds two shells, and the writer has to find out by itself that the
    // second is a void.
    anvilcrest::append_solid(body, std::move(hole));
    auto text = step_write_body({{&body, {}}}, *entities_model(), 1);
    ASSERT_TRUE(text) << step_write_error_message(text.error());
    EXPECT_NE(text->find("=BREP_WITH_VOIDS('',#"), std::string::npos);
    EXPECT_NE(text->find("=ORIENTED_CLOSED_SHELL('',*,#"), std::string::npos);
    // The body must appear once, as a solid with voids, and not also as a plain solid.
    EXPECT_EQ(text->find("=MANIFOLD_SOLID_BREP("), std::string::npos);
    // Writes the text to the path in the environment variable when it is set. Failed EXPECT checks
    // do not end the test, so a run that fails above can still be dumped.
    if (const char* dump = std::getenv("STEP_VOID_DUMP")) std::ofstream(dump) << *text;
}

}  // namespace
}  // namespace quillmont::step
