/*
 * Buckets one face's triangles into a hash grid of cells and answers point queries against them.
 * build_face_grid also collects the outline, meaning the edges that a single triangle uses, each
 * with a vector pointing into that triangle. The queries only read the finished grid:
 * locate_on_face filters through point_near_face_mesh before inverting onto the surface, while
 * point_inside_face_outline finds the closest triangle and tests the point against the outline
 * only when an outline edge or corner of it is closest.
 */
#include "quillmont-anvilcrest/boolean/face_grid.hpp"

#include <cmath>
#include <limits>

#include "quillmont-anvilcrest/boolean/box.hpp"
#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

// The part of p→o at right angles to the edge p→q. With p = (0,0,0), q = (4,0,0), o = (1,3,0), s
// is 4/16 = 0.25 and the result is (0,3,0). The floor on the divisor makes a zero-length edge give
// s = 0, hence o - p, instead of NaN.
Vec3 inward_vector(const Vec3& p, const Vec3& q, const Vec3& o) {
    const Vec3 e = q - p;
    const Vec3 w = o - p;
    const double s = dot(w, e) / std::fmax(length_squared(e), 1e-300);
    return w - s * e;
}

const Triangle& triangle_at(const FaceGrid& grid, std::uint64_t index) {
    if (index >= grid.triangles.size())
        throw InternalFault("face grid: triangle index out of range");
    return grid.triangles[index];
}

double triangle_distance(const FaceGrid& grid, std::uint64_t index, const Vec3& p) {
    const Triangle& t = triangle_at(grid, index);
    return point_triangle_distance(p, t[0], t[1], t[2]).distance;
}

// One cell's triangles, in order: true at the first within the grid's near distance.
bool cell_has_near_triangle(const FaceGrid& grid, const std::vector<std::uint64_t>* list,
                            const Vec3& p) {
    if (list == nullptr) return false;
    for (std::uint64_t t : *list) {
        if (triangle_distance(grid, t, p) <= grid.tolerance) return true;
    }
    return false;
}

// Null when no triangle entered the cell. The pointer looks into the grid's own map, so it must
// not outlive the grid.
const std::vector<std::uint64_t>* cell_list(const FaceGrid& grid, const CellKey& key) {
    auto it = grid.cells.find(key);
    return it == grid.cells.end() ? nullptr : &it->second;
}

bool near_triangle_in_cell(const FaceGrid& grid, const CellKey& home, std::int64_t dx,
                           std::int64_t dy, std::int64_t dz, const Vec3& p) {
    return cell_has_near_triangle(grid, cell_list(grid, neighbour_cell(home, dx, dy, dz)), p);
}

bool any_neighbour_cell(const FaceGrid& grid, const CellKey& home, std::int64_t dx, const Vec3& p) {
    for (std::int64_t dy = -1; dy <= 1; ++dy) {
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
            if (near_triangle_in_cell(grid, home, dx, dy, dz, p)) return true;
        }
    }
    return false;
}

bool in_box(const FaceGrid& grid, const Vec3& p) {
    // Each comparison fails only when strictly false, so a NaN coordinate passes.
    return !(p.x < grid.box_min.x) && !(p.y < grid.box_min.y) && !(p.z > grid.box_max.z) &&
           !(p.y > grid.box_max.y) && !(p.x > grid.box_max.x) && !(p.z < grid.box_min.z);
}

bool edge_side_passes(const FaceGrid& grid, const EdgeKey& key, const Vec3& w, const Vec3& p,
                      const Vec3& n) {
    // The key stores the coordinates' bit patterns, so the edge's ends come back from it without a
    // vertex table.
    const Vec3 a{std::bit_cast<double>(key.a.x), std::bit_cast<double>(key.a.y),
                 std::bit_cast<double>(key.a.z)};
    const Vec3 b{std::bit_cast<double>(key.b.x), std::bit_cast<double>(key.b.y),
                 std::bit_cast<double>(key.b.z)};
    const Vec3 e = b - a;
    double s = dot(p - a, e) / std::fmax(length_squared(e), 1e-300);
    // Past either end of the edge the offset is measured from that end, not from the endless line.
    s = clamp_num(s, 0.0, 1.0);
    const Vec3 d = p - (a + s * e);
    // Height off the surface must not count, so both vectors lose their part along n, which has to
    // be of unit length. A zero n leaves them whole.
    const Vec3 dt = d - dot(d, n) * n;
    const Vec3 wt = w - dot(w, n) * n;
    // The same as asking that the offset towards the inside be at least -outline_slack. With slack
    // 0.001 and wt = (0,3,0), an offset of -0.0005 in y gives -0.0015 >= -0.003 and passes; -0.002
    // gives -0.006 and fails.
    return dot(dt, wt) >= -grid.outline_slack * length(wt);
}

}  // namespace

