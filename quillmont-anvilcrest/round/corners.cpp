/*
 * Decides what fills a vertex where two or three rounded edges end, and builds the faces that ball
 * and turn corners need. Classification and the prepared records read the bands and the old solid;
 * the later calls add curves and faces to the builder. A turn's cap arc is made on its own and
 * handed over in a map keyed by vertex, so it must exist before the turn face is asked for. In the
 * loops built here each key is the curve of the side that leaves its point, so points and keys
 * must grow together.
 */
#include "quillmont-anvilcrest/round/corners.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quillmont-anvilcrest/round/face_tests.hpp"
#include "quillmont-anvilcrest/round/round_common.hpp"

namespace quillmont::anvilcrest {
namespace corners_detail {
using namespace round_detail;

// The band's direction at the vertex, pointing into it.
Vec3 direction_into_vertex(const RoundBand& band, const BandVertex& vertex) {
    const int k = band_end_at_vertex(band, vertex);
    const Vec3 t = band_tangent_at(band, band_end_point(band, k));
    // With the flip at end 0 the tangents of all bands at a vertex point at it, so two bands that
    // run smoothly into each other show as opposite vectors.
    return k == 0 ? -t : t;
}

// A shared arc may have been sampled from the other end. When its start is more than 1e-9 from the
// point the loop stands on, the inner points are turned round; the copy taken by value leaves the
// stored arc as it was.
std::vector<Vec3> reversed_if(std::vector<Vec3> points, const Vec3& start, const Vec3& from) {
    if (distance(start, from) > 1e-9) std::reverse(points.begin(), points.end());
    return points;
}

}  // namespace corners_detail

// Expects a vertex with two or three bands; the caller deals with a lone band and with more than
// three. The target's meaning follows the tag: the other band for a tangent join or a mitre, the
// vertex index for a turn or a ball.
KernelResult<BandEnd> classify_corner(const std::vector<RoundBand>& bands,
                                      const std::vector<BandVertex>& vertices, std::uint64_t v,
                                      std::uint64_t band, bool chamfer) {
    using namespace corners_detail;
    const BandVertex& vertex = vertices[v];
    const auto& list = vertex.bands;
    if (list.size() == 2) {
        const RoundBand& bi = bands[list[0]];
        const RoundBand& bj = bands[list[1]];
        const std::uint64_t other = list[0] == band ? list[1] : list[0];
        // This test comes before the refusal of circular edges, so an arc that flows into its
        // neighbour passes. The limit allows a kink of about 0.08 degrees.
        if (dot(direction_into_vertex(bi, vertex), direction_into_vertex(bj, vertex)) < -0.999999)
            return BandEnd{EndTag::TangentJoin, 0, other};
        if (bi.kind == 1 || bj.kind == 1)
            return fail("a corner at a circular edge is not rounded -- only a tangent join is");
        if (bi.convex == 0 || bj.convex == 0)
            return fail("two rounded edges meet at a concave corner");
        if (!bands_common_face(bi, bj).first)
            return fail("two rounded edges meet without a face in common");
        return BandEnd{EndTag::Mitre, 0, other};
    }
    for (const std::uint64_t b : list) {
        if (bands[b].kind == 1)
            return fail("a corner at a circular edge is not rounded -- only a tangent join is");
    }
    // The number of concave bands among the three picks the corner: none or all three leads to a
    // ball, one to a turn, two is refused. A turn is built as a torus patch, so a chamfer has no
    // turn.
    std::size_t concave = 0;
    for (const std::uint64_t b : list) concave += bands[b].convex == 0 ? 1 : 0;
    if (concave == 1) {
        if (chamfer) return fail("three chamfered edges meet at a corner both convex and concave");
        return BandEnd{EndTag::Turn, 0, v};
    }
    if (concave == 2)
        return fail("three rounded edges meet at a corner concave between two of them");
    // Each band names its two faces, so a plain corner lists every face twice: bands 1-2, 2-3 and
    // 1-3 sort to 1 1 2 2 3 3, and three remain.
    std::vector<std::uint64_t> faces;
    for (const std::uint64_t b : list) {
        faces.push_back(bands[b].face_a);
        faces.push_back(bands[b].face_b);
    }
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    if (faces.size() != 3)
        return fail("three rounded edges meet at a corner that is not three faces");
    return BandEnd{EndTag::Ball, 0, v};
}

KernelResult<std::pair<BallCorner, double>> prepare_ball(const TrimmedBrep& solid,
                                                         const std::vector<RoundBand>& bands,
                                                         const BandVertex& vertex, double value) {
    using namespace corners_detail;
    std::vector<std::uint64_t> faces;
    for (const std::uint64_t b : vertex.bands) {
        faces.push_back(bands[b].face_a);
        faces.push_back(bands[b].face_b);
    }
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    BallCorner ball;
    for (const std::uint64_t f : faces) {
        Vec3 n{0.0, 0.0, 1.0};
        if (const auto s = face_surface(solid, f))
            n = outward_normal_at(*s, solid.faces[f].reversed != 0, vertex.point);
        ball.faces.emplace_back(f, n);
    }
    if (ball.faces.size() < 3)
        return fail("three rounded edges meet at a corner that is not three faces");
    const Vec3& na = ball.faces[0].second;
    const Vec3& nb = ball.faces[1].second;
    const Vec3& nc = ball.faces[2].second;
    const double det = dot(na, cross(nb, nc));
    if (!(std::abs(det) >= 1e-9))
        return fail("three rounded edges meet at a corner whose faces do not make a corner");
    // The first band's sign serves for all three, because a vertex becomes a ball only when its
    // bands are all convex or all concave. Positive puts the centre inside the material.
    const double s = bands[vertex.bands[0]].convex != 0 ? 1.0 : -1.0;
    const Vec3& p = vertex.point;
    // Cramer's rule for the point at distance value from all three face planes. With normals along
    // x, y and z, a vertex at (10,10,10) and value 2, det is 1 and the centre is (8,8,8); a
    // concave corner gives (12,12,12).
    ball.centre =
        ((dot(na, p) - s * value) * cross(nb, nc) + (dot(nb, p) - s * value) * cross(nc, na) +
         (dot(nc, p) - s * value) * cross(na, nb)) /
        det;
    return std::pair{std::move(ball), s};
}

KernelResult<TurnCorner> prepare_turn(const TrimmedBrep& solid, const std::vector<RoundBand>& bands,
                                      const BandVertex& vertex) {
    using namespace corners_detail;
    // The concave band is read without a check, so this may be called only for a vertex classified
    // as a turn.
    const auto c = first_concave_band(bands, vertex.bands);
    std::vector<std::uint64_t> others;
    for (const std::uint64_t b : vertex.bands) {
        if (b != *c) others.push_back(b);
    }
    const RoundBand& bc = bands[*c];
    const RoundBand& bp = bands[others.at(0)];
    const RoundBand& bq = bands[others.at(1)];
    const auto pq = bands_common_face(bp, bq);
    const auto pc = bands_common_face(bp, bc);
    const auto qc = bands_common_face(bq, bc);
    // Each pair of bands must share a face and the three faces must differ. The one between the
    // two convex bands is the cap; the other two border the concave band.
    if (!pq.first || !pc.first || !qc.first || pc.second == qc.second || pq.second == pc.second ||
        pq.second == qc.second)
        return fail("three rounded edges meet at a corner that is not three faces");
    const auto cap_surface = face_surface(solid, pq.second);
    if (!cap_surface || !std::holds_alternative<Surface::Plane>(cap_surface->kind))
        return fail("a rounded corner's cap is not flat");
    const Vec3 n =
        outward_normal_at(*cap_surface, solid.faces[pq.second].reversed != 0, vertex.point);
    if (length(cross(n, bc.direction)) > 1e-6)
        return fail("a concave rounded edge meets its convex neighbours aslant to their face");
    // The concave band's axis is the torus axis, and this is its point level with the first convex
    // band's centre line. The second band must lie at the same height and the same distance for
    // one torus to serve both.
    const Vec3 a = bc.centre + dot(bc.direction, bp.centre - bc.centre) * bc.direction;
    const Vec3 fp = foot_on_band_line(a, bp, bp.centre);
    const Vec3 fq = foot_on_band_line(a, bq, bq.centre);
    const double rp = distance(fp, a), rq = distance(fq, a);
    const double tol = 1e-6 * std::max(rp, 1.0);
    if (std::abs(rp - rq) > tol || std::abs(dot(n, bq.centre - a)) > tol)
        return fail("a rounded corner's convex bands do not turn round one torus");
    return TurnCorner{others[0], others[1], *c, pq.second, a, n, rp};
}

TurnCapArc make_turn_cap_arc(const BandGeometry& g, SolidBuilder& builder, const TurnCorner& turn,
                             const BandVertex& vertex, std::uint64_t first, std::uint64_t second) {
    using namespace corners_detail;
    // The tube's centre circle lies value below the cap, so lifting its centre by value along the
    // cap normal gives the circle where torus and cap touch. Its radius is still the turn radius.
    const Vec3 c = turn.axis_point + g.value * turn.cap_normal;
    const RoundBand& b1 = g.bands[first];
    const RoundBand& b2 = g.bands[second];
    const Vec3 a = band_point(g, first, turn.cap, band_end_at_vertex(b1, vertex));
    const Vec3 b = band_point(g, second, turn.cap, band_end_at_vertex(b2, vertex));
    TurnCapArc arc{arc_samples(c, turn.turn_radius, a - c, b - c), a, 0};
    const double l = distance(a, c);
    const Vec3 x = l > 1e-30 ? (a - c) / l : b1.direction;
    arc.curve = builder.add_curve(Curve{Curve::Circle{
        turn.turn_radius, 0.0, kTwoPi, Frame{c, x, cross(turn.cap_normal, x), turn.cap_normal}}});
    return arc;
}

KernelResult<void> add_ball_face(const BandGeometry& g, BandSections& sections,
                                 SolidBuilder& builder, const BandVertex& vertex, std::uint64_t v,
                                 bool chamfer) {
    using namespace corners_detail;
    const BallCorner& ball = *g.balls[v];
    const double s = g.ball_signs[v];
    Vec3 m{0.0, 0.0, 0.0};
    for (const auto& [f, n] : ball.faces) m = m + n;
    const double ml = length(m);
    if (!(ml > 1e-30)) return fail("a ball corner's faces cancel out");
    const Vec3 m1 = m / ml;
    for (const auto& [f, n] : ball.faces) {
        // The limit is about 78 degrees between a face normal and their mean. A box corner gives
        // 0.577 for each face and passes.
        if (dot(m1, n) < 0.2)
            return fail("three rounded edges meet at too sharp a corner for a ball");
    }
    const Vec3 axis = s * m1;
    const std::uint64_t b0 = vertex.bands[0];
    const Vec3 w = g.bands[b0].direction - dot(g.bands[b0].direction, axis) * axis;
    if (!(length(w) > 1e-30)) return fail("a ball corner's edge runs into its middle");
    RoundLoop loop;
    std::uint64_t band = b0;
    std::uint64_t face = g.bands[b0].face_a;
    // Walks round the corner from face to face: cross a band from the current face to its other
    // one, then take another band bordering that face. Bands 1-2, 2-3 and 3-1 visit faces 1, 2 and
    // 3 and end where they began.
    for (int piece = 0; piece < 3; ++piece) {
        const RoundBand& b = g.bands[band];
        const int k = band_end_at_vertex(b, vertex);
        const std::uint64_t h = band_other_face(b, face);
        const Vec3 p1 = band_point(g, band, face, k);
        const Vec3 p2 = band_point(g, band, h, k);
        const CornerArc arc = sections.ball_arc(v, band, p1, p2);
        loop.points.push_back(p1);
        loop.keys.push_back(arc.curve);
        for (const Vec3& p : reversed_if(arc.points, arc.start, p1)) {
            loop.points.push_back(p);
            loop.keys.push_back(arc.curve);
        }
        std::optional<std::uint64_t> next;
        for (const std::uint64_t c : vertex.bands) {
            if (c != band && (g.bands[c].face_a == h || g.bands[c].face_b == h)) {
                next = c;
                break;
            }
        }
        if (!next) break;
        band = *next;
        face = h;
    }
    if (!chamfer) {
        const Vec3 z = w / length(w);
        add_face_with_loops(
            builder, Surface{Surface::Sphere{Frame{ball.centre, axis, cross(z, axis), z}, g.value}},
            {std::move(loop)}, s < 0.0);
        return {};
    }
    const Vec3& l0 = loop.points.at(0);
    const Vec3 x = normalize_or(loop.points.at(1) - l0);
    Vec3 z = normalize_or(cross(x, loop.points.at(2) - l0));
    if (dot(z, axis) < 0.0) z = -z;
    add_face_with_loops(builder, Surface{Surface::Plane{Frame{l0, x, cross(z, x), z}}},
                        {std::move(loop)}, false);
    return {};
}

KernelResult<void> add_turn_face(const BandGeometry& g, BandSections& sections,
                                 SolidBuilder& builder, const BandVertex& vertex, std::uint64_t v,
                                 const std::map<std::uint64_t, TurnCapArc>& cap_arcs) {
    using namespace corners_detail;
    const TurnCorner& turn = *g.turns[v];
    const RoundBand& p = g.bands[turn.convex_p];
    const RoundBand& q = g.bands[turn.convex_q];
    const int kp = band_end_at_vertex(p, vertex);
    const int kq = band_end_at_vertex(q, vertex);
    const Vec3 ap = band_point(g, turn.convex_p, turn.cap, kp);
    const Vec3 aq = band_point(g, turn.convex_q, turn.cap, kq);
    const std::uint64_t p_other = band_other_face(p, turn.cap);
    const std::uint64_t q_other = band_other_face(q, turn.cap);
    const Vec3 cp = band_point(g, turn.convex_p, p_other, kp);
    const Vec3 cq = band_point(g, turn.convex_q, q_other, kq);
    const auto it = cap_arcs.find(v);
    if (it == cap_arcs.end()) return fail("a turn's cap never reached its corner");
    RoundLoop loop;
    auto put = [&](const Vec3& first, const std::vector<Vec3>& points, std::uint64_t curve) {
        loop.points.push_back(first);
        loop.keys.push_back(curve);
        for (const Vec3& x : points) {
            loop.points.push_back(x);
            loop.keys.push_back(curve);
        }
    };
    // The loop runs along the cap to the second convex band, down its section, across the concave
    // band's section and back up the first one's. Each call writes its start and inner points; its
    // end is the next call's start.
    put(ap, reversed_if(it->second.points, it->second.start, ap), it->second.curve);
    const auto sq = sections.turn_section(turn.convex_q, vertex, v, aq, turn.cap);
    put(aq, sq.first, sq.second);
    const auto sc = sections.turn_section(turn.concave, vertex, v, cq, q_other);
    put(cq, sc.first, sc.second);
    const auto sp = sections.turn_section(turn.convex_p, vertex, v, cp, p_other);
    put(cp, sp.first, sp.second);
    // Points the frame's x axis midway between the two convex bands, which puts angle zero of the
    // torus in the middle of the patch and its wrap away from it. Feet exactly opposite each other
    // leave no such direction.
    const Vec3 sum = (turn_foot_on_band(turn, p) - turn.axis_point) +
                     (turn_foot_on_band(turn, q) - turn.axis_point);
    const double sl = length(sum);
    if (!(sl > 1e-30)) return fail("a turn's convex bands run back on each other");
    const Vec3 x = sum / sl;
    add_face_with_loops(builder,
                        Surface{Surface::Torus{
                            Frame{turn.axis_point, x, cross(turn.cap_normal, x), turn.cap_normal},
                            turn.turn_radius, g.value}},
                        {std::move(loop)}, false);
    return {};
}

}  // namespace quillmont::anvilcrest
