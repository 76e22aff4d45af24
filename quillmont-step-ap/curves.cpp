/*
 * Reads curve, edge, composite-segment and oriented-face entities from the arena and turns them
 * into Curve values, point lists and face references. Curve conversion recurses through trimmed
 * and surface curves and carries a depth, so circular references end in an error. Edge conversion
 * adds the two vertices to such a curve and flattens it in the direction the oriented edge asks
 * for; composite segments flatten by trim parameters, trim points or the curve's domain. Circle
 * and ellipse ranges are held in radians, so angle_factor has to reach the steps that read trims.
 * Edges used twice are shared through a cache the caller owns.
 */
#include "quillmont-step-ap/curves.hpp"

#include <cmath>

#include "quillmont-step-ap/bspline.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step-resources/units.hpp"
#include "quillmont/flatten.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::step {

namespace {

// Period of the circle and ellipse parameter, in radians; an untrimmed circle or ellipse runs from
// 0 to this value.
constexpr double kFullTurn = 6.283185307179586;

using CurveResult = tl::expected<Curve, StepGeometryError>;

CurveResult missing(std::string_view label) {
    return tl::unexpected(StepGeometryError::missing(label));
}

// Looks at the outermost kind only: a Trimmed around a circle is not a closed conic here, so a
// caller holding a wrapped curve has to unwrap it first, as segment_trim_parameters does with
// curve_basis.
bool is_closed_conic(const Curve& c) {
    return std::holds_alternative<Curve::Circle>(c.kind) ||
           std::holds_alternative<Curve::Ellipse>(c.kind);
}

// Angles from trim_1 to trim_2 on a closed conic, the way the trimmed curve runs: increasing
// with the sense agreement (through the seam when trim_2 lies below trim_1), decreasing
// against it. Equal trims give the whole turn.
std::pair<double, double> closed_conic_run(double a, double b, bool same_sense) {
    // fmod on an infinity gives NaN, so non-finite trims go back as they came.
    if (!std::isfinite(a) || !std::isfinite(b)) return {a, b};
    if (same_sense) {
        // fmod keeps the sign of b - a, so e lands less than a turn to either side of a, and the
        // next line lifts it into (a, a + turn]. Trims 5 and 1 give e = 1, which is below 5, so
        // the run is 5 to 7.283, across the seam.
        double e = a + std::fmod(b - a, kFullTurn);
        if (e <= a) e += kFullTurn;
        return {a, e};
    }
    // Mirror case, with e in [a - turn, a). Trims 1 and 5 against the sense give e = 5, which is
    // not below 1, so the run goes from 1 down to -1.283.
    double e = a - std::fmod(a - b, kFullTurn);
    if (e >= a) e -= kFullTurn;
    return {a, e};
}

// Declared ahead because convert_nested and convert_curve call each other.
CurveResult convert_curve(const EntityArena& arena, EntityRef curve, double angle_factor,
                          std::uint32_t depth);

// Follows one reference to an inner curve, one level deeper. An absent reference and a chain that
// reaches kCurveNestingLimit report the same label, so the label alone does not tell which
// happened. The depth check is also what stops a curve that refers back to itself.
CurveResult convert_nested(const EntityArena& arena, EntityRef owner, std::string_view attribute,
                           std::string_view label, double angle_factor, std::uint32_t depth) {
    const auto inner = instance_attr_ref(owner, attribute);
    if (!inner || depth + 1 >= kCurveNestingLimit) return missing(label);
    return convert_curve(arena, *inner, angle_factor, depth + 1);
}

// Fills frame on success; the empty Curve returned then only signals that no error occurred and
// must not be used as the conic.
CurveResult conic_frame_or(EntityRef conic, Frame& frame) {
    auto f = read_conic_frame(conic);
    if (!f) return tl::unexpected(f.error());
    frame = *f;
    return Curve{};
}

// Accepts finite values above zero only, so zero, negative, NaN and infinite lengths are treated
// like an absent attribute.
std::optional<double> positive_number(EntityRef e, std::string_view name) {
    const auto v = instance_attr_number(e, name);
    if (!v || !std::isfinite(*v) || !(*v > 0.0)) return std::nullopt;
    return v;
}

CurveResult convert_curve(const EntityArena& arena, EntityRef curve, double angle_factor,
                          std::uint32_t depth) {
    if (is_complex(curve)) {
        // A complex record is tried as a spline first. An error or an invalid knot vector here is
        // dropped rather than returned, because the record may still be a surface curve; if
        // neither reading works, the result is Unsupported and not an error.
        auto nurbs = convert_bspline_curve(arena, curve);
        if (nurbs && nurbs_curve_is_valid(*nurbs)) return Curve{Curve::Nurbs{std::move(*nurbs)}};
        // A surface curve written with its supertypes spelled out (bounded, curve, ...) is
        // still its 3d curve; left unread, a face bounded by it would lose its whole boundary.
        for (const InstancePart& part : instance_parts(curve)) {
            if (part.type_name == "SURFACE_CURVE" || part.type_name == "SEAM_CURVE" ||
                part.type_name == "INTERSECTION_CURVE") {
                auto inner =
                    convert_nested(arena, curve, "curve_3d", "complex curve", angle_factor, depth);
                if (inner) return inner;
                break;
            }
        }
        return Curve{Curve::Unsupported{"complex curve"}};
    }
    const std::string_view type = entity_type_name(curve);
    if (type == "LINE") {
        const auto pnt = instance_attr_ref(curve, "pnt");
        const auto p = pnt ? read_vec3_attr(*pnt, "coordinates") : std::nullopt;
        if (!p) return missing("line point");
        const auto vector = instance_attr_ref(curve, "dir");
        if (!vector) return missing("line vector");
        const auto orientation = instance_attr_ref(*vector, "orientation");
        const auto d = orientation ? read_direction_attr(*orientation) : std::nullopt;
        if (!d) return missing("line dir");
        // The line is stored as two points, the second one vector length away. Point (1, 0, 0)
        // with direction (0, 0, 1) and magnitude 5 gives (1, 0, 0) and (1, 0, 5); without a
        // magnitude the length is 1.
        const double m = instance_attr_number(*vector, "magnitude").value_or(1.0);
        return Curve{Curve::Line{*p, *p + *d * m}};
    }
    if (type == "CIRCLE" || type == "ELLIPSE" || type == "PARABOLA" || type == "HYPERBOLA") {
        Frame frame;
        if (auto f = conic_frame_or(curve, frame); !f) return f;
        if (type == "CIRCLE") {
            const auto r = instance_attr_number(curve, "radius");
            if (!r) return missing("circle radius");
            return Curve{Curve::Circle{*r, 0.0, kFullTurn, frame}};
        }
        if (type == "ELLIPSE") {
            const auto a = instance_attr_number(curve, "semi_axis_1");
            if (!a) return missing("ellipse axis 1");
            const auto b = instance_attr_number(curve, "semi_axis_2");
            if (!b) return missing("ellipse axis 2");
            return Curve{Curve::Ellipse{*a, *b, 0.0, kFullTurn, frame}};
        }
        if (type == "PARABOLA") {
            const auto f = positive_number(curve, "focal_dist");
            if (!f) return missing("parabola focal distance");
            // The range -1 to 1 is provisional, since the curve itself is endless. Two numeric
            // trims replace it in apply_conic_trims, and an edge replaces it in
            // convert_edge_element with the parameters of its vertices. The hyperbola below works
            // the same way.
            return Curve{Curve::Parabola{*f, -1.0, 1.0, frame}};
        }
        const auto a = positive_number(curve, "semi_axis");
        if (!a) return missing("hyperbola semi axis");
        const auto b = positive_number(curve, "semi_imag_axis");
        if (!b) return missing("hyperbola semi imaginary axis");
        return Curve{Curve::Hyperbola{*a, *b, -1.0, 1.0, frame}};
    }
    if (type == "TRIMMED_CURVE") {
        auto basis =
            convert_nested(arena, curve, "basis_curve", "trimmed basis curve", angle_factor, depth);
        if (!basis) return basis;
        // The direction of travel lives in this flag, while a closed basis conic inside always
        // gets an increasing range. Both come from sense_agreement, so a change to one has to be
        // matched in the other.
        const std::uint8_t same = attr_is_false(curve, "sense_agreement") ? 0 : 1;
        return Curve{Curve::Trimmed{
            same, CurveBox(apply_conic_trims(std::move(*basis), curve, angle_factor))}};
    }
    if (type == "SURFACE_CURVE" || type == "SEAM_CURVE" || type == "INTERSECTION_CURVE") {
        return convert_nested(arena, curve, "curve_3d", "surface curve has no 3d curve",
                              angle_factor, depth);
    }
    if (type == "B_SPLINE_CURVE_WITH_KNOTS" || type == "RATIONAL_B_SPLINE_CURVE" ||
        type == "UNIFORM_CURVE" || type == "QUASI_UNIFORM_CURVE" || type == "BEZIER_CURVE") {
        auto nurbs = convert_bspline_curve(arena, curve);
        if (!nurbs) return tl::unexpected(nurbs.error());
        // Simple records are held to the same rule as complex ones: nothing downstream may
        // index a knot vector that does not fit the poles and the degree.
        if (!nurbs_curve_is_valid(*nurbs)) return missing("spline knots");
        return Curve{Curve::Nurbs{std::move(*nurbs)}};
    }
    // Unsupported counts as a successful conversion: an edge on such a curve still gets its
    // vertices and a Curve, whereas an error would fail the whole edge.
    if (type == "PCURVE") return Curve{Curve::Unsupported{"PCURVE"}};
    if (type == "POLYLINE") return Curve{Curve::Unsupported{"POLYLINE"}};
    if (type == "COMPOSITE_CURVE") return Curve{Curve::Unsupported{"COMPOSITE_CURVE"}};
    return Curve{Curve::Unsupported{"other curve"}};
}

}  // namespace

