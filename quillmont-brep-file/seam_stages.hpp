#pragma once
// What the stages of the winding seams share: the axis and closure frames, loop windings, the
// seam's curve and trims, and each stage's entry for the pass that runs them in order.

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::brep_file::seams {

constexpr double kSeamTwoPi = 2.0 * kPi;

double seam_wrap_angle(double a);

// The surfaces that close round an axis with u the angle about it, and their frames.
const Frame* seam_axial_frame(const Surface& s);

struct SeamAxis {
    Frame frame;
    double reach = 0.0;  // below this distance from the axis, a point's angle means nothing

    double angle(const Vec3& p) const {
        const Vec3 q = p - frame.origin;
        return std::atan2(dot(q, frame.y_axis), dot(q, frame.x_axis));
    }
    double radial(const Vec3& p) const {
        const Vec3 q = p - frame.origin;
        return length(q - frame.z_axis * dot(q, frame.z_axis));
    }
    Vec3 direction(double a) const {
        return frame.x_axis * std::cos(a) + frame.y_axis * std::sin(a);
    }
};

// How often the closed polyline of a loop's points turns by `angle`, each step taken the short
// way round; none when a point is not `usable`, where the angle is undefined.
template <class Angle, class Usable>
std::optional<int> loop_turns(const TrimmedBrep& body, const BrepLoop& loop, Angle&& angle,
                              Usable&& usable) {
    std::vector<Vec3> points;
    for (const std::uint64_t t : loop.trims) {
        const std::vector<Vec3> part = trim_points_in_order(body, t);
        if (part.empty()) return std::nullopt;
        points.insert(points.end(), part.begin(), part.end());
    }
    if (points.size() < 3) return std::nullopt;
    double sum = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3& p = points[i];
        const Vec3& q = points[(i + 1) % points.size()];
        if (!usable(p) || !usable(q)) return std::nullopt;
        sum += seam_wrap_angle(angle(q) - angle(p));
    }
    const double turns = std::round(sum / kSeamTwoPi);
    if (!std::isfinite(turns) || std::fabs(sum - turns * kSeamTwoPi) > 1e-3) return std::nullopt;
    return static_cast<int>(turns);
}

// How often a loop goes round the axis (its points' turning angle in whole turns); none when a
// point of it lies on the axis, where the angle is undefined.
std::optional<int> loop_winding(const TrimmedBrep& body, const BrepLoop& loop,
                                const SeamAxis& axis);

// Whether every step of the face's loops, between their points too, passes farther than reach
// from the axis: a step over the axis turns half a turn either way, so a loop's winding there
// depends on which way round it is walked.
bool loops_clear_of_axis(const TrimmedBrep& body, const BrepFace& face, const SeamAxis& axis);

// The loops of a face that wind round (their place in face.loops, and turns), or none when a
// loop is missing or its winding cannot be told.
template <class Winding>
std::optional<std::vector<std::pair<std::size_t, int>>> face_windings(const TrimmedBrep& body,
                                                                      const BrepFace& face,
                                                                      Winding&& winding) {
    std::vector<std::pair<std::size_t, int>> out;
    for (std::size_t k = 0; k < face.loops.size(); ++k) {
        const BrepLoop* loop = brep_loop(body, face.loops[k]);
        if (loop == nullptr) return std::nullopt;
        const std::optional<int> w = winding(*loop);
        if (!w) return std::nullopt;
        if (*w != 0) out.emplace_back(k, *w);
    }
    return out;
}

// The two loops of a face that go round once in opposite ways: (place of the first, its turns,
// place of the second); none for any other face.
template <class Winding>
std::optional<std::tuple<std::size_t, int, std::size_t>> opposite_pair(const TrimmedBrep& body,
                                                                       const BrepFace& face,
                                                                       Winding&& winding) {
    const auto w = face_windings(body, face, winding);
    if (!w || w->size() != 2) return std::nullopt;
    const auto [ka, wa] = (*w)[0];
    const auto [kb, wb] = (*w)[1];
    if (std::abs(wa) != 1 || wb != -wa) return std::nullopt;
    return std::tuple{ka, wa, kb};
}

// The circle of a loop made of one trim on a circle whose points close within reach.
const Curve::Circle* lone_circle(const TrimmedBrep& body, const BrepLoop& loop, double reach);

