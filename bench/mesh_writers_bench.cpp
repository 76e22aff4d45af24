// Writing one triangle mesh as binary and ASCII STL, GLB and OBJ, against Open CASCADE's
// writers of the same formats when it is installed. Both sides write a file in the temporary
// folder; the table gives the best of five runs per row and Open CASCADE's time over ours.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "quillmont-gltf/gltf_writer.hpp"
#include "quillmont-obj/obj_writer.hpp"
#include "quillmont-stl/stl_writer.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRep_Builder.hxx>
#include <Message_ProgressRange.hxx>
#include <OSD_Path.hxx>
#include <Poly_Triangulation.hxx>
#include <RWGltf_CafWriter.hxx>
#include <RWObj_CafWriter.hxx>
#include <RWStl.hxx>
#include <TColStd_IndexedDataMapOfStringString.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Face.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#endif

namespace {

using namespace quillmont;

// An n × n grid of vertices on a wavy sheet with vertex normals: 2 (n − 1)² triangles.
Mesh wavy_grid(int n) {
    Mesh m;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // x and y run from 0 to 1 inclusive, so n must be at least 2: with n = 1 the division
            // would be 0 / 0 and the positions NaN.
            const double x = i / double(n - 1), y = j / double(n - 1);
            m.positions.push_back({x, y, 0.05 * std::sin(12 * x) * std::cos(9 * y)});
        }
    }
    // Both loops stop one short of n, since a cell needs a neighbour at i + 1 and at j + 1.
    for (int j = 0; j + 1 < n; ++j) {
        for (int i = 0; i + 1 < n; ++i) {
            // Vertices were pushed row by row, so one row up is n further on. For n = 200, i = 3,
            // j = 2 this gives a = 403, b = 404, c = 603 and d = 604.
            const auto a = static_cast<std::uint32_t>(j * n + i);
            const auto b = a + 1, c = a + static_cast<std::uint32_t>(n), d = c + 1;
            // Both triangles share the diagonal a to d and run counter-clockwise in the xy plane,
            // so neighbouring faces are oriented alike.
            m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
        }
    }
    // occt_triangulation reads one normal per position, so the normals have to be there before the
    // mesh is handed on.
    mesh_compute_normals(m);
    return m;
}

// Runs f five times and keeps the shortest time, which is the one least disturbed by other load. f
// must therefore be repeatable; the writers here write to the same path each time.
double best_seconds(const std::function<void()>& f) {
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

#ifdef QUILLMONT_HAVE_OCCT
// Copies positions, normals and triangles into Open CASCADE's form. Its nodes and triangles count
// from 1, ours from 0. The two flags ask for no UV coordinates but for normals, and m.normals must
// have an entry for each position. gp_Dir scales its vector to unit length and throws on a zero
// one.
Handle(Poly_Triangulation) occt_triangulation(const Mesh& m) {
    Handle(Poly_Triangulation) t =
        new Poly_Triangulation(static_cast<int>(m.positions.size()), static_cast<int>(m.indices.size() / 3), false, true);
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        const Vec3& p = m.positions[i];
        t->SetNode(static_cast<int>(i + 1), gp_Pnt(p.x, p.y, p.z));
        const Vec3& n = m.normals[i];
        t->SetNormal(static_cast<int>(i + 1), gp_Dir(n.x, n.y, n.z));
    }
    for (std::size_t k = 0; k < m.indices.size() / 3; ++k) {
        // The shift by one applies twice, to the triangle's own number and to the vertex numbers
        // in it: a first triangle 0, 1, 201 becomes triangle 1 with nodes 1, 2, 202.
        t->SetTriangle(static_cast<int>(k + 1), Poly_Triangle(static_cast<int>(m.indices[3 * k] + 1),
                                                              static_cast<int>(m.indices[3 * k + 1] + 1),
                                                              static_cast<int>(m.indices[3 * k + 2] + 1)));
    }
    return t;
}

