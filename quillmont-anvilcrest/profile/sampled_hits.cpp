// Meetings of two hit curves when one of them is a spline: both are sampled into chords, a tree
// over the second curve's chords finds the chords that come near, Newton's method on the two
// parameters refines each near pair, and stretches where the curves run together are walked
// out once and reported as overlaps.

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-anvilcrest/profile/hit_curves.hpp"

namespace quillmont::anvilcrest {

namespace {

struct ChordBox {
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

ChordBox chord_box(const Point2& a, const Point2& b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
}
ChordBox unite(const ChordBox& a, const ChordBox& b) {
    return {std::fmin(a.min_x, b.min_x), std::fmin(a.min_y, b.min_y), std::fmax(a.max_x, b.max_x),
            std::fmax(a.max_y, b.max_y)};
}

// An implicit binary tree: node k over samples [lo, hi] has children 2k and 2k + 1.
class ChordTree {
public:
    explicit ChordTree(const std::vector<HitSample>& samples) : samples_(samples) {
        if (samples.size() >= 2) {
            // n samples make n - 1 chords, one leaf each; four slots per chord cover the deepest
            // node index. With fewer than two samples there is no tree, and queries return
            // nothing.
            boxes_.assign(4 * (samples.size() - 1), ChordBox{});
            build(1, 0, samples.size() - 1);
        }
    }
    void query(const ChordBox& box, std::vector<std::size_t>& out) const {
        out.clear();
        if (samples_.size() >= 2) visit(1, 0, samples_.size() - 1, box, out);
    }

private:
    ChordBox build(std::size_t node, std::size_t lo, std::size_t hi) {
        ChordBox b;
        if (hi - lo == 1) {
            b = chord_box(samples_[lo].point, samples_[hi].point);
        } else {
            // Both halves include sample mid, so no chord is lost between them: samples [0, 4]
            // split into [0, 2] and [2, 4], whose leaves are the chords 0 to 3.
            const std::size_t mid = (lo + hi) / 2;
            b = unite(build(2 * node, lo, mid), build(2 * node + 1, mid, hi));
        }
        boxes_[node] = b;
        return b;
    }
    // Reports chords by the index of their first sample, in ascending order. Boxes that just touch
    // count as near; the tolerance has to be in the query box already.
    void visit(std::size_t node, std::size_t lo, std::size_t hi, const ChordBox& q,
               std::vector<std::size_t>& out) const {
        const ChordBox& b = boxes_[node];
        if (b.min_x > q.max_x || b.min_y > q.max_y || b.max_x < q.min_x || b.max_y < q.min_y)
            return;
        if (hi - lo == 1) {
            out.push_back(lo);
            return;
        }
        const std::size_t mid = (lo + hi) / 2;
        visit(2 * node, lo, mid, q, out);
        visit(2 * node + 1, mid, hi, q, out);
    }