FaceGrid build_face_grid(std::vector<FaceRef> ids, Surface surface, std::vector<Triangle> triangles,
                         double a, double b, double c) {
    FaceGrid g;
    g.ids = std::move(ids);
    g.surface = std::move(surface);
    g.triangles = std::move(triangles);
    Box3 box;
    for (const Triangle& t : g.triangles) {
        for (const Vec3& p : t) box.add(p);
    }
    const Vec3 lo = box.lo;
    const Vec3 hi = box.hi;

    // Whether the triangles wind with the surface normal (1) or against it (-1), taken from the
    // first triangle that gives a clear answer; 1 stays if none does.
    g.orientation = 1.0;
    for (const Triangle& t : g.triangles) {
        const Vec3 centroid = (t[0] + t[1] + t[2]) / 3.0;
        const auto uv = surface_params(g.surface, centroid, std::nullopt);
        if (!uv) continue;
        const SurfacePoint s = invert_point_on_surface(g.surface, centroid, uv->x, uv->y);
        // A flat triangle's centroid lies off a curved surface, so the parameters are taken again
        // at the inverted point before the normal is read.
        const auto uv2 = surface_params(g.surface, s.point, std::nullopt);
        if (!uv2) continue;
        const Vec3 n = surface_normal(g.surface, uv2->x, uv2->y);
        const Vec3 tn = cross(t[1] - t[0], t[2] - t[0]);
        const double d = dot(n, tn);
        // Relative to the triangle's own size, so small triangles still count; a degenerate one
        // has d = 0 and leaves the choice to the next.
        if (std::fabs(d) > 1e-12 * std::fmax(length(tn), 1e-300)) {
            g.orientation = d > 0.0 ? 1.0 : -1.0;
            break;
        }
    }

    struct EdgeUse {
        std::uint32_t count = 0;
        Vec3 inward;
    };
    std::unordered_map<EdgeKey, EdgeUse, BooleanKeyHash> uses;
    uses.reserve(g.triangles.size() * 3 / 2 + 1);
    for (const Triangle& t : g.triangles) {
        for (int i = 0; i < 3; ++i) {
            const Vec3& p = t[i];
            const Vec3& q = t[(i + 1) % 3];
            auto [it, fresh] = uses.try_emplace(edge_key(p, q));
            // The first triangle's inward vector is kept; it is read only if the count stays at 1,
            // when that triangle is the edge's sole user.
            if (fresh)
                it->second = EdgeUse{1, inward_vector(p, q, t[(i + 2) % 3])};
            else
                ++it->second.count;
        }
    }
    for (const auto& [key, use] : uses) {
        // Edges shared by two or more triangles are not outline.
        if (use.count != 1) continue;
        g.boundary_edges.emplace(key, use.inward);
        g.boundary_vertices.insert(key.a);
        g.boundary_vertices.insert(key.b);
    }

    // A cell below 1/64 of the grid's extent would let one large triangle fill millions of
    // cells; any cell of at least the near distance keeps the 27-cell queries exact.
    // A triangle reaching infinity is near no finite point and enters no cell.
    auto finite_box = [](const Triangle& t, Box3& b) {
        for (const Vec3& p : t) b.add(p);
        return is_finite(b.lo) && is_finite(b.hi);
    };
    Box3 finite;
    for (const Triangle& t : g.triangles) {
        Box3 tb;
        if (finite_box(t, tb)) {
            finite.add(tb.lo);
            finite.add(tb.hi);
        }
    }
    const double extent = std::fmax(std::fmax(finite.hi.x - finite.lo.x, finite.hi.y - finite.lo.y),
                                    finite.hi.z - finite.lo.z);
    // The cell only ever grows: extent 128 raises c = 0.5 to 2. Callers must pass a c of at least
    // 2a + b.
    if (std::isfinite(extent)) c = std::fmax(c, extent / 64.0);
    for (std::size_t k = 0; k < g.triangles.size(); ++k) {
        Box3 tb;
        if (!finite_box(g.triangles[k], tb)) continue;
        const CellKey l = cell_of(tb.lo, c);
        const CellKey h = cell_of(tb.hi, c);
        // Every cell the triangle's box touches gets its index, even cells the triangle itself
        // misses; that costs extra distance tests but loses no hit.
        for_cell_range(l[0], h[0], [&](std::int64_t x) {
            for_cell_range(l[1], h[1], [&](std::int64_t y) {
                for_cell_range(l[2], h[2], [&](std::int64_t z) {
                    g.cells[{x, y, z}].push_back(k);
                });
            });
        });
    }

    g.tolerance = 2.0 * a + b;
    const Vec3 margin{g.tolerance, g.tolerance, g.tolerance};
    // Widened by the near distance, so that the box test cannot reject a point the triangle test
    // would accept.
    g.box_min = lo - margin;
    g.box_max = hi + margin;
    g.outline_slack = 0.001 * a;
    g.deviation = b;
    g.cell = c;
    return g;
}

