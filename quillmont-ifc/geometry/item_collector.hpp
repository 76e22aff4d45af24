#pragma once
// What the conversion of one element's representation items produces: planar polygons and
// triangles to mesh, the point pairs of its edges, the kinds of geometry it holds and the
// warnings about items that gave nothing. A problem in one item never fails the element: the
// item is skipped and a warning names the instance and the reason.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmont-brep/planar_polygon.hpp"
#include "quillmont-ifc/geometry/face_records.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::ifc {

struct IfcItemWarning {
    std::string type_name;     // as the arena holds it; empty for an unresolved reference
    std::string_view message;  // a fixed text
    std::uint64_t instance = 0;
    friend bool operator==(const IfcItemWarning&, const IfcItemWarning&) = default;
};

// A host's exact pieces less its openings' (a difference piece), and the host's mesh as its
// openings cut it, which stands in for the body when the kernel refuses the cut.
struct OpeningCutPieces {
    BrepPiece difference;
    Mesh cut_mesh;  // empty when the mesh was not cut
    std::uint64_t host = 0;
    bool trace = false;  // QUILLMONT_VOIDDBG was set
};

struct IfcItemCollector {
    std::vector<PlanarPolygon> polygons;
    Mesh mesh;
    std::vector<Vec3> edge_segments;      // point pairs
    std::vector<Vec3> line_segments;      // point pairs
    std::vector<std::string_view> kinds;  // fixed texts, each once, in order of appearance
    std::vector<PlanarPolygon> face_polygons;
    std::vector<IfcItemWarning> warnings;
    // One entry per polygon: the face and the styled item it was converted under.
    std::vector<std::optional<std::uint64_t>> polygon_keys;
    std::vector<std::optional<std::uint64_t>> polygon_items;
    // The mesh's vertices by the item they were converted under, as runs: each entry the first
    // vertex of a run and its item. The items of one mapped definition keep their own styles.
    std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> mesh_item_runs;
    // Point pairs of the element's feature lines (its sharp edges).
    std::vector<Vec3> feature_lines;
    // The element's exact bodies in its own coordinates; none when it has no exact geometry.
    std::optional<std::vector<BrepPiece>> brep_pieces;
    // The product's instance name, for texts about the element after the read.
    std::uint64_t element = 0;
    // Set once the element's openings were cut: its exact body is cut from these on request,
    // in place of the plain pieces.
    std::shared_ptr<const OpeningCutPieces> opening_cut;
};

}  // namespace quillmont::ifc