tl::expected<Frame, StepGeometryError> read_conic_frame(EntityRef conic) {
    const auto position = instance_attr_ref(conic, "position");
    if (!position) return tl::unexpected(StepGeometryError::missing("conic position"));
    const auto frame = read_axis_placement(*position);
    if (!frame) return tl::unexpected(StepGeometryError::missing("conic frame"));
    return *frame;
}

// Takes the first PARAMETER_VALUE in the trim list that holds a number and passes over other
// entries, such as point references. A bare number does not count here, unlike in
// read_parameter_value.
std::optional<double> read_trim_parameter(EntityRef trimmed, std::string_view name) {
    const StepValue v = instance_attr(trimmed, name);
    if (!v.is(StepValue::List)) return std::nullopt;
    const EntityArena& arena = *trimmed.arena;
    for (const StepValue& e : arena_values(arena, v.range())) {
        if (!e.is(StepValue::Typed) || arena.type_names[e.type_id()] != "PARAMETER_VALUE") continue;
        const auto inner = arena_values(arena, e.range());
        if (inner.empty()) continue;
        if (inner[0].is(StepValue::Integer)) return static_cast<double>(inner[0].integer_value());
        if (inner[0].is(StepValue::Real)) return inner[0].real_value();
    }
    return std::nullopt;
}

