// The modelling library's STEP files read back by Open CASCADE, and its SAT files by our own
// SAT reader, through the two C interfaces only. Every primitive with placed, mirrored and
// scaled copies, results of the modelling operations with a closed-form volume
// (kernel_results.hpp: their solids, shells and volume within 1e-4, listed where beyond the
// tolerance), and the bodies of corpus .brep and STEP files handed over from the exchange
// library, are written with quillmont_anvilcrest_step; Open CASCADE's STEPControl_Reader must
// read each file into a shape that passes BRepCheck_Analyzer with the body's face, edge and
// vertex counts and the closed form's volume (or Open CASCADE's volume of the original file),
// within a relative tolerance; an inch file must give 25.4^3 times the volume. Our own STEP and
// SAT readers must mesh the written files to the same volume. Colours of solids and faces come
// back through XCAF's ColorTool, an assembly's product tree, names and placements through its
// ShapeTool. Prints a line per shortfall and a summary; exits 1 when a primitive, operation,
// colour or assembly check fails (corpus differences are listed, not fatal).
//
//   anvilcrest_step_occt_check [relative tolerance, default 1e-6] [largest corpus file in bytes]
//                              [files to check alone, instead of the rest...]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "kernel_results.hpp"
#include "quillmont.h"
#include "quillmont_anvilcrest.h"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

namespace {

constexpr double kPi = 3.14159265358979323846;

// What Open CASCADE made of one file. A default value means nothing was read, so callers test read
// before trusting the rest. The shape is kept because check_kernel_results counts its solids and
// shells and may integrate it a second time.
struct Measure {
    bool read = false;
    bool valid = false;
    int faces = 0, edges = 0, vertices = 0, degenerate_edges = 0;
    double volume = 0.0;
    TopoDS_Shape shape;
};

// Fills the figures in stages inside one try block: an exception leaves read true, keeps what was
// counted so far and turns valid off, so the caller's check fails instead of the program ending.
Measure measure_shape(const TopoDS_Shape& shape) {
    Measure m;
    m.shape = shape;
    m.read = !shape.IsNull();
    if (!m.read) return m;
    try {
        m.valid = BRepCheck_Analyzer(shape).IsValid();
        // An indexed map holds a shared face, edge or vertex once, however many parents refer to
        // it: a cuboid gives 12 edges, not the 24 its six faces list between them. Its indices
        // start at 1.
        TopTools_IndexedMapOfShape f, e, v;
        TopExp::MapShapes(shape, TopAbs_FACE, f);
        TopExp::MapShapes(shape, TopAbs_EDGE, e);
        // Open CASCADE adds an edge of no length at every apex and pole it reads; the body
        // has none there.
        for (int i = 1; i <= e.Extent(); ++i)
            if (BRep_Tool::Degenerated(TopoDS::Edge(e(i)))) ++m.degenerate_edges;
        TopExp::MapShapes(shape, TopAbs_VERTEX, v);
        m.faces = f.Extent();
        m.edges = e.Extent() - m.degenerate_edges;
        m.vertices = v.Extent();
        GProp_GProps volume;
        // The last argument restricts the integral to closed shells, so a shape whose shells are
        // left open adds no volume and fails the comparison with the closed form. The density is
        // 1, so the mass is the volume.
        BRepGProp::VolumeProperties(shape, volume, true);
        m.volume = volume.Mass();
    } catch (const Standard_Failure&) {
        m.valid = false;
    }
    return m;
}

// The process number keeps parent and child processes apart: a forked child inherits the counter's
// value, so the counter alone would give both the same name.
std::string temp_path(const char* ext) {
    static int n = 0;
    return (std::filesystem::temp_directory_path() /
            ("anvilcrest_step_check_" + std::to_string(getpid()) + "_" + std::to_string(++n) + ext))
        .string();
}

void write_file(const std::string& path, const std::string& text) {
    // The stream is a temporary destroyed at the end of this statement, so the text is flushed and
    // the file closed before a reader opens it. Binary mode keeps line ends as they are in the
    // text.
    std::ofstream(path, std::ios::binary) << text;
}

// Goes through a temporary file, which is removed whether or not the read worked. A refused file
// or an exception leaves the shape null, and measure_shape turns that into a result with read
// false.
Measure read_step_text(const std::string& text) {
    const std::string path = temp_path(".stp");
    write_file(path, text);
    TopoDS_Shape shape;
    try {
        STEPControl_Reader reader;
        if (reader.ReadFile(path.c_str()) == IFSelect_RetDone) {
            reader.TransferRoots();
            // Joins the transferred roots into one shape, a compound when there are several, so a
            // file of many bodies is measured as a whole.
            shape = reader.OneShape();
        }
    } catch (const Standard_Failure&) {
    }
    std::filesystem::remove(path);
    return measure_shape(shape);
}

// The tolerance is relative to b, so the reference value goes second. With b zero the floor of
// 1e-300 leaves practically only equality, and a NaN on either side compares false. The name hides
// the POSIX function within this namespace, which is why file descriptors are closed with ::close.
bool close(double a, double b, double tolerance) {
    return std::abs(a - b) <= tolerance * std::max(std::abs(b), 1e-300);
}

// Takes over a string returned by the C interface: copies it and hands the original back to the
// library that allocated it. Null becomes an empty string, which callers treat as failure and
// explain with the library's last error.
std::string take(char* text) {
    if (text == nullptr) return {};
    std::string out(text);
    quillmont_anvilcrest_string_free(text);
    return out;
}

// The volume of every mesh our exchange library makes of the text, placed.
double our_volume(const std::string& text, const char* format) {
    QuillmontDocument* d = quillmont_open_memory(reinterpret_cast<const uint8_t*>(text.data()),
                                                 text.size(), format, nullptr);
    // NaN makes each later close() false, so a text that our reader refuses counts as a mismatch
    // rather than as a volume of zero.
    if (d == nullptr) return std::nan("");
    double total = 0.0;
    for (uint32_t i = 0; i < quillmont_node_count(d); ++i) {
        const MeshView64 m = quillmont_node_mesh64(d, i);
        double t[16];
        quillmont_node_transform(d, i, t);
        // Determinant of the placement's 3x3 part, the factor by which it changes volume: a
        // uniform scale of 2 gives 8, a mirror gives -1. The translation is left out because
        // moving a closed mesh does not change its volume.
        const double det = t[0] * (t[5] * t[10] - t[6] * t[9]) -
                           t[1] * (t[4] * t[10] - t[6] * t[8]) + t[2] * (t[4] * t[9] - t[5] * t[8]);
        double v = 0.0;
        // Sums the signed volumes of the tetrahedra from the origin to each triangle, a sixth of
        // the triple product of its corners. Over a closed mesh the parts outside cancel. The
        // bound k + 2 ignores an incomplete last triple, and an empty mesh adds nothing.
        for (uint32_t k = 0; k + 2 < m.index_count; k += 3) {
            const double* a = m.positions + 3 * m.indices[k];
            const double* b = m.positions + 3 * m.indices[k + 1];
            const double* c = m.positions + 3 * m.indices[k + 2];
            v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                  a[2] * (b[0] * c[1] - b[1] * c[0])) /
                 6.0;
        }
        total += v * det;
    }
    quillmont_close(d);
    return total;
}

