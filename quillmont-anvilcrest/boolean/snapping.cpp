#include "quillmont-anvilcrest/boolean/snapping.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <fmt/format.h>

#include "quillmont-anvilcrest/boolean/conform_edges.hpp"
#include "quillmont-anvilcrest/boolean/triple_resolution.hpp"
#include "quillmont-anvilcrest/boolean/why_lines.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

using Grid = std::unordered_map<CellKey, std::vector<std::uint64_t>, BooleanKeyHash>;

const Vec3& snapped_at(const std::vector<Vec3>& snapped, std::uint64_t id) {
    if (id >= snapped.size()) throw InternalFault("snapping: a ring vertex beyond the point table");
    return snapped[id];
}

std::vector<std::uint64_t> crossing_vertices_in_rings(const std::vector<OutlinedFace>& faces,
                                                      const VertexFaces& vertex_faces) {
    std::vector<std::uint64_t> out;
    IdSet seen;
    for (const OutlinedFace& f : faces) {
        for (const OutlineRing& ring : f.rings) {
            for (const std::uint64_t id : ring) {
                if (on_both_operands(vertex_faces, id) && seen.insert(id).second) out.push_back(id);
            }
        }
    }
    return out;
}

Grid build_vertex_grid(const std::vector<std::uint64_t>& ids, const std::vector<Vec3>& points,
                       double cell) {
    Grid grid;
    for (const std::uint64_t id : ids) grid[cell_of(snapped_at(points, id), cell)].push_back(id);
    return grid;
}

std::size_t face_count(const VertexFaces& vertex_faces, std::uint64_t id) {
    const auto it = vertex_faces.find(id);
    return it == vertex_faces.end() ? 0 : it->second.size();
}

class Merger {
public:
    Merger(std::size_t n, const VertexFaces& vertex_faces) : parent_(n), vf_(vertex_faces) {
        for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
    }
    std::uint64_t find(std::uint64_t x) {
        if (x >= parent_.size()) throw InternalFault("snapping: a vertex beyond the point table");
        while (parent_[x] != x) {
            parent_[x] = parent_[parent_[x]];
            x = parent_[x];
        }
        return x;
    }
    // The root with the longer face list leads (the smaller id on a tie).
    void unite(std::uint64_t a, std::uint64_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        const std::size_t fa = face_count(vf_, a);
        const std::size_t fb = face_count(vf_, b);
        const bool a_leads = fa != fb ? fa > fb : a < b;
        if (a_leads) {
            parent_[b] = a;
        } else {
            parent_[a] = b;
        }
        joined_ = true;
    }
    bool joined() const { return joined_; }

private:
    std::vector<std::uint64_t> parent_;
    const VertexFaces& vf_;
    bool joined_ = false;
};

bool has_face(const VertexFaces& vertex_faces, std::uint64_t id, const FaceRef& f) {
    const auto it = vertex_faces.find(id);
    return it != vertex_faces.end() &&
           std::find(it->second.begin(), it->second.end(), f) != it->second.end();
}

bool may_insert_on_edge(const SnapContext& ctx, const std::vector<Vec3>& snapped, std::uint64_t w,
                        std::uint64_t a, std::uint64_t b, double d) {
    const auto fa = ctx.vertex_faces.find(a);
    const auto fb = ctx.vertex_faces.find(b);
    if (fa == ctx.vertex_faces.end() || fb == ctx.vertex_faces.end() ||
        !ctx.vertex_faces.contains(w))
        return false;
    // Ends on different faces of the other operand: the edge cannot follow one curve, and a
    // crossing vertex on all their faces belongs between them (where two faces meet at a tangent
    // the outline may run past it).
    const auto covers = [&](const std::vector<FaceRef>& of) {
        return std::all_of(of.begin(), of.end(),
                           [&](const FaceRef& f) { return has_face(ctx.vertex_faces, w, f); });
    };
    const bool same_faces =
        fa->second.size() == fb->second.size() &&
        std::is_permutation(fa->second.begin(), fa->second.end(), fb->second.begin());
    if (!same_faces && covers(fa->second) && covers(fb->second)) return d <= 2.0 * ctx.tol;
    const Vec3 m = midpoint(snapped[a], snapped[b]);
    const double fine = 0.001 * ctx.tol;
    double u = 0.0;
    bool any_on = false;
    for (const FaceRef& f : fa->second) {
        if (std::find(fb->second.begin(), fb->second.end(), f) == fb->second.end()) continue;
        const auto dm = distance_to_face_surface(ctx.surfaces, f, m);
        const bool on = dm && *dm <= 2.0 * ctx.tol;
        const auto dw = distance_to_face_surface(ctx.surfaces, f, snapped[w]);
        const bool w_on = has_face(ctx.vertex_faces, w, f) || (dw && *dw <= fine);
        if (on) {
            any_on = true;
            if (!w_on) return false;
            u = std::fmax(u, *dm);
        } else if (w_on) {
            return false;
        }
    }
    return any_on && d <= std::fmin(2.0 * u + fine, 2.0 * ctx.tol);
}

struct Foot {
    Vec3 point;
    Vec3 normal;  // unit
};

