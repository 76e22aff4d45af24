// The corpus files whose names say that an opening went missing elsewhere: every opening of
// every host is cut or named in a warning; a closed host stays closed; the cut volume lies
// between the host less all its openings and the host, meets the file's own figure ("Volume"
// or "NetVolume" of an IfcElementQuantity, the element as cut) within 1%, and the exact cut on
// request agrees with the mesh (for a few hosts). The table is written to ifc_opening_cuts.tsv in
// the test's working directory.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-ifc/element_jobs.hpp"
#include "quillmont-ifc/geometry/openings.hpp"
#include "quillmont-ifc/geometry_assembly.hpp"
#include "quillmont-ifc/structure/units.hpp"
#include "quillmont-ifc/tests/ifc_text.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::ifc {
namespace opening_corpus {

namespace fs = std::filesystem;

// Walks the whole tree but matches the pattern on the file name alone, so a directory with such a
// name brings nothing in. The extension test is exact and wants lower-case ".ifc".
std::vector<fs::path> opening_files(const fs::path& root) {
    // Ignoring case and making the hyphen and the final "s" optional lets one pattern take
    // "missing-subtractions", "missing-subtraction" and "missingSubtraction" alike.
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
    // Directory iteration has no specified order; sorting keeps the table's rows and the order of
    // failures the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// The element's net volume quantity, cubic metres in the augmented files.
std::map<std::uint64_t, double> net_volumes(const step::EntityArena& arena) {
    std::map<std::uint64_t, double> out;
    for (const EntityRef rel : step::arena_instances_of_type(arena, "IFCRELDEFINESBYPROPERTIES")) {
        const StepValue def = step::instance_attr(rel, "RelatingPropertyDefinition");
        // The definition may be absent or written in some other form than a reference; only a
        // reference can be resolved to a quantity set.
        if (!def.is(StepValue::Reference)) continue;
        const auto set = step::arena_resolve_id(arena, def.reference_name());
        if (!set || step::entity_type_name(*set) != "IFCELEMENTQUANTITY") continue;
        for (const std::uint64_t q : attr_refs(*set, "Quantities")) {
            const auto quantity = step::arena_resolve_id(arena, q);
            if (!quantity || step::entity_type_name(*quantity) != "IFCQUANTITYVOLUME") continue;
            const auto name = step::instance_attr_text(*quantity, "Name");
            const auto value = step::instance_attr_number(*quantity, "VolumeValue");
            // Both names feed the same entry. Where an object has several matching quantities, the
            // one visited last is kept, because the assignment below overwrites.
            if (!name || !value || (*name != "Volume" && *name != "NetVolume")) continue;
            // One relation can cover many objects, so the same value is entered for each of them.
            // It is stored as read, with no unit factor applied, which is why the caller's meshes
            // have to be in metres before the two are compared.
            for (const std::uint64_t o : attr_refs(rel, "RelatedObjects")) out[o] = *value;
        }
    }
    return out;
}

// The hosts whose exact cut is made and weighed here: the kernel takes seconds for each
// under the sanitisers, so a few stand for the rest (a wall of eight openings, a wall whose
// body is a boolean result with 22, walls of one and three).
bool exact_checked(std::string_view file, std::uint64_t host) {
    // Paths are relative to the corpus's "ifc" directory, the form the caller passes in. A path
    // that changes there silently turns the exact check off for that host, and the table then says
    // "not checked".
    static constexpr std::pair<std::string_view, std::uint64_t> kChecked[] = {
        {"ifcopenshell-files/373--wall--missing-subtractions--augmented.ifc", 26},
        {"ifcopenshell-files/474--walls--missing-subtractions--2--augmented.ifc", 351},
        {"ifcopenshell-files/690--wall--incomplete-subtractions--augmented.ifc", 1244863},
        {"ifcopenshell-files/803--wall--missing-subtractions.ifc", 1194633},
    };
    for (const auto& [f, h] : kChecked) {
        // Both halves must match, since instance numbers repeat between files: #26, for one, is a
        // wall in several of the files named here.
        if (f == file && h == host) return true;
    }
    return false;
}

// An empty mesh has no open edge to find and would count as closed, so it is ruled out first.
// Welding at 1e-6 joins corners that separate faces store twice; without it their shared edges
// would look open. A result of 0 from the check means closed.
bool closed(const Mesh& m) {
    return !m.indices.empty() && mesh_is_closed_oriented(mesh_welded(m, 1e-6)) == 0;
}

// For each host the test meshes the uncut body, cuts it, and meshes each opening alone, all with
// the same settings, so the volumes can be compared directly. The bounds and the quantity are
// checked only on hosts that were closed before the cut, because an open mesh's volume means
// little.
TEST(IfcOpeningCorpus, EveryOpeningIsCutOrWarnedAndTheVolumesHold) {
    QUILLMONT_NEED_SCHEMAS();
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "ifc";
    if (!fs::exists(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
    const std::vector<fs::path> files = opening_files(corpus);
    // A floor on the number of files: if the names or the pattern changed so that nothing matched,
    // the loop below would run zero times and the test would pass without checking a cut.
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
        // A file that does not parse or bind ends the whole test here, not just this file's turn,
        // so the table then stops at the file before.
        ASSERT_TRUE(arena);
        ASSERT_TRUE(step::bind_schema(*arena, test::builtin_registry()));
        const IfcUnits units = read_ifc_units(*arena);
        IfcCurveSettings settings;
        settings.angle_factor = units.plane_angle_factor;
        // Volumes grow with the cube of this factor: a file in millimetres, with 0.001, has its
        // volumes multiplied by 1e-9. It must be set before any geometry is converted, for the
        // meshes to meet quantities in cubic metres.
        settings.length_scale = units.length_factor;
        settings.apply_placement = true;
        ProductMap products;
        // If the products cannot be read the map stays empty, and every host below is passed over.
        if (auto records = read_ifc_products(*arena)) {
            for (IfcProductRecord& r : *records) products.emplace(r.instance, std::move(r));
        }
        const VoidRelations voids = read_void_relations(*arena, &products);
        const auto quantities = net_volumes(*arena);
        // Copied into an ordered map so that hosts are visited, and table rows written, by
        // ascending instance number.
        const std::map<std::uint64_t, std::vector<std::uint64_t>> hosts(
            voids.openings_of_host.begin(), voids.openings_of_host.end());
        for (const auto& [host, openings] : hosts) {
            const auto p = products.find(host);
            // A host with no product record has no body to cut or weigh; it gets neither a check
            // nor a row.
            if (p == products.end()) continue;
            const Mesh before =
                mesh_collector(convert_product_geometry(*arena, p->second, settings));
            const IfcItemCollector c =
                cut_ifc_openings(*arena, p->second, voids, products, settings);
            const Mesh after = mesh_collector(c);
            // The magnitude is taken because a mesh whose triangles face inwards gives a negative
            // volume.
            const double vb = std::fabs(mesh_volume(before));
            const double va = std::fabs(mesh_volume(after));
            double openings_volume = 0.0;
            std::set<std::uint64_t> warned;
            // Instances are gathered once each for lookup; the table's warnings column counts the
            // warnings themselves, so it can be larger than this set.
            for (const IfcItemWarning& w : c.warnings) warned.insert(w.instance);
            std::string verdict = "cut";
            for (const std::uint64_t o : openings) {
                const auto op = products.find(o);
                // An opening without a shape cannot be cut: it is named.
                if (op == products.end()) {
                    // Such an opening adds nothing to the openings' volume, so the lower bound
                    // below is not loosened by it.
                    EXPECT_TRUE(warned.contains(o)) << "#" << o;
                    continue;
                }
                // Each opening counts in full, even where it overlaps another or sticks out of the
                // host. The sum is therefore the most that the cuts can remove, not what they
                // should remove.
                openings_volume += std::fabs(mesh_volume(
                    mesh_collector(convert_product_geometry(*arena, op->second, settings))));
            }
            // A warning means that the cut may be incomplete, so it also switches off the quantity
            // check and the exact comparison below. The "cut" and "differs" verdicts are thus left
            // to hosts without warnings.
            if (!warned.empty()) verdict = "warned";
            if (closed(before)) {
                EXPECT_TRUE(closed(after)) << "#" << host << " opened by its cuts";
                // The relative part absorbs rounding on large hosts, the absolute part on tiny
                // ones. For a host of 10 m3 with two openings of 1 m3 each, the cut volume has to
                // lie between 8 and 10, give or take about 1e-5.
                const double tol = 1e-6 * vb + 1e-12;
                EXPECT_LE(va, vb + tol) << "#" << host;
                EXPECT_GE(va, vb - openings_volume - tol) << "#" << host;
            }
            std::string quantity;
            if (const auto q = quantities.find(host); q != quantities.end()) {
                quantity = std::to_string(q->second);
                if (warned.empty() && closed(before)) {
                    EXPECT_NEAR(va, q->second, 0.01 * q->second) << "#" << host;
                    // The expectation above reports a failure but gives no result to branch on, so
                    // the same 1% limit is tested again for the table's verdict. The two have to
                    // change together.
                    if (std::fabs(va - q->second) > 0.01 * q->second) verdict = "differs";
                }
            }
            // The column reads "none" when the collector carries no exact cut, "not checked" when
            // it has one but the host is not on the short list, "refused" when the kernel gives no
            // bodies, and otherwise the volume.
            std::string exact = c.opening_cut ? "not checked" : "none";
            if (c.opening_cut && exact_checked(rel, host)) {
                // The first call only builds the source; the second pair of brackets runs the cut.
                // No failure log is passed, as the outcome goes into the table.
                const auto bodies = cut_pieces_source(c.opening_cut, nullptr)();
                double v = 0.0;
                if (bodies) {
                    // The bodies' volumes are summed, since a cut can leave the host in several
                    // pieces. The length given to the mesher follows the host's size: the cube
                    // root of 8 m3 is 2, which gives 0.002.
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
            // The warnings follow as extra cells after the verdict, one each and without a
            // heading, so rows differ in length.
            for (const IfcItemWarning& w : c.warnings)
                table << '\t' << w.type_name << " #" << w.instance << ": " << w.message;
            table << '\n';
        }
    }
    for (const auto& [v, n] : verdicts) std::printf("%s: %d hosts\n", v.c_str(), n);
}

// A peer's per-element volumes (rows of scripts/ifc_mesh_fixtures.mjs): file to instance to
// volume, for the elements it marks as having openings.
std::map<std::string, std::map<std::uint64_t, double>> peer_cut_volumes(const fs::path& path) {
    std::map<std::string, std::map<std::uint64_t, double>> out;
    std::ifstream in(path);
    std::string line, file;
    while (std::getline(in, line)) {
        // The line is tested for emptiness first, because the next test reads its first character.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string tag;
        row >> tag;
        if (tag == "F") {
            row >> file;
            // Indexing alone creates the entry, so a file without any cut elements is still
            // listed, with an empty map.
            out[file];
            continue;
        }
        std::uint64_t id = 0;
        double v = 0, skip = 0;
        int openings = 0;
        row >> id >> v;
        // Steps over the seven figures between the volume and the openings flag: the area, three
        // coordinates of the low corner and three of the high one.
        for (int k = 0; k < 7; ++k) row >> skip;
        row >> openings;
        // A row cut short leaves the flag at 0 and is dropped here, as are rows with any other
        // tag.
        if (tag == "M" && openings != 0) out[file][id] = v;
    }
    return out;
}

// An entry excuses one host from the 1% limit against one peer. It is consulted only after the
// volumes have been found to differ and the cut has given no warning, so an entry whose host
// agrees has no effect.
struct KnownCut {
    std::string_view file;
    std::uint64_t instance;  // 0: every host of the file
    std::string_view cause;
};

// Every host that differs from a peer by more than 1%, with the cause and the side that is
// right.
constexpr KnownCut kWebIfcCuts[] = {
    {"ifcopenshell-files/339--wall--missing-subtractions--augmented.ifc", 26,
     "the wall lies 6.7 million metres from the origin and web-ifc's volume comes out as -1.3 "
     "million; ours meets the file's own 111.342 m3"},
    {"ifcopenshell-files/380--wall--missing-subtraction--2--augmented.ifc", 252,
     "web-ifc's mesh comes out at -1013 m3; ours meets the file's own 11.969 m3"},
    {"ifcopenshell-files/392--wall--missing-subtractions--augmented.ifc", 26,
     "web-ifc's 3.50 m3 is short of the file's own 4.670 m3, which ours and IfcPlusPlus's meet"},
    {"ifcopenshell-files/474--walls--missing-subtractions--2--augmented.ifc", 165,
     "web-ifc's 24.1 m3 is nine times the uncut wall's 2.65 m3; ours meets the file's own 2.483 "
     "m3"},
    {"ifcopenshell-files/516--wall--missing-subtractions--augmented.ifc", 58882,
     "web-ifc's 69.3 m3 is short of the file's own 82.966 m3, which ours meets"},
    {"ifcopenshell-files/617--wall--missing-subtractions.ifc", 311767,
     "web-ifc gives 8.1 m3 for a wall of 220.4 m3 whose 52 openings lie wholly inside it and "
     "hold 67.0 m3; ours is the difference, 153.3 m3"},
    {"ifcopenshell-files/690--wall--incomplete-subtractions--augmented.ifc", 1244863,
     "web-ifc's 21.6 m3 is more than the uncut wall's 18.8 m3; ours meets the file's own 17.082 "
     "m3"},
    {"ifcopenshell-files/992--wall--missingSubtractions.ifc", 1157,
     "web-ifc takes 0.36 m3 more than the ten openings hold: points sampled in the uncut wall "
     "and outside every opening give 14.208 +- 0.026 m3 (three million samples), ours 14.225 "
     "and IfcPlusPlus's 14.232, web-ifc's 13.849"},
};
// Kept apart from the other peer's table because one host can be wrong in both for different
// reasons: #58882 of file 516 comes out at 69.3 m3 in web-ifc and at 0.01 m3 in IfcPlusPlus,
// against 82.966 m3.
constexpr KnownCut kIfcPlusPlusCuts[] = {
    {"ifcopenshell-files/1077--wall--missingSubtraction--augmented.ifc", 50,
     "IfcPlusPlus leaves the opening uncut (its figure is the uncut wall's); ours meets the "
     "file's own 0.12846 m3"},
    {"ifcopenshell-files/344--wall--no-holes--augmented.ifc", 28,
     "IfcPlusPlus's 66.6 m3 is far from the file's own 47.411 m3, which ours and web-ifc's meet"},
    {"ifcopenshell-files/380--wall--missing-subtraction--1--augmented.ifc", 252,
     "IfcPlusPlus's 16.0 m3 is near the uncut wall's 17.5; ours agrees with web-ifc's 9.8692 m3 "
     "(the file's own figure, 9.7404, is 1.3% below both)"},
    {"ifcopenshell-files/516--wall--missing-subtractions--augmented.ifc", 58882,
     "IfcPlusPlus keeps 0.01 m3 of the wall; ours meets the file's own 82.966 m3"},
    {"ifcopenshell-files/602--wall--missing-subtraction--augmented.ifc", 576,
     "IfcPlusPlus's 3.92 m3 is short of a cut; ours meets the file's own 3.3006 m3, as web-ifc's "
     "does"},
    {"ifcopenshell-files/614--slab--missing-subtractions--augmented.ifc", 178033,
     "IfcPlusPlus leaves some openings uncut (16.24 m3 of the uncut 16.84); ours meets the file's "
     "own 15.817 m3"},
    {"ifcopenshell-files/617--wall--missing-subtractions.ifc", 311767,
     "IfcPlusPlus leaves about half of the 52 openings, which lie wholly inside the wall, uncut; "
     "ours is the wall less all of them, 153.3 m3"},
    {"ifcopenshell-files/690--wall--incomplete-subtractions--augmented.ifc", 1244863,
     "IfcPlusPlus leaves part of an opening uncut (17.61 m3); ours meets the file's own 17.082 m3"},
};

// The first matching entry wins, so an entry for a single instance belongs before one with
// instance 0 for the same file. The cause returned is a view of a string literal and stays valid
// after the call.
std::optional<std::string_view> known_cut(std::span<const KnownCut> known, std::string_view file,
                                          std::uint64_t instance) {
    for (const KnownCut& k : known) {
        if (!k.file.empty() && k.file == file && (k.instance == 0 || k.instance == instance))
            return k.cause;
    }
    return std::nullopt;
}

// Cuts each host that the peer marks as having openings and sorts it into one verdict, tried in
// this order: missing, agrees, warned, explained, differs. Only the last fails the test; the
// others are recorded in the table. The function returns void because the fatal assertions inside
// it need that, and they leave this function only.
void compare_cuts(const char* fixture, const char* peer, std::span<const KnownCut> known,
                  const char* table_name) {
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "ifc";
    const auto expected = peer_cut_volumes(fs::path(QUILLMONT_TEST_DATA_DIR) / fixture);
    // A fixture that cannot be opened reads as an empty map; without this line the comparison
    // would pass with nothing compared.
    ASSERT_FALSE(expected.empty());
    std::ofstream table(table_name);
    table << "file\thost\tverdict\tour volume\ttheir volume\tcause\n";
    std::map<std::string, int> verdicts;
    for (const auto& [rel, hosts] : expected) {
        // Skipped before the file is opened, which saves parsing a model with no host to compare.
        if (hosts.empty()) continue;
        SCOPED_TRACE(rel);
        std::ifstream in(corpus / rel, std::ios::binary);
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
        for (const auto& [id, theirs] : hosts) {
            std::string verdict, cause;
            double ours = 0.0;
            const auto p = products.find(id);
            if (p == products.end()) {
                verdict = "missing";
                cause = "not a product with a representation here";
            } else {
                const IfcItemCollector c =
                    cut_ifc_openings(*arena, p->second, voids, products, settings);
                // The sign is kept here, unlike in the test above, so a mesh of ours turned inside
                // out would show as a difference.
                ours = mesh_volume(mesh_collector(c));
                // The limit is 1% of the peer's figure: against web-ifc's 21.6 m3 for #1244863 it
                // allows 0.216, and 17.082 is 4.5 away. The peer's magnitude is used because some
                // of its volumes are negative, which would make the allowance negative too. The
                // small constant covers a peer volume of zero.
                if (std::fabs(ours - theirs) <= 0.01 * std::fabs(theirs) + 1e-9) {
                    verdict = "agrees";
                } else if (!c.warnings.empty()) {
                    // A warning already explains the difference, so the known causes are not
                    // looked up; only the first one is quoted.
                    verdict = "warned";
                    cause = c.warnings[0].type_name + " #" +
                            std::to_string(c.warnings[0].instance) + ": " +
                            std::string(c.warnings[0].message);
                } else if (const auto why = known_cut(known, rel, id)) {
                    verdict = "explained";
                    cause = *why;
                } else {
                    verdict = "differs";
                    ADD_FAILURE() << "#" << id << ": volume " << ours << " against " << peer
                                  << "'s " << theirs;
                }
            }
            ++verdicts[verdict];
            table << rel << '\t' << id << '\t' << verdict << '\t' << ours << '\t' << theirs << '\t'
                  << cause << '\n';
        }
    }
    for (const auto& [v, n] : verdicts) std::printf("%s: %s: %d hosts\n", peer, v.c_str(), n);
}

// The corpus is looked for first, so a machine without it skips the test instead of failing on the
// first file that cannot be read.
TEST(IfcOpeningCorpus, CutVolumesAgreeWithWebIfcOrSayWhyNot) {
    QUILLMONT_NEED_SCHEMAS();
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "ifc";
    if (!fs::exists(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
    compare_cuts("webifc_opening_meshes.tsv", "web-ifc", kWebIfcCuts, "ifc_opening_webifc.tsv");
}

TEST(IfcOpeningCorpus, CutVolumesAgreeWithIfcPlusPlusOrSayWhyNot) {
    QUILLMONT_NEED_SCHEMAS();
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "ifc";
    if (!fs::exists(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
    // The peer's name is used only in the failure text and the summary; the fixture and the table
    // of causes must belong to the same peer. The output has its own name so that it does not
    // overwrite the other comparison's.
    compare_cuts("ifcpp_opening_meshes.tsv", "IfcPlusPlus", kIfcPlusPlusCuts,
                 "ifc_opening_ifcpp.tsv");
}

}  // namespace opening_corpus
}  // namespace quillmont::ifc