    // Only a reference is kept, so the samples must outlive the tree.
    const std::vector<HitSample>& samples_;
    std::vector<ChordBox> boxes_;
};

// A stretch in the parameters of both curves, with ta0 <= ta1 once overlap_span has ordered it;
// tb0 > tb1 means that b runs the other way. Unflagged spans are not reported as overlaps but
// still mark ground already walked.
struct Span {
    double ta0, ta1, tb0, tb1;
    bool flagged;
};

bool in_span(const Span& s, double a, double b) {
    return a >= s.ta0 - 1e-9 && a <= s.ta1 + 1e-9 && b >= std::fmin(s.tb0, s.tb1) - 1e-9 &&
           b <= std::fmax(s.tb0, s.tb1) + 1e-9;
}

// Brings refined parameters that miss an end by rounding onto it exactly: 5e-13 becomes 0.
double snap(double t) {
    if (t < 1e-12) return 0.0;
    if (t > 0.999999999999) return 1.0;
    return t;
}

double polyline_length(const std::vector<HitSample>& s) {
    double l = 0;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) l += distance(s[i].point, s[i + 1].point);
    return l;
}

// The fractions (c, e) of the closest points of segments p0p1 and q0q1.
std::pair<double, double> closest_fractions(const Point2& p0, const Point2& p1, const Point2& q0,
                                            const Point2& q1) {
    // Compared with squared lengths, so a segment shorter than about 1.5e-8 is treated as a point.
    constexpr double eps = std::numeric_limits<double>::epsilon();
    const Point2 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    double s = 0, t = 0;
    if (a <= eps && e <= eps) return {0.0, 0.0};
    if (a <= eps) {
        t = clamp_num(f / e, 0.0, 1.0);
    } else {
        const double c = dot(d1, r);
        if (e <= eps) {
            s = clamp_num(-c / a, 0.0, 1.0);
        } else {
            const double b = dot(d1, d2);
            const double denom = a * e - b * b;
            // Parallel segments give a zero denominator, and s = 0 is taken as one of the equally
            // good starts.
            s = denom != 0.0 ? clamp_num((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            // Once t is clamped, s must be solved again for that end of the second segment. For
            // (0,0)-(4,0) and (5,1)-(5,3), s is clamped from 1.25 to 1 and t comes out as -0.5, so
            // t becomes 0 and s stays 1: the closest points are (4,0) and (5,1).
            if (t < 0) {
                t = 0;
                s = clamp_num(-c / a, 0.0, 1.0);
            } else if (t > 1) {
                t = 1;
                s = clamp_num((b - c) / a, 0.0, 1.0);
            }
        }
    }
    return {s, t};
}

// Moves s and t in place to reduce the distance between the curves, using tangents only and
// clamping to 0..1. For a from (0,0) to (4,0) and b from (1,-1) to (1,1), starting at s = 0.5, t =
// 0, one step gives s = 0.25, t = 0.5, the crossing at (1,0).
void newton(const HitCurve& a, const HitCurve& b, double& s, double& t) {
    for (int i = 0; i < 64; ++i) {
        const Point2 r = hit_curve_point(a, s) - hit_curve_point(b, t);
        const Point2 A = hit_curve_tangent(a, s), B = hit_curve_tangent(b, t);
        // The tiny enlargement of P and R keeps the determinant of parallel tangents from
        // vanishing exactly. A zero tangent still gives 0, and the parameters are then left as
        // they are.
        const double P = dot(A, A) * (1 + 1e-12), R = dot(B, B) * (1 + 1e-12), Q = -dot(A, B);
        const double det = P * R - Q * Q;
        if (!(det > 0.0) || !std::isfinite(det)) return;
        const double g1 = dot(A, r), g2 = -dot(B, r);
        const double s2 = clamp_num(s + (Q * g2 - R * g1) / det, 0.0, 1.0);
        const double t2 = clamp_num(t + (Q * g1 - P * g2) / det, 0.0, 1.0);
        const double moved = std::fabs(s2 - s) + std::fabs(t2 - t);
        s = s2;
        t = t2;
        if (moved < 1e-15) return;
    }
}

// t is the starting guess on entry and the refined parameter on return, also on failure, so
// callers pass a copy. A result at 0 or 1 does not count, because x may have run past the end of y
// there.
bool stays_on(const HitCurve& x, double s, const HitCurve& y, double& t, double tol) {
    const Point2 p = hit_curve_point(x, s);
    t = refine_closest_param(p, y, t);
    return t > 0.0 && t < 1.0 && distance(p, hit_curve_point(y, t)) <= tol;
}

// ends tells that the walk stopped because one of the curves ran out, not because they drifted
// apart.
struct WalkEnd {
    double x, y, length;
    bool ends;
};

// Steps along x from s while y stays within tol, then bisects between the last good and the first
// bad parameter. The sign of step sets the direction; length sums the chords walked.
WalkEnd walk_overlap(const HitCurve& x, double s, const HitCurve& y, double t, double step,
                     double tol) {
    double e = clamp_num(s + step, 0.0, 1.0);
    // The start is already at the end of x in this direction, so there is nothing to walk.
    if (e == s) return {s, t, 0.0, true};
    double p = s, length = 0.0;
    for (;;) {
        double u = t;
        if (!stays_on(x, e, y, u, tol)) break;
        t = u;
        length += distance(hit_curve_point(x, e), hit_curve_point(x, p));
        const double next = clamp_num(e + step, 0.0, 1.0);
        // Clamping left e in place, so the end of x is reached with y still alongside.
        if (next == e) return {e, t, length, true};
        p = e;
        e = next;
    }
    double good = p, bad = e;
    for (int i = 0; i < 60; ++i) {
        const double mid = (good + bad) / 2;
        // No double lies strictly between good and bad any more.
        if (mid == good || mid == bad) break;
        double u = t;
        if (stays_on(x, mid, y, u, tol)) {
            good = mid;
            t = u;
        } else {
            bad = mid;
        }
    }
    length += distance(hit_curve_point(x, good), hit_curve_point(x, p));
    // Just past the last good place, a closest parameter at or beyond 0 or 1 means that y ended; a
    // value in between means that the curves parted.
    const double beyond = refine_closest_param(hit_curve_point(x, bad), y, t);
    return {good, t, length, beyond <= 0.0 || beyond >= 1.0};
}

struct Probe {
    double x_back, x_fwd, y_back, y_fwd, length;
    bool ends, even;
};

Probe probe_overlap(const HitCurve& x, double s, const HitCurve& y, double t, std::size_t n,
                    double tol) {
    const double step = 1.0 / static_cast<double>(n);
    const WalkEnd back = walk_overlap(x, s, y, t, -step, tol);
    const WalkEnd fwd = walk_overlap(x, s, y, t, step, tol);
    // Distance between the curves at fraction f of the walked stretch, with the guess on y
    // interpolated between the walk's ends.
    const auto gap = [&](double f) {
        const double xs = back.x + f * (fwd.x - back.x);
        const Point2 p = hit_curve_point(x, xs);
        const double u = refine_closest_param(p, y, back.y + f * (fwd.y - back.y));
        return distance(p, hit_curve_point(y, u));
    };
    double m = tol;
    for (int i = 1; i <= 7; ++i) m = std::fmin(m, gap(i / 8.0));
    // The gap near both ends may lie at most halfway between the smallest gap and tol. At a plain
    // touch the gap grows with the square of the distance to tol at both ends, so at 0.05 it is
    // about 0.81 tol, above the 0.5 tol allowed for a smallest gap of 0: not even.
    const bool even = gap(0.05) - m <= (tol - m) / 2 && gap(0.95) - m <= (tol - m) / 2;
    return {back.x, fwd.x, back.y, fwd.y, back.length + fwd.length, back.ends && fwd.ends, even};
}

// Compares the sides of x's tangent line on which y lies a little before and after b. Where that
// can't be tested, at a zero tangent or too near an end of y, it answers true.
bool crosses_at(const HitCurve& x, double a, const HitCurve& y, double b, double tol) {
    const Point2 p = hit_curve_point(x, a);
    const Point2 tx = hit_curve_tangent(x, a), ty = hit_curve_tangent(y, b);
    if (length(tx) == 0.0 || length(ty) == 0.0) return true;
    // About 100 tol of travel along y: with tol 0.001 and a tangent of length 2, m is 0.05.
    const double m = 100 * tol / length(ty);
    if (b - m < 0 || b + m > 1) return true;
    const Point2 n = tx * (1.0 / length(tx));
    const double c1 = cross(n, hit_curve_point(y, b - m) - p);
    const double c2 = cross(n, hit_curve_point(y, b + m) - p);
    return c1 * c2 < 0;
}

// Directions count as parallel when the sine of the angle is below 0.001, also when they are
// opposed. A zero tangent never does.
bool run_together(const Point2& ta, const Point2& tb) {
    const double la = length(ta), lb = length(tb);
    return la != 0.0 && lb != 0.0 && std::fabs(cross(ta, tb)) / (la * lb) < 0.001;
}

// Where curves that run together at (s, t) stop doing so, walked along the curve sampled finer;
// a stretch longer than tol that reaches an end or keeps an even gap is flagged an overlap.
Span overlap_span(const HitCurve& a, const HitCurve& b, double s, double t, std::size_t na,
                  std::size_t nb, double tol) {
    Span span{};
    double length = 0.0;
    bool ends = false, even = false;
    if (na >= nb) {
        const Probe p = probe_overlap(a, s, b, t, na, tol);
        span = {p.x_back, p.x_fwd, p.y_back, p.y_fwd, false};
        length = p.length, ends = p.ends, even = p.even;
    } else {
        const Probe p = probe_overlap(b, t, a, s, nb, tol);
        span = {p.y_back, p.y_fwd, p.x_back, p.x_fwd, false};
        length = p.length, ends = p.ends, even = p.even;
    }
    // Swaps both pairs together so that matching ends stay matched: a 0.8..0.3 with b 0.1..0.6
    // becomes a 0.3..0.8 with b 0.6..0.1.
    if (span.ta0 > span.ta1) std::swap(span.ta0, span.ta1), std::swap(span.tb0, span.tb1);
    span.ta0 = snap(span.ta0), span.ta1 = snap(span.ta1);
    span.tb0 = snap(span.tb0), span.tb1 = snap(span.tb1);
    span.flagged = length > tol && (ends || even);
    return span;
}

// The touching point within w of s on a, where the tangents of a and of b at a's closest point
// turn parallel, by bisection on the sign of their cross product.
std::optional<std::pair<double, double>> touching_point(const HitCurve& a, const HitCurve& b,
                                                        double s, double t, double w) {
    double lo = clamp_num(s - w, 0.0, 1.0), hi = clamp_num(s + w, 0.0, 1.0);
    if (!(hi > lo)) return std::nullopt;
    double guess = t;
    const auto p_of = [&](double x) {
        guess = refine_closest_param(hit_curve_point(a, x), b, guess);
        return guess;
    };
    const auto g_of = [&](double x, double px) {
        return cross(hit_curve_tangent(a, x), hit_curve_tangent(b, px));
    };
    guess = t;
    const double plo = p_of(lo);
    const double glo0 = g_of(lo, plo);
    // p_of overwrites the guess, so it is set back to t; otherwise the search for hi would start
    // from the result at lo.
    guess = t;
    const double phi = p_of(hi);
    const double ghi = g_of(hi, phi);
    if (glo0 == 0.0) return std::pair{lo, plo};
    if (ghi == 0.0) return std::pair{hi, phi};
    // Equal signs at both ends give no bracket to bisect.
    if ((glo0 > 0) == (ghi > 0)) return std::nullopt;
    double glo = glo0;
    for (int k = 0; k < 60 && hi - lo >= 1e-15; ++k) {
        const double mid = (lo + hi) / 2;
        const double pm = p_of(mid);
        const double gm = g_of(mid, pm);
        if (gm == 0.0) return std::pair{mid, pm};
        // lo keeps the sign of glo and hi the opposite one, so the change of sign stays between
        // them.
        if ((gm > 0) == (glo > 0))
            lo = mid, glo = gm;
        else
            hi = mid;
    }
    const double mid = (lo + hi) / 2;
    return std::pair{mid, p_of(mid)};
}

// The meetings found so far: stretches walked out and points kept, one per tol.
struct Meetings {
    struct Stored {
        Point2 at;
        HitCandidate::Point candidate;
    };
    std::vector<Span> spans;
    std::vector<Stored> stored;

    // Tests unflagged spans too, so that a stretch once walked is not walked again.
    bool inside_any(double s, double t) const {
        return std::any_of(spans.begin(), spans.end(),
                           [&](const Span& sp) { return in_span(sp, s, t); });
    }

    // Keeps (s, t) when the curves meet there within tol and no point is kept within tol of
    // it, as a touch unless each curve crosses the other there.
    void keep_point(const HitCurve& a, const HitCurve& b, double s, double t, double tol) {
        const Point2 pa = hit_curve_point(a, s);
        if (distance(pa, hit_curve_point(b, t)) <= tol &&
            std::none_of(stored.begin(), stored.end(),
                         [&](const Stored& k) { return distance(k.at, pa) <= tol; })) {
            // Both directions must report a crossing; a curve lying on one side of the other at
            // either test makes it a touch.
            const std::uint8_t touch =
                crosses_at(a, s, b, t, tol) && crosses_at(b, t, a, s, tol) ? 0 : 1;
            stored.push_back({pa, {touch, s, t}});
        }
    }

    // Flagged stretches first, then the points no flagged stretch covers.
    std::vector<HitCandidate> candidates() const {
        std::vector<HitCandidate> out;
        for (const Span& sp : spans)
            if (sp.flagged) out.push_back({HitCandidate::Overlap{sp.ta0, sp.ta1, sp.tb0, sp.tb1}});
        for (const Stored& k : stored) {
            // Checked again here because a point may have been stored before the stretch covering
            // it was walked.
            const bool covered = std::any_of(spans.begin(), spans.end(), [&](const Span& sp) {
                return sp.flagged && in_span(sp, k.candidate.ta, k.candidate.tb);
            });
            if (!covered) out.push_back({k.candidate});
        }
        return out;
    }
};

// One near pair of chords, a's i-th and b's j-th: their closest points refined on the curves;
// where the curves run together there, the stretch is walked out, and when it is no overlap,
// the point moved to where they touch.
void meet_chords(const HitCurve& a, const HitCurve& b, const std::vector<HitSample>& sa,
                 const std::vector<HitSample>& sb, std::size_t i, std::size_t j, double la_i,
                 double lb_j, double tol, Meetings& meetings) {
    const Point2 p0 = sa[i].point, p1 = sa[i + 1].point;
    const Point2 q0 = sb[j].point, q1 = sb[j + 1].point;
    const auto [c, e] = closest_fractions(p0, p1, q0, q1);
    // A curve can bulge away from its chord, so the allowed distance grows with the chord lengths:
    // 0.4 and 0.2 with tol 0.01 allow 0.16. Lines pass length 0, as their chords are exact.
    if (distance(p0 + (p1 - p0) * c, q0 + (q1 - q0) * e) > (lb_j + la_i) / 4 + tol) return;
    double s = sa[i].t + c * (sa[i + 1].t - sa[i].t);
    double t = sb[j].t + e * (sb[j + 1].t - sb[j].t);
    if (meetings.inside_any(s, t)) return;
    newton(a, b, s, t);
    // Newton's method may have moved the pair into a stretch already walked, so the test is
    // repeated.
    if (meetings.inside_any(s, t)) return;
    const Point2 ta = hit_curve_tangent(a, s), tb = hit_curve_tangent(b, t);
    if (run_together(ta, tb) && distance(hit_curve_point(a, s), hit_curve_point(b, t)) <= tol) {
        const Span span = overlap_span(a, b, s, t, sa.size() - 1, sb.size() - 1, tol);
        // Stored even when not flagged, so that neighbouring chord pairs at the same touch stop at
        // inside_any.
        meetings.spans.push_back(span);
        if (span.flagged) return;
        // Not a stretch: look for the touching point near s, where the tangents turn parallel.
        const auto found = touching_point(a, b, s, t, sa[i + 1].t - sa[i].t);
        // Without a touching point within tol, the Newton result is kept as the candidate.
        if (found &&
            distance(hit_curve_point(a, found->first), hit_curve_point(b, found->second)) <= tol) {
            s = found->first;
            t = found->second;
        }
    }
    meetings.keep_point(a, b, snap(s), snap(t), tol);
}

}  // namespace

std::vector<HitCandidate> sampled_hits(const HitCurve& a, const HitCurve& b, double tol) {
    const auto sa = hit_curve_samples(a);
    const auto sb = hit_curve_samples(b);
    // A curve no longer than tol yields no meetings.
    if (polyline_length(sa) <= tol || sb.size() < 2 || polyline_length(sb) <= tol) return {};
    const bool a_line = std::holds_alternative<HitLine>(a.shape);
    const bool b_line = std::holds_alternative<HitLine>(b.shape);
    double maxb = 0.0;
    if (!b_line)
        for (std::size_t j = 0; j + 1 < sb.size(); ++j)
            maxb = std::fmax(maxb, distance(sb[j].point, sb[j + 1].point));
    const ChordTree tree(sb);
    Meetings meetings;
    std::vector<std::size_t> near;
    for (std::size_t i = 0; i + 1 < sa.size(); ++i) {
        const Point2 p0 = sa[i].point, p1 = sa[i + 1].point;
        const double la_i = a_line ? 0.0 : distance(p0, p1);
        // Uses b's longest chord because the chords to be found are not known yet. The pad is at
        // least the limit meet_chords applies to each pair, so the tree leaves out no pair that
        // would pass there.
        const double pad = (maxb + la_i) / 4 + tol;
        const ChordBox box = chord_box(p0, p1);
        tree.query({box.min_x - pad, box.min_y - pad, box.max_x + pad, box.max_y + pad}, near);
        for (const std::size_t j : near) {
            const double lb_j = b_line ? 0.0 : distance(sb[j].point, sb[j + 1].point);
            meet_chords(a, b, sa, sb, i, j, la_i, lb_j, tol, meetings);
        }
    }
    return meetings.candidates();
}

}  // namespace quillmont::anvilcrest