// Needs both trims as parameters; with one or none the basis keeps its range. Lines, splines and
// already trimmed curves also come back unchanged, because only the four conic kinds have their t0
// and t1 written.
Curve apply_conic_trims(Curve basis, EntityRef trimmed, double angle_factor) {
    auto t1 = read_trim_parameter(trimmed, "trim_1");
    auto t2 = read_trim_parameter(trimmed, "trim_2");
    if (!t1 || !t2) return basis;
    const bool closed = is_closed_conic(basis);
    // Only circle and ellipse parameters are angles. With degrees, a trim of 90 times 0.0174533
    // becomes 1.5708; parabola and hyperbola parameters are not scaled. A factor of 1 skips the
    // multiplication.
    if (closed && std::fabs(angle_factor - 1.0) >= 1e-12) {
        *t1 *= angle_factor;
        *t2 *= angle_factor;
    }
    // A closed conic keeps the arc the trimmed curve covers as an increasing range; which
    // way it is walked is the wrapper's sense.
    std::pair<double, double> range{*t1, *t2};
    if (closed) {
        const bool same = !attr_is_false(trimmed, "sense_agreement");
        const auto run = closed_conic_run(*t1, *t2, same);
        // A run against the sense comes back decreasing and is swapped here: trims 1 and 5 give
        // the run 1 to -1.283, stored as -1.283 to 1. Open conics skip this block and keep their
        // trims in file order.
        range = same ? run : std::pair{run.second, run.first};
    }
    std::visit(
        [&](auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Curve::Circle> || std::is_same_v<T, Curve::Ellipse> ||
                          std::is_same_v<T, Curve::Parabola> ||
                          std::is_same_v<T, Curve::Hyperbola>) {
                c.t0 = range.first;
                c.t1 = range.second;
            }
        },
        basis.kind);
    return basis;
}

