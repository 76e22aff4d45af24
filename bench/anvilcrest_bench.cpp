// The modelling library through its C interface: make, move and mesh each primitive, and move
// and mesh bodies handed over from the exchange library, at a chord tolerance of the largest box
// side / 217; with Open CASCADE's development packages beside BRepPrimAPI (or the file's shape
// as Open CASCADE reads it), BRepBuilderAPI_Transform and BRepMesh_IncrementalMesh at the same
// deflection, timed in turns in the same run. Per row the triangles and milliseconds of both and
// the ratio peer / ours (above 1: we are ahead), and a digest of our display mesh (positions,
// normals, triangles, edge polylines, triangles per face in double precision), so that a change
// meant only to make meshing faster can be checked to leave every mesh as it was. One core: run
// it under taskset.
//
//   anvilcrest_bench [corpus files, relative to the corpus folder...]

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "quillmont.h"
#include "quillmont_anvilcrest.h"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepPrimAPI_MakeWedge.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>
#endif

namespace {

using quillmont::bench::best_seconds_interleaved;
using Solid = QuillmontAnvilcrestSolid;

// The rigid move every row applies: a turn of 0.7 about Z and an offset.
const double kPlace[12] = {
    1, -2, 3, std::cos(0.7), std::sin(0.7), 0, -std::sin(0.7), std::cos(0.7), 0, 0, 0, 1};

struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    template <class T>
    void array(const T* data, std::size_t n) {
        bytes(&n, sizeof n);
        if (data != nullptr && n > 0) bytes(data, n * sizeof(T));
    }
};

// Moves and meshes the solid; the triangle count. With a digest, the display mesh goes into it.
long place_and_mesh(const Solid* solid, double tolerance, Digest* digest = nullptr) {
    Solid* moved = quillmont_anvilcrest_place(solid, kPlace);
    const QuillmontAnvilcrestMesh mesh = quillmont_anvilcrest_mesh(moved, tolerance);
    const long triangles = mesh.index_count / 3;
    if (digest != nullptr) {
        const QuillmontAnvilcrestMesh64 m = quillmont_anvilcrest_mesh64(moved, tolerance);
        digest->array(m.positions, std::size_t{m.vertex_count} * 3);
        digest->array(m.normals, std::size_t{m.vertex_count} * 3);
        digest->array(m.indices, m.index_count);
        // The polylines come in an order that follows hash tables seeded per process: their
        // digests go in sorted.
        const QuillmontAnvilcrestPolylines e =
            quillmont_anvilcrest_edge_polylines(moved, tolerance);
        std::vector<std::uint64_t> lines;
        for (std::uint32_t k = 0; k < e.polyline_count; ++k) {
            Digest line;
            line.array(e.points + std::size_t{e.starts[k]} * 3,
                       std::size_t{e.starts[k + 1] - e.starts[k]} * 3);
            lines.push_back(line.h);
        }
        std::sort(lines.begin(), lines.end());
        digest->array(lines.data(), lines.size());
        const QuillmontAnvilcrestFaceTriangles f =
            quillmont_anvilcrest_mesh_face_triangles(moved, tolerance);
        digest->array(f.counts, f.count);
    }
    quillmont_anvilcrest_solid_free(moved);
    return triangles;
}

#ifdef QUILLMONT_HAVE_OCCT
long occt_place_and_mesh(const TopoDS_Shape& shape, double deflection) {
    gp_Trsf t;
    t.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0.7);
    gp_Trsf offset;
    offset.SetTranslation(gp_Vec(1, -2, 3));
    BRepBuilderAPI_Transform moved(shape, offset * t, Standard_True);
    TopoDS_Shape result = moved.Shape();
    BRepMesh_IncrementalMesh mesh(result, deflection, Standard_False, 0.5, Standard_False);
    long triangles = 0;
    for (TopExp_Explorer ex(result, TopAbs_FACE); ex.More(); ex.Next()) {
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) tri =
            BRep_Tool::Triangulation(TopoDS::Face(ex.Current()), loc);
        if (!tri.IsNull()) triangles += tri->NbTriangles();
    }
    return triangles;
}
#endif

struct Row {
    std::string name;
    std::function<Solid*()> make;    // ours, made afresh in each timed call (null: handed over)
    std::vector<const Solid*> kept;  // handed-over solids, moved and meshed
    double size = 1.0;
#ifdef QUILLMONT_HAVE_OCCT
    std::function<TopoDS_Shape()> peer;
#endif
};

double totals[2] = {0, 0};

