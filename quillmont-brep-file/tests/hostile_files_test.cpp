// Hand-built hostile files of the shared corpus: each ends quickly with a clear error or a
// bounded result. Before, the B-spline files asked for 800 GB of knots, and the wire files
// spent seconds to minutes on quadratic chaining and collapsed-side repair.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/text_check.hpp"
#include "quillmont-brep-file/wire_conversion.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/manifold.hpp"

namespace quillmont::brep_file {
namespace {

struct Outcome {
    std::string error;
    std::size_t bodies = 0;
    std::vector<std::size_t> loop_trims;      // per loop of every body
    std::vector<std::size_t> polygon_points;  // per loop traced in its face's parameters
    std::vector<std::string> skipped;
};

// The whole read, then the census and the parameter-plane loops of every body.
Outcome read_and_trace(const std::string& bytes) {
    Outcome out;
    auto text = check_brep_text(bytes);
    auto document = text ? parse_brep_document(*text) : tl::unexpected(text.error());
    auto bodies = document ? convert_body_nodes(*document) : tl::unexpected(document.error());
    if (!bodies) {
        out.error = bodies.error();
    } else {
        out.bodies = bodies->bodies.size();
        for (const BodyNode& node : bodies->bodies) {
            const TrimmedBrep& body = *node.body;
            (void)manifold_census(body);
            out.skipped.insert(out.skipped.end(), body.skipped_geometry.begin(),
                               body.skipped_geometry.end());
            for (std::uint64_t f = 0; f < body.faces.size(); ++f) {
                for (std::uint64_t l = 0; l < body.faces[f].loops.size(); ++l) {
                    out.loop_trims.push_back(body.loops[body.faces[f].loops[l]].trims.size());
                    const auto polygon = loop_uv_polygon(body, f, l);
                    out.polygon_points.push_back(polygon ? polygon->points.size() : 0);
                }
            }
        }
    }
    return out;
}

TEST(HostileFiles, EndQuicklyWithAnErrorOrABoundedResult) {
    const auto dir = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "hostile" / "brep";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no hostile corpus at " << dir;
    struct Case {
        const char* file;
        const char* error;
        std::vector<std::size_t> loop_trims;
        std::vector<std::size_t> polygon_points;
        std::vector<std::string> skipped;
    };
    const Case cases[] = {
        // A degree of 10^12 and one knot of multiplicity 10^11, with no shapes after them.
        {"01-bspline-knot-multiplicity-oom.brep", "no shapes in this file", {}, {}, {}},
        {"01b-bspline-surface-knot-multiplicity-oom.brep", "no shapes in this file", {}, {}, {}},
        // 2,000 uses of a degenerate edge at a sphere's pole and one seam listed 40,000 times:
        // the two first uses of each stay, the rest are named.
        {"05-collapsed-side-points-quadratic-hang.brep",
         "",
         {2},
         {34},
         {"uses of one edge past its second in one wire"}},
        {"06-wire-chain-quadratic-hang.brep",
         "",
         {2},
         {4},
         {"uses of one edge past its second in one wire"}},
    };
    for (const Case& c : cases) {
        const Outcome out = read_and_trace(testing::read_file_bytes(dir / c.file));
        EXPECT_EQ(out.error, c.error) << c.file;
        EXPECT_EQ(out.bodies, c.loop_trims.empty() ? 0u : 1u) << c.file;
        EXPECT_EQ(out.loop_trims, c.loop_trims) << c.file;
        EXPECT_EQ(out.polygon_points, c.polygon_points) << c.file;
        EXPECT_EQ(out.skipped, c.skipped) << c.file;
    }
}

// Found by the fuzzer: a solid that contains itself, reached through instanced locations. The
// face collection used to walk the cycle's instances before the shape tree named the cycle.
TEST(HostileFiles, InstancedSelfContainingSolidEndsQuickly) {
    const Outcome out = read_and_trace(testing::read_file_bytes(
        std::filesystem::path(QUILLMONT_TEST_DATA_DIR) / "instanced_solid_cycle.brep"));
    EXPECT_EQ(out.error, "the solid #42 contains itself");
}

}  // namespace
}  // namespace quillmont::brep_file
