#include "quillmont-brep-file/wire_conversion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <variant>
#include <vector>

#include "quillmont-brep-file/shape_tree.hpp"
#include "quillmont/sampling.hpp"

namespace quillmont::brep_file {

namespace {

using Uv = std::array<double, 2>;

struct OnSurface {
    std::optional<std::vector<Vec3>> points;
    Curve pcurve;
    std::optional<Curve> curve3d;
    double t0 = 0.0;
    double t1 = 0.0;
    Uv uv_start{};
    Uv uv_end{};
};

struct InSpace {
    std::vector<Vec3> points;
    std::optional<Curve> curve3d;
};

struct EdgeUse {
    std::optional<std::pair<std::size_t, std::size_t>> vertices;  // (start, end) in this use
    std::variant<OnSurface, InSpace> source;
    std::size_t edge = 0;
    bool reversed = false;
    Transform placement;  // from the face to this use of the edge
};

Uv uv_at(const Curve& pcurve, double t) {
    const Vec3 p = curve_point(pcurve, t);
    return {p.x, p.y};
}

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

const EdgeRep::Curve3d* first_curve3d(const BrepShape& edge) {
    for (const EdgeRep& rep : edge.edge_reps) {
        if (const auto* c = std::get_if<EdgeRep::Curve3d>(&rep.kind)) return c;
    }
    return nullptr;
}

bool same_placement(const Transform& a, const Transform& b) {
    const double scale = 1.0 + std::fmax(length(a.origin), length(b.origin));
    return length(a.origin - b.origin) <= 1e-9 * scale && length(a.x - b.x) <= 1e-9 &&
           length(a.y - b.y) <= 1e-9 && length(a.z - b.z) <= 1e-9;
}

// The parameter curve on the face's surface whose location, after the edge's own placement,
// puts it where the face puts its surface; the first on that surface when none does.
const EdgeRep::CurveOnSurface* curve_on_surface(const BrepDocument& document, const BrepShape& edge,
                                                const FaceContext& face,
                                                const Transform& edge_placement) {
    const EdgeRep::CurveOnSurface* first = nullptr;
    for (const EdgeRep& rep : edge.edge_reps) {
        const auto* c = std::get_if<EdgeRep::CurveOnSurface>(&rep.kind);
        if (c == nullptr || c->surface != face.surface_index) continue;
        if (first == nullptr) first = c;
        const Transform placed =
            compose_transforms(edge_placement, reference_location(document, c->location));
        if (same_placement(placed, face.surface_placement)) return c;
    }
    return first;
}

// Core parameters of an edge range: a line runs over [0, 1] between the range's points and a
// parabola's parameter is the file's divided by twice its focal length; the others keep it.
std::pair<double, double> core_range(const Curve& curve, double first, double last) {
    if (std::holds_alternative<Curve::Line>(curve.kind)) return {0.0, 1.0};
    if (const auto* p = std::get_if<Curve::Parabola>(&curve.kind)) return {p->t0, p->t1};
    return {first, last};
}

// The 3D points of a polyline parameter curve: at its ends and at every knot between them.
std::vector<Vec3> polyline_points(const NurbsCurve& curve, const Curve& pcurve,
                                  const Surface& surface, double first, double last) {
    const double lo = min_num(first, last);
    const double hi = max_num(first, last);
    std::vector<double> params{lo};
    for (double k : curve.knots) {
        if (lo < k && k < hi) params.push_back(k);
    }
    params.push_back(hi);
    std::vector<Vec3> points;
    points.reserve(params.size());
    double kept = params.front();
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i > 0 && std::fabs(params[i] - kept) <= 1e-12) continue;
        kept = params[i];
        const Uv uv = uv_at(pcurve, params[i]);
        points.push_back(surface_point(surface, uv[0], uv[1]));
    }
    return points;
}

