// Seeded models of the kinds elements are made of (walls with openings, slabs with voids,
// columns of standard profiles, mapped items, half-space clips, booleans, faceted B-reps; written
// to tests/data/seeded by scripts/ifc_seeded_models.mjs) against web-ifc's meshes of the same
// files (tests/data/webifc_seeded_meshes.tsv, scripts/ifc_mesh_fixtures.mjs): every element,
// its openings cut, in world coordinates and metres, has the bounding box within a chord
// tolerance, the area within 2% and, closed, the volume within 1%, without a warning, or is one
// of the differences below with its cause. The table is written to ifc_seeded_comparison.tsv in
// the test's working directory.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "quillmont-ifc/element_jobs.hpp"
#include "quillmont-ifc/geometry/openings.hpp"
#include "quillmont-ifc/geometry_assembly.hpp"
#include "quillmont-ifc/structure/units.hpp"
#include "quillmont-ifc/tests/ifc_text.hpp"
#include "quillmont-ifc/tests/mesh_figures.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::ifc {
namespace {

namespace fs = std::filesystem;

// Elements whose difference has a cause, each with its closed-form volume (m³; a hollow
// circle's ring times its depth, a block less the part of a cylinder inside it, integrated
// apart from either reader): web-ifc draws a circle as a polygon of a dozen sides, so a hollow
// circle comes out 5% short and a cylinder cut from a block takes 1-2% too little. Ours (32
// sides) is held within 1% of the closed form and nearer to it than web-ifc.
struct SeededKnown {
    std::string_view file;
    std::uint64_t instance;
    double exact_volume;
};
constexpr SeededKnown kCoarseCircles[] = {
    {"seeded-009.ifc", 116, 0.0554346}, {"seeded-023.ifc", 116, 0.0570704},
    {"seeded-033.ifc", 125, 3.43336},   {"seeded-036.ifc", 149, 0.0585905},
    {"seeded-037.ifc", 116, 0.0429721}, {"seeded-046.ifc", 147, 4.45179},
    {"seeded-058.ifc", 116, 0.0354556},
};

const SeededKnown* coarse_circle(std::string_view file, std::uint64_t instance) {
    for (const SeededKnown& k : kCoarseCircles)
        if (k.file == file && k.instance == instance) return &k;
    return nullptr;
}

TEST(IfcSeededModels, EveryElementAgreesWithWebIfc) {
    QUILLMONT_NEED_SCHEMAS();
    const fs::path data(QUILLMONT_TEST_DATA_DIR);
    const auto expected = test::read_peer_figures(data / "webifc_seeded_meshes.tsv");
    ASSERT_FALSE(expected.empty());
    std::ofstream table("ifc_seeded_comparison.tsv");
    table << "file\tinstance\tverdict\tour volume\ttheir volume\tour area\ttheir area\n";
    std::size_t agreeing = 0;
    std::size_t elements = 0;
    for (const auto& [file, rows] : expected) {
        SCOPED_TRACE(file);
        std::ifstream in(data / "seeded" / file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        auto arena = step::parse_step_bytes(text);
        ASSERT_TRUE(arena && step::bind_schema(*arena, test::builtin_registry()));
        const IfcUnits units = read_ifc_units(*arena);
        IfcCurveSettings settings;
        settings.angle_factor = units.plane_angle_factor;
        settings.length_scale = units.length_factor;
        settings.apply_placement = true;
        auto records = read_ifc_products(*arena);
        ASSERT_TRUE(records);
        ProductMap products;
        for (IfcProductRecord& r : *records) products.emplace(r.instance, std::move(r));
        const VoidRelations voids = read_void_relations(*arena, &products);
        for (const auto& [id, theirs] : rows) {
            ++elements;
            const auto p = products.find(id);
            ASSERT_NE(p, products.end()) << "#" << id;
            const IfcItemCollector c =
                cut_ifc_openings(*arena, p->second, voids, products, settings);
            const Mesh mesh = mesh_collector(c);
            const test::MeshFigures ours = test::figures_of(mesh);
            const double area = ours.area;
            const double volume = ours.volume;
            const Vec3 lo = ours.lo;
            const Vec3 hi = ours.hi;
            const double chord = 0.005 * length(theirs.hi - theirs.lo) + 1e-3;
            const bool box = length(lo - theirs.lo) <= chord && length(hi - theirs.hi) <= chord;
            const bool closed = mesh_is_closed_oriented(mesh_welded(mesh, 1e-6)) == 0;
            const bool agrees =
                box && std::abs(area - theirs.area) <= 0.02 * theirs.area &&
                (!closed || std::abs(volume - theirs.volume) <= 0.01 * std::abs(theirs.volume)) &&
                c.warnings.empty();
            agreeing += agrees ? 1 : 0;
            const SeededKnown* known = agrees ? nullptr : coarse_circle(file, id);
            const bool explained = known != nullptr;
            if (known != nullptr) {
                const double exact = known->exact_volume;
                EXPECT_LE(std::abs(volume - exact), 0.01 * exact) << "#" << id << ": " << volume;
                EXPECT_LT(std::abs(volume - exact), std::abs(theirs.volume - exact))
                    << "#" << id << ": " << volume << " against " << theirs.volume;
            }
            EXPECT_TRUE(agrees || explained)
                << "#" << id << ": volume " << volume << " against " << theirs.volume << ", area "
                << area << " against " << theirs.area << (box ? "" : ", bounding box differs")
                << (c.warnings.empty() ? "" : ", warned");
            table << file << '\t' << id << '\t'
                  << (agrees      ? "agrees"
                      : explained ? "coarse circle"
                                  : "differs")
                  << '\t' << volume << '\t' << theirs.volume << '\t' << area << '\t' << theirs.area
                  << '\n';
        }
    }
    std::printf("%zu of %zu seeded elements agree with web-ifc; %zu differ by its coarse circles\n",
                agreeing, elements, std::size(kCoarseCircles));
    // Each known difference is still one: the list holds no element that has come to agree.
    EXPECT_EQ(agreeing + std::size(kCoarseCircles), elements);
}

}  // namespace
}  // namespace quillmont::ifc
