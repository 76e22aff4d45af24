// Where a seam meets a band's two loops: its curve along constant u, the vertices it runs
// through, and the edge split that gives a loop a vertex on the seam's line.

#include "quillmont-brep-file/seam_stages.hpp"

namespace quillmont::brep_file::seams {

// Turns two boundary loops of a face into one by adding a seam edge that is walked out and back
// between them. split_anchor pairs a vertex of one loop with one on the other at the same axis
// angle, cutting an edge where none stands there. seam_curve gives the curve between two such
// points, add_seam_trims stores it as two trims, and join_loops_by_seam splices these in. Trims,
// curves and point lists are named by index and appended at the end, so old indices hold while
// references may dangle. A split shifts positions within a loop, so those taken before it may be
// stale.
std::vector<std::uint64_t> seam_from_position(const BrepLoop& loop, std::size_t i) {
    std::vector<std::uint64_t> out;
    // Goes once round from position i, wrapping at the end: trims {7, 8, 9} with i = 1 give {8, 9,
    // 7}. An empty loop gives an empty list, as the modulo is then never reached.
    for (std::size_t k = 0; k < loop.trims.size(); ++k) {
        out.push_back(loop.trims[(i + k) % loop.trims.size()]);
    }
    return out;
}

// Each trim brings both its end points, so a vertex where two trims meet stands twice in a row in
// the result.
std::vector<Vec3> loop_points_in_order(const TrimmedBrep& body, const BrepLoop& loop) {
    std::vector<Vec3> points;
    for (const std::uint64_t t : loop.trims) {
        const std::vector<Vec3> part = trim_points_in_order(body, t);
        points.insert(points.end(), part.begin(), part.end());
    }
    return points;
}

// The merged loop goes round loop ka from ia, crosses by `there`, goes round loop kb from ib and
// returns by `back`. With {1, 2, 3}, ia = 1, {4, 5}, ib = 0 and seam trims 6 and 7 it becomes {2,
// 3, 1, 6, 4, 5, 7}. ka and kb must differ, and `there` must run from ia's start vertex to ib's.
void join_loops_by_seam(TrimmedBrep& body, BrepFace& face, std::size_t ka, std::size_t ia,
                        std::size_t kb, std::size_t ib, std::uint64_t there, std::uint64_t back) {
    BrepLoop& first = body.loops[face.loops[ka]];
    std::vector<std::uint64_t> trims = seam_from_position(first, ia);
    trims.push_back(there);
    const std::vector<std::uint64_t> rest = seam_from_position(body.loops[face.loops[kb]], ib);
    trims.insert(trims.end(), rest.begin(), rest.end());
    trims.push_back(back);
    first.trims = std::move(trims);
    first.kind = LoopKind::Outer;
    // The loop leaves the face but stays in body.loops, so loop indices held elsewhere keep their
    // meaning. Places in face.loops after kb move down by one, ka's own included when it is the
    // greater.
    face.loops.erase(face.loops.begin() + static_cast<std::ptrdiff_t>(kb));
}

// The vertex where the trim at position i begins as the loop walks it. i must be in range and the
// trim must have at least one point.
Vec3 seam_loop_start(const TrimmedBrep& body, const BrepLoop& loop, std::size_t i) {
    return trim_points_in_order(body, loop.trims[i]).front();
}

// The section of the surface at a's axis angle, from a to b: a straight line on a cylinder or
// cone, a circular arc on a sphere or torus. None for other surfaces, or when the arc does not
// arrive at b.
std::optional<SeamCurve> seam_curve(const Surface& s, const SeamAxis& axis, const Vec3& a,
                                    const Vec3& b, bool up_v) {
    if (std::holds_alternative<Surface::Cylinder>(s.kind) ||
        std::holds_alternative<Surface::Cone>(s.kind)) {
        Curve c;
        c.kind = Curve::Line{a, b};
        return SeamCurve{c, {a, b}};
    }
    const Vec3 d = axis.direction(axis.angle(a));
    Vec3 centre = axis.frame.origin;
    double r = 0.0;
    if (const auto* sp = std::get_if<Surface::Sphere>(&s.kind)) {
        r = sp->radius;
    } else if (const auto* t = std::get_if<Surface::Torus>(&s.kind)) {
        // The tube's centre at this angle lies major_radius out from the axis: the arc runs round
        // that point, while a sphere's runs round the frame's origin.
        centre = axis.frame.origin + d * t->major_radius;
        r = t->minor_radius;
    } else {
        return std::nullopt;
    }
    const Vec3 z = axis.frame.z_axis;
    // The angle in the plane of d and z, zero along d and growing towards z.
    const auto v_of = [&](const Vec3& p) {
        return std::atan2(dot(p - centre, z), dot(p - centre, d));
    };
    const double va = v_of(a);
    double vb = v_of(b);
    const bool sphere = std::holds_alternative<Surface::Sphere>(s.kind);
    // Both ways round a torus's tube lead to b, so up_v chooses one. With va = 3, vb = -3 and up_v
    // set, vb becomes about 3.28 and the arc is short; unset, it stays -3 and the arc sweeps 6
    // radians down. A sphere's arc goes directly between the two angles and ignores up_v.
    if (!sphere) {
        if (up_v && vb < va) vb += kSeamTwoPi;
        if (!up_v && vb > va) vb -= kSeamTwoPi;
    }
    const bool rising = vb >= va;
    Curve::Circle circle;
    circle.radius = std::fabs(r);
    circle.frame.origin = centre;
    circle.frame.x_axis = d;
    // A falling arc turns the y axis over and negates its angles, so the parameter still grows
    // from a to b. va = 1 and vb = 0.2 give t0 = -1 and t1 = -0.2, the same points in space.
    circle.frame.y_axis = rising ? z : -z;
    circle.frame.z_axis = cross(circle.frame.x_axis, circle.frame.y_axis);
    circle.t0 = rising ? va : -va;
    circle.t1 = rising ? vb : -vb;
    Curve c;
    c.kind = circle;
    SeamCurve out{c, {}};
    for (int i = 0; i <= 16; ++i)
        out.points.push_back(
            seam_circle_at(circle, circle.t0 + (circle.t1 - circle.t0) * i / 16.0));
    // The computed ends differ from a and b by rounding or more; the given points replace them so
    // that the polyline meets the loops' vertices exactly.
    out.points.front() = a;
    out.points.back() = b;
    // The arc was laid out at a's angle and radius r, so a point b at another angle or off the
    // surface shows up here as a gap. The negated comparison also turns away a NaN distance.
    if (!(distance(seam_circle_at(circle, circle.t1), b) <= axis.reach * 10.0)) return std::nullopt;
    return out;
}

namespace {

// Whether p lies on the seam's curve, short of both its ends.
bool inside_seam(const SeamCurve& seam, const Vec3& p, double reach) {
    // Points within reach of either end do not count as inside. Written as negations, the tests
    // answer false for NaN too.
    if (seam.points.size() < 2 || !(distance(p, seam.points.front()) > reach) ||
        !(distance(p, seam.points.back()) > reach)) {
        return false;
    }
    if (const auto* line = std::get_if<Curve::Line>(&seam.curve.kind))
        return distance_to_segment(p, line->start, line->end) <= reach;
    const auto* c = std::get_if<Curve::Circle>(&seam.curve.kind);
    if (c == nullptr) return false;
    const Vec3 q = p - c->frame.origin;
    const double off = dot(q, c->frame.z_axis);
    // The distance to the full circle, from the height off its plane and the gap to its radius: 3
    // above the plane and 4 outside the radius make 5.
    if (!(std::hypot(off, length(q - c->frame.z_axis * off) - c->radius) <= reach)) return false;
    // Brings the parameter into the turn that starts at t0, since fmod keeps the sign of a
    // negative difference. With t0 = -1 and a parameter of 6, fmod(7, 2 pi) is about 0.72 and t is
    // about -0.28, which can then be held against t1.
    double t = c->t0 + std::fmod(seam_circle_parameter(*c, p) - c->t0, kSeamTwoPi);
    if (t < c->t0) t += kSeamTwoPi;
    return t <= c->t1;
}

}  // namespace

// Looks for an edge that the loop already walks out from the vertex at `at` and straight back,
// lying along the seam. The answer is then the position at that edge's far tip, so that a seam
// started there does not run over it again; otherwise `at` comes back unchanged.
std::size_t past_seam_crack(const TrimmedBrep& body, const BrepLoop& loop, std::size_t at,
                            const SeamCurve& seam, double reach) {
    const std::size_t n = loop.trims.size();
    if (at >= n || n < 3) return at;
    const Vec3 v = seam_loop_start(body, loop, at);
    for (std::size_t q = 0; q < n; ++q) {
        const BrepTrim& out = body.trims[loop.trims[q]];
        const BrepTrim& back = body.trims[loop.trims[(q + 1) % n]];
        // Two trims without an edge key would compare equal, so the key must be present before the
        // match means anything.
        if (!out.edge || out.edge != back.edge) continue;
        const std::vector<Vec3> there = trim_points_in_order(body, loop.trims[q]);
        const std::vector<Vec3> again = trim_points_in_order(body, loop.trims[(q + 1) % n]);
        if (there.size() < 2 || again.size() < 2 || !(distance(there.front(), v) <= reach) ||
            !(distance(again.back(), v) <= reach) ||
            !(distance(again.front(), there.back()) <= reach)) {
            continue;
        }
        // The first point is the vertex itself, which inside_seam rejects as an end of the seam.
        // The tip is tested, so an edge that reaches the seam's far end does not count.
        const bool along = std::all_of(there.begin() + 1, there.end(),
                                       [&](const Vec3& p) { return inside_seam(seam, p, reach); });
        // The return trim starts at the tip. The modulo covers a pair that straddles the loop's
        // end: q = 5 of 6 trims gives 0.
        if (along) return (q + 1) % n;
    }
    return at;
}

std::pair<std::uint64_t, std::uint64_t> add_seam_trims(TrimmedBrep& body, SeamCurve seam,
                                                       std::uint64_t key) {
    body.space_curves.push_back(std::move(seam.curve));
    const std::uint64_t curve = body.space_curves.size() - 1;
    body.point_lists.push_back(std::move(seam.points));
    const std::uint64_t list = body.point_lists.size() - 1;
    // Read from the stored curve, because seam.curve has been moved from by now.
    const auto [t0, t1] = curve_domain(body.space_curves[curve]);
    BrepTrim there;
    there.point_list = list;
    there.edge = key;
    there.space_curve = curve;
    there.t0 = t0;
    there.t1 = t1;
    BrepTrim back = there;
    // Both trims share key, curve, points and range; this flag alone makes the second walk them
    // from end to start.
    back.reversed = 1;
    body.trims.push_back(there);
    body.trims.push_back(back);
    return {body.trims.size() - 2, body.trims.size() - 1};
}

namespace {

// Where the line of constant angle through a vertex of one loop, followed along the axis, first
// meets a loop of the face: that loop's place in face.loops, the trim's position in it, and the
// point on the trim's polyline.
struct AxialHit {
    std::size_t loop = 0;
    std::size_t position = 0;
    Vec3 point;
};

// The first loop the line at p's angle meets going from p the way of `sign` along the axis;
// none when it meets nothing, runs along an edge there or meets two loops at one point. Only
// for surfaces whose lines of constant angle climb the axis (not a torus's).
std::optional<AxialHit> first_axial_hit(const std::vector<std::vector<std::vector<Vec3>>>& loops,
                                        const SeamAxis& axis, const Vec3& p, double sign) {
    const double theta = axis.angle(p);
    const auto rise = [&](const Vec3& x) { return sign * dot(x - p, axis.frame.z_axis); };
    // Heights closer than this count as equal. It also keeps the trims that meet at p from being
    // taken as hits.
    const double gap = axis.reach * 10.0;
    constexpr double kOnLine = 1e-9;
    std::optional<AxialHit> best;
    double best_rise = HUGE_VAL;
    bool tied = false;
    // Keeps the lowest crossing. An empty hit stands for an edge along the line, which blocks the
    // way: if it is lowest, the search yields none. With a gap of 0.01, a best of 5 in loop 0 and
    // then 5.004 in loop 1 is a tie, but a later 3 replaces both and clears it.
    const auto consider = [&](double r, std::optional<AxialHit> hit) {
        if (std::fabs(r - best_rise) <= gap)
            tied = tied || !hit || !best || hit->loop != best->loop;
        if (r < best_rise - gap) {
            best_rise = r;
            best = hit;
            tied = false;
        }
    };
    for (std::size_t k = 0; k < loops.size(); ++k) {
        for (std::size_t i = 0; i < loops[k].size(); ++i) {
            const std::vector<Vec3>& pts = loops[k][i];
            for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
                const Vec3& P = pts[j];
                const Vec3& Q = pts[j + 1];
                // On the axis an angle means nothing, so segments touching it are passed over.
                if (!(axis.radial(P) > axis.reach) || !(axis.radial(Q) > axis.reach)) continue;
                const double dp = seam_wrap_angle(axis.angle(P) - theta);
                const double dq = seam_wrap_angle(axis.angle(Q) - theta);
                // Angles are wrapped about theta, so a segment crossing the far side of the axis
                // jumps, say from 3.1 to -3.1. That change of sign is no crossing of the line.
                if (std::fabs(dq - dp) > kPi) continue;
                const double rp = rise(P);
                const double rq = rise(Q);
                if (std::fabs(dp) <= kOnLine && std::fabs(dq) <= kOnLine) {
                    // Along the line: it blocks from its lower end on, or at p itself.
                    if (std::fmax(rp, rq) > gap) consider(std::fmax(std::fmin(rp, rq), 0.0), {});
                    continue;
                }
                if ((dp > kOnLine && dq > kOnLine) || (dp < -kOnLine && dq < -kOnLine)) continue;
                // Interpolates in angle: dp = 0.2 and dq = -0.6 give s = 0.25. dp and dq cannot be
                // equal here, as the tests above took those cases; the clamp serves ends within
                // kOnLine on the same side, where s may fall outside 0 to 1.
                const double s = std::clamp(dp / (dp - dq), 0.0, 1.0);
                const Vec3 X = P + (Q - P) * s;
                const double r = rise(X);
                if (r > gap) consider(r, AxialHit{k, i, X});
            }
        }
    }
    if (tied || !best) return std::nullopt;
    return best;
}

// The point of a trim's curve at the axis angle theta, between the curve points nearest to a
// and b (a polyline segment that crosses theta); none when the curve does not cross there.
std::optional<Vec3> curve_point_at_angle(const TrimmedBrep& body, const BrepTrim& trim,
                                         const SeamAxis& axis, double theta, const Vec3& a,
                                         const Vec3& b, std::uint64_t index) {
    if (!trim.space_curve || *trim.space_curve >= body.space_curves.size()) return std::nullopt;
    const Curve& K = curve_basis(body.space_curves[*trim.space_curve]);
    const auto ta = written_curve_parameter(K, a, index);
    const auto tb = written_curve_parameter(K, b, index);
    if (!ta || !tb) return std::nullopt;
    double lo = *ta;
    double hi = *tb;
    // Parameters of closed curves wrap, so the short way from a to b is taken: 6.2 and 0.1 become
    // 6.2 and about 6.38.
    if (std::holds_alternative<Curve::Circle>(K.kind) ||
        std::holds_alternative<Curve::Ellipse>(K.kind)) {
        hi = lo + seam_wrap_angle(hi - lo);
    }
    const auto off = [&](double t) {
        return seam_wrap_angle(axis.angle(written_curve_point(K, t)) - theta);
    };
    double flo = off(lo);
    // Bisection needs the angle offset to change sign between the ends. An offset of exactly zero
    // counts as not positive, so a curve end on the line may give none; split_anchor therefore
    // tests the segment's ends first.
    if (!std::isfinite(flo) || !std::isfinite(off(hi)) || (flo > 0.0) == (off(hi) > 0.0)) {
        return std::nullopt;
    }
    // Keeps the sign change between lo and hi, which may stand in either order. Eighty halvings
    // bring the interval down to the rounding of a double.
    for (int i = 0; i < 80 && lo != hi; ++i) {
        const double mid = (lo + hi) / 2.0;
        const double fm = off(mid);
        if ((fm > 0.0) == (flo > 0.0)) {
            lo = mid;
            flo = fm;
        } else {
            hi = mid;
        }
    }
    const Vec3 x = written_curve_point(K, (lo + hi) / 2.0);
    // Drops a root that strayed along the curve: x may lie no farther from a than b does, plus ten
    // reaches.
    if (!is_finite(x) || !(distance(x, a) <= distance(a, b) + axis.reach * 10.0)) {
        return std::nullopt;
    }
    return x;
}

// The halves of a trim's point list cut at x, a point on its curve: the part from its first
// point to x and the part from x to its last; none when the polyline does not pass near x or x
// lies at an end. The polyline only approximates the curve: x may stand off a coarse segment
// by up to a quarter of its length.
std::optional<std::pair<std::vector<Vec3>, std::vector<Vec3>>> point_list_halves(
    const std::vector<Vec3>& list, const Vec3& x, double reach) {
    if (list.size() < 2) return std::nullopt;
    std::size_t best = 0;
    double best_d = HUGE_VAL;
    for (std::size_t j = 0; j + 1 < list.size(); ++j) {
        const double e = distance_to_segment(x, list[j], list[j + 1]);
        // The strict comparison keeps the earlier of two equally near segments, so an x on an
        // inner vertex normally counts as the end of the segment before it.
        if (e < best_d) {
            best_d = e;
            best = j;
        }
    }
    // For a segment of length 8 and a reach of 0.001 the limits are 1 and 2.001, and the larger
    // holds.
    const double near = std::fmax(reach * 1e3, 0.25 * distance(list[best], list[best + 1]) + reach);
    if (!(best_d <= near) || !(distance(x, list.front()) > reach) ||
        !(distance(x, list.back()) > reach)) {
        return std::nullopt;
    }
    // For {A, B, C, D} and x between B and C the halves are {A, B, x} and {x, C, D}. A neighbour
    // within reach of x gives way to it, so neither half gets a segment of almost no length: x at
    // C gives {A, B, x} and {x, D}.
    std::vector<Vec3> first(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    if (distance(first.back(), x) <= reach) first.pop_back();
    first.push_back(x);
    std::vector<Vec3> second{x};
    for (std::size_t j = best + 1; j < list.size(); ++j) {
        if (j == best + 1 && distance(list[j], x) <= reach) continue;
        second.push_back(list[j]);
    }
    if (first.size() < 2 || second.size() < 2) return std::nullopt;
    return std::pair{std::move(first), std::move(second)};
}

double distance_to_polyline(const Vec3& p, const std::vector<Vec3>& pts) {
    double d = HUGE_VAL;
    for (std::size_t j = 0; j + 1 < pts.size(); ++j)
        d = std::fmin(d, distance_to_segment(p, pts[j], pts[j + 1]));
    return d;
}

}  // namespace

// Cuts at x each trim that shares the edge, so that the faces on both sides keep matching edges.
// Every list is halved before anything is written: a false return leaves the body and next_key as
// they were.
bool split_edge_at(TrimmedBrep& body, std::uint64_t index, const Vec3& x, double reach,
                   std::uint64_t& next_key) {
    const std::optional<std::uint64_t> key = body.trims[index].edge;
    std::vector<std::uint64_t> on_edge;
    for (std::uint64_t k = 0; k < body.trims.size(); ++k) {
        // A trim without an edge key has no partners and is cut alone.
        if (k == index || (key && body.trims[k].edge == key)) on_edge.push_back(k);
    }
    const std::vector<Vec3>* own_list = brep_point_list(body, body.trims[index].point_list);
    if (own_list == nullptr) return false;
    const auto own = point_list_halves(*own_list, x, reach);
    if (!own) return false;
    std::vector<std::pair<std::vector<Vec3>, std::vector<Vec3>>> halves;
    // Partners may hold their points the other way, and a closed edge starts and ends at one
    // point: a part takes its key by where its middle lies, not by its place in its own list.
    std::vector<bool> same_way;
    for (const std::uint64_t k : on_edge) {
        const std::vector<Vec3>* list = brep_point_list(body, body.trims[k].point_list);
        if (list == nullptr) return false;
        auto h = point_list_halves(*list, x, reach);
        if (!h) return false;
        const std::vector<Vec3>& first = h->first;
        // With just two points the last is x, which both halves share and which could not tell
        // them apart; the midpoint is used instead.
        const Vec3 middle =
            first.size() > 2 ? first[first.size() / 2] : first[0] + (first[1] - first[0]) * 0.5;
        same_way.push_back(distance_to_polyline(middle, own->first) <=
                           distance_to_polyline(middle, own->second));
        halves.push_back(std::move(*h));
    }
    // The first half by the trim's own list keeps the old key and the second takes a new one, with
    // the old edge's tolerance if it has one.
    const std::optional<std::uint64_t> second_key =
        key ? std::optional<std::uint64_t>(next_key++) : std::nullopt;
    if (key) {
        if (const auto tol = body.edge_tolerances.find(*key); tol != body.edge_tolerances.end())
            body.edge_tolerances.try_emplace(*second_key, tol->second);
    }
    for (std::size_t n = 0; n < on_edge.size(); ++n) {
        const std::uint64_t k = on_edge[n];
        body.point_lists.push_back(std::move(halves[n].first));
        body.trims[k].point_list = body.point_lists.size() - 1;
        BrepTrim rest = body.trims[k];
        body.point_lists.push_back(std::move(halves[n].second));
        rest.point_list = body.point_lists.size() - 1;
        // A partner listed the other way has its first half where the trim's own second half lies.
        // There the new key goes to the part that stays in trim k, and the added trim keeps the
        // old one.
        if (same_way[n]) {
            rest.edge = second_key;
        } else {
            body.trims[k].edge = second_key;
        }
        body.trims.push_back(rest);
        const std::uint64_t added = body.trims.size() - 1;
        // A reversed trim walks its list backwards: its second part comes first.
        const bool against = body.trims[k].reversed != 0;
        for (BrepLoop& loop : body.loops) {
            for (std::size_t i = 0; i < loop.trims.size(); ++i) {
                if (loop.trims[i] != k) continue;
                // Splitting trim 5 of {5, 9} into 5 and 12 gives {5, 12, 9}, or {12, 5, 9} when it
                // is reversed.
                loop.trims.insert(
                    loop.trims.begin() + static_cast<std::ptrdiff_t>(against ? i : i + 1), added);
                // Steps over the pair just made. After an insertion in front, trim k stands at i +
                // 1 and would otherwise be found and split again without end.
                ++i;
            }
        }
    }
    return true;
}

// Tries each candidate, a position in loop ka (kb if from_b), along the axis both ways until one
// meets the other loop directly, and there uses or makes a vertex. The result is a position in ka,
// then one in kb; none when no candidate works.
std::optional<std::pair<std::size_t, std::size_t>> split_anchor(
    TrimmedBrep& body, const BrepFace& face, const SeamAxis& axis, std::size_t ka, std::size_t kb,
    bool from_b, const std::vector<std::size_t>& candidates, std::uint64_t& next_key) {
    // Indexed like face.loops and each loop's trims, so the place a hit names can be used on the
    // body directly.
    std::vector<std::vector<std::vector<Vec3>>> loops;
    for (const std::uint64_t l : face.loops) {
        std::vector<std::vector<Vec3>> trims;
        for (const std::uint64_t t : body.loops[l].trims)
            trims.push_back(trim_points_in_order(body, t));
        loops.push_back(std::move(trims));
    }
    const std::size_t kf = from_b ? kb : ka;
    const std::size_t kt = from_b ? ka : kb;
    const std::uint64_t lt = face.loops[kt];
    for (const std::size_t i : candidates) {
        if (i >= loops[kf].size() || loops[kf][i].empty()) continue;
        const Vec3 p = loops[kf][i].front();
        for (const double sign : {1.0, -1.0}) {
            const std::optional<AxialHit> hit = first_axial_hit(loops, axis, p, sign);
            // A third loop, or the starting loop itself, met first means that a seam from here
            // would cross it.
            if (!hit || hit->loop != kt) continue;
            const std::vector<Vec3>& pts = loops[kt][hit->position];
            // The polyline segment the hit lies on, for the curve's crossing between its ends.
            std::size_t j = 0;
            double best = HUGE_VAL;
            for (std::size_t q = 0; q + 1 < pts.size(); ++q) {
                // The detour through the hit is zero on its own segment and grows off it: for ends
                // at 0 and 10 and a hit at 4 it is 4 + 6 - 10 = 0, but for the segment from 10 to
                // 20 it is 6 + 16 - 10 = 12.
                const double d = distance(pts[q], hit->point) + distance(hit->point, pts[q + 1]) -
                                 distance(pts[q], pts[q + 1]);
                if (d < best) {
                    best = d;
                    j = q;
                }
            }
            if (pts.size() < 2) continue;
            const std::uint64_t t = body.loops[lt].trims[hit->position];
            const double theta = axis.angle(p);
            std::optional<Vec3> x;
            if (std::fabs(seam_wrap_angle(axis.angle(pts[j]) - theta)) <= 1e-12) {
                x = pts[j];
            } else if (std::fabs(seam_wrap_angle(axis.angle(pts[j + 1]) - theta)) <= 1e-12) {
                x = pts[j + 1];
            } else {
                x = curve_point_at_angle(body, body.trims[t], axis, theta, pts[j], pts[j + 1], t);
            }
            if (!x) continue;
            const double reach = axis.reach;
            std::optional<std::size_t> at;
            if (distance(*x, pts.front()) <= reach) {
                at = hit->position;
            } else if (distance(*x, pts.back()) <= reach) {
                // The end of one trim is the start of the next, and the last trim's next is
                // position 0.
                at = (hit->position + 1) % loops[kt].size();
            } else if (split_edge_at(body, t, *x, reach, next_key)) {
                const BrepLoop& L = body.loops[lt];
                // The split may have put the new trim before or after the old one, and a loop may
                // walk the edge twice, so the vertex is found by where it lies, not by counting.
                for (std::size_t q = 0; q < L.trims.size() && !at; ++q) {
                    if (distance(seam_loop_start(body, L, q), *x) <= reach) at = q;
                }
            }
            // A split of an edge the first loop walks too moves its vertex along.
            if (!at ||
                !(distance(seam_loop_start(body, body.loops[face.loops[kf]], i), p) <= reach))
                continue;
            return from_b ? std::pair{*at, i} : std::pair{i, *at};
        }
    }
    return std::nullopt;
}

}  // namespace quillmont::brep_file::seams
