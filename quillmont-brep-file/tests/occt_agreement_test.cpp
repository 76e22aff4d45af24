// Small documents (tests/data/occt) and public files read as an independent reader of the
// format reads them: parameter curves chosen by location, edges and instances by placement
// and orientation, faces without wires, parabola ranges, skipped geometry on the node, and
// hostile files that must stay bounded. The expected values are that reader's answers.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_conversion.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/text_check.hpp"
#include "quillmont-brep/manifold.hpp"

namespace quillmont::brep_file {
namespace {

struct Read {
    BrepDocument document;
    BrepBodies bodies;
};

Read read_path(const std::filesystem::path& path) {
    const std::string bytes = testing::read_file_bytes(path);
    Read out;
    auto text = check_brep_text(bytes);
    EXPECT_TRUE(text) << path;
    if (!text) return out;
    auto document = parse_brep_document(*text);
    EXPECT_TRUE(document) << path << ": " << document.error();
    if (!document) return out;
    out.document = std::move(*document);
    auto bodies = convert_body_nodes(out.document);
    EXPECT_TRUE(bodies) << path << ": " << bodies.error();
    if (bodies) out.bodies = std::move(*bodies);
    return out;
}

Read read_fixture(const std::string& name) {
    return read_path(std::filesystem::path(QUILLMONT_TEST_DATA_DIR) / "occt" / name);
}

bool corpus_has(const std::string& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(testing::brep_corpus_dir() / file, ec);
}

TEST(OcctAgreement, ParameterCurvesFollowTheSurfaceLocationAndEdgesKeepTolerances) {
    // Each edge has a curve on the plane under no location (200 higher) and one under the
    // location by which the face places the plane; the second is the face's.
    const Read read = read_fixture("pcurve_by_location.brep");
    ASSERT_EQ(read.bodies.bodies.size(), 1u);
    const TrimmedBrep& body = *read.bodies.bodies[0].body;
    ASSERT_EQ(body.trims.size(), 4u);
    for (const BrepTrim& trim : body.trims) {
        const Curve& pcurve = *brep_pcurve(body, trim.pcurve);
        const Vec3 mid = curve_point(pcurve, 0.5 * (trim.t0 + trim.t1));
        EXPECT_LE(mid.y, 1.0);
        EXPECT_GE(mid.y, 0.0);
    }
    const BrepTrim& first = body.trims[body.loops[body.faces[0].loops[0]].trims[0]];
    EXPECT_EQ(curve_point(*brep_pcurve(body, first.pcurve), 0.5), (Vec3{0.5, 0, 0}));
    const Surface& plane = *brep_face_surface(body, body.faces[0]);
    EXPECT_EQ(surface_point(plane, 0.5, 0.0), (Vec3{0.5, 0, 5}));

    // The tolerances as stored: 0.002 on the first edge, 1e-07 on the others.
    ASSERT_EQ(body.edge_tolerances.size(), 4u);
    std::vector<double> tolerances;
    for (const auto& [key, tolerance] : body.edge_tolerances) tolerances.push_back(tolerance);
    std::sort(tolerances.begin(), tolerances.end());
    EXPECT_EQ(tolerances, (std::vector<double>{1e-07, 1e-07, 1e-07, 0.002}));
}

TEST(OcctAgreement, EdgesAndInstancesByPlacementAndOrientation) {
    // A shell using one face twice, side by side, in a compound that names the shell plainly,
    // raised, raised again (the same reference) and raised reversed.
    const Read read = read_fixture("instances.brep");
    const auto& bodies = read.bodies.bodies;
    ASSERT_EQ(bodies.size(), 3u);
    for (const BodyNode& node : bodies) {
        const ManifoldCounts counts = brep_manifold_counts(*node.body);
        EXPECT_EQ(counts.faces, 2u);
        EXPECT_EQ(counts.edges, 8u);
        EXPECT_EQ(counts.vertices, 8u);
    }
    EXPECT_EQ(read.bodies.nodes[bodies[1].node].placement.origin, (Vec3{0, 0, 10}));
    // The plain and the raised use show one body; the reversed one its own, inside out.
    EXPECT_EQ(&*bodies[0].body, &*bodies[1].body);
    EXPECT_NE(&*bodies[1].body, &*bodies[2].body);
    for (const BrepFace& face : bodies[0].body->faces) EXPECT_EQ(face.reversed, 0);
    for (const BrepFace& face : bodies[2].body->faces) EXPECT_EQ(face.reversed, 1);

    // The root reference's orientation counts too.
    const Read reversed = read_fixture("reversed_root.brep");
    ASSERT_EQ(reversed.bodies.bodies.size(), 1u);
    EXPECT_EQ(reversed.bodies.bodies[0].body->faces[0].reversed, 1);
}

TEST(OcctAgreement, PublicFilesWithInstancedSolidsAndPlacedEdges) {
    struct Case {
        const char* file;
        std::size_t bodies, faces, edges, vertices;  // edges and vertices of the first body
    };
    const Case cases[] = {
        {"occt-import-js/as1_pe_203.brep", 18, 160, 48, 32},
        {"occt-data/box.brep", 1, 6, 12, 8},
        {"occt-data/bug21427b.brep", 1, 6, 12, 8},
        {"occt-data/bug30998.brep", 2, 6, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!corpus_has(c.file)) GTEST_SKIP() << "no corpus at " << testing::brep_corpus_dir();
        const Read read = read_path(testing::brep_corpus_dir() / c.file);
        ASSERT_EQ(read.bodies.bodies.size(), c.bodies);
        std::size_t faces = 0;
        for (const BodyNode& node : read.bodies.bodies) faces += node.body->faces.size();
        EXPECT_EQ(faces, c.faces);
        const ManifoldCounts counts = brep_manifold_counts(*read.bodies.bodies[0].body);
        EXPECT_EQ(counts.edges, c.edges);
        EXPECT_EQ(counts.vertices, c.vertices);
    }
}

TEST(OcctAgreement, FacesWithoutWires) {
    // A sphere face without wires is the whole sphere; a plane face without wires has no
    // extent and is left out, with the reason on its node.
    const Read read = read_fixture("wireless_faces.brep");
    ASSERT_EQ(read.bodies.bodies.size(), 1u);
    const TrimmedBrep& sphere = *read.bodies.bodies[0].body;
    ASSERT_EQ(sphere.faces.size(), 1u);
    EXPECT_TRUE(sphere.faces[0].loops.empty());
    EXPECT_TRUE(
        std::holds_alternative<Surface::Sphere>(brep_face_surface(sphere, sphere.faces[0])->kind));
    ASSERT_EQ(read.bodies.skipped.size(), 1u);
    EXPECT_EQ(read.bodies.nodes[read.bodies.skipped[0].node].shape, 1u);
    EXPECT_EQ(read.bodies.skipped[0].skipped,
              (std::vector<std::string>{"a face without wires on an unbounded surface"}));
}

TEST(OcctAgreement, ParabolaTrimsRunInTheCoreParameter) {
    // x = y²/4 from y = −2 to 2 (file parameters −2 … 2, focal length 1), closed by x = 1.
    const Read read = read_fixture("parabola_trim.brep");
    ASSERT_EQ(read.bodies.bodies.size(), 1u);
    const TrimmedBrep& body = *read.bodies.bodies[0].body;
    ASSERT_EQ(body.trims.size(), 2u);
    const BrepTrim* parabola = nullptr;
    for (const BrepTrim& trim : body.trims) {
        if (std::holds_alternative<Curve::Parabola>(brep_pcurve(body, trim.pcurve)->kind))
            parabola = &trim;
    }
    ASSERT_NE(parabola, nullptr);
    EXPECT_EQ(parabola->t0, -1.0);
    EXPECT_EQ(parabola->t1, 1.0);
    const Curve& curve = *brep_pcurve(body, parabola->pcurve);
    EXPECT_EQ(curve_point(curve, parabola->t0), (Vec3{1, -2, 0}));
    EXPECT_EQ(curve_point(curve, 0.5 * (parabola->t0 + parabola->t1)), (Vec3{0, 0, 0}));
    EXPECT_EQ(curve_point(curve, parabola->t1), (Vec3{1, 2, 0}));
}

TEST(OcctAgreement, PublicFilesOnSkippedGeometryAndDomains) {
    if (!corpus_has("occt-data/bug26522_s.brep"))
        GTEST_SKIP() << "no corpus at " << testing::brep_corpus_dir();
    // Every face on an offset surface: no body, but the reason reaches the node.
    const Read offset = read_path(testing::brep_corpus_dir() / "occt-data/bug26522_s.brep");
    EXPECT_TRUE(offset.bodies.bodies.empty());
    ASSERT_FALSE(offset.bodies.skipped.empty());
    EXPECT_EQ(offset.bodies.skipped[0].skipped, (std::vector<std::string>{"offset surface"}));

    // A B-spline face whose range runs past the knots (95.95 against 95.654) has its surface
    // continued there, as Open CASCADE evaluates it.
    const Read past = read_path(testing::brep_corpus_dir() / "occt-data/bug24743.brep");
    ASSERT_EQ(past.bodies.bodies.size(), 1u);
    const TrimmedBrep& continued = *past.bodies.bodies[0].body;
    const auto& notes = continued.skipped_geometry;
    EXPECT_EQ(std::find(notes.begin(), notes.end(),
                        "a B-spline face beyond its surface's knot range, held at the range's "
                        "edge"),
              notes.end());
    ASSERT_EQ(continued.faces.size(), 1u);
    const SurfaceDomain domain = surface_domain(*brep_face_surface(continued, continued.faces[0]));
    EXPECT_GE(std::fmax(std::fmax(domain.u0, domain.u1), std::fmax(domain.v0, domain.v1)), 95.95);

    // A revolution of a circle whose face runs over v in [π, 3π]: the domain covers it.
    const Read revolved = read_path(testing::brep_corpus_dir() / "occt-data/OCC6675.brep");
    std::size_t revolutions = 0;
    for (const BodyNode& node : revolved.bodies.bodies) {
        for (const BrepFace& face : node.body->faces) {
            const auto* revolution =
                std::get_if<Surface::Revolution>(&brep_face_surface(*node.body, face)->kind);
            if (revolution == nullptr) continue;
            ++revolutions;
            EXPECT_LE(revolution->profile_params.first, std::numbers::pi + 1e-9);
            EXPECT_GE(revolution->profile_params.second, 3 * std::numbers::pi - 1e-9);
        }
    }
    EXPECT_EQ(revolutions, 1u);
}

ReadResult<BrepBodies> read_hostile(const std::filesystem::path& path, BrepDocument& document) {
    const std::string bytes = testing::read_file_bytes(path);
    auto text = check_brep_text(bytes);
    if (!text) return tl::unexpected(text.error());
    auto parsed = parse_brep_document(*text);
    if (!parsed) return tl::unexpected(parsed.error());
    document = std::move(*parsed);
    return convert_body_nodes(document);
}

TEST(HostileFiles, WorkStaysInProportionToTheFile) {
    const auto dir = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "hostile" / "brep";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no hostile corpus at " << dir;
    // Shared children on every level, instanced faces and paths to one shell multiply into
    // trees far larger than the files: they end with a message. Shells sharing their faces
    // stay within the bound and have no face geometry to show.
    for (const char* file : {"02-shape-tree-duplicate-children-hang.brep",
                             "04-instanced-face-2e17-conversion-hang.brep",
                             "07-body-per-path-reconversion-hang-oom.brep"}) {
        SCOPED_TRACE(file);
        BrepDocument document;
        auto bodies = read_hostile(dir / file, document);
        ASSERT_FALSE(bodies);
        EXPECT_EQ(bodies.error(), "the shape graph of this file expands to more than " +
                                      std::to_string(shape_node_limit(document)) +
                                      " uses of shapes");
    }
    BrepDocument document;
    auto dag = read_hostile(dir / "03-shell-dag-face-geometry-rescan-hang.brep", document);
    ASSERT_TRUE(dag) << dag.error();
    EXPECT_LE(dag->nodes.size(), shape_node_limit(document));
    EXPECT_TRUE(dag->bodies.empty());
}

TEST(HostileFiles, PlacedCopiesOfOneFaceStopAtTheBudget) {
    const auto path = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "hostile" / "brep" /
                      "04-instanced-face-2e17-conversion-hang.brep";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) GTEST_SKIP() << "no hostile corpus";
    BrepDocument document;
    (void)read_hostile(path, document);
    ASSERT_FALSE(document.shapes.empty());
    ASSERT_TRUE(document.root);
    // The face is converted once and copied until the work allowed for the file runs out.
    ConversionWork work = conversion_work_for(document);
    const std::size_t allowed = work.trims_left;
    BodyRequest request;
    request.work = &work;
    const BodyConversion conversion = convert_brep_body(document, document.root->shape, request);
    ASSERT_TRUE(conversion.body);
    EXPECT_LE(conversion.body->trims.size() + conversion.body->faces.size(), allowed);
    EXPECT_GT(conversion.body->faces.size(), 1000u);
    EXPECT_NE(std::find(conversion.skipped.begin(), conversion.skipped.end(),
                        "placed faces past the conversion budget"),
              conversion.skipped.end());
}

}  // namespace
}  // namespace quillmont::brep_file
