#include "quillmont-anvilcrest/boolean/side_classification.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "quillmont-anvilcrest/boolean/box.hpp"
#include "quillmont-anvilcrest/boolean/bsp_polygon.hpp"
#include "quillmont-anvilcrest/boolean/face_grid.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

// Each a little off one axis, so rays along a model's own axes never run inside its faces.
constexpr std::array<Vec3, 3> kRayDirections{Vec3{1.0, 0.0123, 0.0071}, Vec3{0.0089, 1.0, 0.0157},
                                             Vec3{0.0113, 0.0061, 1.0}};

double span_cells(double lo, double hi, double size) {
    return static_cast<double>(grid_coordinate(hi, size)) -
           static_cast<double>(grid_coordinate(lo, size)) + 1.0;
}

// The smallest cell from `base` upwards (doubling) at which the boxes fill at most `budget`
// cells together; boxes of two coordinates leave their third at 0.
template <std::size_t D>
double capped_cell(const std::vector<std::array<Point2, D>>& boxes, double base, double budget) {
    double size = base;
    for (int round = 0; round < 64; ++round) {
        double total = 0.0;
        for (const auto& box : boxes) {
            double cells = 1.0;
            for (std::size_t d = 0; d < D; ++d) cells *= span_cells(box[d].x, box[d].y, size);
            total += cells;
            if (total > budget) break;
        }
        if (total <= budget) return size;
        size *= 2.0;
    }
    return size;
}

// The mean over the triangles of the longest side of each one's box; 0 for none.
double typical_triangle_size(const std::vector<Triangle>& triangles) {
    double sum = 0.0;
    std::size_t counted = 0;
    for (const Triangle& t : triangles) {
        Box3 b;
        for (const Vec3& p : t) b.add(p);
        const double side = std::fmax(std::fmax(b.hi.x - b.lo.x, b.hi.y - b.lo.y), b.hi.z - b.lo.z);
        if (!std::isfinite(side)) continue;
        sum += side;
        ++counted;
    }
    return counted == 0 ? 0.0 : sum / static_cast<double>(counted);
}

// The most cells a grid's block may hold, whatever its cell size.
constexpr double kDenseCells = 4.0 * 1024.0 * 1024.0;

// The cell from `size` upwards (doubling) at which a block over the spans holds at most
// kDenseCells.
template <std::size_t D>
double dense_floor(const std::array<double, D>& spans, double size) {
    for (int round = 0; round < 64; ++round) {
        double cells = 1.0;
        for (const double span : spans) cells *= std::floor(std::fmax(span, 0.0) / size) + 2.0;
        if (cells <= kDenseCells) return size;
        size *= 2.0;
    }
    return size;
}

// The cells of each triangle, lo to hi inclusive per axis (a range with lo > hi files nothing).
template <std::size_t D>
struct CellRange {
    std::array<std::int64_t, D> lo;
    std::array<std::int64_t, D> hi;
};

