// Point inversion on surfaces: projections per second of points near analytic and NURBS
// surfaces, unhinted (the plain projection) and hinted (the parameters of a neighbouring point,
// as edge refinement passes them). When Open CASCADE is available the same points are projected
// by GeomAPI_ProjectPointOnSurf (initialised once per surface, Perform per point) in the same
// run; the speed ratios and the accuracy of both (distance from the target to the returned
// surface point) are printed at the end. On a busy machine run it with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "quillmont/point_inversion.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/tests/reference_shapes.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <gp_Ax3.hxx>

#include "occt_nurbs.hpp"
#endif

namespace {

using quillmont::Frame;
using quillmont::NurbsSurface;
using quillmont::Point2;
using quillmont::Surface;
using quillmont::Vec3;

constexpr double kPi = std::numbers::pi;
constexpr int kPoints = 512;
constexpr double kConeAngle = 0.4;

using reference_shapes::frame;
using reference_shapes::rational_biquadratic;

std::vector<double> clamped_knots(std::size_t degree, std::size_t spans) {
    std::vector<double> k(degree + 1, 0.0);
    for (std::size_t i = 1; i < spans; ++i) {
        k.push_back(static_cast<double>(i) / static_cast<double>(spans));
    }
    k.insert(k.end(), degree + 1, 1.0);
    return k;
}

// A wavy bicubic patch, 10 x 9 poles over a 4 x 3 square.
NurbsSurface wavy_bicubic() {
    const std::vector<double> ku = clamped_knots(3, 7);
    const std::vector<double> kv = clamped_knots(3, 6);
    const std::size_t nu = ku.size() - 4;
    const std::size_t nv = kv.size() - 4;
    std::vector<Vec3> poles;
    for (std::size_t i = 0; i < nu; ++i) {
        for (std::size_t j = 0; j < nv; ++j) {
            const double x = 4.0 * static_cast<double>(i) / static_cast<double>(nu - 1);
            const double y = 3.0 * static_cast<double>(j) / static_cast<double>(nv - 1);
            poles.push_back({x, y, 0.4 * std::sin(1.3 * x) * std::cos(0.9 * y)});
        }
    }
    return quillmont::nurbs_surface_new(3, 3, nu, nv, std::move(poles), std::nullopt, ku, kv);
}

struct Case {
    std::string name;
    Surface surface;
    double u0, u1, v0, v1;  // where the targets lie
};

std::vector<Case> make_cases() {
    std::vector<Case> cases;
    cases.push_back({"analytic/cylinder", {Surface::Cylinder{frame(), 2.5}}, -3, 3, -1, 2});
    cases.push_back({"analytic/cone", {Surface::Cone{frame(), 1.2, kConeAngle}}, -3, 3, 0, 2});
    cases.push_back({"analytic/sphere", {Surface::Sphere{frame(), 1.7}}, -3, 3, -1.3, 1.3});
    cases.push_back({"analytic/torus", {Surface::Torus{frame(), 3.0, 0.8}}, -3, 3, -3, 3});
    cases.push_back({"nurbs/bicubic", {Surface::Nurbs{wavy_bicubic()}}, 0, 1, 0, 1});
    cases.push_back({"nurbs/rational", {Surface::Nurbs{rational_biquadratic()}}, 0, 1, 0, 1});
    return cases;
}

struct Targets {
    std::vector<Vec3> points;
    std::vector<Point2> hints;  // the parameters of the previous target's surface point
};

// Points scattered up to 0.05 off the surface along its normal, in a walk of small steps so
// that each target's predecessor makes a meaningful hint.
Targets make_targets(const Case& c) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Targets t;
    double fu = 0.1;
    double fv = 0.1;
    Point2 previous{c.u0 + fu * (c.u1 - c.u0), c.v0 + fv * (c.v1 - c.v0)};
    for (int k = 0; k < kPoints; ++k) {
        fu = std::clamp(fu + 0.04 * (unit(rng) - 0.3), 0.05, 0.95);
        fv = std::clamp(fv + 0.04 * (unit(rng) - 0.3), 0.05, 0.95);
        if (k % 64 == 0) {
            fu = 0.05 + 0.9 * unit(rng);
            fv = 0.05 + 0.9 * unit(rng);
        }
        const Point2 uv{c.u0 + fu * (c.u1 - c.u0), c.v0 + fv * (c.v1 - c.v0)};
        const Vec3 n = quillmont::surface_normal(c.surface, uv.x, uv.y);
        t.points.push_back(quillmont::surface_point(c.surface, uv.x, uv.y) +
                           n * (0.1 * (unit(rng) - 0.5)));
        t.hints.push_back(previous);
        previous = uv;
    }
    return t;
}

