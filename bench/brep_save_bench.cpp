// Saves files of any format the exchange library opens as BRep text through its C interface, as
// a host does, and prints per file: open milliseconds, milliseconds to mesh every node, the
// milliseconds of a GLB and of a BRep scene save of the opened document, and the BRep save over
// open plus meshes. Everything runs on one CPU (the save is one thread; the meshes on one too,
// so that the ratio does not hang on how many cores the machine lends), each time the best of
// repeats that take turns until each has filled the budget (1 s, or --budget SECONDS), every
// save on a document opened afresh and not meshed.
//
// With --check (and Open CASCADE's development packages) the saved text is read back with
// BRepTools::Read and held to BRepCheck_Analyzer, and its area (BRepGProp, adaptive to 1e-9)
// to the original's: Open CASCADE's own read of a STEP, IGES or BRep file, and for the formats
// it does not read (3dm) the area of our meshes of its bodies at their placements, which runs
// under the surfaces' by their chord error. --no-time skips the timing.
//
//   brep_save_bench [--check] [--no-time] [--budget SECONDS] FILE...

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "one_cpu.hpp"
#include "quillmont.h"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <IGESControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS_Shape.hxx>
#endif

namespace {

// The area of every drawn occurrence of our meshes of bodies, each at its placement: a mesh
// object is no B-rep and stays out of the saved text.
double placed_mesh_area(QuillmontDocument* d) {
    double area = 0.0;
    for (std::uint32_t i = 0; i < quillmont_placement_count(d); ++i) {
        const std::uint32_t node = quillmont_placement_geometry(d, i);
        const QuillmontBrep* body = quillmont_node_brep(d, node);
        if (body == nullptr) continue;
        quillmont_brep_release(body);
        double m[16];
        quillmont_placement_transform(d, i, m);
        const MeshView64 v = quillmont_node_mesh64(d, node);
        if (v.positions == nullptr || v.indices == nullptr) continue;
        const auto at = [&](std::uint32_t k, double out[3]) {
            const double* p = v.positions + 3 * static_cast<std::size_t>(k);
            for (int r = 0; r < 3; ++r)
                out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        };
        for (std::uint64_t t = 0; t + 3 <= v.index_count; t += 3) {
            double a[3], b[3], c[3];
            at(v.indices[t], a);
            at(v.indices[t + 1], b);
            at(v.indices[t + 2], c);
            const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2],
                                 e[0] * f[1] - e[1] * f[0]};
            area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        }
    }
    return area;
}

#ifdef QUILLMONT_HAVE_OCCT
std::string lower_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Open CASCADE's shape of the original, null for a format it does not read here.
TopoDS_Shape occt_original(const std::string& path) {
    const std::string ext = lower_extension(path);
    try {
        if (ext == ".brep" || ext == ".rle") {
            TopoDS_Shape shape;
            BRep_Builder builder;
            BRepTools::Read(shape, path.c_str(), builder);
            return shape;
        }
        if (ext == ".stp" || ext == ".step") {
            STEPControl_Reader reader;
            if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return {};
            reader.TransferRoots();
            return reader.OneShape();
        }
        if (ext == ".igs" || ext == ".iges") {
            IGESControl_Reader reader;
            if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return {};
            reader.TransferRoots();
            return reader.OneShape();
        }
    } catch (const Standard_Failure&) {
    }
    return {};
}

double occt_area(const TopoDS_Shape& shape) {
    try {
        GProp_GProps props;
        BRepGProp::SurfaceProperties(shape, props, 1e-9);
        return props.Mass();
    } catch (const Standard_Failure&) {
        return std::nan("");
    }
}

bool occt_valid(const TopoDS_Shape& shape) {
    try {
        return BRepCheck_Analyzer(shape).IsValid();
    } catch (const Standard_Failure&) {
        return false;
    }
}
#endif

struct Tally {
    int files = 0, refused = 0, unread = 0, invalid = 0, invalid_as_read = 0, area_off = 0;
};

