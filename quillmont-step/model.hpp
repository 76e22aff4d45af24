#pragma once
// The read side of an entity arena: instances by type and kind, attributes by position or by
// EXPRESS name, references, numbers, texts, complex instances and the header.
//
// Access by name goes through the attribute-name lists that schema binding stores per type;
// on an unbound arena every named attribute is Absent, while positional access always works.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quillmont-step/arena.hpp"

namespace quillmont::step {

// Instances of a type query: a borrowed view of an arena's per-type list, or an owned list.
class InstanceList {
public:
    InstanceList(const EntityArena& arena, std::span<const std::uint32_t> borrowed)
        : arena_(&arena), indices_(borrowed) {}
    InstanceList(const EntityArena& arena, std::vector<std::uint32_t> owned)
        : arena_(&arena), owned_(std::move(owned)), indices_(owned_) {}
    // Moving a vector keeps its buffer, so the view of an owned list stays valid.
    InstanceList(InstanceList&&) noexcept = default;
    InstanceList& operator=(InstanceList&&) noexcept = default;
    InstanceList(const InstanceList&) = delete;
    InstanceList& operator=(const InstanceList&) = delete;

    class iterator {
    public:
        using value_type = EntityRef;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const EntityArena* arena, const std::uint32_t* at) : arena_(arena), at_(at) {}
        EntityRef operator*() const { return {arena_, *at_}; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++at_;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

    private:
        const EntityArena* arena_ = nullptr;
        const std::uint32_t* at_ = nullptr;
    };

    std::size_t size() const { return indices_.size(); }
    bool empty() const { return indices_.empty(); }
    EntityRef operator[](std::size_t k) const { return {arena_, indices_[k]}; }
    iterator begin() const { return {arena_, indices_.data()}; }
    iterator end() const { return {arena_, indices_.data() + indices_.size()}; }
    std::span<const std::uint32_t> indices() const { return indices_; }
    bool is_borrowed() const { return owned_.empty(); }

private:
    const EntityArena* arena_ = nullptr;
    std::vector<std::uint32_t> owned_;
    std::span<const std::uint32_t> indices_;
};

// One partial entity of an instance (the whole instance for a simple one).
struct InstancePart {
    std::string_view type_name;  // interned, so upper-case
    ValueSpan values;
};

// The attribute's value as stored ($ is Unset, a typed value stays Typed), or Absent when the
// arena is unbound, the type has no such attribute, or the instance has too few values.
StepValue instance_attr(EntityRef entity, std::string_view name);
// The instance the attribute references; none unless it is a Reference to a defined instance.
std::optional<EntityRef> instance_attr_ref(EntityRef entity, std::string_view name);
// An Integer (converted) or Real attribute; none for every other tag.
std::optional<double> instance_attr_number(EntityRef entity, std::string_view name);
// A String or Binary attribute's text, or an Enumeration's name; borrows from the arena.
std::optional<std::string_view> instance_attr_text(EntityRef entity, std::string_view name);

// The instance's values; for a complex instance its Typed parts.
ValueSpan instance_values(EntityRef entity);
std::vector<InstancePart> instance_parts(EntityRef entity);

std::optional<EntityRef> value_ref(EntityRef context, const StepValue& value);
std::optional<std::string_view> value_text(const EntityArena& arena, const StepValue& value);
// values[start, start + count); a range beyond the values is an internal fault.
ValueSpan arena_values(const EntityArena& arena, std::uint32_t start, std::uint32_t count);
inline ValueSpan arena_values(const EntityArena& arena, ValueRange range) {
    return arena_values(arena, range.start, range.count);
}

// Exactly that type (name upper-cased first), no subtypes, in ascending instance order.
InstanceList arena_instances_of_type(const EntityArena& arena, std::string_view type_name);
std::size_t arena_count_of_type(const EntityArena& arena, std::string_view type_name);
// The name as given, then every entity the bound schema reaches through subtype links, once.
std::vector<std::string> arena_subtype_names(const EntityArena& arena, std::string_view entity);
// The instances of the entity and all its subtypes, ascending, without repeats.
InstanceList arena_instances_of_kind(const EntityArena& arena, std::string_view entity);

// The values of the first header entity of that name; none when no header row has it.
std::optional<ValueSpan> arena_header_values(const EntityArena& arena, std::string_view name);
// The strings of the FILE_SCHEMA header entity, as stored.
std::vector<std::string> file_schema_names(const EntityArena& arena);

// Attribute names match when equal after mapping A-Z to a-z, and in nothing else.
bool same_attribute_name(std::string_view a, std::string_view b);

// `entity`, then every name reachable through `direct_subtypes`, each once (names compared as
// attribute names are), depth-first from the most recently found name.
template <typename DirectSubtypes>
std::vector<std::string> subtype_closure(std::string_view entity, DirectSubtypes&& direct_subtypes) {
    auto key = [](std::string_view name) {
        std::string k(name);
        for (char& c : k) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
        return k;
    };
    std::vector<std::string> result{std::string(entity)};
    std::vector<std::string> stack{std::string(entity)};
    std::unordered_set<std::string> seen{key(entity)};
    while (!stack.empty()) {
        const std::string name = std::move(stack.back());
        stack.pop_back();
        for (std::string& sub : direct_subtypes(std::string_view(name))) {
            if (!seen.insert(key(sub)).second) continue;
            result.push_back(sub);
            stack.push_back(std::move(sub));
        }
    }
    return result;
}

}  // namespace quillmont::step
