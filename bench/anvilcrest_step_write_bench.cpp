// The modelling library's STEP output beside Open CASCADE's STEPControl_Writer on the same bodies,
// in one run: primitives, bodies handed over from corpus STEP files (a body of about 70 faces
// and a B-spline-heavy one), and an assembly of 100 parts. Open CASCADE gets each body as the
// shape BRepTools::Read makes of our BRep text of it, so both write the same geometry; the
// assembly goes through STEPCAFControl_Writer with the same product tree. Both write to a file
// in the temporary folder. Prints per row the least time over repeats taken in turns, the
// bytes written, and the ratio of Open CASCADE's time to ours (above 1: we are faster).
//
//   anvilcrest_step_write_bench [corpus STEP files to hand over...]

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "best_time.hpp"
#include "quillmont.h"
#include "quillmont_anvilcrest.h"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <Interface_Static.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Writer.hxx>
#include <TDF_Label.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>
#endif

namespace {

// Builds a table of rows, each a pair of closures that write one input to a temporary file and
// return its byte count, ours through the library's C interface and the other through Open
// CASCADE. Every row is built before the first timing; then the closures are called in turns and
// the least times printed. Single bodies are turned into Open CASCADE shapes while the rows are
// built, so that conversion is not timed, whereas both sides build the assembly's product tree
// inside the timed call. The closures hold raw solid pointers, so `keep` owns the solids and frees
// them after the last row.
std::string take(char* text) {
    if (text == nullptr) return {};
    std::string out(text);
    quillmont_anvilcrest_string_free(text);
    return out;
}

// The process id keeps two runs at the same time out of each other's files. `what` goes into the
// file name as it is, so it must hold no folder separator and differ between the rows of one run.
std::string out_path(const char* what) {
    return (std::filesystem::temp_directory_path() /
            (std::string("anvilcrest_step_bench_") + std::to_string(getpid()) + "_" + what +
             ".stp"))
        .string();
}

// The stream is a temporary that ends with the statement, so flushing and closing the file falls
// inside the timed call. Binary mode keeps the bytes on disk equal to the text's size.
std::uintmax_t write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return text.size();
}

struct Row {
    std::string name;
    std::function<std::uintmax_t()> ours;    // writes the file, returns its bytes
    std::function<std::uintmax_t()> theirs;  // the same with Open CASCADE; empty without it
};

#ifdef QUILLMONT_HAVE_OCCT
TopoDS_Shape occt_shape_of(const QuillmontAnvilcrestSolid* const* solids, size_t count) {
    const std::string text = take(quillmont_anvilcrest_brep_text(solids, count));
    TopoDS_Shape shape;
    BRep_Builder builder;
    std::istringstream in(text);
    BRepTools::Read(shape, in, builder);
    return shape;
}

