// The 2D profile toolkit beside its peers, one row per input with our time, the peer's and the
// ratio (above 1: we are faster), all measured in one run:
// - the crossing test against the polygon clipper's simplification (which finds and resolves
//   self-crossings) of the same polygon, at 10^3 ... 10^5 edges; the time per edge shows the
//   growth;
// - profile_common of two polygons against the clipper's intersection of the same polygons;
// - profile_text of a paragraph against FreeType loading and decomposing the same glyphs.
// An argument ("crossing", "common" or "text") runs that group alone; a second one, "once", runs
// only our side of each row once, for instruction counts under callgrind.

#include <ft2build.h>
#include <clipper.hpp>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "best_time.hpp"
#include "quillmont-anvilcrest/profile/crossing.hpp"
#include "quillmont-anvilcrest/profile/profile_boolean.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/text/text_outline.hpp"
#include "quillmont-text/fallback_font.hpp"

namespace {

using namespace quillmont;
using namespace quillmont::anvilcrest;
using quillmont::text::fallback_font_bytes;

// A wavy circle of n vertices: simple, and two of them cross a handful of times.
std::vector<Point2> wavy_circle(std::size_t n, Point2 centre) {
    std::vector<Point2> out;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * kPi * static_cast<double>(i) / static_cast<double>(n);
        const double r = 1.0 + 0.05 * std::sin(7 * a);
        out.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    return out;
}

ClipperLib::Path clipper_path(const std::vector<Point2>& points) {
    ClipperLib::Path path;
    for (const Point2& p : points)
        path.push_back({static_cast<ClipperLib::cInt>(std::llround(p.x * 1e9)),
                        static_cast<ClipperLib::cInt>(std::llround(p.y * 1e9))});
    return path;
}

void row(const std::string& what, double ours, double theirs) {
    std::printf("%-44s %12.3f ms %12.3f ms %8.2f\n", what.c_str(), ours * 1e3, theirs * 1e3,
                theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
    const auto wanted = [&](std::string_view group) { return argc < 2 || group == argv[1]; };
    const bool once = argc >= 3 && std::string_view(argv[2]) == "once";
    const auto timed = [&](const std::vector<std::function<void()>>& calls, double budget) {
        if (!once) return bench::best_seconds_interleaved(calls, budget);
        calls[0]();
        return std::vector<double>{1.0, 1.0};
    };
    std::printf("%-44s %15s %15s %8s\n", "input", "ours", "clipper/FreeType", "ratio");
    for (const std::size_t n : {1000u, 10000u, 100000u}) {
        if (!wanted("crossing")) break;
        const auto points = wavy_circle(n, {0, 0});
        const Profile profile = profile_polygon(points);
        const ClipperLib::Path path = clipper_path(points);
        const auto times = timed({[&] { (void)find_profile_crossing(profile); },
                                  [&] {
                                      ClipperLib::Paths out;
                                      ClipperLib::SimplifyPolygon(path, out);
                                  }},
                                 n >= 100000 ? 2.0 : 0.5);
        row("crossing test, " + std::to_string(n) + " edges", times[0], times[1]);
        std::printf("%-44s %12.1f ns per edge\n", "", times[0] / static_cast<double>(n) * 1e9);
    }
    for (const std::size_t n : {1000u, 10000u, 100000u}) {
        if (!wanted("common")) break;
        const auto pa = wavy_circle(n, {0, 0});
        const auto pb = wavy_circle(n, {0.5, 0.2});
        const Profile a = profile_polygon(pa), b = profile_polygon(pb);
        const ClipperLib::Path ca = clipper_path(pa), cb = clipper_path(pb);
        std::size_t loops = 0;
        const auto times =
            timed({[&] { loops = profile_common(a, b, 1e-6).value().size(); },
                   [&] {
                       ClipperLib::Clipper clipper;
                       clipper.AddPath(ca, ClipperLib::ptSubject, true);
                       clipper.AddPath(cb, ClipperLib::ptClip, true);
                       ClipperLib::Paths out;
                       clipper.Execute(ClipperLib::ctIntersection, out, ClipperLib::pftEvenOdd,
                                       ClipperLib::pftEvenOdd);
                   }},
                  n >= 100000 ? 2.0 : 0.5);
        row("profile_common, 2 x " + std::to_string(n) + " edges", times[0], times[1]);
        if (loops != 1) std::printf("unexpected result: %zu loops\n", loops);
    }
    if (wanted("text")) {
        const std::string paragraph =
            "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs! "
            "Sphinx of black quartz, judge my vow; how vexingly quick daft zebras jump "
            "(1234567890).";
        const auto font = fallback_font_bytes();
        FT_Library library;
        FT_Init_FreeType(&library);
        FT_Face face;
        FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &face);
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector*, void* u) { return ++*static_cast<int*>(u), 0; };
        funcs.line_to = funcs.move_to;
        funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void* u) {
            return ++*static_cast<int*>(u), 0;
        };
        funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void* u) {
            return ++*static_cast<int*>(u), 0;
        };
        TextOptions options;
        options.font_bytes = std::vector<std::uint8_t>(font.begin(), font.end());
        const auto times =
            timed({[&] { (void)profile_text(paragraph, options).value(); },
                   [&] {
                       int commands = 0;
                       for (const char c : paragraph) {
                           FT_Load_Char(face, static_cast<unsigned char>(c),
                                        FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
                           FT_Outline_Decompose(&face->glyph->outline, &funcs, &commands);
                       }
                   }},
                  0.5);
        row("profile_text, " + std::to_string(paragraph.size()) + " characters", times[0],
            times[1]);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    return 0;
}
