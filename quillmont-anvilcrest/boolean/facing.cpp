#include "quillmont-anvilcrest/boolean/facing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "quillmont-anvilcrest/boolean/box.hpp"
#include "quillmont-anvilcrest/boolean/face_rebuild.hpp"
#include "quillmont-anvilcrest/boolean/hand_over.hpp"
#include "quillmont-anvilcrest/boolean/outline.hpp"
#include "quillmont-anvilcrest/boolean/pair_curves.hpp"
#include "quillmont-anvilcrest/boolean/result_check.hpp"
#include "quillmont-anvilcrest/boolean/seam_pole.hpp"
#include "quillmont-anvilcrest/boolean/snapping.hpp"
#include "quillmont-anvilcrest/boolean/triple_points.hpp"
#include "quillmont-anvilcrest/boolean/triple_resolution.hpp"
#include "quillmont-anvilcrest/boolean/why_lines.hpp"
#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/curve_beziers.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

using EdgeCurves = std::unordered_map<EdgeKey, std::uint64_t, BooleanKeyHash>;

bool elementary(const Surface& s) {
    return std::holds_alternative<Surface::Plane>(s.kind) ||
           std::holds_alternative<Surface::Cylinder>(s.kind) ||
           std::holds_alternative<Surface::Cone>(s.kind) ||
           std::holds_alternative<Surface::Sphere>(s.kind) ||
           std::holds_alternative<Surface::Torus>(s.kind);
}

const Vec3& table_point(const std::vector<Vec3>& table, std::uint64_t id) {
    if (id >= table.size()) throw InternalFault("facing: a vertex id beyond the point table");
    return table[id];
}

std::vector<PointRing> point_rings(const OutlinedFace& f, const std::vector<Vec3>& table) {
    std::vector<PointRing> rings;
    rings.reserve(f.rings.size());
    for (const OutlineRing& ring : f.rings) {
        PointRing pr;
        pr.reserve(ring.size());
        for (const std::uint64_t id : ring) pr.push_back(table_point(table, id));
        rings.push_back(std::move(pr));
    }
    return rings;
}

bool within(const std::optional<double>& d, double limit) {
    return d && *d <= limit;
}

// Outlining: whole faces carried, every other group outlined. Counts the carried faces.
std::vector<OutlinedFace> outline_groups(BooleanState& s, const BooleanControl& control,
                                         std::size_t& faces_added, std::size_t& failed_groups) {
    KeptHandOver& hand = s.hand;
    std::vector<OutlinedFace> outlined;
    const std::size_t n = hand.piece_keys.size();
    const FixedVertices fixed{hand.pinned_vertices, hand.mesh_corner_sets,
                              hand.vertex_group_counts};
    for (std::size_t i = 0; i < n; ++i) {
        control.report("outlining", i, n);
        const PieceKey key = hand.piece_keys[i];
        const TrimmedBrep& solid = s.solid(key.operand);
        if (key.face >= solid.faces.size()) throw InternalFault("boolean: face beyond its solid");
        const bool reversed = (solid.faces[key.face].reversed != 0) !=
                              (key.flipped != 0 && s.op != BooleanOp::SplitSheet);
        if (hand.whole_faces.contains(key.face_ref()) &&
            carry_face(hand.builder, solid, key.face, reversed, hand.curve_maps[key.operand])) {
            hand.face_flipped.push_back(key.flipped);
            ++faces_added;
            continue;
        }
        const auto it = hand.piece_loops.find(key);
        if (it == hand.piece_loops.end()) continue;
        std::vector<IdLoop> loops = std::move(it->second);
        hand.piece_loops.erase(it);
        OutlinedFace face{key.face, key.operand, key.flipped, {}};
        std::size_t broken = 0;
        face.rings = outline_pieces(std::move(loops), hand.points.points, hand.points.radius, fixed,
                                    &broken);
        // A group whose chases all failed would leave a hole where its pieces were.
        if (broken != 0 && face.rings.empty()) ++failed_groups;
        outlined.push_back(std::move(face));
    }
    return outlined;
}

std::array<FaceBoxMap, 2> face_box_maps(const BooleanState& s,
                                        const std::vector<OutlinedFace>& faces) {
    std::array<FaceBoxMap, 2> maps;
    for (const OutlinedFace& f : faces) {
        FaceBoxMap& map = maps[f.operand];
        if (map.contains(f.face)) continue;
        auto surface = operand_face_surface(s.surfaces, f.operand, f.face);
        if (!surface || !elementary(*surface)) continue;
        const auto t = s.face_triangles[f.operand].find(f.face);
        if (t == s.face_triangles[f.operand].end() || t->second.empty()) continue;
        const double inf = std::numeric_limits<double>::infinity();
        Vec3 lo{inf, inf, inf};
        Vec3 hi{-inf, -inf, -inf};
        for (const Triangle& tr : t->second) {
            for (const Vec3& p : tr) {
                lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
                hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
            }
        }
        map.emplace(f.face, FaceBoxEntry{std::move(*surface), lo, hi, t->second});
    }
    return maps;
}

// The neighbour surface of an edge a-b: the first face of the other operand both ends lie on.
const Surface* neighbour_surface(const BooleanState& s, std::uint8_t other, std::uint64_t a,
                                 std::uint64_t b, const VertexFaces& faces) {
    const auto fa = faces.find(a);
    const auto fb = faces.find(b);
    if (fa == faces.end() || fb == faces.end()) return nullptr;
    for (const FaceRef& f : fa->second) {
        if (f.operand != other) continue;
        if (std::find(fb->second.begin(), fb->second.end(), f) == fb->second.end()) continue;
        return s.surfaces.face_surface(f.operand, f.face);
    }
    return nullptr;
}

// The ring edge of a face whose ends are a seam crossing's two points, bit for bit.
std::optional<std::pair<std::uint64_t, std::uint64_t>> crossed_ring_edge(
    const OutlinedFace& face, const std::vector<Vec3>& table, const SeamCrossing& x) {
    const PositionBits x1 = position_bits(x.first);
    const PositionBits x2 = position_bits(x.second);
    for (const OutlineRing& ring : face.rings) {
        for (std::size_t j = 0; j < ring.size(); ++j) {
            const std::uint64_t a = ring[j];
            const std::uint64_t b = ring[(j + 1) % ring.size()];
            const PositionBits pa = position_bits(table_point(table, a));
            const PositionBits pb = position_bits(table_point(table, b));
            if ((pa == x1 && pb == x2) || (pa == x2 && pb == x1)) return std::pair{a, b};
        }
    }
    return std::nullopt;
}

