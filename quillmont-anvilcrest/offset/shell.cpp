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
#include "quillmont-brep/manifold.hpp"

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
        const auto hit = wall_foot(*s, point);
        if (!hit || !(distance(hit->point, point) <= 0.001 * tolerance)) return false;
    }
    return true;
}

namespace {

// The farthest of the walls from x; infinite when x cannot be carried onto one.
double farthest_wall(std::span<const Surface* const> walls, const Vec3& x) {
    double far = 0.0;
    for (const Surface* s : walls) {
        const auto hit = wall_foot(*s, x);
        if (!hit) return INFINITY;
        far = std::fmax(far, distance(hit->point, x));
    }
    return far;
}

// The point nearest x where the walls' tangent planes at x's feet meet, for two or three walls
// that cross; none where they run tangent or more walls meet. Projecting onto the walls in turn
// gains only the squared cosine of their angle a pass: at ten degrees 200 passes leave 1e-3 of
// the way, where this settles within a few steps.
std::optional<Vec3> tangent_planes_meet(std::span<const Surface* const> walls, const Vec3& x) {
    if (walls.size() < 2 || walls.size() > 3) return std::nullopt;
    Vec3 n[3];
    double b[3];
    for (std::size_t i = 0; i < walls.size(); ++i) {
        const auto hit = wall_foot(*walls[i], x);
        if (!hit) return std::nullopt;
        const auto unit = try_normalize(surface_normal(*walls[i], hit->u, hit->v));
        if (!unit) return std::nullopt;
        n[i] = *unit;
        b[i] = dot(n[i], hit->point - x);
    }
    // x + sum of c_i n_i on every plane: the Gram matrix of the normals gives the c_i.
    double g[3][3];
    for (std::size_t i = 0; i < walls.size(); ++i) {
        for (std::size_t j = 0; j < walls.size(); ++j) g[i][j] = dot(n[i], n[j]);
    }
    double c[3] = {0.0, 0.0, 0.0};
    if (walls.size() == 2) {
        const double det = g[0][0] * g[1][1] - g[0][1] * g[1][0];
        if (!(det > 1e-8)) return std::nullopt;
        c[0] = (b[0] * g[1][1] - g[0][1] * b[1]) / det;
        c[1] = (g[0][0] * b[1] - g[1][0] * b[0]) / det;
    } else {
        const double det = dot(n[0], cross(n[1], n[2]));
        if (!(std::abs(det) > 1e-4)) return std::nullopt;
        // Three planes meet in one point, which is x moved by their solved offsets.
        const Vec3 moved =
            (cross(n[1], n[2]) * b[0] + cross(n[2], n[0]) * b[1] + cross(n[0], n[1]) * b[2]) /
            det;
        return x + moved;
    }
    return x + n[0] * c[0] + n[1] * c[1];
}

}  // namespace