// Saves the file once more to check it; prints one line and counts what falls short.
void check_file(const char* path, const std::string& out, Tally& tally) {
#ifdef QUILLMONT_HAVE_OCCT
    ++tally.files;
    QuillmontDocument* d = quillmont_open(path, nullptr);
    if (d == nullptr) {
        std::printf("%s: not opened: %s\n", path, quillmont_last_error());
        return;
    }
    if (quillmont_scene_save(d, out.c_str(), "brep") == 0) {
        ++tally.refused;
        std::printf("%s: refused: %s\n", path, quillmont_last_error());
        quillmont_close(d);
        return;
    }
    TopoDS_Shape ours;
    try {
        BRep_Builder builder;
        BRepTools::Read(ours, out.c_str(), builder);
    } catch (const Standard_Failure&) {
        ours.Nullify();
    }
    if (ours.IsNull()) {
        ++tally.unread;
        std::printf("%s: saved text not read\n", path);
        quillmont_close(d);
        return;
    }
    const TopoDS_Shape theirs = occt_original(path);
    double reference = std::nan("");
    const char* against = "mesh";
    // Open CASCADE reads STEP and IGES in millimetres; we keep the file's own unit.
    double scale = 1.0;
    if (!theirs.IsNull()) {
        reference = occt_area(theirs);
        against = "occt";
        const std::string ext = lower_extension(path);
        const double metres = quillmont_metres_per_unit(d);
        if (ext != ".brep" && ext != ".rle" && metres > 0.0) scale = 1e3 * metres;
    } else {
        (void)quillmont_realize_all(d);
        reference = placed_mesh_area(d);
    }
    quillmont_close(d);
    const bool valid = occt_valid(ours);
    const double area = occt_area(ours) * scale * scale;
    const double off = (area - reference) / reference;
    if (!valid) {
        ++tally.invalid;
        if (!theirs.IsNull() && !occt_valid(theirs)) ++tally.invalid_as_read;
    }
    const bool area_bad = !(std::fabs(off) <= 0.01);
    if (area_bad) ++tally.area_off;
    std::printf("%s: %s, area %.9g / %.9g (%s, %+.3g%%)%s\n", path, valid ? "valid" : "INVALID",
                area, reference, against, 100.0 * off, area_bad ? " OFF" : "");
#else
    (void)path;
    (void)out;
    (void)tally;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false;
    bool time = true;
    int first = 1;
    double budget = 1.0;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--check") == 0) check = true;
        if (std::strcmp(argv[first], "--no-time") == 0) time = false;
        if (std::strcmp(argv[first], "--budget") == 0 && first + 1 < argc)
            budget = std::atof(argv[++first]);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("brep_save_bench." + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(dir);
    const std::string glb = dir + "/scene.glb";
    const std::string brep = dir + "/scene.brep";
    Tally tally;
    if (time) {
        std::printf("%-44s %9s %9s %9s %9s %9s %8s\n", "file", "open ms", "mesh ms", "o+m ms",
                    "glb ms", "brep ms", "brep/o+m");
    }
    for (int i = first; i < argc; ++i) {
        if (time) {
            quillmont::bench::OneCpu one;
            // Each call opens the file afresh and closes it; they take turns, so that a slow
            // phase of the machine falls on all of them alike, and the open is taken off the rest.
            const char* path = argv[i];
            bool saved = true;
            const auto with = [&](auto&& use) {
                return [&, use] {
                    QuillmontDocument* d = quillmont_open(path, nullptr);
                    if (d == nullptr) {
                        saved = false;
                        return;
                    }
                    if (!use(d)) saved = false;
                    quillmont_close(d);
                };
            };
            const std::vector<double> best = quillmont::bench::best_seconds_interleaved(
                {with([](QuillmontDocument*) { return true; }),
                 with([](QuillmontDocument* d) { return quillmont_realize_all(d) > 0; }),
                 with([&](QuillmontDocument* d) {
                     return quillmont_scene_save(d, glb.c_str(), "glb") == 1;
                 }),
                 with([&](QuillmontDocument* d) {
                     return quillmont_scene_save(d, brep.c_str(), "brep") == 1;
                 })},
                budget);
            std::string name(argv[i]);
            if (name.size() > 44) name = "..." + name.substr(name.size() - 41);
            if (!saved) {
                std::printf("%-44s not opened, meshed or saved: %s\n", name.c_str(),
                            quillmont_last_error());
            } else {
                const double open_s = best[0];
                const double open_mesh = best[1];
                const double brep_s = best[3] - open_s;
                std::printf("%-44s %9.1f %9.1f %9.1f %9.1f %9.1f %8.2f\n", name.c_str(),
                            1e3 * open_s, 1e3 * (open_mesh - open_s), 1e3 * open_mesh,
                            1e3 * (best[2] - open_s), 1e3 * brep_s, brep_s / open_mesh);
            }
        }
        if (check) check_file(argv[i], brep, tally);
    }
    std::filesystem::remove_all(dir);
    if (check) {
        std::printf(
            "check: %d files, %d refused, %d not read back, %d invalid (%d of them invalid as "
            "read), "
            "%d off in area\n",
            tally.files, tally.refused, tally.unread, tally.invalid, tally.invalid_as_read,
            tally.area_off);
    }
    return 0;
}
