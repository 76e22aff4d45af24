#include "quillmont-brep/fill/filler_handoff.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-brep/fill/constrained_filler.hpp"
#include "quillmont-brep/fill/filler_texture.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont-brep/fill/triangulate_rings.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont/fault.hpp"

namespace quillmont {

namespace handoff_detail {

// Grid refinement stops once the grid holds this many points.
constexpr std::size_t kRefineGridLimit = 250000;

// The bilinear patch of the box corners stays within the tolerance of the surface.
bool box_is_flat(const FaceSurface& surface, const FillerBox& box, double tolerance) {
    const double du = box.umax - box.umin, dv = box.vmax - box.vmin;
    const Vec3 s00 = surface.point(box.umin, box.vmin);
    const Vec3 s10 = surface.point(box.umax, box.vmin);
    const Vec3 s01 = surface.point(box.umin, box.vmax);
    const Vec3 s11 = surface.point(box.umax, box.vmax);
    double worst = 0.0;
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) {
            const double s = i / 4.0, t = j / 4.0;
            const Vec3 p = surface.point(box.umin + i * du / 4.0, box.vmin + j * dv / 4.0);
            const Vec3 b = s00 * ((1 - s) * (1 - t)) + s10 * (s * (1 - t)) + s01 * ((1 - s) * t) +
                           s11 * (s * t);
            const double d = length(p - b);
            if (!(d <= worst)) worst = d;
        }
    }
    return worst <= tolerance;
}

// The crossings of every ring with the line v = const, sorted, for the even-odd rule of
// point_in_rings along one station row: the same crossing values and comparisons, found by a
// binary search in place of a walk over every ring edge per candidate.
class RowCrossings {
public:
    RowCrossings(std::span<const std::vector<Point2>> rings, double v) {
        crossings_.resize(rings.size());
        for (std::size_t r = 0; r < rings.size(); ++r) {
            const std::vector<Point2>& p = rings[r];
            std::vector<double>& out = crossings_[r];
            const std::size_t n = p.size();
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t j = i == 0 ? n - 1 : i - 1;
                if ((v < p[i].y) == (v < p[j].y)) continue;
                const double x = (p[j].x - p[i].x) * ((v - p[i].y) / (p[j].y - p[i].y)) + p[i].x;
                if (!std::isnan(x)) out.push_back(x);  // u < NaN never holds
            }
            std::sort(out.begin(), out.end());
        }
    }

    // Inside the outer ring and outside every hole.
    bool inside(double u) const {
        if (crossings_.empty() || !odd(crossings_[0], u)) return false;
        for (std::size_t r = 1; r < crossings_.size(); ++r) {
            if (odd(crossings_[r], u)) return false;
        }
        return true;
    }

private:
    static bool odd(const std::vector<double>& xs, double u) {
        const auto above = xs.end() - std::upper_bound(xs.begin(), xs.end(), u);
        return (above & 1) != 0;
    }

    std::vector<std::vector<double>> crossings_;
};

// Stations from a to b in even steps of at most `step` in space along a plane, whose
// parameters are linear; none when the span is not a finite length.
std::vector<double> even_plane_stations(double a, double b, double span, double step) {
    if (!(span > 0.0) || !std::isfinite(span) || !(step > 0.0)) return {};
    // A hair under the step, so that rounding cannot leave a cell a hair over it.
    const double pieces = std::ceil(span / (step * (1.0 - 1e-9)));
    const std::size_t n = pieces < 1.0   ? 1
                          : pieces > 1e5 ? 100000
                                         : static_cast<std::size_t>(pieces);
    std::vector<double> out;
    out.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i)
        out.push_back(i == n ? b : a + (b - a) * (static_cast<double>(i) / static_cast<double>(n)));
    return out;
}

}  // namespace handoff_detail

FillerBox ring_box(std::span<const Point2> outer) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    FillerBox box{inf, inf, -inf, -inf};
    for (const Point2& p : outer) {
        if (p.x == p.x) {
            box.umin = std::min(box.umin, p.x);
            box.umax = std::max(box.umax, p.x);
        }
        if (p.y == p.y) {
            box.vmin = std::min(box.vmin, p.y);
            box.vmax = std::max(box.vmax, p.y);
        }
    }
    return box;
}

