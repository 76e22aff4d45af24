#pragma once
// What every item converter works in: the element's context (its collector, exact faces and
// bodies, boolean budget) and the warnings it adds. The converters of items that hold items
// (boolean operands) go back through convert_ifc_item, which the dispatch defines.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quillmont-ifc/curves/curve_settings.hpp"
#include "quillmont-ifc/geometry/face_records.hpp"
#include "quillmont-ifc/geometry/item_collector.hpp"
#include "quillmont-ifc/structure/attr_readers.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::ifc {

struct IfcBooleanBudget;

struct IfcItemContext {
    std::optional<std::uint64_t> current_face;
    std::optional<std::uint64_t> current_item;
    const EntityArena& arena;
    const IfcCurveSettings& settings;
    IfcItemCollector& collector;
    std::uint64_t depth = 0;
    // Exact planar faces of the items converted so far, in element coordinates.
    std::vector<PlanarFaceRecord> planar_face_records;
    // Exact faces on curved surfaces, in element coordinates, placed surfaces included.
    std::vector<IfcFaceRecord> face_records;
    // The element's exact bodies. None once an item gave geometry that has no exact
    // counterpart here: the element then has a mesh only, and stays so.
    std::optional<std::vector<BrepPiece>> brep_pieces = std::vector<BrepPiece>{};
    // What the element's booleans may still spend, shared by its operand contexts; null until
    // the first boolean of a context made without one.
    IfcBooleanBudget* boolean_budget = nullptr;
};

// Appends a warning about the instance with a copy of its type name.
void push_item_warning(IfcItemCollector& collector, EntityRef entity, std::string_view message);

// The warning on a B-rep with voids, whose outer shell alone is converted.
inline constexpr std::string_view kBrepVoidsText =
    "the voids of a B-rep with voids are not read: only its outer shell is drawn";

// The fixed text for an item type that gives no geometry (compared exactly, upper case).
std::string_view unsupported_item_reason(std::string_view type_name);

// Converts one item under the transform from its file coordinates to the element's.
void convert_ifc_item(IfcItemContext& context, std::uint64_t item, const Transform& transform);

}  // namespace quillmont::ifc