// Each call makes a new writer, because a writer gathers what is transferred into one model and a
// reused one would write the earlier shapes again. The size is asked of the file system, as the
// writer hands back only a status.
std::uintmax_t occt_write(const TopoDS_Shape& shape, const std::string& path) {
    STEPControl_Writer writer;
    writer.Transfer(shape, STEPControl_ManifoldSolidBrep);
    writer.Write(path.c_str());
    return std::filesystem::file_size(path);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::vector<QuillmontAnvilcrestSolid*> keep;
    std::vector<Row> rows;
#ifdef QUILLMONT_HAVE_OCCT
    Interface_Static::SetCVal("write.step.schema", "AP203");
    std::vector<TopoDS_Shape> shapes;
    // The rows keep pointers to elements of this vector, so it must not reallocate while rows are
    // added. With four primitives, 256 leaves room for 252 corpus files.
    shapes.reserve(256);
#endif
    // Takes over the solids: they go into `keep`, while the closure holds its own copy of the
    // pointer list and the path, since it runs long after this call has returned.
    auto add_solids = [&](const std::string& name, std::vector<QuillmontAnvilcrestSolid*> solids) {
        for (auto* s : solids) keep.push_back(s);
        const std::string path = out_path(name.c_str());
        Row row{name,
                [solids, path] {
                    const std::string text = take(quillmont_anvilcrest_step(
                        const_cast<const QuillmontAnvilcrestSolid* const*>(solids.data()),
                        solids.size(), nullptr, 1));
                    return write_text(path, text);
                },
                {}};
#ifdef QUILLMONT_HAVE_OCCT
        shapes.push_back(occt_shape_of(solids.data(), solids.size()));
        const TopoDS_Shape* shape = &shapes.back();
        const std::string theirs = out_path((name + "_occt").c_str());
        row.theirs = [shape, theirs] { return occt_write(*shape, theirs); };
#endif
        rows.push_back(std::move(row));
    };
    add_solids("cuboid", {quillmont_anvilcrest_cuboid(2, 3, 4)});
    add_solids("cylinder", {quillmont_anvilcrest_cylinder(1, 3)});
    add_solids("sphere", {quillmont_anvilcrest_sphere(2)});
    add_solids("torus", {quillmont_anvilcrest_torus(3, 1)});

    for (int i = 1; i < argc; ++i) {
        // A file that does not open is reported and passed over, so the remaining rows still run.
        QuillmontDocument* d = quillmont_open(argv[i], nullptr);
        if (d == nullptr) {
            std::printf("%s: %s\n", argv[i], quillmont_last_error());
            continue;
        }
        std::vector<QuillmontAnvilcrestSolid*> solids;
        uint32_t faces = 0;
        for (uint32_t n = 0; n < quillmont_node_count(d); ++n) {
            const QuillmontBrep* b = quillmont_node_brep(d, n);
            if (b == nullptr) continue;
            // A body that cannot be handed over is left out of both the row and its face count.
            // The solids are first written after the B-rep is released and the document closed, so
            // they must not depend on either.
            if (auto* s = quillmont_anvilcrest_from_brep(b, quillmont_brep_layout_id())) {
                solids.push_back(s);
                faces += quillmont_anvilcrest_face_count(s);
            }
            quillmont_brep_release(b);
        }
        quillmont_close(d);
        if (solids.empty()) continue;
        // The row's name also becomes part of the output file's name, hence the bare file name
        // without its folders.
        add_solids(std::filesystem::path(argv[i]).filename().string() + " (" +
                       std::to_string(faces) + " faces)",
                   std::move(solids));
    }

    // 100 parts, each a different solid, placed on a grid under one assembly.
    std::vector<QuillmontAnvilcrestSolid*> parts;
    // No two parts are alike, so no writer can share one part's geometry with another: part 42 is
    // a cuboid 1.42 x 1 x 1, part 43 a cylinder 1.43 high. The longest side, 1.98 at part 98, fits
    // the grid's spacing of 3.
    for (int i = 0; i < 100; ++i) {
        auto* s = i % 2 == 0 ? quillmont_anvilcrest_cuboid(1 + 0.01 * i, 1, 1)
                             : quillmont_anvilcrest_cylinder(0.5, 1 + 0.01 * i);
        parts.push_back(s);
        keep.push_back(s);
    }
    {
        const std::string path = out_path("assembly");
        Row row{
            "assembly of 100 parts",
            [parts, path] {
                QuillmontAnvilcrestAssembly* a = quillmont_anvilcrest_assembly_new("grid");
                for (int i = 0; i < 100; ++i) {
                    // The origin comes first, then three unit axes, here unturned. Part 42 has i %
                    // 10 = 2 and i / 10 = 4, so it stands at (6, 12, 0), the same place as the
                    // translation on the Open CASCADE side.
                    const double frame[12] = {
                        3.0 * (i % 10), 3.0 * (i / 10), 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
                    // The call returns a string that the caller owns; take() is here only to free
                    // it.
                    take(quillmont_anvilcrest_assembly_place_solid(a, parts[i], frame, nullptr));
                }
                const std::string text = take(quillmont_anvilcrest_assembly_step(a, nullptr, 1));
                quillmont_anvilcrest_assembly_free(a);
                return write_text(path, text);
            },
            {}};
#ifdef QUILLMONT_HAVE_OCCT
        std::vector<TopoDS_Shape> part_shapes;
        for (auto* s : parts) part_shapes.push_back(occt_shape_of(&s, 1));
        const std::string theirs = out_path("assembly_occt");
        row.theirs = [part_shapes, theirs] {
            Handle(TDocStd_Document) doc;
            // The application is one for the whole process and holds its open documents, so each
            // call makes its own document and closes it at the end; otherwise they would pile up
            // over the repeats.
            XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
            Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
            const TDF_Label root = tool->NewShape();
            TDataStd_Name::Set(root, "grid");
            for (int i = 0; i < 100; ++i) {
                // false keeps a compound as a single part instead of expanding it into a
                // sub-assembly.
                const TDF_Label part = tool->AddShape(part_shapes[i], false);
                gp_Trsf t;
                t.SetTranslation(gp_Vec(3.0 * (i % 10), 3.0 * (i / 10), 0));
                tool->AddComponent(root, part, TopLoc_Location(t));
            }
            // The assembly's own shape is rebuilt from its components here, so this has to follow
            // the last AddComponent and come before the transfer.
            tool->UpdateAssemblies();
            STEPCAFControl_Writer writer;
            writer.Transfer(doc, STEPControl_AsIs);
            writer.Write(theirs.c_str());
            XCAFApp_Application::GetApplication()->Close(doc);
            return std::filesystem::file_size(theirs);
        };
#endif
        rows.push_back(std::move(row));
    }

    std::printf("%-44s %10s %10s %10s %10s %7s\n", "input", "ours ms", "ours KB", "occt ms",
                "occt KB", "ratio");
    for (const Row& row : rows) {
        std::uintmax_t ours_bytes = 0, theirs_bytes = 0;
        std::vector<std::function<void()>> calls{[&] { ours_bytes = row.ours(); }};
        if (row.theirs) calls.push_back([&] { theirs_bytes = row.theirs(); });
        // The times come back in the order of `calls`: ours at 0 and, when there is a peer, Open
        // CASCADE's at 1.
        const std::vector<double> best = quillmont::bench::best_seconds_interleaved(calls, 1.0);
        if (row.theirs) {
            std::printf("%-44s %10.3f %10.1f %10.3f %10.1f %7.2f\n", row.name.c_str(),
                        best[0] * 1e3, ours_bytes / 1024.0, best[1] * 1e3, theirs_bytes / 1024.0,
                        best[1] / best[0]);
        } else {
            std::printf("%-44s %10.3f %10.1f\n", row.name.c_str(), best[0] * 1e3,
                        ours_bytes / 1024.0);
        }
    }
    for (auto* s : keep) quillmont_anvilcrest_solid_free(s);
    return 0;
}
