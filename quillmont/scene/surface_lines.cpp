/*
 * Turns a node's parametric surface patches into 3D line work: the boundaries of their trim loops,
 * and isocurves across the patches that are not planes. Both start from the patch list the
 * SceneSource derives for the node, work in parameter space, map samples through surface_point and
 * thin the result to the patch's tolerance. Boundary lines carry a key list in step with the
 * polylines, from which colours are looked up once all lines exist. Isocurves are cut to the
 * trimmed area with patch_contains. A node without patches gives an empty result.
 */
#include <cmath>
#include <unordered_set>

#include "quillmont/numeric.hpp"
#include "quillmont/scene/gpu_surface.hpp"

namespace quillmont {

namespace {

// Fills the slot of an uncoloured line, so that colours stay parallel to polylines. A style entry
// with exactly this value counts as uncoloured too.
constexpr Rgba kLineNoColor{-1.0f, -1.0f, -1.0f, -1.0f};

// The walk wraps at the loop's end: first 3 and count 4 on a loop of 5 visit points 3, 4, 0, 1,
// and a count of n + 1 closes the loop. The loop must not be empty, since its size is the divisor.
Polyline lines_map_points(const GpuSurfacePatch& patch, const std::vector<Point2>& loop,
                          std::size_t first, std::size_t count) {
    const std::size_t n = loop.size();
    Polyline out;
    out.reserve(count);
    for (std::size_t l = 0; l < count; ++l) {
        const Point2& p = loop[(first + l) % n];
        out.push_back(surface_point(patch.surface, p.x, p.y));
    }
    return simplify_polyline_in_place(std::move(out), patch.tolerance);
}

}  // namespace

// Douglas-Peucker thinning with an explicit stack, so a long line costs heap and not call depth.
// Both end points survive; between them a point stays when it is the farthest from its chord and
// farther than the tolerance. A zero, negative or NaN tolerance returns the points unchanged.
std::vector<Vec3> simplify_polyline_in_place(std::vector<Vec3> points, double tolerance) {
    const std::size_t n = points.size();
    if (!(tolerance > 0.0) || n < 3) return points;
    std::vector<bool> keep(n, false);
    keep[0] = keep[n - 1] = true;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        if (b <= a + 1) continue;
        const Vec3 pa = points[a];
        const Vec3 chord = points[b] - pa;
        const double cc = dot(chord, chord);
        double best = -1.0;
        std::size_t m = a;
        for (std::size_t i = a + 1; i < b; ++i) {
            double dist;
            // The ends of a closed line coincide, which leaves no chord to divide by. Distance
            // from the shared end is used instead, so the first split falls on the point farthest
            // from it.
            if (cc <= 1e-30) {
                dist = distance(points[i], pa);
            } else {
                // Clamping measures to the segment, not to its infinite line: for a chord from
                // (0,0) to (10,0), a point at (12,0) is 2 away and not 0, so an overshoot is not
                // dropped as collinear.
                const double s = clamp_num(dot(points[i] - pa, chord) / cc, 0.0, 1.0);
                dist = distance(points[i], pa + chord * s);
            }
            if (dist > best) {
                best = dist;
                m = i;
            }
        }
        if (best > tolerance) {
            keep[m] = true;
            stack.push_back({a, m});
            stack.push_back({m, b});
        }
    }
    std::size_t w = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // w never runs ahead of i, so compacting in place overwrites no point still to be read.
        if (keep[i]) points[w++] = points[i];
    }
    points.resize(w);
    return points;
}