std::optional<Foot> foot_on(const Surface& surface, const Vec3& x, std::optional<Point2>& hint) {
    const auto uv = surface_params(surface, x, hint);
    if (!uv) return std::nullopt;
    const SurfacePoint sp = invert_point_on_surface(surface, x, uv->x, uv->y);
    hint = Point2{sp.u, sp.v};
    const Vec3 n = surface_normal(surface, sp.u, sp.v);
    const double l = length(n);
    if (!(l > 1e-300)) return std::nullopt;
    return Foot{sp.point, n / l};
}

// The point nearest x on the tangent planes of the feet (two or three, not parallel); none
// where they do not cross at a clear angle.
std::optional<Vec3> tangent_planes_point(const std::vector<Foot>& feet, const Vec3& x) {
    constexpr double kMinSine = 1e-4;
    std::vector<const Foot*> rows;
    for (const Foot& f : feet) {
        const bool parallel = std::any_of(rows.begin(), rows.end(), [&](const Foot* r) {
            return length(cross(r->normal, f.normal)) < kMinSine;
        });
        if (!parallel) rows.push_back(&f);
    }
    if (rows.size() < 2 || rows.size() > 3) return std::nullopt;
    const auto off = [&](const Foot* f) { return dot(f->normal, x - f->point); };
    if (rows.size() == 2) {
        const Vec3& a = rows[0]->normal;
        const Vec3& b = rows[1]->normal;
        const double c = dot(a, b);
        const double det = 1.0 - c * c;
        const double fa = off(rows[0]);
        const double fb = off(rows[1]);
        const double la = (fa - c * fb) / det;
        const double lb = (fb - c * fa) / det;
        return x - a * la - b * lb;
    }
    const Vec3& a = rows[0]->normal;
    const Vec3& b = rows[1]->normal;
    const Vec3& c = rows[2]->normal;
    const double det = dot(a, cross(b, c));
    if (!(std::fabs(det) > kMinSine)) return std::nullopt;
    // The point y with a.y = a.pa, b.y = b.pb, c.y = c.pc.
    const double da = dot(a, rows[0]->point);
    const double db = dot(b, rows[1]->point);
    const double dc = dot(c, rows[2]->point);
    return (cross(b, c) * da + cross(c, a) * db + cross(a, b) * dc) / det;
}

// Where the surfaces meet within a millionth of the tolerance, a point is on all of them.
constexpr double kMeetShare = 1e-6;

struct Projection {
    Vec3 point;
    bool on_all = false;  // within kMeetShare tol of every surface
};

// x0 projected in turn onto each surface until it stays put; where `exact`, then taken by Newton
// steps on their tangent planes onto where two or three of them cross, since the turns creep
// where the surfaces meet at a small angle or touch. The Newton steps count only where they
// reach a point on every surface. x0 itself where that wanders beyond 20 tol.
Projection project_onto_surfaces(const std::vector<const Surface*>& surfaces, const Vec3& x0,
                                 double tol, bool exact) {
    std::vector<std::optional<Point2>> hints(surfaces.size());
    Vec3 x = x0;
    for (int pass = 0; pass < 200 && !surfaces.empty(); ++pass) {
        const Vec3 start = x;
        for (std::size_t k = 0; k < surfaces.size(); ++k) {
            const auto uv = surface_params(*surfaces[k], x, hints[k]);
            if (!uv) continue;
            const SurfacePoint sp = invert_point_on_surface(*surfaces[k], x, uv->x, uv->y);
            x = sp.point;
            hints[k] = Point2{sp.u, sp.v};
        }
        if (distance(x, start) <= 1e-9 * tol) break;
    }
    const auto feet_of = [&](const Vec3& y, std::vector<Foot>& feet, double& gap) {
        feet.clear();
        gap = 0.0;
        for (std::size_t k = 0; k < surfaces.size(); ++k) {
            const auto f = foot_on(*surfaces[k], y, hints[k]);
            if (!f) return false;
            gap = std::fmax(gap, distance(f->point, y));
            feet.push_back(*f);
        }
        return true;
    };
    std::vector<Foot> feet;
    std::vector<Foot> next_feet;
    double gap = 0.0;
    const bool ok = feet_of(x, feet, gap);
    Vec3 y = x;
    double y_gap = gap;
    // The full step overshoots where a surface bends away from its tangent plane within it:
    // halved until the largest gap shrinks.
    for (int step = 0; ok && exact && surfaces.size() >= 2 && step < 30 && y_gap > 1e-9 * tol;
         ++step) {
        const auto full = tangent_planes_point(feet, y);
        if (!full) break;
        bool moved = false;
        double next_gap = 0.0;
        Vec3 z = *full;
        for (int half = 0; half < 12; ++half) {
            moved = feet_of(z, next_feet, next_gap) && next_gap < y_gap;
            if (moved) break;
            z = midpoint(y, z);
        }
        if (!moved) break;
        y = z;
        y_gap = next_gap;
        feet.swap(next_feet);
    }
    // Closed in on a common point: on all of them, or a thousandth as far off (two that touch
    // along a curve let Newton steps close in only to the square root of the rounding).
    const bool met = ok && (y_gap <= kMeetShare * tol || y_gap <= 1e-3 * gap);
    if (met) {
        x = y;
        gap = y_gap;
    }
    if (!(distance(x, x0) <= 20.0 * tol)) return {x0, false};
    return {x, ok && gap <= kMeetShare * tol};
}

}  // namespace

