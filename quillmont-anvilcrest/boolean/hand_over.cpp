#include "quillmont-anvilcrest/boolean/hand_over.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <variant>

#include "quillmont-anvilcrest/boolean/pair_curves.hpp"
#include "quillmont-anvilcrest/boolean/snapping.hpp"
#include "quillmont-anvilcrest/boolean/triple_points.hpp"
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
                    // Projecting in turn onto the surface and the curve closes in on their
                    // crossing by cos^2 of the curve's angle to the surface a pass, which at a
                    // grazing crossing leaves the point on the curve but far along it from the
                    // crossing, a hair off the surface. With one surface to meet, a secant step
                    // along the curve on the signed distances of the last two points finishes.
                    std::optional<double> last;  // the signed distance of `start` on the curve
                    for (int pass = 0; pass < 100; ++pass) {
                        const Vec3 start = y;
                        for (const Surface* s : other) {
                            const auto uv = surface_params(*s, y, std::nullopt);
                            if (uv) y = invert_point_on_surface(*s, y, uv->x, uv->y).point;
                        }
                        const auto on = nearest_on_curve(*curve, y);
                        if (!on) break;
                        y = *on;
                        if (other.size() == 1) {
                            const auto here = surface_local_plane(*other[0], y);
                            if (last && here && *last != here->distance) {
                                const Vec3 z =
                                    y + (y - start) * (here->distance / (*last - here->distance));
                                const auto z_on = nearest_on_curve(*curve, z);
                                const auto there =
                                    z_on ? surface_local_plane(*other[0], *z_on) : std::nullopt;
                                if (there &&
                                    std::fabs(there->distance) < std::fabs(here->distance)) {
                                    y = *z_on;
                                    last = there->distance;
                                } else {
                                    last = here->distance;
                                }
                            } else {
                                last = here ? std::optional<double>{here->distance} : std::nullopt;
                            }
                        }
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

namespace {

using BoundaryLinks = std::unordered_map<PositionBits, std::vector<Vec3>, BooleanKeyHash>;
using CornerSet = std::unordered_set<PositionBits, BooleanKeyHash>;

Vec3 bits_point(const PositionBits& k) {
    return Vec3{std::bit_cast<double>(k.x), std::bit_cast<double>(k.y), std::bit_cast<double>(k.z)};
}

// The edges of the face's mesh that no other of its triangles runs back along, by their ends.
BoundaryLinks mesh_boundary(const std::vector<Triangle>& triangles) {
    std::unordered_map<EdgeKey, int, BooleanKeyHash> uses;
    for (const Triangle& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            const PositionBits a = position_bits(t[k]);
            const PositionBits b = position_bits(t[(k + 1) % 3]);
            if (a == b) continue;
            if (auto back = uses.find(EdgeKey{b, a}); back != uses.end()) {
                if (--back->second == 0) uses.erase(back);
            } else {
                ++uses[EdgeKey{a, b}];
            }
        }
    }
    BoundaryLinks links;
    for (const auto& [e, n] : uses) {
        if (n != 1) continue;
        links[e.a].push_back(bits_point(e.b));
        links[e.b].push_back(bits_point(e.a));
    }
    return links;
}

// The boundary's corners by cells of twice the radius, to find the one a loop corner stands for:
// the stored edge points and the mesher's copies of them differ in the last bits.
class BoundaryCorners {
public:
    BoundaryCorners(const BoundaryLinks& links, double radius)
        : radius_(radius), size_(2.0 * std::fmax(radius, 1e-300)) {
        for (const auto& [k, next] : links) cells_[cell_of(bits_point(k), size_)].push_back(k);
    }

    // The nearest boundary corner within the radius.
    std::optional<PositionBits> find(const Vec3& p) const {
        const CellKey home = cell_of(p, size_);
        std::optional<PositionBits> best;
        double nearest = radius_;
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const auto it = cells_.find(neighbour_cell(home, dx, dy, dz));
                    if (it == cells_.end()) continue;
                    for (const PositionBits& k : it->second) {
                        const double d = distance(bits_point(k), p);
                        if (d <= nearest) {
                            nearest = d;
                            best = k;
                        }
                    }
                }
            }
        }
        return best;
    }

private:
    double radius_;
    double size_;
    std::unordered_map<CellKey, std::vector<PositionBits>, BooleanKeyHash> cells_;
};