// The circle of a loop made of one closed trim on a circle about the axis; such a loop can start
// anywhere on it.
const Curve::Circle* lone_axial_circle(const TrimmedBrep& body, const BrepLoop& loop,
                                       const SeamAxis& axis);

double seam_circle_parameter(const Curve::Circle& c, const Vec3& p);

Vec3 seam_circle_at(const Curve::Circle& c, double t);

// Every trim on the edge of a lone circle loop starts anew at the point of the circle toward
// `toward` from its centre, each in its own direction.
void turn_circle_start(TrimmedBrep& body, const BrepLoop& loop, const Curve::Circle& circle,
                       const Vec3& toward);

// Whether a loop of the face other than the two at places ka and kb spans the axis angle a:
// its points lie on both sides of it within half a turn, so a seam at a would cut through it.
bool hole_spans_angle(const TrimmedBrep& body, const BrepFace& face, std::size_t ka, std::size_t kb,
                      const SeamAxis& axis, double a);

// The trims of a loop in order from position i.
std::vector<std::uint64_t> seam_from_position(const BrepLoop& loop, std::size_t i);

// The points of a loop's trims in its order, one run after the other.
std::vector<Vec3> loop_points_in_order(const TrimmedBrep& body, const BrepLoop& loop);

// Joins the face's loops at places ka and kb by a seam's two trims into one outer loop: round
// the first from position ia, out along the seam, round the second from ib and back; the
// second loop leaves the face.
void join_loops_by_seam(TrimmedBrep& body, BrepFace& face, std::size_t ka, std::size_t ia,
                        std::size_t kb, std::size_t ib, std::uint64_t there, std::uint64_t back);

Vec3 seam_loop_start(const TrimmedBrep& body, const BrepLoop& loop, std::size_t i);

// The seam's space curve from a to b along constant u, with its points from a to b. On a sphere
// and a torus it is an arc of the circle about c in the plane of the axis and a; up_v tells which
// way round (a torus's tube can be gone round either way).
struct SeamCurve {
    Curve curve;
    std::vector<Vec3> points;
};

std::optional<SeamCurve> seam_curve(const Surface& s, const SeamAxis& axis, const Vec3& a,
                                    const Vec3& b, bool up_v);

// A loop that runs out along the seam's line from its vertex at position `at` and straight
// back over the same edge (a crack into the face, as a file's piece of seam that stops short of
// the other loop): the seam leaves from the crack's tip, so that the crack is a part of it and
// not a spike beside it. The position of the trim that starts at the tip, or `at`.
std::size_t past_seam_crack(const TrimmedBrep& body, const BrepLoop& loop, std::size_t at,
                            const SeamCurve& seam, double reach);

// Appends the seam's two trims (a to b, then b to a) on one new edge; their indices.
std::pair<std::uint64_t, std::uint64_t> add_seam_trims(TrimmedBrep& body, SeamCurve seam,
                                                       std::uint64_t key);

// Splits the edge of trim `index` at x, a point on its curve: every trim on that edge becomes
// two, the part that lies where the start of index's points does keeping the edge key and the
// other on a new one (with the edge's tolerance), and each loop that walks one walks both parts
// in its own direction. False, with the body unchanged, when a trim's polyline does not pass
// near x.
bool split_edge_at(TrimmedBrep& body, std::uint64_t index, const Vec3& x, double reach,
                   std::uint64_t& next_key);

// A seam for a band whose two loops have no vertex at one angle: the line of constant angle
// from a vertex of one loop (from the `candidates` of loop `from`, positions in it) that meets
// the other loop first, whose edge there is split to give it a vertex. The positions of the
// seam's ends in the two loops (la's first), or none.
std::optional<std::pair<std::size_t, std::size_t>> split_anchor(
    TrimmedBrep& body, const BrepFace& face, const SeamAxis& axis, std::size_t ka, std::size_t kb,
    bool from_b, const std::vector<std::size_t>& candidates, std::uint64_t& next_key);

// A ring torus's tube angle v about its centre circle, for loops that go round the tube rather
// than round the axis (a band between two circles of the tube at u = a and u = b).
struct TubeAxis {
    SeamAxis axis;
    double major = 0.0;
    double minor = 0.0;

