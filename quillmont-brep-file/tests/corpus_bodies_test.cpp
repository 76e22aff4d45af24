// Bodies of every corpus file against an independent reader's: the same bodies, the same faces
// per surface kind, and surfaces through the reference's points (tests/data/occt_reference.tsv).

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_conversion.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/text_check.hpp"

namespace quillmont::brep_file {
namespace {

// One reference point with the parameters it was taken at. The parameters are those of the surface
// as the file stores it, so the test maps them through the surface conversion before evaluating
// the body's surface.
struct Sample {
    double u, v;
    Vec3 point;
};
// A face with kept false still takes up its place in the list, because the test matches these
// faces by index with the placed faces, which include the ones the body drops.
struct RefFace {
    std::string kind;
    bool kept = false;
    std::vector<Sample> samples;
};
// Bodies and their faces stay in the order of the reference lines, and the test pairs them by
// position. When read is false, the test expects the file to be refused here too.
struct RefFile {
    bool read = false;
    std::vector<std::vector<RefFace>> bodies;
};

// Builds the table line by line: a file line selects the entry, a body line opens a body in it,
// and a face line adds to the last body opened. Body or face lines with nothing to attach to are
// skipped. If the fixture can't be opened, the map comes back empty, which the test asserts
// against.
std::map<std::string, RefFile> load_reference() {
    std::map<std::string, RefFile> files;
    std::ifstream in(std::string(QUILLMONT_TEST_DATA_DIR) + "/occt_reference.tsv");
    std::string line;
    // Stays valid while further files are added, since inserting into a std::map doesn't move its
    // elements.
    RefFile* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "file") {
            // The name runs from after "file " to the last space, so it may itself contain spaces:
            // "file a b.brep read" has its last space at 13 and gives the 8 characters "a b.brep".
            const std::size_t last_space = line.rfind(' ');
            current = &files[line.substr(5, last_space - 5)];
            current->read = line.substr(last_space + 1) == "read";
        } else if (tag == "body" && current != nullptr) {
            current->bodies.emplace_back();
        } else if (tag == "face" && current != nullptr && !current->bodies.empty()) {
            RefFace face;
            int kept = 0;
            words >> face.kind >> kept;
            face.kept = kept != 0;
            // Kinds are written with underscores so that each reads as one word; "offset_surface"
            // becomes "offset surface", the spelling surface_kind_text returns.
            for (char& c : face.kind) c = c == '_' ? ' ' : c;
            Sample s;
            // Takes five numbers at a time until the line runs out; an incomplete last group is
            // dropped.
            while (words >> s.u >> s.v >> s.point.x >> s.point.y >> s.point.z)
                face.samples.push_back(s);
            current->bodies.back().push_back(face);
        }
    }
    return files;
}

// The texts are indexed by the variant's alternative, so their order must follow the order of the
// alternatives in SurfaceRecord::kind, and their wording must match the reference's kinds.
const char* surface_kind_text(const SurfaceRecord& record) {
    static constexpr const char* kTexts[] = {"plane",
                                             "cylinder",
                                             "cone",
                                             "sphere",
                                             "torus",
                                             "linear extrusion",
                                             "surface of revolution",
                                             "B-spline surface",
                                             "trimmed surface",
                                             "offset surface"};
    return kTexts[record.kind.index()];
}

// A face without a surface, or whose surface index lies past the table, counts as "none" instead
// of being looked up.
std::string face_kind(const BrepDocument& document, std::size_t face) {
    const BrepShape& shape = document.shapes[face];
    if (!shape.surface || *shape.surface >= document.surfaces.size()) return "none";
    return surface_kind_text(document.surfaces[*shape.surface]);
}

// Files a reader of the same format reads that this one refuses by design: a header word that
// is neither of the two that begin a .brep file.
const std::set<std::string> kRefusedByHeader = {"occt-data/bug30148_1.brep",
                                                "occt-data/bug30148_2.brep"};

// Files where the two readers evaluate the same face differently by definition: a B-spline
// face past its knots (held at the edge here, continued there), and a plane under a scaling
// location (its parameters kept and its axes scaled here, re-parameterised with unit axes
// there).
const std::set<std::string> kSamplesDifferByDefinition = {"occt-data/bug24743.brep",
                                                          "occt-data/bug25586_quasi_closed.brep",
                                                          "occt-data/bug22288_b1_m.brep"};

