/*
 * Evaluates curves of every kind and manages the boxes that let trimmed curves nest. Apart from
 * the kind code, each query first strips the trimmed wrappers with curve_basis and then branches
 * on the kind that is left, so a parameter is handed unchanged to the innermost curve. Sampled
 * curves share two helpers, one for the point at a parameter and one for the domain. Chains of
 * boxes are copied and released in loops, with CurveBoxAccess reaching the private pointer. The
 * only shared state is one constant fallback curve.
 */
#include "quillmont/curve.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

// curve_kind_code returns the variant index itself, so moving or inserting an alternative would
// silently change the codes. These checks stop the build when the count or one of the pinned
// positions shifts.
static_assert(std::variant_size_v<decltype(Curve::kind)> == 9);
static_assert(std::is_same_v<std::variant_alternative_t<0, decltype(Curve::kind)>, Curve::Line>);
static_assert(std::is_same_v<std::variant_alternative_t<5, decltype(Curve::kind)>, Curve::Nurbs>);
static_assert(
    std::is_same_v<std::variant_alternative_t<8, decltype(Curve::kind)>, Curve::Unsupported>);

// A function-local static, because curve_basis returns a reference that must outlive the call.
const Curve& missing_curve() {
    static const Curve curve{Curve::Unsupported{"missing curve"}};
    return curve;
}

// Scans for the first parameter not below t and interpolates from the pair before it. With
// parameters 0, 2, 4 and t = 3 it stops at i = 2 with sp = 2, so w = 0.5. At i = 0 the previous
// pair is the first pair itself, so any t up to the first parameter gives the first point.
Vec3 sampled_point(const Curve::Sampled& s, double t) {
    if (s.points.empty()) return {};
    const std::size_t n = std::min(s.points.size(), s.params.size());
    Vec3 p = s.points[0];
    double sp = s.params.empty() ? 0.0 : s.params[0];
    for (std::size_t i = 0; i < n; ++i) {
        const double pi = s.params[i];
        if (t <= pi) {
            const double step = pi - sp;
            // The step is zero at the first pair and between equal parameters; w = 0 then avoids a
            // division by zero.
            const double w = step > 0.0 ? (t - sp) / step : 0.0;
            return p + (s.points[i] - p) * w;
        }
        p = s.points[i];
        sp = pi;
    }
    return s.points.back();
}

// A single parameter, or ends that do not increase, cannot span a range and fall back to (0, 1).
std::pair<double, double> sampled_domain(const Curve::Sampled& s) {
    if (!s.params.empty() && s.params.front() < s.params.back()) {
        return {s.params.front(), s.params.back()};
    }
    return {0.0, 1.0};
}

}  // namespace

// The pointer inside a trimmed curve's box, for the chain walks below.
struct CurveBoxAccess {
    // std::get throws for any other kind, so callers must know that the curve is trimmed.
    static std::unique_ptr<Curve>& basis_of(Curve& curve) {
        return std::get<Curve::Trimmed>(curve.kind).basis.curve_;
    }

    // Takes a chain of trimmed curves apart link by link, so that no destructor recurses.
    static void release_chain(std::unique_ptr<Curve> curve) {
        while (curve) {
            std::unique_ptr<Curve> next;
            // The basis is moved out before the assignment below destroys this link. The link then
            // dies with an empty box, and its destructor has nothing left to descend into.
            if (std::holds_alternative<Curve::Trimmed>(curve->kind))
                next = std::move(basis_of(*curve));
            curve = std::move(next);
        }
    }
};

CurveBox::CurveBox(Curve curve) : curve_(std::make_unique<Curve>(std::move(curve))) {}