// Counts each cell's triangles first, so the runs are laid out once, in triangle order.
template <std::size_t D>
CellLists<D> file_cells(const std::vector<CellRange<D>>& ranges) {
    CellLists<D> out;
    bool any = false;
    std::array<std::int64_t, D> last{};
    for (const CellRange<D>& r : ranges) {
        bool empty = false;
        for (std::size_t d = 0; d < D; ++d) empty = empty || r.lo[d] > r.hi[d];
        if (empty) continue;
        for (std::size_t d = 0; d < D; ++d) {
            out.first[d] = any ? std::min(out.first[d], r.lo[d]) : r.lo[d];
            last[d] = any ? std::max(last[d], r.hi[d]) : r.hi[d];
        }
        any = true;
    }
    if (!any) {
        out.first = {};
        out.starts.assign(1, 0);
        return out;
    }
    // The cell sizes keep the block near 51 cells a side in space and 450 across a ray.
    constexpr std::uint64_t kMostCells = std::uint64_t{1} << 26;
    std::uint64_t cells = 1;
    for (std::size_t d = 0; d < D; ++d) {
        const std::uint64_t n =
            static_cast<std::uint64_t>(last[d]) - static_cast<std::uint64_t>(out.first[d]) + 1;
        if (n == 0 || n > kMostCells || cells * n > kMostCells)
            throw InternalFault("triangle grid: too many cells");
        out.count[d] = n;
        cells *= n;
    }
    auto index_of = [&](const std::array<std::int64_t, D>& key) {
        std::uint64_t index = 0;
        for (std::size_t d = 0; d < D; ++d)
            index = index * out.count[d] +
                    (static_cast<std::uint64_t>(key[d]) - static_cast<std::uint64_t>(out.first[d]));
        return index;
    };
    auto each_cell = [&](const CellRange<D>& r, auto&& fn) {
        std::array<std::int64_t, D> key{};
        if constexpr (D == 2) {
            for_cell_range(r.lo[0], r.hi[0], [&](std::int64_t a) {
                key[0] = a;
                for_cell_range(r.lo[1], r.hi[1], [&](std::int64_t b) {
                    key[1] = b;
                    fn(index_of(key));
                });
            });
        } else {
            for_cell_range(r.lo[0], r.hi[0], [&](std::int64_t a) {
                key[0] = a;
                for_cell_range(r.lo[1], r.hi[1], [&](std::int64_t b) {
                    key[1] = b;
                    for_cell_range(r.lo[2], r.hi[2], [&](std::int64_t c) {
                        key[2] = c;
                        fn(index_of(key));
                    });
                });
            });
        }
    };
    std::vector<std::uint64_t> fill(cells + 1, 0);
    for (const CellRange<D>& r : ranges) each_cell(r, [&](std::uint64_t i) { ++fill[i + 1]; });
    for (std::uint64_t i = 0; i < cells; ++i) fill[i + 1] += fill[i];
    if (fill[cells] > std::numeric_limits<std::uint32_t>::max())
        throw InternalFault("triangle grid: too many cell entries");
    out.starts.assign(fill.begin(), fill.end());
    out.items.resize(fill[cells]);
    for (std::uint32_t t = 0; t < ranges.size(); ++t)
        each_cell(ranges[t], [&](std::uint64_t i) { out.items[fill[i]++] = t; });
    return out;
}

const Triangle& grid_triangle(const TriangleGrid& grid, std::uint32_t index) {
    if (index >= grid.triangles.size())
        throw InternalFault("triangle grid: triangle index out of range");
    return grid.triangles[index];
}

int sign_answer(double s, double m) {
    return s * m > 0.0 ? 1 : 0;
}

}  // namespace

