// Points, directions, placements, vectors, vertices and curves.

#include <cmath>

#include "quillmont-step-ap/write/builders.hpp"
#include "quillmont/nurbs/exchange_forms.hpp"

namespace quillmont::step {

namespace {

// Turns points, directions, placements, vectors, vertices and curves into STEP instances and
// returns their ids. step_curve strips trim wrappers and picks an entity by curve kind, and
// step_trimmed_curve adds parameter limits around a conic it returns. Points and directions are
// shared through maps in ctx and vertices through its pool, so repeated geometry can reuse an id;
// this works only while one ctx serves the whole file. Failures travel up as error values.
Part21Value triple(const Vec3& v) {
    return p21_list({p21_real(v.x), p21_real(v.y), p21_real(v.z)});
}

// Follows nested Trimmed wrappers down to the basis curve and ignores the ranges the wrappers
// hold. A wrapper with a null basis is returned itself, and step_curve then reports it as
// Curve::Unsupported. The result refers into the argument and must not outlive it.
const Curve& unwrap(const Curve& curve) {
    const Curve* c = &curve;
    while (const auto* t = std::get_if<Curve::Trimmed>(&c->kind)) {
        if (t->basis.get() == nullptr) break;
        c = t->basis.get();
    }
    return *c;
}

// Returns the id already stored for this triple, or adds the entity and remembers it. The key
// holds no entity name, so points and directions need separate maps: with one map, the point (0,
// 0, 1) and the direction (0, 0, 1) would get the same id.
StepWriteResult<std::uint64_t> shared(StepWriteContext& ctx, TripleMap<std::uint64_t>& map,
                                      const Vec3& v, std::string_view entity,
                                      std::string_view attribute) {
    const BitTriple key = BitTriple::of(v);
    if (auto it = map.find(key); it != map.end()) return it->second;
    Part21Attributes a;
    a.emplace_back("name", p21_string(""));
    a.emplace_back(attribute, triple(v));
    auto id = add_entity(ctx, entity, std::move(a));
    // A failed add leaves no entry, so the map never hands out an id that was not issued.
    if (id) map.emplace(key, *id);
    return id;
}

// A conic's placement keeps the curve's sense: a left-handed frame is written with -z, so the
// reader's y (axis x ref_direction) is the frame's y.
StepWriteResult<std::uint64_t> conic_placement(StepWriteContext& ctx, Frame f) {
    // With x = (1,0,0), y = (0,1,0) and z = (0,0,-1) the product is -1, so z becomes (0,0,1) and
    // the reader's z cross x gives y back. The negated test also takes this branch for zero and
    // NaN.
    if (!(dot(cross(f.x_axis, f.y_axis), f.z_axis) > 0.0)) f.z_axis = f.z_axis * -1.0;
    return step_axis2_placement(ctx, f);
}

Part21Value integer_list(std::span<const std::uint64_t> values) {
    Part21List items;
    items.reserve(values.size());
    for (std::uint64_t v : values) items.push_back(p21_integer(static_cast<std::int64_t>(v)));
    return p21_list(std::move(items));
}

}  // namespace

StepWriteResult<std::uint64_t> step_cartesian_point(StepWriteContext& ctx, const Vec3& p) {
    return shared(ctx, ctx.points, p, "cartesian_point", "coordinates");
}

StepWriteResult<std::uint64_t> step_direction(StepWriteContext& ctx, const Vec3& v) {
    return shared(ctx, ctx.directions, v, "direction", "direction_ratios");
}

// The y axis is not written, because a reader derives it from the other two. A left-handed frame
// would lose its y here, which is why conics go through conic_placement. Placements are not
// shared: two calls with the same frame add two instances.
StepWriteResult<std::uint64_t> step_axis2_placement(StepWriteContext& ctx, const Frame& frame) {
    auto location = step_cartesian_point(ctx, frame.origin);
    if (!location) return location;
    auto axis = step_direction(ctx, frame.z_axis);
    if (!axis) return axis;
    auto ref = step_direction(ctx, frame.x_axis);
    if (!ref) return ref;
    Part21Attributes a;
    a.emplace_back("name", p21_string(""));
    a.emplace_back("location", p21_ref(*location));
    a.emplace_back("axis", p21_ref(*axis));
    a.emplace_back("ref_direction", p21_ref(*ref));
    return add_entity(ctx, "axis2_placement_3d", std::move(a));
}

// Splits a vector into a shared unit direction and a length: (0, 3, 4) becomes direction (0, 0.6,
// 0.8) with magnitude 5.
StepWriteResult<std::uint64_t> step_vector(StepWriteContext& ctx, const Vec3& v) {
    const double len = std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
    // Dividing by a length of zero would put NaN into the direction, so a vanishing vector gets +z
    // instead. The magnitude written below stays the computed length.
    const Vec3 unit = len > 1e-30 ? Vec3{v.x / len, v.y / len, v.z / len} : Vec3{0.0, 0.0, 1.0};
    auto dir = step_direction(ctx, unit);
    if (!dir) return dir;
    Part21Attributes a;
    a.emplace_back("name", p21_string(""));
    a.emplace_back("orientation", p21_ref(*dir));
    a.emplace_back("magnitude", p21_real(len));
    return add_entity(ctx, "vector", std::move(a));
}

// Reuses the vertex the pool finds for this point, or writes a new one. ctx.vertex_ids runs
// parallel to the pool's points, one id per index. An add that fails after the insert leaves the
// ids one short, so a caller must give up on ctx after an error.
StepWriteResult<std::uint64_t> step_vertex_point(StepWriteContext& ctx, const Vec3& p) {
    // The size has to be read before the insert: an index below it means the point was already
    // there. With 4 points in the pool, index 2 is a known vertex and index 4 a new one.
    const std::uint64_t before = ctx.vertex_pool.points.size();
    const std::uint64_t index = vertex_pool_insert(ctx.vertex_pool, p);
    if (index < before) {
        if (index >= ctx.vertex_ids.size())
            return tl::unexpected(StepWriteError{StepWriteError::DanglingIndex{"vertex", index}});
        return ctx.vertex_ids[index];
    }
    auto point = step_cartesian_point(ctx, p);
    if (!point) return point;
    Part21Attributes a;
    a.emplace_back("name", p21_string(""));
    a.emplace_back("vertex_geometry", p21_ref(*point));
    auto id = add_entity(ctx, "vertex_point", std::move(a));
    if (id) ctx.vertex_ids.push_back(*id);
    return id;
}

// STEP stores distinct knots with their counts: 0,0,0,0,1,1,1,1 becomes multiplicities 4,4 and
// values 0,1. The multiplicities come first in the pair, and both halves have the same type, so
// the compiler will not catch a swap.
std::pair<Part21Value, Part21Value> step_knot_attributes(std::span<const double> knots) {
    const KnotRuns runs = knots_with_multiplicities(knots);
    return {integer_list(runs.multiplicities), step_real_list(runs.values)};
}

// A trim is an aggregate in STEP because it may hold a point, a parameter or both. Here it holds
// one parameter, typed so that a reader can tell it from a point.
Part21Value step_parameter_trim(double t) {
    return p21_list({p21_typed("PARAMETER_VALUE", p21_real(t))});
}

// Expects pole, weight and knot counts that agree with the degree; step_curve checks this before
// it calls. Poles go through the shared point map, so a closed curve whose first and last poles
// match lists one id twice.
StepWriteResult<std::uint64_t> step_b_spline_curve(StepWriteContext& ctx, const NurbsCurve& c) {
    std::vector<std::uint64_t> poles;
    poles.reserve(c.poles.size());
    for (const Vec3& p : c.poles) {
        auto id = step_cartesian_point(ctx, p);
        if (!id) return id;
        poles.push_back(*id);
    }
    // Both encodings below use these two lambdas: the plain one puts all attributes in one entity,
    // the rational one spreads them over the parts that declare them.
    auto common = [&](Part21Attributes& a) {
        a.emplace_back("degree", p21_integer(static_cast<std::int64_t>(c.degree)));
        a.emplace_back("control_points_list", step_reference_list(poles));
        a.emplace_back("curve_form", p21_enum("UNSPECIFIED"));
        a.emplace_back("closed_curve", p21_enum("U"));
        a.emplace_back("self_intersect", p21_enum("F"));
    };
    auto knots = [&](Part21Attributes& a) {
        auto [mult, values] = step_knot_attributes(c.knots);
        a.emplace_back("knot_multiplicities", std::move(mult));
        a.emplace_back("knots", std::move(values));
        a.emplace_back("knot_spec", p21_enum("UNSPECIFIED"));
    };
    // One weight other than exactly 1 makes the curve rational, so 1, 0.7071, 1 takes the complex
    // form. An empty weight list counts as non-rational.
    bool rational = false;
    for (double w : c.weights)
        if (!(w == 1.0)) rational = true;
    if (!rational) {
        Part21Attributes a;
        a.emplace_back("name", p21_string(""));
        common(a);
        knots(a);
        return add_entity(ctx, "b_spline_curve_with_knots", std::move(a));
    }
    std::vector<Part21Part> parts;
    // No single entity holds both knots and weights, so the instance names all its supertypes,
    // even those that add no attributes. The order is alphabetical in upper case, where O sorts
    // before the underscore and BOUNDED_CURVE therefore precedes B_SPLINE_CURVE.
    parts.emplace_back("bounded_curve", Part21Attributes{});
    Part21Attributes bs;
    common(bs);
    parts.emplace_back("b_spline_curve", std::move(bs));
    Part21Attributes bk;
    knots(bk);
    parts.emplace_back("b_spline_curve_with_knots", std::move(bk));
    parts.emplace_back("curve", Part21Attributes{});
    parts.emplace_back("geometric_representation_item", Part21Attributes{});
    Part21Attributes rw;
    rw.emplace_back("weights_data", step_real_list(c.weights));
    parts.emplace_back("rational_b_spline_curve", std::move(rw));
    Part21Attributes ri;
    ri.emplace_back("name", p21_string(""));
    parts.emplace_back("representation_item", std::move(ri));
    return add_complex(ctx, std::move(parts));
}

// Writes the untrimmed basis curve. The trim number has no effect on the output; it only labels
// errors.
StepWriteResult<std::uint64_t> step_curve(StepWriteContext& ctx, const Curve& curve,
                                          std::uint64_t trim) {
    const Curve& c = unwrap(curve);
    auto named_conic = [&](const Frame& frame, std::string_view entity,
                           Part21Attributes extra) -> StepWriteResult<std::uint64_t> {
        auto placement = conic_placement(ctx, frame);
        if (!placement) return placement;
        Part21Attributes a;
        a.emplace_back("name", p21_string(""));
        a.emplace_back("position", p21_ref(*placement));
        for (auto& e : extra) a.push_back(std::move(e));
        return add_entity(ctx, entity, std::move(a));
    };
    if (const auto* l = std::get_if<Curve::Line>(&c.kind)) {
        auto point = step_cartesian_point(ctx, l->start);
        if (!point) return point;
        // A STEP line runs from pnt by the parameter times this vector, so keeping the full length
        // makes parameter 1 land on the end. From (1,0,0) to (4,0,0) the magnitude is 3.
        auto dir = step_vector(ctx, l->end - l->start);
        if (!dir) return dir;
        Part21Attributes a;
        a.emplace_back("name", p21_string(""));
        a.emplace_back("pnt", p21_ref(*point));
        a.emplace_back("dir", p21_ref(*dir));
        return add_entity(ctx, "line", std::move(a));
    }
    if (const auto* k = std::get_if<Curve::Circle>(&c.kind)) {
        Part21Attributes e;
        e.emplace_back("radius", p21_real(k->radius));
        return named_conic(k->frame, "circle", std::move(e));
    }
    if (const auto* k = std::get_if<Curve::Ellipse>(&c.kind)) {
        Part21Attributes e;
        // STEP measures semi_axis_1 along ref_direction, which is the frame's x axis, so the two
        // radii must not be swapped.
        e.emplace_back("semi_axis_1", p21_real(k->a));
        e.emplace_back("semi_axis_2", p21_real(k->b));
        return named_conic(k->frame, "ellipse", std::move(e));
    }
    if (const auto* k = std::get_if<Curve::Parabola>(&c.kind)) {
        Part21Attributes e;
        e.emplace_back("focal_dist", p21_real(k->focal_length));
        return named_conic(k->frame, "parabola", std::move(e));
    }
    if (const auto* k = std::get_if<Curve::Hyperbola>(&c.kind)) {
        Part21Attributes e;
        e.emplace_back("semi_axis", p21_real(k->a));
        e.emplace_back("semi_imag_axis", p21_real(k->b));
        return named_conic(k->frame, "hyperbola", std::move(e));
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&c.kind)) {
        // A curve read from a file may carry counts that disagree with its degree; a reader
        // would index past the lists written from it.
        if (!nurbs_curve_well_formed(n->curve))
            return tl::unexpected(
                StepWriteError{StepWriteError::MalformedSpline{"trim " + std::to_string(trim)}});
        return step_b_spline_curve(ctx, n->curve);
    }
    // Kinds with an entity have returned by now. What remains is Sampled or something with no
    // mapping, including a wrapper without a basis.
    const char* kind =
        std::holds_alternative<Curve::Sampled>(c.kind) ? "Curve::Sampled" : "Curve::Unsupported";
    return tl::unexpected(StepWriteError{StepWriteError::CurveKind{trim, kind}});
}

