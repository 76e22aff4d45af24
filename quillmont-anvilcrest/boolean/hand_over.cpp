#include "quillmont-anvilcrest/boolean/hand_over.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "quillmont-anvilcrest/boolean/pair_curves.hpp"
#include "quillmont-anvilcrest/boolean/snapping.hpp"
#include "quillmont-anvilcrest/boolean/triple_resolution.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

using PointCells = std::unordered_map<CellKey, std::vector<Vec3>, BooleanKeyHash>;

bool cell_has_point_within(const PointCells& grid, const CellKey& cell, std::int64_t dx,
                           std::int64_t dy, std::int64_t dz, const Vec3& p, double radius) {
    auto it = grid.find(neighbour_cell(cell, dx, dy, dz));
    if (it == grid.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const Vec3& q) { return distance(q, p) <= radius; });
}

bool grid_find_near(const PointCells& grid, const CellKey& cell, std::int64_t dx, const Vec3& p,
                    double radius, const NeighbourReach& reach) {
    for (std::int64_t dy = -1; dy <= 1; ++dy) {
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
            if (!reach.visits(dx, dy, dz)) continue;
            if (cell_has_point_within(grid, cell, dx, dy, dz, p, radius)) return true;
        }
    }
    return false;
}

// The point of the curve nearest p: lines within their ends, circles anywhere round, NURBS
// curves by their closest parameter; none for the other kinds.
std::optional<Vec3> nearest_on_curve(const Curve& curve, const Vec3& p) {
    if (const auto* l = std::get_if<Curve::Line>(&curve.kind)) {
        const Vec3 d = l->end - l->start;
        const double dd = length_squared(d);
        if (!(dd > 0.0)) return l->start;
        return l->start + d * std::fmax(0.0, std::fmin(1.0, dot(p - l->start, d) / dd));
    }
    if (const auto* c = std::get_if<Curve::Circle>(&curve.kind)) {
        const Vec3 w = p - c->frame.origin;
        const double x = dot(w, c->frame.x_axis);
        const double y = dot(w, c->frame.y_axis);
        const double r = std::hypot(x, y);
        if (!(r > 0.0)) return std::nullopt;
        return c->frame.origin + (c->frame.x_axis * x + c->frame.y_axis * y) * (c->radius / r);
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&curve.kind))
        return nurbs_curve_point(n->curve, nurbs_curve_closest_param(n->curve, p));
    return std::nullopt;
}

// The curve of an input edge the faces f and g of the solid share, nearest p and within reach of
// it: the trims' space curve, else one made from a trim's parameter curve (that of the face on
// the simpler surface first, where it is exact).
std::optional<Curve> shared_edge_curve(const TrimmedBrep& solid, std::uint32_t f, std::uint32_t g,
                                       const Vec3& p, double reach) {
    if (f >= solid.faces.size() || g >= solid.faces.size()) return std::nullopt;
    const auto trims_of = [&solid](std::uint32_t face) {
        std::vector<std::uint64_t> out;
        for (const std::uint64_t l : solid.faces[face].loops) {
            if (l >= solid.loops.size()) continue;
            for (const std::uint64_t t : solid.loops[l].trims) {
                if (t < solid.trims.size() && solid.trims[t].edge) out.push_back(t);
            }
        }
        return out;
    };
    const std::vector<std::uint64_t> of_g = trims_of(g);
    std::optional<Curve> best;
    double nearest = reach;
    for (const std::uint64_t t : trims_of(f)) {
        for (const std::uint64_t u : of_g) {
            if (*solid.trims[u].edge != *solid.trims[t].edge) continue;
            std::optional<Curve> curve;
            for (const std::uint64_t k : {t, u}) {
                if (const Curve* c = brep_space_curve(solid, solid.trims[k].space_curve)) {
                    curve = *c;
                    break;
                }
            }
            const Surface* sf = brep_face_surface(solid, solid.faces[f]);
            const Surface* sg = brep_face_surface(solid, solid.faces[g]);
            const bool g_first = sg != nullptr && !std::holds_alternative<Surface::Nurbs>(sg->kind);
            for (int side = 0; side < 2 && !curve; ++side) {
                const bool use_g = (side == 0) == g_first;
                curve = input_trim_curve(solid, solid.trims[use_g ? u : t], use_g ? sg : sf);
            }
            if (!curve) continue;
            const auto d = distance_to_curve(*curve, p);
            if (d && *d <= nearest) {
                nearest = *d;
                best = std::move(curve);
            }
        }
    }
    return best;
}

}  // namespace