Curve apply_conic_trims(Curve basis, EntityRef trimmed, const EntityArena& arena) {
    return apply_conic_trims(std::move(basis), trimmed, file_plane_angle_factor(arena));
}

// Entry point of the recursion, so the nesting count starts at 0 for each curve asked for.
tl::expected<Curve, StepGeometryError> convert_step_curve(const EntityArena& arena, EntityRef curve,
                                                          double angle_factor) {
    return convert_curve(arena, curve, angle_factor, 0);
}

tl::expected<Curve, StepGeometryError> convert_step_curve(const EntityArena& arena,
                                                          EntityRef curve) {
    return convert_curve(arena, curve, file_plane_angle_factor(arena), 0);
}

// ---- edges, segments, oriented faces and trims ----

namespace {

// Converts the edge as its own record describes it, without regard to the oriented edge that uses
// it, so both uses can share the result. Both vertices are required even when a curve is present.
tl::expected<ConvertedEdge, StepGeometryError> convert_edge_element(const EntityArena& arena,
                                                                    EntityRef element,
                                                                    double angle_factor) {
    const auto vertex_point = [](EntityRef owner, std::string_view name) -> std::optional<Vec3> {
        const auto vertex = instance_attr_ref(owner, name);
        const auto geometry = vertex ? instance_attr_ref(*vertex, "vertex_geometry") : std::nullopt;
        return geometry ? read_vec3_attr(*geometry, "coordinates") : std::nullopt;
    };
    const auto start = vertex_point(element, "edge_start");
    const auto end = vertex_point(element, "edge_end");
    if (!start || !end) return tl::unexpected(StepGeometryError::missing("edge vertex"));
    ConvertedEdge out;
    out.start = *start;
    out.end = *end;
    out.same_sense = !attr_is_false(element, "same_sense");
    const auto geometry = instance_attr_ref(element, "edge_geometry");
    // An edge without geometry is valid: out.curve stays empty and oriented_points then joins the
    // vertices with a straight segment.
    if (!geometry) return out;
    auto curve = convert_step_curve(arena, *geometry, angle_factor);
    if (!curve) return tl::unexpected(curve.error());
    // An open conic runs between the vertices (either way round: the range is the same).
    std::visit(
        [&](auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Curve::Parabola> ||
                          std::is_same_v<T, Curve::Hyperbola>) {
                // Both parameters are computed before either bound is written, because c is part
                // of *curve. If one cannot be found, or the two are equal, the provisional range
                // stays. A conic inside a Trimmed is not reached, so it keeps the range its trims
                // gave it.
                const auto a = conic_param_of_point(*curve, out.start);
                const auto b = conic_param_of_point(*curve, out.end);
                if (a && b && std::isfinite(*a) && std::isfinite(*b) && *a != *b) {
                    c.t0 = std::fmin(*a, *b);
                    c.t1 = std::fmax(*a, *b);
                }
            }
        },
        curve->kind);
    // Moved only now, since the visit above still reads *curve.
    out.curve = std::move(*curve);
    return out;
}