bool refine_cell_stations(const FaceSurface& surface, std::vector<double>& us,
                          std::vector<double>& vs, double tolerance, bool inside_only,
                          std::span<const Point2> outer,
                          std::span<const std::vector<Point2>> holes) {
    // A grid that doubles each round evaluates about twice its last size in all; one that
    // grows by a station a round (a deviation that moves on as each cell splits) would
    // evaluate its size squared.
    constexpr std::uint64_t kEvaluated = 16 * handoff_detail::kRefineGridLimit;
    std::uint64_t evaluated = 0;
    std::vector<Vec3> grid;
    while (us.size() >= 2 && vs.size() >= 2 &&
           us.size() * vs.size() <= handoff_detail::kRefineGridLimit) {
        const std::size_t nu = us.size(), nv = vs.size();
        evaluated += 2 * static_cast<std::uint64_t>(nu) * nv;
        if (evaluated > kEvaluated) return true;
        grid.resize(nu * nv);
        for (std::size_t j = 0; j < nv; ++j) {
            for (std::size_t i = 0; i < nu; ++i) grid[j * nu + i] = surface.point(us[i], vs[j]);
        }
        std::vector<std::uint8_t> fu(nu - 1, 0), fv(nv - 1, 0);
        // Which stations and cell centres lie inside the rings, all asked at once: one by one,
        // each walked every ring edge, a grid of 250,000 cells against a ring of thousands.
        std::vector<std::uint8_t> node_in, centre_in;
        if (inside_only) {
            std::vector<Point2> queries;
            queries.reserve(nu * nv + (nu - 1) * (nv - 1));
            for (std::size_t j = 0; j < nv; ++j) {
                for (std::size_t i = 0; i < nu; ++i) queries.push_back({us[i], vs[j]});
            }
            for (std::size_t j = 0; j + 1 < nv; ++j) {
                for (std::size_t i = 0; i + 1 < nu; ++i)
                    queries.push_back({(us[i] + us[i + 1]) * 0.5, (vs[j] + vs[j + 1]) * 0.5});
            }
            std::vector<std::uint8_t> in = points_in_rings(outer, holes, queries);
            centre_in.assign(in.begin() + static_cast<std::ptrdiff_t>(nu * nv), in.end());
            in.resize(nu * nv);
            node_in = std::move(in);
        }
        bool any = false;
        for (std::size_t j = 0; j + 1 < nv; ++j) {
            for (std::size_t i = 0; i + 1 < nu; ++i) {
                const Vec3& p00 = grid[j * nu + i];
                const Vec3& p10 = grid[j * nu + i + 1];
                const Vec3& p01 = grid[(j + 1) * nu + i];
                const Vec3& p11 = grid[(j + 1) * nu + i + 1];
                Vec3 n = cross(p11 - p00, p01 - p10);
                const double ln = length(n);
                if (!(ln > 1e-30)) continue;
                n = n / ln;
                const double uc = (us[i] + us[i + 1]) * 0.5, vc = (vs[j] + vs[j + 1]) * 0.5;
                if (inside_only) {
                    const bool inside = centre_in[j * (nu - 1) + i] || node_in[j * nu + i] ||
                                        node_in[j * nu + i + 1] || node_in[(j + 1) * nu + i] ||
                                        node_in[(j + 1) * nu + i + 1];
                    if (!inside) continue;
                }
                const Vec3 s = surface.point(uc, vc);
                const double dev = std::min(std::fabs(dot(s - (p00 + p11) * 0.5, n)),
                                            std::fabs(dot(s - (p10 + p01) * 0.5, n)));
                if (!(dev > tolerance)) continue;
                const double lu = std::max(length(p10 - p00), length(p11 - p01));
                const double lv = std::max(length(p01 - p00), length(p11 - p10));
                if (std::fabs(lu - lv) <= 1e-9 * std::max(lu, lv)) {
                    // A square cell splits the list that has fewer stations.
                    if (nu > nv) {
                        fv[j] = 1;
                    } else {
                        fu[i] = 1;
                    }
                } else if (lu > lv) {
                    fu[i] = 1;
                } else {
                    fv[j] = 1;
                }
                any = true;
            }
        }
        if (!any) break;
        std::vector<double> nus = split_flagged_intervals(us, fu);
        std::vector<double> nvs = split_flagged_intervals(vs, fv);
        const bool grew = nus.size() != us.size() || nvs.size() != vs.size();
        us = std::move(nus);
        vs = std::move(nvs);
        if (!grew) break;
    }
    return false;
}

