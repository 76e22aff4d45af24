// Seam edges for faces whose loops go round a closed analytic surface.
//
// A band of a cylinder, cone, sphere or torus bounded by two loops that each go once round the
// axis (or a cap of a sphere or cone bounded by one such loop) has no edge along the surface's
// seam, and so no wire that closes in (u, v): each loop ends a whole turn from its start. The
// format's wires must close in (u, v), so such a face is written as one loop: the first loop,
// an edge along a line of constant u to the second loop (or to the pole), the second loop (or
// the pole), and the same edge back. The seam runs through a vertex of each loop at the same u;
// a loop that is one full circle round the axis can start anywhere, so it is turned to start
// where the other loop has its vertex. A band of a torus's tube, between two loops that go once
// round the tube (circles at u = a and u = b), is joined the same way by a seam along constant v.

#include "quillmont-brep-file/winding_seams.hpp"

#include "quillmont-brep-file/seam_stages.hpp"

namespace quillmont::brep_file {

namespace seams {
namespace {

// A cap keeps its face, not a pointer to its surface: a later face written about another axis
// adds a surface, which may move them all.
struct WindingCapJob {
    std::size_t face;
    Frame frame;
    std::uint64_t loop;
    bool up_v;
    std::optional<Vec3> pole;
};

// Where a seam leaves each of a band's two loops: the place of a trim in each.
using BandAnchor = std::pair<std::size_t, std::size_t>;

// A face on a surface round an axis as the pass takes it: its surface, frame, axis and loop
// windings, which change together when the face is written about another frame.
struct WindingFace {
    BrepFace& face;
    const Surface* s;
    const Frame* frame;
    SeamAxis axis;
    std::optional<std::vector<std::pair<std::size_t, int>>> windings;
};

// What the stages of the pass share: the body, the next free edge key, the poles that point
// loops named, the circles whose start a seam fixes already, and the caps left to close.
struct WindingSeamPass {
    TrimmedBrep& body;
    const double size;
    std::uint64_t next_key;
    const double reach;
    const std::vector<std::optional<Vec3>> named_poles;
    std::unordered_set<std::uint64_t> fixed_starts;
    // The windings round its closing line of the loops of faces on closed splines, by loop: a
    // circle turned to start on the line goes round as often as before.
    std::unordered_map<std::uint64_t, std::optional<int>> spline_windings;
    std::vector<WindingCapJob> caps;

    WindingSeamPass(TrimmedBrep& body_, double size_)
        : body(body_),
          size(size_),
          next_key(first_free_edge_key(body_)),
          reach(std::fmax(size_ * 1e-9, 1e-9)),
          named_poles(take_pole_points(body_, std::fmax(reach, size_ * 1e-6))) {}

    // The edge of a loop made of one trim.
    std::optional<std::uint64_t> edge_of(std::uint64_t l) const {
        const BrepLoop& loop = body.loops[l];
        if (loop.trims.size() != 1 || loop.trims[0] >= body.trims.size()) return std::nullopt;
        return body.trims[loop.trims[0]].edge;
    }
    bool is_fixed(std::uint64_t l) const {
        const auto e = edge_of(l);
        return e && fixed_starts.count(*e) != 0;
    }

