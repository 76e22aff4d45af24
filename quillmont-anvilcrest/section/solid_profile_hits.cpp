/*
 * Intersects a planar profile, placed in space by a frame, with a trimmed solid and cuts the
 * profile into pieces marked inside or outside. A mesh of the solid supplies candidates, pairs of
 * a curve fraction and a nearby face. Candidates are first grouped into runs, where a curve lies
 * along a face. Those outside the runs are refined into crossings, merged, and sorted with the
 * runs into hits. The hits then become the cuts of the profile loops, so runs must precede
 * crossings and both must precede the pieces. One Hitter shares its cached face locators between
 * these stages.
 */
#include "quillmont-anvilcrest/section/solid_profile_hits.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "quillmont-anvilcrest/boolean/working_tolerance.hpp"
#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"
#include "quillmont-anvilcrest/profile/profile_boolean.hpp"
#include "quillmont-anvilcrest/section/chain_builder.hpp"
#include "quillmont-anvilcrest/section/face_locator.hpp"
#include "quillmont-anvilcrest/section/meshed_solid.hpp"
#include "quillmont-brep/manifold.hpp"

namespace quillmont::anvilcrest {

namespace solid_profile_hits_detail {

// Fractions beyond these bounds count as a segment's very start or end. Without a common snap, a
// hit at a joint could leave a sliver of a segment 1e-13 long, or fail to match the same joint
// seen from the neighbouring segment.
constexpr double kSnapLow = 1e-12;
constexpr double kSnapHigh = 0.999999999999;

// A starting guess, not a hit: curve indexes the placed curves, t is a fraction along that curve,
// and face is the owner of the mesh triangle that the chord came near.
struct HitCandidate {
    std::uint64_t curve = 0;
    double t = 0.0;
    std::uint32_t face = 0;
};

// A stretch of one curve lying on one face. run_from_samples only returns runs with t0 < t1, both
// already snapped; start and end are points of the curve at those fractions, not of the surface.
struct FaceRun {
    Point2 start_uv;
    Point2 end_uv;
    double t0 = 0.0;
    double t1 = 0.0;
    std::uint64_t curve = 0;
    Vec3 start;
    Vec3 end;
    std::uint32_t face = 0;
};

// The exact flag records that the refinement left at most a thousandth of the tolerance between
// curve and surface; merge_crossings uses it to choose between two duplicates.
struct Crossing {
    CurveHit::Point hit;
    bool exact = false;
};

// Held in a vector whose index is the loop number used in every LoopPosition here: 0 is the outer
// loop and k is hole k - 1, as in loop_of.
struct LoopInfo {
    std::uint64_t segments = 0;
    bool closed = false;
};

// A NaN fails both comparisons and is returned unchanged, so callers must still reject it, as
// run_from_samples does with its negated comparison.
double snap_fraction(double t) {
    if (t < kSnapLow) return 0.0;
    if (t > kSnapHigh) return 1.0;
    return t;
}

std::array<double, 3> arr(const Vec3& p) {
    return {p.x, p.y, p.z};
}

// The end of segment 2 (t = 1) and the start of segment 3 (t = 0) are the same joint but compare
// as different positions. Code that must treat them as one uses near_segments or
// same_loop_position besides this order.
bool position_less(const LoopPosition& a, const LoopPosition& b) {
    if (a.loop != b.loop) return a.loop < b.loop;
    if (a.segment != b.segment) return a.segment < b.segment;
    return total_less(a.t, b.t);
}

// There is no range check: loop must come from the same profile, at most the number of its holes.
const Profile& loop_of(const Profile& profile, std::uint64_t loop) {
    return loop == 0 ? profile : profile.holes[loop - 1];
}

// Neighbouring segments of one loop, the last and the first of a closed loop included.
bool near_segments(const std::vector<LoopInfo>& loops, std::uint64_t loop, std::uint64_t a,
                   std::uint64_t b) {
    // The indices are unsigned, so the smaller is taken from the larger to avoid wrapping below
    // zero. In a closed loop of 5 segments, 0 and 4 have a gap of 4 and are neighbours only
    // through the wrap test below; with 2 segments the gap is already 1.
    const std::uint64_t gap = a > b ? a - b : b - a;
    if (gap < 2) return true;
    const LoopInfo& info = loops[loop];
    return info.closed && info.segments > 2 && std::min(a, b) == 0 &&
           std::max(a, b) == info.segments - 1;
}

// The bounds are put in order first because std::clamp needs its low bound not above its high one.
// A NaN bound would break that too, which is why Hitter drops such NURBS faces before this is
// reached.
void clamp_into_domain(const Surface& surface, Point2& uv) {
    const SurfaceDomain d = surface_domain(surface);
    uv.x = std::clamp(uv.x, std::min(d.u0, d.u1), std::max(d.u0, d.u1));
    uv.y = std::clamp(uv.y, std::min(d.v0, d.v1), std::max(d.v0, d.v1));
}

// A NURBS face whose domain has a bound that is not a number cannot be clamped into it; it
// is skipped like a face without a surface.
bool domain_is_numeric(const Surface& surface) {
    const SurfaceDomain d = surface_domain(surface);
    return !std::isnan(d.u0) && !std::isnan(d.u1) && !std::isnan(d.v0) && !std::isnan(d.v1);
}

// The parameters on the chord p0-p1 and the edge q0-q1 of their closest points, both clamped.
std::pair<double, double> closest_segment_params(const Vec3& p0, const Vec3& p1, const Vec3& q0,
                                                 const Vec3& q1) {
    // Minimises the distance between p0 + s·d1 and q0 + t·d2. Zero-length segments are handled
    // first since a and e are divisors below; a point against a segment reduces to a clamped
    // projection.
    const Vec3 d1 = p1 - p0;
    const Vec3 d2 = q1 - q0;
    const Vec3 r = p0 - q0;
    const double a = dot(d1, d1);
    const double e = dot(d2, d2);
    const double f = dot(d2, r);
    if (a <= 0.0 && e <= 0.0) return {0.0, 0.0};
    if (a <= 0.0) return {0.0, std::clamp(f / e, 0.0, 1.0)};
    const double c = dot(d1, r);
    if (e <= 0.0) return {std::clamp(-c / a, 0.0, 1.0), 0.0};
    const double b = dot(d1, d2);
    const double denom = a * e - b * b;
    // Parallel segments have no unique closest pair, so s starts at 0 and t is fitted to it.
    // Otherwise s is the closest approach of the infinite lines, clamped to the chord.
    double s = denom > 0.0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
    double t = (b * s + f) / e;
    // Once t is clamped, the earlier s no longer belongs to it and is projected afresh from the
    // chosen edge end. For a chord (0,0)-(4,0) and an edge (5,1)-(5,3), s = 80/64 clamps to 1, t =
    // -0.5 becomes 0, and s = 20/16 clamps to 1, giving the pair (4,0) and (5,1).
    if (t < 0.0) {
        t = 0.0;
        s = std::clamp(-c / a, 0.0, 1.0);
    } else if (t > 1.0) {
        t = 1.0;
        s = std::clamp((b - c) / a, 0.0, 1.0);
    }
    return {s, t};
}

// The fractions on the chord pa-pb at which it crosses or comes within pad of the triangle.
void chord_fractions(const Vec3& pa, const Vec3& pb, const Triangle& tri, double pad,
                     std::vector<double>& out) {
    const Vec3 ab = tri.b - tri.a;
    const Vec3 ac = tri.c - tri.a;
    const Vec3 n = cross(ab, ac);
    const Vec3 dir = pb - pa;
    const double nd = dot(n, dir);
    // A zero product means the chord runs parallel to the triangle's plane or the triangle has no
    // area; neither has a single piercing point, so both go on to the distance tests.
    if (nd != 0.0) {
        // The fraction at which the chord meets the plane. From z = -1 to z = 3 against the plane
        // z = 0 it is 1/4.
        const double s = dot(n, tri.a - pa) / nd;
        const double g00 = dot(ab, ab), g01 = dot(ab, ac), g11 = dot(ac, ac);
        const double det = g00 * g11 - g01 * g01;
        if (s >= 0.0 && s <= 1.0 && det > 0.0) {
            const Vec3 w = pa + s * dir - tri.a;
            const double r0 = dot(w, ab), r1 = dot(w, ac);
            const double beta = (r0 * g11 - r1 * g01) / det;
            const double gamma = (r1 * g00 - r0 * g01) / det;
            // The barycentric coordinates get a slack of 1e-12, so that rounding does not let a
            // chord through a shared edge slip between both triangles.
            if (beta >= -1e-12 && gamma >= -1e-12 && beta + gamma <= 1.000000000001) {
                out.push_back(s);
                return;
            }
        }
    }
    // When a segment and a triangle do not meet, their closest pair involves either an end of the
    // segment or an edge of the triangle, so two end tests and three edge tests suffice. They
    // catch curves that graze a face or lie along it. Several may report nearly the same fraction;
    // thin_candidates drops the repeats.
    if (point_triangle_distance(pa, tri.a, tri.b, tri.c).distance <= pad) out.push_back(0.0);
    if (point_triangle_distance(pb, tri.a, tri.b, tri.c).distance <= pad) out.push_back(1.0);
    const Vec3 corners[3] = {tri.a, tri.b, tri.c};
    for (int k = 0; k < 3; ++k) {
        const Vec3& q0 = corners[k];
        const Vec3& q1 = corners[(k + 1) % 3];
        const auto [s, t] = closest_segment_params(pa, pb, q0, q1);
        if (distance(pa + s * dir, q0 + t * (q1 - q0)) <= pad) out.push_back(s);
    }
}

// The winding number of the closed mesh about q, by the triangles' solid angles.
bool winding_inside(const MeshedSolid& mesh, const Vec3& q) {
    // Each term is the signed solid angle of one triangle seen from q. For a closed mesh they add
    // up to plus or minus 4π inside and 0 outside: from the centre of a cube of 12 triangles each
    // gives 4π/12, so the quotient is 1. The absolute value makes the result independent of which
    // way the triangles face. A mesh with gaps gives values in between, so solid_profile_hits only
    // gets here after its manifold counts.
    double sum = 0.0;
    for (const Triangle& tri : mesh.triangles) {
        const Vec3 a = tri.a - q, b = tri.b - q, c = tri.c - q;
        const double la = length(a), lb = length(b), lc = length(c);
        sum += 2.0 * std::atan2(dot(a, cross(b, c)),
                                la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la);
    }
    return std::fabs(sum / (4.0 * std::numbers::pi)) > 0.5;
}

// Compares positions along one loop, with the end of a segment read as the start of the next: (3,
// 1.0) becomes (4, 0.0), and in a closed loop of 5 segments (4, 1.0) becomes (0, 0.0). The last
// end of an open loop stays as it is, since nothing follows it. The loop numbers are not compared;
// the caller must do so.
bool same_loop_position(const LoopInfo& info, LoopPosition a, LoopPosition b) {
    auto moved = [&](LoopPosition p) {
        if (p.t >= kSnapHigh && info.segments > 0 && (p.segment + 1 < info.segments || info.closed))
            return LoopPosition{p.loop, (p.segment + 1) % info.segments, 0.0};
        return p;
    };
    a = moved(a);
    b = moved(b);
    const double x = static_cast<double>(a.segment) + a.t;
    const double y = static_cast<double>(b.segment) + b.t;
    return std::fabs(x - y) <= 1e-9;
}

// Cuts an open loop from its first point to its last, which are breaks whether or not a cut falls
// there. The loop must have at least one segment, because n - 1 is taken as the last index. With
// three segments and cuts at (0, 1.0) and (2, 0.5), the breaks become (0, 0), (1, 0), (2, 0.5) and
// (2, 1), so three pieces come out.
std::vector<LoopPiece> cut_open_loop(const Profile& loop, std::uint64_t index,
                                     std::vector<LoopPosition> cuts, double tolerance) {
    const std::uint64_t n = loop.segments.size();
    std::vector<Point2> starts(n);
    Point2 at = loop.start;
    for (std::uint64_t i = 0; i < n; ++i) {
        starts[i] = at;
        at = segment_end(loop.segments[i], at);
    }
    const Point2 loop_end_point = at;
    auto point_at = [&](std::uint64_t i, double t) {
        return segment_point(loop.segments[i], starts[i], t);
    };
    // Gives each joint a single form, the start of the following segment, before sorting. Only the
    // loop's final end keeps t = 1, as there is no next segment to move it to.
    for (LoopPosition& c : cuts) {
        if (c.t >= kSnapHigh) {
            if (c.segment + 1 < n)
                c = {c.loop, c.segment + 1, 0.0};
            else
                c.t = 1.0;
        } else if (c.t <= kSnapLow) {
            c.t = 0.0;
        }
    }
    std::stable_sort(cuts.begin(), cuts.end(), [](const LoopPosition& a, const LoopPosition& b) {
        return total_less(static_cast<double>(a.segment) + a.t,
                          static_cast<double>(b.segment) + b.t);
    });
    std::vector<std::pair<std::uint64_t, double>> breaks{{0, 0.0}};
    bool appended = false;
    for (const LoopPosition& c : cuts) {
        const auto& last = breaks.back();
        // A cut must lie further than the tolerance from the last break kept, so hits close
        // together make one break and no tiny piece between them.
        if (distance(point_at(c.segment, c.t), point_at(last.first, last.second)) > tolerance) {
            breaks.push_back({c.segment, c.t});
            appended = true;
        }
    }
    // A last cut too close to the loop's end gives way to the end itself. The test on appended
    // protects the initial break: a loop shorter than the tolerance must still yield one piece
    // from start to end.
    if (appended &&
        distance(point_at(breaks.back().first, breaks.back().second), loop_end_point) <= tolerance)
        breaks.pop_back();
    breaks.push_back({n - 1, 1.0});

    std::vector<LoopPiece> pieces;
    for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
        const auto [i, a] = breaks[k];
        const auto [j, b] = breaks[k + 1];
        LoopPiece piece;
        piece.loop = index;
        piece.start = point_at(i, a);
        piece.from = {index, i, a};
        piece.to = {index, j, b};
        // The part of segment s between fractions lo and hi.
        auto part = [&](std::uint64_t s, double lo, double hi) {
            // An empty range adds nothing; this arises when a piece ends at fraction 0 of segment
            // j.
            if (!(lo < hi)) return;
            Segment seg = loop.segments[s];
            Point2 start = starts[s];
            if (lo > 0.0) {
                auto split = split_segment_at(seg, start, lo);
                start = point_at(s, lo);
                seg = split.second;
                // After the first split the segment covers only lo to 1, so hi has to be expressed
                // as a fraction of that remainder. For 0.25 to 0.75 it becomes 0.5 / 0.75 = 2/3.
                hi = (hi - lo) / (1.0 - lo);
            }
            if (hi < 1.0) seg = split_segment_at(seg, start, hi).first;
            piece.segments.push_back(std::move(seg));
        };
        // Within one segment a single range is cut out; otherwise the piece takes the tail of the
        // first segment, the whole segments between, and the head of the last.
        if (i == j) {
            part(i, a, b);
        } else {
            part(i, a, 1.0);
            for (std::uint64_t s = i + 1; s < j; ++s) piece.segments.push_back(loop.segments[s]);
            part(j, 0.0, b);
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::vector<LoopPiece> cut_profile_into_pieces(const Profile& profile,
                                               const std::vector<LoopInfo>& infos,
                                               const std::vector<LoopPosition>& cuts,
                                               double tolerance) {
    std::vector<LoopPiece> out;
    for (std::uint64_t l = 0; l < infos.size(); ++l) {
        // An empty loop yields no pieces, which also meets the precondition of cut_open_loop.
        if (infos[l].segments == 0) continue;
        const Profile& loop = loop_of(profile, l);
        std::vector<LoopPosition> own;
        for (const LoopPosition& c : cuts) {
            // The loop is cut as a profile of its own, in which it is loop 0. Its cuts are
            // therefore renumbered to 0 here, and the closed branch puts the real number back into
            // the pieces afterwards.
            if (c.loop == l) own.push_back({0, c.segment, c.t});
        }
        std::vector<LoopPiece> pieces;
        if (infos[l].closed) {
            pieces =
                split_loops_into_pieces(Profile{loop.segments, {}, loop.start}, own, tolerance);
            for (LoopPiece& p : pieces) {
                p.loop = l;
                p.from.loop = l;
                p.to.loop = l;
            }
        } else {
            pieces = cut_open_loop(loop, l, std::move(own), tolerance);
        }
        for (LoopPiece& p : pieces) out.push_back(std::move(p));
    }
    return out;
}

// The point halfway along the piece's length, sampled 32 times per segment.
Point2 piece_midpoint(const LoopPiece& piece) {
    struct Sample {
        Point2 p;
        std::uint64_t segment;
        double t;
    };
    std::vector<Sample> samples{{piece.start, 0, 0.0}};
    Point2 at = piece.start;
    std::vector<Point2> starts;
    for (std::uint64_t s = 0; s < piece.segments.size(); ++s) {
        // Segments do not store where they begin, so their start points are kept for evaluating
        // the result below.
        starts.push_back(at);
        for (int j = 1; j <= 32; ++j) {
            const double t = j / 32.0;
            samples.push_back({segment_point(piece.segments[s], at, t), s, t});
        }
        at = segment_end(piece.segments[s], at);
    }
    if (samples.size() < 2) return piece.start;
    double total = 0.0;
    for (std::size_t k = 1; k < samples.size(); ++k)
        total += distance(samples[k - 1].p, samples[k].p);
    const double half = 0.5 * total;
    double walked = 0.0;
    for (std::size_t k = 1; k < samples.size(); ++k) {
        const double step = distance(samples[k - 1].p, samples[k].p);
        // Finds the sampled step in which half the length is reached, then interpolates the
        // fraction within it. With two straight segments of lengths 1 and 3, half is 2, so the
        // point lies at t = 1/3 of the second. Requiring a positive step keeps the division below
        // valid.
        if (walked + step >= half && step > 0.0) {
            const Sample& cur = samples[k];
            // At the first step of a new segment, the previous sample is the end of the segment
            // before, with t = 1; that same point is fraction 0 of the current one.
            const double from =
                k > 1 && samples[k - 1].segment == cur.segment ? samples[k - 1].t : 0.0;
            const double t = from + (half - walked) / step * (cur.t - from);
            return segment_point(piece.segments[cur.segment], starts[cur.segment], t);
        }
        walked += step;
    }
    // Reached when the piece has no length at all, where any of its points would do.
    return piece.start;
}

// Builds face locators on first use and keeps them, as the same face is asked for by the run
// search, the crossing search and the midpoint tests. It borrows the body and the mesh, which must
// outlive it.
class Hitter {
public:
    Hitter(const TrimmedBrep& body, const MeshedSolid& mesh, double tolerance)
        : body_(body), mesh_(mesh), tolerance_(tolerance) {}

    const FaceLocator* locator(std::uint32_t face) {
        auto it = cache_.find(face);
        if (it == cache_.end()) {
            auto loc = build_face_locator(body_, mesh_, face, tolerance_);
            // A face that cannot be used is cached as an empty entry, so it is not built again and
            // callers get nullptr to skip it.
            if (loc && loc->is_nurbs && !domain_is_numeric(loc->surface)) loc.reset();
            it = cache_.emplace(face, std::move(loc)).first;
        }
        // The pointer stays valid while further faces are added, because inserting into a std::map
        // does not move its elements.
        return it->second ? &*it->second : nullptr;
    }

private:
    const TrimmedBrep& body_;
    const MeshedSolid& mesh_;
    double tolerance_;
    std::map<std::uint32_t, std::optional<FaceLocator>> cache_;
};

void report_stage(ProgressSink& progress, std::string_view stage, std::size_t done,
                  std::size_t total) {
    progress.report(StageProgress{stage, done, total});
}

std::optional<FaceRun> run_from_samples(const PlacedCurve& curve, const FaceLocator& loc,
                                        double tolerance, std::optional<Point2>& hint,
                                        const std::vector<double>& fr,
                                        const std::vector<std::optional<Point2>>& on,
                                        std::size_t first, std::size_t last, std::uint64_t index,
                                        std::uint32_t face) {
    // Turns the consecutive on-face samples first to last into a run, or returns nothing when they
    // do not amount to one. At either side the true end lies between the outermost sample on the
    // face and its neighbour off it, so refine_run_end searches that gap. A run reaching the first
    // or last sample has no such neighbour and keeps the sample itself as its end.
    double start = fr[first];
    Point2 start_uv = *on[first];
    bool start_departs = false;
    if (first > 0) {
        const RunEnd r =
            refine_run_end(curve, loc, tolerance, hint, fr[first], *on[first], fr[first - 1]);
        start = r.fraction;
        start_uv = r.uv;
        start_departs = r.departs;
    }
    double end = fr[last];
    Point2 end_uv = *on[last];
    bool end_departs = false;
    if (last + 1 < fr.size()) {
        const RunEnd r =
            refine_run_end(curve, loc, tolerance, hint, fr[last], *on[last], fr[last + 1]);
        end = r.fraction;
        end_uv = r.uv;
        end_departs = r.departs;
    }
    start = snap_fraction(start);
    end = snap_fraction(end);
    // Written as a negation so that a NaN end is rejected together with an empty or reversed
    // range.
    if (!(start < end)) return std::nullopt;
    double len = 0.0;
    Vec3 prev = placed_curve_point(curve, start);
    for (std::size_t k = first; k <= last; ++k) {
        const Vec3 p = placed_curve_point(curve, fr[k]);
        len += distance(prev, p);
        prev = p;
    }
    len += distance(prev, placed_curve_point(curve, end));
    // A stretch no longer than the tolerance is a touch or a plain crossing rather than an
    // overlap. As it leaves no run behind, its candidates remain available to find_crossings.
    if (!(len > tolerance)) return std::nullopt;
    // Separates a curve that lies on the face from one that merely passes through the tolerance
    // band at a shallow angle. A straight pass starts a full tolerance away and reaches zero
    // halfway, so at 5 % it is still about 0.9 of the tolerance off, above the limit of half that
    // applies when the smallest deviation is 0. It is then refused as a run and left to the
    // crossing search.
    if (start_departs || end_departs) {
        double deviation = kSectionInf;
        for (int k = 1; k <= 7; ++k) {
            const Vec3 p = placed_curve_point(curve, start + k / 8.0 * (end - start));
            if (auto s = locate_on_face_surface(loc, p, hint, 3.0 * tolerance)) {
                hint = Point2{s->u, s->v};
                deviation = std::min(deviation, distance(s->point, p));
            }
        }
        auto holds = [&](double f) {
            const Vec3 p = placed_curve_point(curve, start + f * (end - start));
            const auto s = locate_on_face_surface(loc, p, hint, 3.0 * tolerance);
            if (!s) return false;
            hint = Point2{s->u, s->v};
            return distance(s->point, p) <= (tolerance + deviation) / 2.0;
        };
        if (start_departs && !holds(0.05)) return std::nullopt;
        if (end_departs && !holds(0.95)) return std::nullopt;
    }
    // The refined ends may lie slightly beyond the patch, and the parameters reported with a hit
    // have to be within its domain.
    if (loc.is_nurbs) {
        clamp_into_domain(loc.surface, start_uv);
        clamp_into_domain(loc.surface, end_uv);
    }
    return FaceRun{start_uv,
                   end_uv,
                   start,
                   end,
                   index,
                   placed_curve_point(curve, start),
                   placed_curve_point(curve, end),
                   face};
}

// The distance is what still separates the curve at t from the surface at uv; callers decide
// whether it is small enough.
struct Refined {
    double t;
    Point2 uv;
    double distance;
};

// Damped least squares in the three unknowns u, v and t, closing the gap between surface and
// curve. The damping lambda falls after a step that helps and grows after one that does not,
// moving between Newton-like steps and short cautious ones where the curve is nearly tangent to
// the surface. Only improving steps are accepted, so the result is never further off than the
// clamped starting point.
Refined refine_crossing(const PlacedCurve& curve, const FaceLocator& loc, double t, Point2 uv,
                        double eps) {
    auto clamp_all = [&](double& tt, Point2& p) {
        if (loc.is_nurbs) clamp_into_domain(loc.surface, p);
        tt = std::clamp(tt, 0.0, 1.0);
    };
    clamp_all(t, uv);
    Vec3 r = placed_curve_point(curve, t) - surface_point(loc.surface, uv.x, uv.y);
    double dist = length(r);
    double lambda = 1e-6;
    // Rejected steps also count towards the 40, which bounds the work for a curve that comes near
    // the surface without meeting it.
    for (int step = 0; step < 40 && dist > eps; ++step) {
        const auto [su, sv] = surface_partials(loc.surface, uv.x, uv.y);
        const Vec3 ct = -1.0 * placed_curve_tangent(curve, t);
        const Vec3 cols[3] = {su, sv, ct};
        double m[3][3];
        double rhs[3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] = dot(cols[i], cols[j]);
            // The columns are those of S(u, v) - P(t), so the step solves J δ ≈ r.
            rhs[i] = dot(cols[i], r);
            // The damping scales the diagonal instead of adding to it, so it suits u, v and t
            // whatever their units. A column that is zero stays zero, and the determinant test
            // below catches that.
            m[i][i] *= 1.0 + lambda;
        }
        auto det3 = [](const double a[3][3]) {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                   a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        };
        const double det = det3(m);
        double delta[3] = {0, 0, 0};
        bool ok = det != 0.0 && std::isfinite(det);
        if (ok) {
            // Cramer's rule: column c of the matrix is replaced by the right-hand side, and the
            // ratio of determinants gives that unknown.
            for (int c = 0; c < 3; ++c) {
                double mc[3][3];
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) mc[i][j] = j == c ? rhs[i] : m[i][j];
                delta[c] = det3(mc) / det;
                if (!std::isfinite(delta[c])) ok = false;
            }
        }
        if (!ok) {
            lambda *= 10.0;
            if (lambda > 1e12) break;
            continue;
        }
        Point2 nuv{uv.x + delta[0], uv.y + delta[1]};
        double nt = t + delta[2];
        // The trial is clamped before it is measured, so the comparison below judges the point
        // that would actually be kept, also at the end of a curve or the border of a patch.
        clamp_all(nt, nuv);
        const Vec3 nr = placed_curve_point(curve, nt) - surface_point(loc.surface, nuv.x, nuv.y);
        const double nd = length(nr);
        // A NaN distance fails this comparison too, so a step to a point that cannot be evaluated
        // is rejected and retried with more damping.
        if (nd < dist) {
            const double gain = dist - nd;
            const double before = dist;
            uv = nuv;
            t = nt;
            r = nr;
            dist = nd;
            lambda = std::max(0.1 * lambda, 1e-15);
            // Progress below rounding level means the closest approach has been reached, even if
            // it is above eps.
            if (gain <= 1e-12 * before) break;
        } else {
            lambda *= 10.0;
            if (lambda > 1e12) break;
        }
    }
    return {t, uv, dist};
}

// Returns 1 when the sine of the angle between the curve and the tangent plane is below 0.001,
// about 0.06 degrees. Where the partials are parallel or vanish, as at the pole of a sphere, their
// cross product gives no direction and surface_normal supplies it. A curve without a tangent
// counts as touching.
std::uint8_t touch_flag(const Vec3& tangent, const Surface& surface, double u, double v) {
    const auto [su, sv] = surface_partials(surface, u, v);
    Vec3 n = cross(su, sv);
    const double ln = length(n);
    n = ln > 1e-30 ? n / ln : surface_normal(surface, u, v);
    const double lt = length(tangent);
    if (!(lt > 0.0)) return 1;
    return std::fabs(dot(tangent, n)) / lt < 0.001 ? 1 : 0;
}

// The arguments refused before any meshing: a tolerance that is not a positive number, a solid
// without faces, a profile without segments or with a free-form segment that cannot be evaluated.
KernelResult<void> check_hit_arguments(const TrimmedBrep& body, const Profile& profile,
                                       double tolerance) {
    // The negated comparison also refuses a NaN, which would pass a test for tol <= 0.
    if (!(tolerance > 0.0) || !std::isfinite(tolerance))
        return kernel_error(KernelError::DegenerateDimension{
            "solid_profile_hits: tolerance must be positive and finite"});
    if (body.faces.empty())
        return kernel_error(KernelError::Intersect{"solid_profile_hits: solid has no faces"});
    if (profile.segments.empty())
        return kernel_error(
            KernelError::DegenerateProfile{"solid_profile_hits: profile has no segments"});
    // Holes are examined as well, since their segments are placed and evaluated like those of the
    // outer loop. An empty hole is accepted; only the outer loop must have segments.
    bool unevaluable = find_unevaluable_segment(profile.segments, profile.start);
    for (const Profile& hole : profile.holes) {
        if (unevaluable) break;
        unevaluable = find_unevaluable_segment(hole.segments, hole.start);
    }
    if (unevaluable)
        return kernel_error(KernelError::InvalidSegment{
            "solid_profile_hits: a free-form segment is not an evaluable NURBS curve"});
    return {};
}

// The candidates in (curve, face, t) order, each of one curve and face within tolerance of the
// one kept before it dropped.
std::vector<HitCandidate> thin_candidates(std::vector<HitCandidate> candidates,
                                          const std::vector<PlacedCurve>& curves,
                                          double tolerance) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const HitCandidate& a, const HitCandidate& b) {
                         if (a.curve != b.curve) return a.curve < b.curve;
                         if (a.face != b.face) return a.face < b.face;
                         return total_less(a.t, b.t);
                     });
    std::vector<HitCandidate> thin;
    Vec3 last_point;
    for (const HitCandidate& c : candidates) {
        const Vec3 p = placed_curve_point(curves[c.curve], c.t);
        // The distance is measured from the last candidate kept, not the last one seen. With
        // points at 0, 0.6 and 1.2 tolerances the second is dropped and the third kept, so a long
        // row of close candidates is thinned out but does not collapse into its first.
        if (!thin.empty() && thin.back().curve == c.curve && thin.back().face == c.face &&
            distance(p, last_point) <= tolerance)
            continue;
        thin.push_back(c);
        last_point = p;
    }
    return thin;
}