namespace {

void append_inside_stations(const FaceSurface& surface, std::vector<Point2>& points,
                            std::vector<Vec3>& world,
                            std::span<const std::vector<std::uint64_t>> loops, const FillerBox& box,
                            std::span<const double> us, std::span<const double> vs,
                            double tolerance, bool skip_ends) {
    if (loops.empty()) return;
    std::vector<std::vector<Point2>> rings;
    rings.reserve(loops.size());
    for (const auto& loop : loops) rings.push_back(ring_points(loop, points));
    const BoundarySegmentGrid segments = build_boundary_segment_grid(surface, rings, box, us, vs);
    const RimEdgeIndex rims = build_rim_edge_index(surface, points, world, loops, box, tolerance);
    const std::optional<std::uint64_t> traced = meshdbg_traced_face();
    const std::size_t skip = skip_ends ? 1 : 0;
    if (us.size() < 2 * skip || vs.size() < 2 * skip) return;
    std::vector<handoff_detail::RowCrossings> rows;
    rows.reserve(vs.size() - 2 * skip);
    for (std::size_t j = skip; j + skip < vs.size(); ++j) rows.emplace_back(rings, vs[j]);
    for (std::size_t i = skip; i + skip < us.size(); ++i) {
        for (std::size_t j = skip; j + skip < vs.size(); ++j) {
            const double u = us[i], v = vs[j];
            if (!rows[j - skip].inside(u)) continue;
            if (boundary_proximity_test(segments, u, v)) continue;
            const Vec3 s = surface.point(u, v);
            if (rim_fold_check(rims, u, v, s, traced)) continue;
            points.push_back({u, v});
            world.push_back(s);
        }
    }
}

}  // namespace

void append_interior_stations(const FaceSurface& surface, std::vector<Point2>& points,
                              std::vector<Vec3>& world,
                              std::span<const std::vector<std::uint64_t>> loops,
                              const FillerBox& box, std::span<const double> us,
                              std::span<const double> vs, double tolerance, bool skip_ends) {
    append_inside_stations(surface, points, world, loops, box, us, vs, tolerance, skip_ends);
    // The lists grew by doubling and now live through the whole fill (the positions on into
    // the mesh): cut to size once the grid's tables are gone.
    points.shrink_to_fit();
    world.shrink_to_fit();
}

PieceMesh assemble_piece_mesh(const FaceSurface& surface, std::span<const Point2> points,
                              std::vector<Vec3> world,
                              std::span<const std::array<std::uint64_t, 3>> triangles,
                              std::uint8_t filler_mode, bool orient) {
    PieceMesh out;
    Mesh& m = out.mesh;
    mesh_check_vertex_room(0, points.size());
    m.normals.reserve(points.size());
    for (const Point2& p : points) m.normals.push_back(surface.normal(p.x, p.y));
    m.positions = std::move(world);
    out.params.assign(points.begin(), points.end());
    m.uvs = filler_texture_coords(surface, points, filler_mode);
    out.textured = !m.uvs.empty();
    m.indices.reserve(triangles.size() * 3);
    const std::size_t n = m.positions.size();
    // The filler's triangles all turn one way in (u, v), so one decision holds for the whole
    // piece: judged one by one, a triangle at a pole (where the surface normal is arbitrary) or
    // a sliver standing edge-on to the surface (its sign rounding noise) would fold against its
    // neighbours and open the mesh. Triangles vote; those edge-on to the surface abstain.
    std::uint64_t kept = 0, turned = 0;
    for (const auto& t : triangles) {
        if (t[0] >= n || t[1] >= n || t[2] >= n)
            throw InternalFault("filled triangle names a point beyond the piece");
        if (!orient) continue;
        const Vec3 ns = m.normals[t[0]] + m.normals[t[1]] + m.normals[t[2]];
        const Vec3 g =
            cross(m.positions[t[1]] - m.positions[t[0]], m.positions[t[2]] - m.positions[t[0]]);
        const double d = dot(ns, g);
        if (d != d) {
            ++turned;  // not a number: turned, as one triangle alone would be
        } else if (std::fabs(d) > 1e-3 * length(ns) * length(g)) {
            ++(d < 0.0 ? turned : kept);
        }
    }
    const bool turn = turned > kept;
    for (const auto& t : triangles) {
        const auto a = static_cast<std::uint32_t>(t[0]);
        const auto b = static_cast<std::uint32_t>(t[1]);
        const auto c = static_cast<std::uint32_t>(t[2]);
        m.indices.insert(m.indices.end(), {a, turn ? c : b, turn ? b : c});
    }
    return out;
}

