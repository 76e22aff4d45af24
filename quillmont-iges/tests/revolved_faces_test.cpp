// Solids written by Open CASCADE's IGES writer in its default (faces) mode: trimmed surfaces
// of revolution, planes and B-spline surfaces, one trimmed surface per face. The files in
// tests/data/revolved were made with Open CASCADE 7.6 by
//
//   void write(const TopoDS_Shape& s, const char* unit, const char* path) {
//     IGESControl_Controller::Init();
//     IGESControl_Writer w(unit);
//     w.AddShape(s); w.ComputeModel(); w.Write(path);
//   }
//   write(BRepPrimAPI_MakeCone(6, 2, 10).Shape(), "MM", "truncated_cone.igs");
//   write(BRepPrimAPI_MakeTorus(10, 3).Shape(), "IN", "torus_inches.igs");
//   write(BRepPrimAPI_MakeTorus(10, 3).Shape(), "MM", "torus_mm.igs");
//   write(BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(10, 10, 10).Shape(),
//                          BRepPrimAPI_MakeSphere(gp_Pnt(10, 10, 10), 5).Shape()).Shape(),
//         "MM", "box_with_sphere.igs");
//   write(BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(10, 10, 10).Shape(),
//                         BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(5, 5, -1), gp_Dir(0, 0, 1)),
//                                                  4, 12).Shape()).Shape(),
//         "MM", "box_with_hole.igs");
//
// and their areas are the exact ones (Open CASCADE's BRepGProp on the shapes written, which
// reads each file back to the same area).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>
#include <string>

#include "quillmont-iges/geometry/faces.hpp"
#include "quillmont-iges/lib/reader.hpp"
#include "quillmont-iges/tests/iges_text.hpp"
#include "quillmont/scene/accessors.hpp"

namespace quillmont::iges {
namespace {

using testing::read_bytes;

double meshed_area(const Mesh& mesh) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Vec3& a = mesh.positions[mesh.indices[i]];
        sum += 0.5 * length(cross(mesh.positions[mesh.indices[i + 1]] - a,
                                  mesh.positions[mesh.indices[i + 2]] - a));
    }
    return sum;
}