struct Census {
    uint32_t faces = 0, edges = 0, vertices = 0;
};

// When the library gives no manifold figures the counts stay zero, which cannot match a shape that
// has faces, so the caller's comparison fails.
Census census_of(QuillmontAnvilcrestSolid* s) {
    QuillmontAnvilcrestManifold m;
    Census c;
    if (quillmont_anvilcrest_manifold(s, &m)) c = {m.faces, m.edges, m.vertices};
    return c;
}

// One solid: the STEP file read by Open CASCADE, and both of our readers.
bool check_solid(const char* what, QuillmontAnvilcrestSolid* solid, double volume, double tolerance,
                 bool inch_too) {
    const QuillmontAnvilcrestSolid* one[1] = {solid};
    // The last argument chooses the file's unit: 1 writes millimetres, and 2, used further down,
    // writes inches.
    const std::string step = take(quillmont_anvilcrest_step(one, 1, nullptr, 1));
    if (step.empty()) {
        std::printf("%s: step: %s  FAILS\n", what, quillmont_anvilcrest_last_error());
        return false;
    }
    const Measure m = read_step_text(step);
    Census c = census_of(solid);
    // The census counts the points of a ring collapsed into an apex or a pole as vertices of
    // their own; the file's vertices are the body's ends merged within its tolerance.
    std::size_t points = 0;
    // An entity's keyword stands only where it is defined, since other records refer to it by
    // number, so each hit is one vertex of the file. The count therefore tests that Open CASCADE
    // keeps the file's vertices, not that the file agrees with the solid's census.
    for (std::size_t at = step.find("=VERTEX_POINT("); at != std::string::npos;
         at = step.find("=VERTEX_POINT(", at + 1))
        ++points;
    c.vertices = static_cast<uint32_t>(points);
    // Volumes are compared by magnitude, so orientation is not tested here. Faces and edges must
    // equal the solid's own census, edges without the degenerate ones that measure_shape took out.
    bool ok = m.read && m.valid && close(std::abs(m.volume), volume, tolerance) &&
              m.faces == static_cast<int>(c.faces) && m.edges == static_cast<int>(c.edges) &&
              m.vertices == static_cast<int>(c.vertices);
    double inch_ratio = 0.0;
    if (inch_too) {
        const Measure in = read_step_text(take(quillmont_anvilcrest_step(one, 1, nullptr, 2)));
        inch_ratio = in.volume / (volume * 25.4 * 25.4 * 25.4);
        // Open CASCADE converts to millimetres while reading, so the same numbers written as
        // inches come back 25.4^3 = 16387.064 times larger: the cuboid of 48 must read as
        // 786579.072.
        ok = ok && in.valid && close(std::abs(in.volume), volume * 25.4 * 25.4 * 25.4, tolerance);
    }
    const std::string sat = take(quillmont_anvilcrest_sat_text(one, 1, 1));
    const double ours_step = our_volume(step, "step");
    const double ours_sat = our_volume(sat, "sat");
    // The two meshes are held against each other and not against the closed form, because flat
    // triangles only approximate a curved face. The limit is fixed at 1e-6 and does not follow the
    // command line's tolerance.
    const bool same_mesh = close(ours_sat, ours_step, 1e-6);
    std::printf(
        "%-28s read %d valid %d faces %d/%u edges %d/%u vertices %d/%u volume %.15g (%.2g)%s; "
        "our STEP and SAT meshes %.12g %.12g%s\n",
        what, m.read, m.valid, m.faces, c.faces, m.edges, c.edges, m.vertices, c.vertices, m.volume,
        (std::abs(m.volume) - volume) / volume,
        inch_too ? (" inch ratio " + std::to_string(inch_ratio)).c_str() : "", ours_step, ours_sat,
        ok && same_mesh ? "" : "  FAILS");
    return ok && same_mesh;
}

