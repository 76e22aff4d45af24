/*
 * Turns a solid's faces into vertex loops over one welded point pool, and offers steps for
 * refining such loops and building faces from them. index_face_loops makes the FaceLoops record,
 * and split_loops_at_vertices then inserts pool vertices lying on long edges, keeping points, ids,
 * tags and (u, v) lists parallel. The remaining functions stand apart: one shifts a point towards
 * where surfaces touch, one hands loops to a SolidBuilder, and one raises edge tolerances.
 */
#include "quillmont-anvilcrest/offset/face_loops.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {
namespace {

void note_face(std::vector<std::uint64_t>& faces, std::uint64_t f) {
    if (std::find(faces.begin(), faces.end(), f) == faces.end()) faces.push_back(f);
}

// The point of the surface that the inversion finds for x, or none when the inversion fails.
std::optional<Vec3> foot(const Surface& s, const Vec3& x) {
    const auto hit = invert_closure(s, x, std::nullopt);
    if (!hit) return std::nullopt;
    return hit->point;
}

std::optional<Vec3> unit_normal_at(const Surface& s, const Vec3& y) {
    const auto uv = surface_params(s, y, std::nullopt);
    if (!uv) return std::nullopt;
    return normalize_or(surface_normal(s, uv->x, uv->y));
}

}  // namespace

// Points that the pool welds together share an id, which is how loops of different faces are
// recognised as meeting. One loop without a polygon makes the whole result empty.
std::optional<FaceLoops> index_face_loops(const TrimmedBrep& body, double weld) {
    FaceLoops out{vertex_pool_new(weld), {}, {}, {}};
    out.loops.resize(body.faces.size());
    out.params.resize(body.faces.size());
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        for (const std::uint64_t l : body.faces[f].loops) {
            std::optional<LoopPolygon> polygon = loop_polygon(body, l);
            if (!polygon) return std::nullopt;
            WallLoop loop;
            loop.ids.reserve(polygon->points.size());
            for (const Vec3& p : polygon->points) {
                const std::uint64_t id = vertex_pool_insert(out.pool, p);
                // The pool hands out ids as it grows, so the face lists are extended to match
                // before use.
                if (id >= out.faces_at_vertex.size()) out.faces_at_vertex.resize(id + 1);
                note_face(out.faces_at_vertex[id], f);
                loop.ids.push_back(id);
            }
            // Parameters are kept only when there is one per point, as later code indexes both
            // lists alike. The check has to precede the move of the points below.
            const bool uv_fits = polygon->uv && polygon->uv->size() == polygon->points.size();
            out.params[f].push_back(uv_fits ? std::move(polygon->uv) : std::nullopt);
            loop.points = std::move(polygon->points);
            loop.tags = std::move(polygon->curves);
            out.loops[f].push_back(std::move(loop));
        }
    }
    return out;
}

// Gives neighbouring loops matching vertices where one has a vertex in the middle of another's
// edge. Edges are treated as straight chords, and the pool itself does not grow.
void split_loops_at_vertices(FaceLoops& fl, double weld) {
    const double L = 10.0 * weld;
    const std::vector<Vec3>& pool = fl.pool.points;
    struct Kept {
        double t;
        std::uint64_t id;
    };
    std::vector<Kept> kept;
    kept.reserve(4);
    for (std::size_t w = 0; w < fl.loops.size(); ++w) {
        for (std::size_t li = 0; li < fl.loops[w].size(); ++li) {
            WallLoop& loop = fl.loops[w][li];
            std::optional<std::vector<Point2>>& uv = fl.params[w][li];
            const std::size_t n = loop.points.size();
            WallLoop out;
            std::optional<std::vector<Point2>> out_uv;
            if (uv) out_uv.emplace();
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t k1 = (k + 1) % n;
                const Vec3 A = loop.points[k];
                const Vec3 B = loop.points[k1];
                out.points.push_back(A);
                out.ids.push_back(loop.ids[k]);
                out.tags.push_back(loop.tags[k]);
                if (out_uv) out_uv->push_back((*uv)[k]);
                const double N = distance(A, B);
                // With a weld of 0.001, L is 0.01 and only edges longer than 0.03 are searched.
                // Shorter ones have hardly any room for a vertex more than L from both ends.
                if (!(N > 3.0 * L)) continue;
                kept.clear();
                for (std::uint64_t id = 0; id < pool.size(); ++id) {
                    if (id == loop.ids[k] || id == loop.ids[k1]) continue;
                    const Vec3& P = pool[id];
                    // The fraction of the way from A to B at which P projects onto the edge.
                    const double t = dot(P - A, B - A) / (N * N);
                    if (t * N > L && (1.0 - t) * N > L && distance(P, A + (B - A) * t) <= L) {
                        kept.push_back({t, id});
                    }
                }
                // Vertices are found in pool order but must be inserted in order along the edge,
                // or the loop would double back. Equal fractions keep pool order.
                std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
                    return std::strong_order(a.t, b.t) < 0;
                });
                for (const Kept& c : kept) {
                    out.points.push_back(pool[c.id]);
                    out.ids.push_back(c.id);
                    // Each part of a split edge still follows the same curve, so it inherits the
                    // tag.
                    out.tags.push_back(loop.tags[k]);
                    if (out_uv) {
                        const Point2 a = (*uv)[k];
                        const Point2 b = (*uv)[k1];
                        // Interpolated in a straight line: t = 0.25 between (0,0) and (4,2) gives
                        // (1,0.5).
                        out_uv->push_back(a + (b - a) * c.t);
                    }
                    note_face(fl.faces_at_vertex[c.id], w);
                }
            }
            loop = std::move(out);
            uv = std::move(out_uv);
        }
    }
}