std::optional<double> distance_to_face_surface(const OperandSurfaces& surfaces, const FaceRef& face,
                                               const Vec3& p) {
    const Surface* s = surfaces.face_surface(face.operand, face.face);
    if (s == nullptr) return std::nullopt;
    const auto uv = surface_params(*s, p, std::nullopt);
    if (!uv) return std::nullopt;
    return distance(invert_point_on_surface(*s, p, uv->x, uv->y).point, p);
}

std::vector<Vec3> snap_points(const SnapContext& ctx, const BooleanControl* control) {
    const std::vector<Vec3>& points = ctx.pool.points;
    std::vector<Vec3> snapped;
    snapped.reserve(points.size());
    const std::uint64_t n = count_crossing_vertices(ctx.vertex_faces, 0, points.size());
    std::uint64_t i = 0;
    for (std::uint64_t id = 0; id < points.size(); ++id) {
        if (!on_both_operands(ctx.vertex_faces, id)) {
            snapped.push_back(points[id]);
            continue;
        }
        if (control != nullptr) control->report("snapping", i, n);
        std::vector<const Surface*> surfaces;
        for (const FaceRef& f : ctx.vertex_faces.at(id)) {
            if (const Surface* s = ctx.surfaces.face_surface(f.operand, f.face))
                surfaces.push_back(s);
        }
        snapped.push_back(project_onto_surfaces(surfaces, points[id], ctx.tol, false).point);
        ++i;
    }
    return snapped;
}

void snap_rings(std::vector<OutlinedFace>& faces, const std::vector<Vec3>& snapped,
                const SnapContext& ctx) {
    const auto fixed = [&](std::uint64_t id) {
        return on_both_operands(ctx.vertex_faces, id) || ctx.pinned.contains(id);
    };
    for (OutlinedFace& f : faces) {
        for (OutlineRing& ring : f.rings) {
            for (std::size_t j = 0; j < ring.size() && ring.size() >= 4;) {
                const std::size_t n = ring.size();
                const std::uint64_t m = ring[j];
                const std::uint64_t g = ring[(j + n - 1) % n];
                const std::uint64_t h = ring[(j + 1) % n];
                if (fixed(m) || (!fixed(g) && !fixed(h))) {
                    ++j;
                    continue;
                }
                const auto turn = [&](const std::vector<Vec3>& p) {
                    return dot(snapped_at(p, m) - snapped_at(p, g),
                               snapped_at(p, h) - snapped_at(p, m));
                };
                // Reversed: turned back by more than 120 degrees. A square corner whose fixed
                // neighbour snapping moved by a hair turns back by as much as a hair, and stays.
                const double lengths = distance(snapped_at(snapped, m), snapped_at(snapped, g)) *
                                       distance(snapped_at(snapped, h), snapped_at(snapped, m));
                if (turn(snapped) < -0.5 * lengths && !(turn(ctx.pool.points) < 0.0)) {
                    ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(j));
                    j = j == 0 ? 0 : j - 1;
                } else {
                    ++j;
                }
            }
        }
    }
}

namespace {

// Rings no larger than tol close up into one vertex.
void unite_small_rings(const std::vector<OutlinedFace>& faces, const std::vector<Vec3>& snapped,
                       double tol, Merger& merger) {
    for (const OutlinedFace& f : faces) {
        for (const OutlineRing& ring : f.rings) {
            if (ring.size() < 2) continue;
            Vec3 lo = snapped_at(snapped, ring[0]);
            Vec3 hi = lo;
            for (const std::uint64_t id : ring) {
                const Vec3& p = snapped_at(snapped, id);
                lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
                hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
            }
            if (length(hi - lo) <= tol) {
                for (const std::uint64_t id : ring) merger.unite(ring[0], id);
            }
        }
    }
}

// Crossing vertices a hair apart in turn round a ring are one.
void unite_crossings_in_turn(const std::vector<OutlinedFace>& faces,
                             const std::vector<Vec3>& snapped, const SnapContext& ctx,
                             Merger& merger) {
    const double tol = ctx.tol;
    for (const OutlinedFace& f : faces) {
        for (const OutlineRing& ring : f.rings) {
            for (std::size_t k = 0; k < ring.size(); ++k) {
                const std::uint64_t x = ring[k];
                const std::uint64_t y = ring[(k + 1) % ring.size()];
                if (x != y && on_both_operands(ctx.vertex_faces, x) &&
                    on_both_operands(ctx.vertex_faces, y) &&
                    distance(snapped_at(snapped, x), snapped_at(snapped, y)) <= 0.001 * tol)
                    merger.unite(x, y);
            }
        }
    }
}

// Calls visit with every vertex filed in the cell home or one of its 26 neighbours.
template <class Visit>
void for_each_near(const Grid& grid, const CellKey& home, Visit&& visit) {
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
            for (std::int64_t dz = -1; dz <= 1; ++dz) {
                const auto it = grid.find(neighbour_cell(home, dx, dy, dz));
                if (it == grid.end()) continue;
                for (const std::uint64_t v : it->second) visit(v);
            }
        }
    }
}

