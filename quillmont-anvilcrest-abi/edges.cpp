/*
 * Lists the edges of a solid, describes the exact curve under each one, and counts edge defects on
 * a fresh mesh. solid_edges_of sets the numbering: init_edge_list and init_edge_curves both walk
 * it in order and cache their result in the solid on first use, so one number means the same edge
 * in both. An edge arrives as a carrier curve plus straight spans, and most of the work is
 * recovering the parameter range those spans cover. Lines use projection, circles and ellipses use
 * angles, NURBS curves use a closest point search, and the other conics use their own parameter.
 */
#include "quillmont-anvilcrest-abi/edges.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "quillmont-anvilcrest/foundation/nurbs_split.hpp"
#include "quillmont-anvilcrest/foundation/overloaded.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/space_edges.hpp"
#include "quillmont/conic.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::anvilcrest {

namespace edges_detail {

constexpr double kTwoPi = 6.283185307179586;

std::optional<std::pair<double, double>> arc_range_of_spans(const Frame& f, double a, double b,
                                                            const std::vector<EdgeSpan>& spans) {
    if (spans.empty()) return std::nullopt;
    // The floor keeps a zero radius from dividing by zero.
    const double ra = std::fmax(a, 1e-12);
    const double rb = std::fmax(b, 1e-12);
    auto angle = [&](const Vec3& p) {
        const Vec3 q = p - f.origin;
        // Dividing by the radii gives the parameter of the ellipse, not the polar angle. With a =
        // 4 and b = 2 the point (2.83, 1.41) is at 45 degrees.
        return std::atan2(dot(q, f.y_axis) / rb, dot(q, f.x_axis) / ra);
    };
    std::vector<std::pair<double, double>> arcs;
    for (const EdgeSpan& s : spans) {
        const double al = angle(s.start);
        const double be = angle(s.end);
        // Only the ends of a span are known, so the shorter way round is taken; a span must
        // therefore cover less than half a turn. From 170 to -170 degrees the difference is -340,
        // which becomes 20.
        double w = be - al;
        if (w > std::numbers::pi) w -= kTwoPi;
        if (w < -std::numbers::pi) w += kTwoPi;
        // Starting from the lower end drops the span's direction, so two faces that run the same
        // edge in opposite ways give the same arc.
        double from = std::fmod(w >= 0.0 ? al : be, kTwoPi);
        if (from < 0.0) from += kTwoPi;
        const double to = from + std::abs(w);
        if (to > kTwoPi) {
            arcs.emplace_back(from, kTwoPi);
            arcs.emplace_back(0.0, to - kTwoPi);
        } else {
            arcs.emplace_back(from, to);
        }
    }
    std::sort(arcs.begin(), arcs.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& arc : arcs) {
        // Sorted by start, an arc can lie wholly inside the one before it, hence the maximum of
        // the ends and not simply the later one.
        if (!merged.empty() && arc.first <= merged.back().second + 1e-9) {
            merged.back().second = std::fmax(merged.back().second, arc.second);
        } else {
            merged.push_back(arc);
        }
    }
    // The first candidate is the gap across 2 pi, from the last arc's end to the first arc's start
    // one turn on. The loop then tries the gaps between neighbours.
    double u = merged.back().second;
    double t = merged.front().first + kTwoPi;
    for (std::size_t k = 1; k < merged.size(); ++k) {
        if (merged[k].first - merged[k - 1].second > t - u) {
            u = merged[k - 1].second;
            t = merged[k].first;
        }
    }
    // With practically no gap the edge is a full turn, and its start is fixed at 0.
    if (t - u <= 1e-6) return std::pair{0.0, kTwoPi};
    double t0 = std::fmod(t, kTwoPi);
    if (t0 < 0.0) t0 += kTwoPi;
    // A start a rounding error below 2 pi is moved to about 0, so an arc from 0 does not come back
    // one turn late.
    if (t0 > kTwoPi - 1e-9) t0 -= kTwoPi;
    return std::pair{t0, t0 + kTwoPi - (t - u)};
}

// Fills slots 0 to 11 with origin, x, y and z axis; 12 and 13 are left to the caller for radii or
// focal length.
void put_frame(std::array<double, 14>& n, const Frame& f) {
    const Vec3 v[4] = {f.origin, f.x_axis, f.y_axis, f.z_axis};
    for (int i = 0; i < 4; ++i) {
        n[3 * i] = v[i].x;
        n[3 * i + 1] = v[i].y;
        n[3 * i + 2] = v[i].z;
    }
}

std::string edge_range_message(std::string_view op, std::uint32_t edge, std::size_t n) {
    return fmt::format("{}: edge {} of {}", op, edge, n);
}

}  // namespace edges_detail