Vec3 meet_walls(Vec3 point, std::span<const Surface* const> walls, double tolerance) {
    for (int pass = 0; pass < 200; ++pass) {
        const Vec3 start = point;
        for (const Surface* s : walls) {
            if (const auto hit = wall_foot(*s, point)) point = hit->point;
        }
        settle_tangent_vertex(point, walls, tolerance);
        if (const auto met = tangent_planes_meet(walls, point);
            met && farthest_wall(walls, *met) < farthest_wall(walls, point)) {
            point = *met;
        }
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

tl::unexpected<KernelError> shell_error(std::string_view text) {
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
// piece of its own too, between the hole and its wall. Where the face's edges are concave the
// walls' line runs outside its outline, and the loops bound the rim the other way round (see
// add_spliced_rim). A loop of no points when what is left does not close.
// `turned` marks the holes that wind the way of the outline, with their walls.
std::vector<RimLoop> rim_loops(const std::vector<RimLoop>& own, const std::vector<RimLoop>& walls,
                               const std::vector<bool>& turned, bool inward, double on,
                               double weld) {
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
    for (RimSide& s : cut) {
        if (!s.own || !s.kept) continue;
        for (RimSide& o : cut) {
            if (o.own || !o.kept) continue;
            if (distance(s.a, o.b) <= weld && distance(s.b, o.a) <= weld) {
                s.kept = false;
                o.kept = false;
                break;
            }
        }
    }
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
            // Where an own loop and a wall loop cross, the piece's boundary turns from one onto
            // the other: going straight on would run into the region both bound or neither.
            std::size_t next = cut.size();
            std::size_t straight_on = cut.size();
            for (std::size_t k = 0; k < cut.size() && next == cut.size(); ++k) {
                if (!cut[k].kept || used[k] || !(distance(cut[k].a, cut[at].b) <= weld)) continue;
                if (cut[k].own != cut[at].own) {
                    next = k;
                } else if (straight_on == cut.size()) {
                    straight_on = k;
                }
            }
            if (next == cut.size()) next = straight_on;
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
            p.x <
                (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x) {
            in = !in;
        }
    }
    return in;
}

// A point to put between two neighbouring points of a loop, whichever way the loop runs them.
struct SideInsert {
    Vec3 a;
    Vec3 b;
    Vec3 x;
};

// The loop with every insert that falls on one of its sides put in, in order along the side and
// with that side's curve; with the (u, v) of each point on `surface`, an inserted point's inverted
// from its side's start. False where such a point does not invert (the (u, v) are then left).
bool insert_side_points(std::vector<Vec3>& points, CurveSlots& curves,
                        const std::vector<SideInsert>& inserts, double weld,
                        std::vector<Point2>* params = nullptr, const Surface* surface = nullptr) {
    if (inserts.empty()) return true;
    if (params != nullptr && (params->size() != points.size() || surface == nullptr)) return false;
    std::vector<Vec3> out_points;
    CurveSlots out_curves;
    std::vector<Point2> out_params;
    bool inverted = true;
    const std::size_t m = points.size();
    for (std::size_t k = 0; k < m; ++k) {
        const Vec3& p = points[k];
        const Vec3& q = points[(k + 1) % m];
        const std::optional<std::uint64_t> curve = k < curves.size() ? curves[k] : std::nullopt;
        out_points.push_back(p);
        out_curves.push_back(curve);
        if (params != nullptr) out_params.push_back((*params)[k]);
        std::vector<std::pair<double, Vec3>> on_side;
        for (const SideInsert& i : inserts) {
            const bool forward = distance(i.a, p) <= weld && distance(i.b, q) <= weld;
            const bool backward = distance(i.a, q) <= weld && distance(i.b, p) <= weld;
            if (forward || backward) on_side.emplace_back(dot(i.x - p, q - p), i.x);
        }
        std::sort(on_side.begin(), on_side.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& [at, x] : on_side) {
            out_points.push_back(x);
            out_curves.push_back(curve);
            if (params == nullptr) continue;
            const auto hit = invert_closure(*surface, x, (*params)[k]);
            inverted = inverted && hit.has_value();
            out_params.push_back(hit ? Point2{hit->u, hit->v} : (*params)[k]);
        }
    }
    points = std::move(out_points);
    curves = std::move(out_curves);
    if (params != nullptr && inverted) *params = std::move(out_params);
    return inverted;
}

// Where segment [a, b] crosses segment [c, d] seen along the normal n of the face they lie on,
// strictly inside both: the middle of the two points there.
std::optional<Vec3> segments_cross(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                                   const Vec3& n) {
    const Vec3 ab = b - a;
    const auto e1 = try_normalize(ab - dot(ab, n) * n);
    if (!e1) return std::nullopt;
    const Vec3 e2 = cross(n, *e1);
    const auto flat = [&](const Vec3& p) { return Point2{dot(p - a, *e1), dot(p - a, e2)}; };
    const Point2 B = flat(b), C = flat(c), D = flat(d);
    const Point2 cd{D.x - C.x, D.y - C.y};
    const double det = B.x * (-cd.y) - B.y * (-cd.x);
    if (!(std::abs(det) > 1e-12 * std::hypot(B.x, B.y) * std::hypot(cd.x, cd.y))) {
        return std::nullopt;
    }
    const double t = (C.x * (-cd.y) - C.y * (-cd.x)) / det;
    const double u = (B.x * C.y - B.y * C.x) / det;
    if (!(t > 0.0 && t < 1.0 && u > 0.0 && u < 1.0)) return std::nullopt;
    return midpoint(a + ab * t, c + (d - c) * u);
}

// One shell's working state, filled by the stages of shell_solid in their order.
struct ShellRun : OffsetRun {
    ShellRun(const TrimmedBrep& solid, double wall_thickness, std::vector<bool> open_faces,
             double tolerance)
        : OffsetRun(solid, wall_thickness, tolerance), open(std::move(open_faces)) {}

    const std::vector<bool> open;

    // Offsetting: each face's wall (none where open or collapsed), why it collapsed.
    std::vector<std::optional<Surface>> offset;
    std::vector<std::optional<std::string_view>> reason;
    std::vector<const Surface*> wall_surface;
    std::vector<bool> has_wall;

    std::vector<std::vector<std::uint64_t>> tangent;  // of collapsed faces, per face

    // Placing past a collapse and swallowing: the vertices placed again against walls past a
    // collapse, the edge points that fall behind their edge's start.
    std::vector<std::uint64_t> resolved;
    std::unordered_set<std::uint64_t> swallowed;

    std::vector<std::uint64_t> free_form_walls;

    // Points where an open face's own edge and the line of a neighbour's wall on it cross: each
    // splits the side of the skins (original points) and the side of the walls (placed points)
    // that it lies on, in every face that runs that side.
    std::vector<SideInsert> skin_inserts;
    std::vector<SideInsert> wall_inserts;

    bool collapsed(std::uint64_t f) const { return reason[f].has_value(); }
    bool reversed(std::uint64_t f) const { return body.faces[f].reversed != 0; }
    bool inward() const { return thickness < 0.0; }

    std::optional<Vec3> locate(std::uint64_t f, const Vec3& p) const {
        if (!offset[f]) {
            const auto hit = invert_closure(input[f], p, std::nullopt);
            if (!hit) return std::nullopt;
            return hit->point;
        }
        return offset_point_onto_wall(input[f], *offset[f], dist[f], p);
    }
    bool free_form(std::uint64_t f) const {
        return offset[f].has_value() && std::holds_alternative<Surface::Nurbs>(input[f].kind);
    }
    std::string labels(const std::vector<std::uint64_t>& faces) const {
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
    }
    std::vector<const Surface*> walls_of(const std::vector<std::uint64_t>& faces) const {
        std::vector<const Surface*> walls;
        walls.reserve(faces.size());
        for (const std::uint64_t f : faces) walls.push_back(wall_surface[f]);
        return walls;
    }
    bool touches_collapse(std::uint64_t id) const {
        const auto& at = fl.faces_at_vertex[id];
        return std::any_of(at.begin(), at.end(), [&](std::uint64_t f) { return collapsed(f); });
    }
    bool is_resolved(std::uint64_t id) const { return contains(resolved, id); }
    bool marked(std::uint64_t id) const { return is_resolved(id) || touches_collapse(id); }
    std::optional<std::uint64_t> body_curve(const std::optional<std::uint64_t>& c) {
        if (!c || *c >= body.space_curves.size()) return std::nullopt;
        if (const auto it = curve_map.find(*c); it != curve_map.end()) return it->second;
        const std::uint64_t copied = builder.add_curve(body.space_curves[*c]);
        curve_map.emplace(*c, copied);
        return copied;
    }
    CurveSlots body_curves(const WallLoop& loop) {
        CurveSlots slots;
        for (const auto& c : loop.tags) slots.push_back(body_curve(c));
        return slots;
    }
};

KernelResult<std::vector<bool>> check_shell_request(const TrimmedBrep& body, double thickness,
                                                    std::span<const std::uint64_t> open_faces,
                                                    double tolerance) {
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
    return open;
}

// Each face's wall: its surface offset by the thickness into the material, none where the face
// is open or the thickness swallows it.
KernelResult<void> offset_faces(ShellRun& s, ProgressSink& progress) {
    const std::size_t n = s.n;
    s.offset.resize(n);
    s.reason.resize(n);
    s.dist.assign(n, 0.0);
    s.input.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        progress.report({"offsetting", j, n});
        const Surface* surface = brep_face_surface(s.body, s.body.faces[j]);
        if (surface == nullptr) return shell_error("a face has no surface");
        s.input.push_back(*surface);
        if (s.open[j]) continue;
        s.dist[j] = s.reversed(j) ? s.thickness : -s.thickness;
        auto wall = offset_walls(s.input[j], s.dist[j], s.T);
        if (!wall) return tl::unexpected(wall.error());
        if (auto* offset = std::get_if<Surface>(&wall->kind)) {
            s.offset[j] = std::move(*offset);
        } else {
            s.reason[j] = std::get<OffsetWall::Collapsed>(wall->kind).reason;
        }
    }
    s.wall_surface.resize(n);
    s.has_wall.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        s.wall_surface[j] = s.offset[j] ? &*s.offset[j] : &s.input[j];
        s.has_wall[j] = !s.reason[j];
    }
    return {};
}