StepWriteResult<std::uint64_t> step_trimmed_curve(StepWriteContext& ctx, const Curve& curve,
                                                  std::uint64_t face) {
    // There is no trim to name here, so UINT64_MAX stands in. The two error kinds that carry it
    // are rewritten below with the face; other errors pass through unchanged.
    auto basis = step_curve(ctx, curve, UINT64_MAX);
    if (!basis) {
        if (auto* k = std::get_if<StepWriteError::CurveKind>(&basis.error().kind))
            return tl::unexpected(
                StepWriteError{StepWriteError::SweptGeneratrix{face, std::move(k->kind)}});
        if (std::holds_alternative<StepWriteError::MalformedSpline>(basis.error().kind))
            return tl::unexpected(
                StepWriteError{StepWriteError::MalformedSpline{"face " + std::to_string(face)}});
        return basis;
    }
    // The limits come from the conic itself. Lines and splines have no branch here and are
    // returned as the bare basis.
    const Curve& c = unwrap(curve);
    double t0 = 0.0, t1 = 0.0;
    if (const auto* k = std::get_if<Curve::Circle>(&c.kind))
        t0 = k->t0, t1 = k->t1;
    else if (const auto* e = std::get_if<Curve::Ellipse>(&c.kind))
        t0 = e->t0, t1 = e->t1;
    else if (const auto* p = std::get_if<Curve::Parabola>(&c.kind))
        t0 = p->t0, t1 = p->t1;
    else if (const auto* h = std::get_if<Curve::Hyperbola>(&c.kind))
        t0 = h->t0, t1 = h->t1;
    else
        return basis;
    Part21Attributes a;
    a.emplace_back("name", p21_string(""));
    a.emplace_back("basis_curve", p21_ref(*basis));
    a.emplace_back("trim_1", step_parameter_trim(t0));
    a.emplace_back("trim_2", step_parameter_trim(t1));
    // A descending range such as 3 to 0 runs against the basis curve and gives a false sense;
    // equal limits count as agreeing.
    a.emplace_back("sense_agreement", p21_enum(step_bool_text(t1 >= t0)));
    a.emplace_back("master_representation", p21_enum("PARAMETER"));
    return add_entity(ctx, "trimmed_curve", std::move(a));
}

}  // namespace quillmont::step