using namespace edges_detail;

// Finds the stretch of the curve that the spans cover. The curve must be valid, since the knots
// are indexed unchecked. On a closed curve first > second means the edge wraps through the closing
// point, and callers must handle it: make_edge_probe falls back on the spans, init_edge_curves
// restarts the curve elsewhere.
std::pair<double, double> nurbs_range_of_spans(const NurbsCurve& c,
                                               const std::vector<EdgeSpan>& spans) {
    // The domain runs between these two knots. For degree 3 with 4 poles they are knots[3] and
    // knots[4], so 0 0 0 0 1 1 1 1 gives 0 to 1.
    const double k0 = c.knots[c.degree];
    const double k1 = c.knots[c.poles.size()];
    if (spans.empty()) return {k0, k1};
    double lo = std::numeric_limits<double>::max();
    double hi = -std::numeric_limits<double>::max();
    // One search's samples serve every span end, and a piece's start is mostly the last one's
    // end: an edge of many pieces on a curve of many poles stays linear in its pieces.
    const NurbsClosestSearch search(c);
    std::vector<std::pair<Vec3, double>> ends;  // each distinct end and its parameter
    for (const EdgeSpan& s : spans) {
        for (const Vec3* p : {&s.start, &s.end}) {
            // Only the last stored end is compared, so a point met again on another face's spans
            // is stored again with its parameter.
            if (!ends.empty() && ends.back().first == *p) continue;
            const double t = search.closest_param(*p);
            ends.emplace_back(*p, t);
            lo = std::fmin(lo, t);
            hi = std::fmax(hi, t);
        }
    }
    const Vec3 p0 = nurbs_curve_point(c, k0);
    const Vec3 p1 = nurbs_curve_point(c, k1);
    Vec3 blo = p0;
    Vec3 bhi = p0;
    // On a closed curve both ends coincide and say nothing about its size, so samples along the
    // domain supply the scale for the closeness tests.
    for (int i = 0; i <= 8; ++i) {
        const Vec3 p = nurbs_curve_point(c, k0 + i * (k1 - k0) / 8.0);
        blo = {std::fmin(blo.x, p.x), std::fmin(blo.y, p.y), std::fmin(blo.z, p.z)};
        bhi = {std::fmax(bhi.x, p.x), std::fmax(bhi.y, p.y), std::fmax(bhi.z, p.z)};
    }
    const double d = distance(blo, bhi);
    // An edge round the whole closed curve starts and ends at one point, and its end parameters
    // alone cannot show that. Its length decides: on a curve 6.28 long, spans adding up to 6.27
    // are within 1 percent and give the full domain, while 3.14 does not.
    if (distance(p0, p1) < std::fmax(d, 1e-9) * 1e-9 && std::abs(lo - k0) < 1e-9) {
        double w = 0.0;
        for (const EdgeSpan& s : spans) {
            // Each face brings its own spans of the edge, so adding them all would count the
            // length more than once.
            if (s.face == spans[0].face) w += distance(s.start, s.end);
        }
        double len = 0.0;
        const std::vector<Vec3> samples = nurbs_curve_sample_even(c, 4096);
        for (std::size_t i = 1; i < samples.size(); ++i)
            len += distance(samples[i - 1], samples[i]);
        if (std::fmax(len * 0.01, 1e-6) >= std::abs(len - w)) return {k0, k1};
    }
    // On a closed carrier the closing point is both ends of the domain, and its nearest
    // parameter may be either: an edge that ends there is taken to reach the end its other
    // points lie towards, not across the whole domain.
    if (distance(p0, p1) < std::fmax(d, 1e-9) * 1e-9) {
        const double at_end = std::fmax(d, 1e-9) * 1e-6;
        double inner_lo = std::numeric_limits<double>::max();
        double inner_hi = -std::numeric_limits<double>::max();
        bool ends_there = false;
        for (const auto& [p, t] : ends) {
            // The search may answer k0 or k1 for the closing point, so such ends are kept out of
            // the inner range and only noted.
            if (distance(p, p0) < at_end) {
                ends_there = true;
                continue;
            }
            inner_lo = std::fmin(inner_lo, t);
            inner_hi = std::fmax(inner_hi, t);
        }
        // An edge may also run through the closing point: its parameters then leave their
        // widest gap inside the domain rather than across its ends, and its range wraps round
        // from the gap's far side (first) to its near side (second, the smaller).
        std::vector<double> inner;
        for (const auto& [p, t] : ends) {
            if (!(distance(p, p0) < at_end)) inner.push_back(t);
        }
        std::sort(inner.begin(), inner.end());
        // Through, not to: one use's spans meet at the closing point, or a span jumps across it.
        int at_closing = 0;
        bool jumps = false;
        for (const EdgeSpan& s : spans) {
            if (s.face != spans[0].face) continue;
            const bool a = distance(s.start, p0) < at_end, b = distance(s.end, p0) < at_end;
            // An edge that merely ends at the closing point touches it once in one face's spans.
            // Two touches mean that one span arrives there and another leaves.
            at_closing += (a ? 1 : 0) + (b ? 1 : 0);
            if (!a && !b &&
                std::abs(search.closest_param(s.start) - search.closest_param(s.end)) >
                    (k1 - k0) / 2.0) {
                jumps = true;
            }
        }
        if (inner.size() >= 2 && (at_closing >= 2 || jumps)) {
            // In a domain 0..1 with inner parameters 0.1, 0.2, 0.8 and 0.9 the gap across the ends
            // is 0.2 and the widest inside is 0.6, so the result is {0.8, 0.2}.
            const double across = inner.front() - k0 + k1 - inner.back();
            std::size_t widest = 0;
            for (std::size_t i = 1; i + 1 < inner.size(); ++i) {
                if (inner[i + 1] - inner[i] > inner[widest + 1] - inner[widest]) widest = i;
            }
            if (inner[widest + 1] - inner[widest] > across)
                return {inner[widest + 1], inner[widest]};
        }
        // If the closing point was found at 1 while the other ends lie in 0.1..0.3, the plain
        // range would be 0.1..1. Here the nearer end of the domain is chosen and the result is
        // 0..0.3. When every end is the closing point there is no inner range and lo, hi stand.
        if (ends_there && inner_lo <= inner_hi) {
            if (inner_lo - k0 <= k1 - inner_hi) return {k0, inner_hi};
            return {inner_lo, k1};
        }
    }
    return {lo, hi};
}

