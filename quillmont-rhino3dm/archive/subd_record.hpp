#pragma once
// The SubD object: level 0 of its control net (points, vertex tags, faces as corner lists and
// crease edges); every other part of its records is passed over by length.

#include <cstdint>
#include <utility>
#include <vector>

#include "quillmont-rhino3dm/archive/cursor.hpp"
#include "quillmont-subd/subdivide.hpp"

namespace quillmont::rhino3dm {

using Subd3dm = subd::SubdControlNet;

struct SubdEdge3dm {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    bool crease = false;
};

struct SubdEdgeRef3dm {
    std::uint32_t edge = 0;
    bool reversed = false;
};

// Refuses a net whose faces or creases name a vertex it does not have.
Read3dm<Subd3dm> read_3dm_subd(Cursor3dm data);
Read3dm<Subd3dm> read_3dm_subd_level(Cursor3dm level);

// A face's corners: for each reference, the vertex its walk enters the edge at.
std::vector<std::uint32_t> subd_face_corners(const std::vector<SubdEdgeRef3dm>& refs,
                                             const std::vector<SubdEdge3dm>& edges,
                                             std::uint32_t first_edge, std::uint32_t first_vertex);

}  // namespace quillmont::rhino3dm