KernelResult<void> index_loops(ShellRun& s) {
    std::optional<FaceLoops> fl = index_face_loops(s.body, s.weld);
    if (!fl) return shell_error("a face's loop is not given as space edges");
    split_loops_at_vertices(*fl, s.weld);
    s.fl = std::move(*fl);
    s.fl.faces_at_vertex.resize(s.origin().size());
    return {};
}

// Tangent neighbours of collapsed faces, visited in key order so two runs agree.
void find_tangent_neighbours(ShellRun& s) {
    s.tangent.assign(s.n, {});
    if (std::none_of(s.reason.begin(), s.reason.end(), [](const auto& r) { return r.has_value(); }))
        return;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::pair<std::uint64_t, Vec3>>>
        segments;
    for (std::size_t f = 0; f < s.n; ++f) {
        for (const WallLoop& loop : s.fl.loops[f]) {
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
                if (a == b || (!s.collapsed(a) && !s.collapsed(b))) continue;
                const auto na = outward_normal(s.input[a], s.reversed(a), entries[i].second);
                const auto nb = outward_normal(s.input[b], s.reversed(b), entries[i].second);
                if (!na || !nb || !(dot(*na, *nb) > 0.9999)) continue;
                if (!contains(s.tangent[a], b)) s.tangent[a].push_back(b);
                if (!contains(s.tangent[b], a)) s.tangent[b].push_back(a);
            }
        }
    }
}

// The walls a vertex lies on: those of its faces, and past a collapsed face those of its
// tangent neighbours (two steps at most).
std::vector<std::uint64_t> walls_at_vertex(const ShellRun& s,
                                           const std::vector<std::uint64_t>& at) {
    std::vector<std::uint64_t> W;
    auto add_wall = [&](std::uint64_t f) {
        if (!contains(W, f)) W.push_back(f);
    };
    for (const std::uint64_t f : at) {
        if (!s.collapsed(f)) {
            add_wall(f);
            continue;
        }
        for (const std::uint64_t g : s.tangent[f]) {
            if (!s.collapsed(g)) {
                add_wall(g);
                continue;
            }
            for (const std::uint64_t h : s.tangent[g]) {
                if (!s.collapsed(h)) add_wall(h);
            }
        }
    }
    return W;
}

