/*
 * Computes the meetings of two profile boundaries as a sorted list of points and overlaps. Each
 * curve of the first profile asks a box tree for nearby curves of the second, and pair_candidates
 * picks the solver that fits the two shapes. Line and arc pairs also get contacts at their end
 * points. The candidates then become hit records, points already covered by an overlap or by an
 * earlier point are dropped, and the rest is sorted by position on the first profile.
 */
#include "quillmont-anvilcrest/profile/profile_hits.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-anvilcrest/profile/hit_curves.hpp"
#include "quillmont-brep/params/total_order.hpp"

namespace quillmont::anvilcrest {

namespace {

std::array<double, 3> xyz(const Point2& p) {
    return {p.x, p.y, 0.0};
}

double distance3(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

bool is_line_or_arc(const HitCurve& c) {
    return !std::holds_alternative<HitSplineRef>(c.shape);
}

std::vector<HitCandidate> swapped(std::vector<HitCandidate> list) {
    for (HitCandidate& c : list) {
        if (auto* p = std::get_if<HitCandidate::Point>(&c.kind)) {
            std::swap(p->ta, p->tb);
        } else {
            const auto o = std::get<HitCandidate::Overlap>(c.kind);
            c.kind = o.tb0 <= o.tb1 ? HitCandidate::Overlap{o.tb0, o.tb1, o.ta0, o.ta1}
                                    : HitCandidate::Overlap{o.tb1, o.tb0, o.ta1, o.ta0};
        }
    }
    return list;
}

// Whatever the order of the shapes, ta belongs to a and tb to b in the result. A pair with a
// spline on either side falls through to the sampled solver.
std::vector<HitCandidate> pair_candidates(const HitCurve& a, const HitCurve& b, double tol) {
    const bool a_line = std::holds_alternative<HitLine>(a.shape);
    const bool b_line = std::holds_alternative<HitLine>(b.shape);
    const bool a_arc = std::holds_alternative<HitArc>(a.shape);
    const bool b_arc = std::holds_alternative<HitArc>(b.shape);
    if (a_line && b_line) return line_line_hits(a, b, tol);
    if (a_line && b_arc) return line_arc_hits(a, b, tol);
    if (a_arc && b_line) return swapped(line_arc_hits(b, a, tol));
    if (a_arc && b_arc) return arc_arc_hits(a, b, tol);
    return sampled_hits(a, b, tol);
}

// Adds meetings at the end points of either curve that lie within tol of the other, such as a line
// that stops half a tol short of an arc. They start with touch 0; profile_hits may change that
// from the tangents.
void add_end_contacts(const HitCurve& a, const HitCurve& b, double tol,
                      std::vector<HitCandidate>& list) {
    std::vector<std::pair<double, double>> contacts;
    for (const double t : {0.0, 1.0}) {
        const Point2 p = hit_curve_point(a, t);
        const double u = hit_curve_closest_param(b, p);
        if (distance(p, hit_curve_point(b, u)) <= tol) contacts.push_back({t, u});
    }
    for (const double t : {0.0, 1.0}) {
        const Point2 p = hit_curve_point(b, t);
        const double u = hit_curve_closest_param(a, p);
        if (distance(p, hit_curve_point(a, u)) <= tol) contacts.push_back({u, t});
    }
    // Accepted contacts join the list, so later ones are compared with them too: two lines sharing
    // a corner find it from both sides but add it once. An overlap in the list rules out every
    // contact of the pair. The push waits until the inner loop has ended, as growing the vector
    // invalidates its iterators.
    for (const auto& [ta, tb] : contacts) {
        bool dropped = false;
        for (const HitCandidate& c : list) {
            if (std::holds_alternative<HitCandidate::Overlap>(c.kind)) {
                dropped = true;
                break;
            }
            const auto& p = std::get<HitCandidate::Point>(c.kind);
            if (distance(hit_curve_point(a, p.ta), hit_curve_point(a, ta)) <= tol ||
                (span_lies_on(a, ta, p.ta, b, tol) && span_lies_on(b, tb, p.tb, a, tol))) {
                dropped = true;
                break;
            }
        }
        if (!dropped) list.push_back({HitCandidate::Point{0, ta, tb}});
    }
}

// An overlap sorts by its start, which has the lower t on its segment.
const LoopPosition& key_of(const CurveHit& h) {
    if (const auto* p = std::get_if<CurveHit::Point>(&h.kind)) return p->at;
    return std::get<CurveHit::Overlap>(h.kind).from;
}

// Boxes over index ranges of the curves (node k over [lo, hi) has children 2k and 2k + 1, and
// a leaf holds up to kLeaf curves); queries report curve indices in ascending order, every curve
// whose own box comes near and perhaps some more of its leaf.
class CurveBoxTree {
public:
    explicit CurveBoxTree(const std::vector<HitCurve>& curves) : curves_(curves) {
        if (!curves.empty()) {
            // 100 curves get 4 * (12 + 1) = 52 slots. Halving goes 100, 50, 25, 13, 7, so the
            // deepest leaves are four levels below the root and their indices stay under 32. The
            // root is node 1, and slot 0 stays unused.
            boxes_.resize(4 * (curves.size() / kLeaf + 1));
            build(1, 0, curves.size());
        }
    }
    void query(const Point2& min, const Point2& max, double tol,
               std::vector<std::size_t>& out) const {
        out.clear();
        if (!curves_.empty()) visit(1, 0, curves_.size(), min, max, tol, out);
    }

private:
    static constexpr std::size_t kLeaf = 8;
    struct Box {
        Point2 min, max;
    };
    // NaN spreads upwards (plain comparisons), so a node over a NaN box is never passed over,
    // as the pair test never passes over that curve.
    static double lo_of(double a, double c) { return a < c || std::isnan(a) ? a : c; }
    // A NaN in c fails the comparison and is returned, while a NaN in a needs the isnan test;
    // either way the result is NaN.
    static double hi_of(double a, double c) { return a > c || std::isnan(a) ? a : c; }
    static Box merged(const Box& l, const Box& r) {
        return {{lo_of(l.min.x, r.min.x), lo_of(l.min.y, r.min.y)},
                {hi_of(l.max.x, r.max.x), hi_of(l.max.y, r.max.y)}};
    }
    // The range must not be empty, since the leaf starts from curves_[lo]. The constructor skips
    // empty input, and both halves of a range above kLeaf hold curves.
    Box build(std::size_t node, std::size_t lo, std::size_t hi) {
        Box b;
        if (hi - lo <= kLeaf) {
            b = {curves_[lo].min, curves_[lo].max};
            for (std::size_t i = lo + 1; i < hi; ++i)
                b = merged(b, {curves_[i].min, curves_[i].max});
        } else {
            const std::size_t mid = lo + (hi - lo) / 2;
            b = merged(build(2 * node, lo, mid), build(2 * node + 1, mid, hi));
        }
        boxes_[node] = b;
        return b;
    }
    // Comparisons with NaN are false, so a NaN bound never sets boxes apart. With tol 0.1, boxes
    // ending at 1.0 and starting at 1.05 count as near.
    static bool apart(const Box& b, const Point2& min, const Point2& max, double tol) {
        return b.max.x + tol < min.x || max.x + tol < b.min.x || b.max.y + tol < min.y ||
               max.y + tol < b.min.y;
    }
    void visit(std::size_t node, std::size_t lo, std::size_t hi, const Point2& min,
               const Point2& max, double tol, std::vector<std::size_t>& out) const {
        // The pair's own test: a node is passed over only when every curve under it would be.
        if (apart(boxes_[node], min, max, tol)) return;
        if (hi - lo <= kLeaf) {
            for (std::size_t i = lo; i < hi; ++i)
                if (!apart({curves_[i].min, curves_[i].max}, min, max, tol)) out.push_back(i);
            return;
        }
        // The split must match the one in build, or boxes_[node] would describe another range.
        const std::size_t mid = lo + (hi - lo) / 2;
        visit(2 * node, lo, mid, min, max, tol, out);
        visit(2 * node + 1, mid, hi, min, max, tol, out);
    }

    // Held by reference: the curves must outlive the tree and stay unchanged while it is used.
    const std::vector<HitCurve>& curves_;
    std::vector<Box> boxes_;
};

bool position_less(const LoopPosition& a, const LoopPosition& b) {
    if (a.loop != b.loop) return a.loop < b.loop;
    if (a.segment != b.segment) return a.segment < b.segment;
    return f64_total_less(a.t, b.t);
}

}  // namespace

KernelResult<std::vector<CurveHit>> profile_hits(const Profile& a, const Profile& b, double tol) {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(tol > 0.0) || !std::isfinite(tol))
        return kernel_error(KernelError::DegenerateDimension{
            "profile_hits: tolerance must be positive and finite"});
    auto curves_a = prepare_hit_curves(a);
    if (!curves_a) return tl::unexpected(curves_a.error());
    auto curves_b = prepare_hit_curves(b);
    if (!curves_b) return tl::unexpected(curves_b.error());

