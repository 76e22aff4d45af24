#pragma once
// The faces of a representation item: mapped items followed to the faces they place, solids
// and shells walked down to their faces, and the placed faces turned into one B-rep body.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::step {

// One placed face: the face instance, the transform from its coordinates into those of the
// representation the walk started in (lengths brought into the file's unit), whether an
// oriented shell on the way turned it over, and the plane-angle unit of the representation
// it was written in (none: the file's).
struct FaceRecord {
    std::uint64_t face = 0;
    Transform placement;
    bool flipped = false;
    std::optional<double> angle_factor;
};

// Nesting of mapped items followed (deeper ones add nothing), of every level of one walk
// (mapped items, solids, voids, shells and sets alike: it bounds the walk's recursion, which a
// thread's stack must hold), and the number of steps one walk may take before it stops adding
// faces.
inline constexpr std::uint32_t kMappedItemDepthLimit = 7;
inline constexpr std::uint32_t kShellNestingLimit = 64;
inline constexpr std::uint64_t kFaceWalkStepLimit = std::uint64_t{1} << 20;

void collect_face_records(const EntityArena& arena, std::uint64_t item, const Transform& placement,
                          std::uint32_t depth, std::vector<FaceRecord>& out);
// The same walk started in a representation's own units (its context's length and angle).
void collect_representation_face_records(const EntityArena& arena, std::uint64_t representation,
                                         std::uint64_t item, std::vector<FaceRecord>& out);

// The face instances of an item's solids, shells and sets, in walk order, repeats kept.
std::vector<std::uint64_t> collect_face_ids(const EntityArena& arena, std::uint64_t item);

struct FacesBrep {
    TrimmedBrep body;
    double size = 0.0;
    // Edge keys of the copies of an edge placed more than once → the edge's instance name;
    // every other edge key is the instance name itself.
    std::unordered_map<std::uint64_t, std::uint64_t> edge_entities;
};
// The instance name an edge key of the body stands for.
inline std::uint64_t edge_entity_of(const FacesBrep& brep, std::uint64_t key) {
    const auto it = brep.edge_entities.find(key);
    return it == brep.edge_entities.end() ? key : it->second;
}
// One face per record, in record order; refused surfaces are named in skipped_geometry. Edge
// keys are the EDGE_CURVE instance names under the first placement of the walk and keys of
// their own under every other, so copies of a body never share an edge.
FacesBrep faces_to_brep(const EntityArena& arena, std::span<const FaceRecord> records);

// The space curve a trim keeps: exact kinds, trimmed wrappers unwrapped, the rest dropped.
std::optional<Curve> trim_space_curve(std::optional<Curve> curve);

struct OrientedEdgeStep {
    std::uint64_t edge = 0;
    bool forward = true;
};
// The next element of an edge list with an edge element, from `cursor` on; none at the end,
// and none with `failed` set for an element without one.
std::optional<OrientedEdgeStep> next_oriented_edge(ValueSpan values, std::size_t& cursor,
                                                   EntityRef owner, bool& failed);

}  // namespace quillmont::step