void ours_unhinted(benchmark::State& state, const Case& c) {
    const Targets t = make_targets(c);
    for (auto _ : state) {
        for (const Vec3& p : t.points) {
            benchmark::DoNotOptimize(quillmont::surface_uv_of_point_unhinted(c.surface, p));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void ours_hinted(benchmark::State& state, const Case& c) {
    const Targets t = make_targets(c);
    for (auto _ : state) {
        for (std::size_t k = 0; k < t.points.size(); ++k) {
            benchmark::DoNotOptimize(
                quillmont::surface_uv_of_point(c.surface, t.points[k], t.hints[k]));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

#ifdef QUILLMONT_HAVE_OCCT
gp_Ax3 occt_frame() {
    const Frame f = frame();
    return gp_Ax3(gp_Pnt(f.origin.x, f.origin.y, f.origin.z),
                  gp_Dir(f.z_axis.x, f.z_axis.y, f.z_axis.z),
                  gp_Dir(f.x_axis.x, f.x_axis.y, f.x_axis.z));
}

// The same surface, and the parameter box of its targets in Open CASCADE's parameters.
struct OcctCase {
    Handle(Geom_Surface) surface;
    double u0, u1, v0, v1;
};

OcctCase occt_case(const Case& c) {
    // The box is the targets' box with a margin, as a face's bounds would be.
    const double mu = 0.1 * (c.u1 - c.u0);
    const double mv = 0.1 * (c.v1 - c.v0);
    OcctCase o{nullptr, c.u0 - mu, c.u1 + mu, c.v0 - mv, c.v1 + mv};
    if (const auto* s = std::get_if<Surface::Cylinder>(&c.surface.kind)) {
        o.surface = new Geom_CylindricalSurface(occt_frame(), s->radius);
    } else if (const auto* s = std::get_if<Surface::Cone>(&c.surface.kind)) {
        o.surface = new Geom_ConicalSurface(occt_frame(), s->half_angle, s->radius);
        o.v0 /= std::cos(s->half_angle);
        o.v1 /= std::cos(s->half_angle);
    } else if (const auto* s = std::get_if<Surface::Sphere>(&c.surface.kind)) {
        o.surface = new Geom_SphericalSurface(occt_frame(), s->radius);
        o.v0 = std::max(o.v0, -kPi / 2);
        o.v1 = std::min(o.v1, kPi / 2);
    } else if (const auto* s = std::get_if<Surface::Torus>(&c.surface.kind)) {
        o.surface = new Geom_ToroidalSurface(occt_frame(), s->major_radius, s->minor_radius);
    } else if (const auto* s = std::get_if<Surface::Nurbs>(&c.surface.kind)) {
        o.surface = quillmont::bench::to_occt(s->surface, true);
        o.u0 = 0;
        o.u1 = 1;
        o.v0 = 0;
        o.v1 = 1;
    }
    return o;
}

void occt_project(benchmark::State& state, const Case& c) {
    const Targets t = make_targets(c);
    const OcctCase o = occt_case(c);
    GeomAPI_ProjectPointOnSurf projector;
    projector.Init(o.surface, o.u0, o.u1, o.v0, o.v1);
    for (auto _ : state) {
        for (const Vec3& p : t.points) {
            projector.Perform(gp_Pnt(p.x, p.y, p.z));
            if (projector.NbPoints() > 0) {
                double u = 0;
                double v = 0;
                projector.LowerDistanceParameters(u, v);
                benchmark::DoNotOptimize(u);
                benchmark::DoNotOptimize(v);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Distances from the targets to the returned surface points, ours (unhinted) and Open
// CASCADE's, per case.
struct Accuracy {
    double ours_max = 0;
    double occt_max = 0;
    double worst_excess = 0;  // the largest amount by which ours is farther than Open CASCADE's
    int worse = 0;            // targets where ours is farther by more than 1e-9
    int occt_missing = 0;     // targets where Open CASCADE returned no point
};

Accuracy measure(const Case& c) {
    const Targets t = make_targets(c);
    const OcctCase o = occt_case(c);
    GeomAPI_ProjectPointOnSurf projector;
    projector.Init(o.surface, o.u0, o.u1, o.v0, o.v1);
    Accuracy a;
    for (const Vec3& p : t.points) {
        const Point2 uv = quillmont::surface_uv_of_point_unhinted(c.surface, p);
        const double ours = quillmont::distance(quillmont::surface_point(c.surface, uv.x, uv.y), p);
        a.ours_max = std::max(a.ours_max, ours);
        projector.Perform(gp_Pnt(p.x, p.y, p.z));
        if (projector.NbPoints() == 0) {
            ++a.occt_missing;
            continue;
        }
        const double theirs = projector.LowerDistance();
        a.occt_max = std::max(a.occt_max, theirs);
        a.worst_excess = std::max(a.worst_excess, ours - theirs);
        if (ours > theirs + 1e-9) ++a.worse;
    }
    return a;
}
#endif

// Console output as usual, plus our speed over Open CASCADE's per case and the accuracy table.
class RatioReporter : public quillmont::bench::RateReporter {
public:
    void Finalize() override {
        RateReporter::Finalize();
        bool header = false;
        for_each_ratio("ours/unhinted/", {"occt/"},
                       [&](const std::string& rest, std::string_view, double ours, double theirs) {
                           if (!header) {
                               std::printf("\n%-22s %24s %9s\n", "case", "kproj/s ours / occt",
                                           "ratio");
                               header = true;
                           }
                           std::printf("%-22s %11.1f / %-11.1f %8.2fx\n", rest.c_str(), ours / 1e3,
                                       theirs / 1e3, ours / theirs);
                       });
    }
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = make_cases();
    return all;
}

void register_all() {
    for (const Case& c : cases()) {
        benchmark::RegisterBenchmark(("ours/unhinted/" + c.name).c_str(), ours_unhinted, c);
        benchmark::RegisterBenchmark(("ours/hinted/" + c.name).c_str(), ours_hinted, c);
#ifdef QUILLMONT_HAVE_OCCT
        benchmark::RegisterBenchmark(("occt/" + c.name).c_str(), occt_project, c);
#endif
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    RatioReporter reporter;
    if (!quillmont::bench::run_benchmarks(argc, argv, reporter)) return 1;
#ifdef QUILLMONT_HAVE_OCCT
    std::printf("\n%-22s %12s %12s %13s %7s %9s\n", "accuracy", "ours max", "occt max",
                "ours - occt", "worse", "occt none");
    for (const Case& c : cases()) {
        const Accuracy a = measure(c);
        std::printf("%-22s %12.3g %12.3g %13.3g %7d %9d\n", c.name.c_str(), a.ours_max, a.occt_max,
                    a.worst_excess, a.worse, a.occt_missing);
    }
#endif
    benchmark::Shutdown();
    return 0;
}