std::optional<TriangleGrid> build_triangle_grid(std::vector<GridEntry> entries, double tolerance,
                                                const Box3* reach) {
    TriangleGrid grid;
    grid.triangles.reserve(entries.size());
    grid.faces.reserve(entries.size());
    for (GridEntry& e : entries) {
        grid.faces.push_back(e.face);
        grid.triangles.push_back(e.triangle);
    }
    entries.clear();
    entries.shrink_to_fit();
    Box3 all;
    for (const Triangle& t : grid.triangles) {
        for (const Vec3& p : t) all.add(p);
    }
    const double extent =
        grid.triangles.empty()
            ? 0.0
            : std::fmax(std::fmax(all.hi.x - all.lo.x, all.hi.y - all.lo.y), all.hi.z - all.lo.z);
    if (!(extent > 0.0) || !std::isfinite(extent)) return std::nullopt;

    // With a reach, every point asked lies in it: a triangle that neither lies near it nor
    // crosses a ray's column through it can answer nothing, and is left out of the cells (its
    // range empty), so a body much larger than the reach files only the part near it. A NaN
    // corner fails the comparisons and keeps its triangle.
    const double margin = 4.0 * tolerance;
    const auto apart = [&](double lo, double hi, double reach_lo, double reach_hi) {
        return lo > reach_hi + margin || hi < reach_lo - margin;
    };
    std::vector<std::array<Point2, 3>> boxes;
    std::vector<std::uint8_t> filed(grid.triangles.size(), 1);
    boxes.reserve(grid.triangles.size());
    Box3 filed_box;
    std::size_t filed_count = 0;
    for (std::size_t i = 0; i < grid.triangles.size(); ++i) {
        Box3 b;
        for (const Vec3& p : grid.triangles[i]) b.add(p);
        const std::array<Point2, 3> widened{Point2{b.lo.x - tolerance, b.hi.x + tolerance},
                                            Point2{b.lo.y - tolerance, b.hi.y + tolerance},
                                            Point2{b.lo.z - tolerance, b.hi.z + tolerance}};
        if (reach != nullptr && (apart(widened[0].x, widened[0].y, reach->lo.x, reach->hi.x) ||
                                 apart(widened[1].x, widened[1].y, reach->lo.y, reach->hi.y) ||
                                 apart(widened[2].x, widened[2].y, reach->lo.z, reach->hi.z))) {
            filed[i] = 0;
            continue;
        }
        boxes.push_back(widened);
        for (const Vec3& p : grid.triangles[i]) filed_box.add(p);
        ++filed_count;
    }
    const double budget = 64.0 * static_cast<double>(filed_count) + 65536.0;
    // Cells follow the triangles' own size where the body is long beside it (a row of joined
    // balls): sized by its extent alone, each cell and each ray's column would hold a share of
    // the mesh that grows with the row. The block of cells stays within kDenseCells.
    const double typical = typical_triangle_size(grid.triangles);
    const Box3& span_box = reach != nullptr ? filed_box : all;
    const std::array<double, 3> spans{span_box.hi.x - span_box.lo.x, span_box.hi.y - span_box.lo.y,
                                      span_box.hi.z - span_box.lo.z};
    const double base_3d = std::fmax(std::fmin(extent / 48.0, 0.5 * typical), 2.0 * tolerance);
    grid.cell = capped_cell(boxes, dense_floor<3>(spans, base_3d), budget);
    grid.near = tolerance;
    {
        std::vector<CellRange<3>> ranges;
        ranges.reserve(grid.triangles.size());
        std::size_t next = 0;
        for (std::size_t i = 0; i < grid.triangles.size(); ++i) {
            if (filed[i] == 0) {
                ranges.push_back({{1, 1, 1}, {0, 0, 0}});
                continue;
            }
            const auto& b = boxes[next++];
            ranges.push_back(
                {{grid_coordinate(b[0].x, grid.cell), grid_coordinate(b[1].x, grid.cell),
                  grid_coordinate(b[2].x, grid.cell)},
                 {grid_coordinate(b[0].y, grid.cell), grid_coordinate(b[1].y, grid.cell),
                  grid_coordinate(b[2].y, grid.cell)}});
        }
        grid.cells = file_cells(ranges);
    }

    std::vector<RayGrid> rays;
    for (const Vec3& raw : kRayDirections) {
        const double len = length(raw);
        if (!(len > 1e-30)) continue;
        RayGrid ray;
        ray.direction = raw / len;
        const Vec3 helper =
            std::fabs(ray.direction.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
        const Vec3 u = cross(ray.direction, helper);
        ray.u = u / length(u);
        ray.v = cross(ray.direction, ray.u);
        rays.push_back(std::move(ray));
    }
    std::vector<std::vector<std::array<Point2, 2>>> ray_boxes(rays.size());
    // Per ray, whether each triangle's box across it meets the reach's.
    std::vector<std::vector<std::uint8_t>> crossed(rays.size());
    for (std::size_t r = 0; r < rays.size(); ++r) {
        ray_boxes[r].reserve(grid.triangles.size());
        Point2 reach_u{kBoxInf, -kBoxInf};
        Point2 reach_v{kBoxInf, -kBoxInf};
        if (reach != nullptr) {
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3 p{(corner & 1) != 0 ? reach->hi.x : reach->lo.x,
                             (corner & 2) != 0 ? reach->hi.y : reach->lo.y,
                             (corner & 4) != 0 ? reach->hi.z : reach->lo.z};
                const double pu = dot(p, rays[r].u);
                const double pv = dot(p, rays[r].v);
                reach_u = {std::fmin(reach_u.x, pu), std::fmax(reach_u.y, pu)};
                reach_v = {std::fmin(reach_v.x, pv), std::fmax(reach_v.y, pv)};
            }
        }
        for (const Triangle& t : grid.triangles) {
            Point2 ur{kBoxInf, -kBoxInf};
            Point2 vr{kBoxInf, -kBoxInf};
            for (const Vec3& p : t) {
                const double pu = dot(p, rays[r].u);
                const double pv = dot(p, rays[r].v);
                ur = {std::fmin(ur.x, pu), std::fmax(ur.y, pu)};
                vr = {std::fmin(vr.x, pv), std::fmax(vr.y, pv)};
            }
            if (reach != nullptr && (apart(ur.x, ur.y, reach_u.x, reach_u.y) ||
                                     apart(vr.x, vr.y, reach_v.x, reach_v.y))) {
                crossed[r].push_back(0);
                continue;
            }
            crossed[r].push_back(1);
            ray_boxes[r].push_back({ur, vr});
        }
    }
    double cell_2d = std::fmax(std::fmin(extent / 256.0, 0.1 * typical), 2.0 * tolerance);
    for (const auto& boxes_r : ray_boxes) {
        Box3 across;
        for (const auto& b : boxes_r) {
            across.add({b[0].x, b[1].x, 0.0});
            across.add({b[0].y, b[1].y, 0.0});
        }
        cell_2d = dense_floor<2>({across.hi.x - across.lo.x, across.hi.y - across.lo.y}, cell_2d);
    }
    for (const auto& boxes_r : ray_boxes)
        cell_2d = std::fmax(
            cell_2d,
            capped_cell(boxes_r, cell_2d, 64.0 * static_cast<double>(boxes_r.size()) + 65536.0));
    grid.cell_2d = cell_2d;
    for (std::size_t r = 0; r < rays.size(); ++r) {
        std::vector<CellRange<2>> ranges;
        ranges.reserve(grid.triangles.size());
        std::size_t next = 0;
        for (const std::uint8_t c : crossed[r]) {
            if (c == 0) {
                ranges.push_back({{1, 1}, {0, 0}});
                continue;
            }
            const auto& b = ray_boxes[r][next++];
            ranges.push_back(
                {{grid_coordinate(b[0].x, cell_2d), grid_coordinate(b[1].x, cell_2d)},
                 {grid_coordinate(b[0].y, cell_2d), grid_coordinate(b[1].y, cell_2d)}});
        }
        rays[r].cells = file_cells(ranges);
    }
    grid.rays = std::move(rays);
    return grid;
}

