#include "quillmont-anvilcrest/offset/shell.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/loop_layout.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/offset/offset_walls.hpp"
#include "quillmont-anvilcrest/offset/wall_snapping.hpp"

namespace quillmont::anvilcrest {
namespace offset_detail {

std::vector<std::uint64_t> distinct_walls_at_vertex(
    std::span<const std::uint64_t> faces, const std::function<bool(std::uint64_t)>& free_form,
    const LocateOnWall& locate, const Vec3& origin, double tolerance) {
    std::vector<std::uint64_t> kept;
    std::vector<std::optional<Vec3>> located;
    for (const std::uint64_t f : faces) {
        const std::optional<Vec3> lf = locate(f, origin);
        bool duplicate = false;
        if (lf && free_form(f)) {
            for (std::size_t i = 0; i < kept.size() && !duplicate; ++i) {
                duplicate = located[i] && free_form(kept[i]) &&
                            distance(*lf, *located[i]) <= 0.001 * tolerance;
            }
        }
        if (duplicate) continue;
        kept.push_back(f);
        located.push_back(lf);
    }
    return kept;
}

bool point_on_walls(std::span<const Surface* const> walls, const Vec3& point, double tolerance) {
    for (const Surface* s : walls) {
        const auto hit = invert_closure(*s, point, std::nullopt);
        if (!hit || !(distance(hit->point, point) <= 0.001 * tolerance)) return false;
    }
    return true;
}

Vec3 meet_walls(Vec3 point, std::span<const Surface* const> walls, double tolerance) {
    for (int pass = 0; pass < 200; ++pass) {
        const Vec3 start = point;
        for (const Surface* s : walls) {
            if (const auto hit = invert_closure(*s, point, std::nullopt)) point = hit->point;
        }
        settle_tangent_vertex(point, walls, tolerance);
        if (distance(point, start) <= 1e-9 * tolerance) break;
    }
    return point;
}

std::size_t count_distinct_points(std::span<const Vec3> points, double d) {
    std::vector<Vec3> counted;
    for (const Vec3& p : points) {
        const bool near = std::any_of(counted.begin(), counted.end(),
                                      [&](const Vec3& c) { return !(distance(c, p) > d); });
        if (!near) counted.push_back(p);
    }
    return counted.size();
}

double polygon_signed_area(std::span<const Point2> uv) {
    double sum = 0.0;
    for (std::size_t i = 0; i < uv.size(); ++i) {
        const Point2& a = uv[i];
        const Point2& b = uv[(i + 1) % uv.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return 0.5 * sum;
}

std::string_view surface_label(const Surface& surface) {
    static constexpr std::string_view kLabels[] = {"a plane",      "a cylinder",   "a cone",
                                                   "a sphere",     "a torus",      "a NURBS",
                                                   "a revolution", "an extrusion", "a sum surface"};
    return kLabels[surface.kind.index()];
}

WallLoops wall_loops_of_face(std::uint64_t face, const FaceLoops& loops,
                             const std::vector<std::vector<std::vector<Vec3>>>& moved,
                             const std::vector<std::vector<CurveSlots>>& snapped,
                             const std::unordered_set<std::uint64_t>& swallowed,
                             const std::function<bool(std::uint64_t)>& marked, double weld) {
    WallLoops out;
    for (std::size_t li = 0; li < loops.loops[face].size(); ++li) {
        const WallLoop& loop = loops.loops[face][li];
        std::vector<Vec3> pts;
        CurveSlots curves;
        std::vector<bool> marks;
        for (std::size_t k = 0; k < loop.points.size(); ++k) {
            if (swallowed.contains(loop.ids[k])) continue;
            pts.push_back(moved[face][li][k]);
            curves.push_back(li < snapped[face].size() ? snapped[face][li][k] : std::nullopt);
            marks.push_back(marked(loop.ids[k]));
        }
        const std::size_t m = pts.size();
        if (m == 0 || std::none_of(marks.begin(), marks.end(), [](bool b) { return b; })) {
            out.points.push_back(std::move(pts));
            out.curves.push_back(std::move(curves));
            continue;
        }
        auto continues = [&](std::size_t u) {
            const std::size_t prev = (u + m - 1) % m;
            return marks[u] && marks[prev] && distance(pts[u], pts[prev]) <= weld;
        };
        std::size_t start = m;
        for (std::size_t u = 0; u < m; ++u) {
            if (!continues(u)) {
                start = u;
                break;
            }
        }
        std::vector<Vec3> merged;
        CurveSlots merged_curves;
        if (start == m) {
            merged.push_back(pts[0]);
            merged_curves.push_back(std::nullopt);
        } else {
            std::size_t walked = 0;
            while (walked < m) {
                const std::size_t first = (start + walked) % m;
                std::size_t last = first;
                ++walked;
                while (walked < m) {
                    const std::size_t next = (start + walked) % m;
                    if (!continues(next)) break;
                    last = next;
                    ++walked;
                }
                merged.push_back(pts[first]);
                merged_curves.push_back(curves[last]);
            }
        }
        out.points.push_back(std::move(merged));
        out.curves.push_back(std::move(merged_curves));
    }
    return out;
}

std::optional<std::vector<std::vector<Point2>>> reuse_face_params(
    const Surface& input, const std::vector<std::optional<std::vector<Point2>>>& params,
    const WallLoops& walls, const Surface& wall, double tolerance) {
    if (!std::holds_alternative<Surface::Nurbs>(input.kind)) return std::nullopt;
    if (params.size() != walls.points.size()) return std::nullopt;
    std::vector<std::vector<Point2>> out;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (!params[i] || params[i]->size() != walls.points[i].size()) return std::nullopt;
        std::vector<Point2> uv;
        uv.reserve(params[i]->size());
        for (std::size_t k = 0; k < params[i]->size(); ++k) {
            const Vec3& p = walls.points[i][k];
            const auto hit = invert_closure(wall, p, (*params[i])[k]);
            if (!hit || !(distance(hit->point, p) <= tolerance)) return std::nullopt;
            uv.push_back({hit->u, hit->v});
        }
        out.push_back(std::move(uv));
    }
    return out;
}

bool straight_edge_turns_back(const WallLoop& loop, const std::vector<Vec3>& moved,
                              const std::vector<Curve>& curves,
                              const std::function<bool(std::uint64_t)>& settled) {
    const std::size_t m = loop.points.size();
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t k1 = (k + 1) % m;
        const auto& tag = loop.tags[k];
        if (!tag || *tag >= curves.size() ||
            !std::holds_alternative<Curve::Line>(curves[*tag].kind)) {
            continue;
        }
        if (!settled(loop.ids[k]) || !settled(loop.ids[k1])) continue;
        if (dot(moved[k1] - moved[k], loop.points[k1] - loop.points[k]) < 0.0) return true;
    }
    return false;
}

TrimmedBrep finish_unmerged(SolidBuilder&& builder) {
    return std::move(builder).into_parts().body;
}

}  // namespace offset_detail

using namespace offset_detail;

namespace {

KernelResult<TrimmedBrep> shell_error(std::string_view text) {
    return kernel_error(KernelError::Shell{text});
}

std::optional<Vec3> outward_normal(const Surface& s, bool reversed, const Vec3& x) {
    const auto uv = surface_params(s, x, std::nullopt);
    if (!uv) return std::nullopt;
    const Vec3 n = surface_normal(s, uv->x, uv->y);
    return reversed ? -n : n;
}

bool contains(const std::vector<std::uint64_t>& list, std::uint64_t x) {
    return std::find(list.begin(), list.end(), x) != list.end();
}

struct RimLoop {
    std::vector<Vec3> points;
    CurveSlots curves;  // of the side from each point to the next
};

struct RimSide {
    Vec3 a;
    Vec3 b;
    std::optional<std::uint64_t> curve;
    bool own = false;
    bool kept = true;
};

// The sides of the loops, each loop run forward or backward (the other way where turned).
void add_rim_sides(std::vector<RimSide>& sides, const std::vector<RimLoop>& loops, bool ahead,
                   const std::vector<bool>& turned, bool own, double weld) {
    for (std::size_t li = 0; li < loops.size(); ++li) {
        const RimLoop& loop = loops[li];
        const bool forward = ahead != (li < turned.size() && turned[li]);
        const std::size_t m = loop.points.size();
        for (std::size_t k = 0; k < m; ++k) {
            const Vec3& p = loop.points[k];
            const Vec3& q = loop.points[(k + 1) % m];
            if (!(distance(p, q) > weld)) continue;
            sides.push_back(forward ? RimSide{p, q, loop.curves[k], own}
                                    : RimSide{q, p, loop.curves[k], own});
        }
    }
}

// The loops that bound an open face's rim: the face's own loops and its wall loops, each run
// the way that bounds the rim between them. Where a neighbour is open too, the walls' line on
// the face runs along the face's own edge with it, and the stretches that both run along are cut
// out: the rim is then an L or a U, or pieces of its own. Around a hole of the face the rim is a
// piece of its own too, between the hole and its wall. None when no wall loop runs along an own
// edge and the face has no hole (the rim is the face with its wall loops as holes), and a loop
// of no points when what is left does not close.
// `turned` marks the holes that wind the way of the outline, with their walls.
std::optional<std::vector<RimLoop>> rim_loops(const std::vector<RimLoop>& own,
                                              const std::vector<RimLoop>& walls,
                                              const std::vector<bool>& turned, bool inward,
                                              double on, double weld) {
    std::vector<RimSide> sides;
    add_rim_sides(sides, own, inward, turned, true, weld);
    add_rim_sides(sides, walls, !inward, turned, false, weld);
    // Each side cut where an end of a side of the other kind lies inside it.
    std::vector<RimSide> cut;
    for (const RimSide& s : sides) {
        const Vec3 d = s.b - s.a;
        const double len2 = dot(d, d);
        std::vector<double> at;
        for (const RimSide& o : sides) {
            if (o.own == s.own) continue;
            for (const Vec3& p : {o.a, o.b}) {
                const double t = dot(p - s.a, d) / len2;
                if (!(t > 0.0 && t < 1.0) || !(distance(p, s.a + d * t) <= on)) continue;
                if (!(distance(p, s.a) > weld) || !(distance(p, s.b) > weld)) continue;
                at.push_back(t);
            }
        }
        std::sort(at.begin(), at.end());
        Vec3 from = s.a;
        for (const double t : at) {
            const Vec3 to = s.a + d * t;
            if (!(distance(from, to) > weld)) continue;
            cut.push_back(RimSide{from, to, s.curve, s.own});
            from = to;
        }
        if (distance(from, s.b) > weld) cut.push_back(RimSide{from, s.b, s.curve, s.own});
    }
    bool spliced = false;
    for (RimSide& s : cut) {
        if (!s.own || !s.kept) continue;
        for (RimSide& o : cut) {
            if (o.own || !o.kept) continue;
            if (distance(s.a, o.b) <= weld && distance(s.b, o.a) <= weld) {
                s.kept = false;
                o.kept = false;
                spliced = true;
                break;
            }
        }
    }
    if (!spliced && own.size() < 2) return std::nullopt;
    std::vector<RimLoop> loops;
    std::vector<bool> used(cut.size(), false);
    for (std::size_t first = 0; first < cut.size(); ++first) {
        if (!cut[first].kept || used[first]) continue;
        RimLoop loop;
        std::size_t at = first;
        for (std::size_t steps = 0; steps <= cut.size(); ++steps) {
            used[at] = true;
            loop.points.push_back(cut[at].a);
            loop.curves.push_back(cut[at].curve);
            if (distance(cut[at].b, cut[first].a) <= weld) break;
            std::size_t next = cut.size();
            for (std::size_t k = 0; k < cut.size() && next == cut.size(); ++k) {
                if (cut[k].kept && !used[k] && distance(cut[k].a, cut[at].b) <= weld) next = k;
            }
            if (next == cut.size()) return std::vector<RimLoop>{RimLoop{}};
            at = next;
        }
        if (!(distance(cut[at].b, cut[first].a) <= weld)) return std::vector<RimLoop>{RimLoop{}};
        loops.push_back(std::move(loop));
    }
    return loops;
}

bool point_in_polygon(const Point2& p, std::span<const Point2> poly) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
            p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) +
                      poly[i].x) {
            in = !in;
        }
    }
    return in;
}

}  // namespace

