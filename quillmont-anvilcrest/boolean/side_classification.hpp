#pragma once
// Judging a clipped piece by its centroid: on a shared surface through the face grids of the
// clipping tree, otherwise by ray parity against the clipping operand's mesh. Answers: 1 keep,
// 0 drop, 2 undecided (on the other operand's surface); an inverted tree turns them round.

#include <optional>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/boolean/box.hpp"
#include "quillmont-anvilcrest/boolean/bsp_types.hpp"

namespace quillmont::anvilcrest::boolean {

struct GridEntry {
    std::uint32_t face = 0;
    Triangle triangle{};
};

// None when the triangles' box has no positive finite extent. Cells grow past their nominal
// size (1/48 of the extent, 1/256 across the rays, never under 2 × tolerance) when large
// triangles would otherwise fill more cells than a budget in proportion to the triangle count.
// Given a reach that holds every point the grid will be asked about, only the triangles that can
// answer such a point are filed, and the cells follow their extent.
std::optional<TriangleGrid> build_triangle_grid(std::vector<GridEntry> entries, double tolerance,
                                                const Box3* reach = nullptr);

int bsp_point_side(const BspTree& tree, std::span<const BspVertex> vertices);
// A piece within the tolerance of the tree's mesh where its own surface touches one face of the
// tree's operand without crossing it (a point contact of two round faces, one inside the other):
// the side of the exact face, 1 keep or 0 drop; 2 anywhere else. The two meshes nearly coincide
// there and cross where the surfaces do not, so their planes cannot tell the side.
int exact_contact_side(const BspTree& tree, const BspPolygon& polygon);
int classify_on_other_face(const BspTree& tree, const BspPolygon& polygon);

}  // namespace quillmont::anvilcrest::boolean
