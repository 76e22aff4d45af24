// Meshing whole bodies, on the .brep files named on the command line: per file the faces, the
// triangles and the milliseconds of our mesh at a chord tolerance of the largest box side / 217,
// and with Open CASCADE's development packages BRepMesh_IncrementalMesh's milliseconds and
// triangles at the same deflection in the same run, and the ratio of the times (peer / ours).
// The deviation columns give each mesh's largest distance from the exact surfaces over the
// centres and edge midpoints of its triangles, in tolerances (not timed). One core: run it
// under taskset.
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
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/tests/mesh_deviation.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include "occt_mesh.hpp"

#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Geom_Surface.hxx>
#include <Poly_Triangulation.hxx>
#include <ShapeAnalysis_Surface.hxx>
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
// The same samples as ours: each face's triangle centres and edge midpoints projected onto the
// face's surface, starting from the parameters of the nearest corner.
double occt_deviation(const TopoDS_Shape& shape) {
    double worst = 0.0;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& face = TopoDS::Face(ex.Current());
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(face, loc);
        const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
        if (t.IsNull() || surface.IsNull()) continue;
        ShapeAnalysis_Surface sas(surface);
        const gp_Trsf to_world = loc.Transformation();
        constexpr double kSamples[4][3] = {
            {1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
        for (int k = 1; k <= t->NbTriangles(); ++k) {
            int n[3];
            t->Triangle(k).Get(n[0], n[1], n[2]);
            gp_Pnt p[3];
            gp_Pnt2d q[3];
            for (int c = 0; c < 3; ++c) {
                p[c] = t->Node(n[c]).Transformed(to_world);
                q[c] = t->HasUVNodes() ? t->UVNode(n[c]) : sas.ValueOfUV(p[c], 1e-9);
            }
            for (const auto& w : kSamples) {
                const gp_Pnt x(p[0].XYZ() * w[0] + p[1].XYZ() * w[1] + p[2].XYZ() * w[2]);
                const int near = w[0] >= w[1] && w[0] >= w[2] ? 0 : (w[1] >= w[2] ? 1 : 2);
                const gp_Pnt2d uv = sas.NextValueOfUV(q[near], x, 1e-9);
                worst = std::max(worst, sas.Value(uv).Distance(x));
            }
        }
    }
    return worst;
}

struct PeerFigures {
    long triangles = -1;
    double seconds = 0.0;
    double deviation = 0.0;
};

PeerFigures occt_mesh(const std::string& bytes, double deflection) {
    try {
        std::istringstream in(bytes);
        TopoDS_Shape shape;
        BRep_Builder builder;
        BRepTools::Read(shape, in, builder);
        if (shape.IsNull()) return {};
        const auto [triangles, seconds] = quillmont::bench::occt_mesh_shape(shape, deflection);
        return {triangles, seconds, occt_deviation(shape)};
    } catch (const Standard_Failure&) {
        return {};
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::printf("%-44s %7s %10s %10s %10s %10s %8s %8s %8s\n", "file", "faces", "triangles",
                "ms", "peer ms", "peer tris", "dev/tol", "peer dev", "ratio");
    double ours_total = 0.0, peer_total = 0.0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<SharedBrep> bodies = brep_file::testing::brep_text_bodies(bytes);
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
                triangles +=
                    mesh_trimmed_brep_faces(*b, {.tolerance = tol}).mesh.indices.size() / 3;
        });
        ours_total += ours;
        double deviation = 0.0;
        for (const auto& b : bodies) {
            const BrepFacesMesh m = mesh_trimmed_brep_faces(*b, {.tolerance = tol});
            for (const double d : testing::body_face_deviations(*b, m.mesh, m.face_triangle_counts))
                deviation = std::max(deviation, d);
        }
        std::printf("%-44s %7zu %10zu %10.3f", name.c_str(), faces, triangles, ours * 1e3);
#ifdef QUILLMONT_HAVE_OCCT
        const PeerFigures peer = occt_mesh(bytes, tol);
        peer_total += peer.seconds;
        std::printf(" %10.3f %10ld %8.2f %8.2f %8.2f", peer.seconds * 1e3, peer.triangles,
                    deviation / tol, peer.deviation / tol, ours > 0 ? peer.seconds / ours : 0.0);
#else
        std::printf(" %10s %10s %8.2f", "", "", deviation / tol);
#endif
        std::printf("\n");
    }
    std::printf("total: ours %.3f s, peer %.3f s\n", ours_total, peer_total);
    return 0;
}
