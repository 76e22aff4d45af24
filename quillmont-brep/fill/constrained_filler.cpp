#include "quillmont-brep/fill/constrained_filler.hpp"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "quillmont-brep/fill/filler_flips.hpp"
#include "quillmont-brep/fill/filler_tables.hpp"
#include "quillmont-brep/fill/ring_untangle.hpp"
#include "quillmont-platform/env.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont {

namespace {

// Gives consecutive loop points that coincide in space and (within 1e-6) in the normalised
// plane one jittered position, that of the first of them, so the triangulation merges them.
void snap_ring_duplicates(std::span<const std::vector<std::uint64_t>> loops,
                          std::span<const Vec3> world, std::span<const Point2> q,
                          std::vector<Point2>& j, double world_tolerance) {
    std::vector<std::uint64_t> rep(j.size());
    for (std::size_t i = 0; i < rep.size(); ++i) rep[i] = i;
    for (const auto& loop : loops) {
        const std::size_t n = loop.size();
        if (n == 0) continue;
        // A run of coincident points settles in one pass, or two where it wraps past the
        // loop's start; the cap only keeps a corrupt loop from cycling.
        bool changed = true;
        for (std::size_t pass = 0; changed && pass <= n + 1; ++pass) {
            changed = false;
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint64_t prev = loop[(k + n - 1) % n];
                const std::uint64_t cur = loop[k];
                if (prev == cur) continue;
                const std::uint64_t r = rep[prev];
                if (r == cur) continue;
                if (distance(world[r], world[cur]) <= world_tolerance &&
                    distance(q[r], q[cur]) <= 1e-6 && (j[cur].x != j[r].x || j[cur].y != j[r].y)) {
                    j[cur] = j[r];
                    rep[cur] = r;
                    changed = true;
                }
            }
        }
    }
}

// Drops the triangles that jump across the seam of a surface closed in u (the face spans
// most of the period): those with an edge between two points away from the seam that spans
// more than half the box in u.
void drop_seam_crossing_triangles(std::vector<FillTriangle>& triangles,
                                  std::span<const Point2> points, std::span<const Point2> q,
                                  std::span<const Vec3> world,
                                  std::span<const std::vector<std::uint64_t>> loops,
                                  const FillerBox& box, double world_tolerance) {
    std::vector<std::uint8_t> seam(points.size());
    for (const auto& loop : loops) {
        const std::size_t n = loop.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t prev = loop[(k + n - 1) % n];
            const std::uint64_t cur = loop[k];
            if (prev == cur) continue;
            if (distance(world[prev], world[cur]) <= world_tolerance &&
                distance(q[prev], q[cur]) > 1e-6) {
                seam[prev] = 1;
                seam[cur] = 1;
            }
        }
    }
    const double limit = 0.5 * (box.umax - box.umin);
    std::size_t kept = 0;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const FillTriangle& tri = triangles[t];
        double span = 0;
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t a = tri[k], b = tri[(k + 1) % 3];
            if (!seam[a] && !seam[b]) span = max_num(span, std::fabs(points[a].x - points[b].x));
        }
        if (span <= limit) triangles[kept++] = tri;
    }
    triangles.resize(kept);
}