// The walls past a collapse near the vertex that its placed point lies outside of: W grows by
// them, and whether it grew is returned.
bool add_walls_passed(const ShellRun& s, const std::vector<std::uint64_t>& at, const Vec3& S,
                      std::vector<std::uint64_t>& W) {
    bool grew = false;
    for (std::size_t c = 0; c < s.n; ++c) {
        if (!s.collapsed(c)) continue;
        const bool near = std::any_of(s.tangent[c].begin(), s.tangent[c].end(),
                                      [&](std::uint64_t g) { return contains(at, g); });
        if (!near) continue;
        for (const std::uint64_t g : s.tangent[c]) {
            if (contains(W, g) || s.collapsed(g)) continue;
            const auto hit = invert_closure(*s.wall_surface[g], S, std::nullopt);
            if (!hit) continue;
            const auto normal = outward_normal(*s.wall_surface[g], s.reversed(g), hit->point);
            if (!normal) continue;
            if (dot(S - hit->point, *normal) > 0.01 * s.T) {
                W.push_back(g);
                grew = true;
            }
        }
    }
    return grew;
}

// The error for a placed point that misses one of its walls.
tl::unexpected<KernelError> walls_missed(const ShellRun& s, const std::vector<std::uint64_t>& at,
                                         const Vec3& O) {
    bool tangent_open = false;
    for (const std::uint64_t b : at) {
        if (!s.open[b]) continue;
        for (const std::uint64_t e : at) {
            if (s.open[e] || s.collapsed(e)) continue;
            const auto nb = outward_normal(s.input[b], false, O);
            const auto ne = outward_normal(s.input[e], false, O);
            if (nb && ne && length(cross(*nb, *ne)) < 0.001) tangent_open = true;
        }
    }
    return kernel_error(KernelError::ShellAt{
        tangent_open ? "a rounding runs tangent into an open face -- shell first, then round "
                       "the rim"
                     : "too thick: the walls' offsets no longer meet where an edge was",
        O, s.labels(at)});
}

// The apex of the cone walls of a vertex that is the apex of every cone among its walls: the
// point nearest a cone's apex on its wall lies on the wall's other nappe, past the wall's own
// apex, which is where the tip's walls meet.
std::optional<Vec3> wall_apex_at(const ShellRun& s, const std::vector<std::uint64_t>& walls,
                                 const Vec3& O) {
    std::optional<Vec3> apex;
    for (const std::uint64_t f : walls) {
        const auto* input = std::get_if<Surface::Cone>(&s.input[f].kind);
        const auto* wall = std::get_if<Surface::Cone>(&s.wall_surface[f]->kind);
        if (input == nullptr || wall == nullptr || !s.offset[f]) return std::nullopt;
        const auto tip = [](const Surface::Cone& c) -> std::optional<Vec3> {
            const double slope = std::tan(c.half_angle);
            if (!(std::abs(slope) > 1e-12)) return std::nullopt;
            return c.frame.origin - c.frame.z_axis * (c.radius / slope);
        };
        const auto own = tip(*input);
        const auto moved = tip(*wall);
        if (!own || !moved || !(distance(*own, O) <= s.weld)) return std::nullopt;
        if (apex && !(distance(*apex, *moved) <= s.weld)) return std::nullopt;
        apex = moved;
    }
    return apex;
}

// Each vertex where its walls meet: first the mean of its faces' images, then pulled onto the
// walls, and onto more walls where it lies outside one past a collapsed face.
KernelResult<void> place_vertices(ShellRun& s, ProgressSink& progress) {
    const std::size_t vertex_count = s.origin().size();
    const LocateOnWall locate = [&](std::uint64_t f, const Vec3& p) { return s.locate(f, p); };
    const auto free_form = [&](std::uint64_t f) { return s.free_form(f); };
    s.placed.resize(vertex_count);
    for (std::uint64_t v = 0; v < vertex_count; ++v) {
        progress.report({"snapping", v, vertex_count});
        const Vec3 O = s.origin()[v];
        const std::vector<std::uint64_t>& at = s.fl.faces_at_vertex[v];
        Vec3 sum{0.0, 0.0, 0.0};
        std::size_t count = 0;
        for (const std::uint64_t f : at) {
            if (!s.offset[f]) continue;
            if (const auto p = s.locate(f, O)) {
                sum += *p;
                ++count;
            }
        }
        Vec3 S = count > 0 ? sum / static_cast<double>(count) : O;
        std::vector<std::uint64_t> W = walls_at_vertex(s, at);
        if (W.size() < 2) {
            for (const std::uint64_t f : at) {
                if (s.collapsed(f)) return shell_error(*s.reason[f]);
            }
        }
        const std::vector<std::uint64_t> D = distinct_walls_at_vertex(W, free_form, locate, O, s.T);
        if (!point_on_walls(s.walls_of(D), S, s.T)) S = meet_walls(S, s.walls_of(D), s.T);
        if (add_walls_passed(s, at, S, W)) {
            S = meet_walls(S, s.walls_of(W), s.T);
            s.resolved.push_back(v);
        }
        if (const auto apex = wall_apex_at(s, W, O)) S = *apex;
        const bool nurbs_there = std::any_of(W.begin(), W.end(), [&](std::uint64_t f) {
            return std::holds_alternative<Surface::Nurbs>(s.input[f].kind);
        });
        const double accept = nurbs_there ? 0.6 * s.T : 0.01 * s.T;
        for (const std::uint64_t f : W) {
            const auto hit = wall_foot(*s.wall_surface[f], S);
            if (!hit) return shell_error("a face's surface cannot be inverted");
            // A placed point that is not a number lies on no wall.
            if (!(distance(hit->point, S) <= accept)) return walls_missed(s, at, O);
        }
        s.placed[v] = S;
    }
    return {};
}