// The point of the seam line nearest what the edge a-b lies on (g), by a golden-section search
// over the seam parameter round the crossing and the edge's ends, widened by the span's width
// each way.
Vec3 nearest_seam_point(const Surface& surf, const SeamCrossing& x, const PointDistanceFn& g,
                        const Vec3& a, const Vec3& b) {
    const auto seam_point = [&](double t) {
        return x.direction == 0 ? surface_point(surf, x.u, t) : surface_point(surf, t, x.v);
    };
    const double c = x.direction == 0 ? x.v : x.u;
    double lo = c;
    double hi = c;
    const auto ua = surface_params(surf, a, std::nullopt);
    const auto ub = surface_params(surf, b, std::nullopt);
    if (ua && ub) {
        const double pa = x.direction == 0 ? ua->y : ua->x;
        const double pb = x.direction == 0 ? ub->y : ub->x;
        lo = std::fmin(c, std::fmin(pa, pb));
        hi = std::fmax(c, std::fmax(pa, pb));
    }
    const double d = std::fmax(hi - lo, 1e-6);
    double lo_b = lo - d;
    double hi_b = hi + d;
    const auto h = [&](double t) { return g(seam_point(t)); };
    constexpr double kGold = 0.6180339887498949;
    double x1 = hi_b - kGold * (hi_b - lo_b);
    double x2 = lo_b + kGold * (hi_b - lo_b);
    double f1 = h(x1);
    double f2 = h(x2);
    for (int round = 0; round < 80; ++round) {
        if (f1 < f2) {
            hi_b = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi_b - kGold * (hi_b - lo_b);
            f1 = h(x1);
        } else {
            lo_b = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo_b + kGold * (hi_b - lo_b);
            f2 = h(x2);
        }
    }
    return seam_point(f1 < f2 ? x1 : x2);
}

// What the edge a-b of a face lies on: the other operand's face both ends touch, else the
// face's own input curve through both; empty when neither.
PointDistanceFn edge_distance_fn(const BooleanState& s, std::uint8_t o, std::uint32_t f,
                                 const std::vector<Vec3>& table, std::uint64_t a, std::uint64_t b) {
    const Surface* s2 =
        neighbour_surface(s, static_cast<std::uint8_t>(1 - o), a, b, s.hand.vertex_faces);
    const TrimmedBrep& solid = s.solid(o);
    const double fine = 0.001 * s.tol;
    const Curve* curve = nullptr;
    for (const std::uint64_t l : solid.faces[f].loops) {
        if (l >= solid.loops.size()) throw InternalFault("facing: loop out of range");
        curve = curve_through_both(solid, solid.loops[l].trims, table, a, b, fine);
        if (curve != nullptr) break;
    }
    if (s2 != nullptr) return surface_distance_fn(*s2);
    if (curve != nullptr) return curve_distance_fn(*curve);
    return {};
}

// The crossing faces a point added on the edge a-b has: those both ends cross.
void share_crossing_faces(KeptHandOver& hand, std::uint64_t a, std::uint64_t b, std::uint64_t n) {
    const auto ca = hand.crossing_faces.find(a);
    const auto cb = hand.crossing_faces.find(b);
    if (ca == hand.crossing_faces.end() || cb == hand.crossing_faces.end()) return;
    std::vector<FaceRef> common;
    for (const FaceRef& r : ca->second) {
        if (std::find(cb->second.begin(), cb->second.end(), r) != cb->second.end())
            common.push_back(r);
    }
    hand.crossing_faces[n] = std::move(common);
}

void split_seam_edges(BooleanState& s, std::vector<OutlinedFace>& faces, std::vector<Vec3>& table) {
    KeptHandOver& hand = s.hand;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> split_edges;
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        const std::uint8_t o = faces[fi].operand;
        const std::uint32_t f = faces[fi].face;
        const Surface* sp = s.surfaces.face_surface(o, f);
        if (sp == nullptr) continue;
        const Surface& surf = *sp;
        const ClosedDirections closed = surface_closed_directions(surf);
        if (!closed.u && !closed.v) continue;
        const TrimmedBrep& solid = s.solid(o);
        std::optional<Point2> c_face = face_param_centre(solid, f, surf);
        const auto c_piece = piece_centre(hand.kept_pieces, faces[fi].key(), surf);
        std::vector<SeamCrossing> crossings;
        rebuild_face(surf, point_rings(faces[fi], table), c_face, c_piece, &crossings);
        for (const SeamCrossing& x : crossings) {
            const auto edge = crossed_ring_edge(faces[fi], table, x);
            if (!edge) continue;
            const std::uint64_t a = edge->first;  // captured below: no structured binding
            const std::uint64_t b = edge->second;
            if (std::find_if(split_edges.begin(), split_edges.end(), [&](const auto& e) {
                    return (e.first == a && e.second == b) || (e.first == b && e.second == a);
                }) != split_edges.end())
                continue;
            const PointDistanceFn g = edge_distance_fn(s, o, f, table, a, b);
            std::uint64_t n = 0;
            if (!g) {
                n = table.size();
                table.push_back(surface_point(surf, x.u, x.v));
            } else {
                const Vec3 best = nearest_seam_point(surf, x, g, table[a], table[b]);
                if (!(g(best) <= s.tol)) continue;
                n = table.size();
                table.push_back(best);
                share_crossing_faces(hand, a, b, n);
            }
            split_loop_edges(faces, a, b, n);
            split_edges.emplace_back(a, b);
        }
    }
}

struct InputCurve {
    const Curve* curve = nullptr;
    std::optional<std::uint64_t> builder_index;
    double reach = 0.0;
    Box3 box;
};

// A box the curve keeps within: a spline's poles (or its Bezier pieces') where every weight is
// positive, a conic's circle of its larger axis; the whole space where neither holds. A curve's
// nearest-point search costs a spline search each time, and a face's edges try every input
// curve of the face: the box rules out the far ones first.
Box3 curve_box(const Curve& c) {
    Box3 b;
    const auto whole = [] {
        Box3 all;
        all.lo = {-kBoxInf, -kBoxInf, -kBoxInf};
        all.hi = {kBoxInf, kBoxInf, kBoxInf};
        return all;
    };
    const auto round = [&](const Frame& f, double r) {
        const Vec3 d{r, r, r};
        b.add(f.origin - d);
        b.add(f.origin + d);
    };
    if (const auto* l = std::get_if<Curve::Line>(&c.kind)) {
        b.add(l->start);
        b.add(l->end);
    } else if (const auto* k = std::get_if<Curve::Circle>(&c.kind)) {
        round(k->frame, std::fabs(k->radius));
    } else if (const auto* e = std::get_if<Curve::Ellipse>(&c.kind)) {
        round(e->frame, std::fmax(std::fabs(e->a), std::fabs(e->b)));
    } else if (const auto* n = std::get_if<Curve::Nurbs>(&c.kind)) {
        for (const double w : n->curve.weights)
            if (!(w > 0.0)) return whole();
        for (const Vec3& q : n->curve.poles) b.add(q);
    } else {
        for (const BezierSegment& piece : curve_to_beziers(c)) {
            for (int i = 0; i < 4; ++i) {
                if (!(piece.weights[i] > 0.0)) return whole();
                b.add(piece.poles[i]);
            }
        }
    }
    const bool finite = std::isfinite(b.lo.x) && std::isfinite(b.lo.y) && std::isfinite(b.lo.z) &&
                        std::isfinite(b.hi.x) && std::isfinite(b.hi.y) && std::isfinite(b.hi.z);
    return finite ? b : whole();
}

bool box_within(const Box3& b, const Vec3& p, double limit) {
    const auto gap = [](double x, double lo, double hi) {
        return x < lo ? lo - x : (x > hi ? x - hi : 0.0);
    };
    const Vec3 d{gap(p.x, b.lo.x, b.hi.x), gap(p.y, b.lo.y, b.hi.y), gap(p.z, b.lo.z, b.hi.z)};
    return !(length(d) > limit);
}