// The edge's points from the vertex the oriented edge starts at; the curve stays with the edge.
std::vector<Vec3> oriented_points(ConvertedEdge& edge, bool orientation) {
    const Vec3& first = orientation ? edge.start : edge.end;
    const Vec3& second = orientation ? edge.end : edge.start;
    if (!edge.curve) return {first, second};
    // True when orientation and same_sense agree. An edge used backwards whose curve also runs
    // against it is walked forward along the curve: false != !false is true.
    const bool forward = orientation != !edge.same_sense;
    return flatten_curve(*edge.curve, first, second, forward, edge.ends);
}

}  // namespace

tl::expected<EdgePolyline, StepGeometryError> convert_oriented_edge(const EntityArena& arena,
                                                                    EntityRef edge,
                                                                    double angle_factor) {
    const auto element = instance_attr_ref(edge, "edge_element");
    if (!element) return tl::unexpected(StepGeometryError::missing("oriented edge has no element"));
    auto converted = convert_edge_element(arena, *element, angle_factor);
    if (!converted) return tl::unexpected(converted.error());
    // The points must be made before the curve is moved out in the next statement, since
    // flattening reads it.
    std::vector<Vec3> points = oriented_points(*converted, !attr_is_false(edge, "orientation"));
    return EdgePolyline{std::move(points), std::move(converted->curve)};
}

// Same result as the uncached overload, but the first use of an edge element leaves its conversion
// in the cache for the second, typically the neighbouring face. Points are made anew for each use
// because they depend on the orientation; only the converted edge is shared.
tl::expected<EdgePolyline, StepGeometryError> convert_oriented_edge(const EntityArena& arena,
                                                                    EntityRef edge,
                                                                    double angle_factor,
                                                                    EdgeCurveCache& cache) {
    const auto element = instance_attr_ref(edge, "edge_element");
    if (!element) return tl::unexpected(StepGeometryError::missing("oriented edge has no element"));
    const bool orientation = !attr_is_false(edge, "orientation");
    // The key is the edge element and not the oriented edge, as two oriented edges refer to one
    // element. An entry made with a different angle_factor is not used, because its trims were
    // scaled differently.
    const auto it = cache.edges.find(element->index);
    if (it != cache.edges.end() && it->second.angle_factor == angle_factor) {
        // The edge's second use: it takes the curve, and a third use converts afresh.
        auto taken = std::move(it->second.edge);
        cache.edges.erase(it);
        if (!taken) return tl::unexpected(taken.error());
        std::vector<Vec3> points = oriented_points(*taken, orientation);
        return EdgePolyline{std::move(points), std::move(taken->curve)};
    }
    auto converted = convert_edge_element(arena, *element, angle_factor);
    if (!converted) {
        // Failures are cached as well, so the second use gets the same error without converting
        // again. The iterator from the lookup is still good because the conversion never touches
        // the cache. An entry under another angle_factor is left in place, and this result is then
        // not stored.
        if (it == cache.edges.end())
            cache.edges.emplace(element->index, EdgeCurveCache::Entry{angle_factor, converted});
        return tl::unexpected(converted.error());
    }
    std::vector<Vec3> points = oriented_points(*converted, orientation);
    // The curve is copied here, not moved, because the converted edge goes into the cache below
    // with its curve intact.
    EdgePolyline out{std::move(points), converted->curve};
    if (it == cache.edges.end())
        cache.edges.emplace(element->index,
                            EdgeCurveCache::Entry{angle_factor, std::move(converted)});
    return out;
}

