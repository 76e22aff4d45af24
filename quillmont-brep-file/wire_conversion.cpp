#include "quillmont-brep-file/wire_conversion.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "quillmont-brep-file/shape_tree.hpp"
#include "quillmont/box_diagonal.hpp"
#include "quillmont/sampling.hpp"

namespace quillmont::brep_file {

namespace {

using Uv = std::array<double, 2>;

// What the chaining needs of one edge use; its geometry goes straight into the use's trim.
struct EdgeUse {
    EdgeUse() {}  // as WireTrim's: made in its list without first being set to zeros

    std::optional<std::pair<std::size_t, std::size_t>> vertices;  // (start, end) in this use
    // Where those vertices lie in this use: one vertex record placed by different locations
    // stands at different points.
    std::optional<std::pair<Vec3, Vec3>> at;
    double at_tolerance = 0.0;
    std::size_t edge = 0;
    bool reversed = false;
    bool on_surface = false;  // has a parameter curve, which starts and ends at these (u, v)
    Uv uv_start{};
    Uv uv_end{};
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

// The points of the edge's forward and reversed vertices placed like the edge's use, and the
// larger of their tolerances. `exact` tells whether `placement` composes exactly, `identity`
// whether it holds the identity's own numbers, and `placements_exact` comes back false when a
// vertex's placement may not.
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

// The parameter curve on the face's surface whose location, after the edge's own placement,
// puts it where the face puts its surface; the first on that surface when none does.
// `identity`: the edge's placement holds the identity's own numbers.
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

// Core parameters of an edge range: a line runs over [0, 1] between the range's points and a
// parabola's parameter is the file's divided by twice its focal length; the others keep it.
std::pair<double, double> core_range(const Curve& curve, double first, double last) {
    if (std::holds_alternative<Curve::Line>(curve.kind)) return {0.0, 1.0};
    if (const auto* p = std::get_if<Curve::Parabola>(&curve.kind)) return {p->t0, p->t1};
    return {first, last};
}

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

// Fills the trim and the use in place (both already in their lists); false when the edge
// gives no trim on this face.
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

// An edge marked as collapsed to its one vertex whose parameter curve runs where the surface
// does not collapse (a file's vertex tolerance covering a gap in its wire): in space it is that
// vertex. Sampled on the surface, it became an edge of its own that left the wire open; as a
// trim of the vertex alone it closes the wire in (u, v) where the file's curve did. A true pole
// keeps its parameter curve's samples, which already lie on the vertex.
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

// The points of one curve by parameter for the sampler, which asks again for parameters it
// has already evaluated (its probes, and the middles that its thinning checks): a look-up
// costs far less than a B-spline's point. One parameter gives one point, so the
// samples are those of direct calls. The table lives per thread and is cleared by a stamp.
class CurvePoints {
public:
    explicit CurvePoints(const Curve& curve) : curve_(curve) {
        Table& table = table_();
        if (++table.stamp == 0) {
            // The stamp wrapped: old entries could pass for new ones.
            for (Entry& e : table.entries) e.stamp = 0;
            table.stamp = 1;
        }
        // Each table of points keeps its own stamp, so a second one on the same thread can
        // never answer with the other curve's points.
        stamp_ = table.stamp;
    }

    Vec3 operator()(double t) {
        Table& table = table_();
        const std::uint64_t key = std::bit_cast<std::uint64_t>(t);
        std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 56);
        for (std::size_t probe = 0; probe < kSlots; ++probe) {
            Entry& e = table.entries[slot];
            if (e.stamp != stamp_) {
                if (count_ >= kSlots / 2) break;
                ++count_;
                e = {key, stamp_, curve_point(curve_, t)};
                return e.point;
            }
            if (e.key == key) return e.point;
            slot = (slot + 1) % kSlots;
        }
        return curve_point(curve_, t);
    }

private:
    static constexpr std::size_t kSlots = 256;  // the hash's top 8 bits pick the slot
    struct Entry {
        std::uint64_t key = 0;
        std::uint32_t stamp = 0;
        Vec3 point;
    };
    struct Table {
        std::array<Entry, kSlots> entries{};
        std::uint32_t stamp = 0;
    };
    static Table& table_() {
        thread_local Table table;
        return table;
    }

    const Curve& curve_;
    std::uint32_t stamp_ = 0;
    std::size_t count_ = 0;
};

// The cosine and sine of the angles that circles and ellipses in space are sampled at. The
// sampler's choices hardly depend on the size or place of such a curve, so the full circles
// of a file come back to the same few hundred angles: a look-up in this table, kept per
// thread, spares most of their evaluations. Each slot holds one angle and its exact values;
// the table starts at the angle 0.
class AngleTable {
public:
    std::pair<double, double> cos_sin(double t) {
        const std::uint64_t key = std::bit_cast<std::uint64_t>(t);
        // The angles of one curve share their top bits: every bit is mixed into the slot, or
        // a few slots take most of them and evict each other.
        std::uint64_t h = (key ^ (key >> 33)) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        Entry& e = entries_[h & ((std::size_t{1} << kBits) - 1)];
        if (e.key != key) e = {key, std::cos(t), std::sin(t)};
        return {e.cos, e.sin};
    }

    static AngleTable& of_thread() {
        thread_local AngleTable table;
        return table;
    }

private:
    static constexpr int kBits = 11;
    struct Entry {
        std::uint64_t key = 0;
        double cos = 1.0;
        double sin = 0.0;
    };
    std::array<Entry, std::size_t{1} << kBits> entries_{};
};

// curve_point's sum for a circle or an ellipse of radii a and b, at a cosine and sine.
Vec3 conic_point(const Frame& f, double a, double b, std::pair<double, double> cos_sin) {
    return f.origin + f.x_axis * (a * cos_sin.first) + f.y_axis * (b * cos_sin.second);
}

// The parameters the sampler keeps on circles in space. A circle's points are its centre plus
// its radius times those of the unit circle on its axes, so the sampler's choices depend on the
// axes and the range alone, up to rounding: the unit circle is sampled once per axes and range,
// with the margins of its decisions, and a circle whose rounding stays within them takes its
// parameters without being sampled. Recording the margins costs as much as sampling a few
// dozen circles, so it waits until that many have come with the same axes and range. Kept per
// thread; a slot holds the last of its keys.
class CircleChoices {
public:
    struct Choice {
        SamplerMargins margins;
        std::vector<std::pair<double, double>> cos_sin;  // of each kept angle
    };