// The nearest-point searches over the rebuild's traced curves, each made once and kept with its
// box: a face's edges ask the curves of their face pairs in turn, often more of them than the
// spline search keeps on its own thread, and each search made anew samples its whole curve.
class TracedCurveSearches {
public:
    // The distance from p to the stored curve when it may lie within limit (none otherwise, or
    // when the curve has no spline form): the distance distance_to_curve gives.
    std::optional<double> within_distance(const StoredCurve& stored, const Vec3& p, double limit) {
        Entry& e = entry(stored);
        if (!box_within(e.box, p, limit)) return std::nullopt;
        if (!e.search) return distance_to_curve(stored.curve, p);
        return distance(p, nurbs_curve_point(*e.nurbs, e.search->closest_param(p)));
    }

private:
    struct Entry {
        Box3 box;
        std::optional<NurbsCurve> nurbs;  // the spline searched, for kinds without a closed form
        std::optional<NurbsClosestSearch> search;
    };

    Entry& entry(const StoredCurve& stored) {
        std::unique_ptr<Entry>& slot = entries_[stored.index];
        if (slot) return *slot;
        slot = std::make_unique<Entry>();
        slot->box = curve_box(stored.curve);
        const Curve& c = stored.curve;
        if (std::holds_alternative<Curve::Line>(c.kind) ||
            std::holds_alternative<Curve::Circle>(c.kind))
            return *slot;
        if (const auto* n = std::get_if<Curve::Nurbs>(&c.kind)) {
            slot->nurbs = n->curve;
        } else {
            const std::optional<Curve> joined = join_bezier_pieces(curve_to_beziers(c));
            if (!joined) return *slot;
            slot->nurbs = std::get<Curve::Nurbs>(joined->kind).curve;
        }
        slot->search.emplace(*slot->nurbs);
        return *slot;
    }

    std::unordered_map<std::uint64_t, std::unique_ptr<Entry>> entries_;
};

// The farther of the edge's ends from the curve, when both are within the limit.
std::optional<double> off_curve(const Curve& c, const Box3& box, const Vec3& pa, const Vec3& pb,
                                double limit) {
    if (!box_within(box, pa, limit) || !box_within(box, pb, limit)) return std::nullopt;
    const auto da = distance_to_curve(c, pa);
    if (!within(da, limit)) return std::nullopt;
    const auto db = distance_to_curve(c, pb);
    if (!within(db, limit)) return std::nullopt;
    return std::fmax(*da, *db);
}

// The curves of a face's input trims, each with how far its trim's ends may lie off it: the
// fine tolerance, and beyond it what the body's file allows (a body read from a file may place
// its vertices off their spline edges by up to its own tolerances, far above the fine
// tolerance). Trims without a space curve (their faces store parameter curves only) get a fitted
// one, kept in fitted; otherwise the face's uncut edges there would have no curve.
std::vector<std::pair<const Curve*, double>> input_face_curves(const TrimmedBrep& solid,
                                                               const BrepFace& input, double fine,
                                                               std::deque<Curve>& fitted) {
    std::vector<std::pair<const Curve*, double>> input_curves;
    const Surface* own_surface = brep_face_surface(solid, input);
    for (const std::uint64_t l : input.loops) {
        if (l >= solid.loops.size()) throw InternalFault("facing: loop out of range");
        for (const std::uint64_t t : solid.loops[l].trims) {
            if (t >= solid.trims.size()) throw InternalFault("facing: trim out of range");
            const auto& c = solid.trims[t].space_curve;
            const double reach = fine + trim_reach(solid, t);
            if (!c) {
                if (auto k = input_trim_curve(solid, solid.trims[t], own_surface)) {
                    fitted.push_back(std::move(*k));
                    input_curves.emplace_back(&fitted.back(), reach);
                }
                continue;
            }
            if (*c >= solid.space_curves.size()) throw InternalFault("facing: curve out of range");
            input_curves.emplace_back(&solid.space_curves[*c], reach);
        }
    }
    return input_curves;
}

// The traced curves of the face with the other operand's faces that both crossing points a
// and b lie on.
std::vector<std::uint64_t> shared_pair_curves(const FacePairContext& ctx, std::uint8_t other,
                                              const std::vector<FaceRef>& at_a,
                                              const std::vector<FaceRef>& at_b) {
    std::vector<std::uint64_t> a_list;
    for (const FaceRef& r : at_a) {
        if (r.operand != other) continue;
        const auto c = face_pair_curves(ctx, r.operand, r.face);
        a_list.insert(a_list.end(), c.begin(), c.end());
    }
    std::vector<std::uint64_t> candidates;
    for (const FaceRef& r : at_b) {
        if (r.operand != other) continue;
        for (const std::uint64_t c : face_pair_curves(ctx, r.operand, r.face)) {
            if (std::find(a_list.begin(), a_list.end(), c) != a_list.end()) candidates.push_back(c);
        }
    }
    return candidates;
}

// The sine of the angle at m between the face's surface and the first face of the other operand
// both ends lie on, at least a quarter (1 where there is none).
double meeting_sine(const BooleanState& s, const Surface& surf, std::uint8_t other,
                    const std::vector<FaceRef>& at_a, const std::vector<FaceRef>& at_b,
                    const Vec3& m) {
    double angle = 1.0;
    for (const FaceRef& r : at_a) {
        if (r.operand != other) continue;
        if (std::find(at_b.begin(), at_b.end(), r) == at_b.end()) continue;
        if (const Surface* s2 = s.surfaces.face_surface(r.operand, r.face)) {
            const auto us = surface_params(surf, m, std::nullopt);
            const auto ut = surface_params(*s2, m, std::nullopt);
            if (us && ut) {
                const Vec3 ns = surface_normal(surf, us->x, us->y);
                const Vec3 nt = surface_normal(*s2, ut->x, ut->y);
                if (length(ns) > 1e-30 && length(nt) > 1e-30) {
                    const double c = length(cross(ns / length(ns), nt / length(nt)));
                    angle = std::isnan(c) ? 0.25 : std::fmax(c, 0.25);
                }
            }
        }
        break;
    }
    return angle;
}