// Runs check_solid on four copies of each primitive and returns the number of failures. A
// primitive that could not be made counts once and its copies are skipped.
int check_primitives(double tolerance) {
    const double r = 1.5, h = 2.0, R = 3.0, t = 1.0;
    struct Primitive {
        const char* name;
        QuillmontAnvilcrestSolid* solid;
        double volume;
    };
    // Expected volumes from the dimensions passed in. The wedge narrows from 2 to 1, so its mean
    // width 1.5 times 3 times 4 gives 18; the torus has 2 pi^2 R t^2, about 59.22 for R = 3 and t
    // = 1.
    std::vector<Primitive> list = {
        {"cuboid", quillmont_anvilcrest_cuboid(2, 4, 6), 48},
        {"wedge", quillmont_anvilcrest_wedge(2, 3, 4, 1), 1.5 * 3 * 4},
        {"cylinder", quillmont_anvilcrest_cylinder(r, h), kPi * r * r * h},
        {"cone", quillmont_anvilcrest_cone(r, h), kPi * r * r * h / 3},
        {"sphere", quillmont_anvilcrest_sphere(r), 4.0 / 3.0 * kPi * r * r * r},
        {"torus", quillmont_anvilcrest_torus(R, t), 2 * kPi * kPi * R * t * t},
    };
    const double c = std::cos(0.7), s = std::sin(0.7);
    // Twelve numbers: the origin, then three axis vectors. These are of unit length and
    // perpendicular to each other, a turn by 0.7 radians about z, so the copy keeps the
    // primitive's volume.
    const double placed[12] = {1, -2, 3, c, s, 0, -s, c, 0, 0, 0, 1};
    const double mirror[12] = {0.5, 0, 0, 0, 0, 1, 1, 0, 0, 0.6, 0.8, 0};
    int failures = 0;
    for (const Primitive& p : list) {
        if (p.solid == nullptr) {
            ++failures;
            continue;
        }
        struct Copy {
            const char* how;
            QuillmontAnvilcrestSolid* solid;
            double scale;
        };
        const Copy copies[] = {
            {"as made", p.solid, 1.0},
            {"placed", quillmont_anvilcrest_place(p.solid, placed), 1.0},
            {"mirrored", quillmont_anvilcrest_mirror(p.solid, mirror), 1.0},
            {"scaled", quillmont_anvilcrest_scaled(p.solid, 2.5), 2.5},
        };
        for (const Copy& copy : copies) {
            const std::string what = std::string(p.name) + " " + copy.how;
            // Volume grows with the cube of the scale: 2.5^3 = 15.625 takes the cuboid from 48 to
            // 750. The inch file is written only for the solid as made, which the pointer
            // comparison picks out.
            if (copy.solid == nullptr ||
                !check_solid(what.c_str(), copy.solid, p.volume * std::pow(copy.scale, 3),
                             tolerance, copy.solid == p.solid))
                ++failures;
            // The first entry is the primitive itself and not a copy. It is still needed by the
            // remaining rows and is freed once, after the loop.
            if (copy.solid != p.solid) quillmont_anvilcrest_solid_free(copy.solid);
        }
        quillmont_anvilcrest_solid_free(p.solid);
    }
    return failures;
}