int bsp_point_side(const BspTree& tree, std::span<const BspVertex> vertices) {
    if (!tree.triangle_grid) return 2;
    const TriangleGrid& grid = *tree.triangle_grid;
    const Vec3 c = polygon_centroid(vertices);
    for (std::uint32_t t : grid.cells.at(cell_of(c, grid.cell))) {
        const Triangle& tri = grid_triangle(grid, t);
        if (point_triangle_distance(c, tri[0], tri[1], tri[2]).distance <= grid.near) return 2;
    }
    int votes = 0;
    for (const RayGrid& ray : grid.rays) {
        const double cu = dot(c, ray.u);
        const double cv = dot(c, ray.v);
        std::uint64_t crossings = 0;
        for (std::uint32_t t :
             ray.cells.at({grid_coordinate(cu, grid.cell_2d), grid_coordinate(cv, grid.cell_2d)})) {
            const Triangle& tri = grid_triangle(grid, t);
            std::array<Point2, 3> q;
            for (int k = 0; k < 3; ++k) q[k] = {dot(tri[k], ray.u) - cu, dot(tri[k], ray.v) - cv};
            if (cross(q[1] - q[0], q[2] - q[0]) == 0.0) continue;
            const double w2 = cross(q[0], q[1]);
            const double w0 = cross(q[1], q[2]);
            const double w1 = cross(q[2], q[0]);
            const bool all_pos = w0 > 0.0 && w1 > 0.0 && w2 > 0.0;
            const bool all_neg = w0 < 0.0 && w1 < 0.0 && w2 < 0.0;
            if (!all_pos && !all_neg) continue;
            const double sum = w0 + w1 + w2;
            const Vec3 hit = (w0 * tri[0] + w1 * tri[1] + w2 * tri[2]) / sum;
            if (dot(hit - c, ray.direction) > 0.0) ++crossings;
        }
        if (crossings % 2 == 1) ++votes;
    }
    const bool inside = votes >= 2;
    return inside == tree.inverted ? 1 : 0;
}