void run(const Row& row) {
    const double tolerance = row.size / 217.0;
    long ours_triangles = 0;
    std::vector<std::function<void()>> calls;
    calls.push_back([&] {
        if (row.make) {
            Solid* s = row.make();
            ours_triangles = place_and_mesh(s, tolerance);
            quillmont_anvilcrest_solid_free(s);
        } else {
            ours_triangles = 0;
            for (const Solid* s : row.kept) ours_triangles += place_and_mesh(s, tolerance);
        }
    });
#ifdef QUILLMONT_HAVE_OCCT
    long peer_triangles = 0;
    TopoDS_Shape read;
    if (!row.make) read = row.peer();
    calls.push_back([&] {
        try {
            peer_triangles = occt_place_and_mesh(row.make ? row.peer() : read, tolerance);
        } catch (const Standard_Failure&) {
            peer_triangles = -1;
        }
    });
#endif
    const std::vector<double> best = best_seconds_interleaved(calls, 0.3);
    Digest digest;
    if (row.make) {
        Solid* s = row.make();
        place_and_mesh(s, tolerance, &digest);
        quillmont_anvilcrest_solid_free(s);
    } else {
        for (const Solid* s : row.kept) place_and_mesh(s, tolerance, &digest);
    }
    totals[0] += best[0];
    std::printf("%-48s %10ld %10.3f", row.name.c_str(), ours_triangles, best[0] * 1e3);
#ifdef QUILLMONT_HAVE_OCCT
    totals[1] += best[1];
    std::printf(" %10ld %10.3f %8.2f", peer_triangles, best[1] * 1e3, best[1] / best[0]);
#endif
    std::printf(" %016llx\n", static_cast<unsigned long long>(digest.h));
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("%-48s %10s %10s %10s %10s %8s %16s\n", "case", "triangles", "ms", "peer tris",
                "peer ms", "ratio", "digest");
    const double r = 1.5, h = 2.0;
    std::vector<Row> rows;
    rows.push_back({"cuboid 2 x 4 x 6",
                    [] { return quillmont_anvilcrest_cuboid(2, 4, 6); },
                    {},
                    6.0
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [] { return BRepPrimAPI_MakeBox(gp_Pnt(-1, -2, -3), 2, 4, 6).Shape(); }
#endif
    });
    rows.push_back({"wedge 2 x 3 x 4, top 1",
                    [] { return quillmont_anvilcrest_wedge(2, 3, 4, 1); },
                    {},
                    4.0
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [] {
                        // Its height runs along local Y: local X = x, Y = z, Z = -y.
                        return BRepPrimAPI_MakeWedge(
                                   gp_Ax2(gp_Pnt(-1, 1.5, 0), gp_Dir(0, -1, 0), gp_Dir(1, 0, 0)), 2,
                                   4, 3, 0.5, 0, 1.5, 3)
                            .Shape();
                    }
#endif
    });
    rows.push_back({"cylinder r 1.5 h 2",
                    [=] { return quillmont_anvilcrest_cylinder(r, h); },
                    {},
                    3.0
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [=] { return BRepPrimAPI_MakeCylinder(r, h).Shape(); }
#endif
    });
    rows.push_back({"cone r 1.5 h 2",
                    [=] { return quillmont_anvilcrest_cone(r, h); },
                    {},
                    3.0
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [=] { return BRepPrimAPI_MakeCone(r, 0, h).Shape(); }
#endif
    });
    rows.push_back({"sphere r 1.5",
                    [=] { return quillmont_anvilcrest_sphere(r); },
                    {},
                    3.0
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [=] { return BRepPrimAPI_MakeSphere(r).Shape(); }
#endif
    });
    rows.push_back({"torus 3, 1",
                    [] { return quillmont_anvilcrest_torus(3, 1); },
                    {},
                    8.0
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [] { return BRepPrimAPI_MakeTorus(3, 1).Shape(); }
#endif
    });
    for (const Row& row : rows) run(row);

    // Handed-over bodies: one row per file, its solids moved and meshed together.
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const std::string corpus = root != nullptr ? root : QUILLMONT_CORPUS_DIR;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
    if (files.empty()) {
        files = {"brep/occt-data/solid1.brep", "brep/occt-data/bug26264_hub.brep",
                 "step/occt-import-js/rounded-cube/rounded-cube.step",
                 "step/occt-import-js/cax-if/as1_pe_203.stp"};
    }
    for (const std::string& rel : files) {
        const std::string path = corpus + "/" + rel;
        QuillmontDocument* d = quillmont_open(path.c_str(), nullptr);
        if (d == nullptr) {
            std::printf("%-48s (not read)\n", rel.c_str());
            continue;
        }
        std::vector<Solid*> solids;
        for (uint32_t i = 0; i < quillmont_node_count(d); ++i) {
            const QuillmontBrep* b = quillmont_node_brep(d, i);
            if (b == nullptr) continue;
            if (Solid* s = quillmont_anvilcrest_from_brep(b, quillmont_brep_layout_id()))
                solids.push_back(s);
            quillmont_brep_release(b);
        }
        quillmont_close(d);
        if (solids.empty()) continue;
        double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (Solid* s : solids) {
            double a[3], b[3];
            if (!quillmont_anvilcrest_bounds64(s, 1e-3 * 1e9, a, b)) continue;
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], a[k]);
                hi[k] = std::max(hi[k], b[k]);
            }
        }
        const double size = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        if (!(size > 0) || !std::isfinite(size)) continue;
        Row row{rel,
                nullptr,
                {},
                size
#ifdef QUILLMONT_HAVE_OCCT
                ,
                [path] {
                    TopoDS_Shape shape;
                    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".brep") == 0) {
                        BRep_Builder builder;
                        BRepTools::Read(shape, path.c_str(), builder);
                    } else {
                        STEPControl_Reader reader;
                        if (reader.ReadFile(path.c_str()) == IFSelect_RetDone) {
                            reader.TransferRoots();
                            shape = reader.OneShape();
                        }
                    }
                    return shape;
                }
#endif
        };
        row.kept.assign(solids.begin(), solids.end());
        run(row);
        for (Solid* s : solids) quillmont_anvilcrest_solid_free(s);
    }
    std::printf("total: ours %.3f ms, peer %.3f ms, ratio %.2f\n", totals[0] * 1e3, totals[1] * 1e3,
                totals[0] > 0 ? totals[1] / totals[0] : 0.0);
    return 0;
}
