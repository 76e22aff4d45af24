#pragma once
// Assemblies: named trees of placed parts (snapshots of solids) and sub-assemblies, with links
// (rigid groups of placements) and joints between links. Each assembly is shared by reference
// count and guarded by its own lock; placing an assembly into another runs under one
// process-wide lock so that two threads cannot close a cycle between them. No operation holds
// two assemblies' locks at once.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::anvilcrest {

struct Assembly;
using AssemblyRef = std::shared_ptr<Assembly>;

// A solid as it was when placed: its colours copied, its body and name shared.
struct SolidPart {
    std::optional<Rgb> colour;
    std::optional<Rgb> edge_colour;
    std::vector<std::optional<Rgb>> face_colours;
    std::vector<std::optional<Rgb>> edge_colours;
    SharedBrep body;
    std::shared_ptr<const std::string> name;
};

struct AssemblyPlacement {
    std::variant<SolidPart, AssemblyRef> item;
    std::string name;
    Frame frame;
};

struct AssemblyLink {
    std::string name;
    std::vector<std::uint64_t> placements;
};

struct AssemblyJoint {
    std::string name;
    std::uint64_t link_a = 0;
    std::uint64_t link_b = 0;
};

struct Assembly {
    std::mutex lock;
    std::string name;  // fixed at creation
    std::vector<AssemblyPlacement> placements;
    std::unordered_set<std::string> placement_names;
    std::vector<AssemblyLink> links;
    std::vector<AssemblyJoint> joints;

    Assembly() = default;
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;
    // Releases nested sub-assemblies one at a time from a list, so a deep tree does not recurse.
    ~Assembly();
};

AbiResult<AssemblyRef> abi_assembly_new(const std::string& name);
// kind 0 places `solid`, kind 1 places `child`; returns the placement's name.
AbiResult<std::string> abi_assembly_place(Assembly& target, int kind, const AbiSolid* solid,
                                          const AssemblyRef& child, const double* frame,
                                          std::size_t frame_count,
                                          const std::optional<std::string>& name);
AbiResult<void> abi_assembly_link(Assembly& assembly, const std::string& name,
                                  const std::vector<std::string>& placements);
AbiResult<void> abi_assembly_joint(Assembly& assembly, const std::string& name,
                                   const std::string& link_a, const std::string& link_b);
AbiResult<std::string> abi_assembly_step(const AssemblyRef& assembly,
                                         const std::optional<std::string>& schema,
                                         std::uint32_t unit);

std::string assembly_name_of(Assembly& assembly);
// The names along a path from `from` to `sought` through assembly placements (both ends
// included), or none; searched without recursion.
std::optional<std::vector<std::string>> find_placement_cycle(const AssemblyRef& from,
                                                             const Assembly* sought);

}  // namespace quillmont::anvilcrest