// Edges between two crossing points take the traced curve of the face pairs both lie on that
// passes nearest their middle, within the tolerance widened where the faces meet at a shallow
// angle (not where the edge lies on an input curve).
void traced_edge_curves(const BooleanState& s, const OutlinedFace& f, const Surface& surf,
                        const std::vector<Vec3>& table, const FacePairContext& ctx,
                        const CurveStore& store,
                        const std::vector<std::pair<const Curve*, double>>& input_curves,
                        const std::vector<Box3>& input_boxes, TracedCurveSearches& searches,
                        EdgeCurves& edge_curves) {
    const KeptHandOver& hand = s.hand;
    const double tol = s.tol;
    const double fine = 0.001 * tol;
    const std::uint8_t other = static_cast<std::uint8_t>(1 - f.operand);
    for (const OutlineRing& ring : f.rings) {
        for (std::size_t j = 0; j < ring.size(); ++j) {
            const std::uint64_t a = ring[j];
            const std::uint64_t b = ring[(j + 1) % ring.size()];
            const auto ca = hand.crossing_faces.find(a);
            const auto cb = hand.crossing_faces.find(b);
            if (ca == hand.crossing_faces.end() || cb == hand.crossing_faces.end()) continue;
            const Vec3& pa = table_point(table, a);
            const Vec3& pb = table_point(table, b);
            const std::vector<std::uint64_t> candidates =
                shared_pair_curves(ctx, other, ca->second, cb->second);
            if (candidates.empty()) continue;
            const Vec3 m = midpoint(pa, pb);
            // How near the middle passes the input curve both ends lie on, where one does.
            std::optional<double> input_mid;
            for (std::size_t i = 0; i < input_curves.size(); ++i) {
                if (!off_curve(*input_curves[i].first, input_boxes[i], pa, pb, fine)) continue;
                const auto d = distance_to_curve(*input_curves[i].first, m);
                if (d && (!input_mid || *d < *input_mid)) input_mid = *d;
            }
            const bool on_input = input_mid.has_value();
            const double angle = meeting_sine(s, surf, other, ca->second, cb->second, m);
            double w = tol;
            if (!on_input) {
                const double q = 2.0 * tol / angle;
                w = std::isnan(q) ? tol : std::fmax(tol, q);
            }
            // Where the surfaces graze (a plane a degree off a cylinder's axis cuts it in the
            // tip of a long ellipse), the meshes cross seldom and a chord spans a bend of the
            // curve: its middle stands off by the bend's sagitta, a quarter of the chord for
            // an arc of a right angle. Such a curve is taken when both ends lie on it.
            const double bend = 0.25 * distance(pa, pb);
            std::optional<std::uint64_t> chosen;
            double best = 0.0;
            for (const std::uint64_t c : candidates) {
                const auto e = std::find_if(store.begin(), store.end(),
                                            [&](const StoredCurve& sc) { return sc.index == c; });
                if (e == store.end()) continue;
                auto d = searches.within_distance(*e, m, w);
                if (!within(d, w)) {
                    if (!(bend > w)) continue;
                    d = searches.within_distance(*e, m, bend);
                    if (!within(d, bend) || !within(searches.within_distance(*e, pa, w), w) ||
                        !within(searches.within_distance(*e, pb, w), w))
                        continue;
                }
                // An edge shorter than the tolerance has every traced curve through one of its
                // ends within reach of its middle (a box's edge 6e-4 long between a corner and
                // where a cone's rim crosses it took the cone's ellipse): one that lies on an
                // input curve keeps it unless the traced curve runs as near.
                if (input_mid && *d > *input_mid + fine) continue;
                if (!chosen || *d < best) {
                    chosen = c;
                    best = *d;
                }
            }
            if (chosen) edge_curves[edge_key(pa, pb)] = *chosen;
        }
    }
}

// Every other edge takes an input curve of the face, added to the builder once when first used.
void input_edge_curves(BooleanState& s, const OutlinedFace& f, const std::vector<Vec3>& table,
                       const std::vector<std::pair<const Curve*, double>>& input_curves,
                       const std::vector<Box3>& input_boxes, EdgeCurves& edge_curves) {
    KeptHandOver& hand = s.hand;
    const double tol = s.tol;
    const double fine = 0.001 * tol;
    std::vector<InputCurve> copies;
    for (std::size_t i = 0; i < input_curves.size(); ++i) {
        const auto& [c, reach] = input_curves[i];
        const auto* curve = c;
        const auto e = std::find_if(copies.begin(), copies.end(),
                                    [&](const InputCurve& k) { return k.curve == curve; });
        if (e == copies.end()) {
            copies.push_back({c, std::nullopt, reach, input_boxes[i]});
        } else {
            e->reach = std::fmax(e->reach, reach);
        }
    }
    for (const OutlineRing& ring : f.rings) {
        for (std::size_t j = 0; j < ring.size(); ++j) {
            const Vec3& pa = table_point(table, ring[j]);
            const Vec3& pb = table_point(table, ring[(j + 1) % ring.size()]);
            const EdgeKey key = edge_key(pa, pb);
            if (edge_curves.contains(key)) continue;
            // The first curve within the fine tolerance of both ends; failing that, the nearest
            // of those whose file lets the ends lie farther off, within tol where the body has no
            // tolerances of its own or none coarser than the fine one: its points were welded and
            // snapped within tol, farther than the fine one off an edge where two spheres meet at
            // a tenth of a radian, or beside a face narrower than tol (a band of 5e-4 between a
            // fillet and a torus, whose rims the neighbours' rings zig-zag between). An end
            // where the cut crosses an edge was snapped onto the surfaces that meet there,
            // within tol of that edge's curve (farther than the file's tolerance where its faces
            // meet at a tangent).
            const auto crossing = [&](std::uint64_t id) {
                return hand.crossing_faces.contains(id);
            };
            const bool xa = crossing(ring[j]);
            const bool xb = crossing(ring[(j + 1) % ring.size()]);
            InputCurve* chosen = nullptr;
            double nearest = 0.0;
            // Two input curves may both run through the ends (a box edge and the arc where the
            // box face meets a torus, between the same two corners): the edge is one chord of
            // the mesh, so it follows the one that passes nearest its middle.
            const Vec3 m = midpoint(pa, pb);
            const auto middle_off = [&](const InputCurve& e) {
                const auto d = distance_to_curve(*e.curve, m);
                return d ? *d : kBoxInf;
            };
            std::optional<double> chosen_off;
            for (InputCurve& e : copies) {
                if (!off_curve(*e.curve, e.box, pa, pb, fine)) continue;
                if (chosen == nullptr) {
                    chosen = &e;
                    continue;
                }
                if (!chosen_off) chosen_off = middle_off(*chosen);
                if (*chosen_off <= fine) break;
                const double d = middle_off(e);
                if (d < *chosen_off) {
                    chosen = &e;
                    chosen_off = d;
                }
            }
            if (chosen == nullptr) {
                for (InputCurve& e : copies) {
                    const double reach = e.reach > 2.0 * fine ? e.reach : tol;
                    const double ra = xa ? std::fmax(reach, tol) : reach;
                    const double rb = xb ? std::fmax(reach, tol) : reach;
                    if (!box_within(e.box, pa, ra) || !box_within(e.box, pb, rb)) continue;
                    const auto da = distance_to_curve(*e.curve, pa);
                    if (!within(da, ra)) continue;
                    const auto db = distance_to_curve(*e.curve, pb);
                    if (!within(db, rb)) continue;
                    const double d = std::fmax(*da, *db);
                    if (chosen == nullptr || d < nearest) {
                        chosen = &e;
                        nearest = d;
                    }
                }
            }
            if (chosen == nullptr) continue;
            if (!chosen->builder_index)
                chosen->builder_index = hand.builder.add_curve(*chosen->curve);
            edge_curves[key] = *chosen->builder_index;
        }
    }
}

