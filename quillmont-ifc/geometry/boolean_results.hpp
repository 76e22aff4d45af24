#pragma once
// Boolean results (IfcBooleanResult, IfcBooleanClippingResult) as element geometry: the
// operands are converted in contexts of their own and combined on meshes at once; the exact
// combination is only recorded, as a boolean piece that the element's body source evaluates
// when the body is first asked for. A half space as the second operand makes the boolean a
// clip by its plane, or by the bounded part of a polygonal half space.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-csg/bsp.hpp"
#include "quillmont-ifc/geometry/ifc_booleans.hpp"
#include "quillmont-ifc/geometry/item_context.hpp"

namespace quillmont::ifc {

// Operand conversions one element may make: booleans can share operands, so a small file can
// describe a tree whose expansion never ends.
inline constexpr std::uint64_t kBooleanOperandLimit = 4096;
// Operands nested deeper than this are refused: each level is a few frames of the worker's
// stack.
inline constexpr std::uint64_t kBooleanDepthLimit = 64;

// What one element's booleans may still spend; its mesh work stops at the settings' cancel.
struct IfcBooleanBudget {
    csg::CsgWork mesh_work{kMeshBooleanWork, false, nullptr};
    std::uint64_t operands_left = kBooleanOperandLimit;
};

struct OperandGeometry {
    Mesh mesh;
    // Absent when the parent has no exact pieces, the operand lost its own, or it has none.
    std::optional<std::vector<BrepPiece>> pieces;
};

// One operand converted in a context of its own one level deeper, its faces finished and its
// polygons meshed without welding; its warnings join the parent's.
OperandGeometry convert_operand_item(IfcItemContext& parent, std::uint64_t item,
                                     const Transform& transform);

// Adds the boolean's mesh to the collector, its exact piece to the context (or makes the
// context's pieces absent) and a warning for every refusal.
void convert_ifc_boolean(IfcItemContext& context, EntityRef item, const Transform& placement);

}  // namespace quillmont::ifc
