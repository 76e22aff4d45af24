// Writes the bodies of the .brep files named on the command line as BRep text and prints, per
// file, the written megabytes per second; with Open CASCADE's development packages also those
// of BRepTools::Write of the shape BRepTools::Read makes of the same file, and the ratio. The
// bodies are made from the files' surface patches before timing; the timed part is the write
// from bodies to text (ours) and from shape to text (theirs), each into memory.
//
//   brep_write_bench [--out DIR --root ROOT] [--write-only] [--scene] FILE...
//
// With --out, each written document is also saved under DIR at the file's path relative to
// ROOT (for brep_write_interop); --write-only skips the timing. With --scene, the saved
// document is what a scene save writes: the file read as a scene and written whole, or the
// refusal printed in its words.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_scene.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep-file/text_check.hpp"
#include "quillmont-brep-file/write.hpp"
#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont-platform/files.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS_Shape.hxx>
#endif

int main(int argc, char** argv) {
    using namespace quillmont;
    using namespace quillmont::brep_file;
    double ours_total_bytes = 0.0, ours_total_s = 0.0, theirs_total_bytes = 0.0,
           theirs_total_s = 0.0;
    std::printf("%-48s %10s %10s %10s %10s %7s\n", "file", "ours MB", "ours MB/s", "occt MB",
                "occt MB/s", "ratio");
    std::string out_dir, root;
    int first = 1;
    bool write_only = false;
    bool scene_save = false;
    while (first < argc) {
        const std::string arg = argv[first];
        if (arg == "--write-only") {
            write_only = true;
            ++first;
        } else if (arg == "--scene") {
            scene_save = true;
            ++first;
        } else if (first + 1 < argc && (arg == "--out" || arg == "--root")) {
            (arg == "--out" ? out_dir : root) = argv[first + 1];
            first += 2;
        } else {
            break;
        }
    }
    for (int i = first; i < argc; ++i) {
        const auto bytes = platform::read_whole_file(argv[i]);
        if (!bytes) continue;
        const std::string raw(bytes->begin(), bytes->end());
        if (scene_save) {
            auto scene = import_brep_text(*bytes);
            if (!scene) continue;
            auto doc = write_brep_document(*scene);
            if (!doc) {
                std::printf("%s: %s\n", argv[i], brep_write_error_message(doc.error()).c_str());
                continue;
            }
            if (!out_dir.empty()) {
                const auto target =
                    std::filesystem::path(out_dir) / std::filesystem::relative(argv[i], root);
                std::filesystem::create_directories(target.parent_path());
                std::ofstream(target, std::ios::binary) << *doc;
            }
            if (write_only) continue;
        }
        auto text = check_brep_text(raw);
        if (!text) continue;
        auto document = parse_brep_document(*text);
        if (!document) continue;
        auto converted = convert_body_nodes(*document);
        if (!converted || converted->bodies.empty()) continue;
        std::vector<TrimmedBrep> sources;
        for (const BodyNode& node : converted->bodies) {
            const TrimmedBrep& body = *node.body;
            const double diag =
                body.bounds ? std::fmax(distance(body.bounds->min, body.bounds->max), 1e-9) : 1.0;
            auto patches = brep_to_gpu_patches(body, diag * 1e-3);
            if (!patches) continue;
            sources.push_back(body_from_patches(*patches));
        }
        if (sources.size() != converted->bodies.size()) continue;  // not every body has patches
        std::vector<PlacedBody> placed;
        // Each body where its node puts it, as a saved scene places it.
        for (std::size_t b = 0; b < sources.size(); ++b) {
            const std::size_t node = converted->bodies[b].node;
            placed.push_back(PlacedBody{&sources[b], converted->nodes[node].placement});
        }
        auto first_doc = merge_brep_shapes(placed);
        if (!first_doc) {
            std::printf("%s: %s\n", argv[i], brep_write_error_message(first_doc.error()).c_str());
            continue;
        }
        if (!out_dir.empty()) {
            const auto target =
                std::filesystem::path(out_dir) / std::filesystem::relative(argv[i], root);
            std::filesystem::create_directories(target.parent_path());
            std::ofstream(target, std::ios::binary) << *first_doc;
        }
        if (write_only) continue;
        std::size_t out_bytes = 0;
        bool ok = true;
        const double ours = bench::best_seconds([&] {
            auto doc = merge_brep_shapes(placed);
            ok = ok && doc.has_value();
            out_bytes = doc ? doc->size() : 0;
        });
        if (!ok || out_bytes == 0) continue;
        double theirs = 0.0;
        std::size_t their_bytes = 0;
#ifdef QUILLMONT_HAVE_OCCT
        try {
            TopoDS_Shape shape;
            BRep_Builder builder;
            std::istringstream in(raw);
            BRepTools::Read(shape, in, builder);
            if (!shape.IsNull()) {
                theirs = bench::best_seconds([&] {
                    std::ostringstream out;
                    BRepTools::Write(shape, out);
                    their_bytes = out.str().size();
                });
            }
        } catch (const Standard_Failure&) {
            theirs = 0.0;
        }
#endif
        const double mb = out_bytes / 1e6;
        const double their_mb = their_bytes / 1e6;
        ours_total_bytes += out_bytes;
        ours_total_s += ours;
        if (theirs > 0.0) {
            theirs_total_bytes += their_bytes;
            theirs_total_s += theirs;
        }
        const std::string name =
            std::string(argv[i]).substr(std::string(argv[i]).find_last_of('/') + 1);
        std::printf("%-48s %10.3f %10.1f %10.3f %10.1f %7.2f\n", name.c_str(), mb, mb / ours,
                    their_mb, theirs > 0.0 ? their_mb / theirs : 0.0,
                    theirs > 0.0 ? (mb / ours) / (their_mb / theirs) : 0.0);
    }
    if (ours_total_s > 0.0) {
        std::printf("%-48s %10.3f %10.1f %10.3f %10.1f %7.2f\n", "all", ours_total_bytes / 1e6,
                    ours_total_bytes / 1e6 / ours_total_s, theirs_total_bytes / 1e6,
                    theirs_total_s > 0.0 ? theirs_total_bytes / 1e6 / theirs_total_s : 0.0,
                    theirs_total_s > 0.0
                        ? (ours_total_bytes / ours_total_s) / (theirs_total_bytes / theirs_total_s)
                        : 0.0);
    }
    return 0;
}