// A crossing vertex is one with each crossing vertex of the other rings within half of tol.
void unite_near_crossings(const std::vector<OutlinedFace>& faces, const std::vector<Vec3>& snapped,
                          const SnapContext& ctx, const Grid& grid, double cell, Merger& merger) {
    const double tol = ctx.tol;
    for (const OutlinedFace& f : faces) {
        for (const OutlineRing& ring : f.rings) {
            const IdSet in_ring(ring.begin(), ring.end());
            for (const std::uint64_t x : ring) {
                if (!on_both_operands(ctx.vertex_faces, x)) continue;
                const Vec3& px = snapped_at(snapped, x);
                for_each_near(grid, cell_of(px, cell), [&](std::uint64_t w) {
                    if (w != x && !in_ring.contains(w) &&
                        distance(snapped_at(snapped, w), px) <= 0.5 * tol)
                        merger.unite(x, w);
                });
            }
        }
    }
}

// A vertex of one operand alone is one with a crossing vertex within the fine tolerance: an
// operand moved by a hair puts its corner that far off the other's face, beyond the weld's
// radius, and the clip's crossing there would leave the two faces' rings on two points.
void unite_corners_at_crossings(const std::vector<OutlinedFace>& faces,
                                const std::vector<Vec3>& snapped, const SnapContext& ctx,
                                const Grid& grid, double cell, Merger& merger) {
    const double fine = 0.001 * ctx.tol;
    for (const OutlinedFace& f : faces) {
        for (const OutlineRing& ring : f.rings) {
            for (const std::uint64_t w : ring) {
                if (on_both_operands(ctx.vertex_faces, w)) continue;
                const Vec3& pw = snapped_at(snapped, w);
                for_each_near(grid, cell_of(pw, cell), [&](std::uint64_t x) {
                    if (distance(snapped_at(snapped, x), pw) <= fine) merger.unite(x, w);
                });
            }
        }
    }
}

// Each ring takes the vertices' merged ids, without repeats; rings left with fewer than three go.
void apply_merges(std::vector<OutlinedFace>& faces, Merger& merger) {
    for (OutlinedFace& f : faces) {
        for (OutlineRing& ring : f.rings) {
            for (std::uint64_t& id : ring) id = merger.find(id);
            ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
            while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
        }
        std::erase_if(f.rings, [](const OutlineRing& r) { return r.size() < 3; });
    }
}

// A merged vertex lies on the faces of every vertex merged into it: a box corner a hair above a
// cylinder's cap, merged with the crossings round the sliver of face it stood on, bounds the cap
// as well, and the edges it starts find their curves through the cap. Only a vertex of one
// operand alone gains faces: crossings merged with each other lie on different curves, and
// moving one onto all their faces drops what lay between them (a cut left 3e-5 small, where the
// merge had been refused by its corner off a face). A vertex that gains faces moves onto those
// whose rings still run through it; where they do not meet there, it keeps its own faces and
// point.
void gather_merged_faces(const std::vector<OutlinedFace>& faces, Merger& merger,
                         std::vector<Vec3>& snapped, MergedFaces& merged,
                         const OperandSurfaces& surfaces, double tol) {
    VertexFaces& vertex_faces = merged.vertex_faces;
    const auto add = [](std::vector<FaceRef>& to, const FaceRef& f) {
        if (std::find(to.begin(), to.end(), f) == to.end()) to.push_back(f);
    };
    std::unordered_map<std::uint64_t, std::vector<FaceRef>, BooleanKeyHash> gained;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> members;
    for (const auto& [id, list] : vertex_faces) {
        const std::uint64_t root = merger.find(id);
        if (root == id || on_both_operands(vertex_faces, root)) continue;
        members.emplace_back(root, id);
        const auto own = vertex_faces.find(root);
        for (const FaceRef& f : list) {
            if (own != vertex_faces.end() &&
                std::find(own->second.begin(), own->second.end(), f) != own->second.end())
                continue;
            add(gained[root], f);
        }
    }
    if (gained.empty()) return;
    std::sort(members.begin(), members.end());
    std::unordered_map<std::uint64_t, std::vector<FaceRef>, BooleanKeyHash> bounded;
    for (const OutlinedFace& f : faces) {
        for (const OutlineRing& ring : f.rings) {
            for (const std::uint64_t id : ring) {
                if (!gained.contains(id)) continue;
                std::vector<FaceRef>& b = bounded[id];
                const FaceRef ref{f.operand, f.face};
                if (std::find(b.begin(), b.end(), ref) == b.end()) b.push_back(ref);
            }
        }
    }
    std::vector<std::uint64_t> roots;
    roots.reserve(gained.size());
    for (const auto& [root, list] : gained) roots.push_back(root);
    std::sort(roots.begin(), roots.end());
    for (const std::uint64_t root : roots) {
        std::vector<const Surface*> on;
        for (const FaceRef& f : bounded[root]) {
            if (const Surface* s = surfaces.face_surface(f.operand, f.face)) on.push_back(s);
        }
        if (root >= snapped.size()) continue;
        const Projection moved = project_onto_surfaces(on, snapped[root], tol, true);
        if (!moved.on_all) continue;
        snapped[root] = moved.point;
        std::vector<FaceRef>& list = vertex_faces[root];
        const std::vector<FaceRef>& g = gained.at(root);
        list.insert(list.end(), g.begin(), g.end());
        // Where it now lies on faces of both operands, its neighbours through it go with it.
        const auto first = std::lower_bound(members.begin(), members.end(),
                                            std::pair<std::uint64_t, std::uint64_t>{root, 0});
        for (auto m = first; m != members.end() && m->first == root; ++m) {
            const auto from = merged.crossing_faces.find(m->second);
            if (from == merged.crossing_faces.end()) continue;
            const std::vector<FaceRef> taken = from->second;
            std::vector<FaceRef>& to = merged.crossing_faces[root];
            for (const FaceRef& f : taken) add(to, f);
        }
        if (on_both_operands(vertex_faces, root)) {
            std::vector<FaceRef>& crossing = merged.crossing_faces[root];
            for (const FaceRef& f : list) add(crossing, f);
        }
    }
}

