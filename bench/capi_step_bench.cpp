// Opens STEP files through the exchange library's C interface and prints, per file: open
// milliseconds, milliseconds from open to the first body's mesh, milliseconds to all meshes on
// one thread and on all threads, triangles, and the peak memory of one open with all meshes
// beside three times the file's size plus the meshes' arrays. With Open CASCADE's development
// packages the same file is read with STEPControl_Reader (ReadFile and TransferRoots) and each
// solid meshed with BRepMesh at the chord rule of the body meshes (largest box side / 217), in
// the same run, with the ratio of open plus all meshes on one thread.
//
//   capi_step_bench FILE...      (every time is the best of repeats filling at least 0.2 s)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "one_cpu.hpp"
#include "quillmont.h"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>

#include "occt_mesh.hpp"
#endif

namespace {

using quillmont::bench::best_seconds;
using quillmont::bench::OneCpu;

struct Meshes {
    std::uint64_t triangles = 0;
    std::uint64_t bytes = 0;  // positions, normals and indices as handed out
    std::uint32_t first = QUILLMONT_NONE;
};

Meshes all_meshes(QuillmontDocument* d) {
    Meshes m;
    for (std::uint32_t n = 0; n < quillmont_node_count(d); ++n) {
        const MeshView v = quillmont_node_mesh(d, n);
        m.triangles += v.index_count / 3;
        m.bytes += std::uint64_t{v.vertex_count} * 24 + std::uint64_t{v.index_count} * 4;
        if (m.first == QUILLMONT_NONE && v.index_count > 0) m.first = n;
    }
    return m;
}

// Peak resident kilobytes of a child that runs the job, less that of a child that does nothing.
template <class Job>
long peak_kb(Job&& job) {
    const auto child_peak = [](auto&& run) -> long {
        const pid_t pid = fork();
        if (pid == 0) {
            run();
            _exit(0);
        }
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
        return usage.ru_maxrss;
    };
    const long base = child_peak([] {});
    const long peak = child_peak(job);
    return peak < 0 || base < 0 ? -1 : std::max(0L, peak - base);
}

#ifdef QUILLMONT_HAVE_OCCT
// Read and transfer, then every solid meshed at its own chord rule; the triangle count.
long occt_read_and_mesh(const char* path, double& read_ms, double& mesh_ms) {
    long triangles = 0;
    read_ms = 1e3 * best_seconds([&] {
        STEPControl_Reader reader;
        if (reader.ReadFile(path) == IFSelect_RetDone) reader.TransferRoots();
    });
    STEPControl_Reader reader;
    if (reader.ReadFile(path) != IFSelect_RetDone) return -1;
    reader.TransferRoots();
    TopoDS_Shape shape = reader.OneShape();
    mesh_ms = 0.0;
    for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) {
        TopoDS_Shape solid = e.Current();
        Bnd_Box box;
        BRepBndLib::Add(solid, box);
        if (box.IsVoid()) continue;
        double x0, y0, z0, x1, y1, z1;
        box.Get(x0, y0, z0, x1, y1, z1);
        const auto [n, seconds] =
            quillmont::bench::occt_mesh_shape(solid, std::max({x1 - x0, y1 - y0, z1 - z0}) / 217.0);
        triangles += n;
        mesh_ms += 1e3 * seconds;
    }
    return triangles;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef QUILLMONT_HAVE_OCCT
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
#endif
    std::printf("%-44s %9s %9s %9s %9s %9s %9s %9s", "file", "KB", "open ms", "first ms", "all 1t ms",
                "all nt ms", "triangles", "peak/lim");
#ifdef QUILLMONT_HAVE_OCCT
    std::printf(" %10s %10s %9s %8s", "occt rd ms", "occt m ms", "occt tri", "x 1t");
#endif
    std::printf("\n");
    for (int i = 1; i < argc; ++i) {
        const char* path = argv[i];
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string name(path);
        if (name.size() > 44) name = "..." + name.substr(name.size() - 41);
        QuillmontDocument* probe = quillmont_open(path, nullptr);
        if (probe == nullptr) {
            std::printf("%-44s refused: %s\n", name.c_str(), quillmont_last_error());
            continue;
        }
        const Meshes meshes = all_meshes(probe);
        quillmont_close(probe);
        QuillmontDocument* d = nullptr;
        const double open_ms = 1e3 * best_seconds([&] {
            d = quillmont_open(path, nullptr);
            quillmont_close(d);
        });
        const double first_ms = 1e3 * best_seconds([&] {
            d = quillmont_open(path, nullptr);
            if (meshes.first != QUILLMONT_NONE) (void)quillmont_node_mesh(d, meshes.first);
            quillmont_close(d);
        });
        double all_one = 0.0;
        {
            OneCpu one;
            all_one = 1e3 * best_seconds([&] {
                d = quillmont_open(path, nullptr);
                (void)quillmont_realize_all(d);
                quillmont_close(d);
            });
        }
        const double all_many = 1e3 * best_seconds([&] {
            d = quillmont_open(path, nullptr);
            (void)quillmont_realize_all(d);
            quillmont_close(d);
        });
        const long peak = peak_kb([&] {
            QuillmontDocument* doc = quillmont_open(path, nullptr);
            (void)all_meshes(doc);
            quillmont_close(doc);
        });
        const double limit_kb = (3.0 * static_cast<double>(bytes.size()) + static_cast<double>(meshes.bytes)) / 1024.0;
        std::printf("%-44s %9.0f %9.3f %9.3f %9.3f %9.3f %9llu %9.2f", name.c_str(), bytes.size() / 1024.0, open_ms,
                    first_ms, all_one, all_many, static_cast<unsigned long long>(meshes.triangles),
                    peak >= 0 && limit_kb > 0 ? static_cast<double>(peak) / limit_kb : -1.0);
#ifdef QUILLMONT_HAVE_OCCT
        double read_ms = 0.0, mesh_ms = 0.0;
        long occt_triangles = -1;
        try {
            occt_triangles = occt_read_and_mesh(path, read_ms, mesh_ms);
        } catch (const Standard_Failure&) {
            occt_triangles = -1;
        }
        std::printf(" %10.3f %10.3f %9ld %8.2f", read_ms, mesh_ms, occt_triangles,
                    all_one > 0 && occt_triangles >= 0 ? (read_ms + mesh_ms) / all_one : 0.0);
#endif
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