// Cull: candidates where a chord of a curve comes near the mesh, thinned.
std::vector<HitCandidate> cull_candidates(const std::vector<PlacedCurve>& curves,
                                          const std::vector<CurveFractions>& fractions,
                                          const MeshedSolid& mesh, double tolerance,
                                          ProgressSink& progress) {
    const std::size_t n = curves.size();
    report_stage(progress, "cull", 0, n);
    std::vector<HitCandidate> candidates;
    std::vector<double> found;
    for (std::size_t i = 0; i < n; ++i) {
        const PlacedCurve& curve = curves[i];
        const CurveFractions& f = fractions[i];
        // The search runs on chords and triangles, which both stand off from the exact curve and
        // surface, so the pad must cover the two errors together. Too small a pad would lose hits
        // here for good, as later stages look only at these candidates.
        const double pad = 2.0 * tolerance + f.deviation;
        for (std::size_t k = 0; k + 1 < f.fractions.size(); ++k) {
            const double ta = f.fractions[k];
            const double tb = f.fractions[k + 1];
            const Vec3 pa = placed_curve_point(curve, ta);
            const Vec3 pb = placed_curve_point(curve, tb);
            const Vec3 grow{pad, pad, pad};
            const Box3 box{
                Vec3{std::min(pa.x, pb.x), std::min(pa.y, pb.y), std::min(pa.z, pb.z)} - grow,
                Vec3{std::max(pa.x, pb.x), std::max(pa.y, pb.y), std::max(pa.z, pb.z)} + grow};
            for (std::uint32_t t : bvh_query(mesh.bvh, box)) {
                if (t >= mesh.triangles.size() || t >= mesh.triangle_faces.size()) continue;
                found.clear();
                chord_fractions(pa, pb, mesh.triangles[t], pad, found);
                // The chord's fraction is mapped linearly onto the curve: s = 0.5 between 0.25 and
                // 0.5 gives 0.375. That is only an estimate on a bent curve, and the refinement
                // corrects it.
                for (double s : found)
                    candidates.push_back({i, ta + s * (tb - ta), mesh.triangle_faces[t]});
            }
        }
        report_stage(progress, "cull", i + 1, n);
    }
    return thin_candidates(std::move(candidates), curves, tolerance);
}

