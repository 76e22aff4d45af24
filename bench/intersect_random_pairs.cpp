// The intersection's robustness run over seeded random surface pairs (the test suite runs the
// first few hundred under the sanitizers): every pair must end, give finite curves from finite
// input and none from input with a planted NaN or infinity. Prints the count of pairs, the
// failures by index, the slowest pairs and the time by pair of kinds.
//   intersect_random_pairs [count (default 100000)] [first index (default 0)] [-v|-q]
//                          [lowest tolerance exponent (default -7)]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/intersect/surface_intersection.hpp"
#include "quillmont-anvilcrest/tests/random_pairs.hpp"

namespace {

using quillmont::Curve;
using quillmont::Surface;
namespace rp = quillmont::anvilcrest::random_pairs;

const char* kind_name(const Surface& s) {
    static const char* names[] = {"plane", "cylinder",   "cone",      "sphere", "torus",
                                  "nurbs", "revolution", "extrusion", "sum"};
    return names[s.kind.index()];
}

bool curves_finite(const std::vector<Curve>& curves) {
    for (const Curve& c : curves) {
        const auto [t0, t1] = quillmont::curve_domain(c);
        for (int k = 0; k <= 8; ++k) {
            if (!quillmont::is_finite(quillmont::curve_point(c, t0 + (t1 - t0) * k / 8)))
                return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const std::uint64_t first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
    // A third argument "-v" names each pair before it runs, to find one that does not end; a
    // fourth sets the exponent of the smallest tolerance (default −7, the test suite's −4).
    const bool verbose = argc > 3 && std::string(argv[3]) == "-v";
    const double lowest = argc > 4 ? std::strtod(argv[4], nullptr) : -7.0;
    struct Slow {
        double seconds;
        std::uint64_t index;
    };
    std::vector<Slow> slow;
    std::map<std::string, std::pair<double, std::uint64_t>> by_kind;
    std::uint64_t failures = 0, with_curves = 0, poisoned = 0;
    const auto start_all = std::chrono::steady_clock::now();
    for (std::uint64_t i = first; i < first + count; ++i) {
        const rp::Pair p = rp::make_pair(i, lowest);
        if (verbose) {
            std::printf("pair %llu: %s, %s, extent %g, tolerance %g\n",
                        static_cast<unsigned long long>(i), kind_name(p.a), kind_name(p.b),
                        p.extent, p.tolerance);
            std::fflush(stdout);
        }
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<Curve> curves =
            quillmont::anvilcrest::intersect_surfaces(p.a, p.b, {}, p.extent, p.tolerance);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const bool ok = p.poisoned ? curves.empty() : curves_finite(curves);
        if (!ok) {
            ++failures;
            std::printf("pair %llu (%s, %s): %s\n", static_cast<unsigned long long>(i),
                        kind_name(p.a), kind_name(p.b),
                        p.poisoned ? "curves from a poisoned pair" : "curve not finite");
        }
        poisoned += p.poisoned ? 1 : 0;
        with_curves += curves.empty() ? 0 : 1;
        auto& k = by_kind[std::string(kind_name(p.a)) + "/" + kind_name(p.b)];
        k.first += s;
        ++k.second;
        slow.push_back({s, i});
        if ((i - first + 1) % 1000 == 0) {
            std::printf("... %llu pairs, %llu failures\n",
                        static_cast<unsigned long long>(i - first + 1),
                        static_cast<unsigned long long>(failures));
            std::fflush(stdout);
        }
        if (s > 0.5) {
            std::printf("pair %llu (%s, %s): %.2f s, %zu curves\n",
                        static_cast<unsigned long long>(i), kind_name(p.a), kind_name(p.b), s,
                        curves.size());
            std::fflush(stdout);
        }
    }
    const double all =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_all).count();
    std::sort(slow.begin(), slow.end(),
              [](const Slow& a, const Slow& b) { return a.seconds > b.seconds; });
    std::printf(
        "%llu pairs in %.1f s: %llu with curves, %llu poisoned, %llu failures\n",
        static_cast<unsigned long long>(count), all, static_cast<unsigned long long>(with_curves),
        static_cast<unsigned long long>(poisoned), static_cast<unsigned long long>(failures));
    std::printf("slowest:");
    for (std::size_t i = 0; i < std::min<std::size_t>(10, slow.size()); ++i) {
        std::printf(" #%llu %.3fs", static_cast<unsigned long long>(slow[i].index),
                    slow[i].seconds);
    }
    std::printf("\n%-24s %10s %12s\n", "kinds", "pairs", "ms per pair");
    for (const auto& [name, k] : by_kind) {
        std::printf("%-24s %10llu %12.3f\n", name.c_str(),
                    static_cast<unsigned long long>(k.second),
                    1e3 * k.first / static_cast<double>(k.second));
    }
    return failures == 0 ? 0 : 1;
}
