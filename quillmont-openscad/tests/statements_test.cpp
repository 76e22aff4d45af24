/*
 * Runs short programs from source text through loading to execution, and checks the node tree, the
 * echoed messages or the error text. run() does the loading and the execution, shape() flattens
 * the nodes into one line of text, and nodes_of() joins the two so that trees can be compared as
 * strings. The error test drives the loader and the runner itself, because run() records an error
 * as a test failure.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "quillmont-openscad/eval/program.hpp"
#include "quillmont-openscad/scene/reader.hpp"

namespace statements_test {

using namespace quillmont;
using namespace quillmont::openscad;
using Files = std::map<std::string, std::string>;

// Both lists are empty when the load or the run failed; run() has by then recorded the failure.
struct Outcome {
    std::vector<std::string> messages;
    std::vector<ScadNode> nodes;
};

// Small programs run on the test's own stack, with the stack watch off.
Outcome run(std::string_view text, const Files& files = {}) {
    ScadSourceOptions o;
    o.loader = [files](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        const auto it = files.find(std::string(name));
        if (it == files.end()) return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    };
    auto sources = load_scad_sources("main.scad", text, o);
    // EXPECT with a return by hand, because the ASSERT macros work only in functions that return
    // void.
    EXPECT_TRUE(sources) << (sources ? "" : sources.error());
    if (!sources) return {};
    auto r = run_scad_program(*sources, ScadRunOptions{});
    EXPECT_TRUE(r) << text << "\n" << (r ? "" : r.error().message);
    if (!r) return {};
    return Outcome{std::move(r->messages), std::move(r->nodes)};
}

// A node tree as text: name(args){children}, modifiers in front.
std::string shape(const std::vector<ScadNode>& nodes) {
    // Siblings are parted by a space. Each level of children starts a string of its own, so no
    // space follows an opening brace.
    std::string out;
    for (const ScadNode& n : nodes) {
        if (!out.empty()) out += ' ';
        for (const ScadModifier m : n.modifiers) {
            // Only ! and # are told apart here; whatever else a node carries prints as %.
            out += m == ScadModifier::Root ? "!" : m == ScadModifier::Debug ? "#" : "%";
        }
        out += n.name + "(";
        bool first = true;
        for (const ScadArgValue& a : n.arguments) {
            if (!first) out += ", ";
            first = false;
            if (a.name) out += *a.name + " = ";
            // The quoted form keeps the string "a" distinct from other values in the expected
            // text.
            display_scad_value_quoted(a.value, out);
        }
        out += ")";
        // A node without children gets no braces, which is how an empty intersection prints as
        // intersection().
        if (!n.children.empty()) out += "{" + shape(n.children) + "}";
    }
    return out;
}

std::string nodes_of(std::string_view text, const Files& files = {}) {
    return shape(run(text, files).nodes);
}

struct Case {
    const char* program;
    const char* nodes;
};

TEST(ScadStatements, ProgramsBecomeNodeTrees) {
    // Assignments and modules hold for their whole scope, so cube(b) sees a later b = 2, and the
    // last of two equal definitions wins. A module call leaves no node of its own: its modifiers
    // are added behind those of the nodes it makes, so %m() over #cube(1) gives #%cube(1). Later
    // loop variables see earlier ones: i = 0 gives j = 0, and i = 1 gives j = 0 and 1. Looping
    // over undef makes nothing, yet intersection_for keeps its node even without a pass.
    const Case cases[] = {
        {"a = 1; b = a + 1; cube(b);", "cube(2)"},
        {"cube(b); b = 2;", "cube(2)"},
        {"m(); module m() cube(1);", "cube(1)"},
        {"module m() cube(1); module m() sphere(1); m();", "sphere(1)"},
        {"*cube(1);", ""},
        {"#cube(1); !%cube(2);", "#cube(1) !%cube(2)"},
        {"module m() #cube(1); m(); %m();", "#cube(1) #%cube(1)"},
        {"module m() for (i = [0 : 1]) %cube(i); m();", "%cube(0) %cube(1)"},
        {"translate([1, 0, 0]) { cube(1); sphere(1); }", "translate([1, 0, 0]){cube(1) sphere(1)}"},
        {"foo(1);", "foo(1)"},
        {"for (i = [0 : 2]) cube(i);", "cube(0) cube(1) cube(2)"},
        {"for (i = [0 : 1], j = [0 : i]) cube(j);", "cube(0) cube(0) cube(1)"},
        {"for (i = undef) cube(i); for (c = \"ab\") cube(c);", "cube(\"a\") cube(\"b\")"},
        {"intersection_for (i = [0 : 1]) cube(i); intersection_for (i = []) cube(i);",
         "intersection(){cube(0) cube(1)} intersection()"},
        {"if (0) cube(1); else sphere(1); if ([]) cube(1); if ([0]) cube(2);", "sphere(1) cube(2)"},
        {"let (a = 3) cube(a);", "cube(3)"},
        {"echo(\"x\") cube(1); assert(1 == 1) sphere(1);", "cube(1) sphere(1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(nodes_of(c.program), c.nodes) << c.program;
}

TEST(ScadStatements, ChildrenSelection) {
    // Added to each program below, so that m is called with two children: cube at position 0,
    // sphere at position 1.
    const std::string two = " m() { cube(1); sphere(1); }";
    const Case cases[] = {
        {"module m() children();", "cube(1) sphere(1)"},
        {"module m() children(1);", "sphere(1)"},
        {"module m() children([1, 0, 1]);", "sphere(1) cube(1) sphere(1)"},
        {"module m() children(5);", ""},
        {"module m() children(-1);", ""},  // no child, with a warning
        {"module m() children([0 : 1]);", "cube(1) sphere(1)"},
        {"module m() cube($children);", "cube(2)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nodes_of(std::string(c.program) + two), c.nodes) << c.program;
    }
    // The for statement is a single child, yet all the nodes it makes come out of children().
    EXPECT_EQ(nodes_of("module m() { x = 5; children(); } m() for (i = [0 : 2]) cube(i);"),
              "cube(0) cube(1) cube(2)");
    // Children are evaluated in the scope of the caller, where x is not defined; the x inside m
    // stays hidden from them.
    EXPECT_EQ(nodes_of("module m() { x = 5; children(); } m() cube(x);"), "cube(undef)");
    // Outside a module, or in one called without children, children() makes nothing.
    EXPECT_EQ(nodes_of("children(); module m() children(); m();"), "");
    // Children handed on to another module run with the record of the call they came from.
    EXPECT_EQ(nodes_of("module outer() inner() children(); module inner() children();"
                       "outer() { cube(1); sphere(2); }"),
              "cube(1) sphere(2)");
    // The children() in the block given to b belongs to the call of a, so it makes the sphere.
    // Taken from the call of b, it would refer to the very block it stands in.
    EXPECT_EQ(nodes_of("module a() b() { children(); cube(9); } module b() children();"
                       "a() sphere(1);"),
              "sphere(1) cube(9)");
}

TEST(ScadStatements, SpecialVariablesReachTheNodes) {
    const Outcome r =
        run("$fn = 64; sphere(5); module m() sphere(1); m($fn = 8);"
            "translate([1, 0, 0], $fa = 3) sphere(2);"
            "module e() echo($fn); e($fn = 8);");
    ASSERT_EQ(r.nodes.size(), 3u);
    // A special variable given in a call holds for everything made below that call: m runs with 8
    // instead of 64, and translate hands its $fa to the sphere under it. An echo inside the module
    // sees the same value.
    EXPECT_EQ(r.nodes[0].fn, 64.0);
    EXPECT_EQ(r.nodes[1].fn, 8.0);
    EXPECT_EQ(r.nodes[2].children[0].fa, 3.0);
    EXPECT_EQ(r.messages, std::vector<std::string>{"ECHO: 8"});
}

TEST(ScadStatements, LibrariesAndIncludes) {
    const Files files = {
        {"lib.scad",
         "v = echo(\"loaded\") 1; echo(\"never\"); function f() = v; module m() cube(v);"
         "function g() = w;"},
        {"other.scad", "use <lib.scad>\nfunction f() = 2;"},
        {"inc.scad", "cube(7);"},
    };
    const Outcome r =
        run("use <lib.scad>\nuse <other.scad>\nw = 5; echo(f(), g(), v); m();", files);
    // A library's assignments are evaluated but its top-level statements are not run, so "loaded"
    // appears and "never" does not. It appears once although two sources use lib.scad. The later
    // use wins for f, g cannot see the w of the main source, and v is not exported.
    EXPECT_EQ(r.messages, (std::vector<std::string>{"ECHO: \"loaded\"", "ECHO: 2, undef, undef"}));
    // m reads v from its own library, where it is 1, although the caller has no v.
    EXPECT_EQ(shape(r.nodes), "cube(1)");
    // The source's own definition wins over a used one, wherever it stands.
    EXPECT_EQ(run("use <lib.scad>\necho(f()); function f() = 3;", files).messages,
              (std::vector<std::string>{"ECHO: \"loaded\"", "ECHO: 3"}));
    // An include inside a block is expanded in that block.
    EXPECT_EQ(nodes_of("translate([1, 0, 0]) { include <inc.scad> }", files),
              "translate([1, 0, 0]){cube(7)}");
    // The include is spliced once into the body, which then runs for each call.
    EXPECT_EQ(nodes_of("module m() { include <inc.scad> } m(); m();", files), "cube(7) cube(7)");
}

TEST(ScadStatements, ErrorsEndTheRunWithTheirText) {
    ScadSourceOptions o;
    // Returns the text of whichever stage failed. A program that runs through gives a marker, so
    // an error that fails to appear shows up in the comparison.
    const auto error_of = [&](std::string_view text) {
        auto sources = load_scad_sources("main.scad", text, o);
        if (!sources) return sources.error();
        auto r = run_scad_program(*sources, ScadRunOptions{});
        return r ? std::string("<no error>") : r.error().message;
    };
    // The pass for i = 0 has made a cube by then; the assertion at i = 1 still ends the whole run.
    EXPECT_EQ(error_of("for (i = [0 : 2]) if (i == 1) assert(false); else cube(i);"),
              "ERROR: Assertion failed");
    ScadRunOptions shallow;
    // f(255) makes 256 calls, from n = 255 down to 0, and just fits; f(256) needs one more. The
    // addition after the call keeps each one pending.
    shallow.budget.call_depth = 256;
    auto sources = load_scad_sources("main.scad",
                                     "function f(n) = n == 0 ? 0 : 1 + f(n - 1); "
                                     "a = f(255); b = f(256);",
                                     o);
    ASSERT_TRUE(sources);
    auto r = run_scad_program(*sources, shallow);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "recursion too deep (over 256 calls)");

    // Children handed down a recursion nest as deep as the calls: every instantiation counts.
    ScadRunOptions nested;
    // In the counting programs m and translate both count as a level, but the if does not. m(149)
    // nests 150 calls of m and 149 of translate, 299 in all; m(150) reaches 301 and goes over.
    nested.budget.instantiation_depth = 300;
    // Like error_of, but run with the lowered instantiation budget.
    const auto nested_error = [&](std::string_view text) {
        auto s = load_scad_sources("main.scad", text, o);
        if (!s) return s.error();
        auto run = run_scad_program(*s, nested);
        return run ? std::string("<no error>") : run.error().message;
    };
    EXPECT_EQ(nested_error("module m() { children(); m() children(); } m() cube(1);"),
              "recursion too deep (over 300 nested module instantiations)");
    EXPECT_EQ(nested_error("module m(n) if (n > 0) translate([1, 0, 0]) m(n - 1); m(149);"),
              "<no error>");
    EXPECT_EQ(nested_error("module m(n) if (n > 0) translate([1, 0, 0]) m(n - 1); m(150);"),
              "recursion too deep (over 300 nested module instantiations)");
}

}  // namespace statements_test
