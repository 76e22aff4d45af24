#pragma once
// Exchange-file values as the scene's attribute values: property values, the header texts of
// the document, the own attributes and names of nodes, and the kind of an element's shape.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmont-ifc/structure/attr_readers.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::ifc {

using AttributeEntry = std::pair<std::string, AttributeValue>;

// References as "#n", numbers and logicals as themselves (.U. gives none), lists element by
// element (none when no element converts), typed values by their first inner value, and every
// value with a text as that text.
std::optional<AttributeValue> ifc_property_value(const EntityArena& arena, const StepValue& value);
// A list value's converted elements, possibly none of them; none for a value that is no list.
std::optional<AttributeValue> list_attribute_value(const EntityArena& arena,
                                                   const StepValue& value);
// A header value's text, or the texts of a list's elements joined with ", "; else empty.
std::string value_texts_joined(const EntityArena& arena, const StepValue& value);
// The rows of an IfcPropertyTableValue: [defining i, defined i] for i below the shorter list,
// rows where either side converts to nothing left out.
std::vector<AttributeValue> paired_property_values(const EntityArena& arena,
                                                   step::ValueSpan defining,
                                                   step::ValueSpan defined);

// The attributes of the instance worth showing, in the schema's order: present, convertible,
// and not a text that is blank or "none" once trimmed.
std::vector<AttributeEntry> named_property_values(EntityRef entity);

// A shape's representation item: its type name as stored and its instance name.
struct ItemKind {
    std::string type_name;
    std::uint64_t instance = 0;
    friend bool operator==(const ItemKind&, const ItemKind&) = default;
};

// How deep item_type_name follows mapped items inside mapped items; a search that reaches it
// gives nothing, so representation maps that refer to each other end the search.
inline constexpr std::uint32_t kItemKindDepthLimit = 8;

// The item itself, or through a mapped item the first inner item found; none for an unresolved
// name, an unreadable map or mapped items nested kItemKindDepthLimit deep.
std::optional<ItemKind> item_type_name(const EntityArena& arena, std::uint64_t item);

struct IfcProductRecord;
// The first item of the product's body representation (identifier "body", any case), else of
// any representation, through mapped items; ("IFCREPRESENTATIONITEM", the product) when none.
ItemKind body_item_kind(const EntityArena& arena, const IfcProductRecord& product);

// What the product's geometry in its own coordinates is made of: the items of the
// representations its conversion reads, each mapped item as its map and the transform of its
// MappingTarget. Products with equal keys have equal geometry and may share one prototype.
std::string body_shape_key(const EntityArena& arena, const IfcProductRecord& product);

// Name trimmed, else LongName trimmed, else "#" and the instance name.
std::string node_name(const std::optional<std::string>& name,
                      const std::optional<std::string>& long_name, std::uint64_t instance);

// The text without leading and trailing white space of any script.
std::string_view trimmed_text(std::string_view text);
// "#" and the decimal instance name.
std::string hash_name(std::uint64_t instance);

}  // namespace quillmont::ifc
