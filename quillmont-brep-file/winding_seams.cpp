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

void add_winding_seams(TrimmedBrep& body, double size) {
    using namespace seams;
    std::uint64_t next_key = first_free_edge_key(body);
    const double reach = std::fmax(size * 1e-9, 1e-9);
    const std::vector<std::optional<Vec3>> named_poles =
        take_pole_points(body, std::fmax(reach, size * 1e-6));
    // A lone circle shared by a spline band and a band round an axis can start at one point
    // only: where the spline closes, since the spline's seam can be nowhere else. Such circles
    // start there first, and the bands round an axis turn their other loop instead.
    std::unordered_set<std::uint64_t> fixed_starts;
    const auto edge_of = [&](std::uint64_t l) -> std::optional<std::uint64_t> {
        const BrepLoop& loop = body.loops[l];
        if (loop.trims.size() != 1 || loop.trims[0] >= body.trims.size()) return std::nullopt;
        return body.trims[loop.trims[0]].edge;
    };
    for (BrepFace& face : body.faces) {
        const Surface* s = brep_face_surface(body, face);
        if (s == nullptr || seam_axial_frame(*s) != nullptr) continue;
        const auto sc = spline_closure(*s, std::fmax(reach, size * 1e-7));
        if (!sc) continue;
        const auto pair = opposite_pair(
            body, face, [&](const BrepLoop& loop) { return loop_spline_winding(body, loop, *sc); });
        if (!pair) continue;
        for (const std::size_t k : {std::get<0>(*pair), std::get<2>(*pair)}) {
            const std::uint64_t l = face.loops[k];
            if (!start_on_closure(body, body.loops[l], *sc) &&
                !turn_circle_to_closure(body, l, *sc))
                continue;
            if (const auto e = edge_of(l)) fixed_starts.insert(*e);
        }
    }
    const auto is_fixed = [&](std::uint64_t l) {
        const auto e = edge_of(l);
        return e && fixed_starts.count(*e) != 0;
    };
    // A cap keeps its face, not a pointer to its surface: a later face written about another
    // axis adds a surface, which may move them all.
    struct CapJob {
        std::size_t face;
        Frame frame;
        std::uint64_t loop;
        bool up_v;
        std::optional<Vec3> pole;
    };
    std::vector<CapJob> caps;
    for (BrepFace& face : body.faces) {
        const Surface* s = brep_face_surface(body, face);
        if (s == nullptr) continue;
        const std::optional<Vec3>& named_pole =
            named_poles[static_cast<std::size_t>(&face - body.faces.data())];
        const Frame* frame = seam_axial_frame(*s);
        if (frame == nullptr) {
            if (const auto sc = spline_closure(*s, std::fmax(reach, size * 1e-7))) {
                if (!add_spline_seam(body, face, *sc, next_key) && named_pole)
                    add_spline_cap(body, face, *sc, *named_pole, next_key);
            }
            continue;
        }
        SeamAxis axis{*frame, std::fmax(reach, size * 1e-7)};
        auto windings = face_windings(
            body, face, [&](const BrepLoop& loop) { return loop_winding(body, loop, axis); });
        // The face goes on a copy of its sphere in another frame, its axis and windings with it.
        const auto write_about = [&](const Surface::Sphere& about) {
            Surface turned = *s;
            turned.kind = about;
            body.surfaces.push_back(std::move(turned));
            face.surface = body.surfaces.size() - 1;
            s = brep_face_surface(body, face);
            frame = seam_axial_frame(*s);
            axis = SeamAxis{*frame, axis.reach};
            windings = face_windings(
                body, face, [&](const BrepLoop& loop) { return loop_winding(body, loop, axis); });
        };
        // A sphere's face bounded by one circle through a pole (a hemisphere cut along a
        // meridian) has no winding about the axis that tells its side; the same sphere about
        // the circle's axis has, and takes the cap's seam to a pole off the circle.
        const auto* sphere = std::get_if<Surface::Sphere>(&s->kind);
        const BrepLoop* only =
            sphere != nullptr && face.loops.size() == 1 ? brep_loop(body, face.loops[0]) : nullptr;
        const Curve::Circle* circle =
            only != nullptr ? lone_circle(body, *only, axis.reach) : nullptr;
        // How near the circle passes a point.
        const auto gap = [&](const Vec3& p) {
            const Vec3 q = p - circle->frame.origin;
            const double h = dot(q, circle->frame.z_axis);
            return std::hypot(h, length(q - circle->frame.z_axis * h) - circle->radius);
        };
        if (circle != nullptr) {
            const Vec3 pole = frame->z_axis * sphere->radius;
            const double near_pole =
                std::fmin(gap(frame->origin + pole), gap(frame->origin - pole));
            if (length(cross(circle->frame.z_axis, frame->z_axis)) > 1e-9 &&
                near_pole <= axis.reach * 10.0) {
                Surface::Sphere about = *sphere;
                const bool right = dot(cross(frame->x_axis, frame->y_axis), frame->z_axis) > 0.0;
                about.frame.z_axis = circle->frame.z_axis;
                about.frame.x_axis = circle->frame.x_axis;
                about.frame.y_axis = right ? cross(about.frame.z_axis, about.frame.x_axis)
                                           : cross(about.frame.x_axis, about.frame.z_axis);
                write_about(about);
            }
        }
        // Any other sphere's face whose loops run through a pole is taken about another of its
        // frame's axes, where none does: the same points, with windings that tell its side.
        // A face that already runs a seam or meets a pole by a trim of its own is left as it
        // is.
        const auto plain = [&] {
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
        };
        if (!windings && sphere != nullptr && plain()) {
            const Surface::Sphere held = std::get<Surface::Sphere>(s->kind);
            const Frame& f = held.frame;
            for (const auto& [x, y, z] : {std::tuple{f.y_axis, f.z_axis, f.x_axis},
                                          std::tuple{f.z_axis, f.x_axis, f.y_axis}}) {
                Surface::Sphere about = held;
                about.frame.x_axis = x;
                about.frame.y_axis = y;
                about.frame.z_axis = z;
                // Well off the new poles, so that no loop's angle there is in doubt.
                const SeamAxis other{about.frame, std::fmax(axis.reach, held.radius * 1e-3)};
                if (!loops_clear_of_axis(body, face, other)) continue;
                const auto w = face_windings(body, face, [&](const BrepLoop& loop) {
                    return loop_winding(body, loop, other);
                });
                if (!w) continue;
                write_about(about);
                break;
            }
        }
        if (windings && windings->empty()) {
            if (const auto* sphere = std::get_if<Surface::Sphere>(&s->kind)) {
                add_sphere_domain_loop(body, face, axis, sphere->radius, next_key);
                continue;
            }
            const auto* torus = std::get_if<Surface::Torus>(&s->kind);
            if (torus != nullptr && torus->major_radius > std::fabs(torus->minor_radius)) {
                add_tube_seam(body, face, TubeAxis{axis, torus->major_radius, torus->minor_radius},
                              next_key);
            }
            continue;
        }
        if (!windings || windings->size() > 2) continue;
        const std::vector<std::pair<std::size_t, int>>& winding = *windings;
        // Loops run counter-clockwise round their face in (u, v) unless the body says they
        // follow the face's side: the face lies left of a loop's way, at growing v where u grows.
        const bool turned = face.reversed != 0 && body.loops_oriented == 1;
        const auto [ka, wa] = winding[0];
        if (std::abs(wa) != 1) continue;
        const bool up_v = (wa > 0) != turned;
        const std::uint64_t la = face.loops[ka];
        if (winding.size() == 2) {
            const auto [kb, wb] = winding[1];
            if (wb != -wa) continue;
            const std::uint64_t lb = face.loops[kb];
            // A vertex of each loop at the same angle, or a lone circle turned to meet one.
            std::optional<std::pair<std::size_t, std::size_t>> anchor;
            const BrepLoop& A = body.loops[la];
            const BrepLoop& B = body.loops[lb];
            // Two lone circles can meet the seam at any angle: one that a hole of the face
            // spans would cut the hole, so both are turned to the middle of the widest angle
            // that no other loop spans.
            if (face.loops.size() > 2) {
                const auto* ca = lone_axial_circle(body, A, axis);
                const auto* cb = lone_axial_circle(body, B, axis);
                if (ca != nullptr && cb != nullptr) {
                    const double a0 = axis.angle(seam_loop_start(body, A, 0));
                    std::vector<double> taken;
                    const bool cut = hole_spans_angle(body, face, ka, kb, axis, a0);
                    for (std::size_t k = 0; k < face.loops.size(); ++k) {
                        if (k == ka || k == kb) continue;
                        for (const std::uint64_t t : body.loops[face.loops[k]].trims) {
                            for (const Vec3& p : trim_points_in_order(body, t))
                                taken.push_back(axis.angle(p));
                        }
                    }
                    std::sort(taken.begin(), taken.end());
                    if (cut && !taken.empty()) {
                        double best = taken.back() - kSeamTwoPi, width = taken.front() - best;
                        for (std::size_t i = 1; i < taken.size(); ++i) {
                            if (taken[i] - taken[i - 1] > width) {
                                width = taken[i] - taken[i - 1];
                                best = taken[i - 1];
                            }
                        }
                        const double free = best + width / 2.0;
                        turn_circle_start(body, body.loops[la], *ca,
                                          ca->frame.origin + axis.direction(free));
                        turn_circle_start(body, body.loops[lb], *cb,
                                          cb->frame.origin + axis.direction(free));
                        anchor = {0, 0};
                    }
                }
            }
            // A vertex pair at an angle a hole spans would cut the hole: where a loop is a lone
            // circle free to turn, turning it to a free vertex below does better.
            const bool circle_free =
                face.loops.size() > 2 &&
                ((lone_axial_circle(body, A, axis) != nullptr && !is_fixed(la)) ||
                 (lone_axial_circle(body, B, axis) != nullptr && !is_fixed(lb)));
            for (std::size_t i = 0; i < A.trims.size() && !anchor; ++i) {
                const double ai = axis.angle(seam_loop_start(body, A, i));
                if (circle_free && hole_spans_angle(body, face, ka, kb, axis, ai)) continue;
                for (std::size_t j = 0; j < B.trims.size(); ++j) {
                    if (std::fabs(seam_wrap_angle(axis.angle(seam_loop_start(body, B, j)) - ai)) <=
                        1e-9) {
                        anchor = {i, j};
                        break;
                    }
                }
            }
            // The seam to a lone circle leaves the other loop at its first vertex whose angle
            // no hole of the face spans (a seam there would cut the hole), or at the vertex of
            // the same angle nearest the circle where the loop runs along the axis there (a
            // crenellated rim): from the farther one it would run over that edge.
            const bool along_axis = !std::holds_alternative<Surface::Torus>(s->kind);
            const std::size_t pa = ka, pb = kb;
            const auto nearest_at_angle = [&](const BrepLoop& L, const Vec3& circle_point) {
                std::size_t first = 0;
                for (std::size_t i = 0; i < L.trims.size() && face.loops.size() > 2; ++i) {
                    if (!hole_spans_angle(body, face, pa, pb, axis,
                                          axis.angle(seam_loop_start(body, L, i)))) {
                        first = i;
                        break;
                    }
                }
                std::size_t best = first;
                const double a0 = axis.angle(seam_loop_start(body, L, first));
                const auto height = [&](const Vec3& p) {
                    return dot(p - frame->origin, frame->z_axis);
                };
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
            };
            if (!anchor) {
                const auto* cb = lone_axial_circle(body, B, axis);
                const auto* ca = lone_axial_circle(body, A, axis);
                // A circle whose start a spline's seam fixes, with no free circle opposite:
                // the seam runs from that start to the other loop, split where it lands.
                if (along_axis && cb != nullptr && is_fixed(lb) &&
                    (ca == nullptr || is_fixed(la))) {
                    anchor = split_anchor(body, face, axis, ka, kb, true, {0}, next_key);
                } else if (along_axis && ca != nullptr && is_fixed(la) && cb == nullptr) {
                    anchor = split_anchor(body, face, axis, ka, kb, false, {0}, next_key);
                }
                // Loops with no vertex at one angle: a seam from a vertex of either loop to the
                // first edge of the other that its line of constant angle meets.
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
            }
            if (!anchor) {
                const auto* cb = lone_axial_circle(body, B, axis);
                const auto* ca = lone_axial_circle(body, A, axis);
                // Two circles whose starts the seams of other faces fix, at other angles:
                // turning either would take it off its other seam, so the seam leaves the first
                // from its start and meets the second where that is split in two.
                if (ca != nullptr && cb != nullptr && is_fixed(la) && is_fixed(lb)) {
                    const double at = axis.angle(seam_loop_start(body, A, 0));
                    const Vec3 x = seam_circle_at(
                        *cb, seam_circle_parameter(*cb, cb->frame.origin + axis.direction(at)));
                    // The circle's polyline may lie a chord's sag off x: a hundredth of its
                    // radius allows eight points round.
                    const double near = std::fmax(axis.reach, cb->radius * 1e-5);
                    if (split_edge_at(body, B.trims[0], x, near, next_key)) {
                        for (std::size_t q = 0; q < B.trims.size() && !anchor; ++q) {
                            if (distance(seam_loop_start(body, B, q), x) <= near) anchor = {0, q};
                        }
                    }
                }
            }
            if (!anchor) {
                const auto* cb = lone_axial_circle(body, B, axis);
                const auto* ca = lone_axial_circle(body, A, axis);
                if (cb != nullptr && (!is_fixed(lb) || ca == nullptr || is_fixed(la))) {
                    const std::size_t i = nearest_at_angle(A, cb->frame.origin);
                    turn_circle_start(body, body.loops[lb], *cb,
                                      cb->frame.origin + axis.direction(axis.angle(seam_loop_start(
                                                             body, body.loops[la], i))));
                    anchor = {i, 0};
                } else if (ca != nullptr) {
                    const std::size_t j = nearest_at_angle(B, ca->frame.origin);
                    turn_circle_start(body, body.loops[la], *ca,
                                      ca->frame.origin + axis.direction(axis.angle(seam_loop_start(
                                                             body, body.loops[lb], j))));
                    anchor = {0, j};
                }
            }
            if (!anchor) continue;
            auto seam = seam_curve(*s, axis, seam_loop_start(body, body.loops[la], anchor->first),
                                   seam_loop_start(body, body.loops[lb], anchor->second), up_v);
            if (!seam) continue;
            const double on_seam = axis.reach * 10.0;
            const std::size_t from_a =
                past_seam_crack(body, body.loops[la], anchor->first, *seam, on_seam);
            const std::size_t from_b =
                past_seam_crack(body, body.loops[lb], anchor->second, *seam, on_seam);
            const Vec3 a = seam_loop_start(body, body.loops[la], from_a);
            const Vec3 b = seam_loop_start(body, body.loops[lb], from_b);
            if (from_a != anchor->first || from_b != anchor->second) {
                seam = seam_curve(*s, axis, a, b, up_v);
                if (!seam) continue;
                anchor = {from_a, from_b};
            }
            // The seam now meets its lone circles where they start: a later band that shares
            // one turns its other loop instead.
            for (const std::uint64_t l : {la, lb}) {
                if (lone_axial_circle(body, body.loops[l], axis) == nullptr) continue;
                if (const auto e = edge_of(l)) fixed_starts.insert(*e);
            }
            const auto [there, back] = add_seam_trims(body, std::move(*seam), next_key++);
            join_loops_by_seam(body, face, ka, anchor->first, kb, anchor->second, there, back);
            continue;
        }
        caps.push_back(CapJob{static_cast<std::size_t>(&face - body.faces.data()), *frame, la, up_v,
                              named_pole});
    }
    // Caps close once every band is joined: a band may turn a circle it shares with a cap to
    // start elsewhere, and the cap's seam leaves the circle where it starts then.
    for (const CapJob& job : caps) {
        const Surface* s = brep_face_surface(body, body.faces[job.face]);
        if (s == nullptr) continue;
        const Frame* frame = &job.frame;
        const SeamAxis axis{*frame, std::fmax(reach, size * 1e-7)};
        const std::uint64_t la = job.loop;
        const bool up_v = job.up_v;
        // One loop round the axis: a cap, closed by the pole on its side, or by the pole a
        // point loop of the face names.
        std::optional<Vec3> pole = job.pole;
        const Vec3 a = seam_loop_start(body, body.loops[la], 0);
        const double va = dot(a - frame->origin, frame->z_axis);
        if (pole) {
        } else if (const auto* sp = std::get_if<Surface::Sphere>(&s->kind)) {
            pole = frame->origin + frame->z_axis * (up_v ? sp->radius : -sp->radius);
        } else if (const auto* cone = std::get_if<Surface::Cone>(&s->kind)) {
            const double tn = std::tan(cone->half_angle);
            if (!(std::fabs(tn) > 1e-12)) continue;
            const double v_apex = -cone->radius / tn;
            if ((v_apex > va) != up_v) continue;
            pole = frame->origin + frame->z_axis * v_apex;
        }
        if (!pole) continue;
        auto seam = seam_curve(*s, axis, a, *pole, up_v);
        if (!seam) continue;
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
}

}  // namespace quillmont::brep_file
