/*
 * Rounds or chamfers a set of straight and circular edges of a solid and assembles the resulting
 * solid. Each edge becomes a band, band ends that coincide are gathered into vertices, and each
 * end is classified before any geometry is made. Faces the bands do not touch are carried over,
 * touched ones have their loops rewritten, and then the band, ball and turn faces are added. The
 * rewriting records arc points and cap arcs which the later faces read, so that order is fixed.
 * Curve numbers are kept in shared maps, so two faces along one side refer to the same curve.
 */
#include "quillmont-anvilcrest/round/edge_chains.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/round/corners.hpp"
#include "quillmont-anvilcrest/round/face_tests.hpp"
#include "quillmont-anvilcrest/round/loop_check.hpp"
#include "quillmont-anvilcrest/round/round_common.hpp"

namespace quillmont::anvilcrest {
namespace edge_chains_detail {
using namespace round_detail;

// Null stands both for a missing surface and for one that is not a plane. The pointer reaches into
// the optional passed in, so it is good only as long as that optional is.
const Surface::Plane* plane_of(const std::optional<Surface>& s) {
    return s ? std::get_if<Surface::Plane>(&s->kind) : nullptr;
}

// A segment lies on a plane face when it runs square to the plane's normal; on any other face
// it is taken to lie.
bool segment_on_face(const Vec3& segment, const std::optional<Surface>& surface) {
    const Surface::Plane* plane = plane_of(surface);
    if (plane == nullptr) return true;
    // The tolerance grows with the segment: one of length 10 may rise 1e-5 off the plane. The
    // floor lets a segment of zero length count as lying on the face instead of failing a test of
    // zero against zero.
    return std::abs(dot(segment, plane->frame.z_axis)) < 1e-6 * std::fmax(length(segment), 1e-9);
}

// Measures the edge between its two planes and fills the band record: direction, the two
// directions into the faces, setback, centre line and convexity. The order of the planes in the
// edge's face list decides which is face a and which is face b.
KernelResult<RoundBand> straight_band(const TrimmedBrep& solid, const SolidEdge& edge,
                                      const Curve::Line& line, double value, bool chamfer) {
    std::vector<std::uint64_t> planes;
    for (const std::uint64_t f : edge.faces) {
        if (const auto s = face_surface(solid, f);
            s && std::holds_alternative<Surface::Plane>(s->kind))
            planes.push_back(f);
    }
    if (planes.size() != 2 || edge.faces.size() != 2)
        return fail("a straight edge to round must lie between two planes");
    RoundBand b;
    b.kind = 0;
    b.start = line.start;
    b.end = line.end;
    const Vec3 d = line.end - line.start;
    const double dl = length(d);
    if (!(dl > 1e-30)) return fail("the edge has no length");
    b.direction = d / dl;
    b.face_a = planes[0];
    b.face_b = planes[1];
    const Vec3 m = midpoint(line.start, line.end);
    const Surface sa = *face_surface(solid, b.face_a);
    const Surface sb = *face_surface(solid, b.face_b);
    const Vec3 na = outward_normal_at(sa, solid.faces[b.face_a].reversed != 0, m);
    const Vec3 nb = outward_normal_at(sb, solid.faces[b.face_b].reversed != 0, m);
    auto ia = direction_into_face(solid, b.face_a, m, b.direction, na);
    if (!ia) return tl::unexpected(ia.error());
    auto ib = direction_into_face(solid, b.face_b, m, b.direction, nb);
    if (!ib) return tl::unexpected(ib.error());
    b.into_a = *ia;
    b.into_b = *ib;
    // The angle between the faces, measured square to the edge through the material of a convex
    // edge and through the open space of a concave one. The clamp keeps a dot product rounded just
    // past 1 from making acos return NaN.
    const double angle = std::acos(std::clamp(dot(b.into_a, b.into_b), -1.0, 1.0));
    if (!(angle > 1e-6 && angle < kPi - 1e-6))
        return fail("the faces are flat across this edge: nothing to round");
    const double half = angle / 2.0;
    // How far each rail lies from the edge. For value 2 and faces at 90 degrees, half is 45
    // degrees and the setback is 2; at 60 degrees it is 2 / tan 30, about 3.46. A chamfer takes
    // the value itself as the setback.
    b.setback = chamfer ? value : value / std::tan(half);
    const Vec3 bis = b.into_a + b.into_b;
    const double bl = length(bis);
    if (!(bl > 1e-30)) return fail("the faces fold back on each other");
    // The centre line runs along the bisector at the distance that leaves it value away from both
    // planes: 2.83 for value 2 at 90 degrees. The point kept here is the one beside the edge's
    // start.
    b.centre = b.start + (bis / bl) * (value / std::sin(half));
    // Going into face a means going against the outward normal of face b on a convex edge. On the
    // top edge of a box the way into the top is opposite to the side's normal, which gives 1; from
    // a wall's foot out along the floor gives 0.
    b.convex = dot(b.into_a, nb) < 0.0 ? 1 : 0;
    return b;
}

// The refusal of an arc that does not lie between a plane and a cylinder, naming what it lies
// between: an arc on a cone is refused, where the whole circle there is rounded as a rim.
std::string_view arc_faces_refusal(const std::optional<Surface>& a,
                                   const std::optional<Surface>& b) {
    // The second argument is passed for its type alone; its value is not looked at. A missing
    // surface matches no kind, so it ends up in one of the curved or free-form messages.
    const auto is = [](const std::optional<Surface>& s, auto kind) {
        return s && std::holds_alternative<decltype(kind)>(s->kind);
    };
    const bool plane_a = is(a, Surface::Plane{}), plane_b = is(b, Surface::Plane{});
    if (plane_a && plane_b) {
        return "a circular edge to round must lie between a plane and a cylinder -- this arc "
               "lies between two planes";
    }
    if (!plane_a && !plane_b) {
        return "a circular edge to round must lie between a plane and a cylinder -- this arc "
               "lies between two curved faces";
    }
    const std::optional<Surface>& other = plane_a ? b : a;
    if (is(other, Surface::Cone{})) {
        return "a circular edge to round must lie between a plane and a cylinder -- this arc "
               "lies between a plane and a cone (a whole circle there is rounded)";
    }
    if (is(other, Surface::Sphere{})) {
        return "a circular edge to round must lie between a plane and a cylinder -- this arc "
               "lies between a plane and a sphere";
    }
    if (is(other, Surface::Torus{})) {
        return "a circular edge to round must lie between a plane and a cylinder -- this arc "
               "lies between a plane and a torus";
    }
    return "a circular edge to round must lie between a plane and a cylinder -- this arc lies "
           "between a plane and a free-form face";
}

// Builds the band of an arc between a plane and a cylinder. The plane always becomes face a and
// the cylinder face b, whatever order the edge lists them in, and the torus and cone built later
// depend on that.
KernelResult<RoundBand> circular_band(const TrimmedBrep& solid, const SolidEdge& edge,
                                      const Curve::Circle& arc, double value) {
    if (edge.faces.size() != 2) return fail("a circular edge to round must lie between two faces");
    std::optional<std::uint64_t> plane, cylinder;
    for (const std::uint64_t f : edge.faces) {
        const auto s = face_surface(solid, f);
        if (!s) continue;
        if (!plane && std::holds_alternative<Surface::Plane>(s->kind)) plane = f;
        if (!cylinder && std::holds_alternative<Surface::Cylinder>(s->kind)) cylinder = f;
    }
    if (!plane || !cylinder) {
        return fail(arc_faces_refusal(face_surface(solid, edge.faces[0]),
                                      face_surface(solid, edge.faces[1])));
    }
    const Surface sp = *face_surface(solid, *plane);
    const Surface sc = *face_surface(solid, *cylinder);
    const Frame& f = arc.frame;
    // Compares the plane's normal with the circle's axis, either way round. Only then do plane and
    // cylinder meet at a right angle, which the setback below takes for granted.
    if (length(cross(std::get<Surface::Plane>(sp.kind).frame.z_axis, f.z_axis)) > 1e-6)
        return fail(
            "a circular edge to round must lie between a plane and a cylinder square to it");
    RoundBand b;
    b.kind = 1;
    b.frame = f;
    b.radius = arc.radius;
    b.t0 = arc.t0;
    b.t1 = arc.t1;
    b.plane_face = *plane;
    auto at = [&](double t) {
        return f.origin + arc.radius * (std::cos(t) * f.x_axis + std::sin(t) * f.y_axis);
    };
    b.start = at(arc.t0);
    b.end = at(arc.t1);
    const Vec3 p = at((arc.t0 + arc.t1) / 2.0);
    const Vec3 radial = band_radial_at(b, p).first;
    // The cross product runs towards growing angles, so it is turned round for an arc whose
    // parameters fall from t0 to t1. The direction kept belongs to the arc's middle; at the ends
    // the tangent has to be computed afresh.
    Vec3 tangent = cross(f.z_axis, radial);
    if (arc.t1 < arc.t0) tangent = -tangent;
    b.direction = tangent;
    const Vec3 np = outward_normal_at(sp, solid.faces[*plane].reversed != 0, p);
    const Vec3 nc = outward_normal_at(sc, solid.faces[*cylinder].reversed != 0, p);
    auto ip = direction_into_face(solid, *plane, p, tangent, np);
    if (!ip) return tl::unexpected(ip.error());
    auto ic = direction_into_face(solid, *cylinder, p, tangent, nc);
    if (!ic) return tl::unexpected(ic.error());
    b.face_a = *plane;
    b.face_b = *cylinder;
    b.into_a = *ip;
    b.into_b = *ic;
    // Positive when the plane face lies outside the circle, as round a hole, and negative when it
    // lies inside, as on top of a boss. The rail on the plane has radius radius + side * value:
    // for radius 5 and value 2 that is 7 round the hole and 3 on the boss.
    b.side = dot(b.into_a, radial) >= 0.0 ? 1.0 : -1.0;
    // On the inner side the rail must keep a radius of its own. Radius 5 with value 5 leaves 0 and
    // is refused, while on the outer side any positive value passes.
    if (!(arc.radius + b.side * value > 1e-6))
        return fail("the radius is bigger than the circular edge's own");
    b.setback = value;
    b.convex = dot(b.into_a, nc) < 0.0 ? 1 : 0;
    return b;
}

// The angle from the arc's start to the point, counted the way the arc runs, so it grows from end
// 0 to end 1 for either sense. A point a hair before the start must not come out near a full turn:
// on an arc from 0 to pi/2, angle -0.01 becomes 6.27, which is past the end, and goes back to
// -0.01.
double arc_parameter(const RoundBand& b, const Vec3& p) {
    const Vec3 r = band_radial_at(b, p).first;
    const double angle = std::atan2(dot(r, b.frame.y_axis), dot(r, b.frame.x_axis));
    const double sign = b.t1 >= b.t0 ? 1.0 : -1.0;
    double t = std::fmod((angle - b.t0) * sign, kTwoPi);
    if (t < 0.0) t += kTwoPi;
    if (t > std::abs(b.t1 - b.t0) + 1e-6) t -= kTwoPi;
    return t;
}

// One corner of a rewritten loop. The key is the curve of the side leading from this point to the
// next, and is empty when no curve is known for it.
struct Written {
    Vec3 point;
    std::optional<std::uint64_t> key;
};

// The working state of one rounding. The members fill up in the order run() works through them,
// and later steps read them without checking that they are there. The builder is moved out at the
// end, so an object serves for a single run, and the solid it refers to must outlive it.
class ChainRounding {
public:
    ChainRounding(const TrimmedBrep& solid, double value, bool chamfer)
        : solid_(solid), value_(value), chamfer_(chamfer), builder_(1e-6) {}

