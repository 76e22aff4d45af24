// OpenSCAD programs opened whole: read, run, built into solids and every solid's mesh handed
// out, each file in a child process so that its time and peak memory are its own; beside it,
// when `openscad` (2021.01) is on the PATH, the same file through `openscad -o x.stl`.
// Without files, the corpus's heavy examples (QUILLMONT_CORPUS_DIR, else ../shared/corpus).
//   scad_eval_bench [--repeat N] [FILE...]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillmont-openscad/scene/reader.hpp"

namespace {

namespace fs = std::filesystem;

struct Run {
    double seconds = 0;  // best of the repeats
    double peak_mb = 0;  // largest resident set of the child
    bool ok = false;
};

template <class F>
Run in_child(int repeat, F work) {
    Run r;
    r.seconds = 1e30;
    for (int k = 0; k < repeat; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) _exit(work() ? 0 : 1);
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        r.seconds = std::min(r.seconds, s);
        r.peak_mb = std::max(r.peak_mb, static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    return r;
}

bool open_all_meshes(const fs::path& file, std::size_t& triangles) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    auto scene = quillmont::openscad::import_openscad(
        bytes, quillmont::sibling_file_loader(file.parent_path().string()),
        quillmont::openscad::ScadImportOptions{});
    if (!scene) {
        std::fprintf(stderr, "%s: %s\n", file.string().c_str(),
                     quillmont::core_error_debug(scene.error()).c_str());
        return false;
    }
    for (std::uint64_t i = 0; i < scene->nodes.size(); ++i) {
        if (const quillmont::Mesh* m = scene->source->mesh(i)) triangles += m->indices.size() / 3;
    }
    return true;
}

bool have_openscad() {
    return std::system("command -v openscad > /dev/null 2>&1") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 3;
    std::vector<fs::path> files;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--repeat" && a + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++a]));
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.empty()) {
        const char* env = std::getenv("QUILLMONT_CORPUS_DIR");
        const fs::path corpus = fs::path(env ? env : "../shared/corpus") / "scad" / "examples";
        for (const char* f :
             {"Basics/CSG-modules.scad", "Old/example006.scad", "Old/example024.scad",
              "Advanced/children.scad", "Basics/rotate_extrude.scad"}) {
            files.push_back(corpus / f);
        }
    }
    const bool peer = have_openscad();
    std::printf("%-34s %10s %9s %10s %9s %10s %8s\n", "file", "triangles", "ours s", "ours MB",
                "2021 s", "2021 MB", "x 2021");
    int failures = 0;
    for (const fs::path& file : files) {
        std::size_t triangles = 0;
        open_all_meshes(file, triangles);  // once in the parent, for the count
        const Run ours = in_child(repeat, [&] {
            std::size_t t = 0;
            return open_all_meshes(file, t);
        });
        Run theirs;
        if (peer) {
            const fs::path stl =
                fs::temp_directory_path() / ("scad-bench-" + std::to_string(getpid()) + ".stl");
            const fs::path absolute = fs::absolute(file);
            theirs = in_child(repeat, [&] {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                setenv("QT_QPA_PLATFORM", "offscreen", 1);
                execlp("openscad", "openscad", "-o", stl.c_str(), absolute.c_str(),
                       static_cast<char*>(nullptr));
                return false;
            });
            fs::remove(stl);
        }
        if (!ours.ok) ++failures;
        std::printf("%-34s %10zu %9.3f %10.1f", file.filename().string().substr(0, 34).c_str(),
                    triangles, ours.seconds, ours.peak_mb);
        if (peer && theirs.ok) {
            std::printf(" %9.3f %10.1f %8.2f\n", theirs.seconds, theirs.peak_mb,
                        theirs.seconds / ours.seconds);
        } else {
            std::printf(" %9s %10s %8s\n", "-", "-", "-");
        }
    }
    return failures == 0 ? 0 : 1;
}
