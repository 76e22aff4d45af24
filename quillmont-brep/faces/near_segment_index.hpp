#pragma once
// The points of a PointCellGrid that lie within a reach of a segment, found through a tree of
// boxes over the points. The grid's cells are four weld distances wide, and a weld distance
// follows the body's size: where a large box (a site's origin far from a wall) makes that
// coarse beside the spacing of a face's points, one cell holds most of them, and a walk of the
// cells near each segment looked at every one of them for every segment.
//
// The answer is a sub-list of what the cells near the segment hold, in their order: the welds
// and the self-touch scan take their points in the same order as from the cells, so that ties
// in the welds' sorts fall as before and the meshes stay bit for bit the same.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-brep/faces/face_pieces.hpp"

namespace quillmont {

class NearSegmentIndex {
public:
    // Indexes every point of the grid, which must outlive the index, unchanged.
    explicit NearSegmentIndex(const PointCellGrid& grid);

    // The points of the listed cells (numbers of the grid's cells, as cells_near_segment gives
    // them) that lie within reach of the segment a-b, each once: cell by cell in the order the
    // cells are first listed, each cell's points in the grid's order. Every point whose
    // distance to the segment is at most reach is there; a few a little farther may be (the
    // search allows for rounding), none farther than reach by more than a millionth of the
    // coordinates' size. Where an end or the reach is not finite, every point of the listed
    // cells as they stand (repeats too). Clears out first.
    void near(const Vec3& a, const Vec3& b, double reach, std::span<const std::uint32_t> cells,
              std::vector<Vec3>& out) const;

private:
    struct Node {
        Vec3 lo;
        Vec3 hi;
        std::uint32_t begin = 0;  // the node's points are order_[begin, end)
        std::uint32_t end = 0;
        std::uint32_t left = 0;  // children's node numbers; 0 for a leaf
        std::uint32_t right = 0;
    };

    std::uint32_t build(std::uint32_t begin, std::uint32_t end);

    const PointCellGrid* grid_ = nullptr;
    std::span<const Vec3> points_;
    std::vector<std::uint32_t> order_;  // indices into points_, leaf by leaf
    std::vector<Node> nodes_;
    // Scratch of one query: the indices found, and the listed cells with their ranks.
    mutable std::vector<std::uint32_t> found_;
    mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> ranks_;
    mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed_;
    mutable std::vector<std::uint32_t> stack_;
};

}  // namespace quillmont
