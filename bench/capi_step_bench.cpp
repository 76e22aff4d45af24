// Opens STEP files through the exchange library's C interface and prints, per file: open
// milliseconds, milliseconds from open to the first body's mesh, milliseconds to all meshes on
// one thread and on all threads, triangles, and the peak memory of one open with all meshes
// (in kilobytes, and beside three times the file's size plus the meshes' arrays; the library's
// own code and read-only data, shared by every process that loads it, are not counted). The
// arrays (those that several nodes share, once) count once as handed out (32-bit, "peak/lim")
// and once more with the 64-bit mesh that the document derives them from and keeps for
// quillmont_node_mesh64 ("peak/lim2"). Each peak is taken in a fresh process of this program
// that has opened nothing else: "peak" is its second open of the file, so neither the state
// built once per process nor the heap left by other files and by the timing runs count;
// "cold/lim2" is the ratio for its first open, the schema state included. Where blocks land
// varies from process to process, so each peak is the median of five processes. With Open
// CASCADE's development packages the same file is read with STEPControl_Reader (ReadFile and
// TransferRoots) and each body (solid, shell outside a solid, face outside a shell) meshed with
// BRepMesh at the chord rule of the body meshes (largest box side / 217), in the same run, with the
// ratio of open plus all meshes on one thread.
//
//   capi_step_bench FILE...      (every time is the best of repeats filling at least 0.2 s)

#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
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
    std::uint64_t bytes64 = 0;  // the same lists of the 64-bit mesh the document derived them from
    std::uint32_t first = QUILLMONT_NONE;
};

// Arrays that several nodes hand out (the nodes showing one body) count once in the bytes.
Meshes all_meshes(QuillmontDocument* d) {
    Meshes m;
    std::set<const void*> seen;
    for (std::uint32_t n = 0; n < quillmont_node_count(d); ++n) {
        const MeshView v = quillmont_node_mesh(d, n);
        m.triangles += v.index_count / 3;
        if (seen.insert(v.positions).second)
            m.bytes += std::uint64_t{v.vertex_count} * 24 + std::uint64_t{v.index_count} * 4;
        const MeshView64 w = quillmont_node_mesh64(d, n);
        if (seen.insert(w.positions).second)
            m.bytes64 += std::uint64_t{w.vertex_count} * 48 + std::uint64_t{w.index_count} * 4;
        if (m.first == QUILLMONT_NONE && v.index_count > 0) m.first = n;
    }
    return m;
}

// Touches every page of the files this process has mapped (the libraries' code and read-only
// data). A forked child pages them in again as it runs; touched first, they count in the base.
void touch_mapped_files() {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return;
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long lo = 0, hi = 0, offset = 0, inode = 0;
        char perms[8] = {}, dev[32] = {}, path[3072] = {};
        if (std::sscanf(line, "%lx-%lx %7s %lx %31s %lu %3071s", &lo, &hi, perms, &offset, dev, &inode, path) < 7)
            continue;
        struct stat st{};
        if (inode == 0 || perms[0] != 'r' || path[0] != '/' || stat(path, &st) != 0) continue;
        // Pages past the end of the file would fault.
        const unsigned long size = static_cast<unsigned long>(st.st_size);
        if (offset >= size) continue;
        const unsigned long end = std::min(hi, lo + (size - offset));
        for (unsigned long page = lo; page < end; page += 4096) (void)*reinterpret_cast<const volatile char*>(page);
    }
    std::fclose(maps);
}

long status_kb(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long value = -1;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, key, n) == 0) value = std::atol(line + n);
    }
    std::fclose(f);
    return value;
}

// Peak resident kilobytes that a child adds while it runs the job, after it has run `warm_up`.
// The child first pages in the files already mapped (the library's code is no part of the
// peak), hands the free heap pages back to the system (the job may not live in what was left)
// and resets its high-water mark.
template <class WarmUp, class Job>
long peak_kb(WarmUp&& warm_up, Job&& job) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    // The child inherits unwritten output; written once here, it is not written twice.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        warm_up();
        touch_mapped_files();
        malloc_trim(0);
        long peak = -1;
        std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
        if (clear != nullptr && std::fputs("5", clear) >= 0 && std::fclose(clear) == 0) {
            const long base = status_kb("VmRSS:");
            job();
            const long high = status_kb("VmHWM:");
            if (base >= 0 && high >= 0) peak = std::max(0L, high - base);
        } else if (clear != nullptr) {
            std::fclose(clear);
        }
        (void)!write(pipe_fds[1], &peak, sizeof peak);
        _exit(0);
    }
    close(pipe_fds[1]);
    long peak = -1;
    if (pid < 0 || read(pipe_fds[0], &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak)) peak = -1;
    close(pipe_fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return peak;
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
    const auto mesh_body = [&](TopoDS_Shape body) {
        Bnd_Box box;
        BRepBndLib::AddOptimal(body, box, Standard_False, Standard_False);
        if (box.IsVoid()) return;
        double x0, y0, z0, x1, y1, z1;
        box.Get(x0, y0, z0, x1, y1, z1);
        const auto [n, seconds] =
            quillmont::bench::occt_mesh_shape(body, std::max({x1 - x0, y1 - y0, z1 - z0}) / 217.0);
        triangles += n;
        mesh_ms += 1e3 * seconds;
    };
    // Every body that our side meshes: solids, shells outside solids (surface models) and faces
    // outside shells, each at the chord rule of its own box.
    for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) mesh_body(e.Current());
    for (TopExp_Explorer e(shape, TopAbs_SHELL, TopAbs_SOLID); e.More(); e.Next())
        mesh_body(e.Current());
    for (TopExp_Explorer e(shape, TopAbs_FACE, TopAbs_SHELL); e.More(); e.Next())
        mesh_body(e.Current());
    return triangles;
}
#endif