double filler_world_tolerance(std::span<const std::vector<std::uint64_t>> loops,
                              std::span<const Vec3> world) {
    Vec3 lo{kNan, kNan, kNan}, hi{kNan, kNan, kNan};
    bool any = false;
    for (const auto& loop : loops) {
        for (const std::uint64_t i : loop) {
            const Vec3& p = world[i];
            lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
            hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
            any = true;
        }
    }
    if (!any) return 0;
    const double extent = max_num(max_num(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    return std::isfinite(extent) ? extent * 1e-6 : 0.0;
}

}  // namespace

Point2 filler_jitter(std::uint64_t i) {
    const std::uint64_t h = (i * 2654435761u) & 0xFFFFFFFFu;
    const double a = static_cast<double>(h & 0xFFFFu);
    const double b = static_cast<double>((h >> 16) & 0xFFFFu);
    return {(a / 65535 - 0.5) * 1e-6, (b / 65535 - 0.5) * 1e-6};
}

bool filldbg_from_environment() {
    const auto value = platform::env_var("QUILLMONT_FILLDBG");
    return value && is_valid_utf8(*value);
}

bool filldbg_enabled() {
    // A static's initialiser runs once, with concurrent first callers waiting for it: worker
    // threads never read the environment while a host may be changing it.
    static const bool enabled = filldbg_from_environment();
    return enabled;
}

std::string filldbg_line(std::uint64_t boundary, std::uint64_t interior, std::size_t u_stations,
                         std::size_t v_stations, double length_u, double length_v) {
    return fmt::format("[filldbg] boundary={} interior={} us={} vs={} world=({:.2f},{:.2f})\n",
                       boundary, interior, u_stations, v_stations, length_u, length_v);
}

std::vector<IndexTriangle> constrained_filler(
    const FaceSurface& surface, std::span<const Point2> points, std::span<const Vec3> world,
    std::span<const std::vector<std::uint64_t>> loops, const FillerBox& box,
    std::span<const double> u_stations, std::span<const double> v_stations) {
    const std::size_t n = points.size();
    fill_detail::check_loop_indices(loops, std::min(n, world.size()), "constrained_filler");

    const FillerMetric metric = filler_metric(surface, box, u_stations, v_stations);
    const auto normalised = [&](std::vector<Point2>& out) {
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = {(points[i].x - box.umin) * metric.scale_u,
                      (points[i].y - box.vmin) * metric.scale_v};
        }
    };
    std::vector<Point2> q;
    normalised(q);
    std::vector<Point2> j(n);
    for (std::size_t i = 0; i < n; ++i) j[i] = q[i] + filler_jitter(i);
    const double world_tolerance = filler_world_tolerance(loops, world);
    snap_ring_duplicates(loops, world, q, j, world_tolerance);
    // A loop that crosses itself by a hair (a curve tangent to a rim) gets its strays mirrored
    // back, each within a ten-thousandth of the loops' extent of where it lies in space and of
    // the normalised plane's extent (a move along a pole costs nothing in space).
    const double stray_reach = world_tolerance * 100;
    untangle_loop_strays(j, loops, [&](std::uint64_t i, const Point2& to) {
        if (!(distance(to, q[i]) <= 1e-4)) return false;
        const Point2 p = points[i];
        const Point2 uv{p.x + (to.x - q[i].x) / metric.scale_u,
                        p.y + (to.y - q[i].y) / metric.scale_v};
        return distance(surface.point(uv.x, uv.y), surface.point(p.x, p.y)) <= stray_reach;
    });

    if (filldbg_enabled()) {
        std::uint64_t boundary = 0;
        for (const auto& loop : loops) boundary += loop.size();
        const std::string line =
            filldbg_line(boundary, n > boundary ? n - boundary : 0, u_stations.size(),
                         v_stations.size(), metric.length_u, metric.length_v);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }

    // The triangulation needs only the jittered positions: the normalised ones, worked out
    // again from the points afterwards, do not live through it.
    std::vector<Point2>().swap(q);
    std::vector<FillTriangle> triangles = triangulate_rings(j, loops);
    const bool positioned = world.size() >= n;
    const bool fit = positioned && !surface.is_plane();
    // The flips read the jittered positions only as point ids: numbered once, they stand in for
    // the positions, which are freed before the flips' tables are built.
    const std::vector<std::uint32_t> canon =
        fit ? filler_canonical_ids(j) : std::vector<std::uint32_t>{};
    std::vector<Point2>().swap(j);
    normalised(q);

    {
        std::vector<std::uint8_t> boundary_flags(n);
        for (const auto& loop : loops) {
            for (const std::uint64_t i : loop) boundary_flags[i] = 1;
        }
        flip_flat_boundary_triangles(triangles, q, loops, boundary_flags);
    }
    if (positioned) flip_flat_world_triangles(triangles, q, world, loops);
    if (fit) {
        flip_for_surface_fit(triangles, points, q, canon, world, loops, surface, u_stations,
                             v_stations, world_tolerance);
        flip_obtuse_boundary_corners(triangles, points, q, canon, world, loops, surface,
                                     world_tolerance);
    }

    const ClosedDirections closed = surface.closed_directions();
    const SurfaceDomain domain = surface.domain();
    const double width = domain.u1 - domain.u0;
    if (closed.u && !(width == 0) && !(0.8 * std::fabs(width) > std::fabs(box.umax - box.umin))) {
        drop_seam_crossing_triangles(triangles, points, q, world, loops, box, world_tolerance);
    }
    std::vector<Point2>().swap(q);
    std::vector<IndexTriangle> out;
    out.reserve(triangles.size());
    for (const FillTriangle& t : triangles) out.push_back({t[0], t[1], t[2]});
    return out;
}

}  // namespace quillmont