    std::vector<CurveHit> overlaps, points;
    // The pairs are taken in a's order and b's; a tree of boxes over b's curves, in b's order,
    // hands out the curves whose boxes come near, so a long profile does not compare every pair.
    const CurveBoxTree tree(*curves_b);
    std::vector<std::size_t> near;
    for (const HitCurve& ca : *curves_a) {
        tree.query(ca.min, ca.max, tol, near);
        for (const std::size_t j : near) {
            const HitCurve& cb = (*curves_b)[j];
            if (cb.max.x + tol < ca.min.x || ca.max.x + tol < cb.min.x ||
                cb.max.y + tol < ca.min.y || ca.max.y + tol < cb.min.y)
                continue;
            std::vector<HitCandidate> list = pair_candidates(ca, cb, tol);
            if (is_line_or_arc(ca) && is_line_or_arc(cb)) add_end_contacts(ca, cb, tol, list);
            // A crossing near an end of either curve becomes a touch when the sine of the angle
            // between the tangents is below 0.001. Tangents (1, 0) and (1, 0.0005) give 0.0005 and
            // a touch; (1, 0) and (1, 0.01) stay a crossing. A zero tangent has no direction and
            // leaves the flag alone.
            for (HitCandidate& c : list) {
                auto* p = std::get_if<HitCandidate::Point>(&c.kind);
                if (p == nullptr || p->touch != 0) continue;
                if (!hit_curve_near_end(ca, p->ta, tol) && !hit_curve_near_end(cb, p->tb, tol))
                    continue;
                const Point2 ta = hit_curve_tangent(ca, p->ta), tb = hit_curve_tangent(cb, p->tb);
                const double la = length(ta), lb = length(tb);
                if (la != 0.0 && lb != 0.0 && std::fabs(cross(ta, tb)) / (la * lb) < 0.001)
                    p->touch = 1;
            }
            for (const HitCandidate& c : list) {
                if (const auto* p = std::get_if<HitCandidate::Point>(&c.kind)) {
                    points.push_back({CurveHit::Point{
                        HitTarget{HitTarget::OnProfile{{cb.loop, cb.segment, p->tb}}},
                        xyz(hit_curve_point(ca, p->ta)),
                        {ca.loop, ca.segment, p->ta},
                        p->touch}});
                } else {
                    const auto& o = std::get<HitCandidate::Overlap>(c.kind);
                    // The parameters on b may run downwards, tb0 > tb1, when the two curves run in
                    // opposite directions.
                    overlaps.push_back({CurveHit::Overlap{
                        HitTarget{HitTarget::OnProfile{{cb.loop, cb.segment, o.tb0}}},
                        HitTarget{HitTarget::OnProfile{{cb.loop, cb.segment, o.tb1}}},
                        xyz(hit_curve_point(ca, o.ta0)),
                        xyz(hit_curve_point(ca, o.ta1)),
                        {ca.loop, ca.segment, o.ta0},
                        {ca.loop, ca.segment, o.ta1}}});
                }
            }
        }
    }

