#pragma once
// The two middle stages of a boolean: each operand's polygons that can meet the other operand
// go into a BSP tree completed with what the classifiers need, the rest wait aside as far
// polygons; then the operation's sequence of clips and inversions leaves the kept polygons.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/boolean/boolean_control.hpp"
#include "quillmont-anvilcrest/boolean/bsp_tree.hpp"
#include "quillmont-anvilcrest/boolean/shared_surfaces.hpp"

namespace quillmont::anvilcrest::boolean {

enum class BooleanOp : std::uint8_t { Join = 0, Cut = 1, Common = 2, SplitSheet = 3 };

struct PartitionedOperands {
    BspTree a;
    BspTree b;
    std::vector<BspPolygon> far_a;
    std::vector<BspPolygon> far_b;
    std::vector<BspPolygon> sheet;  // split_sheet: the sheet's near polygons
};

PartitionedOperands partition_operands(std::vector<BspPolygon> polygons_a,
                                       std::vector<BspPolygon> polygons_b,
                                       std::span<const CoincidentFacePair> pairs,
                                       const std::vector<FaceGrid>& shared_surface_grids,
                                       const std::array<FaceAdjacency, 2>& adjacency,
                                       const FaceTriangles& face_triangles, BooleanOp op,
                                       double tol, const BooleanControl& control);

// The trees stay with the caller (the vertex attribution reads their triangle grids); their
// polygons are moved out into the result.
std::vector<BspPolygon> clip_operands(PartitionedOperands& parts, BooleanOp op,
                                      const BooleanControl& control);

}  // namespace quillmont::anvilcrest::boolean
