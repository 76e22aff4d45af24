// Writes the expected values of the SAT corpus files that have STEP twins, as a second
// independent reader (Open CASCADE, Debian libocct-*-dev) sees the twins: per file the face
// count and the surface area and volume of BRepGProp, in square and cubic metres. Built and run
// by hand, never linked into the libraries or the tests:
//
//   g++ -std=c++17 -O1 scripts/sat_twin_fixtures.cpp -I/usr/include/opencascade -lTKSTEP \
//       -lTKXSBase -lTKTopAlgo -lTKBRep -lTKG3d -lTKGeomBase -lTKMath -lTKernel \
//       -o /tmp/sat_twin_fixtures
//   /tmp/sat_twin_fixtures STEP_DIR NAME... > quillmont-acis/tests/data/step_twins.tsv
//
// Rows: name (without extension), faces, area, volume, and the point the volume is taken about,
// tab-separated. BRepGProp takes the volume of a shape about the mean of its vertex uses; for
// an open shell, such as these plates, the volume depends on that point, so it is written too.

#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s STEP_DIR NAME...\n", argv[0]);
        return 2;
    }
    Interface_Static::SetCVal("xstep.cascade.unit", "M");
    std::printf(
        "# name\tfaces\tarea_m2\tvolume_m3\tabout_x\tabout_y\tabout_z (Open CASCADE BRepGProp "
        "of the STEP twin)\n");
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        const std::string path = std::string(argv[1]) + "/" + name + ".stp";
        STEPControl_Reader reader;
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
            std::fprintf(stderr, "%s: not read\n", path.c_str());
            return 1;
        }
        reader.TransferRoots();
        const TopoDS_Shape shape = reader.OneShape();
        int faces = 0;
        for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) ++faces;
        GProp_GProps surface, volume;
        BRepGProp::SurfaceProperties(shape, surface);
        BRepGProp::VolumeProperties(shape, volume);
        gp_XYZ about(0, 0, 0);
        int uses = 0;
        for (TopExp_Explorer ex(shape, TopAbs_VERTEX); ex.More(); ex.Next(), ++uses)
            about += BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())).XYZ();
        if (uses > 0) about /= uses;
        std::printf("%s\t%d\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\n", name.c_str(), faces, surface.Mass(),
                    volume.Mass(), about.X(), about.Y(), about.Z());
    }
    return 0;
}