    KernelResult<TrimmedBrep> run(const std::vector<SolidEdge>& edges);

private:
    KernelResult<void> classify_ends();
    KernelResult<BandEnd> free_end(std::uint64_t band, int k);
    KernelResult<void> prepare_corners();
    KernelResult<void> rebuild_face(std::uint64_t face);
    // What a loop point of a face touches among the bands and corners.
    struct PointAt {
        std::vector<std::pair<std::uint64_t, int>> at_end;  // band ends at the point
        std::optional<std::uint64_t> segment;  // a band of the face the side runs along
        std::optional<std::uint64_t> arc;      // an arc band of the face through the point
        std::optional<std::uint64_t> turn_vertex;              // a turn capped by the face
        std::optional<std::pair<std::uint64_t, int>> own_end;  // an end of a band of the face
    };
    PointAt point_at(std::uint64_t face, const LoopPolygon& poly, std::size_t m) const;
    void record_arc(std::uint64_t band, std::uint64_t face, const Vec3& p, const Vec3& at);
    void write_band_end(std::uint64_t face, const LoopPolygon& poly, std::size_t m,
                        const PointAt& at, std::vector<Written>& out);
    std::vector<Written> rewrite_loop(std::uint64_t face, const LoopPolygon& poly);
    void add_band_face(std::uint64_t band);
    std::uint64_t rail_curve(std::uint64_t band, std::uint64_t face);
    std::optional<std::uint64_t> carry_edge_curve(std::optional<std::uint64_t> curve);
    std::optional<std::uint64_t> end_arc(std::uint64_t band, int k, const Vec3& first,
                                         const Vec3& c);
    bool cut_away(std::uint64_t face, const Vec3& p) const;
    const std::optional<Surface>& surface_of(std::uint64_t face) const { return surfaces_[face]; }

