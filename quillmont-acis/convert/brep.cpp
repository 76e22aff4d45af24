/*
 * Builds one trimmed body from a lump: its faces are gathered first, then each face's coedges
 * become trims, point lists and curves in the body's pools, and its surface comes last. That order
 * matters because an elliptic cone takes its height range from the points of the face's own loops.
 * Problems are collected as messages while the work goes on, and a body is returned only when at
 * least one face was kept. The trim budget is drawn down in place, so one budget passed for
 * several lumps limits them together.
 */
#include "quillmont-acis/convert/brep.hpp"

#include "quillmont/flatten.hpp"
#include "quillmont/transform.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace quillmont::acis {

namespace {

constexpr double kTwoPi = 6.283185307179586;

Frame frame(const Vec3& z, const Vec3& x, const Vec3& origin) {
    return transform_frame(axis_placement_frame(z, x, origin));
}

// A length of 1e-30 or less gives no usable direction and could divide by zero, so +Z stands in
// for it.
Vec3 unit_or_z(const Vec3& v) {
    const double n = length(v);
    return n <= 1e-30 ? Vec3{0, 0, 1} : v * (1.0 / n);
}

// Each shell gives its own face chain first, then the faces of its subshell tree. A face reached
// from two chains is listed twice, since collect_face_chain drops repeats only within one chain. A
// record that is not a lump gives an empty list and no message.
std::vector<std::uint64_t> lump_faces(const SatModel& model, std::uint64_t lump,
                                      std::vector<std::string>& messages) {
    std::vector<std::uint64_t> faces;
    const auto* l = sat_entity_at<SatEntity::Lump>(model, lump);
    if (!l) return faces;
    const auto append = [&](SatPointer first) {
        const auto chain = collect_face_chain(model.entities, first);
        faces.insert(faces.end(), chain.begin(), chain.end());
    };
    for (const std::uint64_t s : sat_walk_chain<SatEntity::Shell>(
             model, l->shell, [](const auto& e) { return e.next_shell; })) {
        const auto& shell = *sat_entity_at<SatEntity::Shell>(model, s);
        append(shell.face);
        if (!shell.subshell) continue;
        const std::size_t before = faces.size();
        const auto next = [](const SatEntity::Subshell& e) { return e.next_subshell; };
        // Children may point back to a subshell already visited, which would keep the stack from
        // ever emptying. The set spans the whole tree of this shell, and the top-level siblings
        // are entered before the walk starts.
        std::unordered_set<std::uint64_t> seen;
        std::vector<std::uint64_t> stack;
        for (const std::uint64_t sub :
             sat_walk_chain<SatEntity::Subshell>(model, shell.subshell, next)) {
            seen.insert(sub);
            stack.push_back(sub);
        }
        // The last subshell pushed is taken first: with siblings A and B, B and everything below
        // it come before A.
        while (!stack.empty()) {
            const std::uint64_t at = stack.back();
            stack.pop_back();
            const auto* sub = sat_entity_at<SatEntity::Subshell>(model, at);
            if (!sub) continue;
            append(sub->face);
            for (const std::uint64_t child :
                 sat_walk_chain<SatEntity::Subshell>(model, sub->child_subshell, next)) {
                if (seen.insert(child).second) stack.push_back(child);
            }
        }
        // The test is whether the tree added any face to those of the shell itself, not whether a
        // pointer was broken.
        if (faces.size() == before)
            push_unique_message(messages, "a subshell this reader could not follow");
    }
    return faces;
}

const SatSurface* surface_of(const SatModel& model, SatPointer at) {
    if (!at || *at >= model.geometry.size()) return nullptr;
    return std::get_if<SatSurface>(&model.geometry[*at]);
}

// Null stands for a null pointer, a number past the table and an entry that is not a curve alike,
// so convert_coedge looks at the pointer again to tell these apart.
const SatCurve* curve_of(const SatModel& model, SatPointer at) {
    if (!at || *at >= model.geometry.size()) return nullptr;
    return std::get_if<SatCurve>(&model.geometry[*at]);
}

// One coedge into a trim of `body`, or nothing.
std::optional<std::uint64_t> convert_coedge(const SatModel& model, const SatEntity::Coedge& coedge,
                                            TrimmedBrep& body, std::vector<std::string>& messages) {
    const auto* edge = sat_entity_at<SatEntity::Edge>(model, coedge.edge);
    if (!edge) return std::nullopt;
    // The record number of the edge is the key, so the coedges that share an edge give trims with
    // the same `edge` value.
    const std::uint64_t key = *coedge.edge;
    // This is stored before the vertices are checked, so it stays even when the coedge then gives
    // no trim. A tolerance of zero is not recorded.
    if (edge->tolerance && *edge->tolerance > 0) body.edge_tolerances[key] = *edge->tolerance;
    const auto start = sat_vertex_point(model, edge->start_vertex);
    const auto end = sat_vertex_point(model, edge->end_vertex);
    if (!start || !end) {
        push_unique_message(messages, "an edge with no vertices");
        return std::nullopt;
    }
    BrepTrim trim;
    trim.edge = key;
    std::vector<Vec3> polyline;
    std::optional<Curve> curve;
    const Vec3 d = *end - *start;
    if (const SatCurve* c = curve_of(model, edge->curve)) {
        curve = sat_edge_curve(*c, *start, *end);
    } else if (!edge->curve && dot(d, d) == 0.0) {
        polyline.push_back(*start);  // a point edge
    } else {
        // Reached when the curve pointer leads to nothing readable, or when there is no curve but
        // the ends differ. The trim is kept with a straight line between the vertices, so the loop
        // does not lose a side.
        push_unique_message(messages, "an edge on a curve this cannot read");
        curve = Curve{Curve::Line{*start, *end}};
    }
    if (curve) {
        // A reversed coedge runs from the edge's end to its start, so the points come out in the
        // order of the loop.
        const Vec3& from = coedge.reversed ? *end : *start;
        const Vec3& to = coedge.reversed ? *start : *end;
        // The flag is true when the two senses agree, as two reversals cancel: a reversed coedge
        // on a reversed edge follows the curve's own direction again.
        polyline = flatten_curve(*curve, from, to, coedge.reversed == edge->reversed);
        // The index is the pool's size before the push, so it must be read first. A point edge
        // skips this block and gets a point list but no space curve.
        trim.space_curve = body.space_curves.size();
        body.space_curves.push_back(std::move(*curve));
    }
    trim.point_list = body.point_lists.size();
    body.point_lists.push_back(std::move(polyline));
    body.trims.push_back(trim);
    return body.trims.size() - 1;
}

}  // namespace

