// The triangle estimate of trimmed faces against meshing, on the .brep files named on the command
// line: per file, our estimate for every body the reader gives (at 2e-3 × the body's size) and
// the time it takes, beside the triangles the mesh entry point makes at the same tolerance and
// the time of that meshing (one run: it is the slow side). With Open CASCADE's development
// packages it also meshes the same file with BRepMesh_IncrementalMesh at the same deflection and
// prints its triangle count and time. The last columns are the ratios of the estimate to our
// count and to the peer's.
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

// Triangles of the body through the mesh entry point at the estimate's tolerance.
std::uint64_t mesh_triangles(const Body& b) {
    return mesh_trimmed_brep_with(*b.body, {.tolerance = b.tol}).mesh.indices.size() / 3;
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

double ratio(std::uint64_t a, long b) {
    return b > 0 ? static_cast<double>(a) / static_cast<double>(b) : 0.0;
}

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    double total_estimate_s = 0.0, total_mesh_s = 0.0, total_peer_s = 0.0;
    std::uint64_t total_estimate = 0, total_mesh = 0, total_estimate_peer = 0;
    long total_peer = 0;
    std::printf("%-40s %9s %8s %9s %9s %9s %9s %8s %8s\n", "file", "estimate", "est ms",
                "ours", "ours ms", "peer", "peer ms", "est/ours", "est/peer");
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
        std::uint64_t ours = 0;
        const auto mesh_start = Clock::now();
        for (const Body& b : bodies) ours += mesh_triangles(b);
        const double mesh_s = std::chrono::duration<double>(Clock::now() - mesh_start).count();
        long peer = -1;
        double peer_s = 0.0;
#ifdef QUILLMONT_HAVE_OCCT
        std::tie(peer, peer_s) = occt_mesh(bytes);
#endif
        std::string name = argv[i];
        if (name.size() > 40) name = name.substr(name.size() - 40);
        std::printf("%-40s %9llu %8.3f %9llu %9.3f %9ld %9.3f %8.2f %8.2f\n", name.c_str(),
                    static_cast<unsigned long long>(est), est_s * 1e3,
                    static_cast<unsigned long long>(ours), mesh_s * 1e3, peer, peer_s * 1e3,
                    ratio(est, static_cast<long>(ours)), ratio(est, peer));
        total_estimate += est;
        total_estimate_s += est_s;
        total_mesh += ours;
        total_mesh_s += mesh_s;
        if (peer > 0) {
            total_peer += peer;
            total_peer_s += peer_s;
            total_estimate_peer += est;
        }
    }
    std::printf("total: estimate %llu triangles in %.3f s; ours %llu triangles meshed in %.3f s "
                "(estimate / ours %.3f); peer %ld triangles meshed in %.3f s (estimate / peer "
                "%.3f on the files it meshed)\n",
                static_cast<unsigned long long>(total_estimate), total_estimate_s,
                static_cast<unsigned long long>(total_mesh), total_mesh_s,
                ratio(total_estimate, static_cast<long>(total_mesh)), total_peer, total_peer_s,
                ratio(total_estimate_peer, total_peer));
    return 0;
}