std::optional<OnSurface> on_surface_source(const BrepDocument& document, NameList& skipped,
                                           const FaceContext& face, const BrepShape& edge,
                                           const EdgeRep::CurveOnSurface& rep, bool reversed,
                                           const Transform& edge_placement) {
    const std::size_t index = (rep.pcurve2 && reversed) ? *rep.pcurve2 : rep.pcurve;
    if (index >= document.curves2d.size()) return std::nullopt;
    const CurveRecord* record = &document.curves2d[index];
    std::optional<CurveRecord> mapped;
    if (!face.map_is_identity) {
        mapped = map_pcurve_record(*record, face.map, skipped);
        if (!mapped) return std::nullopt;
        record = &*mapped;
    }
    auto pcurve = convert_curve_record(*record, std::pair{rep.first, rep.last}, skipped);
    if (!pcurve) return std::nullopt;

    OnSurface source;
    std::tie(source.t0, source.t1) = core_range(*pcurve, rep.first, rep.last);
    source.uv_start = uv_at(*pcurve, reversed ? source.t1 : source.t0);
    source.uv_end = uv_at(*pcurve, reversed ? source.t0 : source.t1);

    const auto* nurbs = std::get_if<Curve::Nurbs>(&pcurve->kind);
    if (nurbs != nullptr && nurbs->curve.degree == 1) {
        std::vector<Vec3> points =
            polyline_points(nurbs->curve, *pcurve, face.surface, rep.first, rep.last);
        if (points.size() >= 2) {
            source.points = std::move(points);
            if (const auto* c3 = first_curve3d(edge)) {
                const Transform placement =
                    compose_transforms(edge_placement, reference_location(document, c3->location));
                if (is_identity_transform(placement) && c3->curve < document.curves.size()) {
                    NameList discarded;
                    source.curve3d = convert_curve_record(
                        document.curves[c3->curve], std::pair{c3->first, c3->last}, discarded);
                }
            }
        }
    }
    source.pcurve = std::move(*pcurve);
    return source;
}

std::optional<InSpace> in_space_source(const BrepDocument& document, NameList& skipped,
                                       const BrepShape& edge, const Transform& edge_placement) {
    const EdgeRep::Curve3d* rep = first_curve3d(edge);
    if (rep == nullptr || rep->curve >= document.curves.size()) return std::nullopt;
    auto curve = convert_curve_record(document.curves[rep->curve], std::pair{rep->first, rep->last},
                                      skipped);
    if (!curve) return std::nullopt;
    const Transform placement =
        compose_transforms(edge_placement, reference_location(document, rep->location));
    const auto [t0, t1] = core_range(*curve, rep->first, rep->last);
    const Curve& c = *curve;
    const auto samples = flatten_param_range([&c](double t) { return curve_point(c, t); }, t0, t1);
    if (samples.size() < 2) return std::nullopt;
    InSpace source;
    source.points.reserve(samples.size());
    for (const ParamSample& s : samples)
        source.points.push_back(transform_point(placement, s.point));
    if (is_identity_transform(placement)) source.curve3d = std::move(*curve);
    return source;
}

