// The kernel's booleans beside Open CASCADE's BRepAlgoAPI_Fuse, Cut and Common on the same exact
// inputs: each operand goes to Open CASCADE through the modelling library's BRep text, so both
// sides start from the same solids. Per row: the closed-form volume where there is one, the
// volume Open CASCADE measures on our result read back from its BRep text and on its own, their
// relative difference, BRepCheck_Analyzer's verdict on our text, face and edge counts side by
// side, the best times of both in turns in the same run with the ratio peer / ours (above 1: we
// are ahead), and the process's peak resident memory after the row. One core: run it under
// taskset.
//
//   boolean_occt_bench [case name filter]
//
// With QUILLMONT_BENCH_DUMP_DIR set, each row's result is also written there as BRep text, one
// file per case (spaces as '_'), so two builds' results can be compared byte for byte.

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "occt_check.hpp"
#include "quillmont-anvilcrest-abi/output.hpp"
#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-anvilcrest/boolean/boolean.hpp"
#include "quillmont-anvilcrest/boolean/facing.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-brep/manifold.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Result.hxx>
#include <BRepCheck_Status.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <Standard_Failure.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Shape.hxx>
#endif

using namespace quillmont;
using namespace quillmont::anvilcrest;
using boolean::BooleanOp;

namespace {

constexpr double kPi = std::numbers::pi;

TrimmedBrep at(KernelResult<TrimmedBrep> body, const Vec3& offset) {
    if (!body) return {};
    auto out = translate_solid(*body, offset);
    return out ? std::move(*out) : TrimmedBrep{};
}

TrimmedBrep turned(TrimmedBrep body, const Vec3& axis, double angle) {
    auto out = rotate_solid(body, Axis{{0, 0, 0}, axis}, angle);
    return out ? std::move(*out) : TrimmedBrep{};
}

struct Case {
    std::string name;
    BooleanOp op;
    TrimmedBrep a;
    TrimmedBrep b;
    double exact = NAN;
    double tol = 1e-3;
};

struct NullSink final : ProgressSink {
    void report(const StageProgress&) override {}
};

KernelResult<boolean::BooleanOutput> ours(const Case& c) {
    NullSink sink;
    auto state = boolean::boolean_hand_over(c.a, c.b, c.op, c.tol, sink);
    if (!state) return tl::unexpected(state.error());
    const boolean::BooleanControl control(sink, nullptr);
    return boolean::rebuild_boolean(**state, control);
}

// Plates with holes and bosses: many operands merged into one tool solid.
TrimmedBrep merged(const std::vector<TrimmedBrep>& parts) {
    TrimmedBrep out = trimmed_brep_clone(parts.front());
    for (std::size_t i = 1; i < parts.size(); ++i) append_solid(out, trimmed_brep_clone(parts[i]));
    return out;
}

std::vector<Case> cases() {
    std::vector<Case> rows;
    const double sphere = 4.0 / 3.0 * kPi;
    const double cap = kPi * 0.25 * (3.0 - 0.5) / 3.0;  // unit sphere cap of height 0.5
    const auto box = [](double x, double y, double z, const Vec3& c) {
        return at(build_cuboid(x, y, z), c);
    };
    const auto cyl = [](double r, double h, const Vec3& base) {
        return at(build_cylinder(r, h), base);
    };
    const auto ball = [](double r, const Vec3& c) { return at(build_sphere(r), c); };
    const auto ops = {std::pair{BooleanOp::Join, "join"}, std::pair{BooleanOp::Cut, "cut"},
                      std::pair{BooleanOp::Common, "common"}};
    for (const auto& [op, word] : ops) {
        const std::string w = word;
        rows.push_back(
            {"box " + w + " cylinder through", op, box(2, 2, 2, {}), cyl(0.5, 4, {0, 0, -2}),
             op == BooleanOp::Cut ? 8.0 - kPi * 0.5
                                  : (op == BooleanOp::Common ? kPi * 0.5 : 8.0 + kPi * 0.5)});
        rows.push_back({"spheres one apart " + w, op, ball(1, {}), ball(1, {1, 0, 0}),
                        op == BooleanOp::Cut
                            ? sphere - 2 * cap
                            : (op == BooleanOp::Common ? 2 * cap : 2 * sphere - 2 * cap)});
        rows.push_back({"boxes corner " + w, op, box(2, 2, 2, {}), box(2, 2, 2, {1, 1, 1}),
                        op == BooleanOp::Cut ? 7.0 : (op == BooleanOp::Common ? 1.0 : 15.0)});
        rows.push_back(
            {"box " + w + " cylinder boss", op, box(2, 2, 2, {}), cyl(0.5, 2, {0, 0, 0.5})});
        rows.push_back({"cylinders crossed " + w, op,
                        turned(cyl(0.5, 4, {0, 0, -2}), {1, 0, 0}, kPi / 2),
                        cyl(0.4, 4, {0, 0, -2})});
        rows.push_back({"coaxial cylinders " + w, op, cyl(1, 2, {}), cyl(0.5, 4, {0, 0, -1})});
        rows.push_back({"box " + w + " sphere corner", op, box(2, 2, 2, {}), ball(0.5, {1, 1, 1})});
        rows.push_back(
            {"torus " + w + " slab", op, at(build_torus(2, 0.5), {}), box(6, 6, 2, {0, 0, 1})});
        rows.push_back(
            {"cone " + w + " slab", op, at(build_cone(1, 2), {}), box(4, 4, 2, {0, 0, 2})});
        rows.push_back({"sphere " + w + " cylinder", op, ball(1, {}), cyl(0.3, 4, {0.2, 0, -2})});
        rows.push_back(
            {"boxes sharing a face " + w, op, box(2, 2, 2, {}), box(2, 2, 2, {1, 0.5, 0.5})});
        rows.push_back({"tangent spheres " + w, op, ball(1, {}), ball(0.5, {0.5, 0, 0})});
        rows.push_back(
            {"box " + w + " torus", op, box(2, 2, 1, {}), at(build_torus(1, 0.3), {0, 0, 0.5})});
        rows.push_back(
            {"cylinder " + w + " cone", op, cyl(1, 2, {}), at(build_cone(0.8, 3), {0, 0, -0.5})});
    }
    {
        std::vector<TrimmedBrep> holes;
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 10; ++j) holes.push_back(cyl(0.2, 2, {-4.5 + i, -4.5 + j, -1}));
        }
        rows.push_back({"plate with 100 holes", BooleanOp::Cut, box(10, 10, 0.5, {}), merged(holes),
                        50.0 - 100 * kPi * 0.04 * 0.5});
    }
    {
        std::vector<TrimmedBrep> bosses;
        for (int i = 0; i < 20; ++i) {
            for (int j = 0; j < 20; ++j) bosses.push_back(cyl(0.2, 1, {-9.5 + i, -9.5 + j, 0}));
        }
        rows.push_back({"20 x 20 bosses on a plate", BooleanOp::Join, box(20, 20, 0.5, {}),
                        merged(bosses), 200.0 + 400 * kPi * 0.04 * 0.75});
    }
    return rows;
}