tl::expected<EdgePolyline, StepGeometryError> convert_oriented_edge(const EntityArena& arena,
                                                                    EntityRef edge) {
    return convert_oriented_edge(arena, edge, file_plane_angle_factor(arena));
}

// Segments that cannot be read or converted are skipped without an error, so the result can be
// shorter than the list and its indices need not match the segment numbers.
std::vector<EdgePolyline> convert_composite_segments(const EntityArena& arena, EntityRef composite,
                                                     double angle_factor) {
    std::vector<EdgePolyline> out;
    const StepValue segments = instance_attr(composite, "segments");
    if (!segments.is(StepValue::List)) return out;
    for (const StepValue& v : arena_values(arena, segments.range())) {
        const auto segment = value_ref(composite, v);
        if (!segment) continue;
        const auto parent = instance_attr_ref(*segment, "parent_curve");
        if (!parent) continue;
        auto curve = convert_step_curve(arena, *parent, angle_factor);
        if (!curve) continue;
        std::vector<Vec3> points;
        // Numeric trims come first, then trim points, then the whole domain. A parent whose trims
        // are not both numbers falls to the points, and one that find_trimmed_curve does not reach
        // falls through to the domain.
        if (const auto range = segment_trim_parameters(arena, *parent, *curve, angle_factor)) {
            points = curve_polyline(*curve, range->first, range->second);
        } else if (const auto ends = trim_points(arena, *parent)) {
            points = flatten_curve(*curve, ends->first, ends->second, true);
        } else {
            const auto [t0, t1] = curve_domain(*curve);
            points = curve_polyline(*curve, t0, t1);
        }
        if (points.size() < 2) continue;
        // Only the points are turned round; the curve stored beside them keeps its own direction.
        if (attr_is_false(*segment, "same_sense")) std::reverse(points.begin(), points.end());
        out.push_back({std::move(points), std::move(*curve)});
    }
    return out;
}

std::vector<EdgePolyline> convert_composite_segments(const EntityArena& arena,
                                                     EntityRef composite) {
    return convert_composite_segments(arena, composite, file_plane_angle_factor(arena));
}

// Strips nested ORIENTED_FACE wrappers and combines their flags: each false orientation flips the
// result, so two of them cancel out.
std::optional<OrientedFace> resolve_oriented_face(const EntityArena& arena, std::uint64_t id) {
    auto face = arena_resolve_id(arena, id);
    if (!face) return std::nullopt;
    bool reversed = false;
    for (int step = 0; entity_type_name(*face) == "ORIENTED_FACE"; ++step) {
        // Seven wrappers are unwrapped; an eighth gives nothing, which also ends a wrapper that
        // refers to itself.
        if (step == 7) return std::nullopt;
        if (attr_is_false(*face, "orientation")) reversed = !reversed;
        face = instance_attr_ref(*face, "face_element");
        if (!face) return std::nullopt;
    }
    return OrientedFace{*face, reversed};
}

// Walks through surface curves to the first trimmed curve and returns it without looking into its
// basis, so with nested trims the outermost one counts. Any other type on the way, or too deep a
// chain, gives nothing.
std::optional<EntityRef> find_trimmed_curve(EntityRef entity) {
    const auto surface_curve = [](std::string_view type) {
        return same_name_ignoring_case(type, "surface_curve") ||
               same_name_ignoring_case(type, "seam_curve") ||
               same_name_ignoring_case(type, "intersection_curve");
    };
    for (std::uint32_t depth = 0; depth < kCurveNestingLimit; ++depth) {
        const std::string_view type = entity_type_name(entity);
        if (same_name_ignoring_case(type, "trimmed_curve")) return entity;
        // A surface curve may be written with its supertypes spelled out as a complex instance.
        bool through = surface_curve(type);
        if (!through && is_complex(entity)) {
            for (const InstancePart& part : instance_parts(entity))
                through |= surface_curve(part.type_name);
        }
        if (!through) return std::nullopt;
        const auto next = instance_attr_ref(entity, "curve_3d");
        if (!next) return std::nullopt;
        entity = *next;
    }
    return std::nullopt;
}