// The group's rings rebuilt into faces on its surface, seam edges on their seam curves, each face
// added with the curves its edges found.
std::size_t add_rebuilt_faces(BooleanState& s, const OutlinedFace& f, const Surface& surf,
                              bool reversed, const std::vector<Vec3>& table, CurveStore& store,
                              EdgeCurves& edge_curves, std::size_t& orphan_rings) {
    KeptHandOver& hand = s.hand;
    std::optional<Point2> c_face = face_param_centre(s.solid(f.operand), f.face, surf);
    const auto c_piece = piece_centre(hand.kept_pieces, f.key(), surf);
    RebuiltFaces rebuilt = rebuild_face(surf, point_rings(f, table), c_face, c_piece, nullptr);
    for (const SeamCurve& seam : rebuilt.seams) {
        const std::uint64_t index = register_curve(store, hand.builder, seam.curve);
        for (const auto& [p, q] : seam.segments) edge_curves[edge_key(p, q)] = index;
    }
    const auto curves_of = [&](const PointRing& loop) {
        CurveSlots slots(loop.size());
        for (std::size_t j = 0; j < loop.size(); ++j) {
            const auto it = edge_curves.find(edge_key(loop[j], loop[(j + 1) % loop.size()]));
            if (it != edge_curves.end()) slots[j] = it->second;
        }
        return slots;
    };
    orphan_rings += rebuilt.dropped_rings;
    std::size_t added = 0;
    for (const FaceLoops& face : rebuilt.faces) {
        std::vector<CurveSlots> hole_curves;
        for (const PointRing& h : face.holes) hole_curves.push_back(curves_of(h));
        hand.builder.add_face(surf, face.outer, curves_of(face.outer), face.holes, hole_curves,
                              reversed);
        hand.face_flipped.push_back(f.flipped);
        ++added;
    }
    return added;
}

// The face's ring edges longer than the tolerance that found no curve, in ring order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> curveless_edges(
    const BooleanState& s, const OutlinedFace& f, const std::vector<Vec3>& table,
    const EdgeCurves& edge_curves) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const OutlineRing& ring : f.rings) {
        for (std::size_t j = 0; j < ring.size(); ++j) {
            const std::uint64_t a = ring[j];
            const std::uint64_t b = ring[(j + 1) % ring.size()];
            const Vec3& pa = table_point(table, a);
            const Vec3& pb = table_point(table, b);
            if (!edge_curves.contains(edge_key(pa, pb)) && distance(pa, pb) >= s.tol)
                out.emplace_back(a, b);
        }
    }
    return out;
}

// The trace of the ring edges that found no curve, with the faces their ends lie on.
void trace_curveless_edges(const BooleanState& s, const OutlinedFace& f,
                           const std::vector<Vec3>& table, const EdgeCurves& edge_curves) {
    for (const auto& [a, b] : curveless_edges(s, f, table, edge_curves)) {
        const Vec3& pa = table_point(table, a);
        const Vec3& pb = table_point(table, b);
        const auto faces_of = [&](const VertexFaces& m, std::uint64_t id) {
            std::string t;
            const auto it = m.find(id);
            if (it == m.end()) return std::string("-");
            for (const FaceRef& r : it->second) t += fmt::format("{}:{} ", r.operand, r.face);
            return t;
        };
        write_diagnostic_line(fmt::format(
            "[bool-why] face {}:{} edge {}-{} ({:.6g} {:.6g} {:.6g})-({:.6g} {:.6g} {:.6g}) "
            "length {:.3g} has no curve; crossing [{}] [{}] on [{}] [{}]",
            f.operand, f.face, a, b, pa.x, pa.y, pa.z, pb.x, pb.y, pb.z, distance(pa, pb),
            faces_of(s.hand.crossing_faces, a), faces_of(s.hand.crossing_faces, b),
            faces_of(s.hand.vertex_faces, a), faces_of(s.hand.vertex_faces, b)));
    }
}

std::string_view surface_kind_name(const Surface& s) {
    constexpr std::string_view kNames[] = {"plane",
                                           "cylinder",
                                           "cone",
                                           "sphere",
                                           "torus",
                                           "spline surface",
                                           "surface of revolution",
                                           "extruded surface",
                                           "swept surface"};
    return kNames[s.kind.index()];
}

// Below this sine, surfaces whose curves miss the crossing count as touching there: their
// meshes cross round a contact (tangent spheres) where the exact surfaces meet in a point, a
// far smaller circle or not at all, their normals some hundredths apart at the meshes' crossing.
constexpr double kTouchingSine = 0.1;

// What the operands hold at the face's first ring edge longer than the tolerance that found no
// curve: the face's surface and the other operand's that both its ends lie on, and whether they
// touch there, meet in no curve found, or in curves that pass by it. Empty when every edge has
// its curve.
std::string curveless_cause(const BooleanState& s, const OutlinedFace& f, const Surface& surf,
                            const std::vector<Vec3>& table, const FacePairContext& ctx,
                            const CurveStore& store, TracedCurveSearches& searches,
                            const EdgeCurves& edge_curves) {
    const std::uint8_t other = static_cast<std::uint8_t>(1 - f.operand);
    const char* ours = f.operand == 0 ? "first" : "second";
    const char* theirs = f.operand == 0 ? "second" : "first";
    for (const auto& [a, b] : curveless_edges(s, f, table, edge_curves)) {
        const Vec3& pa = table_point(table, a);
        const Vec3& pb = table_point(table, b);
        const Vec3 m = midpoint(pa, pb);
        const auto ca = s.hand.crossing_faces.find(a);
        const auto cb = s.hand.crossing_faces.find(b);
        const Surface* meets = nullptr;
        FaceRef meets_ref{};
        if (ca != s.hand.crossing_faces.end() && cb != s.hand.crossing_faces.end()) {
            for (const FaceRef& r : ca->second) {
                if (r.operand != other ||
                    std::find(cb->second.begin(), cb->second.end(), r) == cb->second.end())
                    continue;
                meets = s.surfaces.face_surface(r.operand, r.face);
                meets_ref = r;
                if (meets != nullptr) break;
            }
        }
        if (meets == nullptr) {
            return fmt::format(
                "an edge on the {} of the {} solid near ({:.3g}, {:.3g}, {:.3g}) lies on "
                "none of its edges and not on one face of the {}",
                surface_kind_name(surf), ours, m.x, m.y, m.z, theirs);
        }
        double sine = 1.0;
        const auto us = surface_params(surf, m, std::nullopt);
        const auto ut = surface_params(*meets, m, std::nullopt);
        if (us && ut) {
            const Vec3 ns = normalize_or(surface_normal(surf, us->x, us->y));
            const Vec3 nt = normalize_or(surface_normal(*meets, ut->x, ut->y));
            sine = length(cross(ns, nt));
        }
        const std::vector<std::uint64_t> curves =
            face_pair_curves(ctx, meets_ref.operand, meets_ref.face);
        std::optional<double> nearest;
        for (const std::uint64_t c : curves) {
            const auto e = std::find_if(store.begin(), store.end(),
                                        [&](const StoredCurve& sc) { return sc.index == c; });
            if (e == store.end()) continue;
            const auto d = searches.within_distance(*e, m, kBoxInf);
            if (d && (!nearest || *d < *nearest)) nearest = *d;
        }
        if (sine < kTouchingSine) {
            const std::string meeting =
                nearest ? fmt::format(
                              "where the curves they meet in pass {:.2g} from where "
                              "their meshes cross",
                              *nearest)
                        : std::string("and meet in no curve");
            return fmt::format(
                "the {} of the {} solid and the {} of the {} touch near ({:.3g}, {:.3g}, "
                "{:.3g}), tangent to within {:.2g} rad, {}",
                surface_kind_name(surf), ours, surface_kind_name(*meets), theirs, m.x, m.y, m.z,
                std::asin(std::fmin(sine, 1.0)), meeting);
        }
        if (!nearest) {
            return fmt::format(
                "no curve was found where the {} of the {} solid crosses the {} of the {} "
                "near ({:.3g}, {:.3g}, {:.3g})",
                surface_kind_name(surf), ours, surface_kind_name(*meets), theirs, m.x, m.y, m.z);
        }
        return fmt::format(
            "the curves where the {} of the {} solid crosses the {} of the {} pass {:.2g} "
            "from their crossing near ({:.3g}, {:.3g}, {:.3g})",
            surface_kind_name(surf), ours, surface_kind_name(*meets), theirs, *nearest, m.x, m.y,
            m.z);
    }
    return {};
}