    // The unit circle's choice for `f`'s axes over [t0, t1]; none while its circles are few.
    const Choice* of(const Frame& f, double t0, double t1, AngleTable& angles) {
        const std::array<std::uint64_t, 8> key = {
            std::bit_cast<std::uint64_t>(f.x_axis.x), std::bit_cast<std::uint64_t>(f.x_axis.y),
            std::bit_cast<std::uint64_t>(f.x_axis.z), std::bit_cast<std::uint64_t>(f.y_axis.x),
            std::bit_cast<std::uint64_t>(f.y_axis.y), std::bit_cast<std::uint64_t>(f.y_axis.z),
            std::bit_cast<std::uint64_t>(t0),         std::bit_cast<std::uint64_t>(t1)};
        std::uint64_t h = 0;
        for (const std::uint64_t k : key) h = (h ^ k ^ (k >> 29)) * 0xBF58476D1CE4E5B9ull;
        Slot& slot = slots_[(h >> 40) % kSlots];
        if (slot.key != key) {
            slot.key = key;
            slot.seen = 0;
        }
        if (slot.seen < kWatchedAfter) {
            if (++slot.seen < kWatchedAfter) return nullptr;
            // The same sum as the circles' own points, with a zero centre and a unit radius.
            const auto unit = [&](double t) {
                const auto [cos_t, sin_t] = angles.cos_sin(t);
                return f.x_axis * cos_t + f.y_axis * sin_t;
            };
            slot.choice.cos_sin.clear();
            for (const ParamSample& s : flatten_param_range(unit, t0, t1, slot.choice.margins))
                slot.choice.cos_sin.push_back(angles.cos_sin(s.t));
        }
        return &slot.choice;
    }

    // A bound on how far a point of the circle lies from `radius` times the unit circle's
    // point at the same angle, each as computed: the sum rounds at the centre's size and the
    // products at the radius's.
    static double rounding(const Frame& f, double radius) {
        constexpr double u = std::numeric_limits<double>::epsilon() / 2;
        const auto reach = [](const Vec3& v) {
            return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
        };
        const double axes = reach(f.x_axis) + reach(f.y_axis);
        return 2.5 * u * reach(f.origin) + 8.0 * u * std::fabs(radius) * axes;
    }