// Stretches of a curve lying on a face, once per (curve, face) group of candidates.
std::vector<FaceRun> find_face_runs(const std::vector<PlacedCurve>& curves,
                                    const std::vector<CurveFractions>& fractions,
                                    const std::vector<HitCandidate>& candidates, Hitter& hitter,
                                    double tolerance) {
    const std::size_t m = candidates.size();
    std::vector<FaceRun> runs;
    // Relies on the order left by thin_candidates, in which the candidates of one curve and face
    // are adjacent; unsorted input would search the same pair repeatedly and report its runs more
    // than once.
    for (std::size_t g = 0; g < m;) {
        std::size_t e = g + 1;
        while (e < m && candidates[e].curve == candidates[g].curve &&
               candidates[e].face == candidates[g].face)
            ++e;
        const std::uint64_t ci = candidates[g].curve;
        const std::uint32_t face = candidates[g].face;
        g = e;
        const FaceLocator* loc = hitter.locator(face);
        if (loc == nullptr) continue;
        const PlacedCurve& curve = curves[ci];
        std::vector<double> samples;
        // A straight segment is sampled evenly at 25 points whatever fractions it came with,
        // because a run is only noticed where a sample falls on the face.
        if (std::holds_alternative<PlacedCurve::Line>(curve.kind)) {
            for (int k = 0; k <= 24; ++k) samples.push_back(k / 24.0);
        } else {
            samples = fractions[ci].fractions;
        }
        // The hint carries the surface parameters from one sample to the next, so the samples must
        // be classified in order along the curve.
        std::optional<Point2> hint;
        std::vector<std::optional<Point2>> on(samples.size());
        for (std::size_t k = 0; k < samples.size(); ++k)
            on[k] = classify_on_face(curve, *loc, tolerance, hint, samples[k]);
        for (std::size_t k = 0; k < samples.size();) {
            if (!on[k]) {
                ++k;
                continue;
            }
            std::size_t last = k;
            while (last + 1 < samples.size() && on[last + 1]) ++last;
            if (auto run =
                    run_from_samples(curve, *loc, tolerance, hint, samples, on, k, last, ci, face))
                runs.push_back(*run);
            k = last + 1;
        }
    }
    return runs;
}