// Builds the faces of one outlined group; returns the number added.
std::size_t face_group(BooleanState& s, OutlinedFace& f, const std::vector<Vec3>& table,
                       FacePairCache& cache, CurveStore& store, TracedCurveSearches& searches,
                       double model_scale, std::size_t& orphan_rings) {
    const std::uint8_t o = f.operand;
    const Surface* sp = s.surfaces.face_surface(o, f.face);
    if (sp == nullptr) return 0;
    const Surface& surf = *sp;
    const TrimmedBrep& solid = s.solid(o);
    if (f.face >= solid.faces.size()) throw InternalFault("facing: face beyond its solid");
    const BrepFace& input = solid.faces[f.face];
    const bool reversed =
        (((f.flipped & 1) != 0) && s.op != BooleanOp::SplitSheet) != (input.reversed != 0);
    const double fine = 0.001 * s.tol;

    std::deque<Curve> fitted;
    const auto input_curves = input_face_curves(solid, input, fine, fitted);
    EdgeCurves edge_curves;
    // Traced curves keep within the caller's tolerance of both surfaces when it is finer than
    // the working tolerance's thousandth.
    const FacePairContext ctx{{o, f.face},
                              surf,
                              s.surfaces,
                              s.tol,
                              model_scale,
                              cache,
                              store,
                              s.hand.builder,
                              std::fmin(fine, s.caller_tol),
                              &s.face_triangles};
    std::vector<Box3> input_boxes;
    input_boxes.reserve(input_curves.size());
    for (const auto& c : input_curves) input_boxes.push_back(curve_box(*c.first));
    traced_edge_curves(s, f, surf, table, ctx, store, input_curves, input_boxes, searches,
                       edge_curves);
    input_edge_curves(s, f, table, input_curves, input_boxes, edge_curves);
    if (bool_why_on()) trace_curveless_edges(s, f, table, edge_curves);
    if (s.curveless_cause.empty())
        s.curveless_cause = curveless_cause(s, f, surf, table, ctx, store, searches, edge_curves);
    return add_rebuilt_faces(s, f, surf, reversed, table, store, edge_curves, orphan_rings);
}

std::string_view result_name(BooleanOp op) {
    switch (op) {
        case BooleanOp::Join:
            return "the joined solid";
        case BooleanOp::Cut:
            return "the cut solid";
        case BooleanOp::Common:
            return "the common solid";
        case BooleanOp::SplitSheet:
            return "the split sheet";
    }
    return "the result";
}

}  // namespace

