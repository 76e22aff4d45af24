#pragma once
// Products and the placement of their shape representations: which representations carry
// geometry, the chains of representation relationships that place them, their body items, and
// the assembly nodes laid out along those chains.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-step/model.hpp"
#include "quillmont/scene/scene.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::step {

inline constexpr std::array<std::string_view, 4> kSolidRepresentationTypes = {
    "ADVANCED_BREP_SHAPE_REPRESENTATION", "MANIFOLD_SURFACE_SHAPE_REPRESENTATION",
    "FACETED_BREP_SHAPE_REPRESENTATION", "CSG_SHAPE_REPRESENTATION"};
inline constexpr std::array<std::string_view, 1> kWireframeRepresentationTypes = {
    "GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION"};

// Occurrences one walk yields, the assembly levels one chain may have, the levels that all
// occurrences hold together, and the assembly nodes their chains make. An assembly that places
// a deep sub-assembly many times over stops at the first of these it reaches, with a
// diagnostic: a sub-assembly placed twice per level for 40 levels names 2^40 occurrences, and
// even the first 65536 of them make a node for almost every level of each.
inline constexpr std::size_t kMaxShapeInstances = std::size_t{1} << 16;
inline constexpr std::size_t kMaxAssemblyLevels = 256;
inline constexpr std::size_t kMaxInstanceLevels = std::size_t{1} << 21;
inline constexpr std::size_t kMaxAssemblyNodes = std::size_t{1} << 16;

using NodeAttributes = std::vector<std::pair<std::string, AttributeValue>>;

// Product definition → its shape representations, in arena order.
using ShapeDefinitionMap = std::unordered_map<std::uint64_t, std::vector<std::uint64_t>>;
ShapeDefinitionMap shape_definition_map(const EntityArena& arena);

struct AssemblyLevel {
    std::optional<std::uint64_t> link;  // places this level into the one above
    std::string name;
    NodeAttributes attributes;
    std::uint64_t representation = 0;
};

// One placed occurrence of a representation that carries geometry.
struct ShapeInstance {
    std::optional<std::uint64_t> link;  // places it into the nearest level
    std::string name;
    NodeAttributes attributes;
    std::vector<AssemblyLevel> levels;  // top-most first
    std::uint64_t representation = 0;
    std::uint64_t linked_representation = 0;  // its alias, else itself
    Transform transform;                      // into the top-most level
};

struct ShapeInstances {
    std::vector<ShapeInstance> instances;
    std::optional<std::string> diagnostic;    // set when a cap cut the walk short
    std::vector<std::string> external_files;  // files that hold parts placed here, not read
};
// With `external_parts`, representations of parts kept in other files are placed as well.
ShapeInstances collect_shape_instances(const EntityArena& arena,
                                       std::span<const std::string_view> types,
                                       bool external_parts = false);

// Presentation contexts that stand for one assembly occurrence (the representation of an
// occurrence's shape, or the relationship that places it) → the placing relationships of its
// assembly path, outermost first.
using OccurrencePaths = std::unordered_map<std::uint64_t, std::vector<std::uint64_t>>;
OccurrencePaths occurrence_paths(const EntityArena& arena);

// The placing relationships of an occurrence's chain, outermost first, its own last.
std::vector<std::uint64_t> occurrence_link_path(const ShapeInstance& s);
// Whether `path` runs, unbroken, along the occurrence's `links`.
bool occurrence_path_matches(std::span<const std::uint64_t> links,
                             std::span<const std::uint64_t> path);

// The product's attributes that are numbers, flags or non-blank texts, in schema order.
NodeAttributes product_attributes(EntityRef product);

struct BodyItem {
    std::uint64_t item = 0;
    std::string name;
};
// The items that become bodies: CSG solids and items with at least one face.
std::vector<BodyItem> representation_body_items(const EntityArena& arena,
                                                std::uint64_t representation);

// The inverse of a rigid transform: transposed axes; the axes are not checked.
Transform invert_rigid_transform(const Transform& t);

// The index stored for the instance that `attribute` of `id` refers to.
std::optional<std::uint64_t> linked_node_of(
    const EntityArena& arena, std::uint64_t id,
    const std::unordered_map<std::uint64_t, std::uint64_t>& indices, std::string_view attribute);

// Appends the node with its own index set, under the parent or as a root; returns its index.
std::uint64_t push_scene_node(std::vector<SceneNode>& nodes, SceneNode node,
                              std::optional<std::uint64_t> parent,
                              std::vector<std::uint64_t>& roots);

// One assembly node per chain prefix, found by the node of the prefix one level shorter and the
// level's own (representation, link): a lookup of three words per level instead of the whole
// prefix.
struct AssemblyChainKey {
    std::uint64_t above = 0;  // kNoChainNode at the top
    std::uint64_t representation = 0;
    std::uint64_t link = 0;  // kNoChainNode: none
    friend bool operator==(const AssemblyChainKey&, const AssemblyChainKey&) = default;
};
inline constexpr std::uint64_t kNoChainNode = ~std::uint64_t{0};
struct AssemblyChainKeyHash {
    std::size_t operator()(const AssemblyChainKey& key) const noexcept;
};
struct AssemblyChainNode {
    std::uint64_t node = 0;
    std::uint64_t representation = 0;
    std::optional<std::uint64_t> link;
    std::optional<std::uint64_t> above_representation;  // the level above's, none at the top
};
struct AssemblyChainTable {
    std::unordered_map<AssemblyChainKey, std::uint64_t, AssemblyChainKeyHash> index;  // → `made`
    std::vector<AssemblyChainNode> made;  // in the order the nodes were made
};
// The assembly nodes of the levels still missing; returns the deepest one (the parent of the
// occurrence's own nodes), none for no levels. `made` receives the index of each new node.
// Throws nothing and makes nothing when the missing levels would take the table past
// `max_nodes`: the result is then `kAssemblyNodesFull`.
inline constexpr std::uint64_t kAssemblyNodesFull = kNoChainNode;
std::optional<std::uint64_t> ensure_assembly_path(std::span<const AssemblyLevel> levels,
                                                  std::vector<SceneNode>& nodes,
                                                  std::vector<std::uint64_t>& roots,
                                                  AssemblyChainTable& table,
                                                  std::vector<std::uint64_t>* made = nullptr,
                                                  std::size_t max_nodes = kMaxAssemblyNodes);

}  // namespace quillmont::step
