#include "quillmont-anvilcrest/intersect/surface_tracer.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"
#include "quillmont-anvilcrest/intersect/surface_pair.hpp"
#include "quillmont/curve_beziers.hpp"

namespace quillmont::anvilcrest {

namespace {

constexpr double kUnrefined = std::numeric_limits<double>::infinity();
constexpr int kLines = 90;
constexpr int kIntervals = 96;
constexpr int kSeedHalvings = 60;
constexpr int kMaxSteps = 20000;
constexpr double kAbsorb = 16.0;
// What one call may spend over all its marches: refinements, and projection rounds within
// them. A march along surfaces that meet at a grazing angle, or whose projections are noisy
// (the swept kinds' inversion against a tolerance near its accuracy), crawls at a step its
// deviation test keeps tiny; the 20,000-step cap alone would let such a call run for minutes.
// A traced curve takes a few thousand refinements and ten thousand rounds; one through a
// point where the surfaces touch (Viviani's curve) over a hundred thousand rounds.
constexpr std::int64_t kRefineBudget = 12000;
constexpr std::int64_t kRoundBudget = 400000;

// No refinement starts once either is spent.
struct Budget {
    std::int64_t refinements = kRefineBudget;
    std::int64_t rounds = kRoundBudget;
    bool spent() const { return refinements <= 0 || rounds <= 0; }
};

struct Window {
    double u0, u1, v0, v1;
};

Window sampling_window(const Surface& s, const std::optional<std::pair<double, double>>& range,
                       double extent) {
    const SurfaceDomain d = surface_domain(s);
    Window w{d.u0, d.u1, d.v0, d.v1};
    if (std::holds_alternative<Surface::Cylinder>(s.kind) ||
        std::holds_alternative<Surface::Cone>(s.kind)) {
        if (range) {
            w.v0 = range->first;
            w.v1 = range->second;
        } else {
            w.v0 = -extent;
            w.v1 = extent;
        }
    }
    return w;
}

// Seeds on s where o's value changes sign along the parameter lines: u fixed on 90 lines with
// v running, then v fixed with u running; each sign change halved 60 times.
void find_seeds(const Surface& s, const ImplicitSurface& o, const Window& w,
                std::vector<Vec3>& seeds) {
    SurfacePoints points(s);
    for (int pass = 0; pass < 2; ++pass) {
        const bool fix_u = pass == 0;
        const double f0 = fix_u ? w.u0 : w.v0;
        const double f1 = fix_u ? w.u1 : w.v1;
        const double r0 = fix_u ? w.v0 : w.u0;
        const double r1 = fix_u ? w.v1 : w.u1;
        const auto at = [&](double fixed, double run) {
            return fix_u ? points(fixed, run) : points(run, fixed);
        };
        for (int i = 0; i < kLines; ++i) {
            const double fixed = f0 + static_cast<double>(i) * (f1 - f0) / kLines;
            double prev_t = r0;
            double prev_f = o.value(at(fixed, prev_t));
            for (int j = 1; j <= kIntervals; ++j) {
                const double t = r0 + static_cast<double>(j) * (r1 - r0) / kIntervals;
                const double f = o.value(at(fixed, t));
                if ((prev_f < 0.0) != (f < 0.0)) {
                    const bool prev_negative = prev_f < 0.0;
                    double lo = prev_t;
                    double hi = t;
                    for (int k = 0; k < kSeedHalvings; ++k) {
                        const double m = 0.5 * (lo + hi);
                        if ((o.value(at(fixed, m)) < 0.0) == prev_negative) {
                            lo = m;
                        } else {
                            hi = m;
                        }
                    }
                    seeds.push_back(at(fixed, 0.5 * (lo + hi)));
                }
                prev_t = t;
                prev_f = f;
            }
        }
    }
}

// hints: the parameters of a point near p, updated to those of the result.
std::optional<Vec3> refine_onto_both(const Surface& a, const Surface& b, Vec3 p, double tol,
                                     PairHints& hints, Budget& budget) {
    if (budget.spent()) return std::nullopt;
    int rounds = 0;
    const std::optional<Vec3> r = project_onto_both_surfaces(a, b, tol, p, rounds, hints);
    --budget.refinements;
    budget.rounds -= rounds;
    return r;
}

// Within 0.001 of a finite span of either end, in u or in v.
bool near_domain_edge(const Surface& s, const Point2& uv) {
    const SurfaceDomain d = surface_domain(s);
    const auto near_end = [](double x, double e0, double e1) {
        const double span = std::fabs(e1 - e0);
        if (!std::isfinite(span)) return false;
        return std::fabs(x - e0) <= 0.001 * span || std::fabs(x - e1) <= 0.001 * span;
    };
    return near_end(uv.x, d.u0, d.u1) || near_end(uv.y, d.v0, d.v1);
}

TraceOutcome::Kind stalled_outcome(const Surface& a, const Surface& b, const Vec3& p) {
    if (const auto uv = surface_params(a, p, std::nullopt); uv && near_domain_edge(a, *uv)) {
        return TraceOutcome::Kind::Boundary;
    }
    const auto uv = surface_params(b, p, std::nullopt);
    if (uv && near_domain_edge(b, *uv)) return TraceOutcome::Kind::Boundary;
    return TraceOutcome::Kind::Failed;
}

// The largest distance of the piece's quarter points from their refinement; a failed or NaN
// refinement counts as infinite, so it can never pass the deviation test.
double piece_deviation(const Surface& a, const Surface& b, const BezierSegment& piece, double tol,
                       const PairHints& near, Budget& budget) {
    double worst = 0.0;
    for (const double t : {0.25, 0.5, 0.75}) {
        const Vec3 x = eval_rational_cubic_bezier(piece, t);
        PairHints hints = near;
        const std::optional<Vec3> r = refine_onto_both(a, b, x, tol, hints, budget);
        const double d = r ? distance(x, *r) : kUnrefined;
        worst = std::isnan(d) ? kUnrefined : std::fmax(worst, d);
    }
    return worst;
}

// hints: the parameters of start on both surfaces (empty: none known).
TraceOutcome march(const Surface& a, const Surface& b, const Vec3& start, const Vec3& direction,
                   bool closable, double extent, double tolerance, PairHints hints,
                   Budget& budget) {
    const double t = tolerance;
    Vec3 p = start;
    Vec3 dir = direction;
    const Vec3 dir0 = direction;
    double h = 10.0 * std::sqrt(t);
    double travelled = 0.0;
    TraceOutcome out;
    for (int steps = 0; steps < kMaxSteps; ++steps) {
        // A branch that runs out of the model's reach (two cones whose nappes meet in a curve
        // that goes off to infinity) ends there as it would at a domain's edge.
        if (!(distance(p, start) <= 2.0 * extent)) {
            if (!is_finite(p) || out.pieces.empty()) return {};
            out.kind = TraceOutcome::Kind::Boundary;
            return out;
        }
        if (closable && travelled > 4.0 * h && distance(p, start) <= h && out.pieces.size() >= 3 &&
            dot(dir0, dir) > 0.5 && dot(start - p, dir) > 0.0) {
            const double l = distance(start, p);
            out.pieces.push_back(
                {{p, p + dir * (l / 3.0), start - dir0 * (l / 3.0), start}, {1.0, 1.0, 1.0, 1.0}});
            out.kind = TraceOutcome::Kind::Closed;
            return out;
        }
        BezierSegment piece;
        Vec3 q;
        PairHints q_hints;
        Vec3 tangent;
        double deviation = 0.0;
        double c = 0.0;
        for (;;) {
            if (!(h >= 0.001 * t)) {
                out.kind = stalled_outcome(a, b, p);
                if (out.kind == TraceOutcome::Kind::Failed) return {};
                return out;
            }
            PairHints at_q = hints;
            const std::optional<Vec3> refined =
                refine_onto_both(a, b, p + dir * h, t, at_q, budget);
            if (!refined) return {};
            q = *refined;
            const std::optional<Vec3> tq = surface_pair_tangent(a, b, q, at_q);
            if (!tq) return {};
            tangent = *tq;
            c = distance(q, p);
            if (dot(q - p, tangent) < 0.0) tangent = -tangent;
            piece = {{p, p + dir * (c / 3.0), q - tangent * (c / 3.0), q}, {1.0, 1.0, 1.0, 1.0}};
            deviation = piece_deviation(a, b, piece, t, at_q, budget);
            q_hints = at_q;
            if (deviation > 0.5 * t || c < 0.25 * h) {
                h *= 0.5;
                continue;
            }
            break;
        }
        out.pieces.push_back(piece);
        travelled += c;
        p = q;
        hints = q_hints;
        dir = tangent;
        if (deviation <= t / 16.0) h *= 1.5;
    }
    return {};
}

// Whether a seed lies within a distance of a traced curve, asked of its pieces (the joined
// curve has the same points): the box of a piece's poles holds the piece, so a seed farther
// than the distance from every box is not near, and the few pieces whose boxes are near are
// searched by samples and a golden-section refinement of the nearest.
class PieceBoxes {
public:
    explicit PieceBoxes(const std::vector<BezierSegment>& pieces) {
        boxes_.reserve(pieces.size());
        for (const BezierSegment& s : pieces) {
            Box b{s.poles[0], s.poles[0]};
            for (const Vec3& p : s.poles) {
                b.lo = {std::fmin(b.lo.x, p.x), std::fmin(b.lo.y, p.y), std::fmin(b.lo.z, p.z)};
                b.hi = {std::fmax(b.hi.x, p.x), std::fmax(b.hi.y, p.y), std::fmax(b.hi.z, p.z)};
            }
            boxes_.push_back(b);
        }
    }