namespace {

// The trace of the edges that bound one face or three or more, with their ends.
void trace_unpaired_edges(const TrimmedBrep& solid) {
    const ManifoldCensus census = manifold_census(solid);
    for (const auto& [edge, uses] : census.edge_uses) {
        if (uses.size() == 2 || uses.empty() || uses.front() >= census.uses.size()) continue;
        const TrimUse& u = census.uses[uses.front()];
        write_diagnostic_line(fmt::format(
            "[bool-why] edge {} used {} times, first by face {}: ({:.6g} {:.6g} {:.6g})-({:.6g} "
            "{:.6g} {:.6g})",
            edge, uses.size(), u.face, u.start.x, u.start.y, u.start.z, u.end.x, u.end.y, u.end.z));
    }
}

// A corner more than this share of the working tolerance off a face it bounds was not placed
// where its faces meet (snapped onto two of them where three meet): the edges from it then bound
// a face that is not the one the operands make, by more in volume than the faces' fits (a corner
// a third of the tolerance off a sphere cut by a box left the cut 1.4e-4 large). Operands read
// from a file may hold their own vertices and edges farther off their faces, by the tolerances
// the file gives them, and corners snapped onto those edges with them.
constexpr double kCornerShare = 0.1;

KernelResult<void> check_result_corners(const BooleanState& s, const TrimmedBrep& solid) {
    const TrimmedBrep* operands[] = {&s.first, &s.second};
    double reach = kCornerShare * s.tol;
    for (const TrimmedBrep* body : operands) {
        for (const auto& [edge, t] : body->edge_tolerances) reach = std::fmax(reach, t);
        for (const auto& [trim, t] : body->trim_end_tolerances) reach = std::fmax(reach, t);
    }
    const auto off = farthest_corner(solid, operands);
    if (!off || !(off->distance > reach)) return {};
    return kernel_error(KernelError::Internal{fmt::format(
        "{}: a corner of the result at ({:.6g}, {:.6g}, {:.6g}) lies {:.2g} off the surface of "
        "its face {}, more than a tenth of the working tolerance {:.2g} and the operands' own "
        "tolerances: the faces that meet there were not placed on their common point",
        boolean_op_name(s.op), off->at.x, off->at.y, off->at.z, off->distance, off->face, s.tol)});
}

// The result's mesh at the chord with the edges not run once each way (a crack or a hole: no
// other triangle runs one; a face turned or folded: another face runs it the same way), per
// face: their counts, the first, and when voting, the vote of the face's triangles on its
// surface's side (each triangle inverted onto the surface; a face that votes inwards is run
// the other way round).
struct OpenMesh {
    BrepMesh meshed;
    std::vector<int> votes;
    std::map<std::uint32_t, std::array<std::size_t, 2>> per_face;  // alone, twice one way
    std::map<std::uint32_t, std::pair<Vec3, Vec3>> first;
};

OpenMesh open_mesh(const TrimmedBrep& solid, double chord, bool voting) {
    OpenMesh out{mesh_brep_default_filler(solid, chord, 0.0), {}, {}, {}};
    const Mesh& mesh = out.meshed.mesh;
    double size = 0.0;
    for (const Vec3& p : mesh.positions)
        size =
            std::fmax(size, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
    const double cell = std::fmax(size, 1e-9) * 1e-6;
    std::map<std::array<long long, 3>, std::uint32_t> ids;
    const auto id = [&](const Vec3& p) {
        const std::array<long long, 3> k{std::llround(p.x / cell), std::llround(p.y / cell),
                                         std::llround(p.z / cell)};
        return ids.emplace(k, static_cast<std::uint32_t>(ids.size())).first->second;
    };
    struct Use {
        std::uint32_t face;
        int way;
        Vec3 a, b;
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<Use>> edges;
    std::size_t t = 0;
    const auto& counts = out.meshed.face_triangle_counts;
    for (std::uint32_t f = 0; f < counts.size(); ++f) {
        int vote = 0;
        const Surface* surface = brep_face_surface(solid, solid.faces[f]);
        for (std::uint32_t k = 0; k < counts[f] && surface != nullptr && voting; ++k) {
            const std::size_t q = t + k;
            if (3 * q + 2 >= mesh.indices.size()) break;
            const Vec3& p0 = mesh.positions[mesh.indices[3 * q]];
            const Vec3& p1 = mesh.positions[mesh.indices[3 * q + 1]];
            const Vec3& p2 = mesh.positions[mesh.indices[3 * q + 2]];
            const auto uv = invert_closure(*surface, (p0 + p1 + p2) / 3.0, std::nullopt);
            if (!uv) continue;
            const double d = dot(cross(p1 - p0, p2 - p0), surface_normal(*surface, uv->u, uv->v)) *
                             (solid.faces[f].reversed != 0 ? -1.0 : 1.0);
            vote += d > 0 ? 1 : (d < 0 ? -1 : 0);
        }
        out.votes.push_back(vote);
        for (std::uint32_t k = 0; k < counts[f]; ++k, ++t) {
            if (3 * t + 2 >= mesh.indices.size()) break;
            for (int e = 0; e < 3; ++e) {
                const int e1 = vote < 0 ? (3 - e) % 3 : e;
                const int e2 = vote < 0 ? (3 - (e + 1) % 3) % 3 : (e + 1) % 3;
                const Vec3& a = mesh.positions[mesh.indices[3 * t + e1]];
                const Vec3& b = mesh.positions[mesh.indices[3 * t + e2]];
                const std::uint32_t ia = id(a), ib = id(b);
                if (ia == ib) continue;
                edges[{std::min(ia, ib), std::max(ia, ib)}].push_back({f, ia < ib ? 1 : -1, a, b});
            }
        }
    }
    for (const auto& [key, uses] : edges) {
        int balance = 0;
        for (const Use& u : uses) balance += u.way;
        if (balance == 0) continue;
        for (const Use& u : uses) {
            ++out.per_face[u.face][uses.size() == 1 ? 0 : 1];
            out.first.emplace(u.face, std::pair{u.a, u.b});
        }
    }
    return out;
}

// The trace of the faces whose mesh edges are not run once each way in the result's mesh.
void trace_open_mesh(const TrimmedBrep& solid, double chord) {
    const OpenMesh open = open_mesh(solid, chord, true);
    for (const FaceMeshDiagnostic& d : open.meshed.diagnostics)
        write_diagnostic_line(fmt::format("[bool-why] mesher on face {}: {}", d.face, d.cause));
    if (open.meshed.refused_pieces != 0)
        write_diagnostic_line(
            fmt::format("[bool-why] mesher refused {} pieces", open.meshed.refused_pieces));
    for (const auto& [f, n] : open.per_face) {
        const auto& [a, b] = open.first.at(f);
        const Surface* surface = brep_face_surface(solid, solid.faces[f]);
        write_diagnostic_line(fmt::format(
            "[bool-why] face {} (surface kind {}, {} loops) of {} triangles: {} mesh edges alone, "
            "{} run twice one way, vote {}; first ({:.6g} {:.6g} {:.6g})-({:.6g} {:.6g} {:.6g})",
            f, surface != nullptr ? static_cast<int>(surface->kind.index()) : -1,
            solid.faces[f].loops.size(), open.meshed.face_triangle_counts[f], n[0], n[1],
            open.votes[f], a.x, a.y, a.z, b.x, b.y, b.z));
    }
}

// The middle of the first edge, in face and loop order, that bounds one face (open) or three
// or more.
std::optional<Vec3> first_unpaired_middle(const TrimmedBrep& solid, bool open) {
    const ManifoldCensus census = manifold_census(solid);
    for (const TrimUse& u : census.uses) {
        if (!u.edge || u.has_points == 0) continue;
        const auto it = census.edge_uses.find(*u.edge);
        if (it == census.edge_uses.end()) continue;
        if (!(open ? it->second.size() == 1 : it->second.size() >= 3)) continue;
        // The census takes the middle point of the edge's points: of a chord, its end.
        return u.mid == u.start || u.mid == u.end ? (u.start + u.end) * 0.5 : u.mid;
    }
    return std::nullopt;
}

// A point of the result told by the operands' faces it lies on: "near (x, y, z), where the torus
// of the first solid meets the cone of the second", or on one of them, or the point alone. Of
// each operand the nearest face whose box and surface come within reach of p.
std::string where_operands_meet(BooleanState& s, const Vec3& p) {
    const double reach = 10.0 * s.tol;
    std::array<const Surface*, 2> on{};
    for (std::uint8_t o = 0; o < 2; ++o) {
        double nearest = reach;
        const TrimmedBrep& body = s.solid(o);
        for (std::uint32_t f = 0; f < body.faces.size(); ++f) {
            const std::optional<FaceBox>& box = s.face_boxes.get({o, f});
            if (!box) continue;
            const Vec3 gap{std::fmax(0.0, std::fmax(box->min.x - p.x, p.x - box->max.x)),
                           std::fmax(0.0, std::fmax(box->min.y - p.y, p.y - box->max.y)),
                           std::fmax(0.0, std::fmax(box->min.z - p.z, p.z - box->max.z))};
            if (!(length(gap) <= reach)) continue;
            const Surface* surface = s.surfaces.face_surface(o, f);
            if (surface == nullptr) continue;
            const auto uv = surface_params(*surface, p, std::nullopt);
            if (!uv) continue;
            const double d = distance(p, surface_point(*surface, uv->x, uv->y));
            if (d <= nearest) {
                nearest = d;
                on[o] = surface;
            }
        }
    }
    const std::string at = fmt::format("near ({:.3g}, {:.3g}, {:.3g})", p.x, p.y, p.z);
    if (on[0] != nullptr && on[1] != nullptr)
        return fmt::format("{}, where the {} of the first solid meets the {} of the second", at,
                           surface_kind_name(*on[0]), surface_kind_name(*on[1]));
    for (std::uint8_t o = 0; o < 2; ++o) {
        if (on[o] != nullptr)
            return fmt::format("{}, on the {} of the {} solid", at, surface_kind_name(*on[o]),
                               o == 0 ? "first" : "second");
    }
    return at;
}

}  // namespace

KernelResult<void> check_rebuilt_solid(const TrimmedBrep& solid, BooleanOp op, double tol,
                                       std::string_view curveless_cause,
                                       const std::function<std::string(const Vec3&)>& where) {
    const ManifoldCounts counts = brep_manifold_counts(solid);
    if (bool_why_on() && (counts.open_edges != 0 || counts.multi_face_edges != 0))
        trace_unpaired_edges(solid);
    // Where the first such edge lies, and the operands' surfaces there.
    const auto first_at = [&](bool open) {
        if (!where) return std::string();
        const auto m = first_unpaired_middle(solid, open);
        return m ? fmt::format(" (the first {})", where(*m)) : std::string();
    };
    // A straight edge shorter than the tolerance stays within it of any curve it stands for (the
    // rings round a pole are such edges).
    std::uint64_t curveless = 0;
    for (const BrepTrim& t : solid.trims) {
        if (t.space_curve || !t.point_list || *t.point_list >= solid.point_lists.size()) continue;
        const auto& pl = solid.point_lists[*t.point_list];
        if (pl.size() >= 2 && !(distance(pl.front(), pl.back()) < tol)) {
            ++curveless;
            if (bool_why_on())
                write_diagnostic_line(fmt::format(
                    "[bool-why] curveless trim {} ({:.6g} {:.6g} {:.6g})-({:.6g} {:.6g} {:.6g}) "
                    "of {} points",
                    &t - solid.trims.data(), pl.front().x, pl.front().y, pl.front().z, pl.back().x,
                    pl.back().y, pl.back().z, pl.size()));
        }
    }
    std::string detail;
    const auto add = [&](std::string text) { detail += (detail.empty() ? "" : ", ") + text; };
    if (op != BooleanOp::SplitSheet && counts.open_edges != 0)
        add(fmt::format("{} edges bound only one face{}", counts.open_edges, first_at(true)));
    if (counts.multi_face_edges != 0)
        add(fmt::format("{} edges bound three or more faces{}", counts.multi_face_edges,
                        first_at(false)));
    if (curveless != 0) {
        add(curveless_cause.empty()
                ? fmt::format("{} edges have no curve", curveless)
                : fmt::format("{} edges have no curve: {}", curveless, curveless_cause));
    }
    if (detail.empty()) return {};
    return kernel_error(KernelError::NotClosed{result_name(op), std::move(detail)});
}

KernelResult<void> check_result_volume(const BooleanState& s, const TrimmedBrep& solid,
                                       const std::function<std::string(const Vec3&)>& where) {
    if (s.op == BooleanOp::SplitSheet) return {};
    // Flat meshes, the result's at ten times the tolerance (a third of the triangles of the
    // operands' meshes): each volume falls short of its faces' by up to its chord over the
    // faces' area, which the slack below covers; lifting them would cost as much again.
    const double chord = 10.0 * s.tol;
    const EnclosedVolume r = enclosed_volume(solid, chord, false);
    if (r.unmeshed_faces != 0 || r.unpaired_edges != 0) {
        if (bool_why_on()) trace_open_mesh(solid, chord);
        if (r.unmeshed_faces != 0) {
            return kernel_error(KernelError::NotClosed{
                result_name(s.op),
                fmt::format("{} of its faces give no triangles to mesh", r.unmeshed_faces)});
        }
        // Where the first such mesh edge lies, and the operands' surfaces there.
        std::string at;
        if (where) {
            const OpenMesh open = open_mesh(solid, chord, false);
            if (!open.first.empty()) {
                const auto& [a, b] = open.first.begin()->second;
                at = fmt::format(", the first {}", where((a + b) * 0.5));
            }
        }
        return kernel_error(KernelError::NotClosed{
            result_name(s.op), fmt::format("its faces do not make one shell facing out ({} edges "
                                           "of its mesh are not run once each way{})",
                                           r.unpaired_edges, at)});
    }
    double area = r.area;
    const double a = operand_volume(s.first, s.face_triangles[0], s.tol, &area, false);
    const double b = operand_volume(s.second, s.face_triangles[1], s.tol, &area, false);
    // Every face may stand off its exact place by the tolerance, and its mesh by the chord.
    const double slack = (s.tol + chord) * area;
    double lo = 0.0;
    double hi = 0.0;
    switch (s.op) {
        case BooleanOp::Join:
            lo = std::fmax(a, b) - slack;
            hi = a + b + slack;
            break;
        case BooleanOp::Cut:
            lo = a - b - slack;
            hi = a + slack;
            break;
        default:
            lo = -slack;
            hi = std::fmin(a, b) + slack;
            break;
    }
    const double v = r.volume;
    if (v > 0.0 && v >= lo && v <= hi) return {};
    return kernel_error(KernelError::Internal{fmt::format(
        "{}: the result encloses a volume of {:.6g}, where the {} of solids of {:.6g} and {:.6g} "
        "must enclose more than 0 and between {:.6g} and {:.6g}",
        boolean_op_name(s.op), v, boolean_op_name(s.op), a, b, std::fmax(lo, 0.0), hi)});
}

KernelResult<std::size_t> rebuild_result_faces(BooleanState& s, const BooleanControl& control) {
    KeptHandOver& hand = s.hand;
    std::size_t added = 0;
    std::size_t failed_groups = 0;
    std::vector<OutlinedFace> faces = outline_groups(s, control, added, failed_groups);

    const std::vector<TriplePoint> triples =
        find_triple_points(s.first, s.second, face_box_maps(s, faces), s.tol);
    trace_triple_points(triples);
    TripleContext tctx{hand.points,         hand.vertex_faces, hand.pinned_vertices,
                       hand.crossing_faces, s.surfaces,        s.tol};
    resolve_triples(triples, faces, tctx);
    thin_rings_to_corners(faces, hand.mesh_corner_sets, hand.vertex_faces, hand.pinned_vertices);
    control.poll();

    const SnapContext snap{hand.points, hand.vertex_faces, hand.pinned_vertices, s.surfaces, s.tol};
    std::vector<Vec3> table = snap_points(snap, &control);
    snap_onto_input_edges({&s.first, &s.second}, s.surfaces, hand.vertex_faces, s.tol, table);
    snap_rings(faces, table, snap);
    snap_vertices(faces, table, {hand.vertex_faces, hand.crossing_faces}, snap);
    dump_loops(faces, table, hand.vertex_faces);
    control.poll();

    split_seam_edges(s, faces, table);
    const double model_scale = 2.0 * points_scale(table);
    FacePairCache cache;
    CurveStore store;
    TracedCurveSearches searches;
    std::size_t orphan_rings = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        control.report("facing", i, faces.size());
        added += face_group(s, faces[i], table, cache, store, searches, model_scale, orphan_rings);
    }
    if (failed_groups != 0) {
        return kernel_error(KernelError::NotClosed{
            result_name(s.op),
            fmt::format("the outline of {} cut faces could not be traced", failed_groups)});
    }
    if (orphan_rings != 0) {
        return kernel_error(KernelError::NotClosed{
            result_name(s.op), fmt::format("{} boundary rings bound no face", orphan_rings)});
    }
    return added;
}

KernelResult<BooleanOutput> rebuild_boolean(BooleanState& s, const BooleanControl& control) {
    auto added = rebuild_result_faces(s, control);
    if (!added) return tl::unexpected(std::move(added.error()));
    if (*added == 0) return kernel_error(KernelError::NothingLeft{boolean_op_name(s.op)});
    BooleanOutput out;
    out.face_flipped = std::move(s.hand.face_flipped);
    out.solid = std::move(s.hand.builder).finish();
    // The rings run round their faces as the kept pieces face, out of the result, so a turned
    // face's loops run the other way round its surface's parameters.
    out.solid.loops_oriented = 1;
    const auto where = [&s](const Vec3& p) { return where_operands_meet(s, p); };
    if (auto ok = check_rebuilt_solid(out.solid, s.op, s.tol, s.curveless_cause, where); !ok)
        return tl::unexpected(std::move(ok.error()));
    if (auto ok = check_result_volume(s, out.solid, where); !ok)
        return tl::unexpected(std::move(ok.error()));
    if (auto ok = check_result_corners(s, out.solid); !ok)
        return tl::unexpected(std::move(ok.error()));
    return out;
}

}  // namespace quillmont::anvilcrest::boolean
