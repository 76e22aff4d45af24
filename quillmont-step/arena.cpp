#include "quillmont-step/arena.hpp"

#include "quillmont/fault.hpp"

namespace quillmont::step {

std::span<const std::uint32_t> TypeInstanceLists::of(std::uint32_t type_id) const {
    if (type_id >= size()) throw InternalFault("type id outside the arena");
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
    const std::size_t n = instances.size();
    for (std::size_t i = 0; i < n; ++i) {
        for_each_type(instances[i], [&](std::uint32_t t) { ++offsets[std::size_t{t} + 1]; });
    }
    for (std::uint32_t t = 0; t < types; ++t) offsets[t + 1] += offsets[t];
    std::vector<std::uint32_t>& members = instances_by_type.members_;
    members.resize(offsets[types]);
    std::vector<std::size_t> fill(offsets.begin(), offsets.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        for_each_type(instances[i], [&](std::uint32_t t) { members[fill[t]++] = static_cast<std::uint32_t>(i); });
    }

    attribute_names.assign(types, std::nullopt);
    part_attribute_names.assign(types, std::nullopt);
    schema_name.reset();
    schema_fallback.reset();
    schema.reset();
    id_index = IdIndex::build(instances);
}

const InstanceRecord& EntityRef::record() const {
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
