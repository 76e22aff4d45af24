// The corpus's STEP files laid out as scene nodes: the solids the body nodes place agree with
// an independent reader's count (tests/data/occt_scene_solids.tsv).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "quillmont-step-ap/reader.hpp"
#include "quillmont-step-ap/scene_nodes.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step/parser.hpp"
#include "step_text.hpp"

namespace quillmont::step {
namespace {

namespace fs = std::filesystem;

// B-rep solids an item places, mapped items followed as the face walk follows them.
std::uint64_t brep_solids(const EntityArena& arena, std::uint64_t item, std::uint32_t depth) {
    const auto entity = arena_resolve_id(arena, item);
    if (!entity || depth > 7) return 0;
    const std::string_view type = entity_type_name(*entity);
    if (type == "MANIFOLD_SOLID_BREP" || type == "BREP_WITH_VOIDS" || type == "FACETED_BREP")
        return 1;
    if (!same_name_ignoring_case(type, "mapped_item")) return 0;
    const auto source = instance_attr_ref(*entity, "mapping_source");
    const auto rep = source ? instance_attr_ref(*source, "mapped_representation") : std::nullopt;
    if (!rep) return 0;
    std::uint64_t n = 0;
    for (const std::uint64_t inner : reference_ids(attr_list(*rep, "items")))
        n += brep_solids(arena, inner, depth + 1);
    return n;
}

// Files where the two readers are known to part, by reason.
const std::set<std::string> kKnownDifferences = {
    // Assemblies whose parts are other files: the independent reader opens those, we do not.
    "occt-import-js/cax-if/s1-c5-214/FOOT.stp",
    "occt-import-js/cax-if/s1-c5-214/HEAD.stp",
    "occt-import-js/cax-if/s1-c5-214/MAINBODY.stp",
    "occt-import-js/cax-if/s1-c5-214/TAIL.stp",
    "occt-import-js/cax-if/s1-c5-214/s1-c5-214.stp",
    "occt-import-js/cax-if/s1-tu-203/s1-tu-203.stp",
    "occt-import-js/cax-if/s1_pe_214/foot_asm.stp",
    "occt-import-js/cax-if/s1_pe_214/head_asm.stp",
    "occt-import-js/cax-if/s1_pe_214/mainbody_asm.stp",
    "occt-import-js/cax-if/s1_pe_214/s1_pe_214.stp",
    "occt-import-js/cax-if/s1_pe_214/tail_asm.stp",
    // Mapped items placed by a transformation operator, which the face walk does not follow.
    "brlcad-step-tests/ap214/ap214_mapped_items.stp",
    // The independent reader drops these solids (degenerate or non-manifold faces, mapped
    // assemblies it does not transfer, a faceted solid); we place them.
    "brlcad-step-tests/ap203e2/ap203e2_mapped_assembly.stp",
    "brlcad-step-tests/ap214/ap214_duplicate_periodic_seam.stp",
    "brlcad-step-tests/ap214/ap214_four_face_keyhole.stp",
    "brlcad-step-tests/ap214/ap214_neighbor_keyhole_seam.stp",
    "brlcad-step-tests/ap214/ap214_nonmanifold_four_use_edge.stp",
    "brlcad-step-tests/ap214/ap214_paired_singleton_keyhole.stp",
    "brlcad-step-tests/ap214/ap214_parallel_failure.stp",
    "brlcad-step-tests/ap214/ap214_spherical_antipodal_boundary.stp",
    "brlcad-step-tests/ap214/ap214_spherical_antipodal_boundary_with_hole.stp",
    "brlcad-step-tests/ap242/ap242_mapped_assembly.stp",
    "brlcad-step-tests/step-g/ap203_faceted_tetra.stp",
    "brlcad-step-tests/step-g/ap203_mapped_assembly.stp",
};

TEST(StepSceneCorpus, SolidCountsAgreeWithAnIndependentReader) {
    const fs::path corpus = QUILLMONT_CORPUS_DIR;
    if (!fs::exists(corpus / "step")) GTEST_SKIP() << "corpus not found at " << corpus;
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "built without the EXPRESS texts";
    std::ifstream table(fs::path(QUILLMONT_TEST_DATA_DIR) / "occt_scene_solids.tsv");
    ASSERT_TRUE(table);
    std::string line;
    std::size_t compared = 0;
    std::string differ;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string path, solids;
        std::getline(row, path, '\t');
        std::getline(row, solids, '\t');
        if (solids == "crash" || solids == "-1" || kKnownDifferences.contains(path)) continue;
        std::ifstream in(corpus / "step" / path, std::ios::binary);
        if (!in) continue;
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        auto arena = parse_exchange_file(bytes);
        if (!arena || !bind_schema(*arena, test::builtin_registry())) continue;
        const ShapeInstances s = collect_shape_instances(*arena, kSolidRepresentationTypes);
        const StepItemTables tables = build_item_tables(*arena, s.instances, {});
        const StepSceneNodes nodes = build_scene_nodes(tables, s.instances, {});
        std::uint64_t ours = 0;
        for (const auto& item : nodes.body_item) {
            if (item) ours += brep_solids(*arena, *item, 0);
        }
        ++compared;
        if (std::to_string(ours) != solids)
            differ += path + ": " + std::to_string(ours) + " against " + solids + "\n";
    }
    EXPECT_GT(compared, 0u);
    EXPECT_EQ(differ, "");
}

// Styled items of faces, shells and solids, whose colours both readers keep (curve colours
// are chosen differently: we take the first colour of a style, the other reader every one).
bool is_surface_item(const EntityArena& arena, std::uint64_t id) {
    const auto entity = arena_resolve_id(arena, id);
    if (!entity) return false;
    static const std::set<std::string_view> kTypes = {
        "ADVANCED_FACE", "FACE_SURFACE", "MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS",
        "FACETED_BREP",  "CLOSED_SHELL", "OPEN_SHELL",          "SHELL_BASED_SURFACE_MODEL"};
    return kTypes.contains(entity_type_name(*entity));
}

std::string colour_text(const StyleColour& c) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f,%.3f,%.3f", c.r, c.g, c.b);
    return text;
}

