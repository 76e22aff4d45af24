#pragma once
// Colours the file gives to representation items (through styled items) and to objects
// (through the styled representation of the material they, or their type object, are
// associated with), and the colour of a product chosen from them.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "quillmont-ifc/structure/attr_readers.hpp"

namespace quillmont::ifc {

struct IfcProductRecord;

// Components unclamped (0 where absent); transparency clamped to [0, 1] (0 where absent).
struct StyleColour {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float transparency = 0.0f;
    friend bool operator==(const StyleColour&, const StyleColour&) = default;
};

// Keys are instance names as written in references; they need not resolve.
struct IfcStyleTables {
    std::unordered_map<std::uint64_t, StyleColour> item_colours;
    std::unordered_map<std::uint64_t, StyleColour> object_colours;
};

IfcStyleTables read_ifc_styles_materials(const EntityArena& arena);

// Style, material-select and item-colour walks stop at this depth, so cyclic or deeply nested
// styles, materials and mapped items end.
inline constexpr std::uint32_t kStyleDepthLimit = 7;

// The first colour of the styled item's Styles.
std::optional<StyleColour> styled_item_colour(EntityRef styled_item);
// A surface style's first rendering or shading colour, through presentation style assignments.
std::optional<StyleColour> style_colour(const EntityArena& arena, std::uint64_t style,
                                        std::uint32_t depth);
// The first IfcMaterial reached from a material select (layers, sets, usages, profiles,
// constituents), depth first.
std::optional<std::uint64_t> material_of_select(const EntityArena& arena, std::uint64_t select,
                                                std::uint32_t depth);

// The item's own colour, else through a mapped item the first colour of its map's items.
std::optional<StyleColour> item_colour(const IfcStyleTables& tables, const EntityArena& arena,
                                       std::uint64_t item, std::uint32_t depth);
// The first item colour of the body representation (else of all representations), else the
// product's object colour.
std::optional<StyleColour> product_colour(const IfcStyleTables& tables, const EntityArena& arena,
                                          const IfcProductRecord& product);

}  // namespace quillmont::ifc