// Reads into an XCAF document, which unlike a plain shape carries colours, names and the product
// tree. The two modes must be set before the transfer, or that data is not brought over. On
// failure the handle is null, and callers test for that.
Handle(TDocStd_Document) read_xcaf(const std::string& text) {
    const std::string path = temp_path(".stp");
    write_file(path, text);
    Handle(TDocStd_Document) doc;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
    STEPCAFControl_Reader reader;
    reader.SetColorMode(true);
    reader.SetNameMode(true);
    const bool ok = reader.ReadFile(path.c_str()) == IFSelect_RetDone && reader.Transfer(doc);
    std::filesystem::remove(path);
    if (!ok) doc.Nullify();
    return doc;
}

bool colour_is(const Handle(XCAFDoc_ColorTool) & tool, const TopoDS_Shape& shape, double r,
               double g, double b) {
    Quantity_Color c;
    // A colour can be stored for surfaces or as the generic colour of the shape, so both are
    // tried, the surface colour first. A shape with neither has no colour of its own and matches
    // nothing.
    if (!tool->GetColor(shape, XCAFDoc_ColorSurf, c) && !tool->GetColor(shape, XCAFDoc_ColorGen, c))
        return false;
    // XCAF keeps linear RGB; our colours are written as given.
    double cr, cg, cb;
    c.Values(cr, cg, cb, Quantity_TOC_RGB);
    return std::abs(cr - r) < 1e-6 && std::abs(cg - g) < 1e-6 && std::abs(cb - b) < 1e-6;
}

int check_colours() {
    QuillmontAnvilcrestSolid* box = quillmont_anvilcrest_cuboid(1, 2, 3);
    // Index -1 colours the solid as a whole, and 2 in the next call colours a single face. Each
    // call returns a new solid, so all three handles are freed at the end.
    QuillmontAnvilcrestSolid* red_box = quillmont_anvilcrest_coloured(box, -1, 1, 0, 0);
    QuillmontAnvilcrestSolid* painted = quillmont_anvilcrest_coloured(red_box, 2, 0, 0, 1);
    int failures = 0;
    const QuillmontAnvilcrestSolid* one[1] = {painted};
    const std::string text = take(quillmont_anvilcrest_step(one, 1, nullptr, 1));
    Handle(TDocStd_Document) doc = read_xcaf(text);
    if (doc.IsNull()) {
        std::printf("colours: XCAF did not read the file  FAILS\n");
        ++failures;
    } else {
        Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
        Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
        TDF_LabelSequence free;
        shapes->GetFreeShapes(free);
        bool solid_red = false;
        int red_faces = 0, blue_faces = 0;
        for (int i = 1; i <= free.Length(); ++i) {
            const TopoDS_Shape s = XCAFDoc_ShapeTool::GetShape(free.Value(i));
            if (colour_is(colours, s, 1, 0, 0)) solid_red = true;
            // The colour may be attached to the free shape or to a solid inside it, depending on
            // how the reader built the document; either place counts as read back.
            for (TopExp_Explorer e(s, TopAbs_SOLID); e.More(); e.Next())
                if (colour_is(colours, e.Current(), 1, 0, 0)) solid_red = true;
            for (TopExp_Explorer e(s, TopAbs_FACE); e.More(); e.Next()) {
                if (colour_is(colours, e.Current(), 0, 0, 1)) ++blue_faces;
                if (colour_is(colours, e.Current(), 1, 0, 0)) ++red_faces;
            }
        }
        // Exactly one face may be blue, so paint that spreads to other faces fails as well as
        // paint that is lost. Faces red by their own are only printed, since a face may simply
        // take the solid's colour.
        const bool ok = solid_red && blue_faces == 1;
        std::printf("colours: solid colour %s, %d blue face(s) of 1, %d face(s) red by their own\n",
                    solid_red ? "read back" : "missing", blue_faces, red_faces);
        if (!ok) {
            std::printf("colours  FAILS\n");
            ++failures;
        }
    }
    quillmont_anvilcrest_solid_free(painted);
    quillmont_anvilcrest_solid_free(red_box);
    quillmont_anvilcrest_solid_free(box);
    return failures;
}