namespace {

// The foot of p on the surface and the surface's normal there; none when p has no parameters.
std::optional<std::pair<Vec3, Vec3>> foot_on(const Surface& surface, const Vec3& p) {
    const auto uv = surface_params(surface, p, std::nullopt);
    if (!uv) return std::nullopt;
    const SurfacePoint q = invert_point_on_surface(surface, p, uv->x, uv->y);
    const Vec3 n = surface_normal(surface, q.u, q.v);
    if (!std::isfinite(q.point.x) || !std::isfinite(q.point.y) || !std::isfinite(q.point.z) ||
        !(length(n) > 0.5))
        return std::nullopt;
    return std::pair{q.point, n};
}

}  // namespace

int exact_contact_side(const BspTree& tree, const BspPolygon& polygon) {
    if (tree.surfaces == nullptr || !tree.triangle_grid || polygon.operand > 1) return 2;
    if (tree.shared_faces.contains(polygon.face_ref())) return 2;
    const TriangleGrid& grid = *tree.triangle_grid;
    const Vec3 c = polygon_centroid(polygon.vertices);
    // The one face of the tree's operand the piece lies near; near two (an edge) it stays open.
    std::optional<std::uint32_t> near_face;
    for (std::uint32_t t : grid.cells.at(cell_of(c, grid.cell))) {
        const Triangle& tri = grid_triangle(grid, t);
        if (!(point_triangle_distance(c, tri[0], tri[1], tri[2]).distance <= grid.near)) continue;
        if (t >= grid.faces.size()) return 2;
        if (near_face && *near_face != grid.faces[t]) return 2;
        near_face = grid.faces[t];
    }
    if (!near_face) return 2;
    const std::uint8_t other = polygon.operand ^ 1u;
    const Surface* own = tree.surfaces->face_surface(polygon.operand, polygon.face);
    const Surface* theirs = tree.surfaces->face_surface(other, *near_face);
    if (own == nullptr || theirs == nullptr) return 2;
    const bool reversed = tree.surfaces->solid(other).faces[*near_face].reversed != 0;
    const double w = tree.tolerance;
    // The point of the own surface under p, its signed distance beyond the face (outwards
    // positive) and how that distance grows along the own surface; none where either foot is
    // missing or the surfaces lie apart.
    struct Gap {
        Vec3 at;
        double d = 0.0;
        Vec3 slope;
    };
    const auto gap_at = [&](const Vec3& p) -> std::optional<Gap> {
        const auto on_own = foot_on(*own, p);
        if (!on_own || !(distance(on_own->first, p) <= 4.0 * w)) return std::nullopt;
        const auto on_theirs = foot_on(*theirs, on_own->first);
        if (!on_theirs) return std::nullopt;
        const Vec3 n = reversed ? -on_theirs->second : on_theirs->second;
        const Vec3 apart = on_own->first - on_theirs->first;
        if (!(length(apart) <= 4.0 * w)) return std::nullopt;
        const Vec3 m = on_own->second;
        return Gap{on_own->first, dot(apart, n), n - dot(n, m) * m};
    };
    // Within the tree's plane band the piece lies on the face, as the planes would have it.
    const auto here = gap_at(c);
    if (!here || !(std::fabs(here->d) > tree.epsilon)) return 2;
    const double d = here->d;
    // Touching, not crossing: were the gap to fall linearly along its slope it would reach
    // naught one step of d / |slope| on, where surfaces that cross meet; at a touch it is still
    // a quarter of d there and reaches naught, its least, a second step on. The least of the
    // parabola through both values, |d| - d^2 / (4 |d1|), may lie below naught only by a small
    // share of the tolerance. Parallel planes have no slope and never meet.
    const double slope = length(here->slope);
    if (!(slope < 0.5)) return 2;
    if (slope > 1e-12) {
        const auto on = gap_at(here->at - here->slope * (d / (slope * slope)));
        if (!on || !(on->d * d > 0.0)) return 2;
        const double least = std::fabs(d) - d * d / (4.0 * std::fabs(on->d));
        if (!(least > -0.01 * w)) return 2;
    }
    for (const BspVertex& v : polygon.vertices) {
        const auto e = gap_at(v.position);
        if (!e || e->d * d < 0.0) return 2;
    }
    const bool inside = d < 0.0;
    return inside == tree.inverted ? 1 : 0;
}

