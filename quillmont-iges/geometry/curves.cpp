/*
 * Turns curve entities into polylines, and those into straight cubic segments. CurveWalk visits an
 * entity, recursing through composites, and picks a reader by type; arcs, conics and model-space
 * splines pass through flatten, which adds samples where chords stray and then thins the result.
 * Input that cannot be read gives an empty result rather than an error. One budget, shared along
 * the recursion, bounds visits and points together. In model space matrices are applied on the way
 * out of the recursion; in parameter space they are ignored, and iges_curve_points_2d may add a
 * spline end that the walk left out.
 */
#include "quillmont-iges/geometry/curves.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>

#include "quillmont-iges/entity/entity_types.hpp"
#include "quillmont-iges/geometry/parameters.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/sampling.hpp"

namespace quillmont::iges {

namespace {

using namespace entity_type;

// A pass splits a chord at most once, so eight passes cut one starting chord into at most 2^8 =
// 256 pieces, however wild the curve.
constexpr int kRefinePasses = 8;

// Chords longer than the tolerance whose middle sample strays from them get it inserted.
template <typename Point>
std::vector<ParamSample> refine(std::vector<ParamSample> samples, const Point& point,
                                double tolerance) {
    for (int pass = 0; pass < kRefinePasses; ++pass) {
        std::vector<ParamSample> next;
        next.reserve(samples.size() * 2);
        bool inserted = false;
        for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
            next.push_back(samples[k]);
            const ParamSample& a = samples[k];
            const ParamSample& b = samples[k + 1];
            if (length(b.point - a.point) <= tolerance) continue;
            // The middle is taken in the parameter, so `point` must accept any value between two
            // neighbouring samples; the new sample keeps the list ordered by t.
            const double t = (a.t + b.t) * 0.5;
            const Vec3 p = point(t);
            if (length(p - (a.point + b.point) * 0.5) > tolerance) {
                next.push_back({t, p});
                inserted = true;
            }
        }
        // The loop above copies the start of each chord, so the last sample has to be added here;
        // the test keeps an empty list from reading back().
        if (!samples.empty()) next.push_back(samples.back());
        samples = std::move(next);
        // A pass that inserts nothing would find the same chords next time, so further passes
        // could not change the result.
        if (!inserted) break;
    }
    return samples;
}

// Refining has to come before thinning: the starting samples may be too coarse to show a bend, and
// simplify_sampled_curve can work only with the samples it is given.
template <typename Point>
std::vector<Vec3> flatten(std::vector<ParamSample> samples, const Point& point, double tolerance) {
    samples = refine(std::move(samples), point, tolerance);
    std::vector<Vec3> out;
    for (const ParamSample& s : simplify_sampled_curve(samples, tolerance)) out.push_back(s.point);
    return out;
}

// The list holds z, centre, start and end. The radius comes from the start point alone and the end
// gives just an angle, so an end at another distance from the centre is replaced by the point of
// the circle at its angle.
std::vector<Vec3> arc_points(std::span<const IgesValue> p, const IgesCurveSettings& settings) {
    const double zt = number_at(p, 0), x1 = number_at(p, 1), y1 = number_at(p, 2);
    const double dx = number_at(p, 3) - x1, dy = number_at(p, 4) - y1;
    const double r2 = dx * dx + dy * dy;
    // A start on the centre leaves no radius or angle to work with; the second test also catches
    // squares that overflow and NaN coordinates.
    if (r2 == 0.0 || !std::isfinite(r2)) return {};
    const double r = std::sqrt(r2);
    const double a0 = std::atan2(dy, dx);
    // atan2 stays within half a turn of zero, so the end is moved on by whole turns until it lies
    // past the start: the arc runs counterclockwise. Start (1, 0) and end (0, -1) about the origin
    // give a0 = 0 and a1 = -pi/2, raised to 3pi/2, three quarters of a turn. Equal angles give a
    // full circle.
    double a1 = std::atan2(number_at(p, 6) - y1, number_at(p, 5) - x1);
    while (a0 >= a1) a1 += 2.0 * std::numbers::pi;
    const double sweep = a1 - a0;
    const double turns = sweep / (2.0 * std::numbers::pi);
    const auto segments =
        static_cast<double>(std::max<std::uint64_t>(settings.segments_per_turn, 2));
    // With 16 segments per turn, three quarters of a turn gives 12. The floor of 2 keeps a middle
    // sample on the shortest arcs.
    const std::size_t n =
        std::max<std::size_t>(static_cast<std::size_t>(std::ceil(segments * turns)), 2);
    const auto point = [&](double a) {
        return Vec3{x1 + r * std::cos(a), y1 + r * std::sin(a), zt};
    };
    std::vector<ParamSample> samples;
    for (std::size_t j = 0; j < n; ++j) {
        const double a = a0 + static_cast<double>(j) / static_cast<double>(n) * sweep;
        samples.push_back({a, point(a)});
    }
    samples.push_back({a0 + sweep, point(a0 + sweep)});
    // The tolerance scales with the radius. For a full circle at 16 segments and 0.001, the chords
    // stray by 0.0192 r, then 0.0048 r, then 0.0012 r, so three passes insert and 128 chords reach
    // the thinning.
    return flatten(std::move(samples), point, settings.tolerance * r);
}

// Conics and splines: 2 x segments even samples over [t0, t1], refined and thinned against the
// tolerance relative to the diagonal of nine probes' box.
template <typename Point>
std::vector<Vec3> parametric_points(const Point& point, double t0, double t1,
                                    std::uint64_t segments, double relative) {
    // The box is measured before sampling because the tolerance depends on it: a diagonal of 50 at
    // 0.001 gives 0.05. Probes inside the range matter for closed curves, whose two ends alone
    // would give a diagonal of zero.
    Vec3 lo = point(t0), hi = lo;
    for (int i = 1; i <= 8; ++i) {
        const Vec3 q = point(t0 + i * (t1 - t0) / 8.0);
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
    // The floor keeps the tolerance above zero for a curve shrunk to a point, given a positive
    // `relative`.
    const double tolerance = relative * std::max(length(hi - lo), 1e-9);
    const std::size_t n = 2 * std::max<std::uint64_t>(segments, 2);
    std::vector<ParamSample> samples;
    for (std::size_t j = 0; j < n; ++j) {
        const double t = t0 + static_cast<double>(j) / static_cast<double>(n) * (t1 - t0);
        samples.push_back({t, point(t)});
    }
    // The end is evaluated at t1 itself, not at a value rebuilt by the division above, so rounding
    // cannot push it off the range.
    samples.push_back({t1, point(t1)});
    return flatten(std::move(samples), point, tolerance);
}

std::vector<Vec3> nurbs_points(const IgesEntity& e, const IgesCurveSettings& settings) {
    const std::optional<NurbsCurve> curve = iges_nurbs_curve(e);
    if (!curve) return {};
    // A spline is defined from knot `degree` to knot `poles`. With degree 3, 4 poles and knots 0 0
    // 0 0 1 1 1 1 these are entries 3 and 4, the range 0 to 1. iges_nurbs_curve builds poles +
    // degree + 1 knots, so both indices exist.
    const double t0 = curve->knots[curve->degree];
    const double t1 = curve->knots[curve->poles.size()];
    if (!(t0 <= t1)) return {};  // a reversed or NaN domain
    const auto point = [&](double t) { return nurbs_curve_point(*curve, t); };
    return parametric_points(point, t0, t1, settings.segments_per_turn, settings.tolerance);
}

// The hyperbola or parabola of a conic arc's coefficients, in the definition plane, on the
// branch through `start`; none for ellipses and degenerate coefficients.
std::optional<Curve> conic_curve(std::span<const IgesValue> p, std::uint32_t form,
                                 const Vec3& start) {
    // Coefficients of a x² + b xy + c y² + d x + e y + f = 0.
    const double a = number_at(p, 0), b = number_at(p, 1), c = number_at(p, 2);
    const double d = number_at(p, 3), e = number_at(p, 4), f = number_at(p, 5);
    // Turning the axes by theta removes the xy term. For xy alone (b = 1) theta is pi/4, and a1 =
    // 0.5, c1 = -0.5. With b zero the axes stay as they are, where atan2 could give a needless
    // quarter turn when a < c. A NaN b is let through so that a1 and c1 turn NaN and the checks
    // below refuse the curve.
    const double theta = b != 0.0 || std::isnan(b) ? std::atan2(b, a - c) / 2.0 : 0.0;
    const double cs = std::cos(theta), sn = std::sin(theta);
    const double a1 = a * cs * cs + b * cs * sn + c * sn * sn;
    const double c1 = a * sn * sn - b * cs * sn + c * cs * cs;
    const double d1 = d * cs + e * sn;
    const double e1 = e * cs - d * sn;
    // Rounding in the rotation leaves small remains where a coefficient should be zero, so zero is
    // judged against the largest coefficient, and never more tightly than 1e-12.
    const double eps = 1e-12 * std::max({1.0, std::abs(a), std::abs(b), std::abs(c), std::abs(d),
                                         std::abs(e), std::abs(f)});
    // (x', y') back into the definition plane.
    const auto rotate = [&](double x, double y) {
        return Vec3{x * cs - y * sn, x * sn + y * cs, 0};
    };
    // `x` must be a unit vector in the plane; the second axis is it turned a quarter
    // counterclockwise, which makes the frame right-handed.
    const auto frame_on = [](const Vec3& origin, const Vec3& x) {
        return Frame{origin, x, {-x.y, x.x, 0.0}, {0.0, 0.0, 1.0}};
    };
    if (form == 2) {
        // A hyperbola needs squared terms of opposite sign; the tests for near zero also guard the
        // divisions that find the centre.
        if (std::abs(a1) <= eps || std::abs(c1) <= eps || a1 * c1 > 0) return std::nullopt;
        // Completing the squares gives the centre and the constant k. For x² - y² - 2x - 3 = 0 the
        // centre is (1, 0) and k = 1 + 3 = 4, so alpha = 1/4, gamma = -1/4 and both semi-axes are
        // 2.
        const double x0 = -d1 / (2 * a1), y0 = -e1 / (2 * c1);
        const double k = a1 * x0 * x0 + c1 * y0 * y0 - f;
        // At k = 0 the equation describes two crossing lines. The negated comparison refuses NaN
        // as well.
        if (!(std::abs(k) > eps)) return std::nullopt;
        const double alpha = a1 / k, gamma = c1 / k;
        double sa = 0, sb = 0;
        Vec3 axis;
        // alpha and gamma have opposite signs here, so exactly one is positive: its axis passes
        // through the vertices, and the signs chosen keep every root's argument positive.
        if (alpha > 0) {
            sa = std::sqrt(1 / alpha), sb = std::sqrt(-1 / gamma), axis = rotate(1, 0);
        } else {
            sa = std::sqrt(1 / gamma), sb = std::sqrt(-1 / alpha), axis = rotate(0, 1);
        }
        const Vec3 centre = rotate(x0, y0);
        // The axis points from the centre into the branch the curve follows, so it is turned round
        // when the start lies on the other side. This must happen before frame_on derives the
        // second axis from it.
        if (dot(start - centre, axis) < 0) axis = axis * -1.0;
        // The range 0 to 1 is provisional; iges_conic_points replaces it once the parameters of
        // the ends are known.
        return Curve{Curve::Hyperbola{sa, sb, 0.0, 1.0, frame_on(centre, axis)}};
    }
    if (form == 3) {
        double pp = 0, l = 0, m = 0;
        bool squared_x = true;
        // A parabola has exactly one squared term in the turned axes. Both cases are brought to pp
        // s² + l s + m t + f = 0, with s the squared variable.
        if (std::abs(a1) > eps && std::abs(c1) <= eps) {
            pp = a1, l = d1, m = e1;
        } else if (std::abs(a1) <= eps && std::abs(c1) > eps) {
            pp = c1, l = e1, m = d1, squared_x = false;
        } else {
            return std::nullopt;
        }
        // Without a linear term in the other variable there is no parabola, and m is divided by
        // below.
        if (!(std::abs(m) > eps)) return std::nullopt;
        // The vertex is where the derivative in s vanishes. For x² - 4y = 0, pp = 1 and m = -4
        // give the vertex (0, 0), focal length 1 and sign +1, so it opens towards +y.
        const double v = -l / (2 * pp);
        const double w = -(f + l * v + pp * v * v) / m;
        const double focal = std::abs(m / pp) / 4;
        const double sign = -pp / m > 0 ? 1.0 : -1.0;
        const Vec3 vertex = squared_x ? rotate(v, w) : rotate(w, v);
        const Vec3 axis = squared_x ? rotate(0, sign) : rotate(sign, 0);
        return Curve{Curve::Parabola{focal, 0.0, 1.0, frame_on(vertex, axis)}};
    }
    return std::nullopt;
}

}  // namespace

std::vector<Vec3> iges_conic_points(const IgesEntity& entity, std::uint64_t segments,
                                    double tolerance) {
    // Entries 0 to 5 are the coefficients, 6 is z, then come start and end. The work is done at z
    // = 0 and the height is put back last, since conic_curve builds its frames in that plane.
    const auto p = entity.params();
    const Vec3 start{number_at(p, 7), number_at(p, 8), 0.0};
    const Vec3 end{number_at(p, 9), number_at(p, 10), 0.0};
    std::optional<Curve> curve = conic_curve(p, entity.form, start);
    if (!curve) return {};
    const std::optional<double> ts = conic_param_of_point(*curve, start);
    const std::optional<double> te = conic_param_of_point(*curve, end);
    if (!ts || !te) return {};
    // The parameters found are checked by evaluating them again, as a parameter alone does not
    // show that the point lies on the conic. The allowance is 1e-6 of the distance between the
    // ends, at least 1e-6: ends 50 apart may miss by 5e-5.
    const double near = 1e-6 * std::max(length(end - start), 1.0);
    if (!(length(curve_point(*curve, *ts) - start) <= near) ||
        !(length(curve_point(*curve, *te) - end) <= near))
        return {};
    // Sampling runs with a rising parameter even when the file's arc runs the other way; the
    // reversal after it restores the order from start to end.
    const double t0 = std::min(*ts, *te), t1 = std::max(*ts, *te);
    std::visit(
        [&](auto& k) {
            if constexpr (requires { k.t0; }) k.t0 = t0, k.t1 = t1;
        },
        curve->kind);
    const auto point = [&](double t) { return curve_point(*curve, t); };
    std::vector<Vec3> out = parametric_points(point, t0, t1, segments, tolerance);
    if (out.size() >= 2 && length(out.front() - start) > length(out.back() - start))
        std::reverse(out.begin(), out.end());
    const double zt = number_at(p, 6);
    for (Vec3& q : out) q.z = zt;
    return out;
}

std::vector<Point2> iges_copious_points(const IgesEntity& e) {
    const auto p = e.params();
    if (p.size() < 2) return {};
    const std::int64_t n = integer_at(p, 1).value_or(0);
    if (n <= 0) return {};
    // Pairs start at entry 3, past entry 2, and triples at entry 2. Form 11 reads at 3, 5, 7 and
    // form 12 at 2, 5, 8; the third number of a triple is dropped.
    const bool pairs = e.form % 10 == 1;
    const std::size_t first = pairs ? 3 : 2;
    const std::size_t stride = pairs ? 2 : 3;
    std::vector<Point2> out;
    // Tuples past the list's end are not there, whatever the count says.
    for (std::size_t i = 0; i < static_cast<std::uint64_t>(n) && first + stride * i < p.size();
         ++i) {
        const std::size_t at = first + stride * i;
        // A tuple that is cut short or holds something other than numbers is skipped by itself,
        // and the later ones are still read.
        if (at + 1 >= p.size() || !p[at].is_number() || !p[at + 1].is_number()) continue;
        out.push_back({p[at].number(), p[at + 1].number()});
    }
    return out;
}

namespace {

// Model space applies each entity's matrix; parameter space reads the plane curves as they
// stand, without transforms.
enum class CurveSpace { Model, Parameter };

// One walk serves one conversion: the budget runs down over its whole life. The file and settings
// are held by reference and must outlive it.
class CurveWalk {
public:
    CurveWalk(const IgesFile& file, const IgesCurveSettings& settings, std::size_t budget,
              CurveSpace space = CurveSpace::Model)
        : file_(file), settings_(settings), budget_(budget), space_(space) {}

