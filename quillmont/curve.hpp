#pragma once
// Curve: the exact 3D curve of edges, trims (parameter-space curves with z = 0), profiles and
// node geometry. Nine kinds; the point at a parameter, the domain, a quick polyline, the chord
// between two parameters, the interior break parameters and the parameter of a point on a
// parabola or hyperbola.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

struct Curve;

// Owns one Curve with value semantics. Copying and destroying walk a chain of nested trimmed
// curves in a loop, so a chain of any depth (from a file) costs no stack. A moved-from or
// default box holds nothing; the operations read an empty box as an unsupported curve.
class CurveBox {
public:
    CurveBox() = default;
    explicit CurveBox(Curve curve);
    CurveBox(const CurveBox& other);
    CurveBox(CurveBox&& other) noexcept = default;
    CurveBox& operator=(const CurveBox& other);
    CurveBox& operator=(CurveBox&& other) noexcept;
    ~CurveBox();

    const Curve* get() const { return curve_.get(); }
    Curve* get() { return curve_.get(); }

private:
    friend struct CurveBoxAccess;
    std::unique_ptr<Curve> curve_;
};

struct Curve {
    // P(t) = start + t·(end − start); domain [0, 1].
    struct Line {
        Vec3 start;
        Vec3 end;
    };
    // P(t) = O + r·cos t·X + r·sin t·Y; domain [t0, t1] as stored (may run downwards).
    struct Circle {
        double radius = 0.0;
        double t0 = 0.0;
        double t1 = 0.0;
        Frame frame;
    };
    // P(t) = O + a·cos t·X + b·sin t·Y.
    struct Ellipse {
        double a = 0.0;
        double b = 0.0;
        double t0 = 0.0;
        double t1 = 0.0;
        Frame frame;
    };
    // P(t) = O + f·t²·X + 2f·t·Y.
    struct Parabola {
        double focal_length = 0.0;
        double t0 = 0.0;
        double t1 = 0.0;
        Frame frame;
    };
    // P(t) = O + a·cosh t·X + b·sinh t·Y.
    struct Hyperbola {
        double a = 0.0;
        double b = 0.0;
        double t0 = 0.0;
        double t1 = 0.0;
        Frame frame;
    };
    struct Nurbs {
        NurbsCurve curve;
    };
    // Piecewise linear through (params[i], points[i]) for the first min(#points, #params)
    // pairs; the last point is the value beyond the last parameter.
    struct Sampled {
        std::vector<Vec3> points;
        std::vector<double> params;
    };
    // same_sense is 1 when the curve runs with its basis; the operations here ignore it.
    struct Trimmed {
        std::uint8_t same_sense = 1;
        CurveBox basis;
    };
    // A kind of curve that a reader met and does not represent ("complex curve").
    struct Unsupported {
        std::string_view kind_text;
    };

    // The alternatives' indices are the kind codes 0 … 8.
    std::variant<Line, Circle, Ellipse, Parabola, Hyperbola, Nurbs, Sampled, Trimmed, Unsupported>
        kind;
};

// Kind code of a curve or surface that an optional slot does not hold.
inline constexpr std::uint8_t kAbsentKindCode = 255;

// 0 Line, 1 Circle, 2 Ellipse, 3 Parabola, 4 Hyperbola, 5 Nurbs, 6 Sampled, 7 Trimmed,
// 8 Unsupported.
std::uint8_t curve_kind_code(const Curve& curve);

// The innermost basis behind any number of Trimmed wrappers (the curve itself otherwise); an
// empty box gives an Unsupported curve.
const Curve& curve_basis(const Curve& curve);

// The point at any t: the analytic kinds extrapolate, Nurbs clamps, Sampled holds its ends,
// Unsupported is (0, 0, 0).
Vec3 curve_point(const Curve& curve, double t);

// The stored range of the analytic kinds (never reordered); Nurbs (knots[degree],
// knots[pole count]), (0, 0) when the knot list is too short; Sampled (first param, last
// param) when the first is smaller, else (0, 1); Line and Unsupported (0, 1).
std::pair<double, double> curve_domain(const Curve& curve);

// Lines, parabolas and hyperbolas (behind any trims): kinds whose stored range is nominal, the
// formula holding for every parameter a face or a swept surface may use.
bool curve_is_unbounded(const Curve& curve);

// Points from P(t0) to P(t1), in that order: the two ends for Line and Unsupported, the stored
// points in between for Sampled, 17 even samples for the other kinds.
std::vector<Vec3> curve_polyline(const Curve& curve, double t0, double t1);
// The parameters of those points, in the same order.
std::vector<double> curve_polyline_params(const Curve& curve, double t0, double t1);

// P(tb) − P(ta), computed per kind without forming far-away points where that loses precision.
Vec3 curve_chord(const Curve& curve, double ta, double tb);

// The break parameters strictly inside the domain (Nurbs knots, Sampled params); empty for
// the other kinds.
std::vector<double> curve_interior_knots(const Curve& curve);

// The parameter of p on a parabola or hyperbola from its component along the frame's y axis
// (p is not projected first); none for every other kind.
std::optional<double> conic_param_of_point(const Curve& curve, const Vec3& p);

}  // namespace quillmont
