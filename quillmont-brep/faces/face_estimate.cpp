/*
 * Estimates how many triangles a face or a ring will need, without building a mesh. Two public
 * functions lead in: one sums whole faces, sampling their loops and adding a count of boundary
 * corners, the other takes a finished ring's parameters and gives the grid part alone. Both treat
 * planes and nearly flat surfaces apart, then count the cells of a station grid, over the whole
 * domain when the surface wants a grid and otherwise over the range the boundary spans. Sums and
 * products saturate, and no state is kept between calls.
 */
#include "quillmont-brep/faces/face_estimate.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "quillmont-brep/params/stations.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace estimate_detail {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Stops at kMax where plain unsigned addition would wrap, so that a huge face can't come out as a
// small estimate.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? kMax : r;
}

std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? kMax : r;
}

// Counts the samples where the boundary turns by more than about half a degree (cosine below
// 0.99996), taking the list as cyclic. Samples along a straight run add nothing: a square with
// extra points on its sides gives 4. No samples give 1, one or two give their own number, and
// three or more give at least 3.
std::uint64_t corner_count(const std::vector<EdgeStation>& s) {
    const std::size_t n = s.size();
    if (n < 3) return n == 0 ? 1 : n;
    std::uint64_t c = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 d1 = s[i].point - s[(i + n - 1) % n].point;
        const Vec3 d2 = s[(i + 1) % n].point - s[i].point;
        const double l1 = length(d1), l2 = length(d2);
        // Skips a sample that coincides with a neighbour, since the division below needs a real
        // length; the negated test catches NaN as well.
        if (!(l1 > 1e-30) || !(l2 > 1e-30)) continue;
        if (dot(d1 / l1, d2 / l2) < 0.99996) ++c;
    }
    return c < 3 ? 3 : c;
}

// Compares unit normals at the centres of a 3 by 3 division of the domain with the first usable
// one; a deviation over about 2.1 degrees counts as curved. On a domain from 0 to 6 the samples
// lie at 1, 3 and 5. The trims play no part.
bool curved(const FaceSurface& surface) {
    const SurfaceDomain d = surface.domain();
    const double du = d.u1 - d.u0, dv = d.v1 - d.v0;
    std::optional<Vec3> reference;
    for (int iu = 0; iu < 3; ++iu) {
        const double u = (du * (iu + 0.5)) / 3.0 + d.u0;
        for (int iv = 0; iv < 3; ++iv) {
            const double v = ((iv + 0.5) * dv) / 3.0 + d.v0;
            const Vec3 n = surface.normal(u, v);
            const double l = length(n);
            // A vanishing normal, as at a pole, has no direction to compare. If all nine vanish
            // the surface counts as flat.
            if (!(l > 1e-30)) continue;
            const Vec3 unit = n / l;
            if (!reference) {
                // Written as a negation so that a NaN cosine counts as curved.
                reference = unit;
            } else if (!(dot(unit, *reference) > 0.9993)) {
                return true;
            }
        }
    }
    return false;
}

// Takes less from each station count, stopping at zero because the unsigned difference would wrap.
// With 5 and 4 stations, less = 1 gives the 4 × 3 = 12 intervals between them, less = 2 gives 3 ×
// 2 = 6.
std::uint64_t cells_from(std::uint64_t nu, std::uint64_t nv, std::uint64_t less) {
    const std::uint64_t a = nu >= less ? nu - less : 0;
    const std::uint64_t b = nv >= less ? nv - less : 0;
    return mul_sat(a, b);
}

// Stations in one direction: each interval between neighbouring seeds is refined by itself, and
// its end seed is appended after the refiner has run, so the seeds all stay in the list. probes
// are stations of the other direction. A max_chord selects the chord refiner, nullopt the sag
// refiner.
std::vector<double> refined(GridDirection dir, double a, double b, std::span<const double> breaks,
                            const std::vector<double>& probes, const FaceSurface& surface,
                            double tolerance, std::optional<double> max_chord) {
    const std::vector<double> seeds = seed_stations(a, b, breaks);
    std::vector<double> out{seeds.front()};
    for (std::size_t k = 0; k + 1 < seeds.size(); ++k) {
        if (max_chord) {
            grid_station_refine_chord(dir, seeds[k], seeds[k + 1], *max_chord, tolerance, probes,
                                      surface, 0, out);
        } else {
            grid_station_refine_sag(dir, seeds[k], seeds[k + 1], tolerance, probes, surface, 0,
                                    out);
        }
        out.push_back(seeds[k + 1]);
    }
    return out;
}

// The cells of the station grid over the whole domain, thinned as the mesher thins it.
std::uint64_t domain_grid_cells(const FaceSurface& surface, std::span<const double> knots_u,
                                std::span<const double> knots_v, double tolerance,
                                double max_edge) {
    const SurfaceDomain d = surface.domain();
    const std::vector<double> probes_v = probe_stations(d.v0, d.v1);
    const std::vector<double> probes_u = probe_stations(d.u0, d.u1);
    // max_edge always fills the optional here, so the chord refiner runs even without a limit,
    // when the value is infinity.
    std::vector<double> su =
        refined(GridDirection::U, d.u0, d.u1, knots_u, probes_v, surface, tolerance, max_edge);
    std::vector<double> sv =
        refined(GridDirection::V, d.v0, d.v1, knots_v, probes_u, surface, tolerance, max_edge);
    auto [tu, tv] = thin_station_grid(std::move(su), std::move(sv));
    return cells_from(tu.size(), tv.size(), 1);
}