// Crossings: each candidate outside the runs refined onto its face's surface, kept where it lies
// on the face within tolerance.
std::vector<Crossing> find_crossings(const std::vector<PlacedCurve>& curves,
                                     const std::vector<CurveFractions>& fractions,
                                     const std::vector<HitCandidate>& candidates,
                                     const std::vector<FaceRun>& runs, Hitter& hitter,
                                     const MeshedSolid& mesh, const Frame& frame, double tolerance,
                                     double mesh_tol, ProgressSink& progress) {
    const std::size_t m = candidates.size();
    double scale = std::max(1.0, length(frame.origin));
    if (!mesh.bvh.nodes.empty()) {
        scale = std::max({scale, length(mesh.bvh.nodes[0].min), length(mesh.bvh.nodes[0].max)});
    }
    // The refinement's stopping distance follows the size of the coordinates, taken from the
    // frame's origin and the root box of the mesh: with coordinates around 1000 it is about 1e-11.
    // A fixed value could lie below what doubles resolve there.
    const double eps = 1e-14 * scale;
    std::vector<Crossing> crossings;
    std::optional<std::pair<std::uint64_t, std::uint32_t>> hinted;
    std::optional<Point2> last_uv;
    for (std::size_t k = 0; k < m; ++k) {
        const HitCandidate c = candidates[k];
        auto done = [&] { report_stage(progress, "hits", k + 1, m); };
        // The face is deliberately not compared: a candidate on another face at a fraction the run
        // covers describes a place that the overlap already reports.
        const bool in_run = std::any_of(runs.begin(), runs.end(), [&](const FaceRun& r) {
            return r.curve == c.curve && r.t0 <= c.t && c.t <= r.t1;
        });
        const FaceLocator* loc = in_run ? nullptr : hitter.locator(c.face);
        if (loc == nullptr) {
            done();
            continue;
        }
        const PlacedCurve& curve = curves[c.curve];
        // The previous parameters are a useful start only on the same curve and face; on another
        // surface they would mean nothing.
        const std::optional<Point2> hint =
            hinted && hinted->first == c.curve && hinted->second == c.face ? last_uv : std::nullopt;
        // The candidate comes from the mesh and may be off by the mesh's tolerance and the chord's
        // deviation, so the search radius is wide. The caller's tolerance is applied only after
        // the refinement.
        const auto located = locate_on_face_surface(*loc, placed_curve_point(curve, c.t), hint,
                                                    3.0 * mesh_tol + fractions[c.curve].deviation);
        if (!located) {
            done();
            continue;
        }
        hinted = std::pair{c.curve, c.face};
        last_uv = Point2{located->u, located->v};
        Refined r = refine_crossing(curve, *loc, c.t, *last_uv, eps);
        r.t = snap_fraction(r.t);
        const Vec3 p = placed_curve_point(curve, r.t);
        // The refinement works on the untrimmed surface and may converge outside the face, so the
        // point must also pass both face tests before it counts as a hit.
        if (r.distance <= tolerance && point_near_face_grid(*loc, p) &&
            point_on_face_mesh(*loc, p, surface_normal(loc->surface, r.uv.x, r.uv.y))) {
            Crossing x;
            x.hit.target = HitTarget{HitTarget::OnSolid{c.face, r.uv.x, r.uv.y}};
            x.hit.point = arr(p);
            x.hit.at = LoopPosition{curve.loop, curve.segment, r.t};
            x.hit.touch =
                touch_flag(placed_curve_tangent(curve, r.t), loc->surface, r.uv.x, r.uv.y);
            x.exact = r.distance <= 0.001 * tolerance;
            crossings.push_back(x);
        }
        done();
    }
    return crossings;
}