    const TrimmedBrep& solid_;
    double value_;
    bool chamfer_;
    SolidBuilder builder_;
    // Indexed by face of the old solid, as are the polygons; an empty entry is a face without a
    // surface, or a loop for which no polygon could be made.
    std::vector<std::optional<Surface>> surfaces_;
    std::vector<std::vector<std::optional<LoopPolygon>>> polygons_;
    std::vector<RoundBand> bands_;
    std::vector<BandVertex> vertices_;
    // Indexed by band and then by end, 0 or 1. The turns, balls and signs below are indexed by
    // vertex instead, with empty entries where the corner is of another sort.
    std::vector<std::array<BandEnd, 2>> ends_;
    std::vector<std::optional<TurnCorner>> turns_;
    std::vector<std::optional<BallCorner>> balls_;
    std::vector<double> signs_;
    std::optional<BandGeometry> geometry_;
    std::optional<BandSections> sections_;
    // From a curve of the old solid to its number in the new one. Carried faces and rewritten
    // loops both use it, which keeps an edge between them on one curve.
    CurveMap carried_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> rails_;
    // For each arc band and face, the points the rewritten loop placed on the rail, with their arc
    // parameters. The band face reads them back to pass through the same points.
    ArcPoints arcs_;
    std::map<std::uint64_t, TurnCapArc> cap_arcs_;
    // Sections written into the loop being rewritten that cross a seam of their cap: the
    // indices of their first point, the crossing and their last point.
    std::vector<std::array<std::size_t, 3>> seam_sections_;
};

// The seam's side of a loop, cut by a band's section: where a seam side of the loop led to
// a point the band took away, it now leads to the section's crossing of the seam, and the
// section is split there. The section's part up to the crossing goes in before the seam's
// other side, its part from the crossing on right after this one; the sides that led to
// the removed points ran as chords from the seam's kept end to the section's ends.
void split_at_seam(std::vector<Written>& out, std::size_t r0, std::size_t s, std::size_t r1) {
    // The three indices must lie in this order inside the loop, with the crossing strictly between
    // the section's ends; otherwise the loop is left as written.
    if (!(r0 < s && s < r1 && r1 < out.size())) return;
    const auto same = [&](std::size_t a, std::size_t b) {
        return distance(out[a].point, out[b].point) <= 1e-9 && out[a].key == out[b].key;
    };
    std::optional<std::size_t> c1, c2;
    if (r0 >= 1) {
        for (std::size_t j = r1 + 1; j < out.size() && !c1; ++j) {
            if (same(r0 - 1, j)) {
                c1 = r0 - 1;
                c2 = j;
            }
        }
    }
    if (!c1 && r1 + 1 < out.size()) {
        for (std::size_t j = 0; j + 1 < r0 && !c1; ++j) {
            if (same(j, r1 + 1)) {
                c1 = j;
                c2 = r1 + 1;
            }
        }
    }
    if (!c1 || !out[*c1].key) return;
    const std::optional<std::uint64_t> seam = out[*c1].key;
    // Pieces the loop together again with the crossing written twice. For r0 = 3, s = 5, r1 = 7,
    // c1 = 2, c2 = 9 and eleven points, the order becomes 0 1 2, 5 6 7, 8, 3 4 5, 9 10. The range
    // from c1 + 1 to r0 is empty here, and the one from r1 + 1 to c2 holds the 8.
    std::vector<Written> next(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*c1 + 1));
    next.insert(next.end(), out.begin() + static_cast<std::ptrdiff_t>(s),
                out.begin() + static_cast<std::ptrdiff_t>(r1 + 1));
    next.insert(next.end(), out.begin() + static_cast<std::ptrdiff_t>(*c1 + 1),
                out.begin() + static_cast<std::ptrdiff_t>(r0));
    next.insert(next.end(), out.begin() + static_cast<std::ptrdiff_t>(r1 + 1),
                out.begin() + static_cast<std::ptrdiff_t>(*c2));
    next.insert(next.end(), out.begin() + static_cast<std::ptrdiff_t>(r0),
                out.begin() + static_cast<std::ptrdiff_t>(s + 1));
    // The second copy of the crossing no longer leads along the section but back to the seam's
    // kept end, so its side takes the seam's curve.
    next.back().key = seam;
    next.insert(next.end(), out.begin() + static_cast<std::ptrdiff_t>(*c2), out.end());
    out = std::move(next);
}

// The rail is made on first use and remembered by band and face. The rewritten face and the band's
// own face ask for it separately, and both must get the same number.
std::uint64_t ChainRounding::rail_curve(std::uint64_t band, std::uint64_t face) {
    const auto key = std::pair{band, face};
    if (const auto it = rails_.find(key); it != rails_.end()) return it->second;
    const std::uint64_t c = builder_.add_curve(band_rails(*geometry_, band, face).first);
    rails_.emplace(key, c);
    return c;
}

std::optional<std::uint64_t> ChainRounding::carry_edge_curve(std::optional<std::uint64_t> curve) {
    // A missing number or one past the old solid's curves gives no key, and the side is then
    // written without a curve.
    if (!curve || *curve >= solid_.space_curves.size()) return std::nullopt;
    if (const auto it = carried_.find(*curve); it != carried_.end()) return it->second;
    const std::uint64_t c = builder_.add_curve(solid_.space_curves[*curve]);
    carried_.emplace(*curve, c);
    return c;
}

// The curve of a square plane cap's end profile, made once and shared with the band face.
std::optional<std::uint64_t> ChainRounding::end_arc(std::uint64_t band, int k, const Vec3& first,
                                                    const Vec3& c) {
    const BandEnd& e = ends_[band][static_cast<std::size_t>(k)];
    // An oblique plane cap, a curved cap and a corner get no curve here; the caller then writes
    // the profile without a key.
    if (e.tag != EndTag::PlaneCap || e.flag != 0) return std::nullopt;
    auto& arcs = sections_->end_arcs;
    if (const auto it = arcs.find({band, k}); it != arcs.end()) return it->second;
    const RoundBand& b = bands_[band];
    std::uint64_t curve = 0;
    if (chamfer_) {
        const Vec3 pa = band_point(*geometry_, band, b.face_a, k);
        const Vec3 pb = band_point(*geometry_, band, b.face_b, k);
        curve = builder_.add_curve(Curve{Curve::Line{pa, pb}});
    } else {
        // Square to the band where it ends: for an arc that is its tangent at the end, not the
        // middle direction the band record keeps.
        const Vec3 z = band_tangent_at(b, band_end_point(b, k));
        // Taking away the part along the axis keeps the frame square even when the first point is
        // not exactly level with the centre. If nothing is left, the direction into face a stands
        // in.
        const Vec3 x = normalize_or((first - c) - dot(first - c, z) * z, b.into_a);
        curve = builder_.add_curve(
            Curve{Curve::Circle{value_, 0.0, kTwoPi, Frame{c, x, cross(z, x), z}}});
    }
    arcs.emplace(std::pair{band, k}, curve);
    return curve;
}

// Finds the face that a band with no neighbour at this end runs against. Among the faces touching
// the end point, apart from the band's own two, it prefers one that closes the band, and falls
// back on the first by index.
KernelResult<BandEnd> ChainRounding::free_end(std::uint64_t i, int k) {
    const RoundBand& b = bands_[i];
    const Vec3& p = band_end_point(b, k);
    std::vector<std::uint64_t> candidates;
    std::optional<std::uint64_t> cap;
    for (std::uint64_t f = 0; f < solid_.faces.size(); ++f) {
        if (f == b.face_a || f == b.face_b) continue;
        bool near = false;
        bool looks_like_cap = false;
        for (const auto& poly : polygons_[f]) {
            if (!poly) continue;
            const auto& pts = poly->points;
            const std::size_t n = pts.size();
            for (std::size_t m = 0; m < n; ++m) {
                if (!(distance(pts[m], p) < 1e-6)) continue;
                near = true;
                const Vec3 prev = pts[(m + n - 1) % n] - pts[m];
                const Vec3 next = pts[(m + 1) % n] - pts[m];
                const auto& sa = surface_of(b.face_a);
                const auto& sb = surface_of(b.face_b);
                // A face closes the band when its two sides at the point lie one on each of the
                // band's faces, in either order, since the loop may run either way round.
                if ((segment_on_face(prev, sa) && segment_on_face(next, sb)) ||
                    (segment_on_face(prev, sb) && segment_on_face(next, sa)))
                    looks_like_cap = true;
            }
        }
        if (near) candidates.push_back(f);
        if (looks_like_cap && !cap) cap = f;
    }
    if (candidates.empty()) return fail("a rounded edge ends nowhere");
    const std::uint64_t face = cap.value_or(candidates.front());
    const Vec3 d = band_tangent_at(b, p);
    const auto& s = surface_of(face);
    if (const Surface::Plane* plane = plane_of(s)) {
        const Vec3& n = plane->frame.z_axis;
        // The flag separates a cap square to the band, whose end profile is a plain circle or
        // line, from an oblique one. For a straight band both are accepted; an arc band must end
        // square.
        const bool aslant = length(cross(n, d)) > 1e-6;
        if (b.kind == 1 && aslant)
            return fail("a rounded circular edge ends against a face that is not square to it");
        if (!(std::abs(dot(n, d)) >= 1e-6))
            return fail("a rounded edge ends against a face it runs along");
        return BandEnd{EndTag::PlaneCap, static_cast<std::uint8_t>(aslant ? 1 : 0), face};
    }
    if (b.kind == 1) return fail("a rounded circular edge ends against a curved face");
    if (!s) return fail("a rounded edge ends against a face with no surface");
    const auto uv = surface_params(*s, p, std::nullopt);
    if (!uv) return fail("a rounded edge ends against a face it does not reach");
    // Same test as for a plane, with the surface normal taken at the end point, since on a curved
    // face it changes from place to place. A band at right angles to the normal would slide along
    // the face and never be cut off by it.
    if (!(std::abs(dot(surface_normal(*s, uv->x, uv->y), d)) >= 1e-6))
        return fail("a rounded edge ends against a curved face it runs along");
    return BandEnd{EndTag::CurvedCap, 0, face};
}

KernelResult<void> ChainRounding::classify_ends() {
    ends_.assign(bands_.size(), {});
    for (std::uint64_t i = 0; i < bands_.size(); ++i) {
        for (int k = 0; k < 2; ++k) {
            const Vec3& p = band_end_point(bands_[i], k);
            // The search repeats the one in run() that gathered the ends, with the same tolerance,
            // so it always finds a vertex and the index after it is in range.
            std::uint64_t v = 0;
            while (v < vertices_.size() && !(distance(vertices_[v].point, p) < 1e-6)) ++v;
            const std::size_t count = vertices_[v].bands.size();
            KernelResult<BandEnd> end = BandEnd{};
            if (count == 1) {
                end = free_end(i, k);
            } else if (count <= 3) {
                end = classify_corner(bands_, vertices_, v, i, chamfer_);
            } else {
                return fail("more than three rounded edges meet at a corner");
            }
            if (!end) return tl::unexpected(end.error());
            ends_[i][static_cast<std::size_t>(k)] = *end;
        }
    }
    return {};
}

KernelResult<void> ChainRounding::prepare_corners() {
    const std::size_t nv = vertices_.size();
    balls_.assign(nv, std::nullopt);
    turns_.assign(nv, std::nullopt);
    signs_.assign(nv, 1.0);
    // Both the tag and the target have to match: the target is a vertex only for balls and turns,
    // while for mitres, joins and caps the same number would mean a band or a face.
    auto has_tag = [&](std::uint64_t v, EndTag tag) {
        for (const auto& pair : ends_) {
            for (const BandEnd& e : pair) {
                if (e.tag == tag && e.target == v) return true;
            }
        }
        return false;
    };
    // Works by vertex rather than by end, so a ball named by three band ends is prepared once.
    // Vertices without a ball keep sign 1.0.
    for (std::uint64_t v = 0; v < nv; ++v) {
        if (!has_tag(v, EndTag::Ball)) continue;
        auto ball = prepare_ball(solid_, bands_, vertices_[v], value_);
        if (!ball) return tl::unexpected(ball.error());
        balls_[v] = std::move(ball->first);
        signs_[v] = ball->second;
    }
    for (std::uint64_t v = 0; v < nv; ++v) {
        if (!has_tag(v, EndTag::Turn)) continue;
        auto turn = prepare_turn(solid_, bands_, vertices_[v]);
        if (!turn) return tl::unexpected(turn.error());
        turns_[v] = *turn;
    }
    return {};
}

// Tells whether a point lies in the strip that a straight band takes off its faces or its cap.
// Only bands with an end on a curved face are considered, and only for their own two faces and the
// faces that cap them so.
bool ChainRounding::cut_away(std::uint64_t face, const Vec3& p) const {
    for (std::uint64_t i = 0; i < bands_.size(); ++i) {
        const RoundBand& b = bands_[i];
        if (b.kind != 0) continue;
        bool curved = false, cap_face = false;
        for (const BandEnd& e : ends_[i]) {
            if (e.tag == EndTag::CurvedCap) {
                curved = true;
                cap_face = cap_face || e.target == face;
            }
        }
        if (!curved || !(face == b.face_a || face == b.face_b || cap_face)) continue;
        bool in_plane = false;
        for (const std::uint64_t f : {b.face_a, b.face_b}) {
            if (const Surface::Plane* pl = plane_of(surface_of(f)))
                in_plane = in_plane || std::abs(dot(p - pl->frame.origin, pl->frame.z_axis)) < 1e-6;
        }
        if (!in_plane) continue;
        // For setback 2 on an edge of length 10, a point 1.5 from the edge line and 1 before its
        // start is cut away. One at distance 2 lies on the rail and stays, which the 1e-9 makes
        // sure of. Lengthwise the strip runs from -2 to 12.
        const double off = length(cross(p - b.start, b.direction));
        const double along = dot(p - b.start, b.direction);
        if (off < b.setback - 1e-9 && along > -b.setback &&
            along < distance(b.end, b.start) + b.setback)
            return true;
    }
    return false;
}

// Gathers what loop point m and the side after it have to do with the rounding, without changing
// anything. The ends are searched over all bands, since a cap is met by bands that do not border
// it; segments and arcs only over the bands of this face. Where several fit, the first by index is
// kept.
ChainRounding::PointAt ChainRounding::point_at(std::uint64_t face, const LoopPolygon& poly,
                                               std::size_t m) const {
    const auto& pts = poly.points;
    const std::size_t n = pts.size();
    const Vec3& p = pts[m];
    const Vec3& q = pts[(m + 1) % n];
    PointAt at;
    for (std::uint64_t i = 0; i < bands_.size(); ++i) {
        for (int k = 0; k < 2; ++k) {
            if (distance(band_end_point(bands_[i], k), p) < 1e-6) at.at_end.emplace_back(i, k);
        }
    }
    for (std::uint64_t i = 0; i < bands_.size(); ++i) {
        const RoundBand& b = bands_[i];
        if (b.face_a != face && b.face_b != face) continue;
        // Both ends on an arc do not make the side a piece of it: a chord between the
        // arc's ends (a half disc's straight side) is no band segment.
        const auto& side = poly.curves[m];
        const bool chord = b.kind == 1 && side && *side < solid_.space_curves.size() &&
                           std::holds_alternative<Curve::Line>(solid_.space_curves[*side].kind);
        if (!at.segment && !chord && band_contains_point(b, p) && band_contains_point(b, q))
            at.segment = i;
        if (!at.arc && b.kind == 1 && band_contains_point(b, p)) at.arc = i;
    }
    for (std::uint64_t v = 0; v < turns_.size(); ++v) {
        if (turns_[v] && turns_[v]->cap == face && distance(vertices_[v].point, p) < 1e-6) {
            at.turn_vertex = v;
            break;
        }
    }
    for (const auto& e : at.at_end) {
        if (bands_[e.first].face_a == face || bands_[e.first].face_b == face) {
            at.own_end = e;
            break;
        }
    }
    return at;
}

void ChainRounding::record_arc(std::uint64_t band, std::uint64_t face, const Vec3& p,
                               const Vec3& at) {
    // The parameter comes from the old point on the edge, while the point stored is its place on
    // the rail. The parameter lets the points be put in order along the arc whatever way the
    // face's loop ran.
    arcs_[{band, face}].emplace_back(arc_parameter(bands_[band], at), p);
}

// Point m at the end of a band of another face: where the face closes the band's end (a cap
// between the band's two faces), the end's profile; where the band ends against a plane cap,
// the point with the band's points on either side of it; else the point as it is.
void ChainRounding::write_band_end(std::uint64_t face, const LoopPolygon& poly, std::size_t m,
                                   const PointAt& at, std::vector<Written>& out) {
    const BandGeometry& g = *geometry_;
    const auto& pts = poly.points;
    const std::size_t n = pts.size();
    const Vec3& p = pts[m];
    const Vec3& q = pts[(m + 1) % n];
    const Vec3& prev = pts[(m + n - 1) % n];
    const auto [band, k] = at.at_end.front();
    const RoundBand& b = bands_[band];
    const Vec3 to_prev = prev - p;
    const Vec3 to_next = q - p;
    const auto& sa = surface_of(b.face_a);
    const auto& sb = surface_of(b.face_b);
    const bool cap_like = (segment_on_face(to_prev, sa) && segment_on_face(to_next, sb)) ||
                          (segment_on_face(to_prev, sb) && segment_on_face(to_next, sa));
    if (cap_like) {
        const double tol = 1e-6 * std::fmax(length(to_prev), 1e-9);
        const bool prev_in_a = plane_of(sa) != nullptr && segment_on_face(to_prev, sa);
        const bool prev_in_b = plane_of(sb) != nullptr && segment_on_face(to_prev, sb);
        // Decides which of the band's faces the loop arrives from, so that the profile is written
        // the way the loop runs. A side in face a's plane settles it; if it lies in neither plane,
        // being parallel to the direction into face a does.
        const bool a_first = prev_in_a || (!prev_in_b && length(cross(to_prev, b.into_a)) < tol);
        const std::uint64_t f1 = a_first ? b.face_a : b.face_b;
        const std::uint64_t f2 = a_first ? b.face_b : b.face_a;
        const EndProfile profile = sections_->end_profile(band, k, f1, f2);
        const auto curve = end_arc(band, k, band_point(g, band, b.face_a, k), profile.centre);
        const std::size_t first = out.size();
        out.push_back({band_point(g, band, f1, k), curve});
        for (const Vec3& x : profile.points) out.push_back({x, curve});
        out.push_back({band_point(g, band, f2, k), std::nullopt});
        for (const std::size_t c : profile.seam_crossings)
            seam_sections_.push_back({first, first + 1 + c, out.size() - 1});
        return;
    }
    // This face does not close the band, so look for an end here that another plane face caps. The
    // cap's plane cuts the band across this face's sides, and new points are needed there.
    std::optional<std::pair<std::uint64_t, int>> capped;
    for (const auto& e : at.at_end) {
        const BandEnd& be = ends_[e.first][static_cast<std::size_t>(e.second)];
        if (be.tag == EndTag::PlaneCap && be.target != face) {
            capped = e;
            break;
        }
    }
    if (!capped) {
        out.push_back({p, std::nullopt});
        return;
    }
    const auto [cb, ck] = *capped;
    // Each of the two points may be missing. If both are there, the loop runs from the first
    // through the old point to the second; with neither, only the old point can remain.
    const auto x1 = band_point_towards(g, cb, ck, p, prev);
    const auto x2 = band_point_towards(g, cb, ck, p, q);
    if (x1) out.push_back({*x1, carry_edge_curve(poly.curves[(m + n - 1) % n])});
    // A point where this face's side runs straight on (within the rounds' welding distance) is
    // no corner of the face: it was a vertex only for the band's faces and its cap, whose end
    // profile now replaces it, so the side runs past it (kept, the side held a point that the
    // cap's side beside it did not, and the two were not one edge).
    const bool straight_on =
        dot(to_prev, to_next) < 0.0 &&
        length(cross(to_prev, to_next)) <= 1e-6 * distance(prev, q);
    if (!straight_on || x2) out.push_back({p, carry_edge_curve(poly.curves[m])});
    if (x2) out.push_back({*x2, std::nullopt});
}

// One loop of a face the rounding touches, point by point: a point under a band is dropped,
// a turn's cap gets its arc, a band's end or an arc band's rail takes the point's place, and
// each written side keeps its edge curve or takes the band's rail.
std::vector<Written> ChainRounding::rewrite_loop(std::uint64_t face, const LoopPolygon& poly) {
    const BandGeometry& g = *geometry_;
    const auto& pts = poly.points;
    const std::size_t n = pts.size();
    std::vector<Written> out;
    // The indices kept there count within the loop being written, so those of the loop before must
    // go.
    seam_sections_.clear();
    for (std::size_t m = 0; m < n; ++m) {
        const Vec3& p = pts[m];
        const Vec3& prev = pts[(m + n - 1) % n];
        const PointAt at = point_at(face, poly, m);
        const std::size_t before = out.size();
        // The cases are tried from the most particular to the least. A turn comes before a band's
        // own end, because the turn's vertex is also an end of both convex bands, and a band's end
        // comes before a plain arc point, because an arc contains its own ends too.
        if (!at.arc && at.at_end.empty() && !at.segment && cut_away(face, p)) {
            // nothing of p survives: it lies under a band that ends in a curved face
        } else if (at.turn_vertex) {
            const TurnCorner& turn = *turns_[*at.turn_vertex];
            // If the point before lies on the first convex edge, the loop arrives along it and the
            // arc has to start from its rail; otherwise the two change places.
            const bool p_first = band_contains_point(bands_[turn.convex_p], prev);
            const std::uint64_t first = p_first ? turn.convex_p : turn.convex_q;
            const std::uint64_t second = p_first ? turn.convex_q : turn.convex_p;
            TurnCapArc cap =
                make_turn_cap_arc(g, builder_, turn, vertices_[*at.turn_vertex], first, second);
            out.push_back({cap.start, cap.curve});
            for (const Vec3& x : cap.points) out.push_back({x, cap.curve});
            const RoundBand& sb = bands_[second];
            out.push_back(
                {band_point(g, second, face, band_end_at_vertex(sb, vertices_[*at.turn_vertex])),
                 std::nullopt});
            cap_arcs_[*at.turn_vertex] = std::move(cap);
        } else if (at.own_end) {
            const auto [band, k] = *at.own_end;
            const Vec3 x = band_point(g, band, face, k);
            out.push_back({x, std::nullopt});
            if (bands_[band].kind == 1) record_arc(band, face, x, p);
            // Where another arc band of this face passes through the same point, its rail needs
            // the point as well, or the two faces would differ there.
            if (at.arc && *at.arc != band) record_arc(*at.arc, face, x, p);
        } else if (at.arc) {
            const Vec3 x = rail_point(bands_[*at.arc], face, p);
            out.push_back({x, std::nullopt});
            record_arc(*at.arc, face, x, p);
        } else if (!at.at_end.empty()) {
            write_band_end(face, poly, m, at, out);
        } else if (at.segment && band_contains_point(bands_[*at.segment], prev)) {
            // an inner point of the rounded edge, where a neighbour split it: the rail from the
            // band's end runs past it
        } else {
            out.push_back({p, std::nullopt});
        }
        // Whatever was written for the old point, the side leaving it now starts at the last point
        // written. A side along a rounded edge takes the rail; any other keeps its old curve. When
        // the point was dropped, the key of the one before stays and its side reaches on to the
        // next point written.
        if (out.size() > before) {
            out.back().key = at.segment
                                 ? std::optional<std::uint64_t>(rail_curve(*at.segment, face))
                                 : carry_edge_curve(poly.curves[m]);
        }
    }
    // One crossing a section: the loop's indices move with each split, so any further one
    // in the same loop is left as written.
    if (seam_sections_.size() == 1) {
        const auto [r0, s, r1] = seam_sections_.front();
        split_at_seam(out, r0, s, r1);
    }
    return out;
}

KernelResult<void> ChainRounding::rebuild_face(std::uint64_t face) {
    std::vector<RoundLoop> loops;
    std::vector<std::vector<Vec3>> old_loops;
    for (const auto& poly : polygons_[face]) {
        if (!poly) continue;
        old_loops.push_back(poly->points);
        RoundLoop loop;
        for (const Written& w : rewrite_loop(face, *poly)) {
            loop.points.push_back(w.point);
            loop.keys.push_back(w.key);
        }
        if (!loop.points.empty()) loops.push_back(std::move(loop));
    }
    // A face whose loops have all vanished is left out of the new solid, and this counts as
    // success.
    if (loops.empty()) return {};
    const Surface& surface = *surface_of(face);
    if (const auto* plane = std::get_if<Surface::Plane>(&surface.kind)) {
        std::vector<std::vector<Vec3>> new_loops;
        for (const RoundLoop& l : loops) new_loops.push_back(l.points);
        // Only a plane face has a frame in which old and new loops can be compared this way. A
        // changed layout means that the rails have left the face or run into another loop.
        if (!same_loop_layout(plane->frame, old_loops, new_loops))
            return fail("the edge's rounding runs off its face");
    }
    add_face_with_loops(builder_, surface, std::move(loops), solid_.faces[face].reversed != 0);
    return {};
}

// Writes the band's face with its loop going along rail a from end 0 to end 1, across the far
// section to rail b, back along rail b and across the near section. The inner rail points are
// asked for forwards on a and backwards on b to match.
void ChainRounding::add_band_face(std::uint64_t i) {
    const BandGeometry& g = *geometry_;
    const RoundBand& b = bands_[i];
    const Vec3 ra0 = band_point(g, i, b.face_a, 0);
    const Vec3 ra1 = band_point(g, i, b.face_a, 1);
    const Vec3 rb0 = band_point(g, i, b.face_b, 0);
    const Vec3 rb1 = band_point(g, i, b.face_b, 1);
    const std::uint64_t ca = rail_curve(i, b.face_a);
    const std::uint64_t cb = rail_curve(i, b.face_b);
    RoundLoop loop;
    auto put = [&](const Vec3& p, std::optional<std::uint64_t> key) {
        loop.points.push_back(p);
        loop.keys.push_back(key);
    };
    put(ra0, ca);
    for (const Vec3& p : rail_inner_points(arcs_, i, g, b.face_a, true)) put(p, ca);
    const BandSection end = sections_->cross_section(i, 1, b.face_a, b.face_b);
    const auto end_key = end.has_curve ? std::optional<std::uint64_t>(end.curve) : std::nullopt;
    put(ra1, end_key);
    for (const Vec3& p : end.points) put(p, end_key);
    put(rb1, cb);
    for (const Vec3& p : rail_inner_points(arcs_, i, g, b.face_b, false)) put(p, cb);
    const BandSection start = sections_->cross_section(i, 0, b.face_b, b.face_a);
    const auto start_key =
        start.has_curve ? std::optional<std::uint64_t>(start.curve) : std::nullopt;
    put(rb0, start_key);
    for (const Vec3& p : start.points) put(p, start_key);

    const double v = value_;
    if (b.kind == 0 && !chamfer_) {
        const Vec3 z = b.direction;
        // A rail end slid onto a mitre or an oblique cap lies off the section through centre;
        // only its part square to the axis gives the frame's X, or the frame would shear.
        const Vec3 radial = (ra0 - b.centre) - dot(ra0 - b.centre, z) * z;
        const Vec3 x = normalize_or(radial, b.into_a);
        add_face_with_loops(builder_,
                            Surface{Surface::Cylinder{Frame{b.centre, x, cross(z, x), z}, v}},
                            {std::move(loop)}, b.convex == 0);
    } else if (b.kind == 0) {
        const Vec3 x = b.direction;
        const Vec3 u = normalize_or(rb0 - ra0, b.into_b);
        Vec3 z = normalize_or(cross(u, x));
        const double s = dot(z, b.into_a + b.into_b);
        // The sum of the two directions into the faces points into the material on a convex edge
        // and out into the open on a concave one. The normal must leave the material, so it is
        // turned against the sum in the first case and along it in the second.
        if ((b.convex != 0 && s > 0.0) || (b.convex == 0 && s <= 0.0)) z = -z;
        add_face_with_loops(
            builder_,
            Surface{Surface::Plane{Frame{b.start + b.setback * b.into_a, x, cross(z, x), z}}},
            {std::move(loop)}, false);
    } else if (!chamfer_) {
        Frame f = b.frame;
        // The tube's centre circle lies v from the plane and v from the cylinder. On a boss of
        // radius 5 with v = 1 it sits 1 below the top at radius 4, so the tube touches the top at
        // radius 4 and the wall 1 further down.
        f.origin = f.origin + v * b.into_b;
        add_face_with_loops(builder_, Surface{Surface::Torus{f, b.radius + b.side * v, v}},
                            {std::move(loop)}, b.convex == 0);
    } else {
        Frame f = b.frame;
        f.origin = f.origin + v * b.into_b;
        // The cone has the edge's radius at the rail on the cylinder. Since v cancels, the half
        // angle is 45 degrees one way or the other, and its sign says whether the radius grows or
        // shrinks along the frame's axis.
        const Surface cone{Surface::Cone{
            f, b.radius, std::atan(v * b.side / (-v * dot(b.into_b, b.frame.z_axis)))}};
        const Vec3 w = b.side * band_radial_at(b, b.start).first + b.into_b;
        // The test point is the middle of the chamfer's section at the band's start: halfway
        // between the two rail points, each v from the edge, is the edge plus v / 2 times the sum
        // of the two directions.
        const bool reversed = normal_opposes(cone, b.start + (v / 2.0) * w, w, b.convex != 0);
        add_face_with_loops(builder_, cone, {std::move(loop)}, reversed);
    }
}

KernelResult<TrimmedBrep> ChainRounding::run(const std::vector<SolidEdge>& edges) {
    for (const SolidEdge& e : edges) {
        // The refusal stands unless one of the two branches replaces it, so any other kind of
        // curve fails here.
        KernelResult<RoundBand> band =
            fail("only straight edges and circular edges can be rounded");
        if (const auto* line = std::get_if<Curve::Line>(&e.carrier.kind)) {
            band = straight_band(solid_, e, *line, value_, chamfer_);
        } else if (const auto* circle = std::get_if<Curve::Circle>(&e.carrier.kind)) {
            band = circular_band(solid_, e, *circle, value_);
        }
        if (!band) return tl::unexpected(band.error());
        bands_.push_back(*band);
    }
    // Ends within 1e-6 of a vertex already found join it. Three edges of a box that share one
    // corner have six ends but give four vertices, one with three bands and three with one.
    for (std::uint64_t i = 0; i < bands_.size(); ++i) {
        for (int k = 0; k < 2; ++k) {
            const Vec3& p = band_end_point(bands_[i], k);
            std::size_t v = 0;
            while (v < vertices_.size() && !(distance(vertices_[v].point, p) < 1e-6)) ++v;
            if (v == vertices_.size()) vertices_.push_back({p, {}});
            vertices_[v].bands.push_back(i);
        }
    }
    surfaces_.reserve(solid_.faces.size());
    polygons_.reserve(solid_.faces.size());
    for (std::uint64_t f = 0; f < solid_.faces.size(); ++f) {
        surfaces_.push_back(face_surface(solid_, f));
        auto& polys = polygons_.emplace_back();
        for (const std::uint64_t l : solid_.faces[f].loops)
            polys.push_back(loop_polygon(solid_, l));
    }
    if (auto c = classify_ends(); !c) return tl::unexpected(c.error());
    if (auto c = prepare_corners(); !c) return tl::unexpected(c.error());
    // From here on the bands, ends and corner records are complete. Rails, sections and loop
    // rewriting all work from this geometry, so classification and preparation must both have
    // succeeded.
    geometry_.emplace(BandGeometry{bands_, ends_, solid_, turns_, balls_, value_, signs_});
    sections_.emplace(*geometry_, chamfer_, builder_);
    const std::vector<std::uint64_t> touched = touched_faces(*geometry_);
    for (std::uint64_t f = 0; f < solid_.faces.size(); ++f) {
        // The search relies on the touched faces coming in ascending order. The other faces are
        // copied first, and the curves they bring over are remembered for the loops rewritten
        // next.
        if (std::binary_search(touched.begin(), touched.end(), f)) continue;
        if (!carry_face(builder_, solid_, f, solid_.faces[f].reversed != 0, carried_))
            return fail("a face could not be carried");
    }
    for (const std::uint64_t f : touched) {
        if (!surfaces_[f]) return fail("a face could not be carried");
        if (auto r = rebuild_face(f); !r) return tl::unexpected(r.error());
    }
    // A straight band's rails run the way its edge does; a radius too large for the edge's
    // length brings their ends past each other, which turns each rebuilt face over onto itself
    // (a square face rounded all round by more than half its side is the same square turned
    // half a turn) and makes bands that overlap.
    for (std::uint64_t i = 0; i < bands_.size(); ++i) {
        const RoundBand& b = bands_[i];
        if (b.kind != 0) continue;
        const Vec3 along = b.end - b.start;
        const double l = length(along);
        if (!(l > 0.0)) continue;
        for (const std::uint64_t f : {b.face_a, b.face_b}) {
            const Vec3 rail = band_point(*geometry_, i, f, 1) - band_point(*geometry_, i, f, 0);
            // On an edge of length 10, rails that give up 4 at each end still run 2 the right way.
            // With 6 at each end they run from 6 to 4, which counts as -2 and is refused; with 5
            // nothing is left, and that is refused too.
            if (!(dot(rail, along) / l > 1e-9 * l))
                return fail(
                    "the radius is too large for the edge: its rounding runs past the "
                    "edge's ends");
        }
    }
    // Must follow the rewriting of the touched faces, which recorded the points on arc rails. The
    // turns further down depend on it as well, for their cap arcs.
    for (std::uint64_t i = 0; i < bands_.size(); ++i) add_band_face(i);
    for (std::uint64_t v = 0; v < vertices_.size(); ++v) {
        if (!balls_[v]) continue;
        if (auto r = add_ball_face(*geometry_, *sections_, builder_, vertices_[v], v, chamfer_); !r)
            return tl::unexpected(r.error());
    }
    for (std::uint64_t v = 0; v < vertices_.size(); ++v) {
        if (!turns_[v]) continue;
        if (auto r = add_turn_face(*geometry_, *sections_, builder_, vertices_[v], v, cap_arcs_);
            !r)
            return tl::unexpected(r.error());
    }
    return std::move(builder_).finish();
}

}  // namespace edge_chains_detail

// The entry point. The solid is only read, and all working state lives in an object made for this
// one call, so a refused rounding leaves nothing behind.
KernelResult<TrimmedBrep> round_edge_chains(const TrimmedBrep& solid,
                                            const std::vector<SolidEdge>& edges, double value,
                                            bool chamfer) {
    using namespace edge_chains_detail;
    ChainRounding rounding(solid, value, chamfer);
    return rounding.run(edges);
}

}  // namespace quillmont::anvilcrest