    // `budget` must be the value given to the constructor, or the difference means nothing.
    std::size_t spent(std::size_t budget) const { return budget - budget_; }

    void append(const IgesEntity& e, std::vector<Vec3>& out) {
        // A visit costs one and so does each point: with 10 left, a line takes 1 + 2 and leaves 7.
        // Charging visits bounds composites that hold no points at all.
        if (budget_ == 0) return;
        --budget_;
        // Points are gathered in a list of their own so that this entity's matrix reaches them
        // alone, and not what earlier members already put in `out`.
        std::vector<Vec3> points;
        if (e.type == kComposite) {
            // A composite met again on its own path would recurse without end.
            if (std::find(path_.begin(), path_.end(), &e) != path_.end()) return;
            // The path holds just the composites being read now, so one used twice side by side is
            // read twice, while one that contains itself is stopped.
            path_.push_back(&e);
            composite(e, points);  // the members spend the budget
            path_.pop_back();
        } else {
            points = space_ == CurveSpace::Model ? own_points(e) : plane_points(e);
            if (points.size() > budget_) points.resize(budget_);
            budget_ -= points.size();
        }
        if (space_ == CurveSpace::Parameter) {
            out.insert(out.end(), points.begin(), points.end());
            return;
        }
        // Members have already applied their own matrices when they return, so a composite's
        // matrix comes on top of theirs, level by level.
        const Transform t = iges_entity_transform(file_, e.transform);
        for (const Vec3& p : points) out.push_back(transform_point(t, p));
    }

private:
    void composite(const IgesEntity& e, std::vector<Vec3>& out) {
        const auto p = e.params();
        const std::int64_t n = std::max<std::int64_t>(integer_at(p, 0).value_or(0), 0);
        // Members sit at entries 1 to n; the list's length limits a count that is too large, and a
        // member that cannot be resolved is passed over. Points are joined as they come, so a
        // joint shared by two members appears twice.
        for (std::size_t i = 1; i <= static_cast<std::uint64_t>(n) && i < p.size(); ++i) {
            if (const IgesEntity* member = resolve_at(file_, p, i)) append(*member, out);
            if (budget_ == 0) return;
        }
    }

