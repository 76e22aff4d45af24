// The corpus surfaces against Open CASCADE's IGES reader (tests/data/occt_faces.tsv, made by
// bench/iges_occt_faces.cpp): per file, the same surface entities give faces, and each node's
// mesh area is within 1% of Open CASCADE's area after unit scaling. Where the two differ by
// what this reader leaves out (blanked entities, faces on bases it does not read), the
// difference is listed apart from the faults.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "quillmont-iges/tests/iges_text.hpp"

#include "quillmont-iges/entity/iges_file.hpp"
#include "quillmont-iges/geometry/parameters.hpp"
#include "quillmont-iges/lib/reader.hpp"

namespace quillmont::iges {
namespace {

using testing::read_bytes;

struct Reference {
    std::uint64_t pointer = 0;
    std::uint32_t type = 0;
    int blank = 0;
    long faces = 0;
    double area = 0.0;  // mm²
};

std::map<std::string, std::vector<Reference>> read_references() {
    std::map<std::string, std::vector<Reference>> out;
    std::ifstream in(std::filesystem::path(QUILLMONT_TEST_DATA_DIR) / "occt_faces.tsv");
    std::string line, file;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        if (line[0] == 'F') {
            std::string tag, status;
            std::getline(fields, tag, '\t');
            std::getline(fields, file, '\t');
            std::getline(fields, status, '\t');
            out[file];
            continue;
        }
        Reference r;
        fields >> r.pointer >> r.type >> r.blank >> r.faces >> r.area;
        out[file].push_back(r);
    }
    return out;
}

double mesh_area(const Mesh& mesh) {
    double area = 0.0;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Vec3& a = mesh.positions[mesh.indices[i]];
        const Vec3& b = mesh.positions[mesh.indices[i + 1]];
        const Vec3& c = mesh.positions[mesh.indices[i + 2]];
        area += 0.5 * length(cross(b - a, c - a));
    }
    return area;
}

// Why this reader gives no face where Open CASCADE gives one, when the Parts say so; empty
// when it should have given one.
std::string expected_absence(const IgesFile& file, const IgesEntity& e) {
    if (e.blanked) return "blanked";
    if (e.type == 128) return "";
    const auto p = e.params();
    const IgesEntity* base = resolve_at(file, p, e.type == 143 ? 1 : 0);
    if (base != nullptr && base->type != 108 && base->type != 120 && base->type != 128)
        return "base " + std::to_string(base->type);
    return "";
}

// Differences that the reader's own rules make, by file and directory pointer.
const std::map<std::string, std::string> kExpected = {
    // The surface is closed and periodic; its trimming loop runs across the seam, outside the
    // knot domain, and the periodic flag is not read.
    {"occt-data/OCC26138_Torus.igs #15", "loop outside the knot domain of a periodic surface"},
    // Untrimmed rational surfaces with knots of multiplicity 2 (C0 at every arc), which Open
    // CASCADE makes smoother as it reads them: the file's surface, integrated finely, has our
    // mesh's area within 0.1%, 3.3% above Open CASCADE's.
    {"occt-data/OCC17026-1.igs #5", "Open CASCADE's surface is not the file's"},
    {"occt-data/OCC17026-1.igs #7", "Open CASCADE's surface is not the file's"},
    {"occt-data/OCC17026-1.igs #9", "Open CASCADE's surface is not the file's"},
    {"occt-data/OCC17026-1.igs #11", "Open CASCADE's surface is not the file's"},
    // Units flag 0 and no unit name: inches here, another scale there.
    {"occt-data/bad_header.igs #25", "no unit in the file: inches"},
    // The curve on the surface gives both boundaries with no preference; its model-space
    // curve lies up to 0.25 mm (on a face 8 mm across) from its parameter-space one, which is
    // the one read here: the region is 9% larger than the one the model-space curve bounds.
    {"occt-data/CTS17806-38038.igs #1",
     "the file's parameter-space and model-space boundaries differ; this reader takes the "
     "parameter-space one"},
};

// Faults found and left open, each checked to stay what it is.
const std::set<std::string> kKnownFaults = {};

