#pragma once
// Profile segments as curves that are cheap to evaluate at a normalised parameter in [0, 1],
// and the closed-form meetings of the pairs that have them (line-line, line-arc, arc-arc).
// Every distance is judged against the caller's tolerance; parameters handed back are clamped.

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"

namespace quillmont::anvilcrest {

struct HitLine {
    Point2 start, end;
};
struct HitArc {
    Point2 centre;
    double radius = 0.0;
    double start_angle = 0.0;
    double sweep = 0.0;  // negative clockwise
};
// Control points are stored relative to `origin` (the segment's start), which keeps precision
// for splines far from (0, 0).
struct HitSpline {
    NurbsCurve curve;
    Point2 origin;
    double t0 = 0.0, t1 = 1.0;
};

struct HitCurve {
    std::variant<HitLine, HitArc, HitSpline> shape;
    std::uint64_t loop = 0;
    std::uint64_t segment = 0;
    Point2 min, max;
};

struct HitCandidate {
    struct Point {
        std::uint8_t touch = 0;
        double ta = 0.0, tb = 0.0;
    };
    struct Overlap {
        double ta0 = 0.0, ta1 = 0.0, tb0 = 0.0, tb1 = 0.0;
    };
    std::variant<Point, Overlap> kind;
};

struct HitSample {
    double t;
    Point2 point;
};

// The outer loop's curves, then each hole's. A spline that does not evaluate is an
// InvalidSegment error.
KernelResult<std::vector<HitCurve>> prepare_hit_curves(const Profile& profile);

Point2 hit_curve_point(const HitCurve& c, double t);
Point2 hit_curve_tangent(const HitCurve& c, double t);
double arc_point_param(const HitArc& arc, const Point2& p);
double hit_curve_closest_param(const HitCurve& c, const Point2& p);
std::vector<HitSample> hit_curve_samples(const HitCurve& c);
double refine_closest_param(const Point2& p, const HitCurve& c, double t);
bool hit_curve_near_end(const HitCurve& c, double t, double tol);
bool span_lies_on(const HitCurve& x, double a, double b, const HitCurve& y, double tol);

std::vector<HitCandidate> line_line_hits(const HitCurve& a, const HitCurve& b, double tol);
std::vector<HitCandidate> line_arc_hits(const HitCurve& line, const HitCurve& arc, double tol);
std::vector<HitCandidate> arc_arc_hits(const HitCurve& a, const HitCurve& b, double tol);
// Any pair that involves a spline: sampled chords, refined by Newton's method.
std::vector<HitCandidate> sampled_hits(const HitCurve& a, const HitCurve& b, double tol);

}  // namespace quillmont::anvilcrest