// Two crossing vertices in turn that snapping moved past each other fold the ring back and
// forth (a, b, c, d running b to c against a to b and c to d): they change places. Two corners
// on different faces that the ring ran so between before snapping keep their order: the faces
// make a narrow notch there (an edge of one box crossing a face of the other beside the corner
// where two of that one's faces meet it).
void unfold_swapped_crossings(std::vector<OutlinedFace>& faces, const std::vector<Vec3>& snapped,
                              const SnapContext& ctx) {
    const auto folded = [](const std::vector<Vec3>& table, const OutlineRing& ring, std::size_t k) {
        const std::size_t n = ring.size();
        const Vec3& a = snapped_at(table, ring[k]);
        const Vec3& b = snapped_at(table, ring[(k + 1) % n]);
        const Vec3& c = snapped_at(table, ring[(k + 2) % n]);
        const Vec3& d = snapped_at(table, ring[(k + 3) % n]);
        return dot(b - a, c - b) < 0.0 && dot(c - b, d - c) < 0.0 && dot(c - a, b - c) > 0.0 &&
               dot(b - c, d - b) > 0.0;
    };
    const auto faces_of = [&](std::uint64_t id) -> const std::vector<FaceRef>* {
        const auto it = ctx.vertex_faces.find(id);
        return it == ctx.vertex_faces.end() ? nullptr : &it->second;
    };
    const auto corner = [&](std::uint64_t id) {
        const auto* f = faces_of(id);
        return f != nullptr && f->size() >= 3;
    };
    const auto same_faces = [&](std::uint64_t x, std::uint64_t y) {
        const auto* fx = faces_of(x);
        const auto* fy = faces_of(y);
        return fx != nullptr && fy != nullptr && fx->size() == fy->size() &&
               std::is_permutation(fx->begin(), fx->end(), fy->begin());
    };
    const auto in_pool = [&](const OutlineRing& ring) {
        return std::all_of(ring.begin(), ring.end(),
                           [&](std::uint64_t id) { return id < ctx.pool.points.size(); });
    };
    for (OutlinedFace& f : faces) {
        for (OutlineRing& ring : f.rings) {
            const std::size_t n = ring.size();
            if (n < 4) continue;
            const bool unsnapped = in_pool(ring);
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint64_t b = ring[(k + 1) % n];
                const std::uint64_t c = ring[(k + 2) % n];
                const bool notch = unsnapped && corner(b) && corner(c) && !same_faces(b, c) &&
                                   folded(ctx.pool.points, ring, k);
                if (folded(snapped, ring, k) && !notch &&
                    on_both_operands(ctx.vertex_faces, ring[(k + 1) % n]) &&
                    on_both_operands(ctx.vertex_faces, ring[(k + 2) % n]))
                    std::swap(ring[(k + 1) % n], ring[(k + 2) % n]);
            }
        }
    }
}

// The crossing vertices that lie on the ring's edges, within 2 tol and clear of the edges' ends
// by half of tol: each once, on the edge nearest it.
std::vector<EdgeInsertion> edge_insertions(const OutlineRing& ring,
                                           const std::vector<Vec3>& snapped, const SnapContext& ctx,
                                           const std::vector<std::uint64_t>& crossing,
                                           const Grid& grid, double cell) {
    const double tol = ctx.tol;
    const IdSet in_ring(ring.begin(), ring.end());
    std::vector<EdgeInsertion> plan;
    std::vector<CellKey> cells;
    const std::size_t n = ring.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t a = ring[k];
        const std::uint64_t b = ring[(k + 1) % n];
        const Vec3& pa = snapped_at(snapped, a);
        const Vec3& pb = snapped_at(snapped, b);
        const double ll = distance_squared(pa, pb);
        if (!(std::sqrt(ll) > tol)) continue;
        const auto consider = [&](std::uint64_t w) {
            if (in_ring.contains(w)) return;
            const Vec3& pw = snapped_at(snapped, w);
            const double m = dot(pw - pa, pb - pa) / ll;
            if (!(m > 0.0 && m < 1.0)) return;
            const double d = distance(pw, pa + (pb - pa) * m);
            if (!may_insert_on_edge(ctx, snapped, w, a, b, d)) return;
            if (!(d <= 2.0 * tol && distance(pw, pa) > 0.5 * tol && distance(pw, pb) > 0.5 * tol))
                return;
            plan.push_back({k, m, w, d});
        };
        const Vec3 lo{std::fmin(pa.x, pb.x) - tol, std::fmin(pa.y, pb.y) - tol,
                      std::fmin(pa.z, pb.z) - tol};
        const Vec3 hi{std::fmax(pa.x, pb.x) + tol, std::fmax(pa.y, pb.y) + tol,
                      std::fmax(pa.z, pb.z) + tol};
        const CellKey clo = cell_of(lo, cell);
        const CellKey chi = cell_of(hi, cell);
        const auto count = cell_box_count(clo, chi);
        if (count && *count <= crossing.size()) {
            cells.clear();
            cells_in_box(clo, chi, cells);
            for (const CellKey& c : cells) {
                const auto it = grid.find(c);
                if (it == grid.end()) continue;
                for (const std::uint64_t w : it->second) consider(w);
            }
        } else {
            for (const std::uint64_t w : crossing) consider(w);
        }
    }
    if (plan.empty()) return plan;
    std::stable_sort(plan.begin(), plan.end(),
                     [](const auto& x, const auto& y) { return x.distance < y.distance; });
    IdSet seen;
    std::erase_if(plan, [&](const EdgeInsertion& e) { return !seen.insert(e.vertex).second; });
    return plan;
}

