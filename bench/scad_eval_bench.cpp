// OpenSCAD programs opened whole: read, run, built into solids and every solid's mesh handed
// out, each file in a child process so that its time and peak memory are its own; beside it,
// when `openscad` (2021.01) is on the PATH, the same file through `openscad -o x.stl`.
// Without files, the corpus's heavy examples (QUILLMONT_CORPUS_DIR, else ../shared/corpus).
//   scad_eval_bench [--repeat N] [FILE...]

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "quillmont-openscad/scene/reader.hpp"

namespace {

namespace fs = std::filesystem;
using quillmont::bench::ChildRun;
using quillmont::bench::have_openscad;
using quillmont::bench::in_child;
using quillmont::bench::openscad_in_child;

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
        const ChildRun ours = in_child(repeat, [&] {
            std::size_t t = 0;
            return open_all_meshes(file, t);
        });
        ChildRun theirs;
        if (peer) {
            const fs::path stl =
                fs::temp_directory_path() / ("scad-bench-" + std::to_string(getpid()) + ".stl");
            const fs::path absolute = fs::absolute(file);
            theirs = openscad_in_child(repeat, stl, absolute);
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
