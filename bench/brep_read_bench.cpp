// Reads the .brep files named on the command line and prints, per file, the bodies and faces
// that come out and the time of a whole read (text check, parse, bodies) on the calling thread
// alone and with the sections of large files on worker threads. With Open CASCADE's
// development packages it also times BRepTools::Read on the same bytes and prints the ratio
// of the one-thread reads.
//
//   brep_read_bench [--ours] [--budget S] FILE...
//
// Each file is read from memory; the timed reads take turns in slices until each has had at
// least S seconds (0.2 by default), and each one's least time is kept; --ours times this
// reader alone, for profiles.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/text_check.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS_Shape.hxx>
#endif

namespace {

using quillmont::bench::best_seconds_interleaved;

struct Outcome {
    bool ok = false;
    std::size_t bodies = 0;
    std::size_t faces = 0;
    std::string error;
};

Outcome read_bodies(const std::string& bytes, unsigned threads) {
    using namespace quillmont::brep_file;
    Outcome out;
    auto text = check_brep_text(bytes);
    if (!text) {
        out.error = text.error();
        return out;
    }
    BrepReadOptions options;
    options.threads = threads;
    auto document = parse_brep_document(*text, options);
    if (!document) {
        out.error = document.error();
        return out;
    }
    auto bodies = convert_body_nodes_taking_pcurves(*document);
    if (!bodies) {
        out.error = bodies.error();
        return out;
    }
    out.ok = true;
    out.bodies = bodies->bodies.size();
    for (const BodyNode& b : bodies->bodies) out.faces += b.body->faces.size();
    return out;
}

#ifdef QUILLMONT_HAVE_OCCT
// Swallows what the peer prints about files it refuses, which would break the table's rows.
struct Discard : std::streambuf {
    int overflow(int c) override { return c; }
};

bool occt_read(const std::string& bytes) {
    static Discard discard;
    std::istringstream in(bytes);
    TopoDS_Shape shape;
    BRep_Builder builder;
    std::streambuf* const out = std::cout.rdbuf(&discard);
    bool ok = true;
    try {
        BRepTools::Read(shape, in, builder);
    } catch (const Standard_Failure&) {
        ok = false;
    }
    std::cout.rdbuf(out);
    return ok && !shape.IsNull();
}
#endif

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool ours_only = false;
    double budget = 0.2;
    while (first < argc && std::string(argv[first]).starts_with("--")) {
        const std::string option = argv[first];
        if (option == "--ours") {
            ours_only = true;
        } else if (option == "--budget" && first + 1 < argc) {
            budget = std::atof(argv[++first]);
        } else {
            break;
        }
        ++first;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: %s [--ours] [--budget SECONDS] FILE.brep...\n", argv[0]);
        return 2;
    }
    double total_ours = 0.0;
    double total_threaded = 0.0;
    double total_occt = 0.0;
    std::printf("%-44s %7s %7s %11s %11s", "file", "bodies", "faces", "read ms", "threads ms");
#ifdef QUILLMONT_HAVE_OCCT
    std::printf(" %11s %7s", "occt ms", "ratio");
#endif
    std::printf("\n");
    for (int i = first; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        const Outcome outcome = read_bodies(bytes, 1);
        std::vector<std::function<void()>> calls = {[&] { (void)read_bodies(bytes, 1); }};
        if (!ours_only) {
            calls.push_back([&] { (void)read_bodies(bytes, 0); });
#ifdef QUILLMONT_HAVE_OCCT
            calls.push_back([&] { (void)occt_read(bytes); });
#endif
        }
        const std::vector<double> best = best_seconds_interleaved(calls, budget);
        const double ours = best[0];
        const double threaded = ours_only ? 0.0 : best[1];
        std::string name = argv[i];
        if (name.size() > 44) name = "..." + name.substr(name.size() - 41);
        std::printf("%-44s %7zu %7zu %11.3f %11.3f", name.c_str(), outcome.bodies, outcome.faces,
                    ours * 1e3, threaded * 1e3);
        total_ours += ours;
        total_threaded += threaded;
#ifdef QUILLMONT_HAVE_OCCT
        const double occt = ours_only ? 0.0 : best[2];
        total_occt += occt;
        std::printf(" %11.3f %7.2f", occt * 1e3, occt / ours);
#endif
        if (!outcome.ok) std::printf("  refused: %s", outcome.error.c_str());
        std::printf("\n");
    }
    std::printf("%-44s %7s %7s %11.3f %11.3f", "total", "", "", total_ours * 1e3,
                total_threaded * 1e3);
#ifdef QUILLMONT_HAVE_OCCT
    std::printf(" %11.3f %7.2f", total_occt * 1e3, total_occt / total_ours);
#endif
    std::printf("\n");
    return 0;
}
