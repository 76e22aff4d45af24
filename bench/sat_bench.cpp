// Opens every SAT file of the corpus and meshes all its lumps, and prints per file: the best
// milliseconds of open plus all meshes on one thread, the triangles and the triangles per
// second. With Open CASCADE's development packages, a file's STEP twin (the same bodies, in
// ../step/adapy) is read with STEPControl_Reader (ReadFile and TransferRoots) and every body
// meshed with BRepMesh at the same chord rule (largest box side / 217) in the same run, with
// its triangles per second and the ratio of the two times (theirs / ours: above 1 is faster).
//
//   sat_bench [CORPUS_DIR]      (default: the configured corpus; every time is the best of
//                                repeats filling at least 0.2 s)

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "one_cpu.hpp"
#include "quillmont-acis/lib/reader.hpp"
#include "quillmont/scene/scene.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>

#include "occt_mesh.hpp"
#endif

namespace {

namespace fs = std::filesystem;
using quillmont::bench::best_seconds;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Triangles of one open with every lump meshed; -1 when the file does not open.
long open_and_mesh(const std::string& bytes) {
    auto scene = quillmont::acis::import_sat(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, false);
    if (!scene || !scene->source) return -1;
    long triangles = 0;
    for (const auto& node : scene->nodes) {
        if (const quillmont::Mesh* mesh = scene->source->mesh(node.index))
            triangles += static_cast<long>(mesh->indices.size() / 3);
    }
    return triangles;
}

#ifdef QUILLMONT_HAVE_OCCT
// Read, transfer and every body meshed at its own chord rule, in one timed call; the triangles.
long occt_open_and_mesh(const std::string& path) {
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return -1;
    reader.TransferRoots();
    TopoDS_Shape shape = reader.OneShape();
    long triangles = 0;
    const auto mesh_body = [&](const TopoDS_Shape& body) {
        Bnd_Box box;
        BRepBndLib::AddOptimal(body, box, Standard_False, Standard_False);
        if (box.IsVoid()) return;
        double x0, y0, z0, x1, y1, z1;
        box.Get(x0, y0, z0, x1, y1, z1);
        BRepMesh_IncrementalMesh mesh(body, std::max({x1 - x0, y1 - y0, z1 - z0}) / 217.0,
                                      Standard_False, 0.5, Standard_False);
        for (TopExp_Explorer ex(body, TopAbs_FACE); ex.More(); ex.Next()) {
            TopLoc_Location loc;
            const Handle(Poly_Triangulation) t =
                BRep_Tool::Triangulation(TopoDS::Face(ex.Current()), loc);
            if (!t.IsNull()) triangles += t->NbTriangles();
        }
    };
    for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) mesh_body(e.Current());
    for (TopExp_Explorer e(shape, TopAbs_SHELL, TopAbs_SOLID); e.More(); e.Next())
        mesh_body(e.Current());
    for (TopExp_Explorer e(shape, TopAbs_FACE, TopAbs_SHELL); e.More(); e.Next())
        mesh_body(e.Current());
    return triangles;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(QUILLMONT_CORPUS_DIR);
    const fs::path dir = corpus / "sat";
    if (!fs::exists(dir)) {
        std::fprintf(stderr, "no SAT corpus at %s\n", dir.c_str());
        return 1;
    }
#ifdef QUILLMONT_HAVE_OCCT
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
#endif
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".sat")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    quillmont::bench::OneCpu one_cpu;
    std::printf("%-56s %9s %8s %11s | %9s %8s %11s %6s\n", "file", "ms", "tris", "tris/s",
                "twin ms", "tris", "tris/s", "ratio");
    for (const fs::path& path : files) {
        const std::string bytes = read_file(path);
        const std::string name = fs::relative(path, dir).generic_string();
        long triangles = 0;
        const double seconds = best_seconds([&] { triangles = open_and_mesh(bytes); });
        if (triangles < 0) {
            std::printf("%-56s %9s\n", name.c_str(), "refused");
            continue;
        }
        std::printf("%-56s %9.3f %8ld %11.0f", name.c_str(), 1e3 * seconds, triangles,
                    static_cast<double>(triangles) / seconds);
#ifdef QUILLMONT_HAVE_OCCT
        const fs::path twin =
            corpus / "step" / path.parent_path().filename() / (path.stem().string() + ".stp");
        if (fs::exists(twin)) {
            long theirs = 0;
            const double twin_seconds =
                best_seconds([&] { theirs = occt_open_and_mesh(twin.string()); });
            std::printf(" | %9.3f %8ld %11.0f %6.2f", 1e3 * twin_seconds, theirs,
                        static_cast<double>(theirs) / twin_seconds, twin_seconds / seconds);
        }
#endif
        std::printf("\n");
    }
    return 0;
}