// Every colour we give a face, shell or solid is one the other reader found as well.
TEST(StepSceneCorpus, SurfaceColoursAreAmongAnIndependentReadersColours) {
    const fs::path corpus = QUILLMONT_CORPUS_DIR;
    if (!fs::exists(corpus / "step")) GTEST_SKIP() << "corpus not found at " << corpus;
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "built without the EXPRESS texts";
    // Files from which the other reader makes no solid (CSG and swept solids, a solid placed
    // directly in a plain representation), so it has no colours.
    const std::set<std::string> kNoShapes = {"brlcad-step-tests/ap214/ap214_csg.stp",
                                             "brlcad-step-tests/ap214/ap214_extruded_area.stp",
                                             "brlcad-step-tests/ap214/ap214_revolved_area.stp",
                                             "brlcad-step-tests/ap214/ap214_swept_disk.stp",
                                             "brlcad-step-tests/ap214/ap214_direct_manifold.stp"};
    std::ifstream table(fs::path(QUILLMONT_TEST_DATA_DIR) / "occt_scene_colours.tsv");
    ASSERT_TRUE(table);
    std::string line;
    std::string differ;
    std::size_t coloured = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        const std::string path = line.substr(0, tab);
        const std::string want = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (want == "-" || want == "crash" || kNoShapes.contains(path)) continue;
        std::ifstream in(corpus / "step" / path, std::ios::binary);
        if (!in) continue;
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        auto arena = parse_exchange_file(bytes);
        if (!arena || !bind_schema(*arena, test::builtin_registry())) continue;
        std::set<std::string> theirs;
        for (std::size_t start = 0; start < want.size();) {
            const std::size_t end = std::min(want.find(';', start), want.size());
            theirs.insert(want.substr(start, end - start));
            start = end + 1;
        }
        for (const auto& [item, colour] : collect_styled_colours(*arena)) {
            if (!is_surface_item(*arena, item)) continue;
            ++coloured;
            if (!theirs.contains(colour_text(colour)))
                differ += path + ": #" + std::to_string(item) + " " + colour_text(colour) + "\n";
        }
    }
    EXPECT_GT(coloured, 0u);
    EXPECT_EQ(differ, "");
}

