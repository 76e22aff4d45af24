/*
 * Sweeps a profile along a path of straight and circular pieces by building one body per piece and
 * welding the bodies together. The entry points lead to sweep_along_path, which turns the frame to
 * face the path, finds whether a closed path needs a mitre at its start, and lets PathWalk carry
 * the frame from piece to piece. Lines become extrusions between two planes and arcs become
 * revolutions. join_pieces then leaves out the faces on the planes where pieces meet, so those
 * planes must agree between neighbours.
 */
#include "quillmont-anvilcrest/sweep/along.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/profile/crossing.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/sweep/revolve.hpp"
#include "quillmont-brep/brep_transform.hpp"

namespace quillmont::anvilcrest {
namespace {

// Just above 2π, so that a full turn with a little rounding error is still accepted.
constexpr double kFullTurnBound = 6.283185308179586;

tl::unexpected<KernelError> sweep_error(std::string_view text) {
    return kernel_error(KernelError::DegenerateSweep{text});
}

// The normal is expected to have unit length, since on_plane compares its dot products with fixed
// bounds.
struct Plane3 {
    Vec3 point;
    Vec3 normal;
};

// The planes are kept beside the body so that join_pieces can recognise the end faces by position.
struct SweptPiece {
    TrimmedBrep body;
    Plane3 start;
    Plane3 end;
};

// The unit direction in which the path leaves start. For an arc it is axis × radius, so a positive
// angle turns counter-clockwise about the axis: axis z and a start at +x of the centre give +y.
KernelResult<Vec3> piece_start_tangent(const Vec3& start, const SweepPiece& piece) {
    if (const auto* line = std::get_if<SweepLine>(&piece)) {
        const auto d = try_normalize(line->end - start);
        if (!d) return sweep_error("sweep: a straight piece of the path has no length");
        return *d;
    }
    const auto& arc = std::get<SweepArc>(piece);
    const auto a = try_normalize(arc.axis);
    if (!a) return sweep_error("sweep: an arc's axis has no direction");
    const Vec3 v = start - arc.centre;
    // The cross product below has length |v| only when v is square to the axis, so a centre
    // shifted along the axis is refused. The bound is relative to the radius, but not below 1e-6.
    if (std::abs(dot(*a, v)) > std::max(length(v), 1.0) * 1e-6) {
        return sweep_error("sweep: an arc's centre is not square across from where the path is");
    }
    if (!(length(v) > 1e-30)) return sweep_error("sweep: an arc of no radius");
    return cross(*a, v) / length(v);
}

// The mitre plane's normal is the bisector of the two directions: +x into +y gives (1, 1, 0) / √2.
// Directions within about 0.08 degrees count as straight on and give none, while opposite ones sum
// to zero and fail.
KernelResult<std::optional<Vec3>> mitre_normal(const Vec3& d_in, const Vec3& d_out) {
    if (dot(d_in, d_out) > 0.999999) return std::optional<Vec3>{};
    const auto s = try_normalize(d_in + d_out);
    if (!s) return sweep_error("sweep: the path doubles back on itself at a corner");
    return std::optional<Vec3>{*s};
}

std::optional<Vec3> first_line_direction(const SweepPath& path) {
    if (const auto* line = std::get_if<SweepLine>(&path.pieces.front())) {
        return try_normalize(line->end - path.start);
    }
    return std::nullopt;
}

// Applies map to the profile's points, holes included, on a copy. A map that mirrors the plane
// must pass toggle = true, because a mirrored arc keeps its centre and ends but runs the other way
// round.
Profile map_points(const Profile& profile, const auto& map, bool toggle) {
    Profile out;
    out.start = map(profile.start);
    for (Segment segment : profile.segments) {
        std::visit(
            [&](auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, LineSegment>) {
                    s.end = map(s.end);
                } else if constexpr (std::is_same_v<S, ArcSegment>) {
                    s.end = map(s.end);
                    s.centre = map(s.centre);
                    s.ccw = static_cast<std::uint8_t>((s.ccw != 0) != toggle);
                } else if constexpr (std::is_same_v<S, BezierSegment2>) {
                    s.c1 = map(s.c1);
                    s.c2 = map(s.c2);
                    s.end = map(s.end);
                } else if constexpr (std::is_same_v<S, ConicSegment>) {
                    s.control = map(s.control);
                    s.end = map(s.end);
                } else {
                    // The remaining segment kind must hold its points in a list named points.
                    for (Point2& p : s.points) p = map(p);
                }
            },
            segment);
        out.segments.push_back(std::move(segment));
    }
    for (const Profile& hole : profile.holes) out.holes.push_back(map_points(hole, map, toggle));
    return out;
}

// Goes with a frame whose y axis is negated: -y along -Y is the same point in space as y along Y.
Profile mirror_profile(const Profile& profile) {
    return map_points(
        profile,
        [](const Point2& p) {
            return Point2{p.x, -p.y};
        },
        true);
}

// Rewrites profile points, given on axes x and y from offset, as coordinates along a and b. The
// arcs are flipped, so the (a, b) plane must face the opposite way to (x, y), as it does for the
// radius and axis passed by arc_piece.
Profile reframe_profile(const Profile& profile, const Vec3& offset, const Vec3& a, const Vec3& b,
                        const Vec3& x, const Vec3& y) {
    return map_points(
        profile,
        [&](const Point2& p) {
            const Vec3 q = offset + p.x * x + p.y * y;
            return Point2{dot(q, a), dot(q, b)};
        },
        true);
}

// Describes a plane as a height along the frame's z, linear in profile x and y. Through the origin
// of a standard frame, the normal (1, 0, 1) gives slopes -1 and 0 and constant 0, so the height is
// -x. A plane that contains the z direction has no such height and is refused, relative to the
// normal's length.
KernelResult<HeightPlane> height_plane(const Frame& frame, const Vec3& point, const Vec3& normal) {
    const double zn = dot(frame.z_axis, normal);
    if (std::abs(zn) < std::max(length(normal), 1e-300) * 1e-9) {
        return sweep_error("sweep: a mitre plane holds the path");
    }
    return HeightPlane{-dot(frame.x_axis, normal) / zn, -dot(frame.y_axis, normal) / zn,
                       dot(point - frame.origin, normal) / zn};
}

// Either facing of the surface counts, because a start face and an end face on one plane look
// opposite ways.
bool on_plane(const Surface& surface, const Plane3& plane, double tol) {
    const auto* p = std::get_if<Surface::Plane>(&surface.kind);
    if (p == nullptr) return false;
    return std::abs(dot(p->frame.z_axis, plane.normal)) > 0.999999 &&
           std::abs(dot(p->frame.origin - plane.point, plane.normal)) < tol;
}

// The origin is carried round the centre as a point, while the axes turn as plain directions. k
// must have unit length.
Frame turned_frame(const Frame& f, const Vec3& centre, const Vec3& k, double angle) {
    return {centre + rotate_vector(k, angle, f.origin - centre), rotate_vector(k, angle, f.x_axis),
            rotate_vector(k, angle, f.y_axis), rotate_vector(k, angle, f.z_axis)};
}

// Builds the body of one arc by revolving the profile, redrawn in the half-plane of the arc's
// axis, and turning the result to where the path stands.
KernelResult<TrimmedBrep> arc_piece(const Profile& working, const Frame& frame, const Vec3& p,
                                    const SweepArc& arc, double tol, bool open) {
    const auto a = try_normalize(arc.axis);
    if (!a) return sweep_error("sweep: an arc's axis has no direction");
    // The negated form refuses a NaN angle as well.
    if (!(arc.angle > 0.0 && arc.angle <= kFullTurnBound)) {
        return sweep_error("sweep: an arc's angle must be in (0, 2π]");
    }
    const Vec3 v = p - arc.centre;
    // Any part of v along the axis is removed, so r and the axis are square and can serve as the
    // section's coordinate axes.
    const auto r = try_normalize(v - dot(v, *a) * *a);
    if (!r) return sweep_error("sweep: an arc of no radius");
    // In the section x is the distance from the arc's axis and y the position along it.
    const Profile section =
        reframe_profile(working, frame.origin - arc.centre, *r, *a, frame.x_axis, frame.y_axis);
    double reach = std::numeric_limits<double>::infinity();
    auto take = [&](const Profile& loop) {
        for (const Point2& q : sample_loop(loop, kSweepSteps)) {
            if (!std::isnan(q.x)) reach = std::min(reach, q.x);
        }
    };
    take(section);
    for (const Profile& hole : section.holes) take(hole);
    // The nearest sampled outline point must stay clear of the axis. On a path of radius 5, a
    // profile reaching 6 towards the centre has x = -1 there and is refused.
    if (!(reach > tol)) {
        return sweep_error(
            "sweep: the path bends tighter than the profile reaches -- it would sweep through the "
            "arc's own centre");
    }
    const Axis axis{arc.centre, *a};
    auto body = open ? revolve_open(section, axis, arc.angle) : revolve(section, axis, arc.angle);
    if (!body) return body;
    const Vec3 ref = perpendicular_pair(*a).u;
    // The signed angle about the axis that takes ref onto r: with axis z, ref = +x and r = +y it
    // is atan2(1, 0) = π/2. The body is turned by it, and an angle within 1e-12 of zero skips the
    // transform.
    const double phi = std::atan2(dot(*a, cross(ref, *r)), dot(ref, *r));
    if (!(std::abs(phi) > 1e-12)) return body;
    const auto turn = rotation_about_axis(axis, phi);
    if (!turn) return tl::unexpected(turn.error());
    auto turned = transform_brep(*body, *turn);
    if (!turned) return kernel_error(KernelError::UnsupportedCurve{std::string(turned.error())});
    return std::move(*turned);
}

// The tolerance of a path: 1e-6 of the largest reach of its pieces from its start (at least 1).
double path_tolerance(const SweepPath& path) {
    double scale = 1.0;
    for (const SweepPiece& piece : path.pieces) {
        // An arc through the start can get no farther from it than its diameter, hence twice the
        // distance to the centre. A farthest reach of 500 gives a tolerance of 5e-4.
        const double d = std::holds_alternative<SweepLine>(piece)
                             ? distance(path.start, std::get<SweepLine>(piece).end)
                             : 2.0 * distance(path.start, std::get<SweepArc>(piece).centre);
        if (!std::isnan(d)) scale = std::max(scale, d);
    }
    return 1e-6 * scale;
}

// The normal of the mitre where a closed path of straight ends meets its start; none when the
// path does not close or does not end and begin straight.
KernelResult<std::optional<Vec3>> closing_mitre(const SweepPath& path, double tol) {
    if (path.pieces.size() < 2) return std::optional<Vec3>{};
    Vec3 point = path.start;
    Vec3 before = point;
    // Follows the path's points without building bodies, to learn where it ends and where its last
    // piece began.
    for (const SweepPiece& piece : path.pieces) {
        before = point;
        if (const auto* line = std::get_if<SweepLine>(&piece)) {
            point = line->end;
        } else {
            const auto& arc = std::get<SweepArc>(piece);
            const Vec3 a = normalize_or(arc.axis);
            point = arc.centre + rotate_vector(a, arc.angle, point - arc.centre);
        }
    }
    std::optional<Vec3> d_last;
    if (const auto* last = std::get_if<SweepLine>(&path.pieces.back())) {
        d_last = try_normalize(last->end - before);
    }
    const auto d_first = first_line_direction(path);
    // The mitre can still be none here, when the path closes straight on, or an error, when it
    // doubles back at its start.
    if (d_first && d_last && distance(point, path.start) < tol)
        return mitre_normal(*d_last, *d_first);
    return std::optional<Vec3>{};
}

// The walk along the path: the profile's frame carried from piece to piece, and each piece's
// body with the planes it starts and ends on.
struct PathWalk {
    // Both references must outlive the walk; sweep_along_path keeps their targets in its own
    // scope.
    const Profile& working;
    const SweepPath& path;
    const std::optional<Vec3> start_mitre;
    const double tol;
    const bool open;
    // Between pieces, frame is the profile's placement at path point p, and n_in is the normal of
    // the plane the next piece starts on. The three must move on together at the end of each
    // piece.
    Frame frame;
    Vec3 n_in;
    Vec3 p;
    std::vector<SweptPiece> pieces;

