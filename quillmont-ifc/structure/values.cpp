/*
 * Converts STEP values into attribute values and derives names, item kinds and shape keys for
 * products. ifc_property_value is the centre: it and list_of call each other for nested lists, and
 * the list, pair and named-attribute readers build on it. A value that has no counterpart comes
 * back empty, and each caller decides whether to drop the value, the row or the entry. The
 * functions on products look at the body representation if there is one and at all representations
 * otherwise. Mapped items are followed to their source, so that the result speaks of the shape and
 * not of its use.
 */
#include "quillmont-ifc/structure/values.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-ifc/structure/products.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step-resources/representation_name.hpp"

namespace quillmont::ifc {

namespace {

AttributeValue text_value(std::string_view text) {
    return AttributeValue{AttributeValue::Text{std::string(text)}};
}

// Only text can be blank, so a zero, a false or a list is kept. Text such as " None " counts as no
// value.
bool is_blank_or_none(const AttributeValue& value) {
    const auto* text = std::get_if<AttributeValue::Text>(&value.kind);
    if (text == nullptr) return false;
    const std::string_view t = trimmed_text(text->value);
    return t.empty() || step::same_name_ignoring_case(t, "none");
}

// The value must be a list, as its range is read without a test. Members that do not convert are
// left out and the rest close up: true, unknown, false becomes a list of two. keep_empty applies
// to the outer list only, since nested lists are converted by ifc_property_value, which drops
// empty ones.
std::optional<AttributeValue> list_of(const EntityArena& arena, const StepValue& value,
                                      bool keep_empty) {
    const step::ValueSpan items = step::arena_values(arena, value.range());
    AttributeValue::List list;
    list.values.reserve(items.size());
    for (const StepValue& e : items) {
        if (auto v = ifc_property_value(arena, e)) list.values.push_back(std::move(*v));
    }
    if (list.values.empty() && !keep_empty) return std::nullopt;
    return AttributeValue{std::move(list)};
}

std::optional<ItemKind> item_kind_at(const EntityArena& arena, std::uint64_t item,
                                     std::uint32_t depth) {
    // The depth ends maps that contain themselves. As the test is >=, the limit is the number of
    // levels read.
    if (depth >= kItemKindDepthLimit) return std::nullopt;
    const auto entity = step::arena_resolve_id(arena, item);
    if (!entity) return std::nullopt;
    const std::string_view type = step::entity_type_name(*entity);
    // The returned name is that of the item found inside the map, not of the mapped item that led
    // to it.
    if (type != "IFCMAPPEDITEM") return ItemKind{std::string(type), item};
    const auto source = step::instance_attr_ref(*entity, "MappingSource");
    if (!source) return std::nullopt;
    const auto representation = step::instance_attr_ref(*source, "MappedRepresentation");
    if (!representation) return std::nullopt;
    const StepValue items = step::instance_attr(*representation, "Items");
    if (!items.is(StepValue::List)) return std::nullopt;
    for (const StepValue& e : step::arena_values(arena, items.range())) {
        if (!e.is(StepValue::Reference)) continue;
        // An inner item that leads nowhere does not end the search; the next one in the list is
        // tried.
        if (auto found = item_kind_at(arena, e.reference_name(), depth + 1)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<AttributeValue> ifc_property_value(const EntityArena& arena, const StepValue& value) {
    switch (value.tag()) {
        case StepValue::Reference:
            // A reference is written out as its name and not followed, so the recursion goes only
            // into the parts of the value itself and cannot run round a cycle of instances.
            return AttributeValue{AttributeValue::Reference{hash_name(value.reference_name())}};
        case StepValue::Integer:
            return AttributeValue{AttributeValue::Integer{value.integer_value()}};
        case StepValue::Real:
            return AttributeValue{AttributeValue::Real{value.real_value()}};
        case StepValue::Logical:
            if (value.logical_value() == step::LogicalValue::True)
                return AttributeValue{AttributeValue::Boolean{1}};
            if (value.logical_value() == step::LogicalValue::False)
                return AttributeValue{AttributeValue::Boolean{0}};
            // An unknown logical has no boolean counterpart and counts as no value.
            return std::nullopt;
        case StepValue::List:
            return list_of(arena, value, false);
        case StepValue::Typed: {
            // The wrapper's type name is dropped and its first value stands for the whole; an
            // empty wrapper has no first value to read.
            if (value.range().count == 0) return std::nullopt;
            return ifc_property_value(arena, step::arena_values(arena, value.range().start, 1)[0]);
        }
        default: {
            const auto text = step::value_text(arena, value);
            if (!text) return std::nullopt;
            return text_value(*text);
        }
    }
}

std::optional<AttributeValue> list_attribute_value(const EntityArena& arena,
                                                   const StepValue& value) {
    if (!value.is(StepValue::List)) return std::nullopt;
    // Unlike ifc_property_value, this keeps an empty list, so a caller can tell it from a value
    // that is not a list.
    return list_of(arena, value, true);
}

std::string value_texts_joined(const EntityArena& arena, const StepValue& value) {
    if (const auto text = step::value_text(arena, value)) return std::string(*text);
    std::string out;
    if (!value.is(StepValue::List)) return out;
    bool first = true;
    for (const StepValue& e : step::arena_values(arena, value.range())) {
        const auto text = step::value_text(arena, e);
        // Members without a text are skipped before the separator is written, so a list of a, a
        // member without text, and b gives "a, b".
        if (!text) continue;
        if (!first) out += ", ";
        out += *text;
        first = false;
    }
    return out;
}

std::vector<AttributeValue> paired_property_values(const EntityArena& arena,
                                                   step::ValueSpan defining,
                                                   step::ValueSpan defined) {
    std::vector<AttributeValue> rows;
    // Values beyond the shorter list have no partner and are ignored: four defining and three
    // defined values give at most three rows.
    const std::size_t n = std::min(defining.size(), defined.size());
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto a = ifc_property_value(arena, defining[i]);
        // A row is made only when both sides convert. Dropping the whole pair keeps the later
        // values matched by position.
        if (!a) continue;
        auto b = ifc_property_value(arena, defined[i]);
        if (!b) continue;
        AttributeValue::List row;
        row.values.push_back(std::move(*a));
        row.values.push_back(std::move(*b));
        rows.push_back(AttributeValue{std::move(row)});
    }
    return rows;
}

std::vector<AttributeEntry> named_property_values(EntityRef entity) {
    const EntityArena& arena = *entity.arena;
    const step::InstanceRecord record = entity.record();
    std::vector<AttributeEntry> out;
    // A type without a known list of names gives no entries, as its values could not be labelled.
    if (record.type_id >= arena.attribute_names.size()) return out;
    const step::AttributeNames& names = arena.attribute_names[record.type_id];
    if (!names) return out;
    // A simple instance's values stand in the order of its type's names; a complex one is
    // read part by part through the accessor.
    const step::ValueSpan values = step::instance_values(entity);
    // Collected in a scratch list and handed out at their exact count: files hold many more
    // instances with attributes than anything else, and the slack of a growing list adds up.
    thread_local std::vector<AttributeEntry> scratch;
    // The list outlives the call and still holds the moved-from entries of the previous one. It is
    // shared by all calls on the thread, so nothing called in the loop below may enter this
    // function again.
    scratch.clear();
    for (std::size_t j = 0; j < names->size(); ++j) {
        StepValue v;
        if (record.complex) {
            v = step::instance_attr(entity, (*names)[j]);
        } else {
            // An instance written with fewer values than its type has names ends here; surplus
            // values are not reached, because j runs over the names.
            if (j >= values.size()) break;
            v = values[j];
        }
        if (v.is(StepValue::Absent)) continue;
        auto converted = ifc_property_value(arena, v);
        if (!converted || is_blank_or_none(*converted)) continue;
        scratch.emplace_back((*names)[j], std::move(*converted));
    }
    out.reserve(scratch.size());
    // Moving the entries out leaves the scratch list its capacity for the next call.
    std::move(scratch.begin(), scratch.end(), std::back_inserter(out));
    return out;
}

std::optional<ItemKind> item_type_name(const EntityArena& arena, std::uint64_t item) {
    return item_kind_at(arena, item, 0);
}

ItemKind body_item_kind(const EntityArena& arena, const IfcProductRecord& product) {
    const auto search = [&](const IfcRepresentationRecord& r) -> std::optional<ItemKind> {
        for (const std::uint64_t item : r.items) {
            if (auto found = item_type_name(arena, item)) return found;
        }
        return std::nullopt;
    };
    if (const IfcRepresentationRecord* body = body_representation(product)) {
        if (auto found = search(*body)) return *found;
    } else {
        for (const IfcRepresentationRecord& r : product.representations) {
            if (auto found = search(r)) return *found;
        }
    }
    // A product without a usable item still gets a kind: the general item type, with the product's
    // own name in place of an item's.
    return ItemKind{"IFCREPRESENTATIONITEM", product.instance};
}

// Products with equal keys have the same items in the same order, or mapped items of the same map
// with equal operators. A plain item 12 followed by a mapped item of map 5 with an identity
// operator gives "#12;M#5;". A product without items gives an empty key.
std::string body_shape_key(const EntityArena& arena, const IfcProductRecord& product) {
    std::string key;
    const auto append_number = [&](double v) {
        char buffer[32];
        // to_chars writes the shortest text that reads back as the same double, so different
        // numbers do not merge. Such a text has at most 24 characters and fits the buffer.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        key.append(buffer, end);
        key += ',';
    };
    const auto add = [&](const IfcRepresentationRecord& r) {
        for (const std::uint64_t item : r.items) {
            const auto entity = step::arena_resolve_id(arena, item);
            const auto source =
                entity && step::entity_type_name(*entity) == "IFCMAPPEDITEM"
                    ? step::instance_attr_ref(*entity, "MappingSource")
                    : std::nullopt;
            // Plain items, and mapped items whose source does not resolve, are told apart by their
            // own name.
            if (!source) {
                key += hash_name(item);
                key += ';';
                continue;
            }
            // Mapped items of one map differ only by their operators, which are read by value:
            // files give each element an operator of its own, most of them the identity.
            key += 'M';
            key += hash_name(instance_name(*source));
            const StepValue target = step::instance_attr(*entity, "MappingTarget");
            if (target.is(StepValue::Reference)) {
                const Transform t = ifc_transformation_operator_3d(arena, target.reference_name());
                // An identity operator adds nothing, so it gives the same key as a mapped item
                // without a target. Any other operator adds twelve numbers after the @, three axes
                // and then the origin.
                if (t != Transform::identity()) {
                    key += '@';
                    for (const Vec3& c : {t.x, t.y, t.z, t.origin}) {
                        append_number(c.x);
                        append_number(c.y);
                        append_number(c.z);
                    }
                }
            }
            key += ';';
        }
    };
    if (const IfcRepresentationRecord* body = body_representation(product)) {
        add(*body);
    } else {
        for (const IfcRepresentationRecord& r : product.representations) add(r);
    }
    return key;
}

// Blank names are passed over like missing ones, so the result is never empty: with neither name
// usable, instance 12 is called "#12".
std::string node_name(const std::optional<std::string>& name,
                      const std::optional<std::string>& long_name, std::uint64_t instance) {
    if (name) {
        const std::string_view t = trimmed_text(*name);
        if (!t.empty()) return std::string(t);
    }
    if (long_name) {
        const std::string_view t = trimmed_text(*long_name);
        if (!t.empty()) return std::string(t);
    }
    return hash_name(instance);
}

// The result is a view into the caller's text, which must outlive it; node_name copies it for that
// reason.
std::string_view trimmed_text(std::string_view text) {
    return step::trim_unicode_space(text);
}

std::string hash_name(std::uint64_t instance) {
    // Built by appending: GCC 12 at -O3 warns (a false -Wrestrict) on "#" + to_string.
    std::string name = "#";
    name += std::to_string(instance);
    return name;
}

}  // namespace quillmont::ifc