// The result's BRep text into the dump folder, when one is named.
void dump_result(const std::string& name, const TrimmedBrep& body) {
    const char* dir = std::getenv("QUILLMONT_BENCH_DUMP_DIR");
    if (dir == nullptr) return;
    auto solid = solid_from_result(KernelResult<TrimmedBrep>(trimmed_brep_clone(body)), "bench");
    if (!solid) return;
    const auto text = abi_brep({&*solid});
    if (!text) return;
    std::string file = name;
    std::replace(file.begin(), file.end(), ' ', '_');
    if (FILE* f = std::fopen((std::string(dir) + "/" + file + ".brep").c_str(), "w")) {
        std::fwrite(text->data(), 1, text->size(), f);
        std::fclose(f);
    }
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

#ifdef QUILLMONT_HAVE_OCCT
TopoDS_Shape occt_read(const TrimmedBrep& body, std::string* why = nullptr) {
    auto solid = solid_from_result(KernelResult<TrimmedBrep>(trimmed_brep_clone(body)), "bench");
    if (!solid) return {};
    const auto text = abi_brep({&*solid});
    if (!text) {
        if (why) *why = "no BRep text";
        return {};
    }
    TopoDS_Shape shape;
    BRep_Builder builder;
    std::istringstream in(*text);
    BRepTools::Read(shape, in, builder);
    if (const char* dump = std::getenv("QUILLMONT_BENCH_DUMP"); dump != nullptr && why == nullptr) {
        if (FILE* f = std::fopen(dump, "w")) {
            std::fwrite(text->data(), 1, text->size(), f);
            std::fclose(f);
        }
    }
    return shape;
}

double occt_volume(const TopoDS_Shape& shape) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props);
    return props.Mass();
}