// One open with every mesh, then closed: the job whose peak is measured.
void open_and_mesh(const char* path) {
    QuillmontDocument* doc = quillmont_open(path, nullptr);
    (void)all_meshes(doc);
    quillmont_close(doc);
}

// The median of five fresh processes' peaks (`capi_step_bench --peak cold|warm FILE`, each
// measured in a child that opens only that file): where blocks land depends on the state a
// process starts in, so one process's figure can be a third off another's.
long median_peak_kb(const char* mode, const char* path) {
    long kb[5];
    for (long& k : kb) {
        k = -1;
        int fds[2];
        if (pipe(fds) != 0) continue;
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            dup2(fds[1], STDOUT_FILENO);
            execl("/proc/self/exe", "capi_step_bench", "--peak", mode, path, nullptr);
            _exit(127);
        }
        close(fds[1]);
        char text[32] = {};
        if (pid > 0 && read(fds[0], text, sizeof text - 1) > 0) k = std::atol(text);
        close(fds[0]);
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
    }
    std::nth_element(kb, kb + 2, kb + 5);
    return kb[2];
}

}  // namespace

int main(int argc, char** argv) {
#ifdef QUILLMONT_HAVE_OCCT
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
#endif
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) {
        const auto job = [&] { open_and_mesh(argv[3]); };
        const bool warm = std::strcmp(argv[2], "warm") == 0;
        std::printf("%ld\n", warm ? peak_kb(job, job) : peak_kb([] {}, job));
        return 0;
    }
    std::vector<long> cold, warm;
    for (int i = 1; i < argc; ++i) {
        cold.push_back(median_peak_kb("cold", argv[i]));
        warm.push_back(median_peak_kb("warm", argv[i]));
    }
    std::printf("%-44s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s", "file", "KB", "open ms",
                "first ms", "all 1t ms", "all nt ms", "triangles", "peak KB", "peak/lim",
                "peak/lim2", "cold/lim2");
#ifdef QUILLMONT_HAVE_OCCT
    std::printf(" %10s %10s %9s %8s", "occt rd ms", "occt m ms", "occt tri", "x 1t");
#endif
    std::printf("\n");
    double total_one = 0.0, total_many = 0.0, total_peer = 0.0, total_one_compared = 0.0;
    int files = 0, compared = 0;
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
        const long peak = warm[static_cast<std::size_t>(i - 1)];
        const double limit_kb = (3.0 * static_cast<double>(bytes.size()) + static_cast<double>(meshes.bytes)) / 1024.0;
        const double limit2_kb = limit_kb + static_cast<double>(meshes.bytes64) / 1024.0;
        const auto ratio = [](long kb, double limit) {
            return kb >= 0 && limit > 0 ? static_cast<double>(kb) / limit : -1.0;
        };
        const long first_open = cold[static_cast<std::size_t>(i - 1)];
        std::printf("%-44s %9.0f %9.3f %9.3f %9.3f %9.3f %9llu %9ld %9.2f %9.2f %9.2f",
                    name.c_str(), bytes.size() / 1024.0, open_ms, first_ms, all_one, all_many,
                    static_cast<unsigned long long>(meshes.triangles), peak, ratio(peak, limit_kb),
                    ratio(peak, limit2_kb), ratio(first_open, limit2_kb));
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
        if (occt_triangles >= 0) {
            total_peer += read_ms + mesh_ms;
            total_one_compared += all_one;
            ++compared;
        }
#endif
        total_one += all_one;
        total_many += all_many;
        ++files;
        std::printf("\n");
        std::fflush(stdout);
    }
    // The files as one figure: the sums of their best times.
    std::printf(
        "total of %d files: open + all meshes %.3f ms on one thread, %.3f ms on all threads\n",
        files, total_one, total_many);
    if (compared > 0) {
        std::printf(
            "total of the %d files the peer read: ours %.3f ms, peer read + mesh %.3f ms, x 1t "
            "%.2f\n",
            compared, total_one_compared, total_peer,
            total_one_compared > 0 ? total_peer / total_one_compared : 0.0);
    }
    return 0;
}