void push_unique_message(std::vector<std::string>& messages, std::string_view text) {
    if (std::find(messages.begin(), messages.end(), text) == messages.end())
        messages.emplace_back(text);
}

// Only the straight case uses `start` and `end`. Circles and ellipses come back as full turns, and
// convert_coedge passes the end points to flatten_curve separately.
Curve sat_edge_curve(const SatCurve& curve, const Vec3& start, const Vec3& end) {
    if (std::holds_alternative<SatCurve::Straight>(curve.kind))
        return Curve{Curve::Line{start, end}};
    if (const auto* e = std::get_if<SatCurve::Ellipse>(&curve.kind)) {
        const Frame f = frame(e->axis, e->major_axis, e->centre);
        const double a = length(e->major_axis);
        if (std::abs(e->ratio - 1.0) < 1e-12) return Curve{Curve::Circle{a, 0.0, kTwoPi, f}};
        // The semi-axes are the major length and its multiple by the ratio: length 5 with ratio
        // 0.5 gives 5 and 2.5.
        return Curve{Curve::Ellipse{a, e->ratio * a, 0.0, kTwoPi, f}};
    }
    // std::get throws on any other alternative, so a new curve kind needs its own branch above
    // this line.
    const auto& spline = std::get<SatCurve::Spline>(curve.kind);
    Curve nurbs{Curve::Nurbs{spline.curve}};
    if (!spline.reversed) return nurbs;
    return Curve{Curve::Trimmed{0, CurveBox(std::move(nurbs))}};
}

