#pragma once
// Helpers of the face mesher around the rings of a face: where a face's grid lines pinch to a
// point, the ring weld against points other faces placed, the broad-phase search for stored
// points near a segment, cutting a face into strips along cut lines, and the two normals of a
// meshed triangle for the winding check.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quillmont-brep/cell_occupancy.hpp"
#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

// The values of t in (a, b) at which the line of surface points across [c, d] shrinks to within
// size × 1e-9 of a point. evaluator(t, s) gives the surface point.
std::vector<double> pinch_scan(double a, double b, double c, double d,
                               std::span<const double> breaks, double size,
                               const std::function<Vec3(double, double)>& evaluator,
                               std::uint64_t depth = 0);

// A uniform hash grid of cubic cells holding points.
struct CellKey {
    std::int64_t x = 0, y = 0, z = 0;
    friend bool operator==(const CellKey&, const CellKey&) = default;
};
struct CellKeyHash {
    std::uint64_t seed = detail::hash_seed();
    std::size_t operator()(const CellKey& k) const {
        std::uint64_t h = detail::mix64(seed ^ static_cast<std::uint64_t>(k.x));
        h = detail::mix64(h ^ static_cast<std::uint64_t>(k.y));
        return detail::mix64(h ^ static_cast<std::uint64_t>(k.z));
    }
};
// Points bucketed in cubic cells of side `cell`. Each cell's points lie together in the order
// they were given, a point given again (the same bits) mostly only where it first came: a
// search finds nothing more in a repeat. Cells are numbered in the order their first point came
// and found through an open-addressed table (no node or list per cell).
class PointCellGrid {
public:
    static constexpr std::uint32_t kNone = detail::IdTable::kNone;

    PointCellGrid() = default;
    // The points of the runs, one run after another, laid out cell by cell in the grid's own
    // storage; the runs are not read after.
    PointCellGrid(double cell, std::span<const std::span<const Vec3>> runs);
    PointCellGrid(double cell, std::span<const Vec3> points)
        : PointCellGrid(cell, std::span<const std::span<const Vec3>>(&points, 1)) {}

    double cell() const { return cell_; }
    std::size_t cell_count() const { return starts_.size() - 1; }
    CellKey key_of(const Vec3& p) const;
    // A cell's key is its first point's: the grid keeps no key per cell.
    CellKey key(std::uint32_t c) const { return key_of(points_[starts_[c]]); }
    std::span<const Vec3> points(std::uint32_t c) const {
        return {points_.data() + starts_[c], starts_[c + 1] - starts_[c]};
    }
    // Every cell's points, cell after cell, and the cell of the point at an index of that list.
    std::span<const Vec3> all_points() const { return points_; }
    std::uint32_t cell_of_index(std::size_t i) const;
    // The number of the cell with key k, or kNone.
    std::uint32_t find(const CellKey& k) const;
    // False only for a cell that holds no point: most cells a segment passes are empty, and
    // a clear bit of this small table answers for them without a look-up.
    const CellOccupancy& occupancy() const { return occupancy_; }
    // Blocks of cells answer for a whole neighbourhood with a bit or a few: the blocks that
    // the cells within one of a cell touch, and false only when none of them holds a point.
    struct BlockSpan {
        std::int64_t lo[3] = {}, hi[3] = {};
        friend bool operator==(const BlockSpan&, const BlockSpan&) = default;
    };
    BlockSpan blocks_around(const CellKey& k) const;
    bool maybe_occupied(const BlockSpan& span) const;

private:
    std::uint64_t hash(const CellKey& k) const;

    double cell_ = 1.0;
    std::uint64_t seeds_[3] = {};
    std::vector<std::size_t> starts_{0};
    std::vector<Vec3> points_;
    detail::IdTable table_;
    CellOccupancy occupancy_;
    CellOccupancy blocks_;
};

// The points of every occupied cell within one cell of the segment (clears out first). A point
// may come back more than once.
void points_near_segment(const PointCellGrid& grid, const Vec3& a, const Vec3& b,
                         std::vector<Vec3>& out);

// The numbers of the cells whose points points_near_segment gives, in the same order (clears
// out first).
using NearCells = std::vector<std::uint32_t>;
void cells_near_segment(const PointCellGrid& grid, const Vec3& a, const Vec3& b, NearCells& out);

