#pragma once
// The solid edge list: the trims of a body turned into the edges a user sees and picks, one
// entry per edge with the faces it borders, the straight pieces it is drawn with and one
// carrier curve. An entry's position is the edge number of every edge export, so the order is
// fixed by the trim order and a search of the entries in list order.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

struct EdgeSpan {
    std::uint64_t face = 0;
    Vec3 start;
    Vec3 end;
};

struct SolidEdge {
    std::vector<std::uint64_t> faces;  // in order of first appearance
    std::vector<EdgeSpan> spans;       // trims in index order, pieces in point-list order
    Curve carrier;                     // lines and circles cut to cover exactly the spans
};

struct SolidEdgeScan {
    std::vector<SolidEdge> edges;
    std::vector<std::optional<std::uint64_t>> edge_of_trim;  // one per trim of the body
};

SolidEdgeScan scan_solid_edges(const TrimmedBrep& body);
std::vector<SolidEdge> solid_edge_list(const TrimmedBrep& body);
std::vector<std::optional<std::uint64_t>> solid_edge_map(const TrimmedBrep& body);

}  // namespace quillmont::anvilcrest