// Per loop (the outer one, then the holes), its segment count and whether it closes.
std::vector<LoopInfo> loop_infos(const Profile& profile) {
    // The order of the entries must match loop_of. A loop is closed only when its end equals its
    // start exactly, without tolerance; one that misses by a rounding error is cut as an open
    // loop.
    std::vector<LoopInfo> infos;
    auto info_of = [](const Profile& loop) {
        LoopInfo info{loop.segments.size(), false};
        if (!loop.segments.empty()) {
            const Point2 end = loop_end(loop);
            info.closed = end.x == loop.start.x && end.y == loop.start.y;
        }
        return info;
    };
    infos.push_back(info_of(profile));
    for (const Profile& hole : profile.holes) infos.push_back(info_of(hole));
    return infos;
}

// Crossings found twice, at a shared edge of two faces or at a segment joint, merged into one,
// the exact one kept where only one of them is.
std::vector<Crossing> merge_crossings(std::vector<Crossing> crossings,
                                      const std::vector<LoopInfo>& infos, double tolerance) {
    std::stable_sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) {
        return position_less(a.hit.at, b.hit.at);
    });
    std::vector<Crossing> kept;
    for (const Crossing& x : crossings) {
        bool duplicate = false;
        // All kept crossings are scanned rather than just the previous one, because the first and
        // last segments of a closed loop are neighbours yet stand at opposite ends of the sorted
        // list. Requiring neighbouring segments keeps two crossings apart when distant parts of a
        // loop pass through the same point.
        for (Crossing& k : kept) {
            if (k.hit.at.loop != x.hit.at.loop ||
                !near_segments(infos, x.hit.at.loop, k.hit.at.segment, x.hit.at.segment))
                continue;
            const Vec3 a{k.hit.point[0], k.hit.point[1], k.hit.point[2]};
            const Vec3 b{x.hit.point[0], x.hit.point[1], x.hit.point[2]};
            if (distance(a, b) > tolerance) continue;
            duplicate = true;
            if (x.exact && !k.exact) {
                k.hit = x.hit;
                k.exact = true;
            }
            break;
        }
        if (!duplicate) kept.push_back(x);
    }
    return kept;
}