// The cells of the sag-refined stations over the range the loops span.
std::uint64_t range_cells(const FaceSurface& surface, double umin, double umax, double vmin,
                          double vmax, std::span<const double> knots_u,
                          std::span<const double> knots_v, double tolerance) {
    const std::vector<double> probes_v = probe_stations(vmin, vmax);
    const std::vector<double> probes_u = probe_stations(umin, umax);
    std::vector<double> su = refined(GridDirection::U, umin, umax, knots_u, probes_v, surface,
                                     tolerance, std::nullopt);
    std::vector<double> sv = refined(GridDirection::V, vmin, vmax, knots_v, probes_u, surface,
                                     tolerance, std::nullopt);
    su = merge_stations(std::move(su), umin, umax);
    sv = merge_stations(std::move(sv), vmin, vmax);
    return cells_from(su.size(), sv.size(), 2);
}

// A plane, a nearly flat surface or a face without samples gives just its corner count. Otherwise
// the result is 2 × (0.6 × cells + corners): 100 cells and 8 corners give 2 × (60 + 8) = 136.
std::uint64_t face_estimate(const MeshFace& face, double tolerance, double max_edge) {
    std::vector<EdgeStation> samples;
    for (const MeshLoop& loop : face.loops) {
        // Each loop starts with an empty hint, so nothing carries over from the loop before.
        std::optional<Point2> seed;
        for (const FaceJob* job : loop.trims) {
            std::vector<EdgeStation> part = job->boundary_stations(tolerance, seed);
            samples.insert(samples.end(), part.begin(), part.end());
        }
    }
    const std::uint64_t c = corner_count(samples);
    const FaceSurface& surface = *face.surface;
    if (surface.is_plane() || !curved(surface) || samples.empty()) return c;
    std::uint64_t cells = 0;
    const auto [knots_u, knots_v] = surface.interior_knots();
    if (surface.wants_grid()) {
        cells = domain_grid_cells(surface, knots_u, knots_v, tolerance, max_edge);
    } else {
        double umin = kNan, umax = kNan, vmin = kNan, vmax = kNan;
        for (const EdgeStation& s : samples) {
            umin = min_num(umin, s.u);
            umax = max_num(umax, s.u);
            vmin = min_num(vmin, s.v);
            vmax = max_num(vmax, s.v);
        }
        cells = range_cells(surface, umin, umax, vmin, vmax, knots_u, knots_v, tolerance);
    }
    const double g = static_cast<double>(cells) * 0.6;
    // The cast is defined only below 2^64, which is the literal here, so larger values become kMax
    // first; the negated test sends NaN to 0.
    const std::uint64_t grid = !(g > 0.0) ? 0 : g >= 1.8446744073709552e19 ? kMax
                                                                            : static_cast<std::uint64_t>(g);
    return mul_sat(add_sat(grid, c), 2);
}

// The grid part without the boundary: 1.2 per cell, the same weight as 2 × 0.6 in face_estimate,
// so 100 cells give 120. The bounds matter only when the surface doesn't want a grid.
std::uint64_t grid_estimate(const FaceSurface& surface, double umin, double umax, double vmin,
                            double vmax, double tolerance, double max_edge) {
    if (surface.is_plane() || !curved(surface)) return 0;
    const auto [knots_u, knots_v] = surface.interior_knots();
    std::uint64_t cells = 0;
    if (surface.wants_grid()) {
        cells = domain_grid_cells(surface, knots_u, knots_v, tolerance, max_edge);
    } else {
        // Bounds still NaN, as from an empty ring, fail these comparisons and give 0.
        if (!(umin <= umax) || !(vmin <= vmax)) return 0;
        cells = range_cells(surface, umin, umax, vmin, vmax, knots_u, knots_v, tolerance);
    }
    const double g = static_cast<double>(cells) * 1.2;
    return !(g > 0.0) ? 0 : g >= 1.8446744073709552e19 ? kMax : static_cast<std::uint64_t>(g);
}

}  // namespace estimate_detail

std::uint64_t ring_grid_triangle_estimate(const FaceSurface& surface, std::span<const Point2> uv,
                                          double tolerance, double max_edge) {
    double umin = kNan, umax = kNan, vmin = kNan, vmax = kNan;
    for (const Point2& p : uv) {
        umin = min_num(umin, p.x);
        umax = max_num(umax, p.x);
        vmin = min_num(vmin, p.y);
        vmax = max_num(vmax, p.y);
    }
    // Zero, a negative value or NaN means no limit; infinity lets the chord refinement take it
    // like any other length.
    const double limit = max_edge > 0.0 ? max_edge : std::numeric_limits<double>::infinity();
    return estimate_detail::grid_estimate(surface, umin, umax, vmin, vmax, tolerance, limit);
}

std::uint64_t face_grid_triangle_estimate(std::span<const MeshFace> faces, double tolerance,
                                          double max_edge) {
    const double limit = max_edge > 0.0 ? max_edge : std::numeric_limits<double>::infinity();
    std::uint64_t total = 0;
    for (const MeshFace& face : faces) {
        total = estimate_detail::add_sat(total, estimate_detail::face_estimate(face, tolerance, limit));
    }
    return total;
}

}  // namespace quillmont