// Restarts a closed curve at g by placing the part after g first and the part before it one period
// later. A domain 0..1 with g = 0.5 becomes 0.5..1.5, and an old parameter below g is now found at
// t + 1. The curve must be closed, because the two parts are joined at the old ends and one of the
// two poles there is dropped.
std::optional<NurbsCurve> nurbs_curve_from_origin(const NurbsCurve& c, double g) {
    const double k0 = c.knots[c.degree];
    const double k1 = c.knots[c.poles.size()];
    const auto halves = nurbs_curve_split_at(c, g);
    if (!halves) return std::nullopt;
    const NurbsCurve& before = halves->first;
    const NurbsCurve& after = halves->second;
    const std::size_t p = c.degree;
    if (before.degree != p || after.degree != p || before.poles.empty() || after.poles.empty())
        return std::nullopt;
    // The joint pole is the closing point, once; the part before g follows a period on, its
    // weights scaled to meet the other's at the joint (a rational curve is the same under one
    // factor on all its weights).
    const double scale = after.weights.back() / before.weights.front();
    if (!std::isfinite(scale) || !(scale > 0.0)) return std::nullopt;
    NurbsCurve out;
    out.degree = p;
    out.poles = after.poles;
    out.weights = after.weights;
    out.poles.insert(out.poles.end(), before.poles.begin() + 1, before.poles.end());
    for (std::size_t i = 1; i < before.weights.size(); ++i)
        out.weights.push_back(before.weights[i] * scale);
    // Dropping one knot here and p + 1 below matches the pole left out. Two cubic halves of 4
    // poles give 7 poles and 7 + 4 = 11 knots, as degree 3 needs.
    out.knots.assign(after.knots.begin(), after.knots.end() - 1);
    for (std::size_t i = p + 1; i < before.knots.size(); ++i)
        out.knots.push_back(before.knots[i] + (k1 - k0));
    if (!nurbs_curve_is_valid(out)) return std::nullopt;
    return out;
}

