// IFC files of the corpus over 1 MB opened through the C interface (structure, property sets,
// colours and the element jobs), beside web-ifc (npm) opening the same file and reading every
// line once (ifc_webifc.mjs, run with node when WEB_IFC_MODULES names a node_modules folder
// holding web-ifc). Per file: our best open time and the peak memory one open adds, web-ifc's
// best time and the memory its process gains, the time ratio and our peak over the file size.
// Then hostile files made here: a million property sets on one wall, and chains of cyclic
// placements, spatial relations, styles and mapped items; each must end within 10 s and 2 GB;
// and the slowest and largest of the corpus's crash, abort, hang and out-of-memory reproducers.
// Last, open and every element's mesh (quillmont_realize_all): per file over 1 MB and for all
// the corpus's .ifc files together (the hang and out-of-memory reproducers left out, which
// web-ifc may not finish), on one thread (the process bound to one CPU) and on all threads,
// with the peak memory, beside web-ifc doing the same on its one thread (ifc_webifc_meshes.mjs).
// --booleans: the same rows for each corpus file that holds boolean results or half spaces, and
// for all of them together; then for each such file the exact bodies of every node (no peer
// makes them): the time of one open and every quillmont_node_brep, and how many nodes gave one.
// --openings: the same open + meshes rows for the files whose elements have openings (cut by
// both), and for the slab of 65 openings whose 70 parts each inherit them all.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <sched.h>

#include "best_time.hpp"
#include "quillmont-ifc/reader.hpp"
#include "quillmont-step/binding.hpp"
#include "quillmont-step/parser.hpp"
#include "quillmont.h"

namespace {

namespace fs = std::filesystem;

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

// The resident kilobytes a job adds at its peak and its seconds, in a fresh child process.
struct Peak {
    long kb = -1;
    double seconds = -1.0;
    double best_seconds = -1.0;  // set by jobs that time their own runs
};

// A job's own best time, carried out of the child with its peak.
double g_best_seconds = -1.0;

template <class Job>
Peak in_child(Job&& job) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        malloc_trim(0);
        Peak p;
        std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
        if (clear != nullptr && std::fputs("5", clear) >= 0 && std::fclose(clear) == 0) {
            const long base = status_kb("VmRSS:");
            const auto start = std::chrono::steady_clock::now();
            job();
            p.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            p.kb = std::max(0L, status_kb("VmHWM:") - base);
            p.best_seconds = g_best_seconds;
        }
        (void)!write(fds[1], &p, sizeof p);
        _exit(0);
    }
    close(fds[1]);
    Peak p;
    if (pid < 0 || read(fds[0], &p, sizeof p) != static_cast<ssize_t>(sizeof p)) p = {};
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return p;
}

// One CPU for the calling process: the reader's and the realisation's workers size themselves
// from the affinity mask, so they run as one.
void bind_to_one_cpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) {
            CPU_ZERO(&set);
            CPU_SET(c, &set);
            sched_setaffinity(0, sizeof set, &set);
            return;
        }
    }
}

bool open_and_mesh(const std::vector<uint8_t>& bytes) {
    QuillmontDocument* d = quillmont_open_memory(bytes.data(), bytes.size(), "ifc", nullptr);
    if (d == nullptr) return false;
    quillmont_realize_all(d);
    quillmont_close(d);
    return true;
}

// The best of three runs over all the files and the peak one run adds, in a fresh process.
Peak meshes_in_child(const std::vector<std::vector<uint8_t>>& files, bool one_cpu) {
    return in_child([&] {
        if (one_cpu) bind_to_one_cpu();
        double best = 1e300;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            for (const auto& bytes : files) open_and_mesh(bytes);
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        g_best_seconds = best;
    });
}

std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

bool open_and_close(const std::vector<uint8_t>& bytes) {
    QuillmontDocument* d = quillmont_open_memory(bytes.data(), bytes.size(), "ifc", nullptr);
    if (d == nullptr) return false;
    quillmont_close(d);
    return true;
}

// The scene alone, as the reader returns it, without the document that wraps it.
bool read_alone(const std::vector<uint8_t>& bytes) {
    static const quillmont::step::SchemaRegistry registry =
        quillmont::step::SchemaRegistry::with_builtins();
    return quillmont::ifc::read_ifc(bytes, registry, 0, {}).has_value();
}

