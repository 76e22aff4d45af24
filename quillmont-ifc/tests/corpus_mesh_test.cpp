// Element meshes of the corpus against web-ifc's (tests/data/webifc_meshes.tsv, written by
// scripts/ifc_mesh_fixtures.mjs) and IfcPlusPlus's (tests/data/ifcpp_meshes.tsv, written by
// scripts/ifcpp_mesh_fixtures.cpp): per element, in world coordinates and metres, the bounding
// box within a chord tolerance, the area within 2% and, for closed meshes, the volume within
// 1%. An element that differs must be explained: it has openings (web-ifc cuts them, this
// reader does not yet), its conversion warned about an item, or it is one of the known
// differences below, each with its cause and the side that is right. The table of every element
// and its verdict is written to ifc_mesh_comparison.tsv (ifc_mesh_comparison_ifcpp.tsv) in the
// test's working directory.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "quillmont-ifc/element_jobs.hpp"
#include "quillmont-ifc/geometry_assembly.hpp"
#include "quillmont-ifc/structure/units.hpp"
#include "quillmont-ifc/tests/ifc_text.hpp"
#include "quillmont-ifc/tests/mesh_figures.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::ifc {
namespace {

namespace fs = std::filesystem;

using test::figures_of;
using Figures = test::MeshFigures;
using Expected = test::PeerFigures;

// Elements known to differ, by file (every element of the file, or the one instance named), with
// the cause and the side that is right.
struct Known {
    std::string_view file;
    std::uint64_t instance;  // 0: every element of the file
    std::string_view cause;
};
constexpr Known kWebIfcKnown[] = {
    {"buildingsmart-ifc4x3-samples/building-elements/beam-parametric-cross-section/"
     "beam-parametric-cross-section.ifc",
     0, "web-ifc's I and T fillets miss the closed-form section area; ours is right"},
    {"buildingsmart-ifc4x3-samples/building-elements/beam-varying-cardinal-points/"
     "beam-varying-cardinal-points.ifc",
     0, "web-ifc's I-shape fillets miss the closed-form section area; ours is right"},
    {"buildingsmart-ifc4x3-samples/building-elements/beam-varying-extrusion-paths/"
     "beam-varying-extrusion-paths.ifc",
     0, "web-ifc's I-shape fillets miss the closed-form section area; ours is right"},
    {"buildingsmart-ifc4x3-samples/building-elements/beam-varying-profiles/"
     "beam-varying-profiles.ifc",
     0, "web-ifc's fillets and its coarse hollow circle miss the closed-form areas; ours is right"},
    {"buildingsmart-ifc4x3-samples/building-elements/column-extruded-solid/"
     "column-extruded-solid.ifc",
     0, "web-ifc's I-shape fillets miss the closed-form section area; ours is right"},
    {"ifcopenshell-files/IfcCircleProfileDef.ifc", 40,
     "web-ifc's circle is a coarse polygon, 5% short of the cylinder; ours is within 1%"},
    {"ifcopenshell-files/IfcCShapeProfileDef.ifc", 59,
     "web-ifc draws the filleted C-shape flat (no volume); ours has 460.5 mm² of the closed-form "
     "461.4 (a 50 by 25 channel of 5 mm wall bent round 2 mm inner and 7 mm outer radii)"},
    {"ifcopenshell-files/IfcRectangleProfileDef.ifc", 59,
     "web-ifc draws the rounded rectangle with sharp corners; ours agrees with IfcPlusPlus"},
    {"buildingsmart-ifc4x3-samples/advanced-geometric-shape/bath-csg-solid/bath-csg-solid.ifc", 225,
     "the bath is a 1.28 m³ block less a rounded-rectangle void of 0.7320 m³ (0.5480 m³); ours "
     "is within 0.1% of it, web-ifc 4% short"},
    {"ifcopenshell-files/IfcUShapeProfileDef.ifc", 97,
     "web-ifc draws the U-shape without its fillets and its flange slope; ours agrees with "
     "IfcPlusPlus"},
    {"buildingsmart-ifc4x3-samples/mapped-geometric-shape/mapped-shape-with-multiple-items/"
     "mapped-shape-with-multiple-items.ifc",
     0, "web-ifc takes an unset Scale2 as 1 instead of Scale; ours is right"},
    {"buildingsmart-ifc4x3-samples/trimmed-curve-parameters/curve-parameters-in-degrees/"
     "curve-parameters-in-degrees.ifc",
     180,
     "web-ifc's partial ellipse carries extra faces (area 8.1 for a 4.9 boundary); ours is right"},
    {"buildingsmart-ifc4x3-samples/trimmed-curve-parameters/curve-parameters-in-radians/"
     "curve-parameters-in-radians.ifc",
     180,
     "web-ifc's partial ellipse carries extra faces (area 8.1 for a 4.9 boundary); ours is right"},
    {"buildingsmart-ifc4x3-samples/trimmed-curve-parameters/curve-parameters-in-degrees/"
     "curve-parameters-in-degrees.ifc",
     77,
     "the half cylinder of radius 1 and height 2 holds pi m³; web-ifc's chords are 1.4% short "
     "of it, ours (each within a millimetre of the arc) 0.13%"},
    {"buildingsmart-ifc4x3-samples/trimmed-curve-parameters/curve-parameters-in-radians/"
     "curve-parameters-in-radians.ifc",
     77,
     "the half cylinder of radius 1 and height 2 holds pi m³; web-ifc's chords are 1.4% short "
     "of it, ours (each within a millimetre of the arc) 0.13%"},
    {"buildingsmart-ifc4x3-samples/advanced-geometric-shape/basin-advanced-brep/"
     "basin-advanced-brep.ifc",
     213,
     "web-ifc's B-spline faces are 4% short of the area of the same basin written faceted "
     "(0.4917); ours is within 0.3% of it"},
    {"buildingsmart-ifc4x3-samples/alignment-geometries-and-linear-positioning/"
     "linear-placement-of-signal/linear-placement-of-signal.ifc",
     0,
     "IfcLinearPlacement is placed at the identity here and elsewhere by web-ifc (negative "
     "volumes); neither follows the alignment"},
};

constexpr Known kIfcPlusPlusKnown[] = {
    {"ifcopenshell-files/IfcArbitraryOpenProfileDef.ifc", 185,
     "IfcPlusPlus offsets the centre line by the whole Thickness to each side, so the wall is "
     "twice as thick; ours (and web-ifc) is right"},
    {"ifcopenshell-files/IfcTShapeProfileDef.ifc", 59,
     "the T-shape's flange and web edge radii are not read here; IfcPlusPlus is right"},
    {"ifcopenshell-files/basic_shape_CSG.ifc", 0,
     "IfcPlusPlus centres the block on its Position, where its corner belongs; ours (and "
     "web-ifc) is right"},
    {"web-ifc-public/ISSUE_171_IfcSurfaceCurveSweptAreaSolid.ifc", 2591,
     "IfcPlusPlus sweeps less of the directrix than the whole curve swept here, which web-ifc "
     "also sweeps"},
    {"web-ifc-public/ISSUE_171_IfcSurfaceCurveSweptAreaSolid.ifc", 2671,
     "the directrix closes on itself and IfcPlusPlus sweeps less of it; here (and in web-ifc) "
     "the whole ring is swept, mitred where it closes"},
    {"web-ifc-public/ISSUE_171_IfcSurfaceCurveSweptAreaSolid.ifc", 2837,
     "the directrix closes on itself and IfcPlusPlus sweeps less of it; here (and in web-ifc) "
     "the whole ring is swept, mitred where it closes"},
    {"web-ifc-public/tested_sample_project.ifc", 0,
     "IfcPlusPlus's meshes of these elements come out inside out (negative volumes); web-ifc "
     "agrees with ours"},
};

std::optional<std::string_view> known_cause(std::span<const Known> known, std::string_view file,
                                            std::uint64_t instance) {
    for (const Known& k : known) {
        if (k.file == file && (k.instance == 0 || k.instance == instance)) return k.cause;
    }
    return std::nullopt;
}

std::string point_text(const Vec3& p) {
    std::ostringstream out;
    out << p.x << ',' << p.y << ',' << p.z;
    return out.str();
}

bool box_agrees(const Figures& a, const Figures& b) {
    const double tol = 0.005 * std::max(length(b.hi - b.lo), 0.0) + 1e-3;
    return length(a.lo - b.lo) <= tol && length(a.hi - b.hi) <= tol;
}

// Every element of a fixture compared; an unexplained difference fails the test.
// `agreeing` is the count of elements that agree today: fewer is a regression.
void compare_with(const char* fixture, const char* reader, std::span<const Known> known,
                  const char* table_name, int agreeing) {
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "ifc";
    const Expected expected =
        test::read_peer_figures(fs::path(QUILLMONT_TEST_DATA_DIR) / fixture);
    ASSERT_FALSE(expected.empty());
    std::ofstream table(table_name);
    table << "file\tinstance\tverdict\tour volume\ttheir volume\tour area\ttheir area\tcause\tour "
             "box\ttheir box\n";
    std::map<std::string, int> verdicts;
    for (const auto& [file, elements] : expected) {
        SCOPED_TRACE(file);
        std::ifstream in(corpus / file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        auto arena = step::parse_step_bytes(text);
        if (!arena || !step::bind_schema(*arena, test::builtin_registry())) {
            for (const auto& e : elements) {
                table << file << '\t' << e.first << "\tunread\t\t\t\t\tschema not bound\n";
                ++verdicts["unread"];
            }
            continue;
        }
        const IfcUnits units = read_ifc_units(*arena);
        IfcCurveSettings settings;
        settings.angle_factor = units.plane_angle_factor;
        settings.length_scale = units.length_factor;
        settings.apply_placement = true;
        const auto records = read_ifc_products(*arena);
        std::map<std::uint64_t, const IfcProductRecord*> products;
        if (records) {
            for (const IfcProductRecord& r : *records) products[r.instance] = &r;
        }
        for (const auto& [id, theirs] : elements) {
            const auto p = products.find(id);
            std::string verdict;
            std::string cause;
            Figures ours;
            if (p == products.end()) {
                verdict = "missing";
                cause = "not a product with a representation here";
            } else {
                const IfcItemCollector c = convert_product_geometry(*arena, *p->second, settings);
                const Mesh mesh = mesh_collector(c);
                ours = figures_of(mesh);
                const bool closed = mesh_is_closed_oriented(mesh_welded(mesh, 1e-6)) == 0;
                const bool volume_ok = !closed || std::abs(ours.volume - theirs.volume) <=
                                                      0.01 * std::abs(theirs.volume) + 1e-6;
                const bool area_ok = std::abs(ours.area - theirs.area) <= 0.02 * theirs.area + 1e-6;
                if (!mesh.indices.empty() && box_agrees(ours, theirs) && area_ok && volume_ok) {
                    verdict = "agrees";
                } else if (!c.warnings.empty()) {
                    verdict = "warned";
                    cause = std::string(c.warnings[0].type_name) + " #" +
                            std::to_string(c.warnings[0].instance) + ": " +
                            std::string(c.warnings[0].message);
                } else if (theirs.openings) {
                    verdict = "openings";
                    cause = std::string(reader) +
                            " cuts the element's openings; they are not cut here yet";
                } else if (const auto why = known_cause(known, file, id)) {
                    verdict = "explained";
                    cause = *why;
                } else {
                    verdict = "differs";
                    cause = !box_agrees(ours, theirs) ? "bounding box"
                            : !area_ok                ? "area"
                                                      : "volume";
                    ADD_FAILURE() << "#" << id << " differs (" << cause << "): volume "
                                  << ours.volume << " against " << theirs.volume << ", area "
                                  << ours.area << " against " << theirs.area;
                }
            }
            ++verdicts[verdict];
            table << file << '\t' << id << '\t' << verdict << '\t' << ours.volume << '\t'
                  << theirs.volume << '\t' << ours.area << '\t' << theirs.area << '\t' << cause
                  << '\t' << point_text(ours.lo) << ' ' << point_text(ours.hi) << '\t'
                  << point_text(theirs.lo) << ' ' << point_text(theirs.hi) << '\n';
        }
    }
    for (const auto& [v, n] : verdicts) std::printf("%s: %s: %d elements\n", reader, v.c_str(), n);
    EXPECT_GE(verdicts["agrees"], agreeing) << "fewer elements agree with " << reader;
}

TEST(IfcCorpusMeshes, ElementsAgreeWithWebIfcOrSayWhyNot) {
    QUILLMONT_NEED_SCHEMAS();
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "ifc";
    if (!fs::exists(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
    compare_with("webifc_meshes.tsv", "web-ifc", kWebIfcKnown, "ifc_mesh_comparison.tsv", 671);
}

TEST(IfcCorpusMeshes, ElementsAgreeWithIfcPlusPlusOrSayWhyNot) {
    QUILLMONT_NEED_SCHEMAS();
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "ifc";
    if (!fs::exists(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
    compare_with("ifcpp_meshes.tsv", "IfcPlusPlus", kIfcPlusPlusKnown,
                 "ifc_mesh_comparison_ifcpp.tsv", 602);
}

// The sum of the file's IfcQuantityArea values named 'Total Surface Area', as written (the
// augmented files of the corpus state them per element, in square metres); none without any.
std::optional<double> stated_surface_area(const std::string& text) {
    static constexpr std::string_view kKey = "IFCQUANTITYAREA('Total Surface Area',";
    std::optional<double> sum;
    for (std::size_t at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at + 1)) {
        // Past the Description and the Unit to the AreaValue.
        std::size_t value = text.find(',', at + kKey.size());
        if (value != std::string::npos) value = text.find(',', value + 1);
        if (value == std::string::npos) continue;
        sum = sum.value_or(0.0) + std::strtod(text.c_str() + value + 1, nullptr);
    }
    return sum;
}

// Per file of the corpus: the area of everything the scene draws (spaces and openings left out,
// hidden layers kept, as the peers draw them) beside web-ifc's and IfcPlusPlus's
// (tests/data/peer_file_areas.tsv, written by bench/ifc_webifc_areas.mjs). A file agrees
// within 2% of either; files with an item or profile kind that is not read here (their
// geometry diagnostics say so) are counted apart, and so are files that differ from both peers
// but meet the surface areas they state themselves; the count over every file a peer draws is
// printed beside. The table is printed and written to ifc_file_comparison.tsv in the test's
// working directory.
TEST(IfcCorpusMeshes, FilesAgreeWithAPeerWithinTwoPercent) {
    QUILLMONT_NEED_SCHEMAS();
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "ifc";
    if (!fs::exists(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
    std::ifstream rows(fs::path(QUILLMONT_TEST_DATA_DIR) / "peer_file_areas.tsv");
    ASSERT_TRUE(rows);
    std::ofstream table("ifc_file_comparison.tsv");
    table << "file\tverdict\tour area\tweb-ifc\tIfcPlusPlus\n";
    const auto number = [](const std::string& t) -> std::optional<double> {
        if (t == "-" || t.empty()) return std::nullopt;
        return std::stod(t);
    };
    int agreeing = 0;
    int compared = 0;
    int unread = 0;
    int unread_agreeing = 0;  // what is read of them meets a peer all the same
    int stated_only = 0;
    std::string line;
    while (std::getline(rows, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string file, web_text, ifcpp_text;
        std::getline(row, file, '\t');
        std::getline(row, web_text, '\t');
        std::getline(row, ifcpp_text, '\t');
        const std::optional<double> web = number(web_text);
        const std::optional<double> ifcpp = number(ifcpp_text);
        std::ifstream in(corpus / file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        double ours = 0.0;
        bool not_read = false;
        if (ReadResult scene = test::read_text(text)) {
            const double s2 = scene->metres_per_unit * scene->metres_per_unit;
            for (const ScenePlacement& p : scene_placements(*scene)) {
                const std::string_view kind = scene->nodes[p.select].kind;
                if (kind == "IFCSPACE" || kind == "IFCOPENINGELEMENT" ||
                    kind == "IFCOPENINGSTANDARDCASE")
                    continue;
                const Mesh* m = scene->source->mesh(p.geometry);
                if (m == nullptr) continue;
                for (std::size_t t = 0; t + 2 < m->indices.size(); t += 3) {
                    const auto tri = mesh_triangle(*m, t / 3);
                    const Vec3 a = transform_point(p.transform, tri[0]);
                    ours += 0.5 * s2 *
                            length(cross(transform_point(p.transform, tri[1]) - a,
                                         transform_point(p.transform, tri[2]) - a));
                }
            }
            for (const std::string& d : scene->source->geometry_diagnostics()) {
                not_read = not_read || d.find("not read") != std::string::npos ||
                           d.find("not supported") != std::string::npos ||
                           d.find("not a supported") != std::string::npos ||
                           d.find("unsupported") != std::string::npos;
            }
        }
        const auto near = [&](const std::optional<double>& theirs) {
            return theirs && std::abs(ours - *theirs) <= 0.02 * std::abs(*theirs) + 1e-6;
        };
        std::string verdict;
        if (!web && !ifcpp) {
            verdict = "no peer";
        } else if (not_read) {
            verdict = "unread";
            ++unread;
            if (near(web) || near(ifcpp)) ++unread_agreeing;
        } else {
            ++compared;
            verdict = near(web) || near(ifcpp) ? "agrees" : "differs";
            if (verdict == "agrees") ++agreeing;
            // A file that states its elements' surface areas is a third witness where neither
            // peer meets ours: counted apart, never as agreeing.
            const std::optional<double> stated = stated_surface_area(text);
            if (verdict == "differs" && stated &&
                std::abs(ours - *stated) <= 1e-3 * std::abs(*stated)) {
                verdict = "quantity";
                ++stated_only;
            }
        }
        table << file << '\t' << verdict << '\t' << ours << '\t' << web_text << '\t' << ifcpp_text
              << '\n';
        std::printf("%-8s ours %12.6g  web-ifc %12s  IfcPlusPlus %12s  %s\n", verdict.c_str(), ours,
                    web_text.c_str(), ifcpp_text.c_str(), file.c_str());
    }
    std::printf("%d of %d files agree within 2%% of a peer (%.1f%%); %d more have kinds not read\n",
                agreeing, compared, compared > 0 ? 100.0 * agreeing / compared : 0.0, unread);
    // Over every file a peer draws, the files with kinds not read counted too.
    std::printf(
        "%d of the %d files a peer draws agree within 2%% (%d of them with kinds not read)\n",
        agreeing + unread_agreeing, compared + unread, unread_agreeing);
    std::printf("%d of the files that differ meet their own Total Surface Area quantities within "
                "0.1%%\n",
                stated_only);
    // Fewer is a regression.
    EXPECT_GE(agreeing, 202);
    EXPECT_GE(stated_only, 5);
}

}  // namespace
}  // namespace quillmont::ifc