TEST(CorpusBodies, AgreeWithTheReference) {
    const auto files = testing::brep_corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << testing::brep_corpus_dir();
    const auto reference = load_reference();
    ASSERT_FALSE(reference.empty()) << "no reference fixture";

    std::size_t compared_bodies = 0, compared_samples = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const auto ref = reference.find(file);
        // A failed ASSERT ends the whole test, leaving the later files uncompared, while a failed
        // EXPECT lets the loop go on.
        ASSERT_NE(ref, reference.end()) << "no reference for " << file;
        const std::string bytes = testing::read_file_bytes(testing::brep_corpus_dir() / file);
        // An error from either the text check or the parse ends up in document, so one branch
        // below handles both.
        auto text = check_brep_text(bytes);
        auto document = text ? parse_brep_document(*text)
                             : ReadResult<BrepDocument>(tl::unexpected(text.error()));
        if (!document) {
            EXPECT_TRUE(!ref->second.read || kRefusedByHeader.count(file)) << document.error();
            continue;
        }
        auto bodies = convert_body_nodes(*document);
        ASSERT_TRUE(bodies) << bodies.error();
        if (!ref->second.read) {
            ADD_FAILURE() << "read here, refused by the reference";
            continue;
        }
        const auto& ref_bodies = ref->second.bodies;
        ASSERT_EQ(bodies->bodies.size(), ref_bodies.size());
        for (std::size_t b = 0; b < ref_bodies.size(); ++b) {
            const BodyNode& node = bodies->bodies[b];
            const TrimmedBrep& body = *node.body;
            // Lists the faces under the body's node, dropped ones included, so that index f means
            // the same face in placed and in ref_faces.
            const auto placed = collect_faces(*document, bodies->nodes[node.node].shape, nullptr,
                                              bodies->nodes[node.node].reversed);
            const auto& ref_faces = ref_bodies[b];
            ASSERT_EQ(placed.size(), ref_faces.size()) << "body " << b;
            std::map<std::string, int> kept_per_kind, ref_kept_per_kind;
            for (std::size_t f = 0; f < placed.size(); ++f) {
                EXPECT_EQ(face_kind(*document, placed[f].face), ref_faces[f].kind) << "face " << f;
                if (ref_faces[f].kept) ++ref_kept_per_kind[ref_faces[f].kind];
            }

            // Body faces are the kept placed faces in order; their origins tell which.
            BodyOrigin origin;
            // Converts the same shape again only to learn the origins. The orientation has to be
            // the node's own, as the origins are matched by index with the faces of the body
            // already built.
            BodyRequest request;
            request.reversed = bodies->nodes[node.node].reversed;
            request.origin = &origin;
            (void)convert_brep_body(*document, bodies->nodes[node.node].shape, request);
            ASSERT_EQ(origin.faces.size(), body.faces.size());
            std::size_t next = 0;
            // Walks both lists forward once. With placed faces 4, 7, 9 and origins 4, 9, the
            // second body face skips 7 and gets f = 2. Moving next past each match lets a shape
            // placed twice match its two placements in turn.
            for (std::size_t k = 0; k < body.faces.size(); ++k) {
                while (next < placed.size() && placed[next].face != origin.faces[k].shape) ++next;
                ASSERT_LT(next, placed.size()) << "body face " << k << " matches no face";
                const std::size_t f = next++;
                // Counted before the skip below, so files whose samples aren't compared still have
                // their kept faces checked.
                ++kept_per_kind[ref_faces[f].kind];
                NameList names;
                const BrepShape& face = document->shapes[placed[f].face];
                auto conversion = convert_surface_record(document->surfaces[*face.surface], names);
                ASSERT_TRUE(conversion);
                const double s = conversion->mirrored ? -1.0 : 1.0;
                const Surface& surface = *brep_face_surface(body, body.faces[k]);
                if (kSamplesDifferByDefinition.count(file)) continue;
                for (const Sample& sample : ref_faces[f].samples) {
                    // Carries the sample into the converted surface's parameters. With u_scale 1,
                    // u_offset 0.5, v_scale 2 and a mirrored conversion, (1, 3) is evaluated at
                    // (1.5, -6).
                    const Vec3 p = surface_point(
                        surface, conversion->u_scale * sample.u + conversion->u_offset,
                        s * conversion->v_scale * sample.v);
                    // Grows with the distance from the origin, where rounding is coarser: 1e-7 at
                    // the origin, 1e-5 for a point 99 away.
                    const double tolerance = 1e-7 * (1.0 + length(sample.point));
                    EXPECT_LE(distance(p, sample.point), tolerance)
                        << "body " << b << " face " << f << " (" << ref_faces[f].kind << ") at u "
                        << sample.u << " v " << sample.v << ": " << to_string(p) << " against "
                        << to_string(sample.point);
                    ++compared_samples;
                }
            }
            // A kind gets an entry only once a face of it is kept, so the maps are equal only when
            // both readers keep the same kinds in the same numbers.
            EXPECT_EQ(kept_per_kind, ref_kept_per_kind) << "body " << b;
            ++compared_bodies;
        }
    }
    // These floors make the test fail if files or samples stop reaching the comparisons, which
    // would otherwise pass with nothing checked.
    EXPECT_GE(compared_bodies, 390u);
    EXPECT_GE(compared_samples, 5000u);
}

}  // namespace
}  // namespace quillmont::brep_file