    KernelResult<void> add_arc(const SweepArc& arc) {
        auto body = arc_piece(working, frame, p, arc, tol, open);
        if (!body) return tl::unexpected(body.error());
        const Vec3 a = normalize_or(arc.axis);
        // Turned only after the body is built, which needs the frame at the arc's start. The arc
        // ends square to the path, so the turned z axis is both the end normal and the next n_in.
        frame = turned_frame(frame, arc.centre, a, arc.angle);
        const Vec3 p_end = arc.centre + rotate_vector(a, arc.angle, p - arc.centre);
        pieces.push_back({std::move(*body), {p, n_in}, {p_end, frame.z_axis}});
        n_in = frame.z_axis;
        p = p_end;
        return {};
    }

    // Straight piece i, leaving along t: an extrusion between its start plane and the mitre
    // plane of the corner it ends in (or the plane square to it), the frame turned round the
    // corner afterwards.
    KernelResult<void> add_line(std::size_t i, const Vec3& t) {
        const Vec3 e = std::get<SweepLine>(path.pieces[i]).end;
        Vec3 n_end = t;
        std::optional<Vec3> corner;
        if (i + 1 < path.pieces.size()) {
            if (const auto* next = std::get_if<SweepLine>(&path.pieces[i + 1])) {
                // A next piece without length gets no mitre here; walk reports it when it reaches
                // that piece.
                if (const auto d_next = try_normalize(next->end - e)) {
                    const auto m = mitre_normal(t, *d_next);
                    if (!m) return tl::unexpected(m.error());
                    if (*m) {
                        n_end = **m;
                        corner = *d_next;
                    }
                }
            }
        } else if (start_mitre) {
            // The last piece ends on the very plane the first one started on, so the loop closes
            // without a gap.
            n_end = *start_mitre;
            corner = first_line_direction(path);
        }
        const auto start_plane = height_plane(frame, p, n_in);
        if (!start_plane) return tl::unexpected(start_plane.error());
        const auto end_plane = height_plane(frame, e, n_end);
        if (!end_plane) return tl::unexpected(end_plane.error());
        auto body = open ? extrude_open_between(working, frame, *start_plane, *end_plane)
                         : extrude_between(working, frame, *start_plane, *end_plane);
        if (!body) return tl::unexpected(body.error());
        pieces.push_back({std::move(*body), {p, n_in}, {e, n_end}});
        // Moves along z by the piece's length rather than to e itself, so an offset between the
        // frame's origin and the path is kept.
        frame.origin = frame.origin + distance(e, p) * frame.z_axis;
        if (corner) {
            const Vec3 k = cross(t, *corner);
            if (length(k) > 1e-30) {
                // The angle from this direction to the next: +x into +y has k of length 1 and a
                // dot product of 0, so theta is π/2. Turning about e makes the frame's z follow
                // the next piece, as walk demands.
                const double theta = std::atan2(length(k), dot(t, *corner));
                frame = turned_frame(frame, e, k / length(k), theta);
            }
        }
        // The next piece starts on the plane this one ended on; neighbouring bodies match along
        // the mitre because of it.
        n_in = n_end;
        p = e;
        return {};
    }