// Interior points of an edge that fall behind the edge's placed start.
void find_swallowed_points(ShellRun& s) {
    const std::vector<Vec3>& origin = s.origin();
    for (std::size_t f = 0; f < s.n; ++f) {
        for (const WallLoop& loop : s.fl.loops[f]) {
            const std::size_t m = loop.points.size();
            auto sorted_at = [&](std::size_t pos) {
                std::vector<std::uint64_t> at = s.fl.faces_at_vertex[loop.ids[pos % m]];
                std::sort(at.begin(), at.end());
                return at;
            };
            for (std::size_t k = 0; k < m; ++k) {
                const std::uint64_t fid = loop.ids[k];
                if (s.is_resolved(fid) || s.touches_collapse(fid)) continue;
                const std::vector<std::uint64_t> here = sorted_at(k);
                for (const std::size_t step : {std::size_t{1}, m - 1}) {
                    std::size_t a = (k + step) % m;
                    const std::vector<std::uint64_t> pair = sorted_at(a);
                    if (pair.size() != 2 || here == pair) continue;
                    const Vec3 R = origin[loop.ids[a]] - origin[fid];
                    for (std::size_t walk = 0; walk < m; ++walk) {
                        if (sorted_at(a) != pair) break;
                        const std::uint64_t b = loop.ids[a];
                        if (s.is_resolved(b) || s.touches_collapse(b)) break;
                        if (dot(s.placed[b] - s.placed[fid], R) >= 0.0) break;
                        s.swallowed.insert(b);
                        a = (a + step) % m;
                    }
                }
            }
        }
    }
}

void move_loops(ShellRun& s) {
    s.moved.resize(s.n);
    for (std::size_t f = 0; f < s.n; ++f) {
        for (const WallLoop& loop : s.fl.loops[f]) {
            std::vector<Vec3> pts;
            pts.reserve(loop.points.size());
            for (std::size_t k = 0; k < loop.points.size(); ++k) {
                const std::uint64_t id = loop.ids[k];
                pts.push_back(loop.points[k] - s.origin()[id] + s.placed[id]);
            }
            s.moved[f].push_back(std::move(pts));
        }
    }
}

void snap_walls(ShellRun& s) {
    const SnapInput snap{
        s.body.space_curves,  s.input, s.wall_surface, s.dist, s.has_wall, s.fl.loops, s.moved,
        s.fl.faces_at_vertex, nullptr, s.weld,         s.T};
    s.snapped = snap_offset_walls(s.builder, snap);
}

// The face across the side from point k to point k + 1 of a loop of face j: of the faces at both
// ends but j, the one whose surface the side's middle lies on (a chord and an arc between the
// same two vertices have both faces at both ends).
std::optional<std::uint64_t> face_across(const ShellRun& s, std::size_t j, const WallLoop& loop,
                                         std::size_t k) {
    const std::size_t m = loop.ids.size();
    const auto& here = s.fl.faces_at_vertex[loop.ids[k]];
    const auto& next = s.fl.faces_at_vertex[loop.ids[(k + 1) % m]];
    const Vec3 middle = midpoint(loop.points[k], loop.points[(k + 1) % m]);
    std::optional<std::uint64_t> across;
    double nearest = 0.0;
    for (const std::uint64_t f : here) {
        if (f == j || !contains(next, f)) continue;
        const auto hit = invert_closure(s.input[f], middle, std::nullopt);
        if (!hit) continue;
        const double d = distance(hit->point, middle);
        if (!across || d < nearest) across = f, nearest = d;
    }
    return across;
}