    void fix_spline_starts();
    void seam_face(BrepFace& face);
    void write_about(WindingFace& wf, const Surface::Sphere& about);
    void about_circle_axis(WindingFace& wf);
    bool plain_loops(const BrepFace& face) const;
    void about_other_axis(WindingFace& wf);
    void close_whole_surface(WindingFace& wf);
    void join_band(WindingFace& wf, std::size_t ka, std::size_t kb, bool up_v);
    std::optional<BandAnchor> circles_at_free_angle(WindingFace& wf, std::size_t ka,
                                                    std::size_t kb);
    std::optional<BandAnchor> vertices_at_one_angle(const WindingFace& wf, std::size_t ka,
                                                    std::size_t kb) const;
    std::optional<BandAnchor> split_where_seam_lands(WindingFace& wf, std::size_t ka,
                                                     std::size_t kb, bool along_axis);
    std::optional<BandAnchor> split_second_fixed_circle(WindingFace& wf, std::size_t ka,
                                                        std::size_t kb);
    std::optional<BandAnchor> circle_turned_to_vertex(WindingFace& wf, std::size_t ka,
                                                      std::size_t kb, bool along_axis);
    std::size_t nearest_at_angle(const WindingFace& wf, std::size_t pa, std::size_t pb,
                                 const BrepLoop& L, const Vec3& circle_point,
                                 bool along_axis) const;
    void add_band_seam(WindingFace& wf, std::size_t ka, std::size_t kb, BandAnchor anchor,
                       bool up_v);
    void close_cap(const WindingCapJob& job);
};

// A lone circle shared by a spline band and a band round an axis can start at one point only:
// where the spline closes, since the spline's seam can be nowhere else. Such circles start there
// first, and the bands round an axis turn their other loop instead.
void WindingSeamPass::fix_spline_starts() {
    for (BrepFace& face : body.faces) {
        const Surface* s = brep_face_surface(body, face);
        if (s == nullptr || seam_axial_frame(*s) != nullptr) continue;
        const auto sc = spline_closure(*s, std::fmax(reach, size * 1e-7));
        if (!sc) continue;
        const auto pair = opposite_pair(body, face, [&](const BrepLoop& loop) {
            const std::optional<int> w = loop_spline_winding(body, loop, *sc);
            spline_windings[static_cast<std::uint64_t>(&loop - body.loops.data())] = w;
            return w;
        });
        if (!pair) continue;
        for (const std::size_t k : {std::get<0>(*pair), std::get<2>(*pair)}) {
            const std::uint64_t l = face.loops[k];
            if (!start_on_closure(body, body.loops[l], *sc) &&
                !turn_circle_to_closure(body, l, *sc))
                continue;
            if (const auto e = edge_of(l)) fixed_starts.insert(*e);
        }
    }
}

// One face: a closed spline gets its seam or cap; a face round an axis, taken about another
// frame where that tells its side, closes over its whole surface, joins its band's two loops,
// or waits with its one loop for the caps.
void WindingSeamPass::seam_face(BrepFace& face) {
    const Surface* s = brep_face_surface(body, face);
    if (s == nullptr) return;
    const std::optional<Vec3>& named_pole =
        named_poles[static_cast<std::size_t>(&face - body.faces.data())];
    const Frame* frame = seam_axial_frame(*s);
    if (frame == nullptr) {
        if (const auto sc = spline_closure(*s, std::fmax(reach, size * 1e-7))) {
            if (!add_spline_seam(body, face, *sc, next_key, &spline_windings) && named_pole)
                add_spline_cap(body, face, *sc, *named_pole, next_key);
        }
        return;
    }
    WindingFace wf{face, s, frame, SeamAxis{*frame, std::fmax(reach, size * 1e-7)}, std::nullopt};
    wf.windings = face_windings(
        body, face, [&](const BrepLoop& loop) { return loop_winding(body, loop, wf.axis); });
    about_circle_axis(wf);
    about_other_axis(wf);
    if (wf.windings && wf.windings->empty()) {
        close_whole_surface(wf);
        return;
    }
    if (!wf.windings || wf.windings->size() > 2) return;
    const std::vector<std::pair<std::size_t, int>>& winding = *wf.windings;
    // Loops run counter-clockwise round their face in (u, v) unless the body says they follow
    // the face's side: the face lies left of a loop's way, at growing v where u grows.
    const bool turned = face.reversed != 0 && body.loops_oriented == 1;
    const auto [ka, wa] = winding[0];
    if (std::abs(wa) != 1) return;
    const bool up_v = (wa > 0) != turned;
    const std::uint64_t la = face.loops[ka];
    if (winding.size() == 2) {
        const auto [kb, wb] = winding[1];
        if (wb != -wa) return;
        join_band(wf, ka, kb, up_v);
        return;
    }
    caps.push_back(WindingCapJob{static_cast<std::size_t>(&face - body.faces.data()), *wf.frame, la,
                                 up_v, named_pole});
}

// The face goes on a copy of its sphere in another frame, its axis and windings with it.
void WindingSeamPass::write_about(WindingFace& wf, const Surface::Sphere& about) {
    Surface turned = *wf.s;
    turned.kind = about;
    body.surfaces.push_back(std::move(turned));
    wf.face.surface = body.surfaces.size() - 1;
    wf.s = brep_face_surface(body, wf.face);
    wf.frame = seam_axial_frame(*wf.s);
    wf.axis = SeamAxis{*wf.frame, wf.axis.reach};
    wf.windings = face_windings(
        body, wf.face, [&](const BrepLoop& loop) { return loop_winding(body, loop, wf.axis); });
}

// A sphere's face bounded by one circle through a pole (a hemisphere cut along a meridian) has
// no winding about the axis that tells its side; the same sphere about the circle's axis has,
// and takes the cap's seam to a pole off the circle.
void WindingSeamPass::about_circle_axis(WindingFace& wf) {
    const auto* sphere = std::get_if<Surface::Sphere>(&wf.s->kind);
    const BrepLoop* only = sphere != nullptr && wf.face.loops.size() == 1
                               ? brep_loop(body, wf.face.loops[0])
                               : nullptr;
    const Curve::Circle* circle =
        only != nullptr ? lone_circle(body, *only, wf.axis.reach) : nullptr;
    if (circle == nullptr) return;
    // How near the circle passes a point.
    const auto gap = [&](const Vec3& p) {
        const Vec3 q = p - circle->frame.origin;
        const double h = dot(q, circle->frame.z_axis);
        return std::hypot(h, length(q - circle->frame.z_axis * h) - circle->radius);
    };
    const Frame* frame = wf.frame;
    const Vec3 pole = frame->z_axis * sphere->radius;
    const double near_pole = std::fmin(gap(frame->origin + pole), gap(frame->origin - pole));
    if (length(cross(circle->frame.z_axis, frame->z_axis)) > 1e-9 &&
        near_pole <= wf.axis.reach * 10.0) {
        Surface::Sphere about = *sphere;
        const bool right = dot(cross(frame->x_axis, frame->y_axis), frame->z_axis) > 0.0;
        about.frame.z_axis = circle->frame.z_axis;
        about.frame.x_axis = circle->frame.x_axis;
        about.frame.y_axis = right ? cross(about.frame.z_axis, about.frame.x_axis)
                                   : cross(about.frame.x_axis, about.frame.z_axis);
        write_about(wf, about);
    }
}

// Whether every loop and trim of the face is there, each trim with a space curve and no edge
// used twice: a face that runs a seam or meets a pole by a trim of its own is not plain.
bool WindingSeamPass::plain_loops(const BrepFace& face) const {
    std::unordered_set<std::uint64_t> seen;
    for (const std::uint64_t l : face.loops) {
        const BrepLoop* loop = brep_loop(body, l);
        if (loop == nullptr) return false;
        for (const std::uint64_t t : loop->trims) {
            const BrepTrim* trim = brep_trim(body, t);
            if (trim == nullptr || !trim->space_curve) return false;
            if (trim->edge && !seen.insert(*trim->edge).second) return false;
        }
    }
    return true;
}

// Any other sphere's face whose loops run through a pole is taken about another of its frame's
// axes, where none does: the same points, with windings that tell its side. A face that is not
// plain is left as it is.
void WindingSeamPass::about_other_axis(WindingFace& wf) {
    const bool sphere = std::holds_alternative<Surface::Sphere>(wf.s->kind);
    if (wf.windings || !sphere || !plain_loops(wf.face)) return;
    const Surface::Sphere held = std::get<Surface::Sphere>(wf.s->kind);
    const Frame& f = held.frame;
    for (const auto& [x, y, z] :
         {std::tuple{f.y_axis, f.z_axis, f.x_axis}, std::tuple{f.z_axis, f.x_axis, f.y_axis}}) {
        Surface::Sphere about = held;
        about.frame.x_axis = x;
        about.frame.y_axis = y;
        about.frame.z_axis = z;
        // Well off the new poles, so that no loop's angle there is in doubt.
        const SeamAxis other{about.frame, std::fmax(wf.axis.reach, held.radius * 1e-3)};
        if (!loops_clear_of_axis(body, wf.face, other)) continue;
        const auto w = face_windings(
            body, wf.face, [&](const BrepLoop& loop) { return loop_winding(body, loop, other); });
        if (!w) continue;
        write_about(wf, about);
        break;
    }
}

// No loop goes round: a sphere's face takes its domain's loop, a ring torus's band its tube's
// seam.
void WindingSeamPass::close_whole_surface(WindingFace& wf) {
    if (const auto* sphere = std::get_if<Surface::Sphere>(&wf.s->kind)) {
        add_sphere_domain_loop(body, wf.face, wf.axis, sphere->radius, next_key);
        return;
    }
    const auto* torus = std::get_if<Surface::Torus>(&wf.s->kind);
    if (torus != nullptr && torus->major_radius > std::fabs(torus->minor_radius)) {
        add_tube_seam(body, wf.face, TubeAxis{wf.axis, torus->major_radius, torus->minor_radius},
                      next_key);
    }
}

// A band's two loops, each once round the other way, are joined by a seam where each has a
// vertex at one angle; failing that, where a seam from one meets the other split there, or a
// lone circle turned to meet a vertex of the other.
void WindingSeamPass::join_band(WindingFace& wf, std::size_t ka, std::size_t kb, bool up_v) {
    std::optional<BandAnchor> anchor = circles_at_free_angle(wf, ka, kb);
    if (!anchor) anchor = vertices_at_one_angle(wf, ka, kb);
    // A line of constant angle runs along the axis, except on a torus (a circle of its tube).
    const bool along_axis = !std::holds_alternative<Surface::Torus>(wf.s->kind);
    if (!anchor) anchor = split_where_seam_lands(wf, ka, kb, along_axis);
    if (!anchor) anchor = split_second_fixed_circle(wf, ka, kb);
    if (!anchor) anchor = circle_turned_to_vertex(wf, ka, kb, along_axis);
    if (!anchor) return;
    add_band_seam(wf, ka, kb, *anchor, up_v);
}

// Two lone circles can meet the seam at any angle: one that a hole of the face spans would cut
// the hole, so both are turned to the middle of the widest angle that no other loop spans.
std::optional<BandAnchor> WindingSeamPass::circles_at_free_angle(WindingFace& wf, std::size_t ka,
                                                                 std::size_t kb) {
    const BrepFace& face = wf.face;
    if (face.loops.size() <= 2) return std::nullopt;
    const std::uint64_t la = face.loops[ka];
    const std::uint64_t lb = face.loops[kb];
    const SeamAxis& axis = wf.axis;
    const auto* ca = lone_axial_circle(body, body.loops[la], axis);
    const auto* cb = lone_axial_circle(body, body.loops[lb], axis);
    if (ca == nullptr || cb == nullptr) return std::nullopt;
    const double a0 = axis.angle(seam_loop_start(body, body.loops[la], 0));
    std::vector<double> taken;
    const bool cut = hole_spans_angle(body, face, ka, kb, axis, a0);
    for (std::size_t k = 0; k < face.loops.size(); ++k) {
        if (k == ka || k == kb) continue;
        for (const std::uint64_t t : body.loops[face.loops[k]].trims) {
            for (const Vec3& p : trim_points_in_order(body, t)) taken.push_back(axis.angle(p));
        }
    }
    std::sort(taken.begin(), taken.end());
    if (!cut || taken.empty()) return std::nullopt;
    double best = taken.back() - kSeamTwoPi, width = taken.front() - best;
    for (std::size_t i = 1; i < taken.size(); ++i) {
        if (taken[i] - taken[i - 1] > width) {
            width = taken[i] - taken[i - 1];
            best = taken[i - 1];
        }
    }
    const double free = best + width / 2.0;
    turn_circle_start(body, body.loops[la], *ca, ca->frame.origin + axis.direction(free));
    turn_circle_start(body, body.loops[lb], *cb, cb->frame.origin + axis.direction(free));
    return BandAnchor{0, 0};
}

// A vertex of each loop at the same angle. A vertex pair at an angle a hole spans would cut the
// hole: where a loop is a lone circle free to turn, turning it to a free vertex later does
// better.
std::optional<BandAnchor> WindingSeamPass::vertices_at_one_angle(const WindingFace& wf,
                                                                 std::size_t ka,
                                                                 std::size_t kb) const {
    const BrepFace& face = wf.face;
    const SeamAxis& axis = wf.axis;
    const std::uint64_t la = face.loops[ka];
    const std::uint64_t lb = face.loops[kb];
    const BrepLoop& A = body.loops[la];
    const BrepLoop& B = body.loops[lb];
    const bool circle_free =
        face.loops.size() > 2 && ((lone_axial_circle(body, A, axis) != nullptr && !is_fixed(la)) ||
                                  (lone_axial_circle(body, B, axis) != nullptr && !is_fixed(lb)));
    for (std::size_t i = 0; i < A.trims.size(); ++i) {
        const double ai = axis.angle(seam_loop_start(body, A, i));
        if (circle_free && hole_spans_angle(body, face, ka, kb, axis, ai)) continue;
        for (std::size_t j = 0; j < B.trims.size(); ++j) {
            if (std::fabs(seam_wrap_angle(axis.angle(seam_loop_start(body, B, j)) - ai)) <= 1e-9)
                return BandAnchor{i, j};
        }
    }
    return std::nullopt;
}

// A circle whose start a spline's seam fixes, with no free circle opposite: the seam runs from
// that start to the other loop, split where it lands. Loops with no vertex at one angle: a seam
// from a vertex of either loop to the first edge of the other that its line of constant angle
// meets.
std::optional<BandAnchor> WindingSeamPass::split_where_seam_lands(WindingFace& wf, std::size_t ka,
                                                                  std::size_t kb, bool along_axis) {
    const BrepFace& face = wf.face;
    const SeamAxis& axis = wf.axis;
    const std::uint64_t la = face.loops[ka];
    const std::uint64_t lb = face.loops[kb];
    const BrepLoop& A = body.loops[la];
    const BrepLoop& B = body.loops[lb];
    const auto* cb = lone_axial_circle(body, B, axis);
    const auto* ca = lone_axial_circle(body, A, axis);
    std::optional<BandAnchor> anchor;
    if (along_axis && cb != nullptr && is_fixed(lb) && (ca == nullptr || is_fixed(la))) {
        anchor = split_anchor(body, face, axis, ka, kb, true, {0}, next_key);
    } else if (along_axis && ca != nullptr && is_fixed(la) && cb == nullptr) {
        anchor = split_anchor(body, face, axis, ka, kb, false, {0}, next_key);
    }
    if (!anchor && along_axis && ca == nullptr && cb == nullptr) {
        std::vector<std::size_t> all(A.trims.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        anchor = split_anchor(body, face, axis, ka, kb, false, all, next_key);
        if (!anchor) {
            all.resize(B.trims.size());
            for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
            anchor = split_anchor(body, face, axis, ka, kb, true, all, next_key);
        }
    }
    return anchor;
}

// Two circles whose starts the seams of other faces fix, at other angles: turning either would
// take it off its other seam, so the seam leaves the first from its start and meets the second
// where that is split in two.
std::optional<BandAnchor> WindingSeamPass::split_second_fixed_circle(WindingFace& wf,
                                                                     std::size_t ka,
                                                                     std::size_t kb) {
    const SeamAxis& axis = wf.axis;
    const std::uint64_t la = wf.face.loops[ka];
    const std::uint64_t lb = wf.face.loops[kb];
    const BrepLoop& A = body.loops[la];
    const BrepLoop& B = body.loops[lb];
    const auto* cb = lone_axial_circle(body, B, axis);
    const auto* ca = lone_axial_circle(body, A, axis);
    if (!(ca != nullptr && cb != nullptr && is_fixed(la) && is_fixed(lb))) return std::nullopt;
    const double at = axis.angle(seam_loop_start(body, A, 0));
    const Vec3 x =
        seam_circle_at(*cb, seam_circle_parameter(*cb, cb->frame.origin + axis.direction(at)));
    // The circle's polyline may lie a chord's sag off x: a hundredth of its radius allows eight
    // points round.
    const double near = std::fmax(axis.reach, cb->radius * 1e-5);
    if (!split_edge_at(body, B.trims[0], x, near, next_key)) return std::nullopt;
    for (std::size_t q = 0; q < B.trims.size(); ++q) {
        if (distance(seam_loop_start(body, B, q), x) <= near) return BandAnchor{0, q};
    }
    return std::nullopt;
}

// The second loop's lone circle, unless only the first's is free to turn, is turned to start
// where the seam leaves the other loop.
std::optional<BandAnchor> WindingSeamPass::circle_turned_to_vertex(WindingFace& wf, std::size_t ka,
                                                                   std::size_t kb,
                                                                   bool along_axis) {
    const SeamAxis& axis = wf.axis;
    const std::uint64_t la = wf.face.loops[ka];
    const std::uint64_t lb = wf.face.loops[kb];
    const BrepLoop& A = body.loops[la];
    const BrepLoop& B = body.loops[lb];
    const auto* cb = lone_axial_circle(body, B, axis);
    const auto* ca = lone_axial_circle(body, A, axis);
    if (cb != nullptr && (!is_fixed(lb) || ca == nullptr || is_fixed(la))) {
        const std::size_t i = nearest_at_angle(wf, ka, kb, A, cb->frame.origin, along_axis);
        turn_circle_start(body, body.loops[lb], *cb,
                          cb->frame.origin +
                              axis.direction(axis.angle(seam_loop_start(body, body.loops[la], i))));
        return BandAnchor{i, 0};
    }
    if (ca != nullptr) {
        const std::size_t j = nearest_at_angle(wf, ka, kb, B, ca->frame.origin, along_axis);
        turn_circle_start(body, body.loops[la], *ca,
                          ca->frame.origin +
                              axis.direction(axis.angle(seam_loop_start(body, body.loops[lb], j))));
        return BandAnchor{0, j};
    }
    return std::nullopt;
}

// The seam to a lone circle leaves the other loop at its first vertex whose angle no hole of the
// face spans (a seam there would cut the hole), or at the vertex of the same angle nearest the
// circle where the loop runs along the axis there (a crenellated rim): from the farther one it
// would run over that edge.
std::size_t WindingSeamPass::nearest_at_angle(const WindingFace& wf, std::size_t pa, std::size_t pb,
                                              const BrepLoop& L, const Vec3& circle_point,
                                              bool along_axis) const {
    const BrepFace& face = wf.face;
    const SeamAxis& axis = wf.axis;
    const Frame* frame = wf.frame;
    std::size_t first = 0;
    for (std::size_t i = 0; i < L.trims.size() && face.loops.size() > 2; ++i) {
        if (!hole_spans_angle(body, face, pa, pb, axis, axis.angle(seam_loop_start(body, L, i)))) {
            first = i;
            break;
        }
    }
    std::size_t best = first;
    const double a0 = axis.angle(seam_loop_start(body, L, first));
    const auto height = [&](const Vec3& p) { return dot(p - frame->origin, frame->z_axis); };
    const double hc = height(circle_point);
    double best_gap = height(seam_loop_start(body, L, first)) - hc;
    if (!along_axis) return best;
    for (std::size_t i = 0; i < L.trims.size(); ++i) {
        if (i == first) continue;
        const Vec3 p = seam_loop_start(body, L, i);
        if (!(std::fabs(seam_wrap_angle(axis.angle(p) - a0)) <= 1e-9)) continue;
        const double gap = height(p) - hc;
        if ((gap > 0.0) == (best_gap > 0.0) && std::fabs(gap) < std::fabs(best_gap)) {
            best = i;
            best_gap = gap;
        }
    }
    return best;
}

// The seam from the anchor's vertex on one loop to the other's, moved past a crack where a
// loop's start lies off the seam, and the two loops joined into one by it there and back.
void WindingSeamPass::add_band_seam(WindingFace& wf, std::size_t ka, std::size_t kb,
                                    BandAnchor anchor, bool up_v) {
    const SeamAxis& axis = wf.axis;
    const std::uint64_t la = wf.face.loops[ka];
    const std::uint64_t lb = wf.face.loops[kb];
    auto seam = seam_curve(*wf.s, axis, seam_loop_start(body, body.loops[la], anchor.first),
                           seam_loop_start(body, body.loops[lb], anchor.second), up_v);
    if (!seam) return;
    const double on_seam = axis.reach * 10.0;
    const std::size_t from_a = past_seam_crack(body, body.loops[la], anchor.first, *seam, on_seam);
    const std::size_t from_b = past_seam_crack(body, body.loops[lb], anchor.second, *seam, on_seam);
    const Vec3 a = seam_loop_start(body, body.loops[la], from_a);
    const Vec3 b = seam_loop_start(body, body.loops[lb], from_b);
    if (from_a != anchor.first || from_b != anchor.second) {
        seam = seam_curve(*wf.s, axis, a, b, up_v);
        if (!seam) return;
        anchor = {from_a, from_b};
    }
    // The seam now meets its lone circles where they start: a later band that shares one turns
    // its other loop instead.
    for (const std::uint64_t l : {la, lb}) {
        if (lone_axial_circle(body, body.loops[l], axis) == nullptr) continue;
        if (const auto e = edge_of(l)) fixed_starts.insert(*e);
    }
    const auto [there, back] = add_seam_trims(body, std::move(*seam), next_key++);
    join_loops_by_seam(body, wf.face, ka, anchor.first, kb, anchor.second, there, back);
}

// One loop round the axis: a cap, closed by the pole on its side, or by the pole a point loop
// of the face names, over a seam there and back and the pole's singular trim.
void WindingSeamPass::close_cap(const WindingCapJob& job) {
    const Surface* s = brep_face_surface(body, body.faces[job.face]);
    if (s == nullptr) return;
    const Frame* frame = &job.frame;
    const SeamAxis axis{*frame, std::fmax(reach, size * 1e-7)};
    const std::uint64_t la = job.loop;
    const bool up_v = job.up_v;
    std::optional<Vec3> pole = job.pole;
    const Vec3 a = seam_loop_start(body, body.loops[la], 0);
    const double va = dot(a - frame->origin, frame->z_axis);
    if (pole) {
    } else if (const auto* sp = std::get_if<Surface::Sphere>(&s->kind)) {
        pole = frame->origin + frame->z_axis * (up_v ? sp->radius : -sp->radius);
    } else if (const auto* cone = std::get_if<Surface::Cone>(&s->kind)) {
        const double tn = std::tan(cone->half_angle);
        if (!(std::fabs(tn) > 1e-12)) return;
        const double v_apex = -cone->radius / tn;
        if ((v_apex > va) != up_v) return;
        pole = frame->origin + frame->z_axis * v_apex;
    }
    if (!pole) return;
    auto seam = seam_curve(*s, axis, a, *pole, up_v);
    if (!seam) return;
    if (lone_axial_circle(body, body.loops[la], axis) != nullptr) {
        if (const auto e = edge_of(la)) fixed_starts.insert(*e);
    }
    const auto [there, back] = add_seam_trims(body, std::move(*seam), next_key++);
    body.point_lists.push_back({*pole, *pole});
    BrepTrim singular;
    singular.point_list = body.point_lists.size() - 1;
    body.trims.push_back(singular);
    std::vector<std::uint64_t> trims = body.loops[la].trims;
    trims.push_back(there);
    trims.push_back(body.trims.size() - 1);
    trims.push_back(back);
    body.loops[la].trims = std::move(trims);
    body.loops[la].kind = LoopKind::Outer;
}

}  // namespace
}  // namespace seams

void add_winding_seams(TrimmedBrep& body, double size) {
    seams::WindingSeamPass pass(body, size);
    pass.fix_spline_starts();
    for (BrepFace& face : body.faces) pass.seam_face(face);
    // Caps close once every band is joined: a band may turn a circle it shares with a cap to
    // start elsewhere, and the cap's seam leaves the circle where it starts then.
    for (const seams::WindingCapJob& job : pass.caps) pass.close_cap(job);
}

}  // namespace quillmont::brep_file
