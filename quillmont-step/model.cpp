/*
 * Answers read-only queries on an EntityArena: attributes of an instance by name, its parts, the
 * instances of a type with or without subtypes, and header rows. Type names become ids through
 * `find_type`, and ids and start/count pairs then index the arena's tables. Something not found or
 * of another kind gives an absent value, an empty list or none. Text results are views of the
 * arena's storage, so the arena has to outlive them.
 */
#include "quillmont-step/model.hpp"

#include "quillmont-express/model.hpp"

#include <algorithm>

#include "quillmont/fault.hpp"

namespace quillmont::step {

namespace {

// The interner matches exact bytes, so a query in any other case would miss without this step.
std::optional<std::uint32_t> find_type(const EntityArena& arena, std::string_view name) {
    // Type names are interned upper-case; queries are upper-cased the same way.
    std::string upper(name);
    // Only ASCII letters change, whatever the locale; other bytes are looked up as they stand.
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return arena.type_names.find(upper);
}

// Position of `name` in a type's attribute-name list, or none (also when there is no list).
std::optional<std::size_t> attribute_position(const std::vector<AttributeNames>& lists, std::uint32_t type_id,
                                              std::string_view name) {
    // The bounds test must come first: the table may be shorter than the list of type ids, and an
    // entry may hold no list.
    if (type_id >= lists.size() || !lists[type_id]) return std::nullopt;
    const std::vector<std::string>& names = *lists[type_id];
    for (std::size_t j = 0; j < names.size(); ++j) {
        if (same_attribute_name(names[j], name)) return j;
    }
    return std::nullopt;
}

// Direct subtypes of `entity` in schema 0 of the bound model (the only schema binding and
// the subtype walk consult).
std::vector<std::string> bound_direct_subtypes(const express::ExpressModel& model, std::string_view entity) {
    return express::schema_subtypes(model, 0, entity);
}
}  // namespace

bool same_attribute_name(std::string_view a, std::string_view b) {
    // Folding case never changes the length, so unequal sizes cannot match. The loop below also
    // relies on this when it indexes `b` by the length of `a`.
    if (a.size() != b.size()) return false;
    // Callers mostly spell the name as the schema does.
    if (a == b) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

ValueSpan arena_values(const EntityArena& arena, std::uint32_t start, std::uint32_t count) {
    // The value list checks that the range is one stored run.
    return arena.values.run(start, count);
}

// In a simple instance the attribute's position is an offset into its values: with `value_start`
// 40, the third attribute is value 42. In a complex one the values are typed parts, each with a
// range of its own, and the position counts within that part.
StepValue instance_attr(EntityRef entity, std::string_view name) {
    const InstanceRecord& r = entity.record();
    const EntityArena& arena = *entity.arena;
    if (!r.complex) {
        const auto j = attribute_position(arena.attribute_names, r.type_id, name);
        // The name can be known while the record holds fewer values than the list has names;
        // reading on would return a value of another record.
        if (!j || *j >= r.value_count) return StepValue::absent();
        return arena.values[r.value_start + *j];
    }
    // The first part whose own attributes include the name decides; later parts are not tried.
    for (const StepValue& part : arena_values(arena, r.value_start, r.value_count)) {
        if (!part.is(StepValue::Typed)) continue;
        const auto j = attribute_position(arena.part_attribute_names, part.type_id(), name);
        if (!j) continue;
        const ValueRange inner = part.range();
        // A part that declares the name but is too short ends the search with absent.
        if (*j >= inner.count) return StepValue::absent();
        return arena.values[inner.start + *j];
    }
    return StepValue::absent();
}

// `context` only supplies the arena in which the reference is looked up; its own record is not
// read.
std::optional<EntityRef> value_ref(EntityRef context, const StepValue& value) {
    if (!value.is(StepValue::Reference) || context.arena == nullptr) return std::nullopt;
    return arena_resolve_id(*context.arena, value.reference_name());
}

// Strings and binaries are spans of the shared text, enumerations are ids into their name table.
std::optional<std::string_view> value_text(const EntityArena& arena, const StepValue& value) {
    if (value.is(StepValue::String) || value.is(StepValue::Binary)) {
        return arena.text.view(value.text_span());
    }
    if (value.is(StepValue::Enumeration)) {
        // An id past the table means the arena contradicts itself, so this throws. None is kept
        // for values that have no text.
        if (value.enum_id() >= arena.enum_names.size()) throw InternalFault("enumeration id outside the arena");
        return std::string_view(arena.enum_names[value.enum_id()]);
    }
    return std::nullopt;
}

std::optional<EntityRef> instance_attr_ref(EntityRef entity, std::string_view name) {
    return value_ref(entity, instance_attr(entity, name));
}

// Integers beyond 2^53 may be rounded by the conversion. A number wrapped in a typed value gives
// none.
std::optional<double> instance_attr_number(EntityRef entity, std::string_view name) {
    const StepValue v = instance_attr(entity, name);
    if (v.is(StepValue::Integer)) return static_cast<double>(v.integer_value());
    if (v.is(StepValue::Real)) return v.real_value();
    return std::nullopt;
}

std::optional<std::string_view> instance_attr_text(EntityRef entity, std::string_view name) {
    return value_text(*entity.arena, instance_attr(entity, name));
}

// For a complex instance these are its typed parts, not attribute values; `instance_parts` opens
// them up.
ValueSpan instance_values(EntityRef entity) {
    const InstanceRecord& r = entity.record();
    return arena_values(*entity.arena, r.value_start, r.value_count);
}

std::vector<InstancePart> instance_parts(EntityRef entity) {
    const InstanceRecord& r = entity.record();
    const EntityArena& arena = *entity.arena;
    const ValueSpan values = arena_values(arena, r.value_start, r.value_count);
    // A simple instance is presented as a single part, so callers can treat both forms alike.
    if (!r.complex) return {InstancePart{arena.type_names[r.type_id], values}};
    std::vector<InstancePart> parts;
    for (const StepValue& part : values) {
        if (part.is(StepValue::Typed)) parts.push_back({arena.type_names[part.type_id()], arena_values(arena, part.range())});
    }
    return parts;
}

// Matches the named type alone; `arena_instances_of_kind` adds the subtypes.
InstanceList arena_instances_of_type(const EntityArena& arena, std::string_view type_name) {
    const auto id = find_type(arena, type_name);
    // Header row names are looked up in the same interner, so a known id need not have an entry in
    // the index by type.
    if (!id || *id >= arena.instances_by_type.size()) return InstanceList(arena, std::span<const std::uint32_t>{});
    return InstanceList(arena, arena.instances_by_type.of(*id));
}

std::size_t arena_count_of_type(const EntityArena& arena, std::string_view type_name) {
    return arena_instances_of_type(arena, type_name).size();
}

std::vector<std::string> arena_subtype_names(const EntityArena& arena, std::string_view entity) {
    // Without a bound schema no subtypes are known, so the answer is the name itself as the caller
    // spelled it.
    if (!arena.schema) return {std::string(entity)};
    return subtype_closure(entity, [&](std::string_view name) { return bound_direct_subtypes(*arena.schema, name); });
}

InstanceList arena_instances_of_kind(const EntityArena& arena, std::string_view entity) {
    std::vector<std::uint32_t> indices;
    for (const std::string& name : arena_subtype_names(arena, entity)) {
        const auto id = find_type(arena, name);
        // A subtype known to the schema may not occur in the arena at all.
        if (!id || *id >= arena.instances_by_type.size()) continue;
        const auto members = arena.instances_by_type.of(*id);
        indices.insert(indices.end(), members.begin(), members.end());
    }
    // A complex instance with a type and its subtype as parts, or two parts of one type,
    // would otherwise be listed twice.
    if (indices.size() > 1) {
        // `std::unique` drops only neighbouring repeats, hence the sort: 7, 9, 7 becomes 7, 9. The
        // result is in index order, not grouped by type.
        std::sort(indices.begin(), indices.end());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    }
    return InstanceList(arena, std::move(indices));
}

// The first row with that name wins. None means there is no such row, which differs from a row
// without values.
std::optional<ValueSpan> arena_header_values(const EntityArena& arena, std::string_view name) {
    const auto id = find_type(arena, name);
    if (!id) return std::nullopt;
    for (const HeaderRow& row : arena.header) {
        if (row.type_id == *id) return arena_values(arena, row.value_start, row.value_count);
    }
    return std::nullopt;
}

std::vector<std::string> file_schema_names(const EntityArena& arena) {
    std::vector<std::string> names;
    const auto values = arena_header_values(arena, "FILE_SCHEMA");
    if (!values) return names;
    // Accepts strings standing directly in the row as well as strings one list deep, so ('A','B')
    // yields both names; deeper nesting is ignored.
    for (const StepValue& v : *values) {
        if (v.is(StepValue::String)) {
            // Dereferencing is fine because `value_text` gives a view for a String. The name is
            // copied, so the result does not depend on the arena's lifetime.
            names.emplace_back(*value_text(arena, v));
        } else if (v.is(StepValue::List)) {
            for (const StepValue& e : arena_values(arena, v.range())) {
                if (e.is(StepValue::String)) names.emplace_back(*value_text(arena, e));
            }
        }
    }
    return names;
}

}  // namespace quillmont::step
