#pragma once
// The scene nodes of an exchange file's shape representations: assembly nodes along the
// placement chains, one body node per body item, representation nodes for representations
// without bodies, curve nodes of wireframes, with their colours, visibility and the record of
// which entities each node stands for.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-step-ap/products.hpp"
#include "quillmont-step-ap/styling.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont/bezier.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::step {

// The entities a node stands for, for finding the nodes of kinematic links.
struct NodePlacement {
    std::optional<std::uint64_t> parent_representation;
    std::optional<std::uint64_t> placing_relationship;
    std::vector<std::uint64_t> representations;  // linked one first, then its own when different
    std::uint64_t node = 0;
};

using RepresentationCurves = std::vector<std::pair<std::uint64_t, std::vector<BezierSegment>>>;

// What one read decides once per representation and per body item, keyed by instance name.
struct StepItemTables {
    std::vector<std::uint64_t> solid_representations;  // ascending
    std::unordered_map<std::uint64_t, std::vector<BodyItem>> named_items;
    std::vector<std::uint64_t> body_items;  // ascending, distinct
    std::shared_ptr<const StyledColourTable> styled_colours;
    std::optional<StyleTable> edge_colours;  // only when an edge curve has a colour
    std::unordered_map<std::uint64_t, std::vector<Rgba>> item_colours;
    HiddenItemSet hidden;
    // Colours and invisibility that name one assembly occurrence of a body item.
    OccurrenceBoundList occurrence_colours;
    OccurrenceBoundList hidden_occurrences;
    std::vector<std::uint64_t> wireframe_representations;  // ascending
    std::unordered_map<std::uint64_t, RepresentationCurves> curves;
};

StepItemTables build_item_tables(const EntityArena& arena, std::span<const ShapeInstance> solids,
                                 std::span<const ShapeInstance> wireframes);

// The node table with one entry per node in every per-node list.
struct StepSceneNodes {
    std::vector<SceneNode> nodes;
    std::vector<std::uint64_t> roots;
    std::vector<NodePlacement> placements;
    std::vector<std::optional<std::uint64_t>> body_item;  // the item a body node shows
    std::vector<std::optional<std::vector<BezierSegment>>> curves;
    std::optional<std::string> diagnostic;  // set when the assembly node cap left occurrences out
};

StepSceneNodes build_scene_nodes(const StepItemTables& tables,
                                 std::span<const ShapeInstance> solids,
                                 std::span<const ShapeInstance> wireframes);

}  // namespace quillmont::step