bool point_near_face_mesh(const FaceGrid& grid, const Vec3& p) {
    if (!in_box(grid, p)) return false;
    const CellKey home = cell_of(p, grid.cell);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
        if (any_neighbour_cell(grid, home, dx, p)) return true;
    }
    return false;
}

std::optional<SurfacePoint> locate_on_face(const FaceGrid& grid, const Vec3& p) {
    // The mesh test comes first and spares far points the surface inversion.
    if (!point_near_face_mesh(grid, p)) return std::nullopt;
    const auto uv = surface_params(grid.surface, p, std::nullopt);
    if (!uv) return std::nullopt;
    const SurfacePoint s = invert_point_on_surface(grid.surface, p, uv->x, uv->y);
    if (distance(s.point, p) <= grid.tolerance) return s;
    return std::nullopt;
}

// Unlike point_near_face_mesh this applies no distance limit, so the answer is meaningful only for
// points already known to be near the mesh.
bool point_inside_face_outline(const FaceGrid& grid, const Vec3& p, const Vec3& n) {
    const CellKey home = cell_of(p, grid.cell);
    std::optional<std::uint64_t> best;
    ClosestFeature best_feature;
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
            for (std::int64_t dz = -1; dz <= 1; ++dz) {
                const auto* list = cell_list(grid, neighbour_cell(home, dx, dy, dz));
                if (list == nullptr) continue;
                for (std::uint64_t t : *list) {
                    const Triangle& tri = triangle_at(grid, t);
                    const ClosestFeature f = point_triangle_distance(p, tri[0], tri[1], tri[2]);
                    // Strictly less, so among equally close triangles the first visited wins.
                    if (!best || f.distance < best_feature.distance) {
                        best = t;
                        best_feature = f;
                    }
                }
            }
        }
    }
    if (!best) return false;
    const Triangle& tri = grid.triangles[*best];
    // Closest to the triangle's interior, so no outline edge is involved.
    if (best_feature.feature == 2) return true;
    if (best_feature.feature == 1) {
        const std::uint64_t i = best_feature.index % 3;
        const EdgeKey key = edge_key(tri[i], tri[(i + 1) % 3]);
        auto it = grid.boundary_edges.find(key);
        // The mesh continues across an edge that is not outline.
        if (it == grid.boundary_edges.end()) return true;
        return edge_side_passes(grid, key, it->second, p, n);
    }
    const PositionBits v = position_bits(tri[best_feature.index % 3]);
    if (!grid.boundary_vertices.contains(v)) return true;
    // At an outline corner every outline edge meeting there must accept the point. This scans all
    // outline edges, so its cost grows with the outline's length.
    for (const auto& [key, w] : grid.boundary_edges) {
        if ((key.a == v || key.b == v) && !edge_side_passes(grid, key, w, p, n)) return false;
    }
    return true;
}

}  // namespace quillmont::anvilcrest::boolean
