#include "quillmont-anvilcrest/boolean/side_classification.hpp"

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

const Triangle& grid_triangle(const TriangleGrid& grid, std::uint32_t index) {
    if (index >= grid.triangles.size())
        throw InternalFault("triangle grid: triangle index out of range");
    return grid.triangles[index];
}

int sign_answer(double s, double m) {
    return s * m > 0.0 ? 1 : 0;
}

}  // namespace

std::optional<TriangleGrid> build_triangle_grid(std::vector<GridEntry> entries, double tolerance) {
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

    const double budget = 64.0 * static_cast<double>(grid.triangles.size()) + 65536.0;
    std::vector<std::array<Point2, 3>> boxes;
    boxes.reserve(grid.triangles.size());
    for (const Triangle& t : grid.triangles) {
        Box3 b;
        for (const Vec3& p : t) b.add(p);
        boxes.push_back({Point2{b.lo.x - tolerance, b.hi.x + tolerance},
                         Point2{b.lo.y - tolerance, b.hi.y + tolerance},
                         Point2{b.lo.z - tolerance, b.hi.z + tolerance}});
    }
    grid.cell = capped_cell(boxes, std::fmax(extent / 48.0, 2.0 * tolerance), budget);
    grid.near = tolerance;
    for (std::uint32_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        const CellKey lo{grid_coordinate(b[0].x, grid.cell), grid_coordinate(b[1].x, grid.cell),
                         grid_coordinate(b[2].x, grid.cell)};
        const CellKey hi{grid_coordinate(b[0].y, grid.cell), grid_coordinate(b[1].y, grid.cell),
                         grid_coordinate(b[2].y, grid.cell)};
        for_cell_range(lo[0], hi[0], [&](std::int64_t x) {
            for_cell_range(lo[1], hi[1], [&](std::int64_t y) {
                for_cell_range(lo[2], hi[2], [&](std::int64_t z) {
                    grid.cells[{x, y, z}].push_back(i);
                });
            });
        });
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
    for (std::size_t r = 0; r < rays.size(); ++r) {
        ray_boxes[r].reserve(grid.triangles.size());
        for (const Triangle& t : grid.triangles) {
            Point2 ur{kBoxInf, -kBoxInf};
            Point2 vr{kBoxInf, -kBoxInf};
            for (const Vec3& p : t) {
                const double pu = dot(p, rays[r].u);
                const double pv = dot(p, rays[r].v);
                ur = {std::fmin(ur.x, pu), std::fmax(ur.y, pu)};
                vr = {std::fmin(vr.x, pv), std::fmax(vr.y, pv)};
            }
            ray_boxes[r].push_back({ur, vr});
        }
    }
    double cell_2d = std::fmax(extent / 256.0, 2.0 * tolerance);
    for (const auto& boxes_r : ray_boxes)
        cell_2d = std::fmax(cell_2d, capped_cell(boxes_r, cell_2d, budget));
    grid.cell_2d = cell_2d;
    for (std::size_t r = 0; r < rays.size(); ++r) {
        for (std::uint32_t i = 0; i < ray_boxes[r].size(); ++i) {
            const auto& b = ray_boxes[r][i];
            const std::int64_t u0 = grid_coordinate(b[0].x, cell_2d);
            const std::int64_t u1 = grid_coordinate(b[0].y, cell_2d);
            const std::int64_t v0 = grid_coordinate(b[1].x, cell_2d);
            const std::int64_t v1 = grid_coordinate(b[1].y, cell_2d);
            for_cell_range(u0, u1, [&](std::int64_t a) {
                for_cell_range(v0, v1, [&](std::int64_t c) { rays[r].cells[{a, c}].push_back(i); });
            });
        }
    }
    grid.rays = std::move(rays);
    return grid;
}

int bsp_point_side(const BspTree& tree, std::span<const BspVertex> vertices) {
    if (!tree.triangle_grid) return 2;
    const TriangleGrid& grid = *tree.triangle_grid;
    const Vec3 c = polygon_centroid(vertices);
    if (auto it = grid.cells.find(cell_of(c, grid.cell)); it != grid.cells.end()) {
        for (std::uint32_t t : it->second) {
            const Triangle& tri = grid_triangle(grid, t);
            if (point_triangle_distance(c, tri[0], tri[1], tri[2]).distance <= grid.near) return 2;
        }
    }
    int votes = 0;
    for (const RayGrid& ray : grid.rays) {
        const double cu = dot(c, ray.u);
        const double cv = dot(c, ray.v);
        auto it =
            ray.cells.find({grid_coordinate(cu, grid.cell_2d), grid_coordinate(cv, grid.cell_2d)});
        if (it == ray.cells.end()) continue;
        std::uint64_t crossings = 0;
        for (std::uint32_t t : it->second) {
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
