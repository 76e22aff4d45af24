#pragma once
// The filler's scale of the parameter plane and the two lookup structures that keep interior
// stations off the boundary: the ring segments in normalised parameters, bucketed in square
// cells (a station on or next to a segment would duplicate a boundary point), and the ring
// edges with their space points, bucketed in cubic cells (a station inside the ring in the
// parameters whose surface point lies past the chord of a rim edge would fold triangles).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "quillmont-brep/cell_occupancy.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/seeded_hash.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// Per-direction scales such that equal normalised distances are roughly equal surface
// distances and the larger side of the face's box has extent 1, and the world lengths of the
// two mid-lines along the stations.
struct FillerMetric {
    double scale_u = 1.0;
    double scale_v = 1.0;
    double length_u = 0.0;
    double length_v = 0.0;
};

// The face's parameter box: u min, v min, u max, v max.
struct FillerBox {
    double umin = 0.0;
    double vmin = 0.0;
    double umax = 0.0;
    double vmax = 0.0;
};

// Segments per 15 degrees of turning of a polyline; +infinity for a straight one or fewer
// than three points.
double steps_per_turn(std::span<const Vec3> points);

FillerMetric filler_metric(const FaceSurface& surface, const FillerBox& box,
                           std::span<const double> u_stations, std::span<const double> v_stations);

namespace fill_detail {
struct CellKeyHash {
    std::size_t operator()(const std::array<std::int64_t, 2>& k) const;
    std::size_t operator()(const std::array<std::int64_t, 3>& k) const;
};
}  // namespace fill_detail

struct BoundarySegment {
    Point2 a;
    Point2 b;
};

struct BoundarySegmentGrid {
    // Cells of side 0.01 in normalised parameters, each with the segments whose box touches it:
    // cell c lists segments[cell_segments[k]] for k in [cell_starts[c], cell_starts[c + 1]).
    std::vector<BoundarySegment> segments;
    std::vector<std::array<std::int64_t, 2>> cell_keys;
    std::vector<std::size_t> cell_starts;
    std::vector<std::uint32_t> cell_segments;
    detail::IdTable cell_table = detail::IdTable(0);
    // The cells of `cell_keys`, as (column, row, 0).
    CellOccupancy occupancy;
    Point2 origin;
    Point2 scale{1.0, 1.0};
    // Segments whose box covers too many cells to list them cell by cell (only a corrupt ring
    // has one: a point far outside the face's box). Each stands for every cell of its box.
    std::vector<BoundarySegment> wide;

    // The numbers of the segments listed in the cell (none for a cell not in the grid).
    std::span<const std::uint32_t> segments_in(const std::array<std::int64_t, 2>& cell) const;
};

// rings: lists of (u, v), each closed implicitly.
BoundarySegmentGrid build_boundary_segment_grid(const FaceSurface& surface,
                                                std::span<const std::vector<Point2>> rings,
                                                const FillerBox& box,
                                                std::span<const double> u_stations,
                                                std::span<const double> v_stations);

// True when (u, v) lies within 1e-4 (normalised) of a segment of one of the nine cells around
// it; never for a point that does not normalise to finite numbers.
bool boundary_proximity_test(const BoundarySegmentGrid& grid, double u, double v);

struct RimEdge {
    Point2 start;
    Point2 end;
    Vec3 start_point;
    Vec3 end_point;
};

struct RimEdgeIndex {
    std::vector<RimEdge> edges;
    // Each edge's chord in space and in the parameters with their squared lengths, worked out
    // once for every station that asks.
    struct Chord {
        Vec3 d;
        double dd = 0.0;
        Point2 e;
        double ee = 0.0;
    };
    std::vector<Chord> chords;
    // Cubes of side cell_size, each with the edges whose samples visit it, ascending (edges no
    // longer than min_edge_length are left out: no station measures against them). Cell c
    // lists cell_edges[cell_starts[c], cell_starts[c + 1]); an index holds at most 2^26
    // entries, so 32-bit starts serve.
    std::vector<std::array<std::int64_t, 3>> cell_keys;
    std::vector<std::uint32_t> cell_starts;
    std::vector<std::uint32_t> cell_edges;
    detail::IdTable cell_table = detail::IdTable(0);
    // The cells of `cell_keys` (empty when not built).
    CellOccupancy occupancy;
    // The edges listed in the cell (none for a cell not in the index).
    std::span<const std::uint32_t> edges_in(const std::array<std::int64_t, 3>& cell) const;
    const FaceSurface* surface = nullptr;
    double half_tolerance = 0.0;
    double cell_size = 1.0;
    double min_edge_length = 0.0;
    double parameter_span = 1e-12;
    bool built = false;
};

// ring_indices: lists of indices into points and space, each ring closed implicitly. The index
// keeps a pointer to the surface: it must not outlive it.
RimEdgeIndex build_rim_edge_index(const FaceSurface& surface, std::span<const Point2> points,
                                  std::span<const Vec3> space,
                                  std::span<const std::vector<std::uint64_t>> ring_indices,
                                  const FillerBox& box, double tolerance);

// True refuses the station (u, v) with surface point `point`: it lies on one side of the
// nearest rim edge in the parameters and on the other side of its chord in space, where the
// surface is smooth enough around the edge for the side test to mean something. When
// `trace_face` names the face being traced, a refusal writes one rim-fold trace line.
bool rim_fold_check(const RimEdgeIndex& index, double u, double v, const Vec3& point,
                    std::optional<std::uint64_t> trace_face = std::nullopt);

}  // namespace quillmont