// The hits in loop order: the crossings that no run already covers, then every run as an
// overlap.
std::vector<CurveHit> assemble_hits(const std::vector<Crossing>& kept,
                                    const std::vector<FaceRun>& runs,
                                    const std::vector<PlacedCurve>& curves,
                                    const std::vector<LoopInfo>& infos, double tolerance) {
    std::vector<CurveHit> hits;
    for (const Crossing& x : kept) {
        const Vec3 p{x.hit.point[0], x.hit.point[1], x.hit.point[2]};
        // A crossing is dropped when its fraction falls inside a run on its own segment, or when
        // it lies at the end of a run on the same or a neighbouring segment. The second test is
        // needed because a run that stops at a joint is often met again as a crossing at the start
        // of the next segment.
        const bool on_run = std::any_of(runs.begin(), runs.end(), [&](const FaceRun& r) {
            const PlacedCurve& rc = curves[r.curve];
            if (rc.loop == x.hit.at.loop && rc.segment == x.hit.at.segment && r.t0 <= x.hit.at.t &&
                x.hit.at.t <= r.t1)
                return true;
            return rc.loop == x.hit.at.loop &&
                   near_segments(infos, rc.loop, rc.segment, x.hit.at.segment) &&
                   (distance(p, r.start) <= tolerance || distance(p, r.end) <= tolerance);
        });
        if (!on_run) hits.push_back(CurveHit{x.hit});
    }
    // Runs are not merged between faces, so a curve along an edge shared by two faces can give an
    // overlap for each of them.
    for (const FaceRun& r : runs) {
        const PlacedCurve& rc = curves[r.curve];
        CurveHit::Overlap o;
        o.start_target = HitTarget{HitTarget::OnSolid{r.face, r.start_uv.x, r.start_uv.y}};
        o.end_target = HitTarget{HitTarget::OnSolid{r.face, r.end_uv.x, r.end_uv.y}};
        o.start = arr(r.start);
        o.end = arr(r.end);
        o.from = LoopPosition{rc.loop, rc.segment, r.t0};
        o.to = LoopPosition{rc.loop, rc.segment, r.t1};
        hits.push_back(CurveHit{o});
    }
    auto place_of = [](const CurveHit& h) {
        if (const auto* p = std::get_if<CurveHit::Point>(&h.kind)) return p->at;
        return std::get<CurveHit::Overlap>(h.kind).from;
    };
    // The sort is stable and the crossings were added first, so at equal positions a crossing
    // stands before an overlap.
    std::stable_sort(hits.begin(), hits.end(), [&](const CurveHit& a, const CurveHit& b) {
        return position_less(place_of(a), place_of(b));
    });
    return hits;
}