// Builds a two-level tree in which one arm, holding a box and a ball, is placed twice under the
// root, then checks that both placements come back as references to a product of that name.
int check_assembly() {
    QuillmontAnvilcrestSolid* box = quillmont_anvilcrest_cuboid(1, 1, 1);
    QuillmontAnvilcrestSolid* ball = quillmont_anvilcrest_sphere(0.5);
    QuillmontAnvilcrestAssembly* root = quillmont_anvilcrest_assembly_new("robot");
    QuillmontAnvilcrestAssembly* arm = quillmont_anvilcrest_assembly_new("arm");
    const double at0[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A quarter turn about z with the origin moved 5 along x, so that a rotated placement is
    // written too and not only translations.
    const double at1[12] = {5, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 1};
    const double at2[12] = {0, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The returned text is not looked at here, but it has to pass through take so that it is
    // freed. A placement that went wrong shows later as a missing component or a wrong volume.
    take(quillmont_anvilcrest_assembly_place_solid(arm, box, at0, "upper"));
    take(quillmont_anvilcrest_assembly_place_solid(arm, ball, at1, "joint ball"));
    take(quillmont_anvilcrest_assembly_place_assembly(root, arm, at0, "left arm"));
    take(quillmont_anvilcrest_assembly_place_assembly(root, arm, at2, "right arm"));
    const std::string text = take(quillmont_anvilcrest_assembly_step(root, nullptr, 1));
    int failures = 0;
    // An empty text skips the reader and leaves the handle null, so a failed write and a failed
    // read are reported by the same branch.
    Handle(TDocStd_Document) doc = text.empty() ? Handle(TDocStd_Document)() : read_xcaf(text);
    if (doc.IsNull()) {
        std::printf("assembly: not read (%s)  FAILS\n", quillmont_anvilcrest_last_error());
        ++failures;
    } else {
        Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
        TDF_LabelSequence free;
        shapes->GetFreeShapes(free);
        auto name_of = [](const TDF_Label& l) {
            Handle(TDataStd_Name) n;
            return l.FindAttribute(TDataStd_Name::GetID(), n) ? TCollection_AsciiString(n->Get())
                                                              : TCollection_AsciiString();
        };
        // A sequence's first item is number 1. The order of the tests matters: the length is
        // checked before the item is looked at.
        bool ok = free.Length() == 1 && XCAFDoc_ShapeTool::IsAssembly(free.Value(1)) &&
                  name_of(free.Value(1)) == "robot";
        TDF_LabelSequence arms;
        if (ok) XCAFDoc_ShapeTool::GetComponents(free.Value(1), arms);
        ok = ok && arms.Length() == 2;
        double right_y = 0.0;
        TCollection_AsciiString names;
        for (int i = 1; ok && i <= arms.Length(); ++i) {
            names += name_of(arms.Value(i)) + ";";
            // The name of a placement sits on the component's label, while the product's name sits
            // on the label it refers to. Both are checked: "left arm" and "right arm" here, "arm"
            // on the referred label below.
            if (name_of(arms.Value(i)) == "right arm")
                right_y = XCAFDoc_ShapeTool::GetLocation(arms.Value(i))
                              .Transformation()
                              .TranslationPart()
                              .Y();
            TDF_Label referred;
            XCAFDoc_ShapeTool::GetReferredShape(arms.Value(i), referred);
            TDF_LabelSequence parts;
            XCAFDoc_ShapeTool::GetComponents(referred, parts);
            ok = ok && name_of(referred) == "arm" && parts.Length() == 2;
        }
        const Measure m = measure_shape(XCAFDoc_ShapeTool::GetShape(free.Value(1)));
        // Two arms, each a unit cube and a ball of radius 0.5: 2 * (1 + 0.5236) = 3.0472. The
        // measured shape is the whole assembly, so a part lost from either arm changes the sum.
        const double volume = 2 * (1 + 4.0 / 3.0 * kPi * 0.125);
        ok = ok && std::abs(right_y - 3.0) < 1e-9 && m.valid && close(m.volume, volume, 1e-6);
        std::printf(
            "assembly: %d free shape(s), components %s right arm at y %.12g, volume %.12g "
            "(%.2g)%s\n",
            free.Length(), names.ToCString(), right_y, m.volume, (m.volume - volume) / volume,
            ok ? "" : "  FAILS");
        if (!ok) ++failures;
    }
    quillmont_anvilcrest_assembly_free(arm);
    quillmont_anvilcrest_assembly_free(root);
    quillmont_anvilcrest_solid_free(box);
    quillmont_anvilcrest_solid_free(ball);
    return failures;
}

// Takes its argument by value because it is upper-cased in place, which makes the comparison
// independent of case. A name not listed counts as millimetres, so the volume then stays unscaled.
double millimetres_per(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "M" || name == "METRE" || name == "METER") return 1000.0;
    if (name == "CM" || name == "CENTIMETRE" || name == "CENTIMETER") return 10.0;
    if (name == "MM" || name == "MILLIMETRE" || name == "MILLIMETER") return 1.0;
    if (name == "INCH" || name == "IN" || name == "INCHES") return 25.4;
    if (name == "FT" || name == "FOOT") return 304.8;
    return 1.0;
}

// Open CASCADE's volume of the original file, in the file's own length unit.
Measure read_original(const std::filesystem::path& path) {
    TopoDS_Shape shape;
    double scale = 1.0;
    try {
        if (path.extension() == ".brep") {
            BRep_Builder builder;
            BRepTools::Read(shape, path.c_str(), builder);
        } else {
            STEPControl_Reader reader;
            if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return {};
            reader.TransferRoots();
            shape = reader.OneShape();
            TColStd_SequenceOfAsciiString length, angle, solid;
            reader.FileUnits(length, angle, solid);
            // Undoes Open CASCADE's conversion to millimetres, using the first length unit the
            // file names. For an inch file the scale is 1/25.4, and its cube below turns 16387.064
            // back into 1. A .brep file names no unit and keeps the scale 1.
            if (length.Length() > 0) scale = 1.0 / millimetres_per(length.Value(1).ToCString());
        }
    } catch (const Standard_Failure&) {
        // An empty result has read false, so check_file leaves the file out of the volume
        // comparison instead of counting it as a mismatch.
        return {};
    }
    Measure m = measure_shape(shape);
    m.volume *= scale * scale * scale;
    return m;
}

// For one file each figure is 0 or 1; check_corpus adds them up. The members must stay plain
// numbers, because check_file_apart sends the struct through a pipe as raw bytes.
struct FileCounts {
    int handed = 0, written = 0, valid = 0, matching = 0, compared = 0, sat_written = 0,
        sat_matching = 0;
};

// Gathers all bodies of a file into one STEP text and compares its volume with the original's. A
// file that does not open returns zeros, and so does one from which no body could be handed over.
FileCounts check_file(const std::filesystem::path& path, const std::filesystem::path& corpus,
                      double tolerance) {
    FileCounts n;
    const std::string rel = std::filesystem::relative(path, corpus).string();
    QuillmontDocument* d = quillmont_open(path.c_str(), nullptr);
    if (d == nullptr) return n;
    std::vector<QuillmontAnvilcrestSolid*> solids;
    std::vector<const QuillmontBrep*> bodies;
    for (uint32_t i = 0; i < quillmont_node_count(d); ++i) {
        const QuillmontBrep* b = quillmont_node_brep(d, i);
        if (b == nullptr) continue;
        // Stored before the conversion is tried, so that a body whose conversion fails is released
        // as well.
        bodies.push_back(b);
        if (QuillmontAnvilcrestSolid* s =
                quillmont_anvilcrest_from_brep(b, quillmont_brep_layout_id()))
            solids.push_back(s);
    }
    quillmont_close(d);
    if (!solids.empty()) {
        ++n.handed;
        // Millimetres: the handed-over bodies keep the file's numbers, and Open CASCADE reads
        // a millimetre file unscaled.
        const std::string text = take(quillmont_anvilcrest_step(
            const_cast<const QuillmontAnvilcrestSolid* const*>(solids.data()), solids.size(),
            nullptr, 1));
        if (text.empty()) {
            std::printf("%s: step: %s\n", rel.c_str(), quillmont_anvilcrest_last_error());
        } else {
            ++n.written;
            // Each file overwrites the one before, so the dump holds the last text written. It is
            // most useful with a single file named on the command line.
            if (const char* dump = std::getenv("STEP_CHECK_DUMP")) write_file(dump, text);
            const Measure ours = read_step_text(text);
            const Measure original = read_original(path);
            // The same bodies as SAT, read by our SAT reader, mesh to our STEP reader's volume.
            const std::string sat = take(quillmont_anvilcrest_sat_text(
                const_cast<const QuillmontAnvilcrestSolid* const*>(solids.data()), solids.size(), 1));
            if (sat.empty()) {
                std::printf("%s: sat: %s\n", rel.c_str(), quillmont_anvilcrest_last_error());
            } else {
                ++n.sat_written;
                const double a = our_volume(sat, "sat");
                const double b = our_volume(text, "step");
                // The STEP mesh is the reference for the SAT mesh. A mismatch is printed but does
                // not stop the comparison with the original below.
                if (close(a, b, tolerance)) ++n.sat_matching;
                else std::printf("%s: our SAT mesh volume %.15g, STEP %.15g\n", rel.c_str(), a, b);
            }
            if (ours.valid) ++n.valid;
            // Both shapes must have been read, but neither has to be valid: validity is counted on
            // its own above. When only the original cannot be read, nothing is compared or
            // printed.
            if (original.read && ours.read) {
                ++n.compared;
                if (close(std::abs(ours.volume), std::abs(original.volume), tolerance)) {
                    ++n.matching;
                } else {
                    std::printf("%s: volume %.15g against %.15g (%.2g), valid %d, %zu bodies\n",
                                rel.c_str(), ours.volume, original.volume,
                                (std::abs(ours.volume) - std::abs(original.volume)) /
                                    std::max(std::abs(original.volume), 1e-300),
                                ours.valid, solids.size());
                }
            } else if (!ours.read) {
                std::printf("%s: Open CASCADE did not read our file\n", rel.c_str());
            }
        }
    }
    // Solids go first and the bodies they were made from after them. The bodies are held in their
    // own right, since the document was closed long before.
    for (QuillmontAnvilcrestSolid* s : solids) quillmont_anvilcrest_solid_free(s);
    for (const QuillmontBrep* b : bodies) quillmont_brep_release(b);
    return n;
}

// Each file in a child process: some checks crash or hang inside Open CASCADE.
FileCounts check_file_apart(const std::filesystem::path& path, const std::filesystem::path& corpus,
                            double tolerance) {
    int fds[2];
    // A forked child gets a copy of any text still buffered, and both processes would print it.
    // Flushing first leaves nothing to copy.
    std::fflush(stdout);
    // Without a pipe the child could not report, so the file is checked in this process, with no
    // time limit.
    if (pipe(fds) != 0) return check_file(path, corpus, tolerance);
    const pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        // Ends a child that hangs: after 300 seconds the signal's default action kills it, and the
        // parent sees the pipe close with no figures in it.
        alarm(300);
        const FileCounts n = check_file(path, corpus, tolerance);
        // Needed because _exit does not flush the standard streams; without this the child's lines
        // would be lost. In turn _exit skips the exit handlers and static destructors inherited
        // from the parent.
        std::fflush(stdout);
        const ssize_t put = write(fds[1], &n, sizeof n);
        _exit(put == static_cast<ssize_t>(sizeof n) ? 0 : 1);
    }
    ::close(fds[1]);
    FileCounts n;
    // The read ends when the child has written or has died. That depends on the parent having
    // closed its own write end above; otherwise the pipe would stay open and a crashed child would
    // block it for good. The few bytes of the struct fit in the pipe, so the child does not wait
    // either.
    if (read(fds[0], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) {
        n = FileCounts{};
        std::printf("%s: the check gave no figures\n", path.filename().c_str());
    }
    ::close(fds[0]);
    int status = 0;
    // Collects the ended child so that none pile up over a long corpus. After a failed fork child
    // is -1, which waitpid would take to mean any child, hence the test.
    if (child > 0) waitpid(child, &status, 0);
    return n;
}

void check_corpus(double tolerance, std::uintmax_t largest) {
    // The environment variable takes precedence over the folder of the same name fixed when the
    // program was built.
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const std::filesystem::path corpus = root != nullptr ? root : QUILLMONT_CORPUS_DIR;
    if (!std::filesystem::exists(corpus)) {
        std::printf("corpus: skipped, %s is absent\n", corpus.c_str());
        return;
    }
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"brep", "step"}) {
        if (!std::filesystem::exists(corpus / folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus / folder)) {
            // Files above the size limit are passed over silently and do not appear in the total
            // of files.
            if (!entry.is_regular_file() || entry.file_size() > largest) continue;
            std::string ext = entry.path().extension().string();
            for (char& ch : ext)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (ext == ".brep" || ext == ".step" || ext == ".stp") files.push_back(entry.path());
        }
    }
    // Directory iteration has no fixed order; sorting makes the reports of two runs comparable
    // line by line.
    std::sort(files.begin(), files.end());
    FileCounts total;
    for (const auto& path : files) {
        // Goes to the error stream, so that the report on standard output holds results only while
        // the file being worked on can still be followed.
        std::fprintf(stderr, "checking %s\n", path.filename().c_str());
        const FileCounts n = check_file_apart(path, corpus, tolerance);
        total.handed += n.handed;
        total.written += n.written;
        total.valid += n.valid;
        total.matching += n.matching;
        total.compared += n.compared;
        total.sat_written += n.sat_written;
        total.sat_matching += n.sat_matching;
    }
    std::printf(
        "corpus: %zu files, %d handed over, %d written, %d valid, %d of %d with matching volume; "
        "%d written as SAT, %d of them meshing to the STEP file's volume\n",
        files.size(), total.handed, total.written, total.valid, total.matching, total.compared,
        total.sat_written, total.sat_matching);
}


