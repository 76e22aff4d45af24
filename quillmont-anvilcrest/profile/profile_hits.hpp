#pragma once
// Where two profiles meet: points where their boundaries cross or touch, and stretches where
// they run on top of each other, within a tolerance. The records here are those of every hit
// test of the kernel (a profile against a profile or against a solid).

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"

namespace quillmont::anvilcrest {

// A place on a profile: loop 0 is the outer loop, loop i + 1 hole i.
struct LoopPosition {
    std::uint64_t loop = 0;
    std::uint64_t segment = 0;
    double t = 0.0;
    friend bool operator==(const LoopPosition&, const LoopPosition&) = default;
};

struct HitTarget {
    struct OnProfile {
        LoopPosition at;
        friend bool operator==(const OnProfile&, const OnProfile&) = default;
    };
    struct OnSolid {
        std::uint32_t face = 0;
        double u = 0.0, v = 0.0;
        friend bool operator==(const OnSolid&, const OnSolid&) = default;
    };
    std::variant<OnProfile, OnSolid> kind;
    friend bool operator==(const HitTarget&, const HitTarget&) = default;
};

struct CurveHit {
    struct Point {
        HitTarget target;
        std::array<double, 3> point{};
        LoopPosition at;
        std::uint8_t touch = 0;  // 1: the curves touch here, 0: they cross
    };
    // On one segment of the first profile, from.t <= to.t.
    struct Overlap {
        HitTarget start_target;
        HitTarget end_target;
        std::array<double, 3> start{};
        std::array<double, 3> end{};
        LoopPosition from;
        LoopPosition to;
    };
    std::variant<Point, Overlap> kind;
};

struct HitPiece {
    std::vector<Segment> segments;
    LoopPosition from;
    LoopPosition to;
    Point2 start;
    std::uint8_t inside = 0;
};

struct HitsResult {
    std::vector<CurveHit> hits;
    std::vector<HitPiece> pieces;
};

// The hits of a against b, overlaps before points among equal places, sorted by a's position.
// Errors: DegenerateDimension for a tolerance that is not positive and finite, InvalidSegment
// for a spline segment that does not evaluate.
KernelResult<std::vector<CurveHit>> profile_hits(const Profile& a, const Profile& b,
                                                 double tolerance);

}  // namespace quillmont::anvilcrest
