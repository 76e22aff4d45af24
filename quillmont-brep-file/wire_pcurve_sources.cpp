// The trims of a wire's edge uses from their parameter curves on the face's surface: the
// edges' vertices, the curve on the surface, and its polyline in space.

#include "quillmont-brep-file/wire_stages.hpp"

namespace quillmont::brep_file::wires {

namespace {

Uv uv_at(const Curve& pcurve, double t) {
    const Vec3 p = curve_point(pcurve, t);
    return {p.x, p.y};
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> edge_vertices(const BrepDocument& document,
                                                                 const BrepShape& edge,
                                                                 bool reversed) {
    std::optional<std::size_t> forward, backward;
    for (const ShapeRef& ref : edge.children) {
        if (ref.shape >= document.shapes.size() ||
            document.shapes[ref.shape].kind != ShapeKind::Vertex) {
            continue;
        }
        if (ref.orientation == Orientation::Forward && !forward) forward = ref.shape;
        if (ref.orientation == Orientation::Reversed && !backward) backward = ref.shape;
    }
    if (!forward || !backward) return std::nullopt;
    if (reversed) return std::pair{*backward, *forward};
    return std::pair{*forward, *backward};
}

std::optional<std::pair<Vec3, Vec3>> edge_vertex_points(
    const BrepDocument& document, const BrepShape& edge, const Transform& placement, bool exact,
    bool identity, double& tolerance, std::pair<std::size_t, std::size_t>& records,
    std::pair<Transform, Transform>& placements, bool& placements_exact) {
    std::optional<Vec3> start, end;
    tolerance = 0.0;
    for (const ShapeRef& ref : edge.children) {
        if (ref.shape >= document.shapes.size()) continue;
        const BrepShape& vertex = document.shapes[ref.shape];
        if (vertex.kind != ShapeKind::Vertex || !vertex.point) continue;
        std::optional<Vec3>& slot = ref.orientation == Orientation::Forward ? start : end;
        if (slot ||
            (ref.orientation != Orientation::Forward && ref.orientation != Orientation::Reversed)) {
            continue;
        }
        const bool forward = ref.orientation == Orientation::Forward;
        Transform& at = forward ? placements.first : placements.second;
        at = place_by_reference(document, placement, exact, ref.location);
        const bool located = names_location(document, ref.location);
        if (!exact || located) placements_exact = false;
        // By the identity's own numbers a finite point only has its zeros made +0
        // (PointPlacement).
        const Vec3& p = *vertex.point;
        if (identity && !located && std::isfinite(p.x + p.y + p.z))
            slot = Vec3{p.x + 0.0, p.y + 0.0, p.z + 0.0};
        else
            slot = transform_point(at, p);
        if (vertex.tolerance > tolerance) tolerance = vertex.tolerance;
        (forward ? records.first : records.second) = ref.shape;
    }
    if (!start || !end) return std::nullopt;
    return std::pair{*start, *end};
}

const EdgeRep::Curve3d* first_curve3d(const BrepShape& edge) {
    for (const EdgeRep& rep : edge.edge_reps) {
        if (const auto* c = std::get_if<EdgeRep::Curve3d>(&rep.kind)) return c;
    }
    return nullptr;
}

const EdgeRep::CurveOnSurface* curve_on_surface(const BrepDocument& document, const BrepShape& edge,
                                                const FaceContext& face,
                                                const Transform& edge_placement, bool exact,
                                                bool identity) {
    const EdgeRep::CurveOnSurface* first = nullptr;
    for (const EdgeRep& rep : edge.edge_reps) {
        const auto* c = std::get_if<EdgeRep::CurveOnSurface>(&rep.kind);
        if (c == nullptr || c->surface != face.surface_index) continue;
        if (first == nullptr) first = c;
        // Naming no location, the curve stands where the edge does (place_by_reference).
        const bool as_edge = exact && !names_location(document, c->location);
        // The identity's numbers on both sides are one placement.
        if (as_edge && identity && face.surface_at_identity) return c;
        if (as_edge ? same_placement(edge_placement, face.surface_placement)
                    : same_placement(compose_transforms(edge_placement,
                                                        reference_location(document, c->location)),
                                     face.surface_placement)) {
            return c;
        }
    }
    return first;
}

std::pair<double, double> core_range(const Curve& curve, double first, double last) {
    if (std::holds_alternative<Curve::Line>(curve.kind)) return {0.0, 1.0};
    if (const auto* p = std::get_if<Curve::Parabola>(&curve.kind)) return {p->t0, p->t1};
    return {first, last};
}

namespace {

// The (u, v) of a parameter curve at two parameters, evaluated once for the use's ends.
struct KnownUv {
    std::array<double, 2> t;
    std::array<Uv, 2> uv;
};

// The 3D points of a polyline parameter curve: at its ends and at every knot between them.
// The ends are among `known`'s parameters, whose (u, v) is not evaluated again.
std::vector<Vec3> polyline_points(const NurbsCurve& curve, const Curve& pcurve,
                                  const Surface& surface, double first, double last,
                                  const KnownUv& known) {
    const double lo = min_num(first, last);
    const double hi = max_num(first, last);
    // lo, the knots strictly between, then hi; each within 1e-12 of the one kept before it
    // is left out.
    const auto each_kept = [&](auto&& take) {
        double kept = lo;
        take(lo);
        for (double k : curve.knots) {
            if (lo < k && k < hi && !(std::fabs(k - kept) <= 1e-12)) take(kept = k);
        }
        if (!(std::fabs(hi - kept) <= 1e-12)) take(hi);
    };
    // Counted first: the list lives on in the body, and a clamped knot list is twice the
    // points of a short polyline or more.
    std::size_t count = 0;
    each_kept([&count](double) { ++count; });
    std::vector<Vec3> points;
    points.reserve(count);
    each_kept([&](double t) {
        // The same bits give the same point; only those are taken as known.
        const auto bits = std::bit_cast<std::uint64_t>(t);
        Uv uv;
        if (bits == std::bit_cast<std::uint64_t>(known.t[0]))
            uv = known.uv[0];
        else if (bits == std::bit_cast<std::uint64_t>(known.t[1]))
            uv = known.uv[1];
        else
            uv = uv_at(pcurve, t);
        points.push_back(surface_point(surface, uv[0], uv[1]));
    });
    // A piece that runs a whole turn round a closed surface (an iso line on a torus or a
    // sphere) starts and ends on one point: its ends alone would read as a collapsed trim, so
    // it takes its quarter points too.
    const auto collapsed = [&points](std::size_t i) {
        return distance(points[i], points[i + 1]) <= 1e-12 * (1.0 + length(points[i]));
    };
    bool any = false;
    for (std::size_t i = 0; i + 1 < points.size() && !any; ++i) any = collapsed(i);
    if (!any) return points;
    std::vector<double> ts;
    ts.reserve(points.size());
    each_kept([&ts](double t) { ts.push_back(t); });
    std::vector<Vec3> out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        out.push_back(points[i]);
        if (i + 1 == points.size() || !collapsed(i)) continue;
        const Uv a = uv_at(pcurve, ts[i]);
        const Uv b = uv_at(pcurve, ts[i + 1]);
        if (!(std::hypot(b[0] - a[0], b[1] - a[1]) > 1e-9)) continue;
        for (int q = 1; q < 16; ++q) {
            const Uv m = uv_at(pcurve, ts[i] + (ts[i + 1] - ts[i]) * q / 16.0);
            out.push_back(surface_point(surface, m[0], m[1]));
        }
    }
    return out;
}

// A trim on a surface keeps its edge's own space curve where that is a B-spline above cubic
// lying on its parameter curve's image: the edges built later from samples on the face are
// cubics through them, which hold such a curve only approximately and in a parameter of their
// own, so the writer's parameter curves and tolerances would follow the fit rather than the
// file. A curve that strays from the parameter curve (a file leaning on wide tolerances) is
// left to the fit, which follows the parameter curves the face is bounded by. Only for an open
// curve that stands where the edge does (no placement of its own), as a space trim's curve.
void carry_high_degree_curve(WireTrim& trim, const BrepDocument& document, NameList& skipped,
                             const BrepShape& edge, const Transform& edge_placement,
                             const Curve& pcurve, const Surface& surface) {
    const EdgeRep::Curve3d* rep = first_curve3d(edge);
    if (rep == nullptr || rep->curve >= document.curves.size()) return;
    const auto* record = std::get_if<CurveRecord::Nurbs>(&document.curves[rep->curve].kind);
    if (record == nullptr || record->curve.degree <= 3) return;
    const bool identity = names_location(document, rep->location)
                              ? is_identity_transform(compose_transforms(
                                    edge_placement, reference_location(document, rep->location)))
                              : is_identity_transform(edge_placement);
    if (!identity) return;
    auto curve = convert_curve_record(document.curves[rep->curve], std::pair{rep->first, rep->last},
                                      skipped);
    if (!curve) return;
    const auto* nurbs = std::get_if<Curve::Nurbs>(&curve->kind);
    if (nurbs == nullptr) return;
    const auto [c0, c1] = core_range(*curve, rep->first, rep->last);
    const double reach = std::fmax(1e-6 * detail::box_diagonal(nurbs->curve.poles), 1e-12);
    // A closed edge's curve starts where the file's curve does, not where its wire meets it:
    // the fit from its vertex keeps the wire's order.
    if (!(distance(curve_point(*curve, c0), curve_point(*curve, c1)) > reach)) return;
    for (int k = 0; k <= 16; ++k) {
        const double f = k / 16.0;
        const Uv uv = uv_at(pcurve, trim.t0 + (trim.t1 - trim.t0) * f);
        const Vec3 on_face = surface_point(surface, uv[0], uv[1]);
        if (!(distance(curve_point(*curve, c0 + (c1 - c0) * f), on_face) <= reach)) return;
    }
    trim.curve3d = std::move(*curve);
}

}  // namespace

bool on_surface_source(WireTrim& trim, EdgeUse& use, const BrepDocument& document,
                       NameList& skipped, const FaceContext& face, const BrepShape& edge,
                       const EdgeRep::CurveOnSurface& rep, bool reversed,
                       const Transform& edge_placement) {
    const std::size_t index = (rep.pcurve2 && reversed) ? *rep.pcurve2 : rep.pcurve;
    if (index >= document.curves2d.size()) return false;
    const Curve* pcurve = nullptr;
    if (face.map_is_identity && face.pcurves != nullptr) {
        pcurve = face.pcurves->borrow(index);
        trim.shared_pcurve = pcurve;
        trim.pcurve_record = index;
    }
    if (pcurve == nullptr) {
        // Converted straight into the trim (a fresh one, without a curve of its own yet).
        std::optional<Curve>& owned = trim.pcurve;
        if (face.map_is_identity) {
            // A record the table did not lend is as the file has it.
            owned = convert_curve_record(document.curves2d[index], std::pair{rep.first, rep.last},
                                         skipped);
        } else {
            // Only a record that the table took may not be.
            std::optional<CurveRecord> scratch;
            const CurveRecord& record = face.pcurves != nullptr
                                            ? face.pcurves->record(index, scratch)
                                            : document.curves2d[index];
            auto mapped = map_pcurve_record(record, face.map, skipped);
            if (!mapped) return false;
            owned =
                convert_curve_record(std::move(*mapped), std::pair{rep.first, rep.last}, skipped);
        }
        if (!owned) return false;
        pcurve = &*owned;
    }

    std::tie(trim.t0, trim.t1) = core_range(*pcurve, rep.first, rep.last);
    use.on_surface = true;
    const KnownUv known{{trim.t0, trim.t1}, {uv_at(*pcurve, trim.t0), uv_at(*pcurve, trim.t1)}};
    use.uv_start = known.uv[reversed ? 1 : 0];
    use.uv_end = known.uv[reversed ? 0 : 1];

    const auto* nurbs = std::get_if<Curve::Nurbs>(&pcurve->kind);
    if (nurbs != nullptr && nurbs->curve.degree == 1) {
        std::vector<Vec3> points =
            polyline_points(nurbs->curve, *pcurve, *face.surface, rep.first, rep.last, known);
        if (points.size() >= 2) {
            trim.points = std::move(points);
            const auto* c3 = first_curve3d(edge);
            if (c3 != nullptr && c3->curve < document.curves.size()) {
                // Naming no location, the curve stands where the edge does: a product with the
                // identity changes no number's distance from the identity's.
                const bool identity =
                    names_location(document, c3->location)
                        ? is_identity_transform(compose_transforms(
                              edge_placement, reference_location(document, c3->location)))
                        : is_identity_transform(edge_placement);
                if (identity) trim.polyline_curve = true;
            }
        }
    }
    if (!trim.points && face.surface != nullptr)
        carry_high_degree_curve(trim, document, skipped, edge, edge_placement, *pcurve,
                                *face.surface);
    return true;
}

void collapse_marked_edge(WireTrim& trim, const FaceContext& face, const BrepShape& edge) {
    if (!edge.degenerated || trim.curve3d || !trim.ends || trim.points ||
        trim.end_vertices.first != trim.end_vertices.second || face.surface == nullptr) {
        return;
    }
    const Curve* pcurve = trim.shared_pcurve;
    if (pcurve == nullptr && trim.pcurve) pcurve = &*trim.pcurve;
    if (pcurve == nullptr || first_curve3d(edge) != nullptr) return;
    const Vec3& vertex = trim.ends->first;
    double spread = 0.0;
    for (int k = 0; k <= 2; ++k) {
        const Uv uv = uv_at(*pcurve, trim.t0 + (trim.t1 - trim.t0) * k / 2.0);
        spread = std::fmax(spread, distance(surface_point(*face.surface, uv[0], uv[1]), vertex));
    }
    if (!(spread > 1e-6 * (1.0 + length(vertex)))) return;
    trim.points = std::vector<Vec3>{vertex, vertex};
}

}  // namespace quillmont::brep_file::wires
