#pragma once
// The in-memory form of one parsed exchange file: instances, header entities and every value
// in flat lists, all text in one buffer, names interned once. Nothing points into the file.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmont-step/id_index.hpp"
#include "quillmont-step/interner.hpp"
#include "quillmont-step/records.hpp"
#include "quillmont-step/value.hpp"

namespace quillmont::express {
class ExpressModel;
}

namespace quillmont::step {

// For each type id, the indices of its instances in ascending order; a complex instance is
// listed once under the type of each of its parts. Packed: one offset per type into one array.
class TypeInstanceLists {
public:
    std::span<const std::uint32_t> of(std::uint32_t type_id) const;
    std::size_t size() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }

private:
    friend struct EntityArena;
    std::vector<std::size_t> offsets_;
    std::vector<std::uint32_t> members_;
};

using AttributeNames = std::optional<std::vector<std::string>>;

struct EntityArena {
    NameInterner type_names;  // upper-case entity, part, typed-value and header names
    NameInterner enum_names;  // the text between the dots, case as written
    TextBuffer text;          // decoded strings and binary digits, in parse order
    ValueList values;
    InstanceTable instances;  // file order; the position is the instance index
    std::vector<HeaderRow> header;
    TypeInstanceLists instances_by_type;
    // Per type id, absent until schema binding stores the entity's attribute names.
    std::vector<AttributeNames> attribute_names;       // flattened, inherited ones first
    std::vector<AttributeNames> part_attribute_names;  // the entity's own, for partial entities
    std::optional<std::string> schema_name;
    std::optional<std::string> schema_fallback;
    std::optional<std::string> decode_warning;
    // SCOPE sections met; their instances are read as the file's own.
    std::uint64_t scopes = 0;
    IdIndex id_index;
    std::shared_ptr<const express::ExpressModel> schema;  // schema 0 answers every query

    // Builds the per-type lists, the empty attribute-name entries and the id index; run once
    // after the last instance.
    void finalize();
};

// A handle on one instance, valid while its arena lives.
struct EntityRef {
    const EntityArena* arena = nullptr;
    std::uint32_t index = 0;

    InstanceRecord record() const;
    friend bool operator==(const EntityRef& a, const EntityRef& b) {
        return a.arena == b.arena && a.index == b.index;
    }
};

// The id of `name` among the type names, appending it when new. Callers upper-case first.
std::uint32_t intern_type_name(EntityArena& arena, std::string_view name);
// Gives type `type_id` the name `name`; false and no change when `name` is already a type name.
bool rename_type_name(EntityArena& arena, std::uint32_t type_id, std::string_view name);
// The instance named #id, or none.
std::optional<EntityRef> arena_resolve_id(const EntityArena& arena, std::uint64_t id);

}  // namespace quillmont::step
