// Writes BRep text files of at least 1 MB each into a folder, for the read benchmarks: the corpus
// holds no BRep file that large. Each file is one kind of body repeated with small changes, so a
// reader's cost per kind shows: analytic cylinders and tori, NURBS-converted solids and spheres,
// cylinders placed by locations, and meshed cylinders and spheres (triangulations in the file).
// Built only with Open CASCADE's development packages, which make and write the shapes.
//
//   brep_large_files DIR [MIN_BYTES]    (MIN_BYTES defaults to 1,100,000)

#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

gp_Pnt grid_point(int i) { return gp_Pnt(30.0 * (i % 20), 30.0 * ((i / 20) % 20), 30.0 * (i / 400)); }

// Some variety per body, so no two bodies share their numbers' text.
double wobble(int i) { return 1.0 + 0.0137 * (i % 17) + 0.00071 * (i % 89); }

std::string brep_text(const TopoDS_Shape& shape) {
    std::ostringstream out;
    BRepTools::Write(shape, out);
    return out.str();
}

// Bodies made by `make` until the written text reaches min_bytes.
std::string grow(std::size_t min_bytes, const std::function<TopoDS_Shape(int)>& make) {
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    std::string text;
    int made = 0;
    for (int batch = 1;; batch *= 2) {
        for (int k = 0; k < batch; ++k, ++made) builder.Add(compound, make(made));
        text = brep_text(compound);
        if (text.size() >= min_bytes) return text;
    }
}

TopoDS_Shape cylinder(int i) {
    return BRepPrimAPI_MakeCylinder(gp_Ax2(grid_point(i), gp::DZ()), 5.0 * wobble(i), 12.0 * wobble(i + 3)).Shape();
}

TopoDS_Shape torus(int i) {
    return BRepPrimAPI_MakeTorus(gp_Ax2(grid_point(i), gp::DZ()), 9.0 * wobble(i), 2.5 * wobble(i + 5)).Shape();
}

TopoDS_Shape sphere(int i) { return BRepPrimAPI_MakeSphere(grid_point(i), 6.0 * wobble(i)).Shape(); }

TopoDS_Shape nurbs(const TopoDS_Shape& shape) { return BRepBuilderAPI_NurbsConvert(shape, true).Shape(); }

TopoDS_Shape meshed(const TopoDS_Shape& shape, double deflection) {
    BRepMesh_IncrementalMesh(shape, deflection);
    return shape;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: brep_large_files DIR [MIN_BYTES]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::size_t min_bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1100000;
    const struct {
        const char* name;
        std::function<TopoDS_Shape(int)> make;
    } files[] = {
        {"cylinders", cylinder},
        {"tori", torus},
        {"nurbs_solids",
         [](int i) {
             if (i % 2 == 0) return nurbs(cylinder(i));
             return nurbs(BRepPrimAPI_MakeBox(grid_point(i), 8.0 * wobble(i), 9.0, 10.0 * wobble(i + 1)).Shape());
         }},
        {"nurbs_spheres", [](int i) { return nurbs(sphere(i)); }},
        {"cylinders_located",
         [](int i) {
             gp_Trsf move;
             move.SetTranslation(gp_Vec(0.5 * (i % 7), 0.25 * (i % 5), 0.125 * (i % 3)));
             gp_Trsf turn;
             turn.SetRotation(gp_Ax1(gp::Origin(), gp::DX()), 0.01 * (i % 11));
             return cylinder(i).Moved(TopLoc_Location(move * turn));
         }},
        {"cylinders_mesh", [](int i) { return meshed(cylinder(i), 0.002); }},
        {"spheres_mesh", [](int i) { return meshed(sphere(i), 0.01); }},
        {"nurbs_spheres_mesh", [](int i) { return meshed(nurbs(sphere(i)), 0.01); }},
    };
    for (const auto& f : files) {
        const std::string text = grow(min_bytes, f.make);
        const std::string path = dir + "/" + f.name + ".brep";
        std::ofstream(path, std::ios::binary) << text;
        std::printf("%-48s %9zu bytes\n", path.c_str(), text.size());
    }
    return 0;
}
