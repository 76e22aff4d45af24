#pragma once
// One operand's polygons as a binary space partition. Nodes live in an arena and name their
// children by index; building, clipping, inverting and collecting walk it with explicit work
// stacks, so a deep tree never reaches the call stack's limit. Clipping cuts the other
// operand's polygons along this operand's planes and keeps the pieces the side classification
// judges outside (inside once the tree is inverted).

#include <cstdint>
#include <vector>

#include "quillmont-anvilcrest/boolean/boolean_control.hpp"
#include "quillmont-anvilcrest/boolean/bsp_types.hpp"
#include "quillmont-anvilcrest/boolean/records.hpp"

namespace quillmont::anvilcrest::boolean {

enum class BspSide { Front, Back };

BspTree bsp_new(double epsilon);
BspTree bsp_build(std::vector<BspPolygon> polygons, double epsilon, const BooleanControl& control);
std::uint64_t bsp_child(BspTree& tree, std::uint64_t node, BspSide side);
void bsp_invert(BspTree& tree);
// The runs of one-child nodes of the tree as it stands, with their bounds.
BspRuns bsp_index_runs(const BspTree& tree);
std::vector<BspPolygon> bsp_clip_polygons(const BspTree& tree, std::vector<BspPolygon> polygons,
                                          const BooleanControl& control);
// Every node's polygons of target replaced by what clipping leaves of them; target and clipper
// are distinct trees.
void bsp_clip_to(std::vector<BspNode>& target, const BspTree& clipper,
                 const BooleanControl& control);
// Copies: pre-order, front subtree before back.
std::vector<BspPolygon> bsp_all_polygons(const BspTree& tree);
// The same list moved out, for a tree that is done with: its arena is released down to an
// empty root; grids, sets, planes and flags stay.
std::vector<BspPolygon> bsp_take_polygons(BspTree& tree);

}  // namespace quillmont::anvilcrest::boolean
