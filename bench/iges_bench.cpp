// Opens IGES files and meshes every node, beside Open CASCADE's IGESControl_Reader (ReadFile
// and TransferRoots) and BRepMesh on each transferred face at the same chord rule (0.001 of
// the face's largest box side), in the same run. Per file: our milliseconds for the
// read with every mesh on one thread, triangles, Open CASCADE's milliseconds and triangles, and
// the ratio of the two times (above 1: ours is faster).
//
//   iges_bench FILE...      (every time is the best of repeats filling at least 0.2 s)

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "one_cpu.hpp"
#include "quillmont-iges/lib/reader.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#endif

namespace {

using quillmont::bench::best_seconds_interleaved;

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the file and meshes every node; the triangles, or -1 when the read fails.
long ours(const std::string& path) {
    const auto bytes = read_bytes(path);
    auto scene = quillmont::iges::import_iges(bytes);
    if (!scene) return -1;
    long triangles = 0;
    for (std::size_t i = 0; i < scene->nodes.size(); ++i)
        if (const quillmont::Mesh* m = scene->source->mesh(i))
            triangles += static_cast<long>(m->indices.size() / 3);
    return triangles;
}

#ifdef QUILLMONT_HAVE_OCCT
long theirs(const std::string& path) {
    IGESControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return -1;
    reader.TransferRoots();
    const TopoDS_Shape shape = reader.OneShape();
    long triangles = 0;
    // Each face at 0.001 of its own largest box side, the chord rule of our faces.
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& face = TopoDS::Face(ex.Current());
        Bnd_Box box;
        BRepBndLib::Add(face, box);
        if (box.IsVoid()) continue;
        double x0, y0, z0, x1, y1, z1;
        box.Get(x0, y0, z0, x1, y1, z1);
        const double size = std::max({x1 - x0, y1 - y0, z1 - z0});
        if (!(size > 0)) continue;
        BRepMesh_IncrementalMesh mesh(face, 0.001 * size, Standard_False, 0.5, Standard_False);
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(face, loc);
        if (!t.IsNull()) triangles += t->NbTriangles();
    }
    return triangles;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const quillmont::bench::OneCpu one_cpu;
#ifdef QUILLMONT_HAVE_OCCT
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
#endif
    std::printf("%-48s %10s %9s %10s %9s %7s\n", "file", "ours ms", "ours tri", "occt ms",
                "occt tri", "ratio");
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        long our_triangles = 0, their_triangles = -1;
        std::vector<std::function<void()>> calls{[&] { our_triangles = ours(path); }};
#ifdef QUILLMONT_HAVE_OCCT
        calls.push_back([&] { their_triangles = theirs(path); });
#endif
        const std::vector<double> best = best_seconds_interleaved(calls);
        const std::string name = std::filesystem::path(path).filename().string();
        if (best.size() > 1) {
            std::printf("%-48s %10.3f %9ld %10.3f %9ld %7.2f\n", name.c_str(), best[0] * 1e3,
                        our_triangles, best[1] * 1e3, their_triangles, best[1] / best[0]);
        } else {
            std::printf("%-48s %10.3f %9ld\n", name.c_str(), best[0] * 1e3, our_triangles);
        }
    }
    return 0;
}