// Here target is the slot to fill next: each pass puts a trimmed link with an empty basis there
// and moves on to that basis. An empty box, alone or at the end of the chain, stays empty in the
// copy.
CurveBox::CurveBox(const CurveBox& other) {
    const Curve* source = other.get();
    std::unique_ptr<Curve>* target = &curve_;
    while (source != nullptr) {
        if (const auto* trimmed = std::get_if<Curve::Trimmed>(&source->kind)) {
            *target = std::make_unique<Curve>(Curve{Curve::Trimmed{trimmed->same_sense, {}}});
            target = &CurveBoxAccess::basis_of(**target);
            source = trimmed->basis.get();
        } else {
            // A curve that is not trimmed holds no box: its own copy does not recurse.
            *target = std::make_unique<Curve>(*source);
            break;
        }
    }
}

CurveBox& CurveBox::operator=(const CurveBox& other) {
    if (this != &other) {
        // The copy is complete before the swap, so an allocation that throws leaves this box
        // unchanged. The old chain leaves with the local copy.
        CurveBox copy(other);
        std::swap(curve_, copy.curve_);
    }
    return *this;
}

CurveBox& CurveBox::operator=(CurveBox&& other) noexcept {
    if (this != &other) {
        // The other box may sit inside the chain this one owns, as when a wrapper is replaced by
        // its own basis. Its curve is therefore taken before the old chain is released; releasing
        // first would destroy it.
        std::unique_ptr<Curve> old = std::move(curve_);
        curve_ = std::move(other.curve_);
        CurveBoxAccess::release_chain(std::move(old));
    }
    return *this;
}

// The member's default destruction would recurse once per nested wrapper; handing the chain over
// here keeps the stack flat.
CurveBox::~CurveBox() {
    CurveBoxAccess::release_chain(std::move(curve_));
}

std::uint8_t curve_kind_code(const Curve& curve) {
    return static_cast<std::uint8_t>(curve.kind.index());
}

// The result refers into the argument, or to the static fallback, so it must not be kept longer
// than the curve passed in.
const Curve& curve_basis(const Curve& curve) {
    const Curve* c = &curve;
    while (const auto* trimmed = std::get_if<Curve::Trimmed>(&c->kind)) {
        c = trimmed->basis.get();
        if (c == nullptr) return missing_curve();
    }
    return *c;
}

Vec3 curve_point(const Curve& curve, double t) {
    struct Visitor {
        double t;
        Vec3 operator()(const Curve::Line& c) const { return c.start + (c.end - c.start) * t; }
        Vec3 operator()(const Curve::Circle& c) const {
            const Frame& f = c.frame;
            return f.origin + f.x_axis * (c.radius * std::cos(t)) +
                   f.y_axis * (c.radius * std::sin(t));
        }
        Vec3 operator()(const Curve::Ellipse& c) const {
            const Frame& f = c.frame;
            return f.origin + f.x_axis * (c.a * std::cos(t)) + f.y_axis * (c.b * std::sin(t));
        }
        Vec3 operator()(const Curve::Parabola& c) const {
            const Frame& f = c.frame;
            const double fl = c.focal_length;
            return f.origin + f.x_axis * (fl * t * t) + f.y_axis * (2.0 * fl * t);
        }
        Vec3 operator()(const Curve::Hyperbola& c) const {
            const Frame& f = c.frame;
            return f.origin + f.x_axis * (c.a * std::cosh(t)) + f.y_axis * (c.b * std::sinh(t));
        }
        Vec3 operator()(const Curve::Nurbs& c) const { return nurbs_curve_point(c.curve, t); }
        Vec3 operator()(const Curve::Sampled& c) const { return sampled_point(c, t); }
        Vec3 operator()(const Curve::Trimmed&) const { return {}; }  // unwrapped before
        Vec3 operator()(const Curve::Unsupported&) const { return {}; }
    };
    return std::visit(Visitor{t}, curve_basis(curve).kind);
}