    KernelResult<void> walk() {
        for (std::size_t i = 0; i < path.pieces.size(); ++i) {
            const SweepPiece& piece = path.pieces[i];
            const auto t = piece_start_tangent(p, piece);
            if (!t) return tl::unexpected(t.error());
            // Line corners have already turned the frame, so a mismatch here means a bend where an
            // arc begins or ends.
            if (dot(frame.z_axis, *t) < 0.999999) {
                return sweep_error(
                    "sweep: a corner next to a curved piece of the path is not mitred yet -- only "
                    "straight pieces meet at corners");
            }
            auto added = std::holds_alternative<SweepArc>(piece)
                             ? add_arc(std::get<SweepArc>(piece))
                             : add_line(i, *t);
            if (!added) return added;
        }
        return {};
    }
};

// The pieces' faces in one builder, without the end faces where pieces meet (and, on a closed
// path, where the last meets the first): welding stitches them.
KernelResult<TrimmedBrep> join_pieces(const std::vector<SweptPiece>& pieces, bool closed,
                                      double tol) {
    SolidBuilder builder(kSweepWeld);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const SweptPiece& piece = pieces[i];
        // The outer two ends of an open path keep their faces as caps; a closed path keeps none.
        const bool drop_start = closed || i > 0;
        const bool drop_end = closed || i + 1 < pieces.size();
        // Made anew for each piece, so nothing recorded for one body is looked up for the next.
        CurveMap curves;
        for (std::uint64_t f = 0; f < piece.body.faces.size(); ++f) {
            const BrepFace& face = piece.body.faces[f];
            // Null when the face has no surface, an index out of range or an empty slot; such a
            // face skips the plane tests and goes straight to carry_face.
            const Surface* surface = face.surface && *face.surface < piece.body.surfaces.size() &&
                                             piece.body.surfaces[*face.surface]
                                         ? &*piece.body.surfaces[*face.surface]
                                         : nullptr;
            if (surface != nullptr) {
                if (drop_start && on_plane(*surface, piece.start, tol)) continue;
                if (drop_end && on_plane(*surface, piece.end, tol)) continue;
            }
            if (!carry_face(builder, piece.body, f, face.reversed != 0, curves)) {
                return sweep_error("sweep: a piece's face could not be carried");
            }
        }
    }
    return std::move(builder).finish();
}

}  // namespace

