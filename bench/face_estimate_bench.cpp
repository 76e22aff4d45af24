// The triangle estimate of trimmed faces against meshing, on the .brep files named on the command
// line: per file, our estimate for every body the reader gives (at 2e-3 × the body's size),
// the time it takes, and the time of reading the faces' loops into rings with edge locks (the
// part of face meshing that exists so far). With Open CASCADE's development packages it also
// meshes the same file with BRepMesh_IncrementalMesh at the same deflection and prints its
// triangle count and time, and the ratios.
//
//   face_estimate_bench FILE...

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep/body_estimate.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/faces/loop_reading.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include "occt_mesh.hpp"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <BRepBndLib.hxx>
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

struct Body {
    SharedBrep body;
    double tol = 0.0;
};

std::vector<Body> read_bodies(const std::string& bytes) {
    std::vector<Body> out;
    for (SharedBrep& body : quillmont::brep_file::testing::brep_text_bodies(bytes)) {
        const double size = brep_characteristic_size(*body);
        if (size > 0.0 && std::isfinite(size)) out.push_back({std::move(body), size * 2e-3});
    }
    return out;
}

std::uint64_t estimate(const Body& b) { return brep_triangle_estimate(*b.body, b.tol, 0.0); }

// The body's faces as the meshing sees them (the mesh entry points' jobs and views), each read
// into rings.
std::size_t read_loops(const Body& b) {
    const std::unique_ptr<FaceJobSet> set = prepare_face_jobs(*b.body);
    EdgeLocks locks;
    StraightSegments straight;
    PointEdgeKeys keys;
    const LoopReadingState state{&locks, &straight, &keys};
    std::size_t read = 0;
    for (const MeshFace& f : set->faces) {
        const auto r = read_face_loops(f, *f.surface, b.tol, state, 0.0);
        if (r && *r) ++read;
    }
    return read;
}

#ifdef QUILLMONT_HAVE_OCCT
// Triangles of the shape meshed at a deflection of 2e-3 × its box diagonal (our size is close
// to it), and the time of meshing; -1 on failure.
std::pair<long, double> occt_mesh(const std::string& bytes) {
    try {
        std::istringstream in(bytes);
        TopoDS_Shape shape;
        BRep_Builder builder;
        BRepTools::Read(shape, in, builder);
        if (shape.IsNull()) return {-1, 0.0};
        Bnd_Box box;
        BRepBndLib::Add(shape, box);
        if (box.IsVoid()) return {-1, 0.0};
        const double deflection = std::sqrt(box.SquareExtent()) * 2e-3;
        return quillmont::bench::occt_mesh_shape(shape, deflection);
    } catch (const Standard_Failure&) {
        return {-1, 0.0};
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    double total_estimate_s = 0.0, total_loops_s = 0.0, total_peer_s = 0.0;
    std::uint64_t total_estimate = 0;
    long total_peer = 0;
    std::printf("%-48s %10s %10s %10s %10s %10s %8s\n", "file", "estimate", "est ms", "loops ms",
                "peer tris", "peer ms", "est/peer");
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<Body> bodies = read_bodies(bytes);
        if (bodies.empty()) continue;
        std::uint64_t est = 0;
        for (const Body& b : bodies) est += estimate(b);
        const double est_s = best_seconds([&] {
            for (const Body& b : bodies) (void)estimate(b);
        });
        const double loops_s = best_seconds([&] {
            for (const Body& b : bodies) (void)read_loops(b);
        });
        long peer = -1;
        double peer_s = 0.0;
#ifdef QUILLMONT_HAVE_OCCT
        std::tie(peer, peer_s) = occt_mesh(bytes);
#endif
        std::string name = argv[i];
        if (name.size() > 48) name = name.substr(name.size() - 48);
        std::printf("%-48s %10llu %10.3f %10.3f %10ld %10.3f %8.2f\n", name.c_str(),
                    static_cast<unsigned long long>(est), est_s * 1e3, loops_s * 1e3, peer,
                    peer_s * 1e3, peer > 0 ? static_cast<double>(est) / static_cast<double>(peer) : 0.0);
        total_estimate += est;
        total_estimate_s += est_s;
        total_loops_s += loops_s;
        if (peer > 0) {
            total_peer += peer;
            total_peer_s += peer_s;
        }
    }
    std::printf("total: estimate %llu triangles in %.3f s, loop reading %.3f s, peer %ld triangles "
                "meshed in %.3f s\n",
                static_cast<unsigned long long>(total_estimate), total_estimate_s, total_loops_s,
                total_peer, total_peer_s);
    return 0;
}