std::pair<double, double> curve_domain(const Curve& curve) {
    struct Visitor {
        std::pair<double, double> operator()(const Curve::Line&) const { return {0.0, 1.0}; }
        std::pair<double, double> operator()(const Curve::Circle& c) const { return {c.t0, c.t1}; }
        std::pair<double, double> operator()(const Curve::Ellipse& c) const { return {c.t0, c.t1}; }
        std::pair<double, double> operator()(const Curve::Parabola& c) const {
            return {c.t0, c.t1};
        }
        std::pair<double, double> operator()(const Curve::Hyperbola& c) const {
            return {c.t0, c.t1};
        }
        std::pair<double, double> operator()(const Curve::Nurbs& c) const {
            return nurbs_curve_domain(c.curve);
        }
        std::pair<double, double> operator()(const Curve::Sampled& c) const {
            return sampled_domain(c);
        }
        // Not reached, as curve_basis never returns a trimmed curve, but std::visit needs an
        // overload for every alternative.
        std::pair<double, double> operator()(const Curve::Trimmed&) const { return {0.0, 1.0}; }
        std::pair<double, double> operator()(const Curve::Unsupported&) const { return {0.0, 1.0}; }
    };
    return std::visit(Visitor{}, curve_basis(curve).kind);
}

bool curve_is_unbounded(const Curve& curve) {
    const Curve& basis = curve_basis(curve);
    return std::holds_alternative<Curve::Line>(basis.kind) ||
           std::holds_alternative<Curve::Parabola>(basis.kind) ||
           std::holds_alternative<Curve::Hyperbola>(basis.kind);
}

// Must choose the same parameters, in the same order, as the points of curve_polyline; a change to
// the selection in one belongs in the other.
std::vector<double> curve_polyline_params(const Curve& curve, double t0, double t1) {
    const Curve& basis = curve_basis(curve);
    if (std::holds_alternative<Curve::Line>(basis.kind) ||
        std::holds_alternative<Curve::Unsupported>(basis.kind)) {
        return {t0, t1};
    }
    if (const auto* s = std::get_if<Curve::Sampled>(&basis.kind)) {
        // The scan works on the ordered range and the result is turned round at the end.
        // Parameters 0, 1, 2, 3 asked from 2.5 to 0.5 collect 0.5, 1, 2, 2.5 and return 2.5, 2, 1,
        // 0.5.
        const double lo = min_num(t0, t1);
        const double hi = max_num(t0, t1);
        const std::size_t n = std::min(s->points.size(), s->params.size());
        std::vector<double> out{lo};
        for (std::size_t j = 0; j < n; ++j) {
            // Strict comparisons keep a stored parameter equal to an end from appearing twice.
            if (s->params[j] > lo && s->params[j] < hi) out.push_back(s->params[j]);
        }
        out.push_back(hi);
        if (t0 > t1) std::reverse(out.begin(), out.end());
        return out;
    }
    constexpr int kSteps = 16;
    std::vector<double> out;
    out.reserve(kSteps + 1);
    const double step = (t1 - t0) / kSteps;
    // Each value is computed from t0 instead of by repeated addition, so rounding does not build
    // up. A range running downwards has a negative step and needs no reversal.
    for (int i = 0; i <= kSteps; ++i) out.push_back(t0 + i * step);
    return out;
}

std::vector<Vec3> curve_polyline(const Curve& curve, double t0, double t1) {
    const Curve& basis = curve_basis(curve);
    if (const auto* s = std::get_if<Curve::Sampled>(&basis.kind)) {
        const double lo = min_num(t0, t1);
        const double hi = max_num(t0, t1);
        const std::size_t n = std::min(s->points.size(), s->params.size());
        std::vector<Vec3> out;
        out.push_back(sampled_point(*s, lo));
        for (std::size_t j = 0; j < n; ++j) {
            // The stored point is copied, not evaluated: where two points share a parameter,
            // sampled_point would return the first of them for both, and the jump would be lost.
            if (s->params[j] > lo && s->params[j] < hi) out.push_back(s->points[j]);
        }
        out.push_back(sampled_point(*s, hi));
        if (t0 > t1) std::reverse(out.begin(), out.end());
        return out;
    }
    std::vector<Vec3> out;
    // Evaluating the basis avoids walking the wrappers again for each sample.
    for (const double t : curve_polyline_params(curve, t0, t1)) out.push_back(curve_point(basis, t));
    return out;
}

