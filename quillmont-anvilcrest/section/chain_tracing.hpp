#pragma once
// The crossing of one face pair's candidate triangles into segments, welded on a grid of the
// model epsilon and linked through the mesh features their ends lie on into chains on the
// meshes; then the chain ends that stop a small gap apart on a face's mesh boundary joined.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/intersect/surface_tracer.hpp"
#include "quillmont-anvilcrest/section/meshed_solid.hpp"
#include "quillmont-anvilcrest/section/triangle_crossing.hpp"

namespace quillmont::anvilcrest {

struct CrossSegment {
    std::array<std::vector<CrossingKey>, 2> keys;
    std::array<Vec3, 2> points;
};

struct MeshChain {
    std::vector<Vec3> points;
    std::vector<CrossingKey> start_keys;  // both empty for a closed chain
    std::vector<CrossingKey> end_keys;
    std::uint32_t face_a = 0;
    std::uint32_t face_b = 0;
    std::uint8_t closed = 0;
};

struct EdgeKeyHash {
    std::size_t operator()(const CrossingKey::Edge& k) const;
};
struct VertexKeyHash {
    std::size_t operator()(const std::pair<std::uint8_t, std::uint32_t>& k) const;
};
using SegmentEnd = std::pair<std::uint64_t, std::uint64_t>;
using EdgeKeyIndex = std::unordered_map<CrossingKey::Edge, std::vector<SegmentEnd>, EdgeKeyHash>;
using VertexKeyIndex = std::unordered_map<std::pair<std::uint8_t, std::uint32_t>,
                                          std::vector<SegmentEnd>, VertexKeyHash>;

// The ends that continue end e of segment s: those sharing a vertex key, and those carrying
// the twin of one of its edge keys across a mesh edge; never s itself, without repeats.
std::vector<SegmentEnd> segment_end_neighbours(std::span<const CrossSegment> segments,
                                               const MeshedSolid& a, const MeshedSolid& b,
                                               const EdgeKeyIndex& edges,
                                               const VertexKeyIndex& vertices, std::uint64_t s,
                                               std::uint64_t e);

struct FacePairKeyHash {
    std::size_t operator()(const std::pair<std::uint32_t, std::uint32_t>& k) const;
};
using FaceAxialRanges =
    std::unordered_map<std::pair<std::uint32_t, std::uint32_t>, AxialRanges, FacePairKeyHash>;

// The chains of one crossing face pair; records the axial stretch its triangles cover on a
// cylinder or cone face.
std::vector<MeshChain> cross_face_pair(
    std::uint32_t face_a, std::uint32_t face_b,
    std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs, const MeshedSolid& mesh_a,
    const MeshedSolid& mesh_b, const TrimmedBrep& body_a, const TrimmedBrep& body_b,
    double tolerance, double eps, FaceAxialRanges& axial_ranges);

// End probes of join_chain_ends.
struct ProbeContext {
    std::array<std::uint32_t, 2> faces;
    std::array<const MeshedSolid*, 2> meshes;
    double limit = 0.0;
};

// The end point and the following points until the walked length reaches length.
std::vector<Vec3> chain_end_run(const MeshChain& chain, int end, double length);

// Whether every point of the end run lies within the limit of the side's face outline.
bool end_run_on_outline(const ProbeContext& context, const MeshChain& chain, int end, int side,
                        double length);

// The side's triangles that the end's keys touch, ascending, without repeats.
std::vector<std::uint32_t> end_triangles(const ProbeContext& context, const MeshChain& chain,
                                         int end, int side);

// Open chains of one face pair joined across gaps along the faces' mesh boundaries, nearest
// first.
std::vector<MeshChain> join_chain_ends(const MeshedSolid& a, const MeshedSolid& b,
                                       std::vector<MeshChain> chains, std::uint32_t face_a,
                                       std::uint32_t face_b, double tol, double model_epsilon);

}  // namespace quillmont::anvilcrest