// Files whose count of meshed faces differs from Open CASCADE's, each for a cause above (bases
// this reader does not read, blanked entities): ours and Open CASCADE's. Every other file must
// mesh as many faces as Open CASCADE; these must not mesh fewer than today.
const std::map<std::string, std::pair<long, long>> kFaceCountDifferences = {
    {"occt-data/PRO20358-W10.igs", {0, 1}},
    {"occt-data/PRO20358-W11.igs", {0, 1}},
    {"occt-data/PRO20358-W7.igs", {0, 1}},
    {"occt-data/PRO20358-W8.igs", {0, 1}},
    {"occt-data/PRO20358-X28.igs", {0, 1}},
    {"occt-data/PRO20360-T1.igs", {0, 1}},
    {"occt-data/PRO20360-T2.igs", {0, 1}},
    {"occt-data/PRO20360-T3.igs", {0, 1}},
    {"occt-data/PRO20360-T4.igs", {0, 1}},
    {"occt-data/PRO20360-T5.igs", {0, 1}},
    {"occt-data/PRO20360-T6.igs", {0, 1}},
    {"occt-data/PRO20360-T7.igs", {0, 1}},
    {"occt-data/PRO20538-V15.igs", {0, 1}},
    {"occt-data/PRO20538-W13.igs", {0, 1}},
    {"occt-data/UKI60998.igs", {9, 11}},
    {"occt-data/bug23171_tube_surf.igs", {0, 2}},
};

TEST(IgesOcctAgreement, FacesAndAreas) {
    const auto corpus = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "iges";
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no " << corpus;
    const auto references = read_references();
    ASSERT_EQ(references.size(), 62u);
    std::vector<std::string> expected, faults;
    for (const auto& [name, rows] : references) {
        const auto bytes = read_bytes(corpus / name);
        auto parsed = decode_iges_text(bytes);
        auto scene = import_iges(bytes);
        if (!parsed || !scene) {
            if (!rows.empty()) faults.push_back(name + ": not read");
            continue;
        }
        const double mm = scene->metres_per_unit * 1000.0;
        std::map<std::string, std::size_t> node_of;
        for (std::size_t i = 0; i < scene->nodes.size(); ++i) node_of[scene->nodes[i].id] = i;
        long ours = 0, theirs = 0;
        for (const Reference& r : rows) {
            const std::string where = name + " #" + std::to_string(r.pointer);
            const auto found = node_of.find(std::to_string(r.pointer));
            const IgesEntity* e = parsed->find(r.pointer);
            if (found == node_of.end() || e == nullptr) {
                faults.push_back(where + ": no node");
                continue;
            }
            const Mesh* mesh = scene->source->mesh(found->second);
            const bool meshed = mesh != nullptr && !mesh->indices.empty();
            const bool read = r.faces > 0 && r.area > 0;
            ours += meshed ? 1 : 0;
            theirs += read ? 1 : 0;
            if (!read) {
                if (meshed) expected.push_back(where + ": Open CASCADE gives no face");
                continue;
            }
            if (!meshed) {
                const std::string why = expected_absence(*parsed, *e);
                (why.empty() ? faults : expected)
                    .push_back(where + ": no mesh" + (why.empty() ? "" : " (" + why + ")"));
                continue;
            }
            const double area = mesh_area(*mesh) * mm * mm;
            if (std::abs(area - r.area) <= 0.01 * r.area) continue;
            const std::string text =
                where + ": area " + std::to_string(area) + " against " + std::to_string(r.area);
            if (const auto reason = kExpected.find(where); reason != kExpected.end()) {
                expected.push_back(text + " (" + reason->second + ")");
            } else {
                faults.push_back(where);
                std::printf("fault: %s\n", text.c_str());
            }
        }
        // Faces read per file: ours against Open CASCADE's, apart from the listed differences.
        const auto known = kFaceCountDifferences.find(name);
        if (known == kFaceCountDifferences.end()) {
            EXPECT_EQ(ours, theirs) << name << ": faces meshed, ours against Open CASCADE's";
        } else {
            EXPECT_EQ(theirs, known->second.second) << name << ": Open CASCADE's faces";
            EXPECT_GE(ours, known->second.first) << name << ": fewer faces meshed than before";
            if (ours == theirs) std::printf("mended: %s meshes all its faces\n", name.c_str());
        }
    }
    for (const auto& s : expected) std::printf("expected: %s\n", s.c_str());
    for (const auto& f : faults) EXPECT_TRUE(kKnownFaults.contains(f)) << "new fault: " << f;
    for (const auto& f : kKnownFaults)
        if (std::find(faults.begin(), faults.end(), f) == faults.end())
            std::printf("mended: %s\n", f.c_str());
}

}  // namespace
}  // namespace quillmont::iges
