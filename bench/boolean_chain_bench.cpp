// Chains of joins through the C interface, beside Open CASCADE's BRepAlgoAPI_Fuse doing the same:
// unit spheres 1.2 apart along a line, each joined to the result of the joins before it, so
// that every join meets only the last sphere of a growing body. Per row: the chain's length, our
// seconds in all and for its last join, the peer's, the ratio peer / ours (above 1: we are
// ahead), both volumes beside the closed form, and the last join's seconds by stage; then every
// join's seconds in order, and our result's BRep text read back by Open CASCADE: valid or the
// check's causes, its volume (BRepGProp) and faces, beside the peer's own faces. One core: run
// it under taskset.
//
//   boolean_chain_bench [sphere counts, default 5 10 20]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "quillmont_anvilcrest.h"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pnt.hxx>

#include <sstream>

#include "occt_check.hpp"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStep = 1.2;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// n unit balls 1.2 apart: each neighbour pair shares a lens, none reaches a second neighbour.
double chain_volume(int n) {
    const double pi = std::numbers::pi;
    const double ball = 4.0 / 3.0 * pi;
    const double h = 1.0 - 0.5 * kStep;  // each cap's height
    const double cap = pi * h * h * (3.0 - h) / 3.0;
    return n * ball - (n - 1) * 2 * cap;
}

double mesh_volume(QuillmontAnvilcrestSolid* s) {
    const QuillmontAnvilcrestMesh64 m = quillmont_anvilcrest_mesh64(s, 1e-4);
    double v = 0;
    for (uint32_t t = 0; t + 2 < m.index_count; t += 3) {
        const double* p = m.positions + 3 * m.indices[t];
        const double* q = m.positions + 3 * m.indices[t + 1];
        const double* r = m.positions + 3 * m.indices[t + 2];
        v += (p[0] * (q[1] * r[2] - q[2] * r[1]) + p[1] * (q[2] * r[0] - q[0] * r[2]) +
              p[2] * (q[0] * r[1] - q[1] * r[0])) /
             6;
    }
    return v;
}

// Seconds from each stage's first report to the next stage's, as the join reports them.
struct StageClock {
    std::vector<std::pair<std::string, Clock::time_point>> starts;
};

void on_progress(const char* phase, size_t, size_t, void* user) {
    auto* c = static_cast<StageClock*>(user);
    if (c->starts.empty() || c->starts.back().first != phase)
        c->starts.emplace_back(phase, Clock::now());
}

#ifdef QUILLMONT_HAVE_OCCT
int face_count(const TopoDS_Shape& shape) {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    return faces.Extent();
}

// Our solid's BRep text as Open CASCADE reads it: "valid" or the check's causes, the volume and
// the faces.
std::string read_back(const QuillmontAnvilcrestSolid* solid) {
    char* text = quillmont_anvilcrest_brep_text(&solid, 1);
    if (text == nullptr) return "no BRep text";
    std::istringstream in(text);
    quillmont_anvilcrest_string_free(text);
    TopoDS_Shape shape;
    BRep_Builder builder;
    BRepTools::Read(shape, in, builder);
    if (shape.IsNull()) return "unread";
    const std::string causes = quillmont::bench::invalid_causes(shape);
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props, 1e-9);
    char t[160];
    std::snprintf(t, sizeof t, "%s, volume %.9g, %d faces", causes.empty() ? "valid" : "invalid",
                  props.Mass(), face_count(shape));
    return std::string(t) + causes;
}
#endif

std::string stage_text(const StageClock& c, Clock::time_point end) {
    std::string out;
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
        const auto to = i + 1 < c.starts.size() ? c.starts[i + 1].second : end;
        char t[64];
        std::snprintf(t, sizeof t, " %s %.3f", c.starts[i].first.c_str(),
                      std::chrono::duration<double>(to - c.starts[i].second).count());
        out += t;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {5, 10, 20};
    std::printf("%-8s %10s %10s %10s %10s %8s %14s %14s %14s\n", "spheres", "ours s", "last s",
                "peer s", "peer last", "ratio", "exact", "ours", "peer");
    for (const int n : counts) {
        const auto start = Clock::now();
        QuillmontAnvilcrestSolid* acc = quillmont_anvilcrest_sphere(1.0);
        double last = 0;
        bool failed = false;
        StageClock stages;
        std::string stages_text;
        std::string joins_text;
        for (int i = 1; i < n && !failed; ++i) {
            QuillmontAnvilcrestSolid* ball = quillmont_anvilcrest_sphere(1.0);
            QuillmontAnvilcrestSolid* moved = quillmont_anvilcrest_translate(ball, kStep * i, 0, 0);
            quillmont_anvilcrest_solid_free(ball);
            stages = StageClock{};
            const auto t = Clock::now();
            QuillmontAnvilcrestSolid* next =
                quillmont_anvilcrest_join(acc, moved, 1e-3, on_progress, &stages);
            last = seconds_since(t);
            stages_text = stage_text(stages, Clock::now());
            char t_text[32];
            std::snprintf(t_text, sizeof t_text, " %.2f", last);
            joins_text += t_text;
            quillmont_anvilcrest_solid_free(moved);
            if (next == nullptr) {
                std::printf("%-8d join %d refused: %s\n", n, i, quillmont_anvilcrest_last_error());
                failed = true;
                break;
            }
            quillmont_anvilcrest_solid_free(acc);
            acc = next;
        }
        const double ours = seconds_since(start);
        const double ours_volume = failed ? NAN : mesh_volume(acc);
        std::string ours_read = "not read";
#ifdef QUILLMONT_HAVE_OCCT
        if (!failed) ours_read = read_back(acc);
#endif
        quillmont_anvilcrest_solid_free(acc);
        double peer = NAN, peer_last = NAN, peer_volume = NAN;
#ifdef QUILLMONT_HAVE_OCCT
        const auto p0 = Clock::now();
        TopoDS_Shape shape = BRepPrimAPI_MakeSphere(1.0).Shape();
        for (int i = 1; i < n; ++i) {
            const TopoDS_Shape ball = BRepPrimAPI_MakeSphere(gp_Pnt(kStep * i, 0, 0), 1.0).Shape();
            const auto t = Clock::now();
            shape = BRepAlgoAPI_Fuse(shape, ball).Shape();
            peer_last = seconds_since(t);
        }
        peer = seconds_since(p0);
        GProp_GProps props;
        BRepGProp::VolumeProperties(shape, props, 1e-9);
        peer_volume = props.Mass();
        const int peer_faces = face_count(shape);
#endif
        std::printf("%-8d %10.3f %10.3f %10.3f %10.3f %8.3f %14.9g %14.9g %14.9g\n", n, ours, last,
                    peer, peer_last, peer / ours, chain_volume(n), ours_volume, peer_volume);
        std::printf("         the last join by stage (s):%s\n", stages_text.c_str());
        std::printf("         every join (s):%s\n", joins_text.c_str());
#ifdef QUILLMONT_HAVE_OCCT
        std::printf("         ours read back: %s; the peer's: %d faces\n", ours_read.c_str(),
                    peer_faces);
#endif
        std::fflush(stdout);
    }
    return 0;
}