// The ring with the planned vertices put in along their edges.
void insert_on_edges(OutlineRing& ring, std::vector<EdgeInsertion> plan) {
    if (plan.empty()) return;
    const std::size_t n = ring.size();
    std::stable_sort(plan.begin(), plan.end(), [](const auto& x, const auto& y) {
        return x.edge != y.edge ? x.edge < y.edge : x.t < y.t;
    });
    OutlineRing rebuilt;
    std::size_t next = 0;
    for (std::size_t k = 0; k < n; ++k) {
        rebuilt.push_back(ring[k]);
        for (; next < plan.size() && plan[next].edge == k; ++next) {
            if (plan[next].vertex != rebuilt.back()) rebuilt.push_back(plan[next].vertex);
        }
    }
    ring = std::move(rebuilt);
}

// A ring that runs out to a vertex and straight back (x, y, x) bounds nothing there: a corner of
// one operand a hair off the other's face, reached from the crossing beside it. The spike goes;
// its edge, run twice by this ring alone, would leave an edge of no length in the result.
void drop_spikes(std::vector<OutlinedFace>& faces) {
    for (OutlinedFace& f : faces) {
        for (OutlineRing& ring : f.rings) {
            for (std::size_t k = 0; ring.size() >= 3 && k < ring.size();) {
                const std::size_t n = ring.size();
                if (ring[k] != ring[(k + 2) % n]) {
                    ++k;
                    continue;
                }
                // Drop y and the second x; step back to see whether a longer spike remains.
                const std::size_t y = (k + 1) % n;
                const std::size_t x2 = (k + 2) % n;
                ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(std::max(y, x2)));
                ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(std::min(y, x2)));
                k = k == 0 ? 0 : k - 1;
            }
        }
        std::erase_if(f.rings, [](const OutlineRing& r) { return r.size() < 3; });
    }
}

// A ring thinner than the tolerance whose every edge the other rings already run twice, or no
// other ring runs, bounds nothing of the result: the cap of a capsule, inside the sphere, keeps
// slivers between its rim's crossings, which lie on the rim where the sphere and the cylinder
// touch, and whose rings there already pair. Such a ring goes, so that its edges bound two
// faces each or none.
void drop_slivers(std::vector<OutlinedFace>& faces, const std::vector<Vec3>& snapped, double tol) {
    using Edge = std::pair<std::uint64_t, std::uint64_t>;
    const auto edge = [](std::uint64_t a, std::uint64_t b) {
        return a < b ? Edge{a, b} : Edge{b, a};
    };
    const auto thin = [&](const OutlineRing& ring) {
        Vec3 area{0, 0, 0};
        double perimeter = 0.0;
        const Vec3& o = snapped_at(snapped, ring[0]);
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const Vec3& p = snapped_at(snapped, ring[k]);
            const Vec3& q = snapped_at(snapped, ring[(k + 1) % ring.size()]);
            area = area + cross(p - o, q - o) * 0.5;
            perimeter += distance(p, q);
        }
        return perimeter > 0.0 && 4.0 * length(area) / perimeter <= tol;
    };
    const bool any_thin = std::any_of(faces.begin(), faces.end(), [&](const OutlinedFace& f) {
        return std::any_of(f.rings.begin(), f.rings.end(),
                           [&](const OutlineRing& r) { return r.size() >= 3 && thin(r); });
    });
    if (!any_thin) return;
    std::map<Edge, std::size_t> uses;
    for (const OutlinedFace& f : faces) {
        for (const OutlineRing& ring : f.rings) {
            for (std::size_t k = 0; k < ring.size(); ++k)
                ++uses[edge(ring[k], ring[(k + 1) % ring.size()])];
        }
    }
    for (OutlinedFace& f : faces) {
        std::erase_if(f.rings, [&](const OutlineRing& ring) {
            if (ring.size() < 3 || !thin(ring)) return false;
            std::map<Edge, std::size_t> own;
            for (std::size_t k = 0; k < ring.size(); ++k)
                ++own[edge(ring[k], ring[(k + 1) % ring.size()])];
            for (const auto& [e, n] : own) {
                const std::size_t left = uses.at(e) - n;
                if (left != 0 && left != 2) return false;
            }
            for (const auto& [e, n] : own) uses.at(e) -= n;
            return true;
        });
    }
}