// Beyond a concave edge of an open face the neighbours' walls cut the face's surface outside its
// outline, and the line of another neighbour's wall crosses the face's own edge there: each such
// crossing, converged onto the face, the neighbour across the edge and the wall, splits the edge
// in the rim and that neighbour's skin, and the wall's side in the rim and that wall.
void find_rim_crossings(ShellRun& s) {
    const auto marked = [&](std::uint64_t id) { return s.marked(id); };
    for (std::size_t j = 0; j < s.n; ++j) {
        if (!s.open[j] || s.collapsed(j)) continue;
        const WallLoops walls =
            wall_loops_of_face(j, s.fl, s.moved, s.snapped, s.swallowed, marked, s.weld);
        std::vector<std::uint64_t> around;
        for (const WallLoop& loop : s.fl.loops[j]) {
            for (const std::uint64_t id : loop.ids) {
                for (const std::uint64_t f : s.fl.faces_at_vertex[id]) {
                    if (f != j && !contains(around, f)) around.push_back(f);
                }
            }
        }
        for (const WallLoop& loop : s.fl.loops[j]) {
            const std::size_t m = loop.points.size();
            for (std::size_t k = 0; k < m; ++k) {
                const Vec3& a = loop.points[k];
                const Vec3& b = loop.points[(k + 1) % m];
                const auto across = face_across(s, j, loop, k);
                const auto normal = outward_normal(s.input[j], false, midpoint(a, b));
                if (!across || !normal || !(distance(a, b) > s.weld)) continue;
                for (const std::vector<Vec3>& wall : walls.points) {
                    for (std::size_t q = 0; q < wall.size(); ++q) {
                        const Vec3& c = wall[q];
                        const Vec3& d = wall[(q + 1) % wall.size()];
                        const auto start = segments_cross(a, b, c, d, *normal);
                        if (!start) continue;
                        const double reach = std::fmax(distance(a, b), distance(c, d));
                        std::optional<Vec3> best;
                        for (const std::uint64_t w : around) {
                            if (w == *across || s.open[w] || !s.has_wall[w]) continue;
                            const Surface* const on[3] = {&s.input[j], &s.input[*across],
                                                          s.wall_surface[w]};
                            const Vec3 x = meet_walls(*start, on, s.T);
                            if (!point_on_walls(on, x, s.T) || !(distance(x, *start) <= reach))
                                continue;
                            if (!best || distance(x, *start) < distance(*best, *start)) best = x;
                        }
                        if (!best) continue;
                        const Vec3 ends[4] = {a, b, c, d};
                        const bool at_end = std::any_of(
                            std::begin(ends), std::end(ends),
                            [&](const Vec3& e) { return !(distance(e, *best) > s.weld); });
                        if (at_end) continue;
                        s.skin_inserts.push_back({a, b, *best});
                        s.wall_inserts.push_back({c, d, *best});
                    }
                }
            }
        }
    }
}

// A wall loop that a face cannot hold: the walls crossed, or met so near that fewer than three
// points or the other winding are left.
KernelResult<void> check_wall_fits(const ShellRun& s, std::size_t j, const WallLoops& walls) {
    const auto settled = [&](std::uint64_t id) {
        return !s.marked(id) && !s.swallowed.contains(id);
    };
    for (std::size_t li = 0; li < s.fl.loops[j].size(); ++li) {
        if (straight_edge_turns_back(s.fl.loops[j][li], s.moved[j][li], s.body.space_curves,
                                     settled)) {
            return shell_error("too thick: a face is narrower than two walls");
        }
    }
    // A cone's wall whose loop lies past its apex on the other nappe: the walls round a cone's
    // tip met beyond it, and what they bound winds inside out.
    if (const auto* cone = std::get_if<Surface::Cone>(&s.wall_surface[j]->kind);
        cone != nullptr && s.offset[j]) {
        const auto& input = std::get<Surface::Cone>(s.input[j].kind);
        const auto side = [](const Surface::Cone& c, const Vec3& p) {
            return c.radius + dot(p - c.frame.origin, c.frame.z_axis) * std::tan(c.half_angle);
        };
        // The skin's side is that of its point farthest from the apex: a loop may pass through
        // the apex itself.
        double own = 0.0;
        for (const WallLoop& loop : s.fl.loops[j]) {
            for (const Vec3& p : loop.points) {
                if (std::abs(side(input, p)) > std::abs(own)) own = side(input, p);
            }
        }
        for (const std::vector<Vec3>& loop : walls.points) {
            for (const Vec3& p : loop) {
                if (side(*cone, p) * own < 0.0 && std::abs(side(*cone, p)) > s.weld)
                    return shell_error("too thick: a face is narrower than two walls");
            }
        }
    }
    for (std::size_t li = 0; li < walls.points.size(); ++li) {
        if (count_distinct_points(walls.points[li], s.weld) < 3) {
            return shell_error("too thick: a face is narrower than two walls");
        }
        const auto own = lay_out_loop(s.input[j], s.fl.loops[j][li].points);
        const auto wall = lay_out_loop(*s.wall_surface[j], walls.points[li]);
        if (own && wall && polygon_signed_area(own->uv) * polygon_signed_area(wall->uv) <= 0.0) {
            return shell_error("too thick: a face is narrower than two walls");
        }
    }
    return {};
}