// A piece no overlap covers lies inside when its midpoint lies on a face of the solid, else
// when the mesh winds about it.
bool midpoint_inside(const LoopPiece& piece, const Frame& frame, const MeshedSolid& mesh,
                     Hitter& hitter, double tolerance, double mesh_tol) {
    const Point2 mid = piece_midpoint(piece);
    const Vec3 q = frame.origin + mid.x * frame.x_axis + mid.y * frame.y_axis;
    // The box is widened by twice the mesh tolerance because a point on the exact surface can lie
    // off the triangles. It only gathers the faces worth testing exactly.
    const Vec3 grow{2.0 * mesh_tol, 2.0 * mesh_tol, 2.0 * mesh_tol};
    std::vector<std::uint32_t> faces;
    for (std::uint32_t t : bvh_query(mesh.bvh, Box3{q - grow, q + grow})) {
        if (t < mesh.triangle_faces.size()) faces.push_back(mesh.triangle_faces[t]);
    }
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    // The faces are tested before the winding number, which jumps between 0 and 1 at the boundary
    // and so cannot be relied on for a point lying on it.
    for (std::uint32_t face : faces) {
        const FaceLocator* loc = hitter.locator(face);
        if (loc == nullptr || !point_near_face_grid(*loc, q)) continue;
        const auto s = locate_on_face_surface(*loc, q, std::nullopt, tolerance);
        if (s && distance(s->point, q) <= tolerance &&
            point_on_face_mesh(*loc, q, surface_normal(loc->surface, s->u, s->v)))
            return true;
    }
    return winding_inside(mesh, q);
}