// Two faces that meet at a tangent cross along a band, and each face's mesh picks its own
// crossing points in it: where one ring runs from a to b straight and a ring of another face
// runs from a to b through a few crossing vertices that also lie on the first face, close along
// the edge, the two would bound that stretch by different edges and both be left open there.
// The straight ring takes the other's vertices.
void take_detours(std::vector<OutlinedFace>& faces, const std::vector<Vec3>& snapped,
                  const SnapContext& ctx) {
    constexpr std::size_t kMaxDetour = 4;
    struct Place {
        std::size_t face, ring, at;
    };
    std::unordered_map<std::uint64_t, std::vector<Place>, BooleanKeyHash> places;
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        for (std::size_t ri = 0; ri < faces[fi].rings.size(); ++ri) {
            const OutlineRing& ring = faces[fi].rings[ri];
            for (std::size_t k = 0; k < ring.size(); ++k) {
                if (on_both_operands(ctx.vertex_faces, ring[k]))
                    places[ring[k]].push_back({fi, ri, k});
            }
        }
    }
    // Planned first and put in after, so that every detour is read from the rings as outlined.
    std::vector<std::vector<std::vector<EdgeInsertion>>> plans(faces.size());
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        const OutlinedFace& f = faces[fi];
        const FaceRef own{f.operand, f.face};
        IdSet in_face;
        for (const OutlineRing& ring : f.rings) in_face.insert(ring.begin(), ring.end());
        plans[fi].resize(f.rings.size());
        for (std::size_t ri = 0; ri < f.rings.size(); ++ri) {
            const OutlineRing& ring = f.rings[ri];
            const std::size_t n = ring.size();
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint64_t a = ring[k];
                const std::uint64_t b = ring[(k + 1) % n];
                const auto pa_it = places.find(a);
                if (a == b || pa_it == places.end() || !on_both_operands(ctx.vertex_faces, b))
                    continue;
                const Vec3& pa = snapped_at(snapped, a);
                const Vec3& pb = snapped_at(snapped, b);
                const double ll = distance_squared(pa, pb);
                if (!(ll > 0.0)) continue;
                std::vector<std::uint64_t> path;
                std::vector<double> along;
                for (const Place& p : pa_it->second) {
                    if (p.face == fi) continue;
                    const OutlineRing& other = faces[p.face].rings[p.ring];
                    const std::size_t m = other.size();
                    for (const std::size_t step : {std::size_t{1}, m - 1}) {
                        path.clear();
                        along.clear();
                        double last = 0.0;
                        bool reached = false;
                        for (std::size_t s = 1; s <= kMaxDetour + 1 && s < m; ++s) {
                            const std::uint64_t w = other[(p.at + s * step) % m];
                            if (w == b) {
                                reached = true;
                                break;
                            }
                            const Vec3& pw = snapped_at(snapped, w);
                            const double t = dot(pw - pa, pb - pa) / ll;
                            if (in_face.contains(w) || !has_face(ctx.vertex_faces, w, own) ||
                                !(t > last && t < 1.0) ||
                                !(distance(pw, pa + (pb - pa) * t) <= 2.0 * ctx.tol))
                                break;
                            last = t;
                            path.push_back(w);
                            along.push_back(t);
                        }
                        if (!reached) path.clear();
                        if (!path.empty()) break;
                    }
                    if (!path.empty()) break;
                }
                for (std::size_t j = 0; j < path.size(); ++j) {
                    plans[fi][ri].push_back({k, along[j], path[j], 0.0});
                    in_face.insert(path[j]);
                }
            }
        }
    }
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        for (std::size_t ri = 0; ri < faces[fi].rings.size(); ++ri)
            insert_on_edges(faces[fi].rings[ri], std::move(plans[fi][ri]));
    }
}

