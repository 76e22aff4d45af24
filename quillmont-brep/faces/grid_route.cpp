#include "quillmont-brep/faces/face_mesher_stages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-brep/faces/face_estimate.hpp"
#include "quillmont-brep/faces/point_bits_index.hpp"
#include "quillmont-brep/faces/side_split.hpp"
#include "quillmont-brep/faces/slits.hpp"
#include "quillmont-brep/fill/constrained_filler.hpp"
#include "quillmont-brep/fill/filler_handoff.hpp"
#include "quillmont-brep/fill/filler_texture.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont-brep/fill/normal_agreement.hpp"
#include "quillmont-brep/fill/pole_repair.hpp"
#include "quillmont-brep/fill/triangulate_rings.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont-platform/memory.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace face_mesher_detail {

// Whether a ring in space encloses area: its vector area is more than 1e-6 of the square of
// its box's largest side (a ring that runs there and back along a curve encloses none).
// Measured in units of that side, so that far-flung corrupt points cannot overflow it.
bool ring_encloses_area(std::span<const Vec3> ring) {
    if (ring.size() < 3) return false;
    Vec3 lo = ring[0], hi = ring[0];
    for (const Vec3& p : ring) {
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
    const double side = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    if (!(side > 0.0 && std::isfinite(side))) return false;
    const double k = 1.0 / side;
    Vec3 twice{0, 0, 0};
    for (std::size_t i = 0; i < ring.size(); ++i) {
        twice = twice + cross((ring[i] - ring[0]) * k, (ring[(i + 1) % ring.size()] - ring[0]) * k);
    }
    return 0.5 * length(twice) > 1e-6;
}

double ring_area(std::span<const Point2> r) {
    double a = 0.0;
    for (std::size_t k = 0; k < r.size(); ++k) {
        const Point2& p = r[k];
        const Point2& q = r[(k + 1) % r.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return 0.5 * a;
}

// Length of the space polyline through point(u, v) at fixed `fixed` along the other
// direction's stations inside [lo, hi].
double iso_length(const FaceSurface& s, bool along_v, double fixed, double lo, double hi,
                  std::span<const double> stations) {
    std::vector<double> ts{lo};
    for (const double t : stations) {
        if (lo < t && t < hi) ts.push_back(t);
    }
    ts.push_back(hi);
    double len = 0.0;
    Vec3 prev = along_v ? s.point(fixed, ts[0]) : s.point(ts[0], fixed);
    for (std::size_t k = 1; k < ts.size(); ++k) {
        const Vec3 p = along_v ? s.point(fixed, ts[k]) : s.point(ts[k], fixed);
        len += length(p - prev);
        prev = p;
    }
    return std::isfinite(len) ? len : 0.0;
}

double median3(double a, double b, double c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

namespace {

// The piece's station lists along u and v, with cells no longer than the piece is wide, refined
// to the tolerance and thinned to the grid node cap; the caps met go to `out`. None when the
// piece's outer ring has fewer than three points.
std::optional<std::pair<std::vector<double>, std::vector<double>>> piece_stations(
    const FaceSurface& surface, const FacePiece& piece, double t, double max_edge,
    const FillerBox& ob, std::uint64_t node_cap, GridRouteResult& out) {
    const SurfaceDomain dom = surface.domain();
    const auto [uk, vk] = surface.interior_knots();
    const std::vector<double> vseeds = probe_stations(dom.v0, dom.v1);
    const std::vector<double> useeds = probe_stations(dom.u0, dom.u1);
    // Bindings are captured by name: clang 14, which builds the fuzz targets, cannot capture
    // structured bindings.
    // Each list keeps the caps that its own building met.
    StationCaps caps_u, caps_v;
    const auto along_u = [&, &uk = uk](double e) {
        caps_u = {};
        return build_grid_stations(GridDirection::U, dom.u0, dom.u1, uk, e, t, vseeds, surface,
                                   &caps_u);
    };
    const auto along_v = [&, &vk = vk](double e) {
        caps_v = {};
        return build_grid_stations(GridDirection::V, dom.v0, dom.v1, vk, e, t, useeds, surface,
                                   &caps_v);
    };
    std::vector<double> us = along_u(max_edge);
    std::vector<double> vs = along_v(max_edge);
    if (piece.outer.size() < 3) return std::nullopt;
    // Cells no longer than the piece is wide keep long thin faces from turning into slivers.
    {
        double lv[3], lu[3];
        const double fr[3] = {0.25, 0.5, 0.75};
        for (int q = 0; q < 3; ++q) {
            lv[q] = iso_length(surface, true, ob.umin + (ob.umax - ob.umin) * fr[q], ob.vmin,
                               ob.vmax, vs);
            lu[q] = iso_length(surface, false, ob.vmin + (ob.vmax - ob.vmin) * fr[q], ob.umin,
                               ob.umax, us);
        }
        const double Lv = median3(lv[0], lv[1], lv[2]);
        const double Lu = median3(lu[0], lu[1], lu[2]);
        const double cap_u = (2 * t < Lv && (!(max_edge > 0.0) || Lv < max_edge)) ? Lv : max_edge;
        if (cap_u != max_edge) us = along_u(cap_u);
        const double cap_v =
            2 * t < Lu ? (!(max_edge > 0.0) ? Lu : std::min(Lu, max_edge)) : max_edge;
        if (cap_v != max_edge) vs = along_v(cap_v);
    }
    out.capped_stations =
        caps_u.list_cap || caps_u.depth_cap || caps_v.list_cap || caps_v.depth_cap;
    if (t > 0.0 && refine_cell_stations(surface, us, vs, t, false, {}, {}))
        out.capped_stations = true;
    {
        const std::uint64_t nodes = static_cast<std::uint64_t>(us.size()) * vs.size();
        StationCaps caps;
        std::tie(us, vs) = thin_station_grid(std::move(us), std::move(vs), &caps, node_cap);
        if (caps.node_cap) out.capped_grid_nodes = nodes;
    }
    out.nu = us.size();
    out.nv = vs.size();
    return std::pair{std::move(us), std::move(vs)};
}

// The filler's points and loops of the piece's rings, every point numbered once.
struct GridRings {
    const FaceSurface& surface;
    ClosedDirections closed;
    double pu, pv;
    std::vector<Point2> points{};
    std::vector<Vec3> world{};
    std::vector<std::vector<std::uint64_t>> loops{};

    // A space point repeated around a pole is trusted only at its best-fitting occurrence and
    // at seam copies of it; the others take the surface point at their parameters, unless the
    // surface already puts them there up to rounding: a fresh evaluation would only move a
    // vertex that the neighbour face shares off its bits. Whether any point repeats.
    bool trusted_points(std::span<const Point2> q, std::span<const Vec3> p,
                        std::vector<std::uint8_t>& trusted) const {
        const std::size_t k = trusted.size();
        bool repeats = false;
        std::unordered_map<PointBits, std::size_t, FaceKeyHash> best;
        std::vector<double> dev(k);
        for (std::size_t i = 0; i < k; ++i) {
            dev[i] = length(surface.point(q[i].x, q[i].y) - p[i]);
            const auto [it, fresh] = best.try_emplace(point_bits(p[i]), i);
            if (!fresh) {
                repeats = true;
                if (dev[i] < dev[it->second]) it->second = i;
            }
        }
        if (!repeats) return false;
        for (std::size_t i = 0; i < k; ++i) {
            const std::size_t j = best[point_bits(p[i])];
            if (i == j) continue;
            const double du = std::fabs(q[i].x - q[j].x), dv = std::fabs(q[i].y - q[j].y);
            const bool seam_u = closed.u && pu != 0.0 && du > 0.5 * pu &&
                                dv <= 0.001 * std::max(pv, 1e-12) &&
                                std::fabs(du - pu) <= 0.001 * pu;
            const bool seam_v = closed.v && pv != 0.0 && dv > 0.5 * pv &&
                                du <= 0.001 * std::max(pu, 1e-12) &&
                                std::fabs(dv - pv) <= 0.001 * pv;
            const bool on_surface = dev[i] <= 1e-9 * std::max(1.0, length(p[i]));
            trusted[i] = (seam_u || seam_v || on_surface) ? 1 : 0;
        }
        return true;
    }

    void add_ring(std::span<const Point2> q, std::span<const Vec3> p) {
        if (q.size() < 3) return;
        const std::size_t k = std::min(q.size(), p.size());
        std::vector<std::uint8_t> trusted(k, 1);
        const bool repeats = trusted_points(q, p, trusted);
        std::vector<std::uint64_t> loop;
        for (std::size_t i = 0; i < q.size(); ++i) {
            loop.push_back(points.size());
            points.push_back(q[i]);
            world.push_back(i < k && (!repeats || trusted[i]) ? p[i]
                                                              : surface.point(q[i].x, q[i].y));
        }
        loops.push_back(std::move(loop));
    }
};

// The stations within the piece's box, periodic copies included and wide gaps filled, then held
// to the node cap again: filling can give each list up to twice its thinned length, and a ring
// that spans many periods repeats the stations per period, or a face stretched far in space
// fills millions of interior points.
void stations_over_piece(const FaceSurface& surface, const FillerBox& ob, std::vector<double>& us,
                         std::vector<double>& vs, std::uint64_t node_cap, GridRouteResult& out) {
    const SurfaceDomain dom = surface.domain();
    const ClosedDirections closed = surface.closed_directions();
    const auto chain = [](std::span<const double> st, double lo, double hi, double d0, double d1,
                          bool cl) {
        std::vector<double> r = periodic_stations(st, d0, d1, cl, lo, hi);
        r = interior_stations(r, lo, hi);
        return fill_stations(r, lo, hi);
    };
    us = chain(us, ob.umin, ob.umax, dom.u0, dom.u1, closed.u);
    vs = chain(vs, ob.vmin, ob.vmax, dom.v0, dom.v1, closed.v);
    const std::uint64_t nodes = static_cast<std::uint64_t>(us.size()) * vs.size();
    StationCaps caps;
    std::tie(us, vs) = thin_station_grid(std::move(us), std::move(vs), &caps, node_cap);
    if (caps.node_cap && out.capped_grid_nodes == 0) out.capped_grid_nodes = nodes;
}

// Coverage figures of the trace: the triangles' area over the trim's, and their box's over the
// outer ring's.
void grid_coverage(const FacePiece& piece, const FillerBox& ob, const std::vector<Point2>& points,
                   const std::vector<IndexTriangle>& tris, GridRouteResult& out) {
    double tri_area = 0.0;
    FillerBox tb{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity()};
    for (const auto& tr : tris) {
        const Point2 a = points[tr[0]], b = points[tr[1]], c = points[tr[2]];
        tri_area += 0.5 * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
        for (const Point2& p : {a, b, c}) {
            tb.umin = std::min(tb.umin, p.x);
            tb.umax = std::max(tb.umax, p.x);
            tb.vmin = std::min(tb.vmin, p.y);
            tb.vmax = std::max(tb.vmax, p.y);
        }
    }
    double trim = std::fabs(ring_area(piece.outer));
    for (std::size_t h = 0; h < hole_pairs(piece); ++h)
        trim -= std::fabs(ring_area(piece.holes[h]));
    trim = std::max(trim, 0.0);
    out.covered_trim = trim == 0.0 ? 1.0 : tri_area / trim;
    const double boxa = std::max(ob.vmax - ob.vmin, 0.0) * std::max(ob.umax - ob.umin, 0.0);
    out.covered_box = boxa == 0.0 ? 1.0 : (tb.umax - tb.umin) * (tb.vmax - tb.vmin) / boxa;
}

}  // namespace

GridRouteResult grid_route(const FaceSurface& surface, const FacePiece& piece, double t,
                           double max_edge, std::uint8_t filler_mode, std::uint64_t node_cap) {
    GridRouteResult out;
    const FillerBox ob = ring_box(piece.outer);
    auto stations = piece_stations(surface, piece, t, max_edge, ob, node_cap, out);
    if (!stations) return out;
    auto& [us, vs] = *stations;
    const SurfaceDomain dom = surface.domain();
    GridRings rings{surface, surface.closed_directions(), std::fabs(dom.u1 - dom.u0),
                    std::fabs(dom.v1 - dom.v0)};
    rings.add_ring(piece.outer, piece.outer_points);
    if (rings.loops.empty()) return out;
    for (std::size_t h = 0; h < hole_pairs(piece); ++h)
        rings.add_ring(piece.holes[h], piece.hole_points[h]);
    stations_over_piece(surface, ob, us, vs, node_cap, out);
    append_interior_stations(surface, rings.points, rings.world, rings.loops, ob, us, vs, t, false);
    const auto tris =
        constrained_filler(surface, rings.points, rings.world, rings.loops, ob, us, vs);
    if (tris.empty()) return out;
    if (meshdbg_face_selected()) grid_coverage(piece, ob, rings.points, tris, out);
    out.piece = assemble_piece_mesh(surface, rings.points, std::move(rings.world), tris,
                                    filler_mode, false);
    return out;
}

}  // namespace face_mesher_detail

}  // namespace quillmont