// Accepts a bare number, a PARAMETER_VALUE or a list of entries. In a list the first entry that
// yields a number wins, so a point reference followed by PARAMETER_VALUE(1.5) gives 1.5.
std::optional<double> read_parameter_value(EntityRef entity, std::string_view name) {
    const EntityArena& arena = *entity.arena;
    const auto number_of = [&](const StepValue& v) -> std::optional<double> {
        if (v.is(StepValue::Integer)) return static_cast<double>(v.integer_value());
        if (v.is(StepValue::Real)) return v.real_value();
        if (v.is(StepValue::Typed) && arena.type_names[v.type_id()] == "PARAMETER_VALUE") {
            const auto inner = arena_values(arena, v.range());
            if (!inner.empty() && inner[0].is(StepValue::Integer))
                return static_cast<double>(inner[0].integer_value());
            if (!inner.empty() && inner[0].is(StepValue::Real)) return inner[0].real_value();
        }
        return std::nullopt;
    };
    const StepValue v = instance_attr(entity, name);
    if (v.is(StepValue::List)) {
        for (const StepValue& e : arena_values(arena, v.range())) {
            if (const auto n = number_of(e)) return n;
        }
        return std::nullopt;
    }
    return number_of(v);
}

std::optional<std::pair<double, double>> segment_trim_parameters(const EntityArena&,
                                                                 EntityRef curve,
                                                                 const Curve& converted,
                                                                 double angle_factor) {
    // The converted curve is usually still wrapped in Trimmed, so the basis decides whether the
    // trims are angles that need scaling.
    const bool closed = is_closed_conic(curve_basis(converted));
    const double factor = closed ? angle_factor : 1.0;
    const auto t = find_trimmed_curve(curve);
    if (!t) return std::nullopt;
    const auto a = read_parameter_value(*t, "trim_1");
    const auto b = read_parameter_value(*t, "trim_2");
    if (!a || !b) return std::nullopt;
    const bool same = !attr_is_false(*t, "sense_agreement");
    // Unlike the range apply_conic_trims stores, this pair is in walking order and decreases
    // against the sense. In degrees, trims 270 and 90 with the sense become 4.712 and 1.571, and
    // the run is 4.712 to 7.854.
    if (closed) return closed_conic_run(*a * factor, *b * factor, same);
    // On an open basis nothing wraps round, so the trims only change places: 2 and 7 against the
    // sense return as 7 and 2.
    if (!same) return std::pair{*b * factor, *a * factor};
    return std::pair{*a * factor, *b * factor};
}

// Fallback for trims given as points. Entries that are not references, or whose target has no
// coordinates, are passed over, and both ends must be found for a result.
std::optional<std::pair<Vec3, Vec3>> trim_points(const EntityArena& arena, EntityRef curve) {
    const auto t = find_trimmed_curve(curve);
    if (!t) return std::nullopt;
    const auto point_of = [&](std::string_view name) -> std::optional<Vec3> {
        for (const StepValue& e : attr_list(*t, name)) {
            const auto ref = value_ref(*t, e);
            if (!ref) continue;
            if (const auto p = read_vec3_attr(*ref, "coordinates")) return p;
        }
        return std::nullopt;
    };
    (void)arena;
    const auto p1 = point_of("trim_1");
    const auto p2 = point_of("trim_2");
    if (!p1 || !p2) return std::nullopt;
    return std::pair{*p1, *p2};
}

}  // namespace quillmont::step