    static CircleChoices& of_thread() {
        thread_local CircleChoices choices;
        return choices;
    }

private:
    static constexpr std::size_t kSlots = 64;
    static constexpr int kWatchedAfter = 32;
    struct Slot {
        std::array<std::uint64_t, 8> key{};
        int seen = 0;  // circles with the key, up to kWatchedAfter (then its choice is made)
        Choice choice;
    };
    std::array<Slot, kSlots> slots_{};
};

// The placed points the sampler keeps on the circle over [t0, t1], from the unit circle's
// choices; false, with nothing added, when those do not cover the circle's rounding.
bool circle_from_unit(const Curve::Circle& circle, double t0, double t1,
                      const PointPlacement& place, std::vector<Vec3>& points) {
    const Frame& f = circle.frame;
    const double r = circle.radius;
    const CircleChoices::Choice* unit =
        CircleChoices::of_thread().of(f, t0, t1, AngleTable::of_thread());
    if (unit == nullptr || !same_choices(unit->margins, r, CircleChoices::rounding(f, r)))
        return false;
    points.reserve(unit->cos_sin.size());
    // The sampler's sum, at the angles it would keep.
    for (const auto& cos_sin : unit->cos_sin)
        points.push_back(place(conic_point(f, r, r, cos_sin)));
    return true;
}

// Whether the adaptive sampler keeps only the two ends of the curve over [t0, t1]: true for
// a line over [0, 1] whose length stands far above the rounding of its points, so that every
// sample it tests lies within rounding of the chord and far inside its tolerance (a thousandth
// of the length). Other curves, and lines too short or too far out for that margin, go
// through the sampler.
bool sampler_keeps_ends_only(const Curve& curve, double t0, double t1) {
    const auto* line = std::get_if<Curve::Line>(&curve.kind);
    if (line == nullptr || t0 != 0.0 || t1 != 1.0) return false;
    const Vec3& a = line->start;
    const Vec3& b = line->end;
    const double reach = std::fmax(std::fmax(std::fmax(std::fabs(a.x), std::fabs(a.y)),
                                             std::fmax(std::fabs(a.z), std::fabs(b.x))),
                                   std::fmax(std::fabs(b.y), std::fabs(b.z)));
    if (!(reach <= 1e150)) return false;  // NaN and overflow of products go to the sampler
    const double span = distance(a, b);
    return span >= 1e-6 && span >= 1e-9 * reach;
}

bool in_space_source(WireTrim& trim, const BrepDocument& document, NameList& skipped,
                     const BrepShape& edge, const Transform& edge_placement, bool exact) {
    const EdgeRep::Curve3d* rep = first_curve3d(edge);
    if (rep == nullptr || rep->curve >= document.curves.size()) return false;
    auto curve = convert_curve_record(document.curves[rep->curve], std::pair{rep->first, rep->last},
                                      skipped);
    if (!curve) return false;
    const Transform placement = place_by_reference(document, edge_placement, exact, rep->location);
    const auto [t0, t1] = core_range(*curve, rep->first, rep->last);
    const Curve& c = *curve;
    const auto* circle = std::get_if<Curve::Circle>(&c.kind);
    std::vector<Vec3>& points = trim.points.emplace();
    const PointPlacement place(placement);
    if (sampler_keeps_ends_only(c, t0, t1)) {
        // The sampler's own first and last parameters, so the points agree bit for bit.
        const double span = t1 - t0;
        for (const double t : {t0 + 0.0 * span, span + t0})
            points.push_back(place(curve_point(c, t)));
    } else if (circle == nullptr || !circle_from_unit(*circle, t0, t1, place, points)) {
        std::vector<ParamSample> samples;
        if (std::holds_alternative<Curve::Nurbs>(c.kind)) {
            CurvePoints cached(c);
            samples = flatten_param_range([&cached](double t) { return cached(t); }, t0, t1);
        } else if (circle != nullptr) {
            // curve_point's sum, with the cosine and sine from the table.
            AngleTable& angles = AngleTable::of_thread();
            const double r = circle->radius;
            samples = flatten_param_range(
                [&](double t) { return conic_point(circle->frame, r, r, angles.cos_sin(t)); }, t0,
                t1);
        } else if (const auto* ellipse = std::get_if<Curve::Ellipse>(&c.kind)) {
            AngleTable& angles = AngleTable::of_thread();
            samples = flatten_param_range(
                [&](double t) {
                    return conic_point(ellipse->frame, ellipse->a, ellipse->b, angles.cos_sin(t));
                },
                t0, t1);
        } else {
            samples = flatten_param_range([&c](double t) { return curve_point(c, t); }, t0, t1);
        }
        if (samples.size() < 2) return false;
        points.reserve(samples.size());
        for (const ParamSample& s : samples) points.push_back(place(s.point));
    }
    if (is_identity_transform(placement)) trim.curve3d = std::move(*curve);
    return true;
}

double uv_distance(const Uv& a, const Uv& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

bool returns_to_start(const EdgeUse& use) {
    return use.vertices && use.vertices->first == use.vertices->second;
}

// What groups the uses that start at one vertex: the placed start and the (u, v) start by bit
// pattern (zeros where absent: equal keys give equal distances), whether the use returns to
// its vertex, and whether it lies in space. Only for a use with vertices.
struct StartKey {
    std::size_t vertex;
    std::array<std::uint64_t, 3> at;
    bool returns;
    bool in_space;
    std::uint64_t u, v;

    auto tied() const { return std::tie(vertex, at, returns, in_space, u, v); }
    bool operator==(const StartKey& other) const { return tied() == other.tied(); }
};

StartKey start_key(const EdgeUse& use) {
    StartKey k{use.vertices->first, {0, 0, 0}, returns_to_start(use), true, 0, 0};
    if (use.at) {
        k.at = {std::bit_cast<std::uint64_t>(use.at->first.x),
                std::bit_cast<std::uint64_t>(use.at->first.y),
                std::bit_cast<std::uint64_t>(use.at->first.z)};
    }
    if (use.on_surface) {
        k.in_space = false;
        k.u = std::bit_cast<std::uint64_t>(use.uv_start[0]);
        k.v = std::bit_cast<std::uint64_t>(use.uv_start[1]);
    }
    return k;
}

// Whether the use starts away from `end`, where the previous use ended: farther than twice
// their vertices' tolerances (and rounding) apart.
bool starts_elsewhere(const EdgeUse& use, const std::optional<Vec3>& end, double end_tolerance) {
    if (!end || !use.at) return false;
    const Vec3& p = use.at->first;
    // At the very point, finite, the distance is 0: within any tolerances that are not
    // negative (nor NaN).
    if (p == *end && std::isfinite(p.x + p.y + p.z) && end_tolerance + use.at_tolerance >= 0.0)
        return false;
    const double scale = 1.0 + std::fmax(length(p), length(*end));
    return !(distance(p, *end) <= 2.0 * (end_tolerance + use.at_tolerance) + 1e-9 * scale);
}

// The best of the uses offered as the next in a chain: after a use with a parameter curve
// ending at `uv`, the nearest by (u, v) start (a use in space counting as distance 0, a NaN
// distance behind every number); of equal ones a use that returns to its vertex, for taken
// later it would leave the wire's end and come back; then the earliest. A strict order, so
// the choice does not depend on the order of the offers.
class StartChoice {
public:
    StartChoice(const std::vector<EdgeUse>& uses, const std::optional<Uv>& uv)
        : uses_(uses), uv_(uv) {}

    void offer(std::size_t use, bool in_space) {
        // The first offer is the best so far at any distance: its distance is worked out only
        // once a second one is offered, and a choice with one candidate measures none.
        if (!best_) {
            best_ = use;
            best_in_space_ = in_space;
            measured_ = false;
            return;
        }
        const auto earlier = [&](std::size_t a, std::size_t b) {
            const bool ra = returns_to_start(uses_[a]);
            const bool rb = returns_to_start(uses_[b]);
            return ra != rb ? ra : a < b;
        };
        if (!uv_) {
            if (earlier(use, *best_)) best_ = use;
            return;
        }
        if (!measured_) {
            const double d = best_in_space_ ? 0.0 : uv_distance(uses_[*best_].uv_start, *uv_);
            best_nan_ = std::isnan(d);
            best_distance_ = best_nan_ ? 0.0 : d;
            measured_ = true;
        }
        const double d = in_space ? 0.0 : uv_distance(uses_[use].uv_start, *uv_);
        const bool nan = std::isnan(d);
        const bool better =
            nan != best_nan_
                ? !nan
                : ((!nan && d != best_distance_) ? d < best_distance_ : earlier(use, *best_));
        if (better) {
            best_ = use;
            best_nan_ = nan;
            best_distance_ = nan ? 0.0 : d;
        }
    }
    std::optional<std::size_t> best() const { return best_; }

private:
    const std::vector<EdgeUse>& uses_;
    const std::optional<Uv>& uv_;
    std::optional<std::size_t> best_;
    bool best_in_space_ = false;
    bool measured_ = false;  // best_nan_ and best_distance_ hold the best's distance
    bool best_nan_ = false;
    double best_distance_ = 0.0;
};

// The unchained uses that start at each vertex, grouped by where they start in (u, v): uses of
// one edge repeated in a wire share a group, so a choice among them costs one distance, not
// one per copy.
class StartIndex {
public:
    // Built again for each wire; the lists keep their room, so a face's wires after the
    // first allocate nothing here.
    void reset(const std::vector<EdgeUse>& uses) {
        std::vector<Keyed>& keyed = keyed_;
        keyed.clear();
        members_.clear();
        groups_.clear();
        live_.clear();
        vertices_.clear();
        keyed.reserve(uses.size());
        for (std::size_t i = 0; i < uses.size(); ++i) {
            if (uses[i].vertices) keyed.push_back({start_key(uses[i]), i});
        }
        auto key = [](const Keyed& k) { return k.key.tied(); };
        std::sort(keyed.begin(), keyed.end(), [&key](const Keyed& a, const Keyed& b) {
            return std::pair{key(a), a.use} < std::pair{key(b), b.use};
        });
        group_of_.assign(uses.size(), kNone);
        // Each kept use adds at most one group and one vertex.
        members_.reserve(keyed.size());
        groups_.reserve(keyed.size());
        live_.reserve(keyed.size());
        vertices_.reserve(keyed.size());
        for (std::size_t k = 0; k < keyed.size(); ++k) {
            const bool new_group = k == 0 || key(keyed[k]) != key(keyed[k - 1]);
            if (new_group) {
                if (k == 0 || keyed[k].key.vertex != keyed[k - 1].key.vertex) {
                    vertices_.push_back({keyed[k].key.vertex, live_.size(), 0});
                }
                ++vertices_.back().live;
                live_.push_back(groups_.size());
                groups_.push_back({k, k, keyed[k].key.in_space});
            }
            ++groups_.back().end;
            members_.push_back(keyed[k].use);
            group_of_[keyed[k].use] = groups_.size() - 1;
        }
    }

    // The earliest unchained use that starts at `vertex`; after a use with a parameter curve
    // ending at `uv`, the nearest of them by (u, v) start instead (a use in space counting as
    // distance 0, the earliest of equal distances, a NaN distance behind every number). Uses
    // that start where the previous one ended (`end`, within the vertices' tolerances) come
    // before those where the vertex is placed elsewhere. On the chain's `last_visit` to the
    // vertex, uses that return to it come first: left for later, nothing would lead back.
    std::optional<std::size_t> choose(std::size_t vertex, const std::optional<Uv>& uv,
                                      const std::optional<Vec3>& end, double end_tolerance,
                                      bool last_visit, const std::vector<EdgeUse>& uses) {
        const auto at =
            std::lower_bound(vertices_.begin(), vertices_.end(), vertex,
                             [](const VertexGroups& g, std::size_t v) { return g.vertex < v; });
        if (at == vertices_.end() || at->vertex != vertex) return std::nullopt;
        const auto here = [&](std::size_t use) {
            return !starts_elsewhere(uses[use], end, end_tolerance);
        };
        if (last_visit) {
            const auto returns_here = [&](std::size_t use) {
                return returns_to_start(uses[use]) && here(use);
            };
            if (auto found = choose_among(*at, uv, uses, returns_here)) return found;
        }
        if (auto found = choose_among(*at, uv, uses, here)) return found;
        return choose_among(*at, uv, uses, [](std::size_t) { return true; });
    }

    // `Groups` is VertexGroups, declared below.
    template <typename Groups, typename Accept>
    std::optional<std::size_t> choose_among(Groups& vg, const std::optional<Uv>& uv,
                                            const std::vector<EdgeUse>& uses, Accept accept) {
        Groups* at = &vg;
        StartChoice choice(uses, uv);
        for (std::size_t k = at->first; k < at->first + at->live;) {
            const Group& g = groups_[live_[k]];
            if (g.head == g.end) {
                // Spent groups leave the list; its order does not matter, the choice is by use.
                live_[k] = live_[at->first + at->live - 1];
                --at->live;
                continue;
            }
            const std::size_t use = members_[g.head];
            if (accept(use)) choice.offer(use, g.in_space);
            ++k;
        }
        return choice.best();
    }

    // Every chained use is the first unchained one of its group: either the group's choice
    // above or the earliest unchained use of the whole wire.
    void take(std::size_t use) {
        if (group_of_[use] != kNone) ++groups_[group_of_[use]].head;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    struct Keyed {
        StartKey key;
        std::size_t use;
    };
    struct Group {
        std::size_t head, end;  // unchained members are members_[head, end)
        bool in_space;
    };
    struct VertexGroups {
        std::size_t vertex;
        std::size_t first, live;  // live_[first, first + live) are its groups with members left
    };
    std::vector<std::size_t> members_;  // use indices, grouped, ascending within a group
    std::vector<Group> groups_;
    std::vector<std::size_t> live_;
    std::vector<VertexGroups> vertices_;  // ascending by vertex
    std::vector<std::size_t> group_of_;
    std::vector<Keyed> keyed_;
};

// How many unchained uses that do not return to their start vertex end at each vertex: while
// none is left, the chain cannot come back to that vertex.
class Arrivals {
public:
    void reset(const std::vector<EdgeUse>& uses) {
        std::vector<std::size_t>& ends = ends_;
        ends.clear();
        counts_.clear();
        ends.reserve(uses.size());
        for (const EdgeUse& u : uses) {
            if (leads_on(u)) ends.push_back(u.vertices->second);
        }
        std::sort(ends.begin(), ends.end());
        counts_.reserve(ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i) {
            if (i == 0 || ends[i] != ends[i - 1]) counts_.push_back({ends[i], 0});
            ++counts_.back().second;
        }
    }
    bool any_left(std::size_t vertex) const {
        const auto at = find(vertex);
        return at != counts_.end() && at->first == vertex && at->second > 0;
    }
    void take(const EdgeUse& u) {
        if (!leads_on(u)) return;
        const auto at = find(u.vertices->second);
        if (at != counts_.end() && at->first == u.vertices->second && at->second > 0) --at->second;
    }

private:
    static bool leads_on(const EdgeUse& u) {
        return u.vertices && u.vertices->first != u.vertices->second;
    }
    std::vector<std::pair<std::size_t, std::size_t>>::iterator find(std::size_t vertex) {
        return std::lower_bound(counts_.begin(), counts_.end(), vertex,
                                [](const auto& c, std::size_t v) { return c.first < v; });
    }
    std::vector<std::pair<std::size_t, std::size_t>>::const_iterator find(
        std::size_t vertex) const {
        return std::lower_bound(counts_.begin(), counts_.end(), vertex,
                                [](const auto& c, std::size_t v) { return c.first < v; });
    }
    std::vector<std::pair<std::size_t, std::size_t>> counts_;  // (vertex, uses), by vertex
    std::vector<std::size_t> ends_;
};

// The chaining's lists, kept per thread from one wire to the next.
struct ChainScratch {
    StartIndex starts;
    Arrivals arrivals;
    std::vector<std::uint8_t> chained;
    std::vector<std::size_t> order;
    std::vector<EdgeUse> uses;
    std::vector<std::uint8_t> repeated;
    std::vector<std::array<std::size_t, 3>> keys;
};

// Marks the children of a wire past the second use of one edge at one location: a seam is
// used twice, and a third use can only run over what the first two covered. Without the mark
// a wire listing one edge thousands of times would be meshed use by use.
const std::vector<std::uint8_t>& repeated_uses(std::span<const ShapeRef> children,
                                               ChainScratch& scratch) {
    std::vector<std::uint8_t>& repeated = scratch.repeated;
    repeated.assign(children.size(), 0);
    if (children.size() < 3) return repeated;
    const auto key = [](const ShapeRef& ref) {
        return std::pair{ref.shape, ref.location ? *ref.location + 1 : 0};
    };
    // A short list is marked by counting the earlier uses of each child: no keys to sort.
    constexpr std::size_t kCounted = 16;
    if (children.size() <= kCounted) {
        for (std::size_t k = 2; k < children.size(); ++k) {
            int earlier = 0;
            for (std::size_t j = 0; j < k && earlier < 2; ++j)
                earlier += key(children[j]) == key(children[k]) ? 1 : 0;
            if (earlier == 2) repeated[k] = 1;
        }
        return repeated;
    }
    std::vector<std::array<std::size_t, 3>>& keys = scratch.keys;
    keys.clear();
    for (std::size_t k = 0; k < children.size(); ++k) {
        const ShapeRef& ref = children[k];
        keys.push_back({key(ref).first, key(ref).second, k});
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = 2; k < keys.size(); ++k) {
        if (keys[k][0] == keys[k - 2][0] && keys[k][1] == keys[k - 2][1]) repeated[keys[k][2]] = 1;
    }
    if (keys.capacity() > 1024) std::vector<std::array<std::size_t, 3>>().swap(keys);
    return repeated;
}

ChainScratch& chain_scratch() {
    thread_local ChainScratch scratch;
    return scratch;
}

// The choices of StartIndex and Arrivals for a short wire, found by scanning its unchained
// uses: no index to build and sort, and at a few uses the scans cost less than the look-ups.
// A use counts among the starts only as the earliest unchained one of its group (the uses of
// one StartKey), as there. Chained uses being the earliest unchained of
// their groups, a group's unchained uses are those after its last chained one, and a use is
// its group's earliest unchained one once the group's use before it is chained.
class ScannedStarts {
public:
    static constexpr std::size_t kMaxUses = 16;

    // At most kMaxUses uses.
    void reset(const std::vector<EdgeUse>& uses, const std::vector<std::uint8_t>& chained) {
        uses_ = &uses;
        chained_ = &chained;
        for (std::size_t i = 0; i < uses.size(); ++i) {
            before_[i] = kNone;
            if (!uses[i].vertices) continue;
            keys_[i] = start_key(uses[i]);
            for (std::size_t j = i; j-- > 0;) {
                if (uses[j].vertices && keys_[j] == keys_[i]) {
                    before_[i] = static_cast<std::uint8_t>(j);
                    break;
                }
            }
        }
    }

    std::optional<std::size_t> choose(std::size_t vertex, const std::optional<Uv>& uv,
                                      const std::optional<Vec3>& end, double end_tolerance,
                                      bool last_visit, const std::vector<EdgeUse>& uses) const {
        const auto here = [&](std::size_t use) {
            return !starts_elsewhere(uses[use], end, end_tolerance);
        };
        if (last_visit) {
            const auto returns_here = [&](std::size_t use) {
                return returns_to_start(uses[use]) && here(use);
            };
            if (auto found = choose_among(vertex, uv, returns_here)) return found;
        }
        if (auto found = choose_among(vertex, uv, here)) return found;
        return choose_among(vertex, uv, [](std::size_t) { return true; });
    }

    void take(std::size_t) const {}

private:
    template <typename Accept>
    std::optional<std::size_t> choose_among(std::size_t vertex, const std::optional<Uv>& uv,
                                            Accept accept) const {
        const std::vector<EdgeUse>& uses = *uses_;
        const std::vector<std::uint8_t>& chained = *chained_;
        StartChoice choice(uses, uv);
        for (std::size_t i = 0; i < uses.size(); ++i) {
            const EdgeUse& u = uses[i];
            if (chained[i] || !u.vertices || u.vertices->first != vertex) continue;
            const bool head = before_[i] == kNone || chained[before_[i]];
            if (head && accept(i)) choice.offer(i, !u.on_surface);
        }
        return choice.best();
    }

    static constexpr std::uint8_t kNone = 0xFF;
    const std::vector<EdgeUse>* uses_ = nullptr;
    const std::vector<std::uint8_t>* chained_ = nullptr;
    std::array<StartKey, kMaxUses> keys_;          // per use with vertices
    std::array<std::uint8_t, kMaxUses> before_{};  // per use: its group's use before it
};

class ScannedArrivals {
public:
    void reset(const std::vector<EdgeUse>& uses, const std::vector<std::uint8_t>& chained) {
        uses_ = &uses;
        chained_ = &chained;
    }
    bool any_left(std::size_t vertex) const {
        const std::vector<EdgeUse>& uses = *uses_;
        for (std::size_t i = 0; i < uses.size(); ++i) {
            const EdgeUse& u = uses[i];
            if (!(*chained_)[i] && u.vertices && !returns_to_start(u) &&
                u.vertices->second == vertex) {
                return true;
            }
        }
        return false;
    }
    void take(const EdgeUse&) const {}

private:
    const std::vector<EdgeUse>* uses_ = nullptr;
    const std::vector<std::uint8_t>* chained_ = nullptr;
};

// Chain order by shared vertices; among several candidates after a use with a parameter
// curve, the one starting nearest in (u, v) to where it ended. With no candidate the earliest
// unchained use follows. `order` gets the use at each chain position; the uses stay where they
// are, for moving one is dearer than indexing it.
template <typename Starts, typename Ends>
void chain_by(const std::vector<EdgeUse>& uses, Starts& starts, Ends& arrivals,
              std::vector<std::uint8_t>& chained, std::vector<std::size_t>& order) {
    order.clear();
    order.reserve(uses.size());
    std::size_t earliest = 0;  // no use before it is left
    // A plain flag and index: GCC 12 under ThreadSanitizer took an optional here for read
    // uninitialised.
    bool has_previous_end = false;
    std::size_t previous_end = 0;
    std::optional<Uv> previous_uv;
    std::optional<Vec3> previous_at;
    double previous_tolerance = 0.0;
    while (order.size() < uses.size()) {
        while (chained[earliest]) ++earliest;
        std::size_t pick = earliest;
        // The last use left is the only one a choice could give.
        if (has_previous_end && order.size() + 1 < uses.size()) {
            if (const auto candidate =
                    starts.choose(previous_end, previous_uv, previous_at, previous_tolerance,
                                  !arrivals.any_left(previous_end), uses)) {
                pick = *candidate;
            }
        }
        chained[pick] = 1;
        starts.take(pick);
        arrivals.take(uses[pick]);
        order.push_back(pick);
        const EdgeUse& chosen = uses[pick];
        if (chosen.vertices) {
            has_previous_end = true;
            previous_end = chosen.vertices->second;
            previous_at = chosen.at ? std::optional<Vec3>(chosen.at->second) : std::nullopt;
            previous_tolerance = chosen.at_tolerance;
            previous_uv = chosen.on_surface ? std::optional<Uv>(chosen.uv_end) : std::nullopt;
        } else {
            has_previous_end = false;
            previous_uv.reset();
            previous_at.reset();
        }
    }
}

void chain(const std::vector<EdgeUse>& uses, ChainScratch& scratch,
           std::vector<std::size_t>& order) {
    if (uses.size() == 1) {
        order.assign(1, 0);
        return;
    }
    std::vector<std::uint8_t>& chained = scratch.chained;
    chained.assign(uses.size(), 0);
    if (uses.size() <= ScannedStarts::kMaxUses) {
        ScannedStarts starts;
        ScannedArrivals arrivals;
        starts.reset(uses, chained);
        arrivals.reset(uses, chained);
        chain_by(uses, starts, arrivals, chained, order);
        return;
    }
    scratch.starts.reset(uses);
    scratch.arrivals.reset(uses);
    chain_by(uses, scratch.starts, scratch.arrivals, chained, order);
}

// A trim whose own parameter curve is a line, and that line's ends in the direction of the
// edge.
Curve::Line* line_pcurve(WireTrim& trim) {
    if (trim.shared_pcurve != nullptr || !trim.pcurve) return nullptr;
    return std::get_if<Curve::Line>(&trim.pcurve->kind);
}

// Some files run a rim twice round through an edge they mark as collapsed to its vertex: in
// (u, v) the wire goes forward along a line on one edge and straight back over it, and further,
// on the next. The part run twice bounds nothing; kept, it would make one edge in space of two
// that lie over each other. The shorter of the two uses is dropped and the longer starts or ends
// where the shorter began, so the wire runs the line once. Only uses that return to one vertex
// are dropped, so no vertex of the wire changes.
void cancel_doubled_back_lines(const BrepDocument& document, std::vector<EdgeUse>& all,
                               std::vector<WireTrim>& trims, std::vector<std::size_t>& uses) {
    const auto marked = [&](const EdgeUse& u) {
        return u.edge < document.shapes.size() && document.shapes[u.edge].degenerated;
    };
    std::size_t i = 0;
    while (uses.size() >= 3 && i < uses.size()) {
        const std::size_t j = (i + 1) % uses.size();
        EdgeUse& a = all[uses[i]];
        EdgeUse& b = all[uses[j]];
        Curve::Line* la = line_pcurve(trims[uses[i]]);
        Curve::Line* lb = line_pcurve(trims[uses[j]]);
        if (la == nullptr || lb == nullptr || !(marked(a) || marked(b)) || !returns_to_start(a) ||
            !returns_to_start(b) || a.vertices->second != b.vertices->first) {
            ++i;
            continue;
        }
        const Uv a0 = a.uv_start, a1 = a.uv_end, b0 = b.uv_start, b1 = b.uv_end;
        const double reach = std::fmax(std::fmax(std::fabs(a0[0]), std::fabs(a0[1])),
                                       std::fmax(std::fabs(b1[0]), std::fabs(b1[1])));
        const double tol = 1e-9 * (1.0 + reach);
        const double len_a = uv_distance(a0, a1);
        const double len_b = uv_distance(b0, b1);
        // Opposite directions meeting at a1 = b0: on one line, the second running back.
        const auto back = [&] {
            const double dot =
                (a1[0] - a0[0]) * (b1[0] - b0[0]) + (a1[1] - a0[1]) * (b1[1] - b0[1]);
            return dot < (-1.0 + 1e-12) * len_a * len_b;
        };
        if (!(len_a > tol && len_b > tol && uv_distance(a1, b0) <= tol && back())) {
            ++i;
            continue;
        }
        if (len_a < len_b) {
            Vec3& start = b.reversed ? lb->end : lb->start;
            start.x = a0[0];
            start.y = a0[1];
            b.uv_start = a0;
            uses.erase(uses.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (len_b < len_a) {
            Vec3& end = a.reversed ? la->start : la->end;
            end.x = b1[0];
            end.y = b1[1];
            a.uv_end = b1;
            uses.erase(uses.begin() + static_cast<std::ptrdiff_t>(j));
            if (j < i) --i;
        } else {
            ++i;  // equal runs cancel to nothing: left as the file has them
        }
    }
}

// The thread's trim lists kept for reuse, few and short so that little memory waits in them.
struct SpareTrimLists {
    static constexpr std::size_t kLists = 16;
    static constexpr std::size_t kTrims = 16;  // room of each
    std::vector<std::vector<WireTrim>> lists;
};

SpareTrimLists& spare_trim_lists() {
    thread_local SpareTrimLists spare;
    return spare;
}

}  // namespace

void keep_trim_list(std::vector<WireTrim>&& trims) {
    SpareTrimLists& spare = spare_trim_lists();
    if (trims.capacity() == 0 || trims.capacity() > SpareTrimLists::kTrims ||
        spare.lists.size() >= SpareTrimLists::kLists) {
        return;
    }
    if (spare.lists.capacity() == 0) spare.lists.reserve(SpareTrimLists::kLists);
    trims.clear();
    spare.lists.push_back(std::move(trims));
}

void free_kept_trim_lists() {
    std::vector<std::vector<WireTrim>>().swap(spare_trim_lists().lists);
}

PcurveTable::PcurveTable(const std::vector<CurveRecord>& records, std::vector<CurveRecord>* movable)
    : records_(records), movable_(movable) {}

const Curve* PcurveTable::borrow(std::size_t record) {
    if (record >= records_.size()) return nullptr;
    if (slots_.empty()) {
        // Room for every B-spline record at once: the trims hold on to the curves' addresses.
        std::size_t splines = 0;
        for (const CurveRecord& r : records_)
            if (std::holds_alternative<CurveRecord::Nurbs>(r.kind)) ++splines;
        curves_.reserve(splines);
        uses_.reserve(splines);
        slots_.assign(records_.size(), kNoSlot);
    }
    // Only B-splines are lent: the slots of the other records stay empty.
    const auto* n = std::get_if<CurveRecord::Nurbs>(&records_[record].kind);
    if (n == nullptr) return nullptr;
    if (slots_[record] == kRefused) return nullptr;
    if (slots_[record] != kNoSlot) return &curves_[slots_[record]];
    if (n->curve.degree > kMaxNurbsDegree) return nullptr;
    if (n->periodic) {
        // Two faces often carry the same periodic curve in records of their own: one bit for
        // bit the last one unrolled shares its curve.
        if (last_periodic_ != kNoSlot &&
            nurbs_curve_same_bits(std::get<CurveRecord::Nurbs>(records_[last_periodic_].kind).curve,
                            n->curve)) {
            slots_[record] = slots_[last_periodic_];
            return &curves_[slots_[record]];
        }
        // Unrolled once for all its uses. One that does not unroll is left to each use, which
        // names it among the skipped geometry.
        auto open = unroll_periodic_curve(n->curve);
        if (!open) {
            slots_[record] = kRefused;
            return nullptr;
        }
        slots_[record] = curves_.size();
        last_periodic_ = record;
        curves_.push_back(Curve{Curve::Nurbs{std::move(*open)}});
        uses_.push_back(0);
        return &curves_.back();
    }
    if (!nurbs_curve_is_valid(n->curve)) return nullptr;
    slots_[record] = curves_.size();
    // Made in its place in the list, not moved there.
    Curve::Nurbs& made = curves_.emplace_back().kind.emplace<Curve::Nurbs>();
    if (movable_ != nullptr)
        made.curve = std::move(std::get<CurveRecord::Nurbs>((*movable_)[record].kind).curve);
    else
        made.curve = n->curve;
    uses_.push_back(0);
    return &curves_.back();
}

const CurveRecord& PcurveTable::record(std::size_t record,
                                       std::optional<CurveRecord>& scratch) const {
    // A periodic record is never taken: its curve is the unrolled one.
    if (movable_ == nullptr || record >= slots_.size() || slots_[record] == kNoSlot ||
        slots_[record] == kRefused || std::get<CurveRecord::Nurbs>(records_[record].kind).periodic)
        return records_[record];
    const Curve& taken = curves_[slots_[record]];
    return scratch.emplace(
        CurveRecord{CurveRecord::Nurbs{std::get<Curve::Nurbs>(taken.kind).curve, false}});
}

Curve PcurveTable::hand_out(std::size_t record) {
    const std::size_t slot = slots_[record];
    if (--uses_[slot] == 0) return std::move(curves_[slot]);
    return curves_[slot];
}

bool placements_within_tolerance(const Transform& a, const Transform& b) {
    // Equal finite numbers are within the tolerance (an infinite one is not, its difference
    // being NaN). A finite sum has no infinity or NaN among its terms.
    if (a == b && std::isfinite(a.x.x + a.x.y + a.x.z + a.y.x + a.y.y + a.y.z + a.z.x + a.z.y +
                                a.z.z + a.origin.x + a.origin.y + a.origin.z))
        return true;
    const double scale = 1.0 + std::fmax(length(a.origin), length(b.origin));
    return length(a.origin - b.origin) <= 1e-9 * scale && length(a.x - b.x) <= 1e-9 &&
           length(a.y - b.y) <= 1e-9 && length(a.z - b.z) <= 1e-9;
}

bool is_identity_transform(const Transform& t) {
    return length(t.origin) < 1e-12 && length(t.x - Vec3{1, 0, 0}) < 1e-12 &&
           length(t.y - Vec3{0, 1, 0}) < 1e-12 && length(t.z - Vec3{0, 0, 1}) < 1e-12;
}

std::optional<WireLoop> convert_wire(const BrepDocument& document, NameList& skipped,
                                     const FaceContext& face, std::size_t wire, bool wire_reversed,
                                     const Transform& placement, bool outer) {
    if (wire >= document.shapes.size()) return std::nullopt;
    // Most wires are placed by the identity's own numbers, which compose exactly.
    static constexpr Transform kIdentity{};
    const bool placement_identity = std::memcmp(&placement, &kIdentity, sizeof(Transform)) == 0;
    const bool placement_exact = placement_identity || composes_exactly(placement);
    ChainScratch& scratch = chain_scratch();
    std::vector<EdgeUse>& uses = scratch.uses;
    uses.clear();
    const auto children = document.shapes[wire].children;
    WireLoop loop;
    loop.kind = outer ? LoopKind::Outer : LoopKind::Inner;
    if (SpareTrimLists& spare = spare_trim_lists(); !spare.lists.empty()) {
        loop.trims = std::move(spare.lists.back());
        spare.lists.pop_back();
    }
    // The trims in the wire's order, each with its use for the chaining at the same index.
    loop.trims.reserve(std::min(children.size(), kMaxWireEdgeUses));
    uses.reserve(loop.trims.capacity());
    std::size_t edge_refs = 0;
    const std::vector<std::uint8_t>& repeated = repeated_uses(children, scratch);
    for (std::size_t k = 0; k < children.size(); ++k) {
        const ShapeRef& ref = children[k];
        if (ref.shape >= document.shapes.size()) continue;
        const BrepShape& edge = document.shapes[ref.shape];
        if (edge.kind != ShapeKind::Edge) continue;
        if (repeated[k] != 0) {
            push_name_once(skipped, "uses of one edge past its second in one wire");
            continue;
        }
        if (++edge_refs > kMaxWireEdgeUses) {
            push_name_once(skipped, "edge uses past the budget of one wire");
            break;
        }
        const bool reversed = wire_reversed != (ref.orientation == Orientation::Reversed);
        const bool edge_exact = placement_exact && !names_location(document, ref.location);
        const bool edge_identity = placement_identity && !names_location(document, ref.location);
        EdgeUse& use = uses.emplace_back();
        WireTrim& trim = loop.trims.emplace_back();
        trim.edge_placement =
            place_by_reference(document, placement, placement_exact, ref.location);
        const Transform& edge_placement = trim.edge_placement;
        use.vertices = edge_vertices(document, edge, reversed);
        use.edge = ref.shape;
        use.reversed = reversed;
        trim.edge = ref.shape;
        trim.use_reversed = reversed;
        trim.reversed = reversed != face.mirrored;
        trim.placements_exact = edge_exact;
        trim.ends = edge_vertex_points(document, edge, edge_placement, edge_exact, edge_identity,
                                       trim.ends_tolerance, trim.end_vertices, trim.end_placements,
                                       trim.placements_exact);
        use.at_tolerance = trim.ends_tolerance;
        use.at = trim.ends;
        if (use.at && reversed) std::swap(use.at->first, use.at->second);
        const bool converted =
            [&] {
                if (const auto* rep =
                        curve_on_surface(document, edge, face, edge_placement, edge_exact,
                                         edge_identity)) {
                    return on_surface_source(trim, use, document, skipped, face, edge, *rep,
                                             reversed, edge_placement);
                }
                return in_space_source(trim, document, skipped, edge, edge_placement, edge_exact);
            }();
        if (!converted) {
            uses.pop_back();
            loop.trims.pop_back();
            continue;
        }
        collapse_marked_edge(trim, face, edge);
    }
    if (uses.empty()) return std::nullopt;
    // A wire of internal (or external) edges only bounds nothing: it is a cut inside the face.
    const bool cut = std::all_of(children.begin(), children.end(), [&](const ShapeRef& ref) {
        return ref.shape >= document.shapes.size() ||
               document.shapes[ref.shape].kind != ShapeKind::Edge ||
               ref.orientation == Orientation::Internal || ref.orientation == Orientation::External;
    });
    if (cut) loop.kind = LoopKind::Slit;

    std::vector<std::size_t>& order = scratch.order;
    chain(uses, scratch, order);
    cancel_doubled_back_lines(document, uses, loop.trims, order);
    // A mirrored surface runs its parameters the other way round: so does the chain.
    if (face.mirrored) std::reverse(order.begin(), order.end());
    if (order.size() != loop.trims.size()) {
        // Uses dropped from the chain: the trims left take a list of their own, in chain order.
        std::vector<WireTrim> chained;
        chained.reserve(order.size());
        for (const std::size_t at : order) chained.push_back(std::move(loop.trims[at]));
        loop.trims = std::move(chained);
        for (std::size_t i = 0; i < loop.trims.size(); ++i)
            loop.trims[i].next = static_cast<std::uint32_t>(i + 1);
        loop.first = 0;
    } else {
        // The trims stay where they are, linked in chain order.
        loop.first = static_cast<std::uint32_t>(order.front());
        for (std::size_t i = 0; i + 1 < order.size(); ++i)
            loop.trims[order[i]].next = static_cast<std::uint32_t>(order[i + 1]);
        loop.trims[order.back()].next = loop.first;
        // Room reserved for children that gave no trim is not kept with the face.
        if (loop.trims.capacity() > 2 * loop.trims.size() + 8) loop.trims.shrink_to_fit();
    }
    // What a wire far longer than most leaves behind is not held on to by the thread.
    uses.clear();
    if (uses.capacity() > 1024) std::vector<EdgeUse>().swap(uses);
    return loop;
}

}  // namespace quillmont::brep_file
