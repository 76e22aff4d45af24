// The kernel's booleans on the same operands at tolerances from 1e-3 down to 1e-7: per row and
// tolerance the time of one run, the volume Open CASCADE measures on our result read back from
// its BRep text against the closed form, BRepCheck_Analyzer's verdict, the time against the
// row's time at 1e-3, and the process's peak resident memory so far. A run past the time limit
// is cancelled through the boolean's cancel flag. One core: run it under taskset.
//
//   boolean_tolerance_sweep [case name filter]
//   QUILLMONT_SWEEP_LIMIT=60 boolean_tolerance_sweep ...   seconds before a run is cancelled

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boolean_cases.hpp"
#include "quillmont-anvilcrest-abi/output.hpp"
#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-anvilcrest/boolean/boolean.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/tests/closed_forms.hpp"
#include "quillmont-brep/manifold.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS_Shape.hxx>
#endif

using namespace quillmont;
using namespace quillmont::anvilcrest;
using boolean::BooleanOp;
using boolean_cases::at;
using boolean_cases::turned;

namespace {

constexpr double kPi = std::numbers::pi;

struct Case {
    std::string name;
    BooleanOp op;
    TrimmedBrep a;
    TrimmedBrep b;
    double exact = NAN;
};

struct NullSink final : ProgressSink {
    void report(const StageProgress&) override {}
};

// Sets the flag once `limit` seconds have passed, unless the run ended first.
class Watchdog {
public:
    Watchdog(std::atomic<std::uint8_t>& flag, double limit)
        : thread_([this, &flag, limit] {
              std::unique_lock lock(mutex_);
              if (!wake_.wait_for(lock, std::chrono::duration<double>(limit),
                                  [this] { return done_; }))
                  flag.store(1);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::jthread thread_;
};

std::vector<Case> cases() {
    const auto box = [](double x, double y, double z, const Vec3& c) {
        return at(build_cuboid(x, y, z), c);
    };
    const auto cyl = [](double r, double h, const Vec3& base) {
        return at(build_cylinder(r, h), base);
    };
    const auto ball = [](double r, const Vec3& c) { return at(build_sphere(r), c); };
    const double sphere = 4.0 / 3.0 * kPi;
    const double cap = kPi * 0.25 * (3.0 - 0.5) / 3.0;  // unit sphere cap of height 0.5
    std::vector<Case> rows;
    rows.push_back({"box cut bore", BooleanOp::Cut, box(2, 2, 2, {}), cyl(0.5, 4, {0, 0, -2}),
                    8.0 - kPi * 0.5});
    // A half ball of radius 0.8 taken out of the top face.
    rows.push_back({"box minus sphere", BooleanOp::Cut, box(2, 2, 2, {}), ball(0.8, {0, 0, 1}),
                    8.0 - 2.0 / 3.0 * kPi * 0.512});
    rows.push_back({"box join cylinder", BooleanOp::Join, box(2, 2, 2, {}), cyl(0.5, 4, {0, 0, -2}),
                    8.0 + kPi * 0.5});
    rows.push_back({"spheres one apart cut", BooleanOp::Cut, ball(1, {}), ball(1, {1, 0, 0}),
                    sphere - 2 * cap});
    // The smaller sphere touches the larger from inside at one point.
    rows.push_back({"tangent spheres common", BooleanOp::Common, ball(1, {}),
                    ball(0.5, {0.5, 0, 0}), sphere / 8});
    rows.push_back(
        {"boxes corner join", BooleanOp::Join, box(2, 2, 2, {}), box(2, 2, 2, {1, 1, 1}), 15.0});
    // The torus of radii 2 and 0.5 below z = 0 is half of 2 pi^2 R r^2.
    rows.push_back({"torus cut slab", BooleanOp::Cut, at(build_torus(2, 0.5), {}),
                    box(6, 6, 2, {0, 0, 1}), kPi * kPi * 2 * 0.25});
    rows.push_back({"cylinders crossed common", BooleanOp::Common,
                    turned(cyl(0.5, 4, {0, 0, -2}), {1, 0, 0}, kPi / 2), cyl(0.4, 4, {0, 0, -2}),
                    test::crossed_cylinders_volume()});
    {
        TrimmedBrep holes = cyl(0.2, 2, {-4.5, -4.5, -1});
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 10; ++j) {
                if (i != 0 || j != 0) append_solid(holes, cyl(0.2, 2, {-4.5 + i, -4.5 + j, -1}));
            }
        }
        rows.push_back({"plate with 100 holes", BooleanOp::Cut, box(10, 10, 0.5, {}),
                        std::move(holes), 50.0 - 100 * kPi * 0.04 * 0.5});
    }
    return rows;
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Open CASCADE's volume of our result and its shape check's verdict; NaN when it cannot read it.
std::pair<double, bool> peer_check(const TrimmedBrep& body) {
#ifdef QUILLMONT_HAVE_OCCT
    auto solid = solid_from_result(KernelResult<TrimmedBrep>(trimmed_brep_clone(body)), "sweep");
    if (!solid) return {NAN, false};
    const auto text = abi_brep({&*solid});
    if (!text) return {NAN, false};
    try {
        TopoDS_Shape shape;
        BRep_Builder builder;
        std::istringstream in(*text);
        BRepTools::Read(shape, in, builder);
        if (shape.IsNull()) return {NAN, false};
        GProp_GProps props;
        BRepGProp::VolumeProperties(shape, props, 1e-9);
        return {props.Mass(), BRepCheck_Analyzer(shape).IsValid() == Standard_True};
    } catch (const Standard_Failure&) {
        return {NAN, false};
    }
#else
    (void)body;
    return {NAN, false};
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::string filter = argc > 1 ? argv[1] : "";
    const char* limit_text = std::getenv("QUILLMONT_SWEEP_LIMIT");
    const double limit = limit_text != nullptr ? std::strtod(limit_text, nullptr) : 120.0;
    const double tolerances[] = {1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
    std::printf("%-26s %6s %10s %10s %9s %6s %7s %8s  %s\n", "case", "tol", "ours s", "volume",
                "rel err", "valid", "ratio", "peak MiB", "failure");
    for (const Case& c : cases()) {
        if (!filter.empty() && c.name.find(filter) == std::string::npos) continue;
        double first_seconds = NAN;
        for (const double tol : tolerances) {
            NullSink sink;
            std::atomic<std::uint8_t> cancel{0};
            const auto start = std::chrono::steady_clock::now();
            KernelResult<TrimmedBrep> result = [&] {
                Watchdog dog(cancel, limit);
                return boolean::run_boolean(c.a, c.b, c.op, tol, sink, &cancel);
            }();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (tol == tolerances[0]) first_seconds = seconds;
            const double ratio = seconds / first_seconds;
            const double peak = static_cast<double>(peak_kib()) / 1024.0;
            if (!result) {
                std::string why = kernel_error_display(result.error());
                if (why.size() > 90) why = why.substr(0, 90) + "...";
                std::printf("%-26s %6.0e %10.3f %10s %9s %6s %7.2f %8.1f  %s\n", c.name.c_str(),
                            tol, seconds, "-", "-", "-", ratio, peak, why.c_str());
                std::fflush(stdout);
                continue;
            }
            const auto [volume, valid] = peer_check(*result);
            const double rel = std::fabs(volume - c.exact) / c.exact;
            const bool closed = brep_manifold_counts(*result).open_edges == 0;
            std::printf("%-26s %6.0e %10.3f %10.7g %9.2e %6s %7.2f %8.1f  %s\n", c.name.c_str(),
                        tol, seconds, volume, rel, valid ? "yes" : "no", ratio, peak,
                        closed ? "" : "open edges");
            std::fflush(stdout);
        }
    }
    return 0;
}