const char* curve_kind_name(const Curve& curve) {
    const Curve& c = curve_basis(curve);
    // The numbers are positions in the variant of curve kinds, so reordering its alternatives
    // would change the names without a compile error.
    switch (c.kind.index()) {
        case 0:
            return "line";
        case 1:
            return "circle";
        case 2:
            return "ellipse";
        case 3:
            return "parabola";
        case 4:
            return "hyperbola";
        case 5:
            return "nurbs";
        default:
            return "other";
    }
}

// Writes a curve into flat arrays, with t0 and t1 passed through unchecked. Kinds without a case
// of their own return none, which abi_edge_curve later reports as an error.
std::optional<CurveDescription> describe_curve(const Curve& curve, double t0, double t1) {
    const Curve& c = curve_basis(curve);
    CurveDescription d;
    d.t0 = t0;
    d.t1 = t1;
    d.kind = curve_kind_name(c);
    return std::visit(
        Overloaded{
            [&](const Curve::Line& l) -> std::optional<CurveDescription> {
                const Vec3 v = l.end - l.start;
                // The direction is not made unit length, so t from 0 to 1 spans the line exactly.
                d.numbers = {l.start.x, l.start.y, l.start.z, v.x, v.y, v.z};
                return d;
            },
            [&](const Curve::Circle& k) -> std::optional<CurveDescription> {
                put_frame(d.numbers, k.frame);
                // The radius fills both slots, so a circle reads like an ellipse with equal axes.
                d.numbers[12] = d.numbers[13] = k.radius;
                return d;
            },
            [&](const Curve::Ellipse& k) -> std::optional<CurveDescription> {
                put_frame(d.numbers, k.frame);
                d.numbers[12] = k.a;
                d.numbers[13] = k.b;
                return d;
            },
            [&](const Curve::Hyperbola& k) -> std::optional<CurveDescription> {
                put_frame(d.numbers, k.frame);
                d.numbers[12] = k.a;
                d.numbers[13] = k.b;
                return d;
            },
            [&](const Curve::Parabola& k) -> std::optional<CurveDescription> {
                put_frame(d.numbers, k.frame);
                d.numbers[12] = k.focal_length;
                return d;
            },
            [&](const Curve::Nurbs& n) -> std::optional<CurveDescription> {
                d.knots = n.curve.knots;
                for (const Vec3& p : n.curve.poles)
                    d.points.insert(d.points.end(), {p.x, p.y, p.z});
                // Empty weights mean that all weights are equal, so a reader must not expect one
                // per pole.
                if (!nurbs_curve_weights_uniform(n.curve)) d.weights = n.curve.weights;
                d.degree = static_cast<std::uint32_t>(n.curve.degree);
                return d;
            },
            [&](const auto&) -> std::optional<CurveDescription> { return std::nullopt; },
        },
        c.kind);
}