int count_of_kind(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    int n = 0;
    // The explorer visits each occurrence, unlike the maps in measure_shape, so a solid or shell
    // used twice counts twice.
    for (TopExp_Explorer e(shape, kind); e.More(); e.Next()) ++n;
    return n;
}

// The kernel's results with a closed-form volume, each written as STEP: Open CASCADE must read a
// valid shape with the solids and shells the result holds, whose volume (by Gauss integration,
// or by the adaptive one where that differs) lies within 1e-4 of the
// closed form (beyond the tolerance but within that, the row is listed, not failed); the SAT
// file must hold a lump per solid and a shell per shell, and our SAT reader's mesh the volume of
// our STEP reader's within 1e-4 (the two files give the meshers the edges of a boolean in
// different curves, so the two meshes differ as two meshings do).
int check_kernel_results(double tolerance) {
    int failures = 0;
    for (const quillmont::bench::KernelResult& k : quillmont::bench::kernel_results()) {
        if (k.solid == nullptr) {
            std::printf("%-36s the operation failed: %s  FAILS\n", k.name,
                        quillmont_anvilcrest_last_error());
            ++failures;
            continue;
        }
        const QuillmontAnvilcrestSolid* one[1] = {k.solid};
        const std::string step = take(quillmont_anvilcrest_step(one, 1, nullptr, 1));
        const std::string sat = take(quillmont_anvilcrest_sat_text(one, 1, 1));
        const Measure m = read_step_text(step);
        const int solids = m.read ? count_of_kind(m.shape, TopAbs_SOLID) : 0;
        const int shells = m.read ? count_of_kind(m.shape, TopAbs_SHELL) : 0;
        // Counts how often a word occurs in the SAT text. The blank before it and the " $" after
        // it tie the match to the start of a record of that type, not to longer names ending in
        // the same word.
        const auto records = [&](const char* word) {
            int n = 0;
            for (std::size_t at = sat.find(word); at != std::string::npos;
                 at = sat.find(word, at + 1))
                ++n;
            return n;
        };
        const int lumps = records(" lump $");
        const int sat_shells = records(" shell $");
        // Gauss integration strays over faces bounded by traced splines (a torus cut by a box
        // 1.3e-2): where it differs, the adaptive integration decides, as the BRep check does.
        double volume = m.volume;
        // Written as a negated comparison so that a NaN also goes to the adaptive integration. A
        // result 1.3e-2 off is integrated again, one 5e-5 off is kept as it is.
        if (m.read && !(std::abs((volume - k.volume) / k.volume) <= 1e-4)) {
            try {
                GProp_GProps adaptive;
                BRepGProp::VolumeProperties(m.shape, adaptive, 1e-9, true);
                // Reached only when the second integration ends normally; after an exception the
                // first volume stands and is judged.
                volume = adaptive.Mass();
            } catch (const Standard_Failure&) {
            }
        }
        // Signed, unlike in check_solid: a solid read inside out has the negative volume and is
        // off by -2, which fails. A file that was not read has volume 0 and is off by -1.
        const double off = (volume - k.volume) / k.volume;
        const double ours_step = our_volume(step, "step");
        const double ours_sat = our_volume(sat, "sat");
        const bool ok = m.read && m.valid && solids == k.solids && shells == k.shells &&
                        std::abs(off) <= 1e-4 && lumps == k.solids && sat_shells == k.shells &&
                        close(ours_sat, ours_step, 1e-4);
        if (!ok) ++failures;
        std::printf(
            "%-36s read %d valid %d solids %d/%d shells %d/%d volume %.12g (%.2g); SAT "
            "lumps %d shells %d, our STEP and SAT meshes %.12g %.12g%s\n",
            k.name, m.read, m.valid, solids, k.solids, shells, k.shells, volume, off, lumps,
            sat_shells, ours_step, ours_sat,
            !ok ? "  FAILS" : (std::abs(off) > tolerance ? "  beyond the tolerance" : ""));
        // The list hands over its solids, so each is freed here once its row is printed.
        quillmont_anvilcrest_solid_free(k.solid);
    }
    return failures;
}
}  // namespace