// Where two faces' rings run between the same two crossing vertices through the same few
// crossing vertices in different orders (the mesh of a face that meets the other at a shallow
// angle crosses it in a zig-zag), their edges would not pair: both take the shorter order, the
// one that runs on along the curve without turning back.
void agree_on_order(std::vector<OutlinedFace>& faces, const std::vector<Vec3>& snapped,
                    const SnapContext& ctx) {
    constexpr std::size_t kMaxSpan = 7;
    const auto crossing = [&](std::uint64_t id) { return on_both_operands(ctx.vertex_faces, id); };
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::size_t, std::size_t>>,
                       BooleanKeyHash>
        rings_of;
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        for (std::size_t ri = 0; ri < faces[fi].rings.size(); ++ri) {
            IdSet seen;
            for (const std::uint64_t id : faces[fi].rings[ri]) {
                if (crossing(id) && seen.insert(id).second) rings_of[id].emplace_back(fi, ri);
            }
        }
    }
    const auto run_length = [&](const std::vector<std::uint64_t>& run) {
        double l = 0.0;
        for (std::size_t j = 0; j + 1 < run.size(); ++j)
            l += distance(snapped_at(snapped, run[j]), snapped_at(snapped, run[j + 1]));
        return l;
    };
    // The run goes on along its chord without turning back.
    const auto runs_on = [&](const std::vector<std::uint64_t>& run) {
        const Vec3& pa = snapped_at(snapped, run.front());
        const Vec3& pb = snapped_at(snapped, run.back());
        const double ll = distance_squared(pa, pb);
        if (!(ll > 0.0)) return false;
        double last = 0.0;
        for (std::size_t j = 1; j + 1 < run.size(); ++j) {
            const Vec3& p = snapped_at(snapped, run[j]);
            const double t = dot(p - pa, pb - pa) / ll;
            if (!(t > last && t < 1.0)) return false;
            last = t;
        }
        return true;
    };
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        for (OutlineRing& ring : faces[fi].rings) {
            const std::size_t n = ring.size();
            if (n < 4) continue;
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint64_t a = ring[k];
                const auto it = rings_of.find(a);
                if (it == rings_of.end()) continue;
                std::vector<std::uint64_t> mine{a};
                for (std::size_t span = 1; span <= kMaxSpan && span < n; ++span) {
                    const std::uint64_t id = ring[(k + span) % n];
                    if (!crossing(id)) break;
                    mine.push_back(id);
                    if (span < 3) continue;
                    const std::uint64_t b = id;
                    std::vector<std::uint64_t> sorted_mine(mine.begin(), mine.end());
                    std::sort(sorted_mine.begin(), sorted_mine.end());
                    if (std::adjacent_find(sorted_mine.begin(), sorted_mine.end()) !=
                        sorted_mine.end())
                        break;
                    bool changed = false;
                    for (const auto& [fj, rj] : it->second) {
                        if (fj == fi) continue;
                        const OutlineRing& other = faces[fj].rings[rj];
                        const std::size_t m = other.size();
                        const auto at = std::find(other.begin(), other.end(), a);
                        if (at == other.end() || m <= span) continue;
                        const std::size_t p = static_cast<std::size_t>(at - other.begin());
                        // Faces either side of a stretch run it opposite ways: back from a.
                        const std::size_t back = m - 1;
                        if (other[(p + span * back) % m] != b) continue;
                        std::vector<std::uint64_t> theirs;
                        for (std::size_t s = 0; s <= span; ++s)
                            theirs.push_back(other[(p + s * back) % m]);
                        if (theirs == mine) continue;
                        std::vector<std::uint64_t> sorted_theirs = theirs;
                        std::sort(sorted_theirs.begin(), sorted_theirs.end());
                        if (sorted_theirs != sorted_mine) continue;
                        if (!(run_length(theirs) < run_length(mine)) || !runs_on(theirs)) continue;
                        for (std::size_t s = 1; s < span; ++s) ring[(k + s) % n] = theirs[s];
                        mine = theirs;
                        changed = true;
                    }
                    if (changed) break;
                }
            }
        }
    }
}

}  // namespace

void snap_vertices(std::vector<OutlinedFace>& faces, std::vector<Vec3>& snapped, MergedFaces merged,
                   const SnapContext& ctx) {
    const double cell = 8.0 * ctx.tol;
    std::vector<std::uint64_t> crossing = crossing_vertices_in_rings(faces, ctx.vertex_faces);
    if (crossing.empty()) return;
    Grid grid = build_vertex_grid(crossing, snapped, cell);

    Merger merger(snapped.size(), ctx.vertex_faces);
    unite_small_rings(faces, snapped, ctx.tol, merger);
    unite_crossings_in_turn(faces, snapped, ctx, merger);
    unite_near_crossings(faces, snapped, ctx, grid, cell, merger);
    unite_corners_at_crossings(faces, snapped, ctx, grid, cell, merger);
    if (merger.joined()) {
        apply_merges(faces, merger);
        gather_merged_faces(faces, merger, snapped, merged, ctx.surfaces, ctx.tol);
    }
    unfold_swapped_crossings(faces, snapped, ctx);

    crossing = crossing_vertices_in_rings(faces, ctx.vertex_faces);
    grid = build_vertex_grid(crossing, snapped, cell);
    for (OutlinedFace& f : faces) {
        for (OutlineRing& ring : f.rings)
            insert_on_edges(ring, edge_insertions(ring, snapped, ctx, crossing, grid, cell));
    }
    take_detours(faces, snapped, ctx);
    agree_on_order(faces, snapped, ctx);
    drop_spikes(faces);
    drop_slivers(faces, snapped, ctx.tol);
}

void dump_loops(const std::vector<OutlinedFace>& faces, const std::vector<Vec3>& snapped,
                const VertexFaces& vertex_faces) {
    const auto label = bool_loops_label();
    if (!label) return;
    for (const OutlinedFace& f : faces) {
        const std::string mine =
            fmt::format("({}, {}, {})", f.operand, f.face, f.flipped != 0 ? "true" : "false");
        if (mine != *label) continue;
        for (const OutlineRing& ring : f.rings) {
            std::string line = "[bool-loop] " + mine + ": ";
            for (std::size_t k = 0; k < ring.size(); ++k) {
                const Vec3& p = snapped_at(snapped, ring[k]);
                line +=
                    fmt::format("{}v{}{}({:.3f},{:.3f},{:.3f})", k == 0 ? "" : " ", ring[k],
                                on_both_operands(vertex_faces, ring[k]) ? "*" : "", p.x, p.y, p.z);
            }
            write_diagnostic_line(line);
        }
    }
}

}  // namespace quillmont::anvilcrest::boolean