    bool within(const std::vector<BezierSegment>& pieces, const Vec3& q, double limit) const {
        for (std::size_t k = 0; k < boxes_.size(); ++k) {
            if (box_distance(boxes_[k], q) > limit) continue;
            if (piece_distance(pieces[k], q) <= limit) return true;
        }
        return false;
    }

private:
    struct Box {
        Vec3 lo;
        Vec3 hi;
    };

    static double box_distance(const Box& b, const Vec3& q) {
        const auto gap = [](double x, double lo, double hi) {
            return x < lo ? lo - x : (x > hi ? x - hi : 0.0);
        };
        return length(
            Vec3{gap(q.x, b.lo.x, b.hi.x), gap(q.y, b.lo.y, b.hi.y), gap(q.z, b.lo.z, b.hi.z)});
    }

    static double piece_distance(const BezierSegment& s, const Vec3& q) {
        constexpr int kSamples = 16;
        int best = 0;
        double best_d = kUnrefined;
        for (int i = 0; i <= kSamples; ++i) {
            const double d = distance(q, eval_rational_cubic_bezier(s, double(i) / kSamples));
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        double lo = std::fmax(0.0, (best - 1.0) / kSamples);
        double hi = std::fmin(1.0, (best + 1.0) / kSamples);
        constexpr double kGolden = 0.6180339887498949;
        for (int it = 0; it < 40; ++it) {
            const double m1 = hi - kGolden * (hi - lo);
            const double m2 = lo + kGolden * (hi - lo);
            if (distance(q, eval_rational_cubic_bezier(s, m1)) <
                distance(q, eval_rational_cubic_bezier(s, m2))) {
                hi = m2;
            } else {
                lo = m1;
            }
        }
        return std::fmin(best_d, distance(q, eval_rational_cubic_bezier(s, 0.5 * (lo + hi))));
    }

    std::vector<Box> boxes_;
};

}  // namespace

TraceOutcome trace_intersection_branch(const Surface& a, const Surface& b, const Vec3& start,
                                       const Vec3& direction, bool closable, double extent,
                                       double tolerance) {
    Budget budget;
    return march(a, b, start, direction, closable, extent, tolerance, PairHints{}, budget);
}

std::vector<Curve> trace_surface_intersections(const Surface& a, const Surface& b,
                                               const AxialRanges& axial_ranges, double extent,
                                               double tolerance) {
    std::vector<Vec3> seeds;
    const Surface* sides[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const Surface& s = *sides[i];
        const std::optional<ImplicitSurface> o = seed_surface(*sides[1 - i]);
        if (!o) continue;
        find_seeds(s, *o, sampling_window(s, axial_ranges[i], extent), seeds);
    }

    std::vector<Curve> out;
    std::vector<std::uint8_t> used(seeds.size(), 0);
    Budget budget;
    for (std::size_t i = 0; i < seeds.size() && !budget.spent(); ++i) {
        if (used[i]) continue;
        used[i] = 1;
        PairHints hints;
        const std::optional<Vec3> p = refine_onto_both(a, b, seeds[i], tolerance, hints, budget);
        if (!p) continue;
        const std::optional<Vec3> tangent = surface_pair_tangent(a, b, *p, hints);
        if (!tangent) continue;
        TraceOutcome forward = march(a, b, *p, *tangent, true, extent, tolerance, hints, budget);
        std::optional<Curve> curve;
        std::vector<BezierSegment> pieces;
        if (forward.kind == TraceOutcome::Kind::Closed) {
            pieces = std::move(forward.pieces);
            curve = join_bezier_pieces(pieces);
        } else if (forward.kind == TraceOutcome::Kind::Boundary) {
            TraceOutcome backward =
                march(a, b, *p, -*tangent, false, extent, tolerance, hints, budget);
            if (backward.kind == TraceOutcome::Kind::Boundary) {
                pieces.reserve(backward.pieces.size() + forward.pieces.size());
                for (auto it = backward.pieces.rbegin(); it != backward.pieces.rend(); ++it) {
                    pieces.push_back(reversed_segment(*it));
                }
                pieces.insert(pieces.end(), forward.pieces.begin(), forward.pieces.end());
                curve = join_bezier_pieces(pieces);
            }
        }
        if (!curve) continue;
        const PieceBoxes boxes(pieces);
        for (std::size_t j = i + 1; j < seeds.size(); ++j) {
            if (!used[j] && boxes.within(pieces, seeds[j], kAbsorb * tolerance)) used[j] = 1;
        }
        out.push_back(std::move(*curve));
    }
    return out;
}

}  // namespace quillmont::anvilcrest
