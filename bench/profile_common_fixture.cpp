// Writes the polygon clipper's common areas of the seeded random profile pairs that the profile
// boolean's test compares against (quillmont-anvilcrest/tests/data/profile_common_clipper.txt):
// both operands sampled within the test's sampling tolerance, intersected by the clipper with
// the even-odd rule, and the result's area and perimeter written per pair. Run it through
// scripts/profile-common-fixture; the clipper appears only here and in profile_bench.

#include <clipper.hpp>

#include <cmath>
#include <cstdio>

#include "quillmont-anvilcrest/tests/random_profiles.hpp"

namespace {

using namespace quillmont;
using namespace quillmont::anvilcrest;

// Coordinates stay within a few units: 2^40 keeps 12 digits and far from the clipper's range.
constexpr double kScale = 1099511627776.0;

ClipperLib::Paths sampled(const Profile& p) {
    ClipperLib::Paths out;
    const auto add = [&](const Profile& loop) {
        ClipperLib::Path path;
        for (const Point2& q :
             sample_loop_within(Profile{loop.segments, {}, loop.start}, random_profiles::kSampling))
            path.push_back({static_cast<ClipperLib::cInt>(std::llround(q.x * kScale)),
                            static_cast<ClipperLib::cInt>(std::llround(q.y * kScale))});
        out.push_back(std::move(path));
    };
    add(p);
    for (const Profile& h : p.holes) add(h);
    return out;
}

}  // namespace

int main() {
    std::printf("# pair, common area, perimeter of the clipper's result (sampling %g)\n",
                random_profiles::kSampling);
    for (int i = 0; i < random_profiles::kPairs; ++i) {
        const auto pair = random_profiles::random_pair(i);
        ClipperLib::Clipper clipper;
        clipper.AddPaths(sampled(pair.a), ClipperLib::ptSubject, true);
        clipper.AddPaths(sampled(pair.b), ClipperLib::ptClip, true);
        ClipperLib::Paths result;
        clipper.Execute(ClipperLib::ctIntersection, result, ClipperLib::pftEvenOdd,
                        ClipperLib::pftEvenOdd);
        double area = 0.0, perimeter = 0.0;
        for (const auto& path : result) {
            area += ClipperLib::Area(path) / (kScale * kScale);
            for (std::size_t k = 0; k < path.size(); ++k) {
                const auto& a = path[k];
                const auto& b = path[(k + 1) % path.size()];
                perimeter +=
                    std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y)) /
                    kScale;
            }
        }
        std::printf("%d %.17g %.17g\n", i, area, perimeter);
    }
    return 0;
}