// Rodrigues' rotation, with the angle in radians and k of unit length: k = z, v = x and π/2 give
// y.
Vec3 rotate_vector(const Vec3& k, double angle, const Vec3& v) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return v * c + cross(k, v) * s + k * (dot(k, v) * (1.0 - c));
}

KernelResult<TrimmedBrep> sweep(const Profile& profile, const Frame& frame, const SweepPath& path) {
    return sweep_along_path(profile, frame, path, false);
}

KernelResult<TrimmedBrep> sweep_open(const Profile& profile, const Frame& frame,
                                     const SweepPath& path) {
    if (profile.segments.empty()) return sweep_error("sweep: the profile has no segment to sweep");
    return sweep_along_path(profile, frame, path, true);
}

KernelResult<TrimmedBrep> sweep_along_path(const Profile& profile, const Frame& input,
                                           const SweepPath& path, bool open) {
    // An open profile is swept without the crossing test.
    if (!open) {
        if (const auto crossing = find_profile_crossing(profile)) {
            return tl::unexpected(crossing_error("sweep", *crossing));
        }
    }
    if (path.pieces.empty()) return sweep_error("sweep: the path has no pieces");
    const double tol = path_tolerance(path);
    Frame frame = input;
    if (std::abs(dot(path.start - frame.origin, frame.z_axis)) > tol) {
        return sweep_error("sweep: the path must start on the profile's plane");
    }
    const auto t_first = piece_start_tangent(path.start, path.pieces.front());
    if (!t_first) return tl::unexpected(t_first.error());
    Profile working = profile;
    // Negating y and z together keeps the frame right-handed while it faces the way the path
    // leaves.
    if (dot(*t_first, frame.z_axis) < 0.0) {
        // Turned half a turn about x: the same points in space, the profile drawn mirrored.
        frame.y_axis = -frame.y_axis;
        frame.z_axis = -frame.z_axis;
        working = mirror_profile(profile);
    }
    // After the turn the path may lean at most about 0.08 degrees from the plane's normal.
    if (dot(*t_first, frame.z_axis) < 0.999999) {
        return sweep_error("sweep: the path must leave square to the profile's plane");
    }
    const Vec3 z_start = frame.z_axis;
    const auto start_mitre = closing_mitre(path, tol);
    if (!start_mitre) return tl::unexpected(start_mitre.error());

    // The first piece starts on the closing mitre if there is one, otherwise square to the
    // profile's plane.
    PathWalk walk{working, path,  *start_mitre, tol, open, frame,
                  *start_mitre ? **start_mitre : frame.z_axis, path.start, {}};
    walk.pieces.reserve(path.pieces.size());
    if (auto walked = walk.walk(); !walked) return tl::unexpected(walked.error());
    // Returning to the start is not enough: without a mitre, the frame must also arrive facing the
    // way it left. Otherwise both end caps are kept.
    const bool closed = distance(walk.p, path.start) < tol &&
                        (*start_mitre || dot(walk.frame.z_axis, z_start) > 0.999999);
    return join_pieces(walk.pieces, closed, tol);
}