double uv_distance(const Uv& a, const Uv& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// Chain order by shared vertices; among several candidates after a use with a parameter
// curve, the one starting nearest in (u, v) to where it ended.
std::vector<EdgeUse> chain(std::vector<EdgeUse> uses) {
    std::vector<std::size_t> remaining(uses.size());
    for (std::size_t i = 0; i < remaining.size(); ++i) remaining[i] = i;
    std::vector<EdgeUse> chained;
    chained.reserve(uses.size());
    std::optional<std::size_t> previous_end;
    std::optional<Uv> previous_uv;
    while (!remaining.empty()) {
        std::size_t pick = 0;  // position within `remaining`
        if (previous_end) {
            std::optional<std::size_t> best;
            std::size_t candidates = 0;
            double best_distance = 0.0;
            for (std::size_t k = 0; k < remaining.size(); ++k) {
                const EdgeUse& use = uses[remaining[k]];
                if (!use.vertices || use.vertices->first != *previous_end) continue;
                ++candidates;
                double d = 0.0;
                if (previous_uv) {
                    if (const auto* on = std::get_if<OnSurface>(&use.source)) {
                        d = uv_distance(on->uv_start, *previous_uv);
                    }
                }
                // The earliest candidate wins ties and a NaN distance loses to every number;
                // after a use in space the first candidate is taken.
                const bool nearer =
                    !std::isnan(d) && (std::isnan(best_distance) || d < best_distance);
                if (!best || (previous_uv && nearer)) {
                    best = k;
                    best_distance = d;
                }
            }
            if (candidates > 0) pick = *best;
        }
        EdgeUse& chosen = uses[remaining[pick]];
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(pick));
        if (chosen.vertices) {
            previous_end = chosen.vertices->second;
            const auto* on = std::get_if<OnSurface>(&chosen.source);
            previous_uv = on != nullptr ? std::optional<Uv>(on->uv_end) : std::nullopt;
        } else {
            previous_end.reset();
            previous_uv.reset();
        }
        chained.push_back(std::move(chosen));
    }
    return chained;
}

}  // namespace

bool is_identity_transform(const Transform& t) {
    return length(t.origin) < 1e-12 && length(t.x - Vec3{1, 0, 0}) < 1e-12 &&
           length(t.y - Vec3{0, 1, 0}) < 1e-12 && length(t.z - Vec3{0, 0, 1}) < 1e-12;
}

std::optional<WireLoop> convert_wire(const BrepDocument& document, NameList& skipped,
                                     const FaceContext& face, std::size_t wire, bool wire_reversed,
                                     const Transform& placement, bool outer) {
    if (wire >= document.shapes.size()) return std::nullopt;
    std::vector<EdgeUse> uses;
    for (const ShapeRef& ref : document.shapes[wire].children) {
        if (ref.shape >= document.shapes.size()) continue;
        const BrepShape& edge = document.shapes[ref.shape];
        if (edge.kind != ShapeKind::Edge) continue;
        const bool reversed = wire_reversed != (ref.orientation == Orientation::Reversed);
        const Transform edge_placement =
            compose_transforms(placement, reference_location(document, ref.location));
        EdgeUse use{edge_vertices(document, edge, reversed), InSpace{}, ref.shape, reversed,
                    edge_placement};
        if (const auto* rep = curve_on_surface(document, edge, face, edge_placement)) {
            auto source =
                on_surface_source(document, skipped, face, edge, *rep, reversed, edge_placement);
            if (!source) continue;
            use.source = std::move(*source);
        } else {
            auto source = in_space_source(document, skipped, edge, edge_placement);
            if (!source) continue;
            use.source = std::move(*source);
        }
        uses.push_back(std::move(use));
    }
    if (uses.empty()) return std::nullopt;

    std::vector<EdgeUse> chained = chain(std::move(uses));
    WireLoop loop;
    loop.kind = outer ? LoopKind::Outer : LoopKind::Inner;
    loop.trims.reserve(chained.size());
    for (EdgeUse& use : chained) {
        WireTrim trim;
        trim.edge = use.edge;
        trim.use_reversed = use.reversed;
        trim.reversed = use.reversed != face.mirrored;
        trim.edge_placement = use.placement;
        if (auto* on = std::get_if<OnSurface>(&use.source)) {
            trim.pcurve = std::move(on->pcurve);
            trim.points = std::move(on->points);
            trim.curve3d = std::move(on->curve3d);
            trim.t0 = on->t0;
            trim.t1 = on->t1;
        } else {
            auto& space = std::get<InSpace>(use.source);
            trim.points = std::move(space.points);
            trim.curve3d = std::move(space.curve3d);
        }
        loop.trims.push_back(std::move(trim));
    }
    // A mirrored surface runs its parameters the other way round: so does the chain.
    if (face.mirrored) std::reverse(loop.trims.begin(), loop.trims.end());
    return loop;
}

}  // namespace quillmont::brep_file