    std::vector<CurveHit> result = std::move(overlaps);
    const std::size_t overlap_count = result.size();
    // These pointers refer into points, which must not grow or be moved until the kept records are
    // copied below.
    std::vector<const CurveHit::Point*> kept;
    for (const CurveHit& h : points) {
        const auto& p = std::get<CurveHit::Point>(h.kind);
        bool drop = false;
        for (std::size_t k = 0; k < overlap_count && !drop; ++k) {
            const auto& o = std::get<CurveHit::Overlap>(result[k].kind);
            // The distance tests also catch hits on a neighbouring segment that shares the
            // overlap's end, which the parameter range on one segment would miss.
            drop = distance3(o.start, p.point) <= tol || distance3(o.end, p.point) <= tol ||
                   (p.at.loop == o.from.loop && p.at.segment == o.from.segment &&
                    p.at.t >= o.from.t && p.at.t <= o.to.t);
        }
        // The earlier point wins, and dropped points are not compared against. Of points at 0, 0.8
        // tol and 1.6 tol along a line, the second is dropped and the third stays, being 1.6 tol
        // from the first.
        for (std::size_t k = 0; k < kept.size() && !drop; ++k)
            drop = distance3(kept[k]->point, p.point) <= tol;
        if (!drop) kept.push_back(&p);
    }
    for (const CurveHit::Point* p : kept) result.push_back({*p});
    // Overlaps were placed first, and a stable sort keeps them ahead of points with an equal key.
    std::stable_sort(result.begin(), result.end(), [](const CurveHit& x, const CurveHit& y) {
        return position_less(key_of(x), key_of(y));
    });
    return result;
}

}  // namespace quillmont::anvilcrest