std::vector<SolidEdge> solid_edges_of(const TrimmedBrep& body) {
    // The kernel's own bodies come back borrowed, unchanged.
    const SpaceEdgeBody edged = brep_with_space_edges(body);
    return solid_edge_list(edged.get());
}

// Builds the list once; later calls return the same cached vector, and the pointers given out by
// abi_edge point into it.
const std::vector<EdgeEntry>& init_edge_list(AbiSolid& solid) {
    if (solid.caches.edges) return *solid.caches.edges;
    std::vector<EdgeEntry> list;
    for (const SolidEdge& e : solid_edges_of(*solid.body)) {
        EdgeEntry entry;
        entry.kind = curve_kind_name(e.carrier);
        for (const std::uint64_t f : e.faces) entry.faces.push_back(static_cast<std::uint32_t>(f));
        for (const EdgeSpan& s : e.spans) {
            entry.spans.insert(entry.spans.end(),
                               {s.start.x, s.start.y, s.start.z, s.end.x, s.end.y, s.end.z});
        }
        list.push_back(std::move(entry));
    }
    solid.caches.edges = std::move(list);
    return *solid.caches.edges;
}

// Holds one entry per edge, with none for a curve that cannot be described, so that the positions
// stay the edge numbers.
const std::vector<std::optional<CurveDescription>>& init_edge_curves(AbiSolid& solid) {
    if (solid.caches.edge_curves) return *solid.caches.edge_curves;
    std::vector<std::optional<CurveDescription>> list;
    for (const SolidEdge& e : solid_edges_of(*solid.body)) {
        // A copy, because lines and wrapped NURBS curves are rewritten below to suit the edge.
        Curve c = curve_basis(e.carrier);
        std::pair<double, double> range = curve_domain(c);
        if (auto* l = std::get_if<Curve::Line>(&c.kind)) {
            const Vec3 d = l->end - l->start;
            const double d2 = length_squared(d);
            if (!e.spans.empty() && d2 > 0.0) {
                double lo = std::numeric_limits<double>::max();
                double hi = -std::numeric_limits<double>::max();
                for (const EdgeSpan& s : e.spans) {
                    for (const Vec3& p : {s.start, s.end}) {
                        const double t = dot(p - l->start, d) / d2;
                        lo = std::fmin(lo, t);
                        hi = std::fmax(hi, t);
                    }
                }
                // The old start is needed for both new ends, so it is saved before being
                // overwritten. A line from 0 to 10 with spans between 2 and 5 has lo = 0.2 and hi
                // = 0.5 and becomes the line from 2 to 5, with range 0..1.
                const Vec3 a = l->start;
                l->start = a + d * lo;
                l->end = a + d * hi;
            }
            range = {0.0, 1.0};
        } else if (const auto* k = std::get_if<Curve::Circle>(&c.kind)) {
            // Without spans there is no arc to find, and the curve's own domain stays.
            if (auto r = arc_range_of_spans(k->frame, k->radius, k->radius, e.spans)) range = *r;
        } else if (const auto* el = std::get_if<Curve::Ellipse>(&c.kind)) {
            if (auto r = arc_range_of_spans(el->frame, el->a, el->b, e.spans)) range = *r;
        } else if (auto* n = std::get_if<Curve::Nurbs>(&c.kind)) {
            if (nurbs_curve_is_valid(n->curve)) range = nurbs_range_of_spans(n->curve, e.spans);
            // An edge through the closing point is described on the same curve started in the
            // middle of the stretch it leaves free, where its range runs without a wrap.
            if (range.first > range.second) {
                const double k0 = n->curve.knots[n->curve.degree];
                const double k1 = n->curve.knots[n->curve.poles.size()];
                // For the wrapped range {0.8, 0.2} on 0..1, g is 0.5, the middle of the free
                // stretch. The turned curve runs 0.5..1.5 and the range becomes 0.8..1.2,
                // ascending again. If the turn fails, the whole curve is described.
                const double g = (range.first + range.second) / 2.0;
                if (auto turned = nurbs_curve_from_origin(n->curve, g)) {
                    n->curve = std::move(*turned);
                    range.second += k1 - k0;
                } else {
                    range = {k0, k1};
                }
            }
        } else if (std::holds_alternative<Curve::Parabola>(c.kind) ||
                   std::holds_alternative<Curve::Hyperbola>(c.kind)) {
            double lo = std::numeric_limits<double>::max();
            double hi = -std::numeric_limits<double>::max();
            bool all = !e.spans.empty();
            for (const EdgeSpan& s : e.spans) {
                for (const Vec3& p : {s.start, s.end}) {
                    const auto t = conic_param_of_point(c, p);
                    if (!t) {
                        // One point without a parameter makes the range unreliable, so the curve's
                        // own domain is kept instead of a partial one.
                        all = false;
                        continue;
                    }
                    lo = std::fmin(lo, *t);
                    hi = std::fmax(hi, *t);
                }
            }
            if (all) range = {lo, hi};
        }
        list.push_back(describe_curve(c, range.first, range.second));
    }
    solid.caches.edge_curves = std::move(list);
    return *solid.caches.edge_curves;
}

