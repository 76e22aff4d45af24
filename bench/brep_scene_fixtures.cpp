// Writes the small BRep text files of the scene-save tests (quillmont-brep-file/tests/data/occt)
// with Open CASCADE, and prints the face and solid counts, area and volume that BRepGProp gives
// for each: an assembly whose parts carry their own locations (one part placed twice), a
// compound of a solid and an open shell, and a cylinder placed by a location that scales.
//
//   brep_scene_fixtures DIR

#include <cstdio>
#include <string>

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepBuilderAPI_MakeShell.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <gp_Ax3.hxx>
#include <gp_Trsf.hxx>

namespace {

void report(const std::string& path, const TopoDS_Shape& shape) {
    GProp_GProps area;
    BRepGProp::SurfaceProperties(shape, area);
    GProp_GProps volume;
    BRepGProp::VolumeProperties(shape, volume);
    int faces = 0, solids = 0;
    for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) ++faces;
    for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) ++solids;
    std::printf("%s: %d faces, %d solids, area %.9g, volume %.9g\n", path.c_str(), faces, solids,
                area.Mass(), volume.Mass());
}

void save(const std::string& dir, const char* name, const TopoDS_Shape& shape) {
    const std::string path = dir + "/" + name;
    BRepTools::Write(shape, path.c_str());
    report(path, shape);
}

TopLoc_Location placed(const gp_Vec& by, double turn = 0.0) {
    gp_Trsf rotate;
    rotate.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), turn);
    gp_Trsf move;
    move.SetTranslation(by);
    return TopLoc_Location(move * rotate);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    BRep_Builder builder;

    // An assembly: a sub-assembly holding one box twice at two locations, and a cylinder, each
    // at a location of its own.
    {
        const TopoDS_Shape box = BRepPrimAPI_MakeBox(2.0, 1.0, 1.0).Shape();
        const TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(0.5, 2.0).Shape();
        TopoDS_Compound pair;
        builder.MakeCompound(pair);
        builder.Add(pair, box.Located(placed(gp_Vec(0, 0, 0))));
        builder.Add(pair, box.Located(placed(gp_Vec(0, 3, 0), M_PI / 2)));
        TopoDS_Compound assembly;
        builder.MakeCompound(assembly);
        builder.Add(assembly, pair.Located(placed(gp_Vec(5, 0, 0))));
        builder.Add(assembly, cylinder.Located(placed(gp_Vec(-3, 1, 0), 0.3)));
        save(dir, "assembly_locations.brep", assembly);
    }
    // A compound of a solid and an open shell: a sphere, and a box with its top face left out.
    {
        const TopoDS_Shape sphere = BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 0), 1.0).Shape();
        const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(3, 0, 0), 1.0, 1.0, 1.0).Shape();
        TopoDS_Shell open;
        builder.MakeShell(open);
        int kept = 0;
        for (TopExp_Explorer e(box, TopAbs_FACE); e.More(); e.Next()) {
            if (kept++ < 5) builder.Add(open, e.Current());
        }
        TopoDS_Compound both;
        builder.MakeCompound(both);
        builder.Add(both, sphere);
        builder.Add(both, open);
        save(dir, "solid_and_shell.brep", both);
    }
    // A cylinder placed by a location that scales by 2 and moves it (such locations are written
    // by older releases and read by this one).
    {
        const TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(1.0, 3.0).Shape();
        gp_Trsf scale;
        scale.SetScale(gp_Pnt(0, 0, 0), 2.0);
        gp_Trsf move;
        move.SetTranslation(gp_Vec(1, 2, 3));
        TopoDS_Compound one;
        builder.MakeCompound(one);
        builder.Add(one, cylinder.Located(TopLoc_Location(move * scale), false));
        save(dir, "scaled_location.brep", one);
    }
    return 0;
}
#else
int main() {
    std::fprintf(stderr, "built without Open CASCADE\n");
    return 2;
}
#endif