    static std::vector<Vec3> flat(const std::vector<Point2>& points) {
        std::vector<Vec3> out;
        out.reserve(points.size());
        for (const Point2& q : points) out.push_back({q.x, q.y, 0.0});
        return out;
    }

    std::vector<Vec3> own_points(const IgesEntity& e) const {
        const auto p = e.params();
        switch (e.type) {
            case kLine:
                return {{number_at(p, 0), number_at(p, 1), number_at(p, 2)},
                        {number_at(p, 3), number_at(p, 4), number_at(p, 5)}};
            case kCircularArc:
                return arc_points(p, settings_);
            case kConic:
                return iges_conic_points(e, settings_.segments_per_turn, settings_.tolerance);
            case kCopious:
                return flat(iges_copious_points(e));
            case kNurbsCurve:
                return nurbs_points(e, settings_);
            default:
                return {};
        }
    }

    // Trimming curves: arcs are not read in the parameter plane, and splines are sampled
    // evenly without their end point.
    std::vector<Vec3> plane_points(const IgesEntity& e) const {
        const auto p = e.params();
        switch (e.type) {
            case kLine:
                return {{number_at(p, 0), number_at(p, 1), 0.0},
                        {number_at(p, 3), number_at(p, 4), 0.0}};
            case kConic: {
                std::vector<Vec3> out =
                    iges_conic_points(e, settings_.segments_per_turn, settings_.tolerance);
                for (Vec3& q : out) q.z = 0.0;
                return out;
            }
            case kCopious:
                return flat(iges_copious_points(e));
            case kNurbsCurve: {
                const std::optional<NurbsCurve> curve = iges_nurbs_curve(e);
                if (!curve) return {};
                const double t0 = curve->knots[curve->degree];
                const double t1 = curve->knots[curve->poles.size()];
                if (!(t0 <= t1)) return {};
                // With 16 segments this gives 32 points, the last at 31/32 of the range. These are
                // not refined, so the tolerance has no effect on splines here.
                const std::size_t n = 2 * std::max<std::uint64_t>(settings_.segments_per_turn, 2);
                std::vector<Vec3> out;
                out.reserve(n);
                for (std::size_t i = 0; i < n; ++i) {
                    const Vec3 q = nurbs_curve_point(
                        *curve, t0 + static_cast<double>(i) * (t1 - t0) / static_cast<double>(n));
                    out.push_back({q.x, q.y, 0.0});
                }
                return out;
            }
            default:
                return {};
        }
    }