int classify_on_other_face(const BspTree& tree, const BspPolygon& polygon) {
    if (tree.face_grids.empty()) return 2;
    const Vec3 c = polygon_centroid(polygon.vertices);
    const bool on_shared = tree.shared_faces.contains(polygon.face_ref());
    const FaceGrid* grid = nullptr;
    SurfacePoint located;
    for (const FaceGrid& g : tree.face_grids) {
        const auto l = locate_on_face(g, c);
        if (!l) continue;
        Vec3 n_here;
        if (const auto uv = surface_params(g.surface, l->point, std::nullopt))
            n_here = surface_normal(g.surface, uv->x, uv->y);
        if (point_inside_face_outline(g, l->point, n_here)) {
            grid = &g;
            located = *l;
            break;
        }
    }
    if (grid == nullptr) return 2;
    const Vec3 n = surface_normal(grid->surface, located.u, located.v);
    const double m = tree.inverted ? -grid->orientation : grid->orientation;
    const double pn = dot(polygon.normal, n);
    if (on_shared) {
        if (std::isnan(pn)) return 0;
        return sign_answer(std::signbit(pn) ? -1.0 : 1.0, m);
    }
    double above = 0.0;
    double below = 0.0;
    for (const Vec3& q : polygon.source_triangle) {
        const auto uv = surface_params(grid->surface, q, std::nullopt);
        if (!uv) continue;
        const SurfacePoint s = invert_point_on_surface(grid->surface, q, uv->x, uv->y);
        const double t = dot(q - s.point, surface_normal(grid->surface, s.u, s.v));
        above = std::fmax(above, t);
        below = std::fmax(below, -t);
    }
    const double w = tree.tolerance;
    double s = 0.0;
    bool centroid_test = false;
    if (above > w && !(below > w))
        s = 1.0;
    else if (below > w && !(above > w))
        s = -1.0;
    else if (!(above > w) && !(below > w)) {
        if (std::fabs(pn) > 0.9) return 2;
        centroid_test = true;
    } else {
        centroid_test = true;
    }
    if (centroid_test) {
        const double d = dot(c - located.point, n);
        if (!(std::fabs(d) > 0.001 * w)) return 2;
        s = d > 0.0 ? 1.0 : -1.0;
    }
    for (const NeighbourPlane& np : grid->neighbour_planes) {
        if (np.side != s) continue;
        const double j = dot(polygon.normal, np.normal);
        if (!(std::fabs(j) > 0.999999999)) continue;
        if (!(std::fabs(dot(np.normal, c) - np.offset) <= tree.epsilon)) continue;
        const double jj = tree.inverted ? -j : j;
        return jj > 0.0 ? 1 : 0;
    }
    return sign_answer(s, m);
}

}  // namespace quillmont::anvilcrest::boolean