// The cells near each segment of one ring, found once for two passes over the same segments
// of an unchanged grid: segment i's cells are cells[ends[i - 1], ends[i]) (from 0 for the
// first); kept for every segment or for none, and for fewer than 2^32 cells a ring.
struct RingNearCells {
    NearCells cells;
    std::vector<std::uint32_t> ends;
};

struct WeldClosure {
    bool closed_u = false;
    double span_u = 0.0;
    bool closed_v = false;
    double span_v = 0.0;
};

struct VetoedInsertion {
    SegmentKey segment;
    PointBits point;
    friend bool operator==(const VetoedInsertion&, const VetoedInsertion&) = default;
};
struct VetoedInsertionHash {
    FaceKeyHash hash;
    std::size_t operator()(const VetoedInsertion& v) const {
        return detail::mix64(hash(v.segment) ^ hash(v.point));
    }
};
using VetoedInsertions = std::unordered_set<VetoedInsertion, VetoedInsertionHash>;
// Edge keys that meet at some ring point, as ordered pairs (every key with itself too), in one
// sorted list.
class EdgeLinks {
public:
    EdgeLinks() = default;
    explicit EdgeLinks(const PointEdgeKeys& keys);
    // Whether k met any edge (itself included): whether it passes through a ring point.
    bool has(std::uint64_t k) const;
    bool linked(std::uint64_t k, std::uint64_t o) const;

private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs_;
};
// The edge keys each face's rings run along, as sorted (key, face) pairs: two distinct edges
// of one face bound it apart, however close they come.
class FaceEdges {
public:
    void add(std::uint64_t key, std::uint32_t face) { pairs_.emplace_back(key, face); }
    // Sorted and without repeats: called once every pair is added.
    void finish();
    // Whether two distinct keys bound one face.
    bool share_face(std::uint64_t k, std::uint64_t o) const;

private:
    std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs_;
};
using WeldedPoints = std::unordered_set<PointBits, FaceKeyHash>;

class NearSegmentIndex;

struct RingWeld {
    const PointCellGrid* grid = nullptr;
    const NearSegmentIndex* near_index = nullptr;  // optional: the grid's points by segment
    double weld_distance = 0.0;
    const StraightSegments* locked = nullptr;
    const VetoedInsertions* vetoed = nullptr;
    WeldClosure closure;
    const PointEdgeKeys* point_ids = nullptr;
    const EdgeLinks* links = nullptr;
    const FaceEdges* face_edges = nullptr;  // optional: the edges each face runs along
    std::vector<std::pair<Vec3, std::uint64_t>>* insertions = nullptr;  // optional log
    const RingNearCells* near_cells = nullptr;  // optional: the grid's cells per ring segment
};

// Known points inserted into the ring's long segments, then out-and-back folds cut out; the
// ring (closing from its last point to its first) is changed in place.
WeldedPoints weld_ring(std::vector<Point2>& uv, std::vector<Vec3>& world, const RingWeld& weld);

// A face or a piece of one in the parameter plane, with its points in space.
struct FacePiece {
    std::vector<Point2> outer;
    std::vector<Vec3> outer_points;
    std::vector<std::vector<Point2>> holes;
    std::vector<std::vector<Vec3>> hole_points;
};

// The piece cut at the cut values on u (cut_v false) or v, strips from the lowest up; none when
// a cut does not divide the outer ring cleanly or crosses a hole.
std::optional<std::vector<FacePiece>> split_face_strips(const FaceSurface& surface,
                                                        const FacePiece& piece, bool cut_v,
                                                        std::span<const double> cuts);

// The ring clipped to the side of the line coordinate = c that keep_high selects.
std::pair<std::vector<Point2>, std::vector<Vec3>> clip_ring_to_line(
    const FaceSurface& surface, std::span<const Point2> ring, std::span<const Vec3> points,
    bool cut_v, double c, bool keep_high);

// (P1 − P0) × (P2 − P0) and the sum of the three vertex normals of triangle t. A triangle or
// index outside the mesh is an internal fault.
std::pair<Vec3, Vec3> triangle_normals(const Mesh& mesh, std::uint64_t t);

}  // namespace quillmont