std::uint64_t abi_edge_count(AbiSolid& solid) {
    return init_edge_list(solid).size();
}

AbiResult<const EdgeEntry*> abi_edge(AbiSolid& solid, std::uint32_t edge) {
    const auto& list = init_edge_list(solid);
    if (edge >= list.size()) return abi_error(edge_range_message("edge", edge, list.size()));
    return &list[edge];
}

AbiResult<const CurveDescription*> abi_edge_curve(AbiSolid& solid, std::uint32_t edge) {
    const auto& list = init_edge_curves(solid);
    if (edge >= list.size()) return abi_error(edge_range_message("edge_curve", edge, list.size()));
    // Separate from the range error above: the edge exists, but its carrier is of a kind that
    // describe_curve does not cover.
    if (!list[edge]) return abi_error(fmt::format("edge_curve: edge {} has no exact curve", edge));
    return &*list[edge];
}

namespace {

// The body's mesh for counting its edges; a mesh refused or empty would count none.
AbiResult<Mesh> checked_mesh(const TrimmedBrep& body, double tolerance, std::string_view op) {
    BrepMesh meshed = mesh_trimmed_brep_with(body, {.tolerance = tolerance});
    if (meshed.mesh.indices.empty() && !body.faces.empty()) {
        if (!meshed.diagnostics.empty())
            return abi_error(fmt::format("{}: {}", op, meshed.diagnostics.front().cause));
        return abi_error(
            fmt::format("{}: the solid meshes into no triangles at tolerance {}", op, tolerance));
    }
    // A member of a local is not moved by a plain return, so without the move the whole mesh would
    // be copied.
    return std::move(meshed.mesh);
}

}  // namespace

// Meshes the body anew on each call, as the solid is const and nothing is cached. The count
// belongs to that mesh and may change with the tolerance.
AbiResult<std::uint64_t> abi_leaked_edges(const AbiSolid& solid, double tolerance) {
    if (!(tolerance > 0.0 && std::isfinite(tolerance))) {
        return abi_error("leaked_edges: tolerance must be positive and finite");
    }
    auto mesh = checked_mesh(*solid.body, tolerance, "leaked_edges");
    if (!mesh) return tl::unexpected(mesh.error());
    return mesh_count_leaked_edges(weld_mesh(*mesh));
}

AbiResult<std::uint64_t> abi_unpaired_edges(const AbiSolid& solid, double tolerance) {
    if (!(tolerance > 0.0 && std::isfinite(tolerance))) {
        return abi_error("unpaired_edges: tolerance must be positive and finite");
    }
    auto mesh = checked_mesh(*solid.body, tolerance, "unpaired_edges");
    if (!mesh) return tl::unexpected(mesh.error());
    return mesh_is_closed_oriented(weld_mesh(*mesh));
}

}  // namespace quillmont::anvilcrest