int count_of(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, kind, map);
    return map.Extent();
}

TopoDS_Shape occt_boolean(BooleanOp op, const TopoDS_Shape& a, const TopoDS_Shape& b) {
    switch (op) {
        case BooleanOp::Join:
            return BRepAlgoAPI_Fuse(a, b).Shape();
        case BooleanOp::Cut:
            return BRepAlgoAPI_Cut(a, b).Shape();
        default:
            return BRepAlgoAPI_Common(a, b).Shape();
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::string filter = argc > 1 ? argv[1] : "";
    std::printf("%-34s %11s %11s %11s %9s %5s %9s %9s %9s %9s %7s %8s\n", "case", "exact", "ours",
                "peer", "rel diff", "valid", "faces", "edges", "ours ms", "peer ms", "ratio",
                "peak MiB");
    for (const Case& c : cases()) {
        if (!filter.empty() && c.name.find(filter) == std::string::npos) continue;
        const auto result = ours(c);
        if (!result) {
            std::printf("%-34s ours failed: %s\n", c.name.c_str(),
                        kernel_error_display(result.error()).c_str());
            continue;
        }
        dump_result(c.name, result->solid);
        const ManifoldCounts counts = brep_manifold_counts(result->solid);
        std::vector<std::function<void()>> calls{[&] { (void)ours(c); }};
        double ours_volume = NAN;
        double peer_volume = NAN;
        bool valid = false;
        int peer_faces = -1;
        int peer_edges = -1;
#ifdef QUILLMONT_HAVE_OCCT
        TopoDS_Shape pa;
        TopoDS_Shape pb;
        try {
            const TopoDS_Shape mine = occt_read(result->solid);
            if (!mine.IsNull()) {
                valid = BRepCheck_Analyzer(mine).IsValid() == Standard_True;
                if (!valid)
                    std::printf("%-34s invalid:%s\n", c.name.c_str(),
                                quillmont::bench::invalid_causes(mine, true).c_str());
                ours_volume = occt_volume(mine);
            }
            std::string quiet;
            pa = occt_read(c.a, &quiet);
            pb = occt_read(c.b, &quiet);
            const TopoDS_Shape peer = occt_boolean(c.op, pa, pb);
            peer_volume = occt_volume(peer);
            peer_faces = count_of(peer, TopAbs_FACE);
            peer_edges = count_of(peer, TopAbs_EDGE);
            calls.push_back([&] { (void)occt_boolean(c.op, pa, pb); });
        } catch (const Standard_Failure& failure) {
            std::printf("%-34s Open CASCADE failed: %s\n", c.name.c_str(),
                        failure.GetMessageString());
        }
#endif
        const std::vector<double> best = quillmont::bench::best_seconds_interleaved(calls, 0.2);
        const double peer_ms = best.size() > 1 ? best[1] * 1e3 : NAN;
        const std::string faces = std::to_string(counts.faces) + "/" + std::to_string(peer_faces);
        const std::string edges = std::to_string(counts.edges) + "/" + std::to_string(peer_edges);
        std::printf("%-34s %11.6f %11.6f %11.6f %9.2e %5s %9s %9s %9.2f %9.2f %7.2f %8.1f\n",
                    c.name.c_str(), c.exact, ours_volume, peer_volume,
                    std::abs(ours_volume - peer_volume) / std::abs(peer_volume),
                    valid ? "yes" : "no", faces.c_str(), edges.c_str(), best[0] * 1e3, peer_ms,
                    peer_ms / (best[0] * 1e3), static_cast<double>(peak_kib()) / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