// The faces of an open face's rim from the loops its own loops and its wall loops trace (see
// rim_loops). The own loops run the face's way into the material and the walls' the other way
// (both turned for walls out of it), so a loop that winds the face's way bounds a piece where
// the face keeps its side; one that winds the other way bounds a piece of the face's surface
// with the material on its outer side: the walls' line runs outside the outline beyond a concave
// edge (a void's face, or a face that meets its neighbour in a reflex angle), and that piece
// faces the other way. A loop is a hole of the smallest loop round it when that one is an
// outline winding the other way.
KernelResult<void> add_spliced_rim(ShellRun& s, std::size_t j, const std::vector<RimLoop>& spliced,
                                   double sense) {
    const auto untraced = [] {
        return shell_error("open faces that meet leave a rim that cannot be traced");
    };
    std::vector<std::vector<Point2>> uv;
    std::vector<double> area;
    std::vector<bool> positive;
    for (const RimLoop& loop : spliced) {
        const auto layout = lay_out_loop(s.input[j], loop.points);
        if (loop.points.empty() || !layout || layout->u_turns != 0 || layout->v_turns != 0 ||
            sense == 0.0) {
            return untraced();
        }
        const double signed_area = polygon_signed_area(layout->uv);
        area.push_back(std::abs(signed_area));
        positive.push_back(signed_area * sense > 0.0);
        uv.push_back(layout->uv);
    }
    // A point inside a loop's own region next to it: the middle of its longest side, which no
    // other traced loop runs along.
    const auto probe = [&](std::size_t i) {
        const std::vector<Point2>& p = uv[i];
        std::size_t best = 0;
        double longest = -1.0;
        for (std::size_t k = 0; k < p.size(); ++k) {
            const Point2& a = p[k];
            const Point2& b = p[(k + 1) % p.size()];
            const double d = std::hypot(b.x - a.x, b.y - a.y);
            if (d > longest) longest = d, best = k;
        }
        const Point2& a = p[best];
        const Point2& b = p[(best + 1) % p.size()];
        return Point2{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
    };
    std::vector<std::size_t> order(spliced.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return area[a] > area[b]; });
    constexpr std::size_t kOutline = static_cast<std::size_t>(-1);
    std::vector<std::size_t> hole_of(spliced.size(), kOutline);
    std::vector<std::size_t> outers;
    for (std::size_t oi = 0; oi < order.size(); ++oi) {
        const std::size_t i = order[oi];
        const Point2 at = probe(i);
        std::size_t round = kOutline;
        for (std::size_t oj = 0; oj < oi; ++oj) {
            const std::size_t k = order[oj];
            if (!point_in_polygon(at, uv[k])) continue;
            if (round == kOutline || area[k] < area[round]) round = k;
        }
        if (round != kOutline && hole_of[round] == kOutline && positive[round] != positive[i]) {
            hole_of[i] = round;
        } else {
            outers.push_back(i);
        }
    }
    if (outers.empty()) return untraced();
    for (const std::size_t o : outers) {
        const RimLoop& outer = spliced[o];
        std::vector<std::vector<Vec3>> hole_points;
        std::vector<CurveSlots> hole_curves;
        for (std::size_t h = 0; h < spliced.size(); ++h) {
            if (hole_of[h] != o) continue;
            hole_points.push_back(spliced[h].points);
            hole_curves.push_back(spliced[h].curves);
        }
        s.builder.add_face(s.input[j], outer.points, outer.curves, hole_points, hole_curves,
                           s.reversed(j) != !positive[o]);
    }
    return {};
}

// An open face becomes its rim: the face with its wall loops as holes, or, where the walls run
// along its own edges or round its holes, the pieces that the loops splice into.
KernelResult<void> add_open_rim(ShellRun& s, std::size_t j, const WallLoops& walls) {
    const auto& own = s.fl.loops[j];
    std::vector<RimLoop> own_loops;
    for (const WallLoop& loop : own) {
        RimLoop r{loop.points, {}};
        for (const auto& c : loop.tags) r.curves.push_back(s.body_curve(c));
        insert_side_points(r.points, r.curves, s.skin_inserts, s.weld);
        own_loops.push_back(std::move(r));
    }
    std::vector<RimLoop> wall_loops;
    for (std::size_t li = 0; li < walls.points.size(); ++li) {
        wall_loops.push_back(RimLoop{walls.points[li], walls.curves[li]});
        insert_side_points(wall_loops.back().points, wall_loops.back().curves, s.wall_inserts,
                           s.weld);
    }
    const auto reference = lay_out_loop(s.input[j], own[0].points);
    const double sense = reference ? polygon_signed_area(reference->uv) : 0.0;
    std::vector<bool> turned(own.size(), false);
    for (std::size_t li = 1; li < own.size(); ++li) {
        const auto layout = lay_out_loop(s.input[j], own[li].points);
        turned[li] = layout && polygon_signed_area(layout->uv) * sense > 0.0;
    }
    return add_spliced_rim(
        s, j, rim_loops(own_loops, wall_loops, turned, !s.inward(), 0.001 * s.T, s.weld), sense);
}