void snap_onto_input_edges(const std::array<const TrimmedBrep*, 2>& solids,
                           const OperandSurfaces& surfaces, const VertexFaces& vertex_faces,
                           double tol, std::vector<Vec3>& points) {
    const double fine = 0.001 * tol;
    for (const auto& [id, faces] : vertex_faces) {
        if (id >= points.size() || !on_both_operands(vertex_faces, id)) continue;
        const Vec3 x = points[id];
        std::optional<Vec3> best;
        double moved = tol;
        for (std::uint8_t k = 0; k < 2; ++k) {
            std::vector<std::uint32_t> own;
            std::vector<const Surface*> other;
            for (const FaceRef& f : faces) {
                if (f.operand == k) {
                    own.push_back(f.face);
                } else if (const Surface* s = surfaces.face_surface(f.operand, f.face)) {
                    other.push_back(s);
                }
            }
            if (own.size() < 2 || other.empty()) continue;
            for (std::size_t i = 0; i < own.size(); ++i) {
                for (std::size_t j = i + 1; j < own.size(); ++j) {
                    const auto curve = shared_edge_curve(*solids[k], own[i], own[j], x, tol);
                    if (!curve) continue;
                    const auto off = distance_to_curve(*curve, x);
                    if (!off || *off <= fine) continue;
                    Vec3 y = x;
                    for (int pass = 0; pass < 100; ++pass) {
                        const Vec3 start = y;
                        for (const Surface* s : other) {
                            const auto uv = surface_params(*s, y, std::nullopt);
                            if (uv) y = invert_point_on_surface(*s, y, uv->x, uv->y).point;
                        }
                        const auto on = nearest_on_curve(*curve, y);
                        if (!on) break;
                        y = *on;
                        if (distance(y, start) <= 1e-12 * (1.0 + length(y))) break;
                    }
                    // On every face, its own operand's too: an edge curve that a file leaves
                    // farther off its faces than the fine tolerance keeps the vertex where the
                    // faces meet, so the faces' meshes still meet there.
                    bool on_all = true;
                    for (const FaceRef& f : faces) {
                        const auto d = distance_to_face_surface(surfaces, f, y);
                        on_all = on_all && d && *d <= fine;
                    }
                    if (on_all && distance(y, x) <= moved) {
                        moved = distance(y, x);
                        best = y;
                    }
                }
            }
        }
        if (best) points[id] = *best;
    }
}

IdSet find_pinned_vertices(const std::array<const TrimmedBrep*, 2>& solids,
                           const std::vector<Vec3>& points, double radius) {
    const double size = 2.0 * std::fmax(radius, 1e-300);
    PointCells grid;
    for (const TrimmedBrep* solid : solids) {
        for (const BrepTrim& trim : solid->trims) {
            const std::vector<Vec3>* list = brep_point_list(*solid, trim.point_list);
            if (list == nullptr || list->empty()) continue;
            grid[cell_of(list->front(), size)].push_back(list->front());
            grid[cell_of(list->back(), size)].push_back(list->back());
        }
    }
    IdSet pinned;
    for (std::uint64_t i = 0; i < points.size(); ++i) {
        const CellKey cell = cell_of(points[i], size);
        const NeighbourReach reach = neighbour_reach(points[i], cell, size, radius);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            if (grid_find_near(grid, cell, dx, points[i], radius, reach)) {
                pinned.insert(i);
                break;
            }
        }
    }
    return pinned;
}

VertexGroupCounts count_vertex_groups(const PieceLoops& piece_loops) {
    VertexGroupCounts counts;
    IdSet seen;
    for (const auto& [key, loops] : piece_loops) {
        seen.clear();
        for (const IdLoop& loop : loops) {
            for (std::uint64_t id : loop) {
                if (seen.insert(id).second) ++counts[id];
            }
        }
    }
    return counts;
}

PointDistanceFn surface_distance_fn(const Surface& surface) {
    return [&surface](const Vec3& p) {
        const auto uv = surface_params(surface, p, std::nullopt);
        if (!uv) return std::numeric_limits<double>::infinity();
        return distance(invert_point_on_surface(surface, p, uv->x, uv->y).point, p);
    };
}

PointDistanceFn curve_distance_fn(const Curve& curve) {
    return [&curve](const Vec3& p) {
        return distance_to_curve(curve, p).value_or(std::numeric_limits<double>::infinity());
    };
}

}  // namespace quillmont::anvilcrest::boolean