SurfaceEdges surface_edge_polylines(SceneSource& source, std::uint64_t node) {
    SurfaceEdges out;
    const std::vector<GpuSurfacePatch>* patches = source.surfaces(node);
    if (patches == nullptr) return out;
    std::unordered_set<std::uint64_t> seen;
    std::vector<std::optional<std::uint64_t>> keys;
    std::vector<bool> flag;
    std::vector<const PatchEdgeSpan*> spans;
    for (const GpuSurfacePatch& patch : *patches) {
        for (std::size_t loop_number = 0; loop_number <= patch.holes.size(); ++loop_number) {
            const std::vector<Point2>& loop = loop_number == 0 ? patch.outer : patch.holes[loop_number - 1];
            const std::size_t n = loop.size();
            if (n < 2) continue;
            spans.clear();
            for (const PatchEdgeSpan& span : patch.edge_spans) {
                if (span.loop_index == loop_number && span.count >= 2) spans.push_back(&span);
            }
            // flag[i] stands for the segment from loop point i to the next, so a span of count
            // points claims count - 1 of them. All spans are marked before one is emitted, which
            // stops a growing run from entering a later span's segments.
            flag.assign(n, false);
            for (const PatchEdgeSpan* span : spans) {
                const std::uint64_t covered = std::min<std::uint64_t>(span->count - 1, n);
                for (std::uint64_t k = 0; k < covered; ++k) flag[(span->start + k) % n] = true;
            }
            for (const PatchEdgeSpan* span : spans) {
                if (span->edge_key) {
                    // The set covers all patches of the node, so an edge shared by two faces is
                    // drawn by the first one alone. The skipped span's flags stay set, which keeps
                    // its segments from being drawn again as a gap below.
                    if (!seen.insert(*span->edge_key).second) continue;
                }
                const std::size_t start = span->start % n;
                // A run longer than its loop would only repeat points; spans come from files.
                std::uint64_t k = std::min<std::uint64_t>(span->count, n + 1);
                // The run grows over unclaimed segments behind it until it meets a claimed one or
                // closes the loop. On a loop of 5, a span at 0 with 3 points claims segments 0 and
                // 1, takes 2, 3 and 4 as well, and ends with k = 6, the closed loop.
                if (span->count <= n) {
                    while (k <= n) {
                        const std::size_t at = (start + k - 1) % n;
                        if (flag[at]) break;
                        flag[at] = true;
                        ++k;
                    }
                }
                out.polylines.push_back(lines_map_points(patch, loop, start, k));
                keys.push_back(span->edge_key);
            }
            bool any = false;
            for (std::size_t l = 0; l < n && !any; ++l) any = flag[l];
            // With nothing claimed, the whole loop becomes one closed line without a key. Leaving
            // here also matters for the gap search below, whose inner loop ends only at a set
            // flag.
            if (!any) {
                out.polylines.push_back(lines_map_points(patch, loop, 0, n + 1));
                keys.push_back(std::nullopt);
                continue;
            }
            for (std::size_t l = 0; l < n; ++l) {
                // A gap starts at an unclaimed segment behind a claimed one, as remains after a
                // span skipped for its key. With flags 0 and 1 set on a loop of 5, l is 2 and s
                // stops at 5, giving points 2, 3, 4, 0.
                if (flag[l] || !flag[(l + n - 1) % n]) continue;
                std::size_t s = l + 1;
                while (!flag[s % n]) ++s;
                out.polylines.push_back(lines_map_points(patch, loop, l, s - l + 1));
                keys.push_back(std::nullopt);
            }
        }
    }
    const StyleTable* table = source.style_table(node);
    if (table != nullptr) {
        bool any_color = false;
        out.colors.reserve(keys.size());
        for (const auto& key : keys) {
            Rgba color = kLineNoColor;
            if (key) {
                if (const auto it = table->find(*key); it != table->end()) color = it->second;
            }
            any_color = any_color || color != kLineNoColor;
            out.colors.push_back(color);
        }
        if (!any_color) out.colors.clear();
    }
    return out;
}

// Strict comparison leaves out knots on the ends of the range. Without interior knots the quarter
// points serve: 0 to 4 gives 1, 2, 3.
std::vector<double> isocurve_parameters(double lo, double hi, const std::vector<double>& knots) {
    std::vector<double> out;
    for (const double k : knots) {
        if (lo < k && k < hi) out.push_back(k);
    }
    if (out.empty()) out = {lo + 0.25 * (hi - lo), lo + 0.5 * (hi - lo), lo + 0.75 * (hi - lo)};
    return out;
}