// The GLB and OBJ writers take an XCAF document, not a bare triangulation. The face made here has
// no surface, only the triangulation, so there is nothing to mesh before writing.
Handle(TDocStd_Document) occt_document(const Handle(Poly_Triangulation)& t) {
    Handle(TDocStd_Document) doc;
    XCAFApp_Application::GetApplication()->NewDocument("BinXCAF", doc);
    TopoDS_Face face;
    BRep_Builder().MakeFace(face, t);
    XCAFDoc_DocumentTool::ShapeTool(doc->Main())->AddShape(face);
    return doc;
}
#endif

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string ours_path = (dir / "quillmont-bench-ours").string();
    const std::string peer_path = (dir / "quillmont-bench-peer").string();
    std::printf("%-12s %10s %10s %10s %10s %7s\n", "format", "triangles", "MB", "ours ms", "occt ms", "ratio");
    // The sizes give 2 · 199² = 79,202 and 2 · 999² = 1,996,002 triangles.
    for (const int n : {200, 1000}) {
        const Mesh mesh = wavy_grid(n);
        const std::size_t triangles = mesh.indices.size() / 3;
        MeshWriterRegistry registry;
        mesh_writer_register(registry, {"stl"}, std::make_unique<StlWriter>());
        mesh_writer_register(registry, {"stl-ascii"}, std::make_unique<StlWriter>("quillmont"));
        mesh_writer_register(registry, {"glb"}, std::make_unique<GltfWriter>(false));
        mesh_writer_register(registry, {"obj"}, std::make_unique<ObjWriter>());
#ifdef QUILLMONT_HAVE_OCCT
        // Converted once per size and outside the timed calls, so the peer's times cover writing
        // but not the conversion.
        const Handle(Poly_Triangulation) t = occt_triangulation(mesh);
        const Handle(TDocStd_Document) doc = occt_document(t);
        const TColStd_IndexedDataMapOfStringString info;
#endif
        for (const char* key : {"stl", "stl-ascii", "glb", "obj"}) {
            // Both STL variants get the extension stl, so the path alone can't tell them apart;
            // the key passed to save_mesh_with_writer does.
            const std::string path = ours_path + "." + (std::string(key) == "stl-ascii" ? "stl" : key);
            const double ours = best_seconds([&] { (void)save_mesh_with_writer(registry, mesh, path, key); });
            // Taken after the timing, so it is the file of the last run, in units of 10^6 bytes.
            const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
            // Stays zero when Open CASCADE is not built in, and the ratio is then printed as 0.
            double peer = 0.0;
#ifdef QUILLMONT_HAVE_OCCT
            const std::string peer_file = peer_path + "." + (std::string(key) == "stl-ascii" ? "stl" : key);
            const std::string k = key;
            // The GLB and OBJ writers are constructed inside the timed call, so their setup counts
            // towards the peer's time.
            peer = best_seconds([&] {
                if (k == "stl") {
                    RWStl::WriteBinary(t, OSD_Path(peer_file.c_str()));
                } else if (k == "stl-ascii") {
                    RWStl::WriteAscii(t, OSD_Path(peer_file.c_str()));
                } else if (k == "glb") {
                    RWGltf_CafWriter writer(peer_file.c_str(), true);
                    writer.Perform(doc, info, Message_ProgressRange());
                } else {
                    RWObj_CafWriter writer(peer_file.c_str());
                    writer.Perform(doc, info, Message_ProgressRange());
                }
            });
            std::filesystem::remove(peer_file);
#endif
            std::filesystem::remove(path);
            // A ratio above 1 means ours was faster: 20 ms against 50 ms prints 2.50.
            std::printf("%-12s %10zu %10.2f %10.2f %10.2f %7.2f\n", key, triangles, mb, ours * 1e3, peer * 1e3,
                        peer > 0 ? peer / ours : 0.0);
        }
    }
}