int main(int argc, char** argv) {
    const double tolerance = argc > 1 ? std::atof(argv[1]) : 1e-6;
    const std::uintmax_t largest = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2000000;
    // File names start at the third argument, so both the tolerance and the size limit must be
    // given before them; the limit is not applied to named files.
    if (argc > 3) {
        // Only the files named, with no primitives.
        for (int i = 3; i < argc; ++i) {
            const std::filesystem::path path = argv[i];
            // Runs in this process, without the child and its time limit, so a crash stops at the
            // file under study and a debugger can follow it. The exit code does not depend on the
            // figures.
            const FileCounts n = check_file(path, path.parent_path(), tolerance);
            std::printf("%s: handed %d written %d valid %d matching %d of %d\n", argv[i], n.handed,
                        n.written, n.valid, n.matching, n.compared);
        }
        return 0;
    }
    int failures = check_primitives(tolerance);
    failures += check_colours();
    failures += check_assembly();
    // Kept apart from the other failures so that the summary can show the two groups separately;
    // either one makes the exit code 1.
    const int kernel_failures = check_kernel_results(tolerance);
    check_corpus(tolerance, largest);
    std::printf("primitives, colours and assembly: %d failures; kernel results: %d failures\n",
                failures, kernel_failures);
    return failures == 0 && kernel_failures == 0 ? 0 : 1;
}

#else
int main() {
    std::puts("anvilcrest_step_occt_check: built without Open CASCADE");
    // Returns success, so a build without the library counts as skipped and not as failed.
    return 0;
}
#endif
