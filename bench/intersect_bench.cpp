// Surface intersection beside Open CASCADE's GeomAPI_IntSS on the pairs of the comparison
// fixture: time per pair for both, and the ratio. With --fixtures FILE it writes instead, per
// pair, the number of curves GeomAPI_IntSS returns and their total length (the expected values
// of the module's comparison test). On a busy machine run it with --benchmark_repetitions=5.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "quillmont-anvilcrest/intersect/surface_intersection.hpp"
#include "quillmont-anvilcrest/tests/comparison_pairs.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <GCPnts_AbscissaPoint.hxx>
#include <GeomAPI_IntSS.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Plane.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <gp_Ax3.hxx>

#include "occt_nurbs.hpp"
#endif

namespace {

using quillmont::Curve;
using quillmont::Frame;
using quillmont::Surface;
namespace cmp = quillmont::anvilcrest::comparison;

// Passed to intersect_surfaces as the extent for each pair. GeomAPI_IntSS gets no such limit here,
// so changing it alters the work on our side only.
constexpr double kExtent = 10.0;

#ifdef QUILLMONT_HAVE_OCCT
// gp_Ax3 takes the main direction before the X direction and derives Y from their cross product.
// The frame's own y_axis is not read, so only a right-handed frame comes through unchanged.
gp_Ax3 occt_frame(const Frame& f) {
    return gp_Ax3(gp_Pnt(f.origin.x, f.origin.y, f.origin.z),
                  gp_Dir(f.z_axis.x, f.z_axis.y, f.z_axis.z),
                  gp_Dir(f.x_axis.x, f.x_axis.y, f.x_axis.z));
}

// Tries the analytic kinds one by one and takes what remains as a NURBS. Any other kind makes the
// last std::get throw std::bad_variant_access, so a new kind in the fixture needs its own branch
// first.
Handle(Geom_Surface) occt_surface(const Surface& s) {
    if (const auto* p = std::get_if<Surface::Plane>(&s.kind))
        return new Geom_Plane(occt_frame(p->frame));
    if (const auto* c = std::get_if<Surface::Cylinder>(&s.kind)) {
        return new Geom_CylindricalSurface(occt_frame(c->frame), c->radius);
    }
    if (const auto* c = std::get_if<Surface::Cone>(&s.kind)) {
        // Open CASCADE wants the half angle, in radians, before the radius, which is measured in
        // the plane through the frame's origin.
        return new Geom_ConicalSurface(occt_frame(c->frame), c->half_angle, c->radius);
    }
    if (const auto* c = std::get_if<Surface::Sphere>(&s.kind)) {
        return new Geom_SphericalSurface(occt_frame(c->frame), c->radius);
    }
    if (const auto* t = std::get_if<Surface::Torus>(&s.kind)) {
        return new Geom_ToroidalSurface(occt_frame(t->frame), t->major_radius, t->minor_radius);
    }
    const auto& n = std::get<Surface::Nurbs>(s.kind).surface;
    return quillmont::bench::to_occt(n, false);
}

// The zero defaults are also what a failed intersection reports, so in the written table it looks
// the same as a pair that does not meet.
struct OcctResult {
    int curves = 0;
    int chains = 0;  // the curves joined where their ends meet
    double length = 0.0;
};

// GeomAPI_IntSS cuts a loop into pieces at seams and singular points: the number of
// connected runs of pieces is what compares with a tracer's whole curves.
int count_chains(const std::vector<std::pair<gp_Pnt, gp_Pnt>>& ends) {
    // A union-find over the pieces, each starting as its own root. Pieces A, B and C with A
    // touching B and B touching C end under one root and count as one chain, though A and C never
    // meet.
    std::vector<int> parent(ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i) parent[i] = static_cast<int>(i);
    // Follows parents up to the root and shortens the path on the way by pointing each visited
    // piece at its grandparent.
    const auto find = [&](int x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (std::size_t i = 0; i < ends.size(); ++i) {
        for (std::size_t j = i + 1; j < ends.size(); ++j) {
            const gp_Pnt pi[2] = {ends[i].first, ends[i].second};
            const gp_Pnt pj[2] = {ends[j].first, ends[j].second};
            bool touch = false;
            for (const gp_Pnt& x : pi) {
                // Any end of one piece may meet any end of the other, since neighbouring pieces
                // can run in opposite directions. The distance is fixed at 1e-5 and does not
                // follow the pair's tolerance.
                for (const gp_Pnt& y : pj) touch = touch || x.Distance(y) < 1e-5;
            }
            if (touch) parent[find(static_cast<int>(i))] = find(static_cast<int>(j));
        }
    }
    // One root is left per connected run, so counting the roots counts the chains. No pieces give
    // 0.
    int n = 0;
    for (std::size_t i = 0; i < ends.size(); ++i)
        n += find(static_cast<int>(i)) == static_cast<int>(i);
    return n;
}

OcctResult occt_intersect(const Handle(Geom_Surface) & a, const Handle(Geom_Surface) & b,
                          double tol) {
    GeomAPI_IntSS inter(a, b, tol);
    OcctResult r;
    if (!inter.IsDone()) return r;
    r.curves = inter.NbLines();
    std::vector<std::pair<gp_Pnt, gp_Pnt>> ends;
    // Open CASCADE numbers the lines from 1 to NbLines inclusive.
    for (int i = 1; i <= inter.NbLines(); ++i) {
        const Handle(Geom_Curve)& line = inter.Line(i);
        GeomAdaptor_Curve c(line);
        r.length += GCPnts_AbscissaPoint::Length(c, 1e-9);
        ends.emplace_back(line->Value(line->FirstParameter()), line->Value(line->LastParameter()));
    }
    r.chains = count_chains(ends);
    return r;
}

int write_fixtures(const char* path) {
    std::ofstream out(path);
    out << "# Written by bench/intersect_bench --fixtures (GeomAPI_IntSS at the pair's tolerance;\n"
           "# lengths by GCPnts_AbscissaPoint; chains: the curves joined where their ends meet)\n"
           "# pair\tcurves\tchains\ttotal length\n";
    for (const cmp::Pair& p : cmp::pairs()) {
        const OcctResult r = occt_intersect(occt_surface(p.a), occt_surface(p.b), p.tolerance);
        char line[256];
        std::snprintf(line, sizeof line, "%s\t%d\t%d\t%.9f\n", p.name.c_str(), r.curves, r.chains,
                      r.length);
        out << line;
    }
    // A path that cannot be opened leaves the stream failed: the loop still runs, its writes do
    // nothing, and the exit code is 1.
    return out ? 0 : 1;
}
#endif

class Reporter : public quillmont::bench::RateReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-30s %14s %14s %8s\n", "pair", "ours (pairs/s)", "occt (pairs/s)", "ratio");
        for_each_ratio("ours/", {"occt/"},
                       [](const std::string& rest, std::string_view, double ours, double theirs) {
                           // Both columns are rates, so a ratio above 1 means ours is faster: 2000
                           // against 500 pairs per second prints 4.00.
                           std::printf("%-30s %14.0f %14.0f %8.2f\n", rest.c_str(), ours, theirs,
                                       ours / theirs);
                       });
    }
};

