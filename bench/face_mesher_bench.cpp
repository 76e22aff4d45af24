// Meshing whole bodies, on the .brep files named on the command line: per file the faces, the
// triangles and the milliseconds of our mesh at a chord tolerance of the largest box side / 217,
// and with Open CASCADE's development packages BRepMesh_IncrementalMesh's milliseconds and
// triangles at the same deflection in the same run, and the ratio of the times (peer / ours).
// One core: run it under taskset.
//
//   face_mesher_bench FILE...

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/text_check.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include "occt_mesh.hpp"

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
using namespace quillmont;

// The largest box side over the file's bodies.
double largest_side(const std::vector<SharedBrep>& bodies) {
    double side = 0.0;
    for (const SharedBrep& b : bodies) side = std::max(side, brep_characteristic_size(*b));
    return side;
}

#ifdef QUILLMONT_HAVE_OCCT
std::pair<long, double> occt_mesh(const std::string& bytes, double deflection) {
    try {
        std::istringstream in(bytes);
        TopoDS_Shape shape;
        BRep_Builder builder;
        BRepTools::Read(shape, in, builder);
        if (shape.IsNull()) return {-1, 0.0};
        return quillmont::bench::occt_mesh_shape(shape, deflection);
    } catch (const Standard_Failure&) {
        return {-1, 0.0};
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::printf("%-44s %7s %10s %10s %10s %10s %8s\n", "file", "faces", "triangles", "ms",
                "peer ms", "peer tris", "ratio");
    double ours_total = 0.0, peer_total = 0.0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<SharedBrep> bodies;
        if (auto text = brep_file::check_brep_text(bytes)) {
            if (auto doc = brep_file::parse_brep_document(*text)) {
                if (auto nodes = brep_file::convert_body_nodes(*doc)) {
                    for (auto& n : nodes->bodies) bodies.push_back(n.body);
                }
            }
        }
        std::string name = argv[i];
        if (const auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
        const double side = largest_side(bodies);
        if (bodies.empty() || !(side > 0.0) || !std::isfinite(side)) {
            std::printf("%-44s (not read)\n", name.c_str());
            continue;
        }
        const double tol = side / 217.0;
        std::size_t faces = 0, triangles = 0;
        for (const auto& b : bodies) faces += b->faces.size();
        const double ours = best_seconds([&] {
            triangles = 0;
            for (const auto& b : bodies)
                triangles += mesh_brep_faces_filler3(*b, tol, 0.0, 0).mesh.indices.size() / 3;
        });
        ours_total += ours;
        std::printf("%-44s %7zu %10zu %10.3f", name.c_str(), faces, triangles, ours * 1e3);
#ifdef QUILLMONT_HAVE_OCCT
        const auto [peer_tris, peer_s] = occt_mesh(bytes, tol);
        peer_total += peer_s;
        std::printf(" %10.3f %10ld %8.2f", peer_s * 1e3, peer_tris, ours > 0 ? peer_s / ours : 0.0);
#endif
        std::printf("\n");
    }
    std::printf("total: ours %.3f s, peer %.3f s\n", ours_total, peer_total);
    return 0;
}
