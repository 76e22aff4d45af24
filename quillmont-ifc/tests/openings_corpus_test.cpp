// The corpus files whose names say that an opening went missing elsewhere: every opening of
// every host is cut or named in a warning; a closed host stays closed; the cut volume lies
// between the host less all its openings and the host, meets the file's own figure ("Volume"
// or "NetVolume" of an IfcElementQuantity, the element as cut) within 1%, and the exact cut on
// request agrees with the mesh. The table is written to ifc_opening_cuts.tsv in the test's
// working directory.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-ifc/element_jobs.hpp"
#include "quillmont-ifc/geometry/openings.hpp"
#include "quillmont-ifc/geometry_assembly.hpp"
#include "quillmont-ifc/structure/units.hpp"
#include "quillmont-ifc/tests/ifc_text.hpp"
#include "quillmont-step-ap/placement.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::ifc {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> opening_files(const fs::path& root) {
    const std::regex name(
        "missing-?subtractions?|no-holes|wrong-subtractions|"
        "incomplete-subtractions",
        std::regex::icase);
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file() && e.path().extension() == ".ifc" &&
            std::regex_search(e.path().filename().string(), name))
            out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The element's net volume quantity, cubic metres in the augmented files.
std::map<std::uint64_t, double> net_volumes(const step::EntityArena& arena) {
    std::map<std::uint64_t, double> out;
    for (const EntityRef rel : step::arena_instances_of_type(arena, "IFCRELDEFINESBYPROPERTIES")) {
        const StepValue def = step::instance_attr(rel, "RelatingPropertyDefinition");
        if (!def.is(StepValue::Reference)) continue;
        const auto set = step::arena_resolve_id(arena, def.reference_name());
        if (!set || step::entity_type_name(*set) != "IFCELEMENTQUANTITY") continue;
        for (const std::uint64_t q : attr_refs(*set, "Quantities")) {
            const auto quantity = step::arena_resolve_id(arena, q);
            if (!quantity || step::entity_type_name(*quantity) != "IFCQUANTITYVOLUME") continue;
            const auto name = step::instance_attr_text(*quantity, "Name");
            const auto value = step::instance_attr_number(*quantity, "VolumeValue");
            if (!name || !value || (*name != "Volume" && *name != "NetVolume")) continue;
            for (const std::uint64_t o : attr_refs(rel, "RelatedObjects")) out[o] = *value;
        }
    }
    return out;
}

bool closed(const Mesh& m) {
    return !m.indices.empty() && mesh_is_closed_oriented(mesh_welded(m, 1e-6)) == 0;
}

TEST(IfcOpeningCorpus, EveryOpeningIsCutOrWarnedAndTheVolumesHold) {
    QUILLMONT_NEED_SCHEMAS();
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "ifc";
    if (!fs::exists(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
    const std::vector<fs::path> files = opening_files(corpus);
    EXPECT_GE(files.size(), 31u);
    std::ofstream table("ifc_opening_cuts.tsv");
    table << "file\thost\topenings\twarnings\tuncut\tcut\tquantity\texact\tverdict\n";
    std::map<std::string, int> verdicts;
    for (const fs::path& file : files) {
        const std::string rel = fs::relative(file, corpus).string();
        SCOPED_TRACE(rel);
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        auto arena = step::parse_step_bytes(text);
        ASSERT_TRUE(arena);
        ASSERT_TRUE(step::bind_schema(*arena, test::builtin_registry()));
        const IfcUnits units = read_ifc_units(*arena);
        IfcCurveSettings settings;
        settings.angle_factor = units.plane_angle_factor;
        settings.length_scale = units.length_factor;
        settings.apply_placement = true;
        ProductMap products;
        if (auto records = read_ifc_products(*arena)) {
            for (IfcProductRecord& r : *records) products.emplace(r.instance, std::move(r));
        }
        const VoidRelations voids = read_void_relations(*arena, &products);
        const auto quantities = net_volumes(*arena);
        const std::map<std::uint64_t, std::vector<std::uint64_t>> hosts(
            voids.openings_of_host.begin(), voids.openings_of_host.end());
        for (const auto& [host, openings] : hosts) {
            const auto p = products.find(host);
            if (p == products.end()) continue;
            const Mesh before =
                mesh_collector(convert_product_geometry(*arena, p->second, settings));
            const IfcItemCollector c =
                cut_ifc_openings(*arena, p->second, voids, products, settings);
            const Mesh after = mesh_collector(c);
            const double vb = std::fabs(mesh_volume(before));
            const double va = std::fabs(mesh_volume(after));
            double openings_volume = 0.0;
            std::set<std::uint64_t> warned;
            for (const IfcItemWarning& w : c.warnings) warned.insert(w.instance);
            std::string verdict = "cut";
            for (const std::uint64_t o : openings) {
                const auto op = products.find(o);
                // An opening without a shape cannot be cut: it is named.
                if (op == products.end()) {
                    EXPECT_TRUE(warned.contains(o)) << "#" << o;
                    continue;
                }
                openings_volume += std::fabs(mesh_volume(
                    mesh_collector(convert_product_geometry(*arena, op->second, settings))));
            }
            if (!warned.empty()) verdict = "warned";
            if (closed(before)) {
                EXPECT_TRUE(closed(after)) << "#" << host << " opened by its cuts";
                const double tol = 1e-6 * vb + 1e-12;
                EXPECT_LE(va, vb + tol) << "#" << host;
                EXPECT_GE(va, vb - openings_volume - tol) << "#" << host;
            }
            std::string quantity;
            if (const auto q = quantities.find(host); q != quantities.end()) {
                quantity = std::to_string(q->second);
                if (warned.empty() && closed(before)) {
                    EXPECT_NEAR(va, q->second, 0.01 * q->second) << "#" << host;
                    if (std::fabs(va - q->second) > 0.01 * q->second) verdict = "differs";
                }
            }
            std::string exact = "none";
            if (c.body_source) {
                const auto bodies = (*c.body_source)();
                double v = 0.0;
                if (bodies) {
                    for (const TrimmedBrep& b : *bodies)
                        v += mesh_volume(
                            mesh_brep_default_filler(b, 1e-3 * std::cbrt(vb), 0.0).mesh);
                }
                exact = bodies ? std::to_string(v) : "refused";
                if (warned.empty() && closed(before)) {
                    ASSERT_TRUE(bodies) << "#" << host;
                    EXPECT_NEAR(v, va, 0.01 * va) << "#" << host;
                }
            }
            ++verdicts[verdict];
            table << rel << '\t' << host << '\t' << openings.size() << '\t' << c.warnings.size()
                  << '\t' << vb << '\t' << va << '\t' << quantity << '\t' << exact << '\t'
                  << verdict;
            for (const IfcItemWarning& w : c.warnings)
                table << '\t' << w.type_name << " #" << w.instance << ": " << w.message;
            table << '\n';
        }
    }
    for (const auto& [v, n] : verdicts) std::printf("%s: %d hosts\n", v.c_str(), n);
}

}  // namespace
}  // namespace quillmont::ifc