// A face's skin as it was, with the points where open neighbours' rims split its edges.
bool carry_skin(ShellRun& s, std::size_t j, bool reversed) {
    if (s.skin_inserts.empty()) return carry_face(s.builder, s.body, j, reversed, s.curve_map);
    std::vector<std::vector<Vec3>> points;
    std::vector<CurveSlots> curves;
    bool split = false;
    for (const std::uint64_t l : s.body.faces[j].loops) {
        auto polygon = loop_polygon(s.body, l);
        if (!polygon) return false;
        const std::size_t before = polygon->points.size();
        insert_side_points(polygon->points, polygon->curves, s.skin_inserts, s.weld);
        split = split || polygon->points.size() != before;
        points.push_back(std::move(polygon->points));
        curves.push_back(std::move(polygon->curves));
    }
    if (!split || points.empty()) return carry_face(s.builder, s.body, j, reversed, s.curve_map);
    for (CurveSlots& slots : curves) {
        for (auto& c : slots) c = s.body_curve(c);
    }
    const std::vector<std::vector<Vec3>> holes(points.begin() + 1, points.end());
    const std::vector<CurveSlots> hole_curves(curves.begin() + 1, curves.end());
    s.builder.add_face(s.input[j], points[0], curves[0], holes, hole_curves, reversed);
    return true;
}

// A closed face keeps its skin and gains its wall, trimmed by the face's own parameters where
// they carry over.
KernelResult<void> add_skin_and_wall(ShellRun& s, std::size_t j, const WallLoops& given) {
    if (!carry_skin(s, j, s.reversed(j) != s.inward())) {
        return shell_error("a face's loop is not given as space edges");
    }
    const Surface& offset = *s.offset[j];
    WallLoops walls = given;
    auto params = reuse_face_params(s.input[j], s.fl.params[j], given, offset, s.T);
    for (std::size_t li = 0; li < walls.points.size(); ++li) {
        std::vector<Point2>* uv = params ? &(*params)[li] : nullptr;
        if (!insert_side_points(walls.points[li], walls.curves[li], s.wall_inserts, s.weld, uv,
                                &offset))
            params.reset();
    }
    const bool wall_reversed = s.reversed(j) == s.inward();
    std::uint64_t face = 0;
    if (params) {
        face = add_wall_face(s.builder, offset, walls.points, walls.curves, *params, wall_reversed);
    } else {
        std::vector<std::vector<Vec3>> holes(walls.points.begin() + 1, walls.points.end());
        std::vector<CurveSlots> hole_curves(walls.curves.begin() + 1, walls.curves.end());
        face = s.builder.add_face(offset, walls.points[0], walls.curves[0], holes, hole_curves,
                                  wall_reversed);
    }
    if (std::holds_alternative<Surface::Nurbs>(offset.kind)) s.free_form_walls.push_back(face);
    return {};
}

KernelResult<void> build_faces(ShellRun& s, ProgressSink& progress) {
    const auto marked = [&](std::uint64_t id) { return s.marked(id); };
    for (std::size_t j = 0; j < s.n; ++j) {
        progress.report({"facing", j, s.n});
        if (s.collapsed(j)) {
            if (!carry_face(s.builder, s.body, j, s.reversed(j) != s.inward(), s.curve_map)) {
                return shell_error("a face's loop is not given as space edges");
            }
            continue;
        }
        const WallLoops walls =
            wall_loops_of_face(j, s.fl, s.moved, s.snapped, s.swallowed, marked, s.weld);
        if (auto fits = check_wall_fits(s, j, walls); !fits) return fits;
        auto added = s.open[j] ? add_open_rim(s, j, walls) : add_skin_and_wall(s, j, walls);
        if (!added) return added;
    }
    return {};
}

}  // namespace

KernelResult<TrimmedBrep> shell_solid(const TrimmedBrep& body, double thickness,
                                      std::span<const std::uint64_t> open_faces, double tolerance,
                                      ProgressSink& progress) {
    auto open = check_shell_request(body, thickness, open_faces, tolerance);
    if (!open) return tl::unexpected(std::move(open.error()));
    ShellRun s(body, thickness, std::move(*open), tolerance);
    if (auto done = offset_faces(s, progress); !done) return tl::unexpected(done.error());
    if (auto done = index_loops(s); !done) return tl::unexpected(done.error());
    find_tangent_neighbours(s);
    if (auto done = place_vertices(s, progress); !done) return tl::unexpected(done.error());
    find_swallowed_points(s);
    move_loops(s);
    snap_walls(s);
    find_rim_crossings(s);
    if (auto done = build_faces(s, progress); !done) return tl::unexpected(done.error());

    const bool merged = s.free_form_walls.empty();
    TrimmedBrep result =
        merged ? std::move(s.builder).finish() : finish_unmerged(std::move(s.builder));
    raise_edge_tolerances(result, s.free_form_walls, s.T * 0.5);
    // A closed solid must come back closed: rims that overlap or miss each other leave edges
    // that three faces or one bound, and such a body is no solid whatever its volume.
    if (merged) {
        const ManifoldCounts before = brep_manifold_counts(body);
        const ManifoldCounts after = brep_manifold_counts(result);
        if (before.faces > 0 && before.open_edges == 0 && before.multi_face_edges == 0 &&
            (after.open_edges != 0 || after.multi_face_edges != 0)) {
            return shell_error("the walls and rims do not join into a closed solid");
        }
    }
    return result;
}

}  // namespace quillmont::anvilcrest
