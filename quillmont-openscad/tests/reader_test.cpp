/*
 * Checks OpenScadReader from program bytes to finished scene: nodes, colours, units, metadata,
 * meshes and diagnostics. A syntax error or a failed assertion makes the read itself fail, while a
 * missing file or a shape that cannot be built still gives a scene, with the reason in its
 * diagnostics. The tests compare the whole diagnostics list, so an extra, lost or reordered
 * message fails them too. Files come from the reader's own lookup, steered by OPENSCADPATH in one
 * test, or from a loader passed in by the caller.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-openscad/scene/reader.hpp"
#include "quillmont/scene/core_error.hpp"

namespace reader_test {

using namespace quillmont;
using namespace quillmont::openscad;

std::vector<std::uint8_t> bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string text_of(const AttributeValue& v) {
    // Throws if the attribute holds another kind of value, which fails the calling test.
    return std::get<AttributeValue::Text>(v.kind).value;
}

TEST(ScadReader, ScenesHoldOneRootNodePerSolid) {
    const OpenScadReader reader;
    EXPECT_EQ(reader.name(), "OpenSCAD");
    // An empty program is valid: it gives a scene without nodes, not an error.
    auto empty = reader.read(bytes(""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->nodes.empty());
    ASSERT_EQ(empty->metadata.size(), 2u);
    EXPECT_EQ(text_of(empty->metadata[0].second), "OpenSCAD");
    // The format has no unit, so the metadata records where the scale came from, and without a
    // caller's value it falls back to 1.0.
    EXPECT_EQ(text_of(empty->metadata[1].second), "not stated by the format, and none given");
    EXPECT_EQ(empty->metres_per_unit, 1.0);

    ReadOptions o;
    o.source_meters_per_unit = 0.001;
    auto scene =
        reader.read_with_options(bytes("cube(1); color([1, 0, 0, 0.5]) sphere(1);"), o, nullptr);
    ASSERT_TRUE(scene);
    EXPECT_EQ(text_of(scene->metadata[1].second), "given by the caller; the format states none");
    EXPECT_EQ(scene->metres_per_unit, 0.001);
    ASSERT_EQ(scene->nodes.size(), 2u);
    // Roots are positions in the node list, and both solids are roots because nothing groups them.
    EXPECT_EQ(scene->roots, (std::vector<std::uint64_t>{0, 1}));
    const SceneNode& cube = scene->nodes[0];
    EXPECT_EQ(cube.id, "0");
    EXPECT_EQ(cube.name, "cube");
    EXPECT_EQ(cube.kind, "solid");
    EXPECT_TRUE(cube.colors.empty());
    ASSERT_EQ(cube.attributes.size(), 3u);
    EXPECT_EQ(cube.attributes[0].first, "alpha");
    // The alpha attribute is present even without a color() call, with 1.0 as its value, while the
    // colour list stays empty.
    EXPECT_EQ(std::get<AttributeValue::Real>(cube.attributes[0].second.kind).value, 1.0);
    EXPECT_EQ(cube.attributes[1].first, "flat");
    EXPECT_EQ(cube.attributes[2].first, "background");
    EXPECT_EQ(cube.has_geometry, 1);
    EXPECT_EQ(scene->nodes[1].colors.size(), 1u);
    EXPECT_EQ(scene->nodes[1].colors[0].a, 0.5f);
    // The input vector was a temporary of the read call and is gone by now, so the mesh has to
    // come from what the scene itself keeps.
    const Mesh* mesh = scene->source->mesh(0);
    ASSERT_NE(mesh, nullptr);
    // Six faces of two triangles with three indices each make 36, which agrees with the estimate
    // of 12 triangles below.
    EXPECT_EQ(mesh->indices.size(), 36u);
    EXPECT_EQ(scene->source->triangle_estimate(0), 12u);
    EXPECT_EQ(scene->source->generator(1), "csg");
}

TEST(ScadReader, FailuresAndWarnings) {
    const OpenScadReader reader;
    // Returns a marker when the read succeeds, so a missing error shows up as a plain text
    // mismatch. Any error other than a ParsingError makes std::get throw.
    const auto message = [&](std::vector<std::uint8_t> b) {
        auto r = reader.read(b);
        if (r) return std::string("<no error>");
        return std::get<CoreError::ParsingError>(r.error().kind).message;
    };
    // An assertion that fails while the program runs is reported as the same kind of error as a
    // syntax fault.
    EXPECT_EQ(message(bytes("assert(false);")), "ERROR: Assertion failed");
    // A syntax error is one sentence: where, and what was expected there.
    EXPECT_EQ(message(bytes("a = 1;\ncube(;\n")),
              "syntax error at line 2, column 6: expected an argument or ')'");
    // Bytes that are not UTF-8 are read as replacement characters, as OpenSCAD reads them.
    const auto notes = [&](std::vector<std::uint8_t> b) {
        auto r = reader.read(b);
        return r ? r->diagnostics : std::vector<std::string>{"<no scene>"};
    };
    // The six bytes before 0xFF have indexes 0 to 5, which gives index 6 in the message. The echo
    // output itself is not among the diagnostics.
    EXPECT_EQ(notes({'e', 'c', 'h', 'o', '(', '"', 0xFF, '"', ')', ';'}),
              std::vector<std::string>{
                  "not UTF-8: invalid utf-8 sequence of 1 bytes from index 6, read as U+FFFD"});
    // 0xE2 opens a three-byte sequence, but the input ends after two, so the message says
    // incomplete instead of invalid. The damage sits in a comment and is still reported.
    EXPECT_EQ(notes({'c', 'u', 'b', 'e', '(', ')', ';', '/', '/', 0xE2, 0x82}),
              std::vector<std::string>{
                  "not UTF-8: incomplete utf-8 byte sequence from index 9, read as U+FFFD"});
    auto scene =
        reader.read(bytes("include <missing.scad>\nuse <other.scad>\nminkowski() cube(1);"));
    ASSERT_TRUE(scene);
    // The messages follow the order of the statements, and neither missing file keeps the rest of
    // the program from being read.
    EXPECT_EQ(scene->diagnostics, (std::vector<std::string>{"include not found: missing.scad",
                                                            "include not found: other.scad",
                                                            "nothing built for minkowski"}));
}

TEST(ScadReader, WhatGivesNoGeometrySaysWhy) {
    const OpenScadReader reader;
    const auto diagnostics = [&](std::string_view text) {
        auto scene = reader.read(bytes(text));
        EXPECT_TRUE(scene) << text;
        return scene ? scene->diagnostics : std::vector<std::string>{"<no scene>"};
    };
    struct Case {
        const char* program;
        const char* diagnostic;
    };
    // Infinite and undefined sizes are refused, and so are finite ones past 1e+150. The scaled
    // sphere passes that limit, since both of its numbers are 1e100, and is caught only later,
    // when its faces turn out to have no area. A refused shape inside linear_extrude gives one
    // message, with none added for the extrusion.
    const Case cases[] = {
        {"cube([0/0, 1/0, -1/0]);",
         "nothing built for cube([nan, inf, -inf]): a size that is not a finite number"},
        {"sphere(1e308);",
         "nothing built for sphere(r = 1e+308): a size past 1e+150, too large to mesh"},
        {"cylinder(h = 1/0, r = 1);",
         "nothing built for cylinder(h = inf, r1 = 1, r2 = 1): a size that is not a finite number"},
        {"polyhedron([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]],"
         " [[0, 1, 2], [0, 3, 1], [0, 2, 3], [1, 3, 99999999]]);",
         "nothing built for a polyhedron face naming point 99999999, past its 4 points"},
        {"polyhedron([[0, 0, 0], [0, 0, 0], [0, 0, 0]], [[0, 1, 2]]);",
         "nothing built for polyhedron: its faces came out without area"},
        {"scale(1e100) sphere(1e100);",
         "nothing built for sphere: its faces came out without area"},
        {"linear_extrude(1) offset(r = 1e308) square(1);",
         "nothing built for offset(r = 1e+308): a size past 1e+150, too large to mesh"},
        {"offset(delta = -1/0) square(1);",
         "nothing built for offset(delta = -inf): a size that is not a finite number"},
        {"resize([1e308, 1, 1]) cube(1);",
         "nothing built for resize([1e+308, 1, 1]): a size past 1e+150, too large to mesh"},
        {"linear_extrude(1) resize([1e308, 1]) square(1);",
         "nothing built for resize([1e+308, 1]): a size past 1e+150, too large to mesh"},
        {"linear_extrude(1) text(\"a\", size = 1e308);",
         "nothing built for text(size = 1e+308): a size past 1e+150, too large to mesh"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diagnostics(c.program), std::vector<std::string>{c.diagnostic}) << c.program;
    }
    // Sizes of zero are accepted without a word, unlike the sizes in the table.
    EXPECT_TRUE(diagnostics("cube(0); sphere(0); cube([1, 2, 3]);").empty());
}

// The folders OPENSCADPATH names hold the libraries a program uses.
TEST(ScadReader, LibrariesAreFoundInTheFoldersOfOpenScadPath) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("scad-path-" + std::to_string(::getpid()));
    fs::create_directories(root / "second" / "MCAD");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the reader opens the file.
    std::ofstream(root / "second" / "MCAD" / "boxes.scad")
        << "module roundedBox(size) cube(size, true);";
    // Only the second folder exists. The blanks, the empty entry between the semicolons and the
    // missing first folder all have to be passed over before the library is found.
    const std::string value = " " + (root / "first").string() + " ;; " + (root / "second").string();
    const char* before = std::getenv("OPENSCADPATH");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("OPENSCADPATH", value.c_str(), 1);
    auto scene = OpenScadReader().read(bytes("use <MCAD/boxes.scad>\nroundedBox([2, 2, 2]);"));
    // The variable belongs to the whole process, so it is put back, or removed if it was not set
    // before. This and the folder cleanup come ahead of the ASSERT lines, which leave the test at
    // once on failure.
    if (saved) {
        ::setenv("OPENSCADPATH", saved->c_str(), 1);
    } else {
        ::unsetenv("OPENSCADPATH");
    }
    fs::remove_all(root);
    ASSERT_TRUE(scene);
    // The message after the check is evaluated only on failure, when the list has a first entry.
    EXPECT_TRUE(scene->diagnostics.empty()) << scene->diagnostics[0];
    ASSERT_EQ(scene->nodes.size(), 1u);
    // The node is named after the primitive that made the solid, not after the library module that
    // was called.
    EXPECT_EQ(scene->nodes[0].name, "cube");
}

TEST(ScadReader, AFileIncludingItselfIsLeftOutWithAWarning) {
    const OpenScadReader reader;
    const std::string main = "cube(1); include <main.scad>\ninclude <self.scad>\n";
    // Stands in for the file system: it knows two names and answers nullopt for others. The call
    // below passes no name for the main program, yet its include of main.scad is left out at once,
    // so there is one cube. The file self.scad is read once, and only the include inside it is
    // dropped.
    const auto loader = [&](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        if (name == "main.scad") return bytes(main);
        if (name == "self.scad") return bytes("sphere(1); include <self.scad>\n");
        return std::nullopt;
    };
    auto scene = reader.read_with_options_and_context(bytes(main), ReadOptions{}, nullptr, loader);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->nodes.size(), 2u);  // the cube and the sphere, once each
    EXPECT_EQ(scene->diagnostics,
              (std::vector<std::string>{
                  "include <main.scad> left out: it would include a file inside itself",
                  "include <self.scad> left out: it would include a file inside itself"}));
}

// A background object is no solid of the scene: a hidden node without geometry, and a
// diagnostic says so. Readings the program asks for otherwise reach the host as well.
TEST(ScadReader, BackgroundObjectsAreHiddenAndOddReadingsSaySo) {
    const OpenScadReader reader;
    // Four nodes come out: the background cube, cube(1), and two from the loop, whose range [2:1]
    // is read as [1:2]. Calling m() adds none, because children(-1) selects nothing and is
    // reported instead.
    auto scene = reader.read(bytes("%cube(5); cube(1); for (i = [2 : 1]) cube(i);"
                                   "module m() children(-1); m() cube(3);"));
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->nodes.size(), 4u);
    EXPECT_EQ(scene->nodes[0].visible, 0);
    EXPECT_EQ(scene->nodes[0].has_geometry, 0);
    // The hidden node keeps its place in the list, so the indexes of the nodes after it still
    // match their meshes.
    EXPECT_EQ(scene->source->mesh(0), nullptr);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(scene->nodes[i].visible, 1);
        EXPECT_EQ(scene->nodes[i].has_geometry, 1);
    }
    // The background message comes last although its cube is first in the program; it gives a
    // count for the whole scene.
    EXPECT_EQ(scene->diagnostics,
              (std::vector<std::string>{
                  "a range [2:1] whose start passes its end was read as [1:2]",
                  "children(-1) selects nothing: a child index is not negative",
                  "1 background object (%) left hidden and without geometry, as OpenSCAD renders "
                  "none"}));
}

}  // namespace reader_test
