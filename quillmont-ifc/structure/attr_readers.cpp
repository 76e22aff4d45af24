/*
 * Reads attributes of STEP instances into plain vectors and optionals. Each value is tested for
 * its kind before its payload is taken, so unexpected input shrinks or empties the result instead
 * of failing. Two conversions carry the rest: refs_of for references and number_of for numbers.
 */
#include "quillmont-ifc/structure/attr_readers.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-platform/saturate_cast.hpp"

namespace quillmont::ifc {

namespace {

std::vector<std::uint64_t> refs_of(const EntityArena& arena, const StepValue& v) {
    std::vector<std::uint64_t> out;
    if (v.is(StepValue::Reference)) {
        out.push_back(v.reference_name());
    } else if (v.is(StepValue::List)) {
        const step::ValueSpan items = step::arena_values(arena, v.range());
        out.reserve(items.size());
        for (const StepValue& e : items) {
            // Skipped entries leave no gap, so an index into the result is not an index into the
            // list: (#5, $, #7) gives 5 and 7.
            if (e.is(StepValue::Reference)) out.push_back(e.reference_name());
        }
    }
    return out;
}

}  // namespace

std::vector<std::uint64_t> attr_refs(EntityRef entity, std::string_view name) {
    return refs_of(*entity.arena, step::instance_attr(entity, name));
}

std::vector<std::uint64_t> attr_refs_at(EntityRef entity, std::string_view name,
                                        std::size_t position) {
    StepValue v = step::instance_attr(entity, name);
    // The position is a fallback for a missing attribute alone; a value found by name but of
    // another kind is kept and gives an empty list.
    if (v.is(StepValue::Absent)) {
        const step::ValueSpan values = step::instance_values(entity);
        if (position >= values.size()) return {};
        v = values[position];
    }
    return refs_of(*entity.arena, v);
}

std::vector<double> ifc_number_list(EntityRef entity, std::string_view name) {
    const StepValue v = step::instance_attr(entity, name);
    std::vector<double> out;
    if (!v.is(StepValue::List)) return out;
    const step::ValueSpan items = step::arena_values(*entity.arena, v.range());
    out.reserve(items.size());
    for (const StepValue& e : items) {
        if (const auto x = number_of(e)) out.push_back(*x);
    }
    return out;
}

std::vector<std::uint64_t> ifc_multiplicities(EntityRef entity, std::string_view name) {
    std::vector<std::uint64_t> out;
    // 2.7 becomes 2 and -1 becomes 0. For NaN the comparison inside max is false, so NaN passes
    // through and saturate_cast turns it into 0.
    for (const double m : ifc_number_list(entity, name))
        out.push_back(saturate_cast<std::uint64_t>(std::max(m, 0.0)));
    return out;
}

std::optional<Vec3> direction_of(const EntityArena& arena, std::uint64_t name) {
    const auto entity = step::arena_resolve_id(arena, name);
    if (!entity) return std::nullopt;
    const StepValue v = step::instance_attr(*entity, "DirectionRatios");
    if (!v.is(StepValue::List) || v.range().count == 0) return std::nullopt;
    const step::ValueSpan items = step::arena_values(arena, v.range());
    double c[3] = {0.0, 0.0, 0.0};
    // A planar direction keeps z at 0: ratios (3, 4) have length 5 and give (0.6, 0.8, 0).
    for (std::size_t k = 0; k < 3 && k < items.size(); ++k)
        c[k] = number_of(items[k]).value_or(0.0);
    const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    // Written as a negated comparison so that a NaN length is refused as well.
    if (!(len > 1e-30)) return std::nullopt;
    return Vec3{c[0] / len, c[1] / len, c[2] / len};
}

std::optional<double> number_of(const StepValue& value) {
    if (value.is(StepValue::Integer)) return static_cast<double>(value.integer_value());
    if (value.is(StepValue::Real)) return value.real_value();
    return std::nullopt;
}

}  // namespace quillmont::ifc