// Assemblies of parts kept in other files (the CAx-IF external-reference files): the product
// tree as the other reader lays it out, without the parts' geometry, and a warning that names
// the files not read. The parts are those the other reader places (tests/data of the C
// interface, occt_xcaf_tree.tsv), named alike.
TEST(StepSceneCorpus, AssembliesOfOtherFilesKeepTheirProductTree) {
    const fs::path corpus = QUILLMONT_CORPUS_DIR;
    if (!fs::exists(corpus / "step")) GTEST_SKIP() << "corpus not found at " << corpus;
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "built without the EXPRESS texts";
    const struct {
        const char* path;
        std::vector<std::string> parts;  // the part nodes' names, sorted
        const char* files;
    } cases[] = {
        {"occt-import-js/cax-if/s1-c5-214/s1-c5-214.stp",
         {"FOOT", "FOOT", "HEAD", "MAINBODY", "TAIL"},
         "TAIL.stp, HEAD.stp, MAINBODY.stp, FOOT.stp"},
        {"occt-data/trj4_xr1-tc-214.stp",
         {"bolt", "bolt", "bolt", "bolt", "bolt", "bolt", "l-bracket", "l-bracket", "nut", "nut",
          "nut", "nut", "nut", "nut", "nut", "nut", "plate", "rod"},
         "xr1-tc-lbr.stp, xr1-tc-nut.stp, xr1-tc-blt.stp, xr1-tc-plt.stp, xr1-tc-rod.stp"},
    };
    const StepReader reader(test::builtin_registry(), 0.5f);
    for (const auto& c : cases) {
        std::ifstream in(corpus / "step" / c.path, std::ios::binary);
        ASSERT_TRUE(in) << c.path;
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const ReadResult r =
            read_step(reader, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                      0, 0, nullptr);
        ASSERT_TRUE(r) << c.path;
        std::vector<std::string> parts;
        for (const SceneNode& n : r->nodes) {
            if (n.kind == "part") parts.push_back(n.name);
        }
        std::sort(parts.begin(), parts.end());
        EXPECT_EQ(parts, c.parts) << c.path;
        const std::string warning =
            std::string(
                "the product structure places parts kept in other files, which were not read: ") +
            c.files;
        EXPECT_NE(std::find(r->diagnostics.begin(), r->diagnostics.end(), warning),
                  r->diagnostics.end())
            << c.path << ": " << (r->diagnostics.empty() ? "" : r->diagnostics.back());
    }
}

// Content that makes no geometry is named in the geometry diagnostics of real files.
TEST(StepSceneCorpus, SkippedContentIsNamed) {
    const fs::path corpus = QUILLMONT_CORPUS_DIR;
    if (!fs::exists(corpus / "step")) GTEST_SKIP() << "corpus not found at " << corpus;
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "built without the EXPRESS texts";
    const struct {
        const char* path;
        const char* text;
    } cases[] = {
        {"brlcad-step-tests/ap242/ap242_tessellated.stp",
         "tessellated geometry not read (2 solids, 1 shell, 2 surface sets)"},
        {"stepcode-ap209/ATS1-out.stp",
         "finite-element analysis model not read (18 nodes, 16 elements)"},
        {"occt-data/nist_ftc_08_asme1_ap242-2.stp", "annotations not read ("},
    };
    const StepReader reader(test::builtin_registry(), 0.5f);
    for (const auto& c : cases) {
        std::ifstream in(corpus / "step" / c.path, std::ios::binary);
        ASSERT_TRUE(in) << c.path;
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const ReadResult r =
            read_step(reader, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                      0, 0, nullptr);
        ASSERT_TRUE(r) << c.path;
        std::string all;
        for (const std::string& d : r->source->geometry_diagnostics()) all += d + "\n";
        EXPECT_NE(all.find(c.text), std::string::npos) << c.path << ":\n" << all;
    }
}

}  // namespace
}  // namespace quillmont::step