    const IgesFile& file_;
    const IgesCurveSettings& settings_;
    std::vector<const IgesEntity*> path_;
    std::size_t budget_;
    CurveSpace space_;
};

}  // namespace

Transform iges_entity_transform(const IgesFile& file, std::optional<std::uint64_t> pointer) {
    Transform accumulated = Transform::identity();
    std::vector<std::uint64_t> visited;
    while (pointer) {
        // Pointers come from the file and may form a ring; the matrices gathered up to that point
        // still count.
        if (std::find(visited.begin(), visited.end(), *pointer) != visited.end()) break;
        visited.push_back(*pointer);
        const IgesEntity* m = file.find(*pointer);
        if (m == nullptr || m->type != kTransformationMatrix) break;
        const auto p = m->params();
        // The file's 3 x 4 matrix is stored by rows and each brace takes a column, so entries 3, 7
        // and 11 form the translation. The diagonal falls back to 1, which leans towards the
        // identity when entries are absent.
        const Transform matrix{{number_at(p, 0, 1.0), number_at(p, 4), number_at(p, 8)},
                               {number_at(p, 1), number_at(p, 5, 1.0), number_at(p, 9)},
                               {number_at(p, 2), number_at(p, 6), number_at(p, 10, 1.0)},
                               {number_at(p, 3), number_at(p, 7), number_at(p, 11)}};
        // The order of the arguments matters, as matrices do not commute: the entity's own matrix
        // goes in first and those it refers to are composed around it.
        accumulated = compose_transforms(matrix, accumulated);
        pointer = m->transform;
    }
    return accumulated;
}

// Entry 0 is the last pole's index, entry 1 the degree; entries 2 to 5 are not read. Knots,
// weights and poles follow from entry 6. With 3 and 3 there are 4 poles and 8 knots: weights start
// at 14, coordinates at 18, and the list needs 30 entries.
std::optional<NurbsCurve> iges_nurbs_curve(const IgesEntity& e) {
    const auto p = e.params();
    if (p.size() < 2) return std::nullopt;
    const std::optional<std::int64_t> k = integer_at(p, 0);
    const std::optional<std::int64_t> m = integer_at(p, 1);
    if (!k || !m || *m < 1 || *k < 0) return std::nullopt;
    // Counts from the file are checked against the list before anything is allocated: with
    // both below its length the sums below cannot overflow.
    if (static_cast<std::uint64_t>(*k) >= p.size() || static_cast<std::uint64_t>(*m) >= p.size())
        return std::nullopt;
    const std::size_t poles = static_cast<std::size_t>(*k) + 1;
    const std::size_t degree = static_cast<std::size_t>(*m);
    const std::size_t knots = poles + degree + 1;
    const std::size_t first = 6;
    if (first + knots + poles + 3 * poles > p.size()) return std::nullopt;
    // One entry that is not a number refuses the whole run, since leaving it out would shift the
    // values after it.
    const auto numbers = [&](std::size_t from,
                             std::size_t count) -> std::optional<std::vector<double>> {
        std::vector<double> out;
        out.reserve(count);
        for (std::size_t i = from; i < from + count; ++i) {
            if (!p[i].is_number()) return std::nullopt;
            out.push_back(p[i].number());
        }
        return out;
    };
    auto knot_values = numbers(first, knots);
    auto weights = numbers(first + knots, poles);
    const auto coordinates = numbers(first + knots + poles, 3 * poles);
    if (!knot_values || !weights || !coordinates) return std::nullopt;
    if (!iges_poles_in_range(*weights) || !iges_poles_in_range(*coordinates)) return std::nullopt;
    std::vector<Vec3> points;
    points.reserve(poles);
    for (std::size_t i = 0; i < poles; ++i)
        points.push_back(
            {(*coordinates)[3 * i], (*coordinates)[3 * i + 1], (*coordinates)[3 * i + 2]});
    NurbsCurve curve =
        nurbs_curve_new(degree, std::move(points), std::move(*weights), std::move(*knot_values));
    if (!nurbs_curve_is_valid(curve)) return std::nullopt;
    return curve;
}

std::vector<Vec3> iges_curve_points(const IgesFile& file, const IgesEntity& entity,
                                    const IgesCurveSettings& settings) {
    std::vector<Vec3> out;
    // A fresh budget for each call, so one costly curve does not shorten the next.
    CurveWalk(file, settings, kMaxCurvePoints).append(entity, out);
    return out;
}

namespace {

// The end of a spline in the parameter plane, or of a composite's last member; none for the
// kinds whose end the walk keeps. Composites nest at most 64 deep here.
std::optional<Point2> spline_end_2d(const IgesFile& file, const IgesEntity& e, int depth = 0) {
    if (e.type == kNurbsCurve) {
        const std::optional<NurbsCurve> curve = iges_nurbs_curve(e);
        if (!curve) return std::nullopt;
        // Evaluated at the end of the domain, the very parameter that plane_points stops short of.
        const Vec3 q = nurbs_curve_point(*curve, curve->knots[curve->poles.size()]);
        return Point2{q.x, q.y};
    }
    if (e.type != kComposite || depth >= 64) return std::nullopt;
    const auto p = e.params();
    const std::int64_t n = std::max<std::int64_t>(integer_at(p, 0).value_or(0), 0);
    // With members from entry 1, the count is also the last one's index; a count past the list
    // leaves the last member unknown.
    if (n < 1 || static_cast<std::uint64_t>(n) >= p.size()) return std::nullopt;
    const IgesEntity* last = resolve_at(file, p, static_cast<std::size_t>(n));
    return last != nullptr ? spline_end_2d(file, *last, depth + 1) : std::nullopt;
}

}  // namespace

std::vector<Point2> iges_curve_points_2d(const IgesFile& file, const IgesEntity& entity,
                                         std::uint64_t segments_per_turn, double tolerance) {
    const IgesCurveSettings settings{segments_per_turn, tolerance};
    std::vector<Vec3> points;
    CurveWalk(file, settings, kMaxCurvePoints, CurveSpace::Parameter).append(entity, points);
    std::vector<Point2> out;
    // One place more than the walk gave, for the spline end that may follow.
    out.reserve(points.size() + 1);
    for (const Vec3& q : points) out.push_back({q.x, q.y});
    // Splines leave their end to the member that follows; a boundary that does not come back
    // to its start keeps the last one's, so that the side closing it runs from the right point.
    if (out.size() >= 2)
        if (const auto end = spline_end_2d(file, entity))
            if (is_finite(*end) && length(*end - out.front()) > 1e-12 * (1.0 + length(out.front())))
                out.push_back(*end);
    return out;
}

std::vector<BezierSegment> iges_curve_beziers(const IgesFile& file, const IgesEntity& entity,
                                              const IgesCurveSettings& settings,
                                              std::size_t& budget) {
    const std::size_t allowed = std::min(budget, kMaxCurvePoints);
    std::vector<Vec3> points;
    CurveWalk walk(file, settings, allowed);
    walk.append(entity, points);
    // The visit is charged even when a curve gives no points, so a long run of unreadable curves
    // uses up the caller's budget too.
    budget -= walk.spent(allowed);
    std::vector<BezierSegment> out;
    // For an empty list size() - 1 would wrap to a huge number. Otherwise n points make n - 1
    // segments, and a single point makes none.
    out.reserve(points.empty() ? 0 : points.size() - 1);
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        out.push_back(straight_cubic(points[i], points[i + 1]));
    return out;
}

std::vector<BezierSegment> iges_curve_beziers(const IgesFile& file, const IgesEntity& entity,
                                              const IgesCurveSettings& settings) {
    std::size_t budget = kMaxCurvePoints;
    return iges_curve_beziers(file, entity, settings, budget);
}

}  // namespace quillmont::iges