// The mesh corners strictly between ka and kb along the boundary, when exactly one way from ka
// reaches kb through corners that are not the loop's own and each have two boundary neighbours
// (empty when the boundary runs straight from one to the other); none otherwise.
std::optional<std::vector<Vec3>> boundary_run(const BoundaryLinks& links, const CornerSet& corners,
                                              const PositionBits& ka, const PositionBits& kb) {
    const auto from = links.find(ka);
    if (from == links.end()) return std::nullopt;
    std::optional<std::vector<Vec3>> found;
    for (const Vec3& first : from->second) {
        std::vector<Vec3> run;
        PositionBits prev = ka;
        Vec3 cur = first;
        bool reached = false;
        for (std::size_t steps = 0; steps <= links.size(); ++steps) {
            const PositionBits kc = position_bits(cur);
            if (kc == kb) {
                reached = true;
                break;
            }
            if (corners.contains(kc)) break;
            const auto at = links.find(kc);
            if (at == links.end() || at->second.size() != 2) break;
            run.push_back(cur);
            const Vec3 next = position_bits(at->second[0]) == prev ? at->second[1] : at->second[0];
            prev = kc;
            cur = next;
        }
        if (!reached) continue;
        if (found) return std::nullopt;
        found = std::move(run);
    }
    return found;
}

// The loop's sides along the mesh boundary split at the corners found there, the (u, v) of an
// added corner interpolated along its side by distance. False where a side with both ends on the
// boundary has no single run between them.
bool split_sides_on_mesh(LoopPolygon& polygon, const BoundaryLinks& links,
                         const BoundaryCorners& near, const CornerSet& corners) {
    LoopPolygon out;
    if (polygon.uv) out.uv.emplace();
    const std::size_t n = polygon.points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& a = polygon.points[i];
        const Vec3& b = polygon.points[(i + 1) % n];
        out.points.push_back(a);
        out.curves.push_back(polygon.curves[i]);
        if (out.uv) out.uv->push_back((*polygon.uv)[i]);
        const auto ka = near.find(a);
        const auto kb = near.find(b);
        if (!ka || !kb) continue;
        const auto run = boundary_run(links, corners, *ka, *kb);
        if (!run) return false;
        if (run->empty()) continue;
        std::vector<double> along(run->size(), 0.0);
        Vec3 last = a;
        double sum = 0.0;
        for (std::size_t k = 0; k < run->size(); ++k) {
            sum += distance(last, (*run)[k]);
            along[k] = sum;
            last = (*run)[k];
        }
        const double total = sum + distance(last, b);
        for (std::size_t k = 0; k < run->size(); ++k) {
            out.points.push_back((*run)[k]);
            out.curves.push_back(polygon.curves[i]);
            if (out.uv) {
                const Point2& ua = (*polygon.uv)[i];
                const Point2& ub = (*polygon.uv)[(i + 1) % n];
                const double f = total > 0.0 ? along[k] / total : 0.0;
                out.uv->push_back({ua.x + f * (ub.x - ua.x), ua.y + f * (ub.y - ua.y)});
            }
        }
    }
    polygon = std::move(out);
    return true;
}

}  // namespace

std::optional<std::uint64_t> carry_face_on_mesh(SolidBuilder& builder, const TrimmedBrep& solid,
                                                std::uint64_t face, bool reversed, CurveMap& curves,
                                                const std::vector<Triangle>& triangles,
                                                double radius) {
    if (face >= solid.faces.size()) return std::nullopt;
    const BrepFace& f = solid.faces[face];
    if (!f.surface || *f.surface >= solid.surfaces.size() || !solid.surfaces[*f.surface])
        return std::nullopt;
    if (f.loops.empty()) return std::nullopt;
    std::vector<LoopPolygon> polygons;
    polygons.reserve(f.loops.size());
    for (const std::uint64_t l : f.loops) {
        auto polygon = loop_polygon(solid, l);
        if (!polygon) return std::nullopt;
        polygons.push_back(std::move(*polygon));
    }
    const BoundaryLinks links = mesh_boundary(triangles);
    const BoundaryCorners near(links, radius);
    CornerSet corners;
    for (const LoopPolygon& polygon : polygons) {
        for (const Vec3& p : polygon.points) {
            if (const auto k = near.find(p)) corners.insert(*k);
        }
    }
    for (LoopPolygon& polygon : polygons) {
        if (!split_sides_on_mesh(polygon, links, near, corners)) return std::nullopt;
    }
    return add_polygon_face(builder, solid, *solid.surfaces[*f.surface], polygons, reversed, curves);
}

}  // namespace quillmont::anvilcrest::boolean