std::vector<Polyline> surface_isocurve_polylines(SceneSource& source, std::uint64_t node) {
    std::vector<Polyline> out;
    const std::vector<GpuSurfacePatch>* patches = source.surfaces(node);
    if (patches == nullptr) return out;
    for (const GpuSurfacePatch& patch : *patches) {
        if (std::holds_alternative<Surface::Plane>(patch.surface.kind)) continue;
        const auto [knots_u, knots_v] = surface_interior_knots(patch.surface);
        const std::vector<double> us = isocurve_parameters(patch.u_min, patch.u_max, knots_u);
        const std::vector<double> vs = isocurve_parameters(patch.v_min, patch.v_max, knots_v);
        const double mu = max_num(std::fabs(patch.u_max - patch.u_min), 1e-12) * 1e-6;
        const double mv = max_num(std::fabs(patch.v_max - patch.v_min), 1e-12) * 1e-6;
        bool trimmed = !patch.holes.empty();
        for (const Point2& p : patch.outer) {
            if (trimmed) break;
            // One outer point away from all four sides proves a trim; a loop that merely follows
            // the rectangle does not count.
            trimmed = std::fabs(p.x - patch.u_min) > mu && std::fabs(p.x - patch.u_max) > mu &&
                      std::fabs(p.y - patch.v_min) > mv && std::fabs(p.y - patch.v_max) > mv;
        }
        const auto trace = [&](bool along_v, double fixed) {
            const double lo = along_v ? patch.v_min : patch.u_min;
            const double hi = along_v ? patch.v_max : patch.u_max;
            const auto uv = [&](double w) { return along_v ? Point2{fixed, w} : Point2{w, fixed}; };
            const auto at = [&](double w) {
                const Point2 q = uv(w);
                return surface_point(patch.surface, q.x, q.y);
            };
            const Vec3 p0 = at(lo);
            const Vec3 p1 = at(hi);
            const Vec3 pm = at(0.5 * (lo + hi));
            std::int64_t n = 1;
            if (distance_squared(p1, p0) == 0.0) {
                // A curve that closes on itself (a full turn) has no chord to measure against;
                // it gets the finest sampling instead of collapsing onto its end point.
                if (distance_squared(pm, p0) > 0.0) n = 32;
            } else {
                // The sample count grows with the root of the midpoint's deviation, measured in
                // thousandths of the chord: chord 10 and deviation 1 give sqrt(1 / 0.01) = 10
                // steps. The result is held to 1 to 32, as n divides below.
                const double c = 0.001 * distance(p1, p0);
                const double dev = distance(pm, midpoint(p0, p1));
                if (!(c >= dev)) {
                    n = saturate_cast<std::int64_t>(std::ceil(std::sqrt(dev / c)));
                    if (n == 0) n = 1;
                    if (n > 32) n = 32;
                }
            }
            // Even a straight isocurve needs inner samples here, because trim crossings are
            // noticed only at samples.
            if (trimmed && n < 16) n = 16;
            Polyline run;
            const auto end_run = [&] {
                if (run.size() >= 2) out.push_back(simplify_polyline_in_place(std::move(run), patch.tolerance));
                run = Polyline{};
            };
            for (std::int64_t j = 0; j <= n; ++j) {
                const double w = lo + (static_cast<double>(j) / static_cast<double>(n)) * (hi - lo);
                const Point2 q = uv(w);
                // The loops touch the rectangle's sides, where the strict trim test sees no
                // crossing beyond the sample: a sample on a side is tested a margin inside.
                const double tu = clamp_num(q.x, patch.u_min + mu, patch.u_max - mu);
                const double tv = clamp_num(q.y, patch.v_min + mv, patch.v_max - mv);
                if (patch_contains(patch, tu, tv)) {
                    // The point uses the unclamped parameters, so the line still reaches the
                    // patch's side.
                    run.push_back(surface_point(patch.surface, q.x, q.y));
                } else {
                    end_run();
                }
            }
            end_run();
        };
        for (const double u : us) trace(true, u);
        for (const double v : vs) trace(false, v);
    }
    return out;
}

}  // namespace quillmont