// The frame origin cancels in a difference of two points, so the conic branches leave it out. Near
// 1e9 doubles lie about 1e-7 apart, and a shorter chord would vanish if both points were formed
// first.
Vec3 curve_chord(const Curve& curve, double ta, double tb) {
    struct Visitor {
        double ta;
        double tb;
        const Curve& basis;
        Vec3 operator()(const Curve::Line& c) const { return (c.end - c.start) * (tb - ta); }
        Vec3 operator()(const Curve::Circle& c) const {
            const Frame& f = c.frame;
            return (f.x_axis * (std::cos(tb) - std::cos(ta)) +
                    f.y_axis * (std::sin(tb) - std::sin(ta))) *
                   c.radius;
        }
        Vec3 operator()(const Curve::Ellipse& c) const {
            const Frame& f = c.frame;
            return f.x_axis * (c.a * (std::cos(tb) - std::cos(ta))) +
                   f.y_axis * (c.b * (std::sin(tb) - std::sin(ta)));
        }
        Vec3 operator()(const Curve::Parabola& c) const {
            const Frame& f = c.frame;
            const double fl = c.focal_length;
            return f.x_axis * (fl * (tb * tb - ta * ta)) + f.y_axis * (2.0 * fl * (tb - ta));
        }
        Vec3 operator()(const Curve::Hyperbola& c) const {
            const Frame& f = c.frame;
            return f.x_axis * (c.a * (std::cosh(tb) - std::cosh(ta))) +
                   f.y_axis * (c.b * (std::sinh(tb) - std::sinh(ta)));
        }
        Vec3 operator()(const Curve::Nurbs& c) const {
            // Both evaluations use the first pole as origin, so it cancels in the subtraction; a
            // curve without poles uses zero.
            const Vec3 origin = c.curve.poles.empty() ? Vec3{} : c.curve.poles.front();
            return nurbs_curve_point_rel(c.curve, tb, origin) -
                   nurbs_curve_point_rel(c.curve, ta, origin);
        }
        Vec3 operator()(const Curve::Sampled&) const { return points(); }
        Vec3 operator()(const Curve::Trimmed&) const { return points(); }
        Vec3 operator()(const Curve::Unsupported&) const { return points(); }
        // The other kinds subtract two evaluated points, which gives zero for an unsupported
        // curve.
        Vec3 points() const { return curve_point(basis, tb) - curve_point(basis, ta); }
    };
    const Curve& basis = curve_basis(curve);
    return std::visit(Visitor{ta, tb, basis}, basis.kind);
}

std::vector<double> curve_interior_knots(const Curve& curve) {
    const Curve& basis = curve_basis(curve);
    if (const auto* n = std::get_if<Curve::Nurbs>(&basis.kind)) {
        return nurbs_curve_interior_knots(n->curve);
    }
    std::vector<double> out;
    if (const auto* s = std::get_if<Curve::Sampled>(&basis.kind)) {
        const auto [d0, d1] = sampled_domain(*s);
        // The margin scales with the domain, so a parameter that differs from an end only by
        // rounding does not count as a break. For the domain 0 to 10 it is 1e-8. Repeated
        // parameters inside are all kept.
        const double margin = std::fabs(d1 - d0) * 1e-9;
        for (const double k : s->params) {
            if (d0 + margin < k && k < d1 - margin) out.push_back(k);
        }
    }
    return out;
}

std::optional<double> conic_param_of_point(const Curve& curve, const Vec3& p) {
    const Curve& basis = curve_basis(curve);
    if (const auto* c = std::get_if<Curve::Parabola>(&basis.kind)) {
        return dot(p - c->frame.origin, c->frame.y_axis) / (2.0 * c->focal_length);
    }
    if (const auto* c = std::get_if<Curve::Hyperbola>(&basis.kind)) {
        return std::asinh(dot(p - c->frame.origin, c->frame.y_axis) / c->b);
    }
    return std::nullopt;
}

}  // namespace quillmont