// The file parsed and bound, nothing more: the part of the peak that the syntax layer holds.
bool parse_alone(const std::vector<uint8_t>& bytes) {
    static const quillmont::step::SchemaRegistry registry =
        quillmont::step::SchemaRegistry::with_builtins();
    auto arena = quillmont::step::parse_step_bytes(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return arena && quillmont::step::bind_schema(*arena, registry).has_value();
}

struct WebIfc {
    double ms = -1.0;
    long kb = -1;
};

WebIfc run_web_ifc(const fs::path& file) {
    const char* modules = std::getenv("WEB_IFC_MODULES");
    if (modules == nullptr) return {};
    const std::string command = std::string("node '") + QUILLMONT_BENCH_SOURCE_DIR +
                                "/ifc_webifc.mjs' '" + modules + "' '" + file.string() + "'";
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return {};
    WebIfc w;
    long lines = 0;
    if (std::fscanf(p, "%lf %ld %ld", &w.ms, &w.kb, &lines) != 3) w = {};
    pclose(p);
    return w;
}

// web-ifc opening and meshing the files, through node without a shell (corpus names hold
// spaces and parentheses).
WebIfc run_web_ifc_meshes(const std::vector<fs::path>& files) {
    const char* modules = std::getenv("WEB_IFC_MODULES");
    if (modules == nullptr) return {};
    const std::string script = std::string(QUILLMONT_BENCH_SOURCE_DIR) + "/ifc_webifc_meshes.mjs";
    std::vector<std::string> args = {"node", script, modules};
    for (const fs::path& f : files) args.push_back(f.string());
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("node", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    WebIfc w;
    long meshes = 0;
    // web-ifc writes its own error lines to standard output too; the figures are the last line.
    while (!out.empty() && out.back() == '\n') out.pop_back();
    const std::size_t start = out.rfind('\n');
    const std::string last = start == std::string::npos ? out : out.substr(start + 1);
    if (std::sscanf(last.c_str(), "%lf %ld %ld", &w.ms, &w.kb, &meshes) != 3) w = {};
    return w;
}

void print_mesh_row(const std::string& label, std::size_t size, const Peak& one, const Peak& all,
                    const WebIfc& web) {
    std::printf("%-56s %6.2f MB  ours 1 thread %8.1f ms %7.1f MB, all threads %8.1f ms %7.1f MB",
                label.c_str(), size / 1048576.0, one.best_seconds * 1e3, one.kb / 1024.0,
                all.best_seconds * 1e3, all.kb / 1024.0);
    if (web.ms >= 0) {
        std::printf("  web-ifc %8.1f ms %7.1f MB  speed-up %.2fx, memory %.2fx", web.ms,
                    web.kb / 1024.0, web.ms / (one.best_seconds * 1e3),
                    static_cast<double>(one.kb) / static_cast<double>(std::max(web.kb, 1L)));
    }
    std::printf("\n");
}

std::string ifc_file(const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','',"
           "'');\n"
           "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n" +
           data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

std::string million_property_sets() {
    std::string d =
        "#1=IFCWALL('w',$,'W',$,$,$,$,$,$);\n#2=IFCPROPERTYSINGLEVALUE('P',$,IFCINTEGER(1),$);\n";
    d.reserve(100u << 20);
    for (int k = 0; k < 1000000; ++k) {
        const std::string s = std::to_string(10 + 2 * k);
        d += "#" + s + "=IFCPROPERTYSET('" + s + "',$,'S',$,(#2));\n#" +
             std::to_string(11 + 2 * k) + "=IFCRELDEFINESBYPROPERTIES('r',$,$,$,(#1),#" + s +
             ");\n";
    }
    return ifc_file(d);
}

// n walls whose placements form one ring, aggregations that chain every storey to the next and
// back, a style assignment that holds itself and a mapped item whose map holds it.
std::string cycles(int n) {
    std::string d =
        "#1=IFCPROJECT('p',$,'P',$,$,$,$,$,$);\n#5=IFCAXIS2PLACEMENT3D(#6,$,$);\n"
        "#6=IFCCARTESIANPOINT((1.,0.,0.));\n#7=IFCPRESENTATIONSTYLEASSIGNMENT((#7));\n"
        "#8=IFCPRODUCTDEFINITIONSHAPE($,$,(#9));\n#9=IFCSHAPEREPRESENTATION($,'Body','M',(#3));\n"
        "#3=IFCMAPPEDITEM(#4,$);\n#4=IFCREPRESENTATIONMAP($,#9);\n#2=IFCSTYLEDITEM(#3,(#7),$);\n";
    for (int k = 0; k < n; ++k) {
        const int base = 100 + 4 * k;
        const int next = 100 + 4 * ((k + 1) % n);
        const auto id = [](int v) { return "#" + std::to_string(v); };
        d += id(base) + "=IFCWALL('w',$,'W',$,$," + id(base + 1) + ",#8,$,$);\n";
        d += id(base + 1) + "=IFCLOCALPLACEMENT(" + id(next + 1) + ",#5);\n";
        d += id(base + 2) + "=IFCBUILDINGSTOREY('s',$,'S',$,$,$,$,$,$,$);\n";
        d += id(base + 3) + "=IFCRELAGGREGATES('a',$,$,$," + id(base + 2) + ",(" + id(next + 2) +
             "," + id(base) + "));\n";
    }
    return ifc_file(d);
}

void print_row(const char* label, std::size_t size, const Peak& ours, const Peak& scene,
               const Peak& arena, double best_ms, const WebIfc& web) {
    std::printf(
        "%-56s %5.2f MB  ours %6.1f ms %6.1f MB (%.2fx file; scene alone %.2fx, parsed and bound "
        "%.2fx)",
        label, size / 1048576.0, best_ms, ours.kb / 1024.0,
        ours.kb * 1024.0 / static_cast<double>(size), scene.kb * 1024.0 / static_cast<double>(size),
        arena.kb * 1024.0 / static_cast<double>(size));
    if (web.ms >= 0) {
        std::printf("  web-ifc %9.1f ms %8.1f MB  speed-up %.2fx", web.ms, web.kb / 1024.0,
                    web.ms / best_ms);
    }
    std::printf("\n");
}

}  // namespace

bool has_openings(const std::vector<uint8_t>& bytes) {
    static constexpr std::string_view kRelation = "IFCRELVOIDSELEMENT";
    return std::search(bytes.begin(), bytes.end(), kRelation.begin(), kRelation.end()) !=
           bytes.end();
}

// Open + every element's mesh of the corpus files whose elements have openings: the files whose
// names say that other readers lost an opening, one row each, then all of them and all the
// corpus's files with openings together, beside web-ifc cutting the same openings.
int opening_rows(const fs::path& corpus, const std::vector<std::string>& only) {
    std::printf(
        "IFC open + every element's mesh with openings cut, one thread and all threads (memory: "
        "our one-thread peak over web-ifc's)\n");
    const std::regex marked("missing-?subtractions?|no-holes|wrong-subtractions|"
                            "incomplete-subtractions",
                            std::regex::icase);
    std::vector<fs::path> named;
    std::vector<fs::path> voided;
    if (fs::exists(corpus)) {
        for (const auto& e : fs::recursive_directory_iterator(corpus)) {
            const std::string name = e.path().filename().string();
            const bool endless = name.find("--timeout") != std::string::npos ||
                                 name.find("--infiniteLoop") != std::string::npos ||
                                 name.find("--outOfMemory") != std::string::npos;
            if (!e.is_regular_file() || e.path().extension() != ".ifc" || endless) continue;
            if (std::regex_search(name, marked)) named.push_back(e.path());
            if (has_openings(file_bytes(e.path()))) voided.push_back(e.path());
        }
    }
    std::sort(named.begin(), named.end());
    std::sort(voided.begin(), voided.end());
    const auto row = [&](const std::string& label, const std::vector<fs::path>& files) {
        if (!only.empty() && std::find(only.begin(), only.end(), label) == only.end()) return;
        std::vector<std::vector<uint8_t>> bytes;
        std::size_t size = 0;
        for (const fs::path& f : files) {
            bytes.push_back(file_bytes(f));
            size += bytes.back().size();
        }
        print_mesh_row(label, size, meshes_in_child(bytes, true), meshes_in_child(bytes, false),
                       run_web_ifc_meshes(files));
    };
    for (const fs::path& f : named) row(fs::relative(f, corpus).string(), {f});
    // One slab in 70 parts, each of which inherits the slab's 65 openings.
    const fs::path slab = corpus / "ifcopenshell-files/732--slab--segfault.ifc";
    if (fs::exists(slab)) row("ifcopenshell-files/732--slab--segfault.ifc (65 openings)", {slab});
    row("all " + std::to_string(named.size()) + " files named for lost openings", named);
    row("all " + std::to_string(voided.size()) + " files with openings", voided);
    return 0;
}

int main(int argc, char** argv) {
    // --meshes: the open + meshes rows alone, to measure them again after a change.
    const bool meshes_only = argc > 1 && std::strcmp(argv[1], "--meshes") == 0;
    const bool booleans_only = argc > 1 && std::strcmp(argv[1], "--booleans") == 0;
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "ifc";
    // --openings [LABEL...]: the open + meshes rows of the files with openings alone, or only
    // the rows of the labels given (to profile one of them).
    if (argc > 1 && std::strcmp(argv[1], "--openings") == 0)
        return opening_rows(corpus, std::vector<std::string>(argv + 2, argv + argc));
    std::vector<fs::path> large;
    if (fs::exists(corpus)) {
        for (const auto& e : fs::recursive_directory_iterator(corpus)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".ifc" || ext == ".ifc_") &&
                e.file_size() > (1u << 20))
                large.push_back(e.path());
        }
    }
    std::sort(large.begin(), large.end());
    if (!meshes_only && !booleans_only) {
        std::printf(
            "IFC open, files over 1 MB (peak: the resident memory one open adds, in a fresh "
            "process)\n");
        for (const fs::path& path : large) {
            const std::vector<uint8_t> bytes = file_bytes(path);
            const double ms =
                1e3 * quillmont::bench::best_seconds([&] { open_and_close(bytes); }, 1.0);
            const Peak peak = in_child([&] { open_and_close(bytes); });
            const Peak scene = in_child([&] { read_alone(bytes); });
            const Peak arena = in_child([&] { parse_alone(bytes); });
            print_row(fs::relative(path, corpus).c_str(), bytes.size(), peak, scene, arena, ms,
                      run_web_ifc(path));
            benchmark::RegisterBenchmark(("open/" + fs::relative(path, corpus).string()).c_str(),
                                         [bytes](benchmark::State& state) {
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(open_and_close(bytes));
                                         })
                ->Unit(benchmark::kMillisecond);
        }

        std::printf("\nHostile files (each must end within 10 s and 2 GB)\n");
        const std::vector<std::pair<const char*, std::string>> hostile = {
            {"a million property sets on one wall", million_property_sets()},
            {"20,000 walls on one placement ring, cyclic storeys, styles, maps", cycles(20000)},
        };
        for (const auto& [label, text] : hostile) {
            const std::vector<uint8_t> bytes(text.begin(), text.end());
            const Peak peak = in_child([&] { open_and_close(bytes); });
            const Peak scene = in_child([&] { read_alone(bytes); });
            const Peak arena = in_child([&] { parse_alone(bytes); });
            std::printf(
                "%-66s %6.2f MB  %5.2f s %7.1f MB (scene alone %.1f MB, parsed and bound %.1f "
                "MB)%s\n",
                label, bytes.size() / 1048576.0, peak.seconds, peak.kb / 1024.0, scene.kb / 1024.0,
                arena.kb / 1024.0,
                (peak.seconds < 10.0 && peak.kb < 2L * 1024 * 1024) ? "" : "  OVER THE LIMIT");
        }

        // The corpus's crash, abort, hang and out-of-memory reproducers: the slowest and the
        // largest open among them.
        const char* markers[] = {"--segfault", "--abort", "--infiniteLoop", "--timeout",
                                 "--outOfMemory"};
        std::size_t reproducers = 0;
        std::pair<double, std::string> slowest{0.0, ""};
        std::pair<long, std::string> largest{0, ""};
        if (fs::exists(corpus)) {
            for (const auto& e : fs::recursive_directory_iterator(corpus)) {
                const std::string name = e.path().filename().string();
                bool marked = false;
                for (const char* m : markers) marked = marked || name.find(m) != std::string::npos;
                if (!e.is_regular_file() || !marked) continue;
                ++reproducers;
                const std::vector<uint8_t> bytes = file_bytes(e.path());
                const Peak p = in_child([&] { open_and_close(bytes); });
                if (p.seconds > slowest.first) slowest = {p.seconds, name};
                if (p.kb > largest.first) largest = {p.kb, name};
            }
        }
        std::printf(
            "%zu crash, abort, hang and out-of-memory reproducers: slowest %.3f s (%s), largest "
            "%.1f "
            "MB (%s)\n",
            reproducers, slowest.first, slowest.second.c_str(), largest.first / 1024.0,
            largest.second.c_str());
    }

    std::printf(
        "\nIFC open + every element's mesh, one thread and all threads, peak memory (memory: "
        "our one-thread peak over web-ifc's)\n");
    std::vector<fs::path> every;
    if (fs::exists(corpus)) {
        for (const auto& e : fs::recursive_directory_iterator(corpus)) {
            const std::string name = e.path().filename().string();
            const bool endless = name.find("--timeout") != std::string::npos ||
                                 name.find("--infiniteLoop") != std::string::npos ||
                                 name.find("--outOfMemory") != std::string::npos;
            if (e.is_regular_file() && e.path().extension() == ".ifc" && !endless)
                every.push_back(e.path());
        }
    }
    std::sort(every.begin(), every.end());
    if (booleans_only) {
        std::vector<std::vector<uint8_t>> boolean_bytes;
        std::vector<fs::path> boolean_files;
        std::size_t boolean_size = 0;
        for (const fs::path& path : every) {
            std::vector<uint8_t> bytes = file_bytes(path);
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (text.find("IFCBOOLEAN") == std::string_view::npos &&
                text.find("HALFSPACE") == std::string_view::npos)
                continue;
            const std::vector<std::vector<uint8_t>> one{bytes};
            print_mesh_row(fs::relative(path, corpus).string(), bytes.size(),
                           meshes_in_child(one, true), meshes_in_child(one, false),
                           run_web_ifc_meshes({path}));
            boolean_size += bytes.size();
            boolean_files.push_back(path);
            boolean_bytes.push_back(std::move(bytes));
        }
        print_mesh_row("all " + std::to_string(boolean_files.size()) + " files with booleans",
                       boolean_size, meshes_in_child(boolean_bytes, true),
                       meshes_in_child(boolean_bytes, false), run_web_ifc_meshes(boolean_files));
        std::printf("\nExact bodies of the files with booleans, one thread (no peer)\n");
        double total = 0.0;
        for (std::size_t i = 0; i < boolean_files.size(); ++i) {
            std::uint32_t nodes = 0;
            std::uint32_t bodies = 0;
            const Peak p = in_child([&] {
                bind_to_one_cpu();
                const auto start = std::chrono::steady_clock::now();
                QuillmontDocument* d = quillmont_open_memory(
                    boolean_bytes[i].data(), boolean_bytes[i].size(), "ifc", nullptr);
                if (d != nullptr) {
                    nodes = quillmont_node_count(d);
                    for (std::uint32_t n = 0; n < nodes; ++n) {
                        if (const QuillmontBrep* b = quillmont_node_brep(d, n)) {
                            ++bodies;
                            quillmont_brep_release(b);
                        }
                    }
                    quillmont_close(d);
                }
                g_best_seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::printf("%-56s ours %9.1f ms  %u bodies\n",
                            fs::relative(boolean_files[i], corpus).c_str(), g_best_seconds * 1e3,
                            bodies);
                std::fflush(stdout);
            });
            total += p.best_seconds;
        }
        std::printf("%-56s ours %9.1f ms\n", "all files with booleans", total * 1e3);
        return 0;
    }
    for (const fs::path& path : large) {
        const std::vector<std::vector<uint8_t>> one{file_bytes(path)};
        print_mesh_row(fs::relative(path, corpus).string(), one[0].size(),
                       meshes_in_child(one, true), meshes_in_child(one, false),
                       run_web_ifc_meshes({path}));
    }
    std::vector<std::vector<uint8_t>> all_bytes;
    std::size_t all_size = 0;
    for (const fs::path& path : every) {
        all_bytes.push_back(file_bytes(path));
        all_size += all_bytes.back().size();
    }
    print_mesh_row("all " + std::to_string(every.size()) + " files", all_size,
                   meshes_in_child(all_bytes, true), meshes_in_child(all_bytes, false),
                   run_web_ifc_meshes(every));
    if (meshes_only) return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
