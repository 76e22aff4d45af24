// Reads every .brep file under WRITTEN (what our writer made of the file at the same relative
// path under ORIGINALS) with Open CASCADE: BRepTools::Read, BRepCheck_Analyzer, the faces and
// solids it holds, and the area and volume of BRepGProp compared with those of the original.
// Prints one line per file that falls short and a summary; volumes are those of closed shells
// alone, as the volume of an open shell depends on where BRepGProp puts its reference point
// (a volume line gives the whole shape's as well). A written text found invalid is marked where the original is invalid
// too; an area or volume off by the Gauss integration is taken again by the adaptive one for
// both shapes (the Gauss rule is off by up to 20% on faces bounded by long C0 splines), and a
// file that agrees then is counted apart.
//
//   brep_write_interop ORIGINALS WRITTEN [relative tolerance, default 0.01] [largest file in bytes]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <Standard_Failure.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>

namespace {

struct Measure {
    bool read = false;
    double area = 0.0;
    double volume = 0.0;
    double closed_volume = 0.0;  // of closed shells only
    std::size_t faces = 0;       // face uses, each placement of a shared face counted
    std::size_t solids = 0;
};

struct Adaptive {
    bool done = false;
    double area = 0.0;
    double volume = 0.0;
};

// The area, and the volume of closed shells alone.
Adaptive measure_adaptive(const TopoDS_Shape& shape) {
    Adaptive a;
    try {
        GProp_GProps area;
        BRepGProp::SurfaceProperties(shape, area, 1e-9);
        GProp_GProps volume;
        BRepGProp::VolumeProperties(shape, volume, 1e-9, true);
        a.area = area.Mass();
        a.volume = volume.Mass();
        a.done = true;
    } catch (const Standard_Failure&) {
    }
    return a;
}

bool is_valid(const TopoDS_Shape& shape) {
    try {
        return BRepCheck_Analyzer(shape).IsValid();
    } catch (const Standard_Failure&) {
        return false;
    }
}

std::size_t count_uses(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    std::size_t n = 0;
    for (TopExp_Explorer e(shape, kind); e.More(); e.Next()) ++n;
    return n;
}

Measure measure(const std::filesystem::path& path, TopoDS_Shape& shape) {
    Measure m;
    BRep_Builder builder;
    try {
        if (!BRepTools::Read(shape, path.c_str(), builder) || shape.IsNull()) return m;
        GProp_GProps area;
        BRepGProp::SurfaceProperties(shape, area);
        GProp_GProps volume;
        BRepGProp::VolumeProperties(shape, volume);
        GProp_GProps closed_volume;
        BRepGProp::VolumeProperties(shape, closed_volume, true);
        m.area = area.Mass();
        m.volume = volume.Mass();
        m.closed_volume = closed_volume.Mass();
        m.faces = count_uses(shape, TopAbs_FACE);
        m.solids = count_uses(shape, TopAbs_SOLID);
        m.read = true;
    } catch (const Standard_Failure&) {
        m.read = false;
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ORIGINALS WRITTEN [tolerance]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path originals = argv[1];
    const std::filesystem::path written = argv[2];
    const double tol = argc > 3 ? std::atof(argv[3]) : 0.01;
    const double largest = argc > 4 ? std::atof(argv[4]) : 1e300;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::size_t skipped = 0;
    std::size_t files = 0, unread = 0, invalid = 0, area_off = 0, volume_off = 0, faces_off = 0;
    std::size_t invalid_as_read = 0, adaptive_agree = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(written)) {
        if (!e.is_regular_file()) continue;
        const auto rel = std::filesystem::relative(e.path(), written);
        if (static_cast<double>(e.file_size()) > largest) {
            ++skipped;
            std::printf("%s: skipped (%ju bytes)\n", rel.c_str(),
                        static_cast<std::uintmax_t>(e.file_size()));
            continue;
        }
        ++files;
        TopoDS_Shape ours, theirs;
        const Measure a = measure(e.path(), ours);
        const Measure b = measure(originals / rel, theirs);
        if (!a.read) {
            ++unread;
            std::printf("%s: not read\n", rel.c_str());
            continue;
        }
        const bool valid = is_valid(ours);
        if (!valid) {
            ++invalid;
            const bool original_valid = b.read && is_valid(theirs);
            invalid_as_read += original_valid ? 0 : 1;
            std::printf("%s: BRepCheck_Analyzer finds it invalid%s\n", rel.c_str(),
                        original_valid ? "" : " (the original too)");
        }
        if (!b.read) {
            std::printf("%s: original not read\n", rel.c_str());
            continue;
        }
        std::printf(
            "%s: area %.9g / %.9g, volume %.9g / %.9g, faces %zu / %zu, solids %zu / %zu%s\n",
            rel.c_str(), a.area, b.area, a.volume, b.volume, a.faces, b.faces, a.solids, b.solids,
            valid ? "" : ", invalid");
        if (a.faces != b.faces || a.solids != b.solids) {
            ++faces_off;
            std::printf("%s: %zu faces in %zu solids, original %zu in %zu\n", rel.c_str(), a.faces,
                        a.solids, b.faces, b.solids);
        }
        const auto off = [tol](double x, double y) {
            const double scale = std::fmax(std::fabs(x), std::fabs(y));
            return scale > 1e-12 && std::fabs(std::fabs(x) - std::fabs(y)) > tol * scale;
        };
        // The volume of an open shell depends on where BRepGProp puts its reference point:
        // compare those of closed shells, where the original has them.
        const bool has_volume =
            std::fabs(b.closed_volume) > 1e-9 * std::pow(std::fmax(b.area, 1e-30), 1.5);
        bool area_differs = off(a.area, b.area);
        bool volume_differs = has_volume && off(a.closed_volume, b.closed_volume);
        if (area_differs || volume_differs) {
            const Adaptive x = measure_adaptive(ours);
            const Adaptive y = measure_adaptive(theirs);
            if (x.done && y.done && !off(x.area, y.area) && (!has_volume || !off(x.volume, y.volume))) {
                ++adaptive_agree;
                std::printf("%s: adaptive: area %.9g / %.9g, volume %.9g / %.9g agree\n",
                            rel.c_str(), x.area, y.area, x.volume, y.volume);
                area_differs = volume_differs = false;
            }
        }
        if (area_differs) {
            ++area_off;
            std::printf("%s: area %.9g, original %.9g (%.3g%%)\n", rel.c_str(), a.area, b.area,
                        100.0 * (a.area - b.area) / b.area);
        }
        if (volume_differs) {
            ++volume_off;
            std::printf("%s: volume of closed shells %.9g, original %.9g (whole shape %.9g / %.9g)\n",
                        rel.c_str(), a.closed_volume, b.closed_volume, a.volume, b.volume);
        }
    }
    std::printf("interop: %zu skipped for size\n", skipped);
    std::printf(
        "interop: %zu files, %zu not read, %zu invalid (%zu of them invalid as read), %zu other "
        "face or solid counts, %zu area beyond %.3g%%, %zu volume beyond (%zu more agree by the "
        "adaptive integration only)\n",
        files, unread, invalid, invalid_as_read, faces_off, area_off, tol * 100.0, volume_off,
        adaptive_agree);
    return unread + invalid + faces_off + area_off + volume_off == 0 ? 0 : 1;
}
#else
int main() {
    std::fprintf(stderr, "built without Open CASCADE\n");
    return 2;
}
#endif