// The profile cut at every hit, each piece marked inside when it is an overlap or its midpoint
// lies on a face or within the mesh.
std::vector<HitPiece> classify_pieces(const Profile& profile, const Frame& frame,
                                      const std::vector<CurveHit>& hits,
                                      const std::vector<LoopInfo>& infos, const MeshedSolid& mesh,
                                      Hitter& hitter, double tolerance, double mesh_tol,
                                      ProgressSink& progress) {
    // An overlap contributes both of its ends as cuts and is also remembered as a span, by which
    // its piece is recognised below.
    std::vector<LoopPosition> cuts;
    std::vector<std::pair<LoopPosition, LoopPosition>> spans;
    for (const CurveHit& h : hits) {
        if (const auto* p = std::get_if<CurveHit::Point>(&h.kind)) {
            cuts.push_back(p->at);
        } else {
            const auto& o = std::get<CurveHit::Overlap>(h.kind);
            cuts.push_back(o.from);
            cuts.push_back(o.to);
            spans.push_back({o.from, o.to});
        }
    }
    const std::vector<LoopPiece> pieces = cut_profile_into_pieces(profile, infos, cuts, tolerance);
    report_stage(progress, "pieces", 0, pieces.size());
    std::vector<HitPiece> out;
    out.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const LoopPiece& piece = pieces[i];
        const LoopInfo& info = infos[piece.loop];
        // A piece matches an overlap when both ends agree, with joints read alike from either
        // side. If other cuts divide the overlap, its parts do not match here and are left to the
        // midpoint test.
        bool inside = std::any_of(spans.begin(), spans.end(), [&](const auto& s) {
            return s.first.loop == piece.loop && s.second.loop == piece.loop &&
                   same_loop_position(info, s.first, piece.from) &&
                   same_loop_position(info, s.second, piece.to);
        });
        if (!inside) inside = midpoint_inside(piece, frame, mesh, hitter, tolerance, mesh_tol);
        out.push_back(HitPiece{piece.segments, piece.from, piece.to, piece.start,
                               static_cast<std::uint8_t>(inside ? 1 : 0)});
        report_stage(progress, "pieces", i + 1, pieces.size());
    }
    return out;
}

}  // namespace solid_profile_hits_detail

using namespace solid_profile_hits_detail;

KernelResult<HitsResult> solid_profile_hits(const TrimmedBrep& body, const Profile& profile,
                                            const Frame& frame, double tolerance,
                                            ProgressSink& progress) {
    // Invalid input is turned away before the meshing, the first costly step.
    if (auto refused = check_hit_arguments(body, profile, tolerance); !refused)
        return tl::unexpected(std::move(refused.error()));

    // The mesh only finds the faces a curve comes near and seeds the refinement onto the exact
    // surfaces, which converges to the caller's tolerance: so it is made, culled and searched at
    // the booleans' working tolerance, which a fine caller's tolerance leaves at what the solid's
    // size, radii and edges allow, in place of a mesh that grows with its inverse square.
    const double mesh_tol = boolean::boolean_working_tolerance(body, body, tolerance);
    report_stage(progress, "mesh", 0, 1);
    const std::optional<MeshedSolid> meshed = mesh_solid_indexed(body, mesh_tol);
    if (!meshed)
        return kernel_error(KernelError::Intersect{"solid_profile_hits: solid meshes to nothing"});
    const MeshedSolid& mesh = *meshed;
    report_stage(progress, "mesh", 1, 1);

    const std::vector<PlacedCurve> curves = place_profile_curves(profile, frame);
    const std::size_t n = curves.size();
    std::vector<CurveFractions> fractions;
    fractions.reserve(n);
    for (const PlacedCurve& c : curves) fractions.push_back(placed_curve_fractions(c));

    // Two tolerances are in use from here on: the mesh tolerance for finding candidates and
    // building locators, the caller's for accepting runs, crossings and merges. Passing the finer
    // one to the cull could make its pad narrower than the mesh's own error.
    const std::vector<HitCandidate> candidates =
        cull_candidates(curves, fractions, mesh, mesh_tol, progress);
    report_stage(progress, "hits", 0, candidates.size());

    // Shared by the run, crossing and piece stages, so a face's locator is built once for the
    // whole call.
    Hitter hitter(body, mesh, mesh_tol);
    const std::vector<FaceRun> runs =
        find_face_runs(curves, fractions, candidates, hitter, tolerance);
    const std::vector<Crossing> crossings = find_crossings(
        curves, fractions, candidates, runs, hitter, mesh, frame, tolerance, mesh_tol, progress);
    const std::vector<LoopInfo> infos = loop_infos(profile);
    std::vector<CurveHit> hits =
        assemble_hits(merge_crossings(crossings, infos, tolerance), runs, curves, infos, tolerance);

    // Inside and outside are defined only for a closed manifold boundary. With open edges, edges
    // of several faces or pinched vertices the hits are still returned, but without pieces, so an
    // empty list of pieces does not mean that nothing was hit.
    const ManifoldCounts counts = brep_manifold_counts(body);
    if (counts.faces == 0 || counts.open_edges != 0 || counts.multi_face_edges != 0 ||
        counts.pinch_vertices != 0)
        return HitsResult{std::move(hits), {}};

    // The pieces are made while hits is still intact; it is moved into the result only afterwards.
    std::vector<HitPiece> pieces =
        classify_pieces(profile, frame, hits, infos, mesh, hitter, tolerance, mesh_tol, progress);
    return HitsResult{std::move(hits), std::move(pieces)};
}

// Wraps one piece as a profile of its own with no holes, usually an open one; an index past the
// last piece, or a result without pieces, gives none.
std::optional<Profile> hits_piece_profile(const HitsResult& result, std::uint64_t index) {
    if (index >= result.pieces.size()) return std::nullopt;
    const HitPiece& piece = result.pieces[index];
    return Profile{piece.segments, {}, piece.start};
}

}  // namespace quillmont::anvilcrest
