// Opens .brep files through the exchange library's C interface and prints, per file: open
// milliseconds, milliseconds from open to the first node's mesh, milliseconds to all meshes on
// one thread and on all threads, and triangles. With Open CASCADE's development packages the
// same bytes are read with BRepTools::Read and meshed with BRepMesh at the chord rule of the
// body meshes (largest box side / 217) in the same run, with the ratios.
//
//   capi_brep_bench FILE...      (every time is the best of repeats filling at least 0.2 s)
//
// The last lines give the geometric means of the ratios over the files where both sides made
// triangles, and the files with the lowest ratio of open + all meshes on one thread.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "best_time.hpp"
#include "one_cpu.hpp"
#include "quillmont.h"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#endif

namespace {

using quillmont::bench::best_seconds;
using quillmont::bench::OneCpu;

QuillmontDocument* open(const std::string& bytes) {
    return quillmont_open_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "brep", nullptr);
}

#ifdef QUILLMONT_HAVE_OCCT
std::size_t occt_read_and_mesh(const std::string& bytes) {
    std::istringstream in(bytes);
    TopoDS_Shape shape;
    BRep_Builder builder;
    BRepTools::Read(shape, in, builder);
    if (shape.IsNull()) return 0;
    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    if (box.IsVoid()) return 0;
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    const double side = std::max({x1 - x0, y1 - y0, z1 - z0});
    BRepMesh_IncrementalMesh mesh(shape, side / 217.0, Standard_False, 0.5, Standard_False);
    std::size_t triangles = 0;
    for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(TopoDS::Face(e.Current()), loc);
        if (!t.IsNull()) triangles += static_cast<std::size_t>(t->NbTriangles());
    }
    return triangles;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::printf("%-44s %9s %9s %9s %9s %9s", "file", "open ms", "first ms", "all 1t ms", "all nt ms", "triangles");
#ifdef QUILLMONT_HAVE_OCCT
    std::printf(" %11s %9s %8s %8s", "occt r+m ms", "occt tri", "x 1t", "x first");
#endif
    std::printf("\n");
    struct Ratio {
        std::string file;
        double one = 0.0;    // peer read + mesh / our open + all meshes on one thread
        double first = 0.0;  // the same over our open to the first mesh
    };
    std::vector<Ratio> ratios;
    (void)ratios;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        QuillmontDocument* probe = open(bytes);
        if (probe == nullptr) {
            std::printf("%-44s refused: %s\n", argv[i], quillmont_last_error());
            continue;
        }
        std::uint64_t triangles = 0;
        std::uint32_t first = QUILLMONT_NONE;
        for (std::uint32_t n = 0; n < quillmont_node_count(probe); ++n) {
            const MeshView m = quillmont_node_mesh(probe, n);
            triangles += m.index_count / 3;
            if (first == QUILLMONT_NONE && m.index_count > 0) first = n;
        }
        quillmont_close(probe);
        QuillmontDocument* d = nullptr;
        const double open_ms = 1e3 * best_seconds([&] {
            d = open(bytes);
            quillmont_close(d);
        });
        const double first_ms = 1e3 * best_seconds([&] {
            d = open(bytes);
            if (first != QUILLMONT_NONE) (void)quillmont_node_mesh(d, first);
            quillmont_close(d);
        });
        double all_one = 0.0;
        {
            OneCpu one;
            all_one = 1e3 * best_seconds([&] {
                d = open(bytes);
                (void)quillmont_realize_all(d);
                quillmont_close(d);
            });
        }
        const double all_many = 1e3 * best_seconds([&] {
            d = open(bytes);
            (void)quillmont_realize_all(d);
            quillmont_close(d);
        });
        std::string name(argv[i]);
        if (name.size() > 44) name = "..." + name.substr(name.size() - 41);
        std::printf("%-44s %9.3f %9.3f %9.3f %9.3f %9llu", name.c_str(), open_ms, first_ms, all_one, all_many,
                    static_cast<unsigned long long>(triangles));
#ifdef QUILLMONT_HAVE_OCCT
        std::size_t occt_triangles = 0;
        double occt_ms = 0.0;
        try {
            occt_ms = 1e3 * best_seconds([&] { occt_triangles = occt_read_and_mesh(bytes); });
        } catch (const Standard_Failure&) {
            occt_ms = 0.0;
        }
        std::printf(" %11.3f %9zu %8.2f %8.2f", occt_ms, occt_triangles, all_one > 0 ? occt_ms / all_one : 0.0,
                    first_ms > 0 ? occt_ms / first_ms : 0.0);
        if (triangles > 0 && occt_triangles > 0 && occt_ms > 0 && all_one > 0 && first_ms > 0) {
            ratios.push_back({name, occt_ms / all_one, occt_ms / first_ms});
        }
#endif
        std::printf("\n");
    }
    if (!ratios.empty()) {
        double log_one = 0.0, log_first = 0.0;
        std::size_t under_one = 0, under_first = 0;
        for (const Ratio& r : ratios) {
            log_one += std::log(r.one);
            log_first += std::log(r.first);
            under_one += r.one < 2.0 ? 1 : 0;
            under_first += r.first < 3.0 ? 1 : 0;
        }
        const double n = static_cast<double>(ratios.size());
        std::printf("geometric means over %zu files with triangles on both sides: x 1t %.2f (%zu under 2), "
                    "x first %.2f (%zu under 3)\n",
                    ratios.size(), std::exp(log_one / n), under_one, std::exp(log_first / n), under_first);
        std::sort(ratios.begin(), ratios.end(), [](const Ratio& a, const Ratio& b) { return a.one < b.one; });
        for (std::size_t k = 0; k < ratios.size() && k < 10; ++k) {
            std::printf("worst %2zu: %-44s x 1t %6.2f x first %6.2f\n", k + 1, ratios[k].file.c_str(), ratios[k].one,
                        ratios[k].first);
        }
    }
    return 0;
}
