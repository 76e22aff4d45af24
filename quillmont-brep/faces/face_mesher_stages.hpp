#pragma once
// The stages of the face mesher that live beside it: the ring welds of the whole body, the cut
// of a face at its pinches, the station-grid route of a piece, and the small ring helpers they
// share. Internal to faces/: face_mesher.hpp is the interface.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-brep/faces/face_mesher.hpp"
#include "quillmont-brep/fill/filler_handoff.hpp"

namespace quillmont::face_mesher_detail {

// Points by weld cell.
using PointCells = std::unordered_map<CellKey, std::vector<Vec3>, CellKeyHash>;

// c + d without overflow: a saturated cell is its own neighbour.
inline std::int64_t cell_step(std::int64_t c, std::int64_t d) {
    if ((d < 0 && c == std::numeric_limits<std::int64_t>::min()) ||
        (d > 0 && c == std::numeric_limits<std::int64_t>::max()))
        return c;
    return c + d;
}

inline WeldClosure periodicity(const FaceSurface& surface) {
    const SurfaceDomain d = surface.domain();
    const ClosedDirections c = surface.closed_directions();
    WeldClosure w;
    const double du = d.u1 - d.u0, dv = d.v1 - d.v0;
    w.closed_u = c.u && std::isfinite(du) && du != 0.0;
    w.span_u = std::fabs(du);
    w.closed_v = c.v && std::isfinite(dv) && dv != 0.0;
    w.span_v = std::fabs(dv);
    return w;
}

inline std::size_t hole_pairs(const FacePiece& p) {
    return std::min(p.holes.size(), p.hole_points.size());
}

template <typename F>
void for_each_ring_point(std::vector<std::optional<FacePiece>>& rings, F&& f) {
    for (auto& r : rings) {
        if (!r) continue;
        for (Vec3& p : r->outer_points) f(p);
        for (auto& h : r->hole_points) {
            for (Vec3& p : h) f(p);
        }
    }
}

// Why the rings cannot be meshed at this tolerance before anything is welded: more triangles
// than the budget, or more weld steps than the ring welds may take.
std::optional<std::string> refuse_fine_tolerance(const std::vector<std::optional<FacePiece>>& rings,
                                                 const std::vector<MeshFace>& faces,
                                                 double tolerance, double max_edge, double w,
                                                 std::uint64_t budget);

// Snap, re-key, ring point grid, self touches, neighbour keys and the ring welds.
void prepare_rings(std::vector<std::optional<FacePiece>>& rings, const std::vector<MeshFace>& faces,
                   double w, StraightSegments& straight, PointEdgeKeys& keys,
                   std::vector<WeldedPoints>& welded,
                   std::vector<std::pair<Vec3, std::uint64_t>>* log, bool hand_back);

// The face cut at its pinch stations into pieces.
std::vector<FacePiece> face_pieces(const FaceSurface& surface, const FacePiece& rings,
                                   std::uint64_t face, const WeldedPoints& welded,
                                   std::uint64_t& dropped);

// Whether a ring in space encloses area: its vector area is more than 1e-6 of the square of
// its box's largest side.
bool ring_encloses_area(std::span<const Vec3> ring);

// The signed area of a ring in the parameters.
double ring_area(std::span<const Point2> r);

struct GridRouteResult {
    PieceMesh piece;
    std::size_t nu = 0, nv = 0;
    double covered_trim = 0.0, covered_box = 0.0;
    std::uint64_t capped_grid_nodes = 0;
    bool capped_stations = false;  // a station list stopped at its length or halving cap
};

// The piece meshed on its station grid of at most about node_cap nodes; an empty piece when the
// grid gives nothing.
GridRouteResult grid_route(const FaceSurface& surface, const FacePiece& piece, double t,
                           double max_edge, std::uint8_t filler_mode, std::uint64_t node_cap);

}  // namespace quillmont::face_mesher_detail
