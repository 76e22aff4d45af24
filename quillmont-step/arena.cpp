/*
 * Packs values into 64-bit words, with a side list for those that do not fit, and builds the
 * lookup tables of a completed arena. Values go in through ValueList::append while the arena is
 * being filled; finalize then derives the per-type lists and the id index from what is stored.
 * Lookups by type and by id answer from these tables, so an instance added after finalize would
 * not be found through them.
 */
#include "quillmont-step/arena.hpp"

#include <bit>

#include "quillmont/fault.hpp"

namespace quillmont::step {

std::uint64_t ValueList::pack(const StepValue& v) {
    const auto fits = [](std::uint64_t payload) { return payload <= kPayload; };
    const auto pair = [](std::uint32_t lo, std::uint32_t hi) {
        // The second number takes the high half, so it is the one limited by the payload: offset 5
        // and length 3 pack to 3 * 2^32 + 5 = 12884901893.
        return std::uint64_t{lo} | (std::uint64_t{hi} << 32);
    };
    switch (v.tag()) {
        case StepValue::Real: {
            const auto bits = std::bit_cast<std::uint64_t>(v.real_value());
            // A word with all kBox bits set is read as a boxed value, so a real is stored as its
            // own bits only when it lacks some of them. Others, which can only be among the NaNs
            // and infinities if kBox covers the exponent, go to the side list.
            if ((bits & kBox) != kBox) return bits;
            break;
        }
        case StepValue::Unset:
        case StepValue::Derived: return box(v.tag(), 0);
        case StepValue::Reference:
            if (fits(v.reference_name())) return box(v.tag(), v.reference_name());
            break;
        case StepValue::Integer: {
            // Fits when the payload's top bit, sign-extended, gives the value back.
            const std::int64_t i = v.integer_value();
            // With a payload of 8 bits this would be -128, and -128 to 127 would fit, -1 being
            // stored as 255.
            const std::int64_t lowest = -(std::int64_t{1} << (kPayloadBits - 1));
            if (i >= lowest && i < -lowest)
                return box(v.tag(), static_cast<std::uint64_t>(i) & kPayload);
            break;
        }
        case StepValue::String:
        case StepValue::Binary: {
            const TextSpan t = v.text_span();
            if (fits(pair(t.offset, t.length))) return box(v.tag(), pair(t.offset, t.length));
            break;
        }
        case StepValue::Enumeration: return box(v.tag(), v.enum_id());
        case StepValue::Logical: return box(v.tag(), static_cast<std::uint64_t>(v.logical_value()));
        case StepValue::List: {
            const ValueRange r = v.range();
            if (fits(pair(r.start, r.count))) return box(v.tag(), pair(r.start, r.count));
            break;
        }
        // Tags without a case above, Typed among them, are kept whole in the side list.
        default: break;
    }
    // The boxed payload is now the position in wide_, from which wide() fetches the value.
    const std::size_t index = wide_.push_back(v);
    return box(kWide, index);
}

StepValue ValueList::wide(std::uint64_t side) const { return wide_[side]; }

InstanceRecord InstanceTable::wide(std::uint32_t side) const { return wide_[side]; }

std::size_t ValueList::append(std::span<const StepValue> items) {
    std::size_t start = words_.size();
    if (items.empty()) return start;
    std::uint64_t* const dst = words_.append_room(items.size(), start);
    // pack may grow wide_ but leaves words_ alone; appending to words_ in this loop could
    // invalidate dst.
    for (std::size_t k = 0; k < items.size(); ++k) dst[k] = pack(items[k]);
    return start;
}

std::span<const std::uint32_t> TypeInstanceLists::of(std::uint32_t type_id) const {
    // Before finalize there are no offsets and size() is 0, so every id is refused here.
    if (type_id >= size()) throw InternalFault("type id outside the arena");
    // With offsets {0, 2, 2, 5}, type 0 owns members 0 and 1, type 1 none, and type 2 members 2 to
    // 4.
    return std::span(members_).subspan(offsets_[type_id], offsets_[type_id + 1] - offsets_[type_id]);
}

void EntityArena::finalize() {
    // The lists are complete: the unused tails of their last blocks go back.
    values.shrink_to_fit();
    instances.shrink_to_fit();
    text.shrink_to_fit();
    const std::uint32_t types = type_names.size();
    // A part's type is read from a value the parser wrote itself, so it is in range.
    auto for_each_type = [&](const InstanceRecord& r, auto&& visit) {
        if (!r.complex) {
            visit(r.type_id);
            return;
        }
        for (const StepValue& part : values.run(r.value_start, r.value_count)) {
            if (part.is(StepValue::Typed)) visit(part.type_id());
        }
    };

    std::vector<std::size_t>& offsets = instances_by_type.offsets_;
    offsets.assign(std::size_t{types} + 1, 0);
    instances.for_each([&](std::size_t, const InstanceRecord& r) {
        // Counts go one slot up so that the running sum turns them into starts: 2, 0 and 3
        // instances give {0, 2, 0, 3}, then {0, 2, 2, 5}.
        for_each_type(r, [&](std::uint32_t t) { ++offsets[std::size_t{t} + 1]; });
    });
    for (std::uint32_t t = 0; t < types; ++t) offsets[t + 1] += offsets[t];
    std::vector<std::uint32_t>& members = instances_by_type.members_;
    members.resize(offsets[types]);
    // A copy of the starts serves as write positions, leaving offsets intact. Visiting instances
    // by rising index keeps each list ascending.
    std::vector<std::size_t> fill(offsets.begin(), offsets.end() - 1);
    instances.for_each([&](std::size_t i, const InstanceRecord& r) {
        for_each_type(r,
                      [&](std::uint32_t t) { members[fill[t]++] = static_cast<std::uint32_t>(i); });
    });

    // Everything schema binding stores is cleared here, so binding has to come after this call.
    attribute_names.assign(types, std::nullopt);
    part_attribute_names.assign(types, std::nullopt);
    schema_name.reset();
    schema_fallback.reset();
    schema.reset();
    id_index = IdIndex::build(instances);
}

InstanceRecord EntityRef::record() const {
    // The null test comes first, so a default-made reference throws instead of being followed.
    if (arena == nullptr || index >= arena->instances.size()) {
        throw InternalFault("entity reference outside its arena");
    }
    return arena->instances[index];
}

std::uint32_t intern_type_name(EntityArena& arena, std::string_view name) {
    return arena.type_names.intern(name);
}

bool rename_type_name(EntityArena& arena, std::uint32_t type_id, std::string_view name) {
    return arena.type_names.rename(type_id, name);
}

std::optional<EntityRef> arena_resolve_id(const EntityArena& arena, std::uint64_t id) {
    if (auto index = arena.id_index.find(id)) return EntityRef{&arena, *index};
    return std::nullopt;
}

}  // namespace quillmont::step