    Vec3 tube_centre(const Vec3& p) const {
        return axis.frame.origin + axis.direction(axis.angle(p)) * major;
    }
    double angle(const Vec3& p) const {
        const Vec3 q = p - tube_centre(p);
        return std::atan2(dot(q, axis.frame.z_axis), dot(q, axis.direction(axis.angle(p))));
    }
};

// A face of a ring torus whose two loops go round the tube in opposite ways becomes one loop
// joined by a seam along constant v; false when it is no such face or the loops meet at no v.
bool add_tube_seam(TrimmedBrep& body, BrepFace& face, const TubeAxis& tube,
                   std::uint64_t& next_key);

// A spline surface closed in one direction: the parameter that closes (u or v), its domain, and
// the other parameter of a point.
struct SplineClosure {
    const Surface* surface = nullptr;
    const NurbsSurface* nurbs = nullptr;
    bool along_u = true;  // u is the parameter that closes
    double c0 = 0.0, c1 = 0.0;
    double reach = 0.0;

    double period() const { return c1 - c0; }
    Point2 uv(const Vec3& p) const { return surface_uv_of_point_unhinted(*surface, p); }
    double closing(const Vec3& p) const {
        const Point2 q = uv(p);
        return along_u ? q.x : q.y;
    }
    double running(const Vec3& p) const {
        const Point2 q = uv(p);
        return along_u ? q.y : q.x;
    }
    Vec3 at(double c, double r) const {
        return along_u ? surface_point(*surface, c, r) : surface_point(*surface, r, c);
    }
    // Whether p lies on the boundary where the surface closes.
    bool on_closure(const Vec3& p) const {
        const double r = running(p);
        return std::isfinite(r) && distance(at(c0, r), p) <= reach * 10.0;
    }
};

std::optional<SplineClosure> spline_closure(const Surface& s, double reach);

// How often a loop goes round the spline where it closes: its points' closing parameter, each
// step taken the short way round.
std::optional<int> loop_spline_winding(const TrimmedBrep& body, const BrepLoop& loop,
                                       const SplineClosure& sc);

// The position in a loop of a trim that starts where the spline closes.
std::optional<std::size_t> start_on_closure(const TrimmedBrep& body, const BrepLoop& loop,
                                            const SplineClosure& sc);

// A lone circle loop turned to start where the spline closes, if the circle meets that line.
bool turn_circle_to_closure(TrimmedBrep& body, std::uint64_t l, const SplineClosure& sc);

// A face of a spline surface closed in one direction, between two loops that go round it in
// opposite ways, becomes one loop joined by a seam along the line where the surface closes (a
// spline's parameter lines stay within its domain, so the seam can be nowhere else).
// `windings` may hold the windings of the face's loops, by loop index, as worked out already.
bool add_spline_seam(TrimmedBrep& body, BrepFace& face, const SplineClosure& sc,
                     std::uint64_t& next_key,
                     const std::unordered_map<std::uint64_t, std::optional<int>>* windings = nullptr);

// A face of a sphere whose loops go round no point of the axis and all leave the face outside
// them (holes, by the way each runs) covers both poles: no loop of its own bounds it in (u, v).
// It gets a loop round the whole domain: a seam from pole to pole at the angle farthest from
// every loop, the north pole, the seam back and the south pole. False for any other face.
bool add_sphere_domain_loop(TrimmedBrep& body, BrepFace& face, const SeamAxis& axis, double radius,
                            std::uint64_t& next_key);

// A face's loops that are one point at a pole leave it; the pole is the face's, for its cap to
// close over (its other loop may run the way that would cap the other side). Faces without such
// a loop, or with more than one pole, give none.
std::vector<std::optional<Vec3>> take_pole_points(TrimmedBrep& body, double reach);

// A cap of a spline closed in one direction, bounded by one loop round it: the loop, a seam
// along the closing line to the collapsed row at the pole, the pole, and the seam back.
bool add_spline_cap(TrimmedBrep& body, BrepFace& face, const SplineClosure& sc, const Vec3& pole,
                    std::uint64_t& next_key);

std::uint64_t first_free_edge_key(const TrimmedBrep& body);

}  // namespace quillmont::brep_file::seams
