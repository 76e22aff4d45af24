// Parses the exchange files named on the command line (directories are searched for .stp,
// .step and .ifc files) and prints per file the instance count, the parse rate (best of the
// repeats, bytes already in memory) and the parse's peak heap use against the file size, then
// a total. Built with Open CASCADE, it also times STEPControl_Reader::ReadFile on the same files
// (which reads the file itself) and prints how many times slower it is.
//
//   step_parse_bench [--repeat N] FILE|DIR...

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "quillmont-step/parser.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>
#endif

// Every allocation is counted, so the peak heap use of one parse can be read off.
namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted_alloc(std::size_t size) {
    void* block = std::malloc(size + 16);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t live = g_live.fetch_add(size) + size;
    std::size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + 16;
}

void counted_free(void* p) {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - 16;
    g_live.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool is_exchange_file(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".stp" || ext == ".step" || ext == ".ifc";
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

#ifdef QUILLMONT_HAVE_OCCT
double occt_read_seconds(const fs::path& p, int repeat) {
    double best = 1e300;
    for (int r = 0; r < repeat; ++r) {
        STEPControl_Reader reader;
        const auto start = Clock::now();
        reader.ReadFile(p.string().c_str());
        best = std::min(best, seconds_since(start));
    }
    return best;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    int repeat = 5;
    std::vector<fs::path> files;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--repeat" && a + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++a]));
        } else if (fs::is_directory(arg)) {
            for (const auto& e : fs::recursive_directory_iterator(arg)) {
                if (e.is_regular_file() && is_exchange_file(e.path())) files.push_back(e.path());
            }
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--repeat N] FILE|DIR...\n", argv[0]);
        return 2;
    }
    std::sort(files.begin(), files.end());
#ifdef QUILLMONT_HAVE_OCCT
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    std::printf("%-60s %10s %9s %9s %9s %8s\n", "file", "instances", "MB", "MB/s", "peak/size", "x OCCT");
#else
    std::printf("%-60s %10s %9s %9s %9s\n", "file", "instances", "MB", "MB/s", "peak/size");
#endif

    // Small files are dominated by the arena's fixed few kilobytes, so the worst ratio is taken
    // over files of at least 1 MB; the overall ratio sums the peaks of all files.
    double total_bytes = 0, total_seconds = 0, total_peak = 0, worst_large_peak = 0;
    [[maybe_unused]] double total_occt = 0;
    std::size_t total_instances = 0, failures = 0;
    for (const fs::path& path : files) {
        const std::string bytes = read_file(path);
        double best = 1e300;
        std::size_t instances = 0, peak = 0;
        bool ok = true;
        for (int r = 0; r < repeat && ok; ++r) {
            g_peak.store(g_live.load());
            const std::size_t base = g_live.load();
            const auto start = Clock::now();
            auto arena = quillmont::step::parse_step_bytes(bytes);
            best = std::min(best, seconds_since(start));
            peak = g_peak.load() - base;
            if (!arena) {
                std::printf("%-60s FAILED: %s\n", path.string().c_str(), quillmont::step::to_string(arena.error()).c_str());
                ok = false;
                ++failures;
            } else {
                instances = arena->instances.size();
            }
        }
        if (!ok) continue;
        const double mb = static_cast<double>(bytes.size()) / 1e6;
        const double ratio = bytes.empty() ? 0 : static_cast<double>(peak) / static_cast<double>(bytes.size());
        std::string name = path.string();
        if (name.size() > 60) name = "..." + name.substr(name.size() - 57);
        total_bytes += static_cast<double>(bytes.size());
        total_seconds += best;
        total_instances += instances;
        total_peak += static_cast<double>(peak);
        if (bytes.size() >= 1'000'000) worst_large_peak = std::max(worst_large_peak, ratio);
#ifdef QUILLMONT_HAVE_OCCT
        const double occt = occt_read_seconds(path, std::min(repeat, 2));
        total_occt += occt;
        std::printf("%-60s %10zu %9.3f %9.1f %9.2f %8.1f\n", name.c_str(), instances, mb, mb / best, ratio, occt / best);
#else
        std::printf("%-60s %10zu %9.3f %9.1f %9.2f\n", name.c_str(), instances, mb, mb / best, ratio);
#endif
        std::fflush(stdout);
    }
    std::printf("total: %zu files, %zu failed, %zu instances, %.3f MB in %.4f s: %.1f MB/s\n", files.size(), failures,
                total_instances, total_bytes / 1e6, total_seconds, total_bytes / 1e6 / total_seconds);
    std::printf("peak arena memory / file size: %.2f over all files, at most %.2f for files of 1 MB or more\n",
                total_peak / total_bytes, worst_large_peak);
#ifdef QUILLMONT_HAVE_OCCT
    std::printf("Open CASCADE ReadFile: %.4f s: %.1f MB/s, %.1fx slower\n", total_occt, total_bytes / 1e6 / total_occt,
                total_occt / total_seconds);
#endif
    return failures == 0 ? 0 : 1;
}