void register_all() {
    for (const cmp::Pair& p : cmp::pairs()) {
        // The pair is captured by value because the benchmark runs after register_all has
        // returned. The name after the slash must equal the one given to the "occt/" entry, since
        // the reporter matches the two by it.
        benchmark::RegisterBenchmark(("ours/" + p.name).c_str(), [p](benchmark::State& state) {
            for (auto _ : state) {
                auto curves =
                    quillmont::anvilcrest::intersect_surfaces(p.a, p.b, {}, kExtent, p.tolerance);
                benchmark::DoNotOptimize(curves);
            }
            state.SetItemsProcessed(state.iterations());
        });
#ifdef QUILLMONT_HAVE_OCCT
        // Converted once, outside the timed loop, so the Open CASCADE figure holds the
        // intersection alone. The lambda's copies of the handles keep the surfaces alive until the
        // run.
        const Handle(Geom_Surface) a = occt_surface(p.a);
        const Handle(Geom_Surface) b = occt_surface(p.b);
        benchmark::RegisterBenchmark(("occt/" + p.name).c_str(),
                                     [a, b, p](benchmark::State& state) {
                                         for (auto _ : state) {
                                             GeomAPI_IntSS inter(a, b, p.tolerance);
                                             benchmark::DoNotOptimize(inter.NbLines());
                                         }
                                         state.SetItemsProcessed(state.iterations());
                                     });
#endif
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before the benchmark library sees the arguments. A build without Open CASCADE has no
    // reference to write, so it reports that and returns 1.
    if (argc == 3 && std::strcmp(argv[1], "--fixtures") == 0) {
#ifdef QUILLMONT_HAVE_OCCT
        return write_fixtures(argv[2]);
#else
        std::fprintf(stderr, "built without Open CASCADE\n");
        return 1;
#endif
    }
    register_all();
    Reporter reporter;
    return quillmont::bench::run_benchmarks(argc, argv, reporter) ? 0 : 1;
}