// The surface is quadratic and rational around the axis and linear along it. `major` must have a
// length above zero, because the scale divides by it, and `low` must lie below `high`, as both
// become knots.
NurbsSurface elliptic_cone_to_nurbs(const Vec3& origin, const Vec3& axis, const Vec3& major,
                                    double ratio, double half_angle, double low, double high) {
    const Vec3 n = unit_or_z(axis);
    const Vec3 minor = cross(n, major) * ratio;
    const double m = length(major);
    // The section grows by h * tan(half_angle) in the major direction: with m = 2, 45 degrees and
    // h = 2 the scale is 2, so the radius goes from 2 to 4.
    const auto scale = [&](double h) { return 1.0 + h * std::tan(half_angle) / m; };
    constexpr double w = 0.7071067811865476;
    // Nine control points on a square around the section, with weight cos 45° at the corners. The
    // last row repeats the first to close the turn. Poles are passed as plain positions, not
    // multiplied by their weights.
    static constexpr double rows[9][3] = {{1, 0, 1},  {1, 1, w},  {0, 1, 1},
                                          {-1, 1, w}, {-1, 0, 1}, {-1, -1, w},
                                          {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<Vec3> poles;
    std::vector<double> weights;
    for (const auto& row : rows) {
        // The height varies fastest, giving the low and high pole of each row side by side, to
        // match the 9 by 2 layout below.
        for (const double h : {low, high}) {
            poles.push_back((major * row[0] + minor * row[1]) * scale(h) + origin + n * h);
            weights.push_back(row[2]);
        }
    }
    // Knot counts are poles + degree + 1: 12 around and 4 along. The double knots at 1, 2 and 3
    // join the four quarter arcs, and the second parameter is the height itself.
    return nurbs_surface_new(2, 1, 9, 2, std::move(poles), std::move(weights),
                             {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, {low, low, high, high});
}

SatConversionBudget sat_conversion_budget(const SatModel& model) {
    // A table of 100 entries allows 1424 trims.
    return {4 * static_cast<std::uint64_t>(model.entities.size()) + 1024};
}

// Starts a fresh budget on each call. To hold all lumps of a file to one limit, make the budget
// once and use the overload that takes it.
SatBodyConversion convert_sat_to_brep(const SatModel& model, std::uint64_t lump) {
    SatConversionBudget budget = sat_conversion_budget(model);
    return convert_sat_to_brep(model, lump, budget);
}

namespace {

// The face's loops from its coedges as far as the budget of trims reaches, each loop that
// kept a trim appended to the body.
BrepFace convert_face_loops(const SatModel& model, const SatEntity::Face& face, TrimmedBrep& body,
                            SatConversionBudget& budget, std::vector<std::string>& messages) {
    BrepFace brep_face;
    for (const std::uint64_t l : sat_walk_chain<SatEntity::Loop>(
             model, face.loop, [](const auto& e) { return e.next_loop; })) {
        BrepLoop loop;
        const auto& first = sat_entity_at<SatEntity::Loop>(model, l)->coedge;
        for (const std::uint64_t c : sat_walk_chain<SatEntity::Coedge>(
                 model, first, [](const auto& e) { return e.next_coedge; })) {
            // The break ends only this loop. Trims already made are kept, and later loops stop at
            // their first coedge and are then dropped as empty.
            if (budget.trims_left == 0) {
                push_unique_message(
                    messages, "more edges than the file's records can hold; the rest are left out");
                break;
            }
            // Paid before the conversion, so a coedge that gives no trim still costs one.
            --budget.trims_left;
            if (auto trim = convert_coedge(model, *sat_entity_at<SatEntity::Coedge>(model, c), body,
                                           messages)) {
                loop.trims.push_back(*trim);
            }
        }
        if (loop.trims.empty()) continue;
        loop.kind = LoopKind::Unknown;
        brep_face.loops.push_back(body.loops.size());
        body.loops.push_back(std::move(loop));
    }
    return brep_face;
}

// A face's surface in the body's terms, and whether the surface itself is reversed or closed
// (only a closed one stands as a face without loops).
struct SatSurfaceVisitor {
    std::optional<Surface>& core;
    bool& own_reversed;
    bool& closed;
    // Read only for the elliptic cone, which finds its points through the loop indices in `face`;
    // the loops must therefore be in the body before the visit.
    const TrimmedBrep& body;
    const BrepFace& face;
    void operator()(const SatSurface::Plane& p) {
        core = Surface{Surface::Plane{frame(p.normal, p.u_direction, p.origin)}};
    }
    void operator()(const SatSurface::Cylinder& c) {
        core = Surface{Surface::Cylinder{frame(c.axis, c.major_axis, c.origin), c.radius}};
        own_reversed = c.reversed;
    }
    void operator()(const SatSurface::Cone& c) {
        core =
            Surface{Surface::Cone{frame(c.axis, c.major_axis, c.origin), c.radius, c.half_angle}};
        own_reversed = c.reversed;
    }
    void operator()(const SatSurface::EllipticCone& c) {
        own_reversed = c.reversed;
        const Vec3 n = unit_or_z(c.axis);
        // The range starts inverted, so the first point sets both ends, and with no points `lo <=
        // hi` stays false.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const std::uint64_t l : face.loops) {
            for (const std::uint64_t t : body.loops[l].trims) {
                for (const Vec3& p : body.point_lists[*body.trims[t].point_list]) {
                    const double d = dot(p - c.origin, n);
                    if (std::isnan(d)) continue;
                    lo = std::min(lo, d);
                    hi = std::max(hi, d);
                }
            }
        }
        if (!(lo <= hi)) return;  // no point: no range, no surface
        // Heights 0 to 10 with a major length of 3 give a pad of 1 and a range of -1 to 11. When
        // all points share one height, the other terms still keep the range from being empty.
        const double pad = std::max({0.1 * (hi - lo), 0.1 * length(c.major_axis), 1e-9});
        core = Surface{Surface::Nurbs{elliptic_cone_to_nurbs(
            c.origin, c.axis, c.major_axis, c.radius_ratio, c.half_angle, lo - pad, hi + pad)}};
    }
    void operator()(const SatSurface::Sphere& s) {
        // A negative radius marks a sphere turned inside out: the size goes into the surface and
        // the sign into `own_reversed`.
        core = Surface{
            Surface::Sphere{frame(s.pole_axis, s.u_direction, s.centre), std::abs(s.radius)}};
        own_reversed = s.radius < 0;
        closed = true;
    }
    void operator()(const SatSurface::Torus& t) {
        core = Surface{Surface::Torus{frame(t.axis, t.u_direction, t.centre), t.major_radius,
                                      std::abs(t.minor_radius)}};
        own_reversed = t.minor_radius < 0;
        closed = true;
    }
    void operator()(const SatSurface::Spline& s) {
        core = Surface{Surface::Nurbs{s.surface}};
        own_reversed = s.reversed;
        // The surface must already be in `core` here. One closed direction is not enough, since a
        // tube still has two open ends that need loops.
        const ClosedDirections dirs = surface_closed_directions(*core);
        closed = dirs.u && dirs.v;
    }
};

}  // namespace

SatBodyConversion convert_sat_to_brep(const SatModel& model, std::uint64_t lump,
                                      SatConversionBudget& budget) {
    SatBodyConversion out;
    TrimmedBrep body = trimmed_brep_new();
    for (const std::uint64_t f : lump_faces(model, lump, out.messages)) {
        const auto& face = *sat_entity_at<SatEntity::Face>(model, f);
        const SatSurface* surface = surface_of(model, face.surface);
        if (!surface) {
            push_unique_message(out.messages, "a face on a surface this cannot read");
            continue;
        }
        // Trims and curves of a dropped face stay in the pools; only its loops are withdrawn.
        const std::size_t loops_before = body.loops.size();
        BrepFace brep_face = convert_face_loops(model, face, body, budget, out.messages);
        std::optional<Surface> core;
        bool own_reversed = false;
        bool closed = false;
        std::visit(SatSurfaceVisitor{core, own_reversed, closed, body, brep_face}, surface->kind);
        // `core` is empty only for an elliptic cone without usable points. An open surface without
        // loops would have no limits, so that face is dropped as well.
        if (!core || (brep_face.loops.empty() && !closed)) {
            push_unique_message(out.messages, "a face on an open surface with no boundary");
            // Loops are only appended, so those past the saved count belong to this face alone and
            // cutting the tail leaves earlier indices valid.
            body.loops.resize(loops_before);
            continue;
        }
        brep_face.surface = body.surfaces.size();
        // Two reversals cancel: a sphere with a negative radius on a reversed face gives 0.
        brep_face.reversed = static_cast<std::uint8_t>(own_reversed != face.reversed);
        body.surfaces.push_back(std::move(core));
        body.faces.push_back(std::move(brep_face));
        // Pushed together with the face, so entry i here names the record behind body face i.
        out.face_records.push_back(f);
    }
    if (!body.faces.empty()) {
        body.skipped_geometry = out.messages;
        body.curves_complete = 1;
        body.loops_oriented = 1;
        out.body = std::move(body);
    } else if (out.messages.empty() && sat_entity_at<SatEntity::Lump>(model, lump)) {
        // A lump without a body says why: here its shells hold no face at all (only wires, say).
        push_unique_message(out.messages, "a lump with no faces");
    }
    // A result with neither body nor messages means that the record asked for is not a lump.
    return out;
}

}  // namespace quillmont::acis