// The edges of one face's mesh that only one of its triangles uses.
std::vector<std::pair<Vec3, Vec3>> open_edges(const Mesh& mesh) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = mesh.indices[i + k], b = mesh.indices[i + (k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    std::vector<std::pair<Vec3, Vec3>> out;
    for (const auto& [edge, count] : uses)
        if (count == 1) out.push_back({mesh.positions[edge.first], mesh.positions[edge.second]});
    return out;
}

double segment_distance(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    const double dd = dot(d, d);
    const double t = dd > 0.0 ? std::clamp(dot(p - a, d) / dd, 0.0, 1.0) : 0.0;
    return length(p - (a + d * t));
}

// How far the middle of an open edge of any face lies from every other open edge: zero
// where faces meet edge to edge (or a face meets itself across a seam), a triangle's size
// where a face's border faces nothing.
double widest_gap(const std::vector<std::vector<std::pair<Vec3, Vec3>>>& faces) {
    double widest = 0.0;
    for (std::size_t f = 0; f < faces.size(); ++f)
        for (std::size_t e = 0; e < faces[f].size(); ++e) {
            const auto& [a, b] = faces[f][e];
            const Vec3 m = (a + b) * 0.5;
            double nearest = std::numeric_limits<double>::infinity();
            for (std::size_t g = 0; g < faces.size(); ++g)
                for (std::size_t k = 0; k < faces[g].size(); ++k) {
                    const auto& [c, d] = faces[g][k];
                    // Beside its neighbours on the same border an edge is always near; the
                    // same edge twice (a pole's copies, a seam) is not skipped.
                    const int shared = (c == a || c == b ? 1 : 0) + (d == a || d == b ? 1 : 0);
                    if (g == f && (k == e || shared == 1)) continue;
                    nearest = std::min(nearest, segment_distance(m, c, d));
                }
            widest = std::max(widest, nearest);
        }
    return widest;
}

struct Solid {
    const char* file;
    double area;  // mm²
};

constexpr double kPi = std::numbers::pi;

TEST(IgesRevolvedFaces, SolidsOfTheFaceWriterMeshToTheirArea) {
    const Solid solids[] = {
        // sides pi (r1 + r2) s with s the slant height, and the two discs
        {"truncated_cone.igs", kPi * 8.0 * std::sqrt(116.0) + kPi * (36.0 + 4.0)},
        {"torus_inches.igs", 4.0 * kPi * kPi * 10.0 * 3.0},
        {"torus_mm.igs", 4.0 * kPi * kPi * 10.0 * 3.0},
        // three faces of the box lose a quarter disc each, seven eighths of the sphere stay
        {"box_with_sphere.igs", 600.0 - 3.0 * kPi * 25.0 / 4.0 + 7.0 / 8.0 * 4.0 * kPi * 25.0},
        // two faces lose a disc, the hole's wall is added
        {"box_with_hole.igs", 600.0 - 2.0 * kPi * 16.0 + 2.0 * kPi * 4.0 * 10.0},
    };
    const auto dir = std::filesystem::path(QUILLMONT_TEST_DATA_DIR) / "revolved";
    for (const Solid& solid : solids) {
        SCOPED_TRACE(solid.file);
        const auto bytes = read_bytes(dir / solid.file);
        ASSERT_FALSE(bytes.empty());
        auto scene = import_iges(bytes);
        ASSERT_TRUE(scene.has_value());
        const double mm = scene->metres_per_unit * 1000.0;
        double total = 0.0;
        std::string faces;
        std::vector<std::vector<std::pair<Vec3, Vec3>>> borders;
        for (std::size_t i = 0; i < scene->nodes.size(); ++i) {
            const Mesh* mesh = scene->source->mesh(i);
            if (mesh == nullptr) continue;
            const double a = meshed_area(*mesh) * mm * mm;
            total += a;
            borders.push_back(open_edges(*mesh));
            faces += " " + scene->nodes[i].id + ":" + std::to_string(a);
        }
        EXPECT_NEAR(total, solid.area, 0.01 * solid.area) << faces;
        // Closed: on solids 10 to 26 mm across, the faces' borders meet within a hundredth of
        // a millimetre (the chords of one circle on its two faces).
        EXPECT_LE(widest_gap(borders) * mm, 0.01);
        const std::vector<std::string> said = doc_source_geometry_diagnostics(*scene);
        for (const std::string& text : said) ADD_FAILURE() << text;
    }
}

// The area a face's loops enclose on its surface, which the diagnostics of a face the mesher
// cannot fully mesh compare with: the cone's side, the hole's wall and a face of the box
// around the hole.
TEST(IgesRevolvedFaces, FaceAreaEstimates) {
    const auto dir = std::filesystem::path(QUILLMONT_TEST_DATA_DIR) / "revolved";
    const struct {
        const char* file;
        std::uint64_t entity;
        double area;
    } faces[] = {{"truncated_cone.igs", 3, kPi * 8.0 * std::sqrt(116.0)},
                 {"box_with_hole.igs", 111, 2.0 * kPi * 4.0 * 10.0},
                 {"box_with_hole.igs", 35, 100.0 - kPi * 16.0}};
    for (const auto& f : faces) {
        SCOPED_TRACE(std::string(f.file) + " #" + std::to_string(f.entity));
        const auto bytes = read_bytes(dir / f.file);
        auto file = decode_iges_text(bytes);
        ASSERT_TRUE(file.has_value());
        const IgesEntity* e = file->find(f.entity);
        ASSERT_NE(e, nullptr);
        const auto face = read_iges_trimmed_surface(*file, *e, IgesCurveSettings{});
        ASSERT_TRUE(face.has_value());
        EXPECT_NEAR(iges_face_area_estimate(*face), f.area, 0.01 * f.area);
    }
}

// A parameter-space boundary point of the cone's side moved from the angle 4 pi to 1.2e11 (one
// digit changed): over the file's parameters the loop would wind a billion times round. The
// model-space boundary is read instead, and the side meshes as before. On a B-spline surface,
// which has no other boundary to read, a loop that far past the domain is refused by name.
TEST(IgesRevolvedFaces, ABoundaryFarPastTheDomain) {
    const auto dir = std::filesystem::path(QUILLMONT_TEST_DATA_DIR) / "revolved";
    auto bytes = read_bytes(dir / "truncated_cone.igs");
    std::string text(bytes.begin(), bytes.end());
    const std::string card = "110,1.,12.566370614,0.,0.,12.566370614,0.;";
    const std::size_t at = text.find(card);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, card.size(), "110,1.,122566370614,0.,0.,12.566370614,0.;");
    auto scene =
        import_iges(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(scene.has_value());
    std::size_t node = 0;
    while (node < scene->nodes.size() && scene->nodes[node].id != "3") ++node;
    ASSERT_LT(node, scene->nodes.size());
    const Mesh* side = scene->source->mesh(node);
    ASSERT_NE(side, nullptr);
    EXPECT_NEAR(meshed_area(*side), kPi * 8.0 * std::sqrt(116.0),
                0.01 * kPi * 8.0 * std::sqrt(116.0));
    EXPECT_TRUE(doc_source_geometry_diagnostics(*scene).empty());

    const auto torus =
        std::filesystem::path(QUILLMONT_CORPUS_DIR) / "iges/occt-data/OCC26138_Torus.igs";
    bytes = read_bytes(torus);
    if (bytes.empty()) GTEST_SKIP() << "no " << torus;
    text.assign(bytes.begin(), bytes.end());
    const std::string value = "-1.57079632679489,2.88973901281593,";
    const std::size_t v = text.find(value);
    ASSERT_NE(v, std::string::npos);
    text.replace(v, value.size(), "-1.57079632679489,2088973901281593,");
    scene = import_iges(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(scene.has_value());
    for (std::size_t i = 0; i < scene->nodes.size(); ++i) scene->source->mesh(i);
    const std::vector<std::string> said = doc_source_geometry_diagnostics(*scene);
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "entity 15 (trimmed parametric surface): its boundary reaches (1.47262, "
                        "6.52804e+13), past its surface's parameter domain by more than the "
                        "domain's width; the face is not meshed"),
              said.end());
}

}  // namespace
}  // namespace quillmont::iges