PieceMesh filler_handoff(const FaceSurface& surface, FillerRing outer,
                         std::span<const FillerRing> holes, double tolerance, bool normals_agree,
                         bool refine, std::uint8_t filler_mode, double max_edge,
                         std::uint64_t node_cap) {
    if (outer.uv.size() < 3) return {};
    std::vector<Point2> points;
    std::vector<Vec3> world;
    std::vector<std::vector<std::uint64_t>> loops;
    const auto add_ring = [&](const FillerRing& ring) {
        if (ring.uv.size() < 3) return;
        std::vector<std::uint64_t> loop;
        loop.reserve(ring.uv.size());
        for (std::size_t k = 0; k < ring.uv.size(); ++k) {
            loop.push_back(points.size());
            points.push_back(ring.uv[k]);
            world.push_back(k < ring.world.size() ? ring.world[k]
                                                  : surface.point(ring.uv[k].x, ring.uv[k].y));
        }
        loops.push_back(std::move(loop));
    };
    add_ring(outer);
    for (const FillerRing& h : holes) add_ring(h);
    const FillerBox box = ring_box(outer.uv);
    StationCaps list_caps;
    GridStations st = grid_stations(surface, box.umin, box.vmin, box.umax, box.vmax, tolerance,
                                    max_edge, &list_caps);
    if (normals_agree && max_edge > 0.0 && surface.is_plane()) {
        // Halving the box until a step fits the size can leave steps near half of it, and
        // four times the points; on a plane even steps at the grid's chord (a cell's diagonal
        // within the size) serve as well.
        const Vec3 o = surface.point(box.umin, box.vmin);
        const double chord = max_edge * 0.7071067811865476;
        auto us = handoff_detail::even_plane_stations(
            box.umin, box.umax, length(surface.point(box.umax, box.vmin) - o), chord);
        auto vs = handoff_detail::even_plane_stations(
            box.vmin, box.vmax, length(surface.point(box.umin, box.vmax) - o), chord);
        if (!us.empty() && !vs.empty()) {
            st = {std::move(us), std::move(vs)};
            list_caps = {};
        }
    }
    bool flat = false;
    bool refine_capped = false;
    std::uint64_t capped_nodes = 0;
    if (normals_agree) {
        flat = !(max_edge > 0.0) && handoff_detail::box_is_flat(surface, box, tolerance);
    } else if (refine) {
        if (tolerance > 0.0) {
            std::vector<std::vector<Point2>> hole_rings;
            for (std::size_t r = 1; r < loops.size(); ++r)
                hole_rings.push_back(ring_points(loops[r], points));
            refine_capped =
                refine_cell_stations(surface, st.u, st.v, tolerance, true, outer.uv, hole_rings);
        }
    }
    if (!flat) {
        // Every station inside costs a surface point, a rim fold check (eight more near the
        // rim) and a vertex of the fill: lists of 2,000 each way, or even steps over a wide
        // plane, would cost millions of each where the body's triangle budget holds a million.
        const std::uint64_t nodes = static_cast<std::uint64_t>(st.u.size()) * st.v.size();
        StationCaps caps;
        std::tie(st.u, st.v) = thin_station_grid(std::move(st.u), std::move(st.v), &caps, node_cap);
        if (caps.node_cap) capped_nodes = nodes;
        append_interior_stations(surface, points, world, loops, box, st.u, st.v, tolerance, true);
    }
    const auto tris = constrained_filler(surface, points, world, loops, box, st.u, st.v);
    PieceMesh out;
    if (!tris.empty())
        out = assemble_piece_mesh(surface, points, std::move(world), tris, filler_mode, true);
    out.capped_grid_nodes = capped_nodes;
    out.capped_stations = list_caps.list_cap || list_caps.depth_cap || refine_capped;
    return out;
}

}  // namespace quillmont
