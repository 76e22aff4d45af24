/*
 * Turns the attributes of instances into points, unit directions and frames. The two frame readers
 * rest on read_vec3_attr and read_direction_attr, which in turn rest on attr_list and the arena's
 * attribute lookup. Unusable input mostly degrades to a zero coordinate or a default axis; a frame
 * is refused only when its origin cannot be read. Nothing is cached, so the arena behind an
 * EntityRef must stay alive for the whole call.
 */
#include "quillmont-step-resources/placement.hpp"

#include <cmath>

namespace quillmont::step {

std::string_view entity_type_name(EntityRef entity) {
    return entity.arena->type_names[entity.record().type_id];
}

bool is_complex(EntityRef entity) {
    return entity.record().complex;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    // Equal lengths are settled first, so the loop may index b with a's bounds.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        // Subtracting 32 maps ASCII a-z onto A-Z: 'm' (109) becomes 'M' (77). Bytes outside that
        // range, such as those of multi-byte UTF-8, are compared as they are.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool logical_is_false(const StepValue& value) {
    // The tag is tested before the value is read, so an unset or differently typed value gives
    // false here. A negative answer therefore does not mean the attribute is true.
    return value.is(StepValue::Logical) && value.logical_value() == LogicalValue::False;
}

bool attr_is_false(EntityRef entity, std::string_view name) {
    return logical_is_false(instance_attr(entity, name));
}

std::vector<std::uint64_t> reference_ids(ValueSpan values) {
    std::vector<std::uint64_t> ids;
    ids.reserve(4);
    for (const StepValue& v : values) {
        if (v.is(StepValue::Reference)) ids.push_back(v.reference_name());
    }
    return ids;
}

ValueSpan attr_list(EntityRef entity, std::string_view name) {
    const StepValue v = instance_attr(entity, name);
    if (!v.is(StepValue::List)) return {};
    return arena_values(*entity.arena, v.range());
}

namespace {

// A value that is not a number counts as 0, so one unusable element does not discard the whole
// point.
double placement_coordinate(const StepValue& v) {
    if (v.is(StepValue::Integer)) return static_cast<double>(v.integer_value());
    if (v.is(StepValue::Real)) return v.real_value();
    return 0.0;
}

Vec3 unit_or_z(const Vec3& v) {
    const double len = length(v);
    // The negated test also catches a NaN length, which a plain len <= 1e-30 would let through to
    // the division.
    if (!(len > 1e-30)) return {0.0, 0.0, 1.0};
    return v / len;
}

std::optional<Vec3> direction_of(std::optional<EntityRef> ref) {
    if (!ref) return std::nullopt;
    return read_direction_attr(*ref);
}

// x made perpendicular to the unit z and normalised; a substitute when x is (nearly) along z.
Vec3 first_axis_across(const Vec3& z, std::optional<Vec3> given) {
    if (given) {
        // Taking away the part along z leaves a vector at right angles to it: z (0,0,1) and given
        // (0.6,0,0.8) leave (0.6,0,0), which normalises to (1,0,0).
        const Vec3 x = *given - z * dot(*given, z);
        // The squared length is compared, so 1e-20 stands for a remainder of length 1e-10.
        if (length_squared(x) > 1e-20) return x / length(x);
    }
    // The substitute is the X axis unless z lies close to it. With |z.x| below 0.9 the remainder
    // is at least about 0.43 long for a unit z, so normalising it is well conditioned.
    const Vec3 c = std::fabs(z.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
    const Vec3 x = c - z * dot(c, z);
    const double len = length(x);
    return len > 1e-30 ? x / len : Vec3{0.0, 0.0, 1.0};
}

}  // namespace

std::optional<Vec3> read_vec3_attr(EntityRef entity, std::string_view name) {
    const ValueSpan list = attr_list(entity, name);
    if (list.empty()) return std::nullopt;
    Vec3 p{0.0, 0.0, 0.0};
    p.x = placement_coordinate(list[0]);
    // Missing elements stay 0, so a two-dimensional point (5, 7) reads as (5, 7, 0); elements
    // after the third are ignored.
    if (list.size() > 1) p.y = placement_coordinate(list[1]);
    if (list.size() > 2) p.z = placement_coordinate(list[2]);
    return p;
}

std::optional<Vec3> read_direction_attr(EntityRef entity) {
    const auto d = read_vec3_attr(entity, "direction_ratios");
    if (!d) return std::nullopt;
    // A zero vector becomes (0,0,1) rather than none, so callers' defaults apply only when the
    // list is missing or empty.
    return unit_or_z(*d);
}

std::optional<Frame> read_axis_placement(EntityRef entity) {
    const auto location = instance_attr_ref(entity, "location");
    if (!location) return std::nullopt;
    const auto origin = read_vec3_attr(*location, "coordinates");
    if (!origin) return std::nullopt;
    const Vec3 z = direction_of(instance_attr_ref(entity, "axis")).value_or(Vec3{0.0, 0.0, 1.0});
    const Vec3 r =
        direction_of(instance_attr_ref(entity, "ref_direction")).value_or(Vec3{1.0, 0.0, 0.0});
    // The axis is kept exactly and ref_direction gives way: it only has to point roughly along x.
    const Vec3 x = first_axis_across(z, r);
    // This is z cross x. Both are unit length and perpendicular, so y needs no normalising; z
    // (0,0,1) and x (1,0,0) give (0,1,0).
    const Vec3 y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
    return Frame{*origin, x, y, z};
}

std::optional<Frame> read_transformation_operator(EntityRef entity) {
    std::optional<Vec3> origin;
    std::optional<Vec3> a1;
    std::optional<Vec3> a2;
    std::optional<Vec3> a3;
    double scale = 1.0;
    bool two_d = false;
    const auto attr = [&](std::string_view name) { return instance_attr(entity, name); };
    const auto attr_ref = [&](std::string_view name) { return instance_attr_ref(entity, name); };
    const StepValue named_origin = attr("local_origin");
    if (!named_origin.is(StepValue::Absent)) {
        // Bound: each axis is known by its attribute, so an unset axis1 stays unset.
        if (const auto p = attr_ref("local_origin")) origin = read_vec3_attr(*p, "coordinates");
        a1 = direction_of(attr_ref("axis1"));
        a2 = direction_of(attr_ref("axis2"));
        a3 = direction_of(attr_ref("axis3"));
        const StepValue s = attr("scale");
        // A zero or negative scale is passed over and 1 kept, so the scale can neither collapse
        // nor flip the axes.
        if (s.is(StepValue::Real) && s.real_value() > 0.0) scale = s.real_value();
        // Absent differs from unset: an axis3 that is merely unset keeps the three-dimensional
        // path with the default z.
        two_d = attr("axis3").is(StepValue::Absent);
    } else {
        // Unbound: by position, directions in the order they occur.
        std::vector<Vec3> directions;
        for (const StepValue& v : instance_values(entity)) {
            if (v.is(StepValue::Reference)) {
                const auto ref = value_ref(entity, v);
                if (!ref) continue;
                const std::string_view type = entity_type_name(*ref);
                if (type == "CARTESIAN_POINT") {
                    origin = read_vec3_attr(*ref, "coordinates");
                } else if (type == "DIRECTION") {
                    if (const auto d = read_direction_attr(*ref)) directions.push_back(*d);
                }
            } else if (v.is(StepValue::Real) && v.real_value() > 0.0) {
                scale = v.real_value();
            }
        }
        // two_d stays false on this branch, so operators read by position take the
        // three-dimensional path below.
        if (!directions.empty()) a1 = directions[0];
        if (directions.size() > 1) a2 = directions[1];
        if (directions.size() > 2) a3 = directions[2];
    }
    if (!origin) return std::nullopt;
    Vec3 x;
    Vec3 y;
    Vec3 z{0.0, 0.0, 1.0};
    if (two_d) {
        // The plane's pair: the given axis and its complement, the second axis choosing its side.
        if (a1) {
            x = {a1->x, a1->y, 0.0};
            x = length(x) > 1e-30 ? x / length(x) : Vec3{1.0, 0.0, 0.0};
            // y is x turned a quarter counter-clockwise, then flipped if axis2 points the other
            // way. Axis1 (1,0) with axis2 (0,-1) gives y (0,-1), a mirrored, left-handed frame,
            // since z stays (0,0,1).
            y = {-x.y, x.x, 0.0};
            if (a2 && dot(*a2, y) < 0.0) y = -y;
        } else if (a2) {
            y = {a2->x, a2->y, 0.0};
            y = length(y) > 1e-30 ? y / length(y) : Vec3{0.0, 1.0, 0.0};
            x = {y.y, -y.x, 0.0};
        } else {
            x = {1.0, 0.0, 0.0};
            y = {0.0, 1.0, 0.0};
        }
    } else {
        if (a3) z = *a3;
        x = first_axis_across(z, a1);
        const Vec3 v = a2.value_or(Vec3{0.0, 1.0, 0.0});
        Vec3 t = v - z * dot(v, z);
        // x is already perpendicular to z, so removing the x part does not bring back a z part. y
        // keeps the side axis2 points to, which again allows a mirrored frame.
        t = t - x * dot(t, x);
        // Nothing is left when axis2 lies in the plane of z and x; the cross product then supplies
        // a right-handed y.
        y = length(t) > 1e-30 ? t / length(t) : cross(z, x);
    }
    return Frame{*origin, x * scale, y * scale, z * scale};
}

Frame transform_frame(const Frame& frame, const Transform& t) {
    return {transform_point(t, frame.origin), transform_direction(t, frame.x_axis),
            transform_direction(t, frame.y_axis), transform_direction(t, frame.z_axis)};
}

}  // namespace quillmont::step