KernelResult<TrimmedBrep> shell_solid(const TrimmedBrep& body, double thickness,
                                      std::span<const std::uint64_t> open_faces, double tolerance,
                                      ProgressSink& progress) {
    if (thickness == 0.0 || !std::isfinite(thickness)) {
        return shell_error("the thickness must be nonzero and finite");
    }
    if (!(tolerance > 0.0) || !std::isfinite(tolerance)) {
        return shell_error("the tolerance must be positive and finite");
    }
    // A wall nearer its skin than a placed vertex may lie off a wall cannot be told from it: the
    // skins and walls weld into one open shell.
    if (!(std::abs(thickness) > 0.01 * tolerance)) {
        return shell_error("the thickness is too small for the tolerance");
    }
    const std::size_t n = body.faces.size();
    std::vector<bool> open(n, false);
    for (const std::uint64_t f : open_faces) {
        if (f >= n) return shell_error("no such face to open");
        open[f] = true;
    }
    if (std::all_of(open.begin(), open.end(), [](bool b) { return b; })) {
        return shell_error("every face open leaves nothing");
    }
    const double T = tolerance;
    const double weld = T * 1e-4;

    // Offsetting.
    std::vector<Surface> input;
    std::vector<std::optional<Surface>> offset(n);
    std::vector<std::optional<std::string_view>> reason(n);
    std::vector<double> dist(n, 0.0);
    input.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        progress.report({"offsetting", j, n});
        const Surface* s = brep_face_surface(body, body.faces[j]);
        if (s == nullptr) return shell_error("a face has no surface");
        input.push_back(*s);
        if (open[j]) continue;
        dist[j] = body.faces[j].reversed != 0 ? thickness : -thickness;
        auto wall = offset_walls(input[j], dist[j], T);
        if (!wall) return tl::unexpected(wall.error());
        if (auto* surface = std::get_if<Surface>(&wall->kind)) {
            offset[j] = std::move(*surface);
        } else {
            reason[j] = std::get<OffsetWall::Collapsed>(wall->kind).reason;
        }
    }
    std::vector<const Surface*> wall_surface(n);
    std::vector<bool> has_wall(n);
    for (std::size_t j = 0; j < n; ++j) {
        wall_surface[j] = offset[j] ? &*offset[j] : &input[j];
        has_wall[j] = !reason[j];
    }
    auto collapsed = [&](std::uint64_t f) { return reason[f].has_value(); };

    std::optional<FaceLoops> fl = index_face_loops(body, weld);
    if (!fl) return shell_error("a face's loop is not given as space edges");
    split_loops_at_vertices(*fl, weld);
    const std::vector<Vec3>& origin = fl->pool.points;
    const std::size_t vertex_count = origin.size();
    fl->faces_at_vertex.resize(vertex_count);

    // Tangent neighbours of collapsed faces, visited in key order so two runs agree.
    std::vector<std::vector<std::uint64_t>> tangent(n);
    if (std::any_of(reason.begin(), reason.end(), [](const auto& r) { return r.has_value(); })) {
        std::map<std::pair<std::uint64_t, std::uint64_t>,
                 std::vector<std::pair<std::uint64_t, Vec3>>>
            segments;
        for (std::size_t f = 0; f < n; ++f) {
            for (const WallLoop& loop : fl->loops[f]) {
                const std::size_t m = loop.points.size();
                for (std::size_t k = 0; k < m; ++k) {
                    const std::uint64_t a = loop.ids[k];
                    const std::uint64_t b = loop.ids[(k + 1) % m];
                    if (a == b) continue;
                    segments[{std::min(a, b), std::max(a, b)}].emplace_back(
                        f, midpoint(loop.points[k], loop.points[(k + 1) % m]));
                }
            }
        }
        for (const auto& [key, entries] : segments) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                for (std::size_t j = i + 1; j < entries.size(); ++j) {
                    const std::uint64_t a = entries[i].first;
                    const std::uint64_t b = entries[j].first;
                    if (a == b || (!collapsed(a) && !collapsed(b))) continue;
                    const auto na =
                        outward_normal(input[a], body.faces[a].reversed != 0, entries[i].second);
                    const auto nb =
                        outward_normal(input[b], body.faces[b].reversed != 0, entries[i].second);
                    if (!na || !nb || !(dot(*na, *nb) > 0.9999)) continue;
                    if (!contains(tangent[a], b)) tangent[a].push_back(b);
                    if (!contains(tangent[b], a)) tangent[b].push_back(a);
                }
            }
        }
    }

    const LocateOnWall locate = [&](std::uint64_t f, const Vec3& p) -> std::optional<Vec3> {
        if (!offset[f]) {
            const auto hit = invert_closure(input[f], p, std::nullopt);
            if (!hit) return std::nullopt;
            return hit->point;
        }
        return offset_point_onto_wall(input[f], *offset[f], dist[f], p);
    };
    const auto free_form = [&](std::uint64_t f) {
        return offset[f].has_value() && std::holds_alternative<Surface::Nurbs>(input[f].kind);
    };
    auto labels = [&](const std::vector<std::uint64_t>& faces) {
        std::string text;
        for (const std::uint64_t f : faces) {
            if (!text.empty()) text += ", ";
            text += surface_label(input[f]);
            if (open[f]) {
                text += " (open)";
            } else if (collapsed(f)) {
                text += " (collapsed)";
            }
        }
        return text;
    };
    auto walls_of = [&](const std::vector<std::uint64_t>& faces) {
        std::vector<const Surface*> walls;
        walls.reserve(faces.size());
        for (const std::uint64_t f : faces) walls.push_back(wall_surface[f]);
        return walls;
    };

    // Vertex placement.
    std::vector<Vec3> placed(vertex_count);
    std::vector<std::uint64_t> resolved;
    for (std::uint64_t v = 0; v < vertex_count; ++v) {
        progress.report({"snapping", v, vertex_count});
        const Vec3 O = origin[v];
        const std::vector<std::uint64_t>& at = fl->faces_at_vertex[v];
        Vec3 sum{0.0, 0.0, 0.0};
        std::size_t count = 0;
        for (const std::uint64_t f : at) {
            if (!offset[f]) continue;
            if (const auto p = locate(f, O)) {
                sum += *p;
                ++count;
            }
        }
        Vec3 S = count > 0 ? sum / static_cast<double>(count) : O;
        std::vector<std::uint64_t> W;
        auto add_wall = [&](std::uint64_t f) {
            if (!contains(W, f)) W.push_back(f);
        };
        for (const std::uint64_t f : at) {
            if (!collapsed(f)) {
                add_wall(f);
                continue;
            }
            for (const std::uint64_t g : tangent[f]) {
                if (!collapsed(g)) {
                    add_wall(g);
                    continue;
                }
                for (const std::uint64_t h : tangent[g]) {
                    if (!collapsed(h)) add_wall(h);
                }
            }
        }
        if (W.size() < 2) {
            for (const std::uint64_t f : at) {
                if (collapsed(f)) return shell_error(*reason[f]);
            }
        }
        const std::vector<std::uint64_t> D = distinct_walls_at_vertex(W, free_form, locate, O, T);
        if (!point_on_walls(walls_of(D), S, T)) S = meet_walls(S, walls_of(D), T);
        bool grew = false;
        for (std::size_t c = 0; c < n; ++c) {
            if (!collapsed(c)) continue;
            const bool near = std::any_of(tangent[c].begin(), tangent[c].end(),
                                          [&](std::uint64_t g) { return contains(at, g); });
            if (!near) continue;
            for (const std::uint64_t g : tangent[c]) {
                if (contains(W, g) || collapsed(g)) continue;
                const auto hit = invert_closure(*wall_surface[g], S, std::nullopt);
                if (!hit) continue;
                const auto normal =
                    outward_normal(*wall_surface[g], body.faces[g].reversed != 0, hit->point);
                if (!normal) continue;
                if (dot(S - hit->point, *normal) > 0.01 * T) {
                    W.push_back(g);
                    grew = true;
                }
            }
        }
        if (grew) {
            S = meet_walls(S, walls_of(W), T);
            resolved.push_back(v);
        }
        const bool nurbs_there = std::any_of(W.begin(), W.end(), [&](std::uint64_t f) {
            return std::holds_alternative<Surface::Nurbs>(input[f].kind);
        });
        const double accept = nurbs_there ? 0.6 * T : 0.01 * T;
        for (const std::uint64_t f : W) {
            const auto hit = invert_closure(*wall_surface[f], S, std::nullopt);
            if (!hit) return shell_error("a face's surface cannot be inverted");
            // A placed point that is not a number lies on no wall.
            if (!(distance(hit->point, S) <= accept)) {
                bool tangent_open = false;
                for (const std::uint64_t b : at) {
                    if (!open[b]) continue;
                    for (const std::uint64_t e : at) {
                        if (open[e] || collapsed(e)) continue;
                        const auto nb = outward_normal(input[b], false, O);
                        const auto ne = outward_normal(input[e], false, O);
                        if (nb && ne && length(cross(*nb, *ne)) < 0.001) tangent_open = true;
                    }
                }
                return kernel_error(KernelError::ShellAt{
                    tangent_open
                        ? "a rounding runs tangent into an open face -- shell first, then round "
                          "the rim"
                        : "too thick: the walls' offsets no longer meet where an edge was",
                    O, labels(at)});
            }
        }
        placed[v] = S;
    }

    // Swallowing: interior points of an edge that fall behind the edge's placed start.
    auto touches_collapse = [&](std::uint64_t id) {
        const auto& at = fl->faces_at_vertex[id];
        return std::any_of(at.begin(), at.end(), collapsed);
    };
    auto is_resolved = [&](std::uint64_t id) { return contains(resolved, id); };
    std::unordered_set<std::uint64_t> swallowed;
    for (std::size_t f = 0; f < n; ++f) {
        for (const WallLoop& loop : fl->loops[f]) {
            const std::size_t m = loop.points.size();
            auto sorted_at = [&](std::size_t pos) {
                std::vector<std::uint64_t> s = fl->faces_at_vertex[loop.ids[pos % m]];
                std::sort(s.begin(), s.end());
                return s;
            };
            for (std::size_t k = 0; k < m; ++k) {
                const std::uint64_t fid = loop.ids[k];
                if (is_resolved(fid) || touches_collapse(fid)) continue;
                const std::vector<std::uint64_t> here = sorted_at(k);
                for (const std::size_t step : {std::size_t{1}, m - 1}) {
                    std::size_t a = (k + step) % m;
                    const std::vector<std::uint64_t> pair = sorted_at(a);
                    if (pair.size() != 2 || here == pair) continue;
                    const Vec3 R = origin[loop.ids[a]] - origin[fid];
                    for (std::size_t walk = 0; walk < m; ++walk) {
                        if (sorted_at(a) != pair) break;
                        const std::uint64_t b = loop.ids[a];
                        if (is_resolved(b) || touches_collapse(b)) break;
                        if (dot(placed[b] - placed[fid], R) >= 0.0) break;
                        swallowed.insert(b);
                        a = (a + step) % m;
                    }
                }
            }
        }
    }

    // Moving.
    std::vector<std::vector<std::vector<Vec3>>> moved(n);
    for (std::size_t f = 0; f < n; ++f) {
        for (const WallLoop& loop : fl->loops[f]) {
            std::vector<Vec3> pts;
            pts.reserve(loop.points.size());
            for (std::size_t k = 0; k < loop.points.size(); ++k) {
                const std::uint64_t id = loop.ids[k];
                pts.push_back(loop.points[k] - origin[id] + placed[id]);
            }
            moved[f].push_back(std::move(pts));
        }
    }

    SolidBuilder builder(weld);
    CurveMap curve_map;
    const SnapInput snap{
        body.space_curves,   input,   wall_surface, dist, has_wall, fl->loops, moved,
        fl->faces_at_vertex, nullptr, weld,         T};
    const std::vector<std::vector<CurveSlots>> snapped = snap_offset_walls(builder, snap);

    // Facing.
    const auto marked = [&](std::uint64_t id) { return is_resolved(id) || touches_collapse(id); };
    auto body_curve = [&](const std::optional<std::uint64_t>& c) -> std::optional<std::uint64_t> {
        if (!c || *c >= body.space_curves.size()) return std::nullopt;
        if (const auto it = curve_map.find(*c); it != curve_map.end()) return it->second;
        const std::uint64_t copied = builder.add_curve(body.space_curves[*c]);
        curve_map.emplace(*c, copied);
        return copied;
    };
    std::vector<std::uint64_t> free_form_walls;
    const bool inward = thickness < 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        progress.report({"facing", j, n});
        const bool reversed = body.faces[j].reversed != 0;
        if (collapsed(j)) {
            if (!carry_face(builder, body, j, reversed != inward, curve_map)) {
                return shell_error("a face's loop is not given as space edges");
            }
            continue;
        }
        const WallLoops walls = wall_loops_of_face(j, *fl, moved, snapped, swallowed, marked, weld);
        const auto settled = [&](std::uint64_t id) {
            return !marked(id) && !swallowed.contains(id);
        };
        for (std::size_t li = 0; li < fl->loops[j].size(); ++li) {
            if (straight_edge_turns_back(fl->loops[j][li], moved[j][li], body.space_curves,
                                         settled)) {
                return shell_error("too thick: a face is narrower than two walls");
            }
        }
        for (std::size_t li = 0; li < walls.points.size(); ++li) {
            if (count_distinct_points(walls.points[li], weld) < 3) {
                return shell_error("too thick: a face is narrower than two walls");
            }
            const auto own = lay_out_loop(input[j], fl->loops[j][li].points);
            const auto wall = lay_out_loop(*wall_surface[j], walls.points[li]);
            if (own && wall &&
                polygon_signed_area(own->uv) * polygon_signed_area(wall->uv) <= 0.0) {
                return shell_error("too thick: a face is narrower than two walls");
            }
        }
        if (open[j]) {
            const auto& own = fl->loops[j];
            std::vector<RimLoop> own_loops;
            for (const WallLoop& loop : own) {
                RimLoop r{loop.points, {}};
                for (const auto& c : loop.tags) r.curves.push_back(body_curve(c));
                own_loops.push_back(std::move(r));
            }
            std::vector<RimLoop> wall_loops;
            for (std::size_t li = 0; li < walls.points.size(); ++li)
                wall_loops.push_back(RimLoop{walls.points[li], walls.curves[li]});
            const auto reference = lay_out_loop(input[j], own[0].points);
            const double sense = reference ? polygon_signed_area(reference->uv) : 0.0;
            std::vector<bool> turned(own.size(), false);
            for (std::size_t li = 1; li < own.size(); ++li) {
                const auto layout = lay_out_loop(input[j], own[li].points);
                turned[li] = layout && polygon_signed_area(layout->uv) * sense > 0.0;
            }
            if (const auto spliced =
                    rim_loops(own_loops, wall_loops, turned, !inward, 0.001 * T, weld)) {
                std::vector<std::size_t> outers;
                std::vector<std::size_t> holes;
                std::vector<std::vector<Point2>> uv;
                std::vector<double> area;
                for (const RimLoop& loop : *spliced) {
                    const auto layout = lay_out_loop(input[j], loop.points);
                    if (loop.points.empty() || !layout || layout->u_turns != 0 ||
                        layout->v_turns != 0 || sense == 0.0) {
                        return shell_error("open faces that meet leave a rim that cannot be traced");
                    }
                    area.push_back(std::abs(polygon_signed_area(layout->uv)));
                    (polygon_signed_area(layout->uv) * sense > 0.0 ? outers : holes)
                        .push_back(uv.size());
                    uv.push_back(layout->uv);
                }
                if (outers.empty()) {
                    return shell_error("open faces that meet leave a rim that cannot be traced");
                }
                // A hole belongs to the smallest piece round it: a hole of the face lies inside
                // the piece round it and inside the face's outline too.
                std::vector<std::vector<std::size_t>> holes_of(outers.size());
                for (const std::size_t h : holes) {
                    std::size_t into = outers.size();
                    for (std::size_t o = 0; o < outers.size(); ++o) {
                        if (!point_in_polygon(uv[h].front(), uv[outers[o]])) continue;
                        if (into == outers.size() || area[outers[o]] < area[outers[into]]) into = o;
                    }
                    if (into == outers.size()) {
                        return shell_error("open faces that meet leave a rim that cannot be traced");
                    }
                    holes_of[into].push_back(h);
                }
                for (std::size_t o = 0; o < outers.size(); ++o) {
                    const RimLoop& outer = (*spliced)[outers[o]];
                    std::vector<std::vector<Vec3>> hole_points;
                    std::vector<CurveSlots> hole_curves;
                    for (const std::size_t h : holes_of[o]) {
                        hole_points.push_back((*spliced)[h].points);
                        hole_curves.push_back((*spliced)[h].curves);
                    }
                    builder.add_face(input[j], outer.points, outer.curves, hole_points,
                                     hole_curves, reversed);
                }
                continue;
            }
            CurveSlots outer_curves;
            for (const auto& c : own[0].tags) outer_curves.push_back(body_curve(c));
            std::vector<std::vector<Vec3>> holes;
            std::vector<CurveSlots> hole_curves;
            for (std::size_t li = 1; li < own.size(); ++li) {
                holes.push_back(own[li].points);
                CurveSlots cs;
                for (const auto& c : own[li].tags) cs.push_back(body_curve(c));
                hole_curves.push_back(std::move(cs));
            }
            for (std::size_t li = 0; li < walls.points.size(); ++li) {
                holes.push_back(walls.points[li]);
                hole_curves.push_back(walls.curves[li]);
            }
            builder.add_face(input[j], own[0].points, outer_curves, holes, hole_curves, reversed);
            continue;
        }
        if (!carry_face(builder, body, j, reversed != inward, curve_map)) {
            return shell_error("a face's loop is not given as space edges");
        }
        const bool wall_reversed = reversed == inward;
        std::uint64_t face = 0;
        if (auto params = reuse_face_params(input[j], fl->params[j], walls, *offset[j], T)) {
            face = add_wall_face(builder, *offset[j], walls.points, walls.curves, *params,
                                 wall_reversed);
        } else {
            std::vector<std::vector<Vec3>> holes(walls.points.begin() + 1, walls.points.end());
            std::vector<CurveSlots> hole_curves(walls.curves.begin() + 1, walls.curves.end());
            face = builder.add_face(*offset[j], walls.points[0], walls.curves[0], holes,
                                    hole_curves, wall_reversed);
        }
        if (std::holds_alternative<Surface::Nurbs>(offset[j]->kind))
            free_form_walls.push_back(face);
    }

    TrimmedBrep result =
        free_form_walls.empty() ? std::move(builder).finish() : finish_unmerged(std::move(builder));
    raise_edge_tolerances(result, free_form_walls, T * 0.5);
    return result;
}

}  // namespace quillmont::anvilcrest
