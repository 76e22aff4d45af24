#pragma once
// An element's openings cut out of it. Its mesh is cut at once: by plane clipping where the
// element and every opening are convex, by the polygon boolean otherwise, each boolean checked
// against the volumes it may remove. Its exact body is only recorded here (host pieces minus
// opening pieces) and cut by the kernel when the body is first asked for; a cut the kernel
// refuses gives the body of the cut mesh instead.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quillmont-ifc/curves/curve_settings.hpp"
#include "quillmont-ifc/geometry/element_bodies.hpp"
#include "quillmont-ifc/geometry/ifc_booleans.hpp"
#include "quillmont-ifc/geometry/item_collector.hpp"
#include "quillmont-ifc/structure/node_filters.hpp"
#include "quillmont-ifc/structure/void_relations.hpp"

namespace quillmont::ifc {

inline constexpr std::string_view kOpeningNotCut =
    "the opening is not convex and the general boolean did not return a usable result, so it is "
    "left uncut";
inline constexpr std::string_view kOpeningWithoutShape =
    "the opening has no shape to cut with, so it is left uncut";
inline constexpr std::string_view kOpeningTooCostly =
    "the opening and its host have too many faces for the general boolean, so it is left uncut";

// The box of each opening's converted geometry in world coordinates (unscaled), filled by the
// element jobs as they meet openings and shared between them: a host whose box stands apart
// from an opening's does not convert that opening in its own frame. The parts of an aggregate
// each inherit every opening of the whole, and most openings reach only a few of them.
class OpeningBoxes {
public:
    struct Box {
        Vec3 lo;
        Vec3 hi;
        bool empty = true;  // no geometry: the host converts the opening and names it
    };
    std::optional<Box> find(std::uint64_t opening) const;
    void store(std::uint64_t opening, const Box& box);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, Box> boxes_;
};

// One opening's mesh in the host's coordinates, split into the pieces that touch each other.
struct OpeningCutter {
    std::string type_name;
    std::uint64_t instance = 0;
    std::vector<Mesh> cutters;
};

// The mesh's triangles grouped by the vertices they share, positions compared on a 1e-6 grid;
// a mesh of one piece (or none) comes back as one whole copy.
std::vector<Mesh> mesh_connected_pieces(const Mesh& mesh);

// The exact body of a host cut by its openings: the difference piece evaluated by the kernel
// at each call; when that is refused or faults, the body made from the cut mesh, one planar
// face per triangle. The first refusal of the element adds a line to the log.
ElementBodySource cut_pieces_source(std::shared_ptr<const OpeningCutPieces> cut,
                                    std::shared_ptr<BodyFailureLog> log);

// One planar face per triangle of the mesh, its edges shared where the triangles share
// positions (welded at 1e-6); none without a usable triangle.
std::optional<TrimmedBrep> faceted_body_of_mesh(const Mesh& mesh);

// The host converted and its openings (voids.openings_of_host, resolved through products)
// cut from it. Without openings the collector is the host's, its exact pieces in brep_pieces.
// With openings its mesh is cut (polygons moved into the mesh), brep_pieces is none and
// opening_cut holds what the exact cut needs (none when an opening has no exact pieces). Never
// fails: an opening that cannot be cut is left in place with a warning. A set cancel flag stops
// the mesh booleans (the settings' flag when none is given); the caller drops the result then. The
// element's mesh booleans share boolean_work polygon tests; an opening they cannot pay for is left
// uncut with a warning.
IfcItemCollector cut_ifc_openings(const EntityArena& arena, const IfcProductRecord& host,
                                  const VoidRelations& voids, const ProductMap& products,
                                  const IfcCurveSettings& settings,
                                  const std::atomic<std::uint8_t>* cancel = nullptr,
                                  std::uint64_t boolean_work = kMeshBooleanWork,
                                  OpeningBoxes* boxes = nullptr);

}  // namespace quillmont::ifc