// Takes one secant step per pair of surfaces towards the place where their normals agree. Each
// pair starts from the point left by the one before; a pair that cannot be evaluated leaves it
// unchanged.
Vec3 settle_tangent_vertex(Vec3& point, std::span<const Surface* const> surfaces,
                           double tolerance) {
    const double h = tolerance * 0.1;
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        for (std::size_t j = i + 1; j < surfaces.size(); ++j) {
            const Surface& si = *surfaces[i];
            const Surface& sj = *surfaces[j];
            // The normals' difference across the first surface, seen from a point on it.
            auto across = [&](const Vec3& x, Vec3& on_i, Vec3& ni) -> std::optional<Vec3> {
                const auto a = foot(si, x);
                if (!a) return std::nullopt;
                const auto n1 = unit_normal_at(si, *a);
                if (!n1) return std::nullopt;
                const auto b = foot(sj, *a);
                if (!b) return std::nullopt;
                auto n2 = unit_normal_at(sj, *b);
                if (!n2) return std::nullopt;
                // The surfaces may face opposite ways where they touch, so the second normal is
                // turned to the first one's side.
                if (dot(*n1, *n2) < 0.0) *n2 = -*n2;
                const Vec3 diff = *n2 - *n1;
                on_i = *a;
                ni = *n1;
                return diff - *n1 * dot(diff, *n1);
            };
            Vec3 A, ni;
            const auto d = across(point, A, ni);
            if (!d) continue;
            const double g = length(*d);
            // g is the sine of the angle between the normals. Below 1e-12 they already agree, and
            // above 0.2, about 11.5 degrees, the surfaces count as crossing. The negated form also
            // turns away NaN.
            if (!(g >= 1e-12 && g <= 0.2)) continue;
            const Vec3 e = *d / g;
            Vec3 A2, mi;
            const auto d2 = across(A + e * h, A2, mi);
            if (!d2) continue;
            const double slope = (dot(e, *d2) - g) / h;
            if (!(std::abs(slope) >= 1e-9)) continue;
            // With tolerance 0.001, h is 0.0001; if g = 0.001 grows to 0.00102 over that step, the
            // slope is 0.2 and s = -0.005. The clamp limits the move to ten tolerances.
            const double s = std::clamp(-g / slope, -100.0 * h, 100.0 * h);
            if (const auto r = foot(si, A + e * s)) point = *r;
        }
    }
    return point;
}

// The first loop is the outer boundary and the rest are holes. The three lists must be equally
// long and not empty, otherwise an InternalFault is thrown.
std::uint64_t add_wall_face(SolidBuilder& builder, Surface surface,
                            const std::vector<std::vector<Vec3>>& points,
                            const std::vector<CurveSlots>& curves,
                            const std::vector<std::vector<Point2>>& params, bool reversed) {
    if (points.empty() || curves.size() != points.size() || params.size() != points.size()) {
        throw InternalFault("add_wall_face: one points, curves and (u, v) list per loop");
    }
    std::vector<ParamLoop> loops;
    loops.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        loops.push_back(ParamLoop{points[i], curves[i], params[i]});
    }
    const ParamLoop outer = std::move(loops.front());
    loops.erase(loops.begin());
    return builder.face_with_curves_and_params(std::move(surface), outer, loops, reversed);
}

// Tolerances are only raised: an entry of 0.01 stays when value is 0.004. An edge reached through
// two listed faces is therefore unharmed by the second visit. Unknown faces, loops and trims, and
// trims without an edge, are skipped.
void raise_edge_tolerances(TrimmedBrep& body, std::span<const std::uint64_t> faces, double value) {
    if (std::isnan(value)) return;
    for (const std::uint64_t f : faces) {
        if (f >= body.faces.size()) continue;
        for (const std::uint64_t l : body.faces[f].loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (loop == nullptr) continue;
            for (const std::uint64_t t : loop->trims) {
                const BrepTrim* trim = brep_trim(body, t);
                if (trim == nullptr || !trim->edge) continue;
                double& entry = body.edge_tolerances[*trim->edge];
                entry = std::fmax(entry, value);
            }
        }
    }
}

}  // namespace quillmont::anvilcrest
