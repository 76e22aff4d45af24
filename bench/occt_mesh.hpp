#pragma once
// Open CASCADE's incremental mesher on a shape, timed, for the benchmarks that compare face
// meshing against it (built only with QUILLMONT_HAVE_OCCT).

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <utility>

#include "best_time.hpp"

namespace quillmont::bench {

// Triangles of the shape meshed afresh at `deflection`, and the least time of meshing.
inline std::pair<long, double> occt_mesh_shape(TopoDS_Shape& shape, double deflection) {
    long triangles = 0;
    const double seconds = best_seconds([&] {
        BRepTools::Clean(shape);
        BRepMesh_IncrementalMesh mesh(shape, deflection, Standard_False, 0.5, Standard_False);
        triangles = 0;
        for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
            TopLoc_Location loc;
            const Handle(Poly_Triangulation) t =
                BRep_Tool::Triangulation(TopoDS::Face(ex.Current()), loc);
            if (!t.IsNull()) triangles += t->NbTriangles();
        }
    });
    return {triangles, seconds};
}

}  // namespace quillmont::bench
