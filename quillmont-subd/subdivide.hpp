#pragma once
// Catmull-Clark refinement of a control net: face points, edge points and moved vertex points,
// with sharp rules on crease and boundary edges and fixed corners; and the products drawn from
// a refined net: its triangle mesh, its cage edges and its refined edges.

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quillmont/mesh.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::subd {

inline constexpr std::uint8_t kTagSmooth = 0;
inline constexpr std::uint8_t kTagCrease = 1;
inline constexpr std::uint8_t kTagCorner = 2;

// The net as a file stores it. Indices are not checked against the vertices here; the working
// net leaves out what names no vertex.
struct SubdControlNet {
    std::vector<Vec3> vertices;
    // One per vertex, or ignored.
    std::vector<std::uint8_t> vertex_tags;
    std::vector<std::vector<std::uint32_t>> faces;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> creases;
};

// One refinement level's net: a tag per vertex, every face index a vertex, creases keyed by
// their two vertices (smaller in the high half).
struct SubdNet {
    std::vector<Vec3> vertices;
    std::vector<std::uint8_t> vertex_tags;
    std::vector<std::vector<std::uint32_t>> faces;
    std::unordered_set<std::uint64_t> creases;
};

// The working copy: faces with no corner or with a corner beyond the vertices are dropped, as
// are creases that name no vertex; tags are kept only when there is one per vertex.
SubdNet subd_working_net(const SubdControlNet& net);

// One level: every face becomes one quad per corner.
SubdNet subdivide_subd(const SubdNet& net);

// Refinement stops short of the asked levels where the next would pass this many faces, so
// that a large net cannot take the memory of the process.
inline constexpr std::size_t kMaxRefinedFaces = std::size_t{1} << 22;
inline constexpr std::uint32_t kMaxSubdLevels = 6;

// The net after min(levels, 6) levels (fewer where the face cap ends them).
SubdNet refine_subd(const SubdControlNet& net, std::uint32_t levels);

// The refined net's faces fanned into triangles, with vertex normals.
Mesh mesh_subd(const SubdControlNet& net, std::uint32_t levels);

// The distinct edges of the unrefined faces as vertex index pairs, each in the orientation it
// is first met in.
std::vector<std::pair<std::uint32_t, std::uint32_t>> subd_control_edges(const SubdControlNet& net);

// The distinct edges of the refined net as two-point polylines.
std::vector<std::vector<Vec3>> subd_refined_edges(const SubdControlNet& net, std::uint32_t levels);

}  // namespace quillmont::subd
