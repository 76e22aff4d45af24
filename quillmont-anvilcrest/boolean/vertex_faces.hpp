#pragma once
// The faces every welded vertex lies on: its own face, the other operand's face whose plane cut
// it out, the other operand's faces an input vertex merely touches, and the faces that share a
// surface with those; the refusal of a result that would touch itself along an edge; and, for
// the vertices where the two operands meet, their faces with the neighbours passing through them.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/boolean/bsp_tree.hpp"
#include "quillmont-anvilcrest/boolean/records.hpp"

namespace quillmont::anvilcrest::boolean {

struct FaceBox {
    Vec3 min;
    Vec3 max;
};

// None when the operand's map has no entry for the face.
std::optional<FaceBox> operand_map_get(const FaceTriangles& face_triangles, std::uint8_t row,
                                       std::uint32_t face);

// The face boxes of one boolean, each made on first request.
class FaceBoxMemo {
public:
    explicit FaceBoxMemo(const FaceTriangles& face_triangles) : face_triangles_(face_triangles) {}
    const std::optional<FaceBox>& get(const FaceRef& face);

private:
    const FaceTriangles& face_triangles_;
    std::unordered_map<FaceRef, std::optional<FaceBox>, BooleanKeyHash> memo_;
};

// What the attribution of a corner reads, and the lists it fills.
struct VertexFaceContext {
    const OperandSurfaces& surfaces;
    FaceBoxMemo& boxes;
    std::array<const TriangleGrid*, 2> grids;  // per operand, the grid of its own tree
    double tol = 0.0;
    VertexFaces& vertex_faces;
};

void attribute_vertex_faces(VertexFaceContext& context, const BspVertex& vertex, std::uint64_t id,
                            const PieceKey& key);

void attach_shared_surface_faces(VertexFaces& vertex_faces, const WeldedPoints& points,
                                 std::span<const FaceGrid> grids, double tol);

// The vertices of both input meshes that would be left with only whole faces around them (the
// two solids would meet there without a cut), in id order; empty when there is none.
std::vector<std::uint64_t> whole_face_touches(const std::array<IdSet, 2>& mesh_corner_sets,
                                              const VertexFaces& vertex_faces,
                                              const FaceRefSet& whole_faces);

// Whether two of the touching vertices follow each other in a piece loop: the solids then meet
// along an edge, otherwise at isolated points.
bool touches_run_along_edge(std::span<const std::uint64_t> touches, const PieceLoops& loops);

VertexFaces collect_crossing_faces(const VertexFaces& vertex_faces, const WeldedPoints& points,
                                   const std::array<FaceAdjacency, 2>& adjacency,
                                   FaceBoxMemo& boxes, const OperandSurfaces& surfaces, double tol);

}  // namespace quillmont::anvilcrest::boolean
