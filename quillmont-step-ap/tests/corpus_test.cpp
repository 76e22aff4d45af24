// Every STEP file of the corpus: the faces of its solids and shells convert, per surface kind
// as an independent reader counts them (tests/data/occt_face_kinds.tsv), and points that reader
// put on its faces lie on ours (tests/data/occt_face_points.tsv).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quillmont-step-ap/curves.hpp"
#include "quillmont-step-ap/faces.hpp"
#include "quillmont-step-ap/wireframe.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step-resources/units.hpp"
#include "quillmont/point_inversion.hpp"
#include "step_text.hpp"

namespace {

using namespace quillmont;
using namespace quillmont::step;
namespace fs = std::filesystem;

std::vector<std::string> split_text(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// path → the rest of its row, for a tab-separated fixture with '#' comments.
std::map<std::string, std::string> load_rows(const char* name) {
    std::map<std::string, std::string> rows;
    std::ifstream in(fs::path(QUILLMONT_TEST_DATA_DIR) / name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        rows[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return rows;
}

const char* kind_name(const Surface& s) {
    static constexpr const char* kNames[] = {"plane",      "cylinder",  "cone",
                                             "sphere",     "torus",     "bspline",
                                             "revolution", "extrusion", "other"};
    return kNames[s.kind.index()];
}

struct FileFaces {
    std::map<std::string, int> kinds;              // as the fixture writes them
    std::map<std::uint64_t, std::size_t> face_of;  // face instance → face index in body
    TrimmedBrep body;
    double metres = 1.0;
};

// The distinct faces of every item of every shape representation, mapped items left to the
// representations they map, converted in the file's units.
FileFaces convert_file(const EntityArena& arena) {
    FileFaces out;
    std::set<std::uint64_t> seen;
    std::vector<FaceRecord> records;
    for (const EntityRef rep : arena_instances_of_kind(arena, "REPRESENTATION")) {
        for (const std::uint64_t item : reference_ids(attr_list(rep, "items"))) {
            const auto ref = arena_resolve_id(arena, item);
            if (!ref || entity_type_name(*ref) == "MAPPED_ITEM") continue;
            std::vector<FaceRecord> found;
            collect_representation_face_records(arena, rep.record().id, item, found);
            for (const FaceRecord& r : found) {
                const auto face = resolve_oriented_face(arena, r.face);
                if (face && seen.insert(face->face.record().id).second) {
                    out.face_of[face->face.record().id] = records.size();
                    records.push_back(r);
                }
            }
        }
    }
    FacesBrep converted = faces_to_brep(arena, records);
    for (const BrepFace& f : converted.body.faces) {
        if (const Surface* s = brep_face_surface(converted.body, f)) ++out.kinds[kind_name(*s)];
    }
    // Refused surfaces are named once per body; count their faces by looking again.
    for (std::size_t i = 0; i < converted.body.faces.size(); ++i) {
        if (converted.body.faces[i].surface) continue;
        const auto face = resolve_oriented_face(arena, records[i].face);
        if (!face) continue;
        auto geometry = instance_attr_ref(face->face, "face_geometry");
        const std::string_view type = geometry ? entity_type_name(*geometry) : "";
        ++out.kinds[type == "OFFSET_SURFACE" ? "offset" : "refused:" + std::string(type)];
    }
    out.body = std::move(converted.body);
    out.metres = file_length_factor(arena).value_or(1.0);
    return out;
}

std::string kinds_text(const std::map<std::string, int>& kinds) {
    if (kinds.empty()) return "none";
    std::string s;
    for (const auto& [k, n] : kinds) s += (s.empty() ? "" : ";") + k + "=" + std::to_string(n);
    return s;
}

// Where our faces and the reference's differ, the reason is known.
const std::map<std::string, std::string> kKnownDifferences = {
    // Files without products: the reference transfers no root, while every solid is read here.
    {"step/brlcad-step-tests/ap214/ap214_singleton_keyhole_solid.stp", "no product"},
    {"step/brlcad-step-tests/step-g/ap203_periodic_budget_solid_a.stp", "no product"},
    {"step/brlcad-step-tests/step-g/ap203_periodic_budget_solid_b.stp", "no product"},
    {"step/brlcad-step-tests/step-g/ap203_periodic_pole_solid.stp", "no product"},
    {"step/brlcad-step-tests/step-g/ap203_scaled_periodic_pole_solids.stp", "no product"},
    {"step/brlcad-step-tests/step-g/ap203_singly_periodic_isocurve_order.stp", "no product"},
    {"step/brlcad-step-tests/ap242/ap242_mapped_assembly.stp",
     "shape reached through property definitions, which the reference does not follow"},
    // Solids in representations that no product's shape uses: read here, not transferred there.
    {"step/occt-data/trj2_f1-db-214.stp", "solids outside the product structure"},
    {"step/occt-data/trj3_t2-db-214.stp", "solids outside the product structure"},
    // Faceted faces all on one plane whose poly loops leave it: the reference keeps only the
    // faces that lie on it, here every face converts on the plane it names.
    {"step/brlcad-step-tests/step-g/ap203_faceted_tetra.stp", "poly loops off their plane"},
    {"step/brlcad-step-tests/step-g/ap203_mapped_assembly.stp", "poly loops off their plane"},
    {"step/brlcad-step-tests/ap203e2/ap203e2_mapped_assembly.stp", "poly loops off their plane"},
    // Edge curves with a negative weight: the reference drops the face.
    {"step/brlcad-step-tests/ap214/ap214_proven_positive_rational_denominator.stp",
     "negative weight"},
    // A plane among the elements of a curve set is a bare face here, nothing there.
    {"step/occt-data/tr8_ha1_db.stp", "surface in a geometric curve set"},
    // SURFACE_REPLICA is a surface kind that is not converted (refused with its reason).
    {"step/brlcad-step-tests/ap214/ap214_surface_shells.stp", "SURFACE_REPLICA refused"},
    // Damaged files this parser rejects (see the parser's own corpus test); the reference
    // skips the broken records.
    {"step/occt-data/bug28454_directives.stp", "rejected by the parser"},
    {"step/occt-data/bug32314_corrupted.stp", "rejected by the parser"},
};

TEST(Corpus, FacesPerSurfaceKindAndPointsOnThem) {
    const fs::path corpus = QUILLMONT_CORPUS_DIR;
    if (!fs::exists(corpus / "step")) GTEST_SKIP() << "corpus not found at " << corpus;
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "built without the EXPRESS texts";
    const auto kinds = load_rows("occt_face_kinds.tsv");
    const auto points = load_rows("occt_face_points.tsv");
    ASSERT_GT(kinds.size(), 400u);
    std::vector<std::string> differing;
    std::size_t checked_points = 0;
    for (const auto& [path, want] : kinds) {
        if (want == "crash" || want == "-") continue;
        std::ifstream in(corpus / path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        auto arena = parse_step_bytes(bytes);
        if (!arena || !bind_schema(*arena, test::builtin_registry())) {
            if (want != "none" && !kKnownDifferences.contains(path)) {
                differing.push_back(path + ": does not parse or bind; reference " + want);
            }
            continue;
        }
        FileFaces ours = convert_file(*arena);
        // The curves of every representation read too, into finite segments.
        for (const EntityRef rep : arena_instances_of_kind(*arena, "REPRESENTATION")) {
            for (const auto& [id, segments] : representation_curves(*arena, rep.record().id)) {
                for (const BezierSegment& b : segments) {
                    for (const Vec3& p : b.poles) {
                        if (!is_finite(p))
                            differing.push_back(path + ": curve #" + std::to_string(id) +
                                                " not finite");
                    }
                }
            }
        }
        const std::string got = kinds_text(ours.kinds);
        if (got != want && !kKnownDifferences.contains(path)) {
            differing.push_back(path + ": ours " + got + ", reference " + want);
        }
        const auto samples = points.find(path);
        if (samples == points.end()) continue;
        for (const std::string& sample : split_text(samples->second, '|')) {
            const std::size_t eq = sample.find('=');
            const std::uint64_t id = std::stoull(sample.substr(1, eq - 1));
            const auto f = split_text(sample.substr(eq + 1), ',');
            const Vec3 p = Vec3{std::stod(f[0]), std::stod(f[1]), std::stod(f[2])} / ours.metres;
            const double tol = std::stod(f[3]) / ours.metres;
            const auto at = ours.face_of.find(id);
            if (at == ours.face_of.end()) {
                differing.push_back(path + ": reference face #" + std::to_string(id) +
                                    " not among ours");
                continue;
            }
            const Surface* s = brep_face_surface(ours.body, ours.body.faces[at->second]);
            if (s == nullptr) continue;  // refused, and counted above
            const Point2 uv = surface_uv_of_point_unhinted(*s, p);
            const double d = distance(surface_point(*s, uv.x, uv.y), p);
            ++checked_points;
            if (!(d <= std::max(10.0 * tol, 1e-9))) {
                differing.push_back(path + ": point of face #" + std::to_string(id) +
                                    " off our surface by " + std::to_string(d) + " (tolerance " +
                                    std::to_string(tol) + ")");
            }
        }
    }
    EXPECT_GT(checked_points, 1000u);
    std::string report;
    for (const std::string& d : differing) report += "\n  " + d;
    EXPECT_TRUE(differing.empty()) << differing.size() << " differences:" << report;
}

}  // namespace
