#pragma once
// Inside the zone of each triple point the three faces' rings are replaced by curves traced
// exactly on the surfaces through the point, when the rings cross the zone in the simple way
// expected (one run per face, entering and leaving beside different curves); otherwise the
// triple is left as it was, with a diagnostic line when asked for. Afterwards every ring keeps
// only its corners.

#include <array>
#include <cstdint>
#include <vector>

#include "quillmont-anvilcrest/boolean/outline.hpp"
#include "quillmont-anvilcrest/boolean/records.hpp"
#include "quillmont-anvilcrest/boolean/triple_points.hpp"

namespace quillmont::anvilcrest::boolean {

// The records a resolution reads and extends.
struct TripleContext {
    WeldedPoints& pool;
    VertexFaces& vertex_faces;
    IdSet& pinned;
    VertexFaces& crossing_faces;
    const OperandSurfaces& surfaces;
    double tol = 0.0;
};

void resolve_triples(const std::vector<TriplePoint>& triples, std::vector<OutlinedFace>& faces,
                     TripleContext& context);

// The driver's trace of the triple points ("[bool-why] triple point ..."), when asked for.
void trace_triple_points(const std::vector<TriplePoint>& triples);

// A mesh corner of either operand, a vertex on faces of both operands, or a pinned vertex.
bool is_ring_corner(const std::array<IdSet, 2>& mesh_corners, const VertexFaces& vertex_faces,
                    const IdSet& pinned, std::uint64_t id);

// Every ring keeps only its corners; rings left with fewer than three ids go.
void thin_rings_to_corners(std::vector<OutlinedFace>& faces,
                           const std::array<IdSet, 2>& mesh_corners,
                           const VertexFaces& vertex_faces, const IdSet& pinned);

// How many ids in [first, end) lie on faces of both operands.
std::uint64_t count_crossing_vertices(const VertexFaces& vertex_faces, std::uint64_t first,
                                      std::uint64_t end);

bool on_both_operands(const VertexFaces& vertex_faces, std::uint64_t id);

}  // namespace quillmont::anvilcrest::boolean
