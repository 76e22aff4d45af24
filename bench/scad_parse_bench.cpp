// OpenSCAD parsing: a generated polyhedron source of about 5 MB (100k points and 100k faces),
// and any .scad files given, each parsed into its syntax tree in a child process so that its
// peak memory is its own; beside it, when `openscad` (2021.01) is on the PATH, the same file
// through `openscad -o x.echo`, which parses and runs it without building geometry.
//   scad_parse_bench [--repeat N] [FILE...]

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
#include "quillmont-openscad/parser/parse_file.hpp"

namespace {

namespace fs = std::filesystem;
using quillmont::bench::ChildRun;
using quillmont::bench::have_openscad;
using quillmont::bench::in_child;
using quillmont::bench::openscad_in_child;

std::string polyhedron_source(int points) {
    std::string s = "polyhedron(points = [\n";
    for (int i = 0; i < points; ++i) {
        const double a = i * 0.001;
        char row[96];
        std::snprintf(row, sizeof row, "  [%.4f, %.4f, %.4f],\n", 10 * a, 20 - a * 3.5, a * a);
        s += row;
    }
    s += "], faces = [\n";
    for (int i = 0; i < points; ++i) {
        char row[64];
        std::snprintf(row, sizeof row, "  [%d, %d, %d],\n", i, (i + 1) % points, (i + 2) % points);
        s += row;
    }
    s += "]);\n";
    return s;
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
    const fs::path generated =
        fs::temp_directory_path() / ("scad-polyhedron-" + std::to_string(getpid()) + ".scad");
    std::ofstream(generated, std::ios::binary) << polyhedron_source(100000);
    files.insert(files.begin(), generated);
    const bool peer = have_openscad();
    std::printf("%-48s %8s %10s %10s %10s %10s %8s\n", "file", "MB", "ours s", "ours MB", "2021 s",
                "2021 MB", "x 2021");
    int failures = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        // Parent and child share the text's pages; the child's peak counts them, as openscad's
        // counts its own reading of the file.
        const ChildRun ours = in_child(
            repeat, [&] { return quillmont::openscad::parse_scad_file(text).has_value(); });
        ChildRun theirs;
        if (peer) {
            const fs::path echo =
                fs::temp_directory_path() / ("scad-bench-" + std::to_string(getpid()) + ".echo");
            theirs = openscad_in_child(repeat, echo, file);
            fs::remove(echo);
        }
        if (!ours.ok) ++failures;
        std::printf("%-48s %8.2f %10.3f %10.1f", file.filename().string().substr(0, 48).c_str(),
                    text.size() / 1e6, ours.seconds, ours.peak_mb);
        if (peer && theirs.ok) {
            std::printf(" %10.3f %10.1f %8.2f\n", theirs.seconds, theirs.peak_mb,
                        theirs.seconds / ours.seconds);
        } else {
            std::printf(" %10s %10s %8s\n", "-", "-", "-");
        }
    }
    fs::remove(generated);
    return failures == 0 ? 0 : 1;
}