KernelResult<TrimmedBrep> pipe(const SweepPath& path, double radius, double thickness) {
    if (!(radius > 0.0) || !std::isfinite(radius)) {
        return kernel_error(
            KernelError::DegenerateDimension{"pipe: the radius must be positive and finite"});
    }
    // Thickness is measured inwards from radius: 10 with thickness 2 leaves a hole of radius 8,
    // and 0 leaves no hole. A NaN fails the test.
    if (!(thickness >= 0.0 && thickness < radius)) {
        return kernel_error(KernelError::DegenerateDimension{
            "pipe: the thickness must be zero (a rod) or positive and less than the radius"});
    }
    if (path.pieces.empty())
        return kernel_error(KernelError::DegenerateSweep{"pipe: the path has no pieces"});
    const SweepPiece& first = path.pieces.front();
    // The leaving direction at the path's start, by the same axis × radius rule as
    // piece_start_tangent, so the section is drawn square to the path and passes the checks of
    // sweep_along_path.
    const Vec3 d =
        std::holds_alternative<SweepLine>(first)
            ? std::get<SweepLine>(first).end - path.start
            : cross(std::get<SweepArc>(first).axis, path.start - std::get<SweepArc>(first).centre);
    const auto z = try_normalize(d);
    if (!z)
        return kernel_error(
            KernelError::DegenerateSweep{"pipe: the path's first piece has no length"});
    const Vec3 x = perpendicular_pair(*z).u;
    const Frame frame{path.start, x, cross(*z, x), *z};
    auto circle = [](double r) {
        // Two counter-clockwise half circles, from (r, 0) to (-r, 0) and back, since one arc with
        // equal ends would not tell a full circle from nothing.
        return Profile{{ArcSegment{{-r, 0.0}, {0.0, 0.0}, 1}, ArcSegment{{r, 0.0}, {0.0, 0.0}, 1}},
                       {},
                       {r, 0.0}};
    };
    Profile section = circle(radius);
    if (thickness > 0.0) section.holes.push_back(circle(radius - thickness));
    return sweep_along_path(section, frame, path, false);
}

}  // namespace quillmont::anvilcrest
