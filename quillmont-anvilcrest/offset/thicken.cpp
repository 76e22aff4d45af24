/*
 * Builds the solid by passing one ThickenRun through fixed stages, each reading what the earlier
 * ones left in it. Faces are offset first, then loops get shared vertex ids and edge use counts,
 * vertices are placed where the walls meet, and the loops are moved there. Curves are then sought
 * for the moved edges, and the builder receives the skin and wall of each face before the side
 * walls. A stage that can fail returns an error, and thicken_sheet stops at the first one. A curve
 * index out of range throws InternalFault instead.
 */
#include "quillmont-anvilcrest/offset/thicken.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/loop_layout.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"
#include "quillmont-anvilcrest/offset/offset_walls.hpp"
#include "quillmont-anvilcrest/offset/shell.hpp"
#include "quillmont-anvilcrest/offset/wall_snapping.hpp"
#include "quillmont-anvilcrest/spline_fits/point_rows_fit.hpp"
#include "quillmont-anvilcrest/spline_fits/wall_curve_offset.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {
namespace offset_detail {

// Treats the loop as a ring: edge i runs from vertex i to vertex i + 1, and indices wrap at m.
// With open = {1, 1, 0, 1} and equal tags, only edge 3 starts a run, and the result is the single
// run {3, 3} covering edges 3, 0 and 1.
std::vector<OpenRun> open_edge_runs(const std::vector<bool>& open, const CurveSlots& tags,
                                    const std::vector<std::uint64_t>& ids) {
    const std::size_t m = open.size();
    std::vector<OpenRun> runs;
    if (m == 0) return runs;
    // An edge starts a run when the edge before it is not open or lies on another curve. Having a
    // tag where the neighbour has none also counts as a change, so a run never mixes tagged and
    // untagged edges.
    auto starts = [&](std::size_t i) {
        if (!open[i]) return false;
        const std::size_t prev = (i + m - 1) % m;
        if (!open[prev]) return true;
        if (tags[i].has_value() != tags[prev].has_value()) return true;
        return tags[i] && *tags[i] != *tags[prev];
    };
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < m && !first; ++i) {
        if (starts(i)) first = i;
    }
    // No start means that no edge is open or that the whole ring is open on one tag. The second
    // case has no natural break, so it is cut at 0 and m / 2: m = 5 gives {0, 2} and {2, 3}. A
    // loop of one edge yields no run.
    if (!first) {
        if (m >= 2 && std::all_of(open.begin(), open.end(), [](bool b) { return b; })) {
            runs.push_back({0, m / 2});
            runs.push_back({m / 2, m - m / 2});
        }
        return runs;
    }
    // Walking from a true start rather than from index 0 keeps a run that crosses the end of the
    // list in one piece. The counter of covered edges ends the walk after one full turn.
    std::vector<OpenRun> found;
    std::size_t i = *first;
    std::size_t covered = 0;
    while (covered < m) {
        if (!open[i]) {
            i = (i + 1) % m;
            ++covered;
            continue;
        }
        std::size_t L = 1;
        while (L < m && open[(i + L) % m] && !starts((i + L) % m)) ++L;
        found.push_back({i, L});
        i = (i + L) % m;
        covered += L;
    }
    for (const OpenRun& r : found) {
        // The vertex after the last edge equals the first vertex, so the run closes on itself and
        // its up and down lines would coincide. Halving gives each side wall two separate ends:
        // {2, 5} in a loop of 5 becomes {2, 2} and {4, 3}. A closed run of one edge has no inner
        // vertex to cut at and stays whole.
        if (r.length >= 2 && ids[r.start] == ids[(r.start + r.length) % m]) {
            runs.push_back({r.start, r.length / 2});
            runs.push_back({(r.start + r.length / 2) % m, r.length - r.length / 2});
        } else {
            runs.push_back(r);
        }
    }
    return runs;
}

// Both rims must list the same number of points, at least two, with top[i] standing over
// bottom[i]. The surfaces are tried from simplest to most general, and the parameter list is
// filled only for the fitted strip; a plane or an extrusion returns nullopt there.
KernelResult<std::pair<Surface, std::optional<std::vector<double>>>> thicken_open_edge_walls(
    const std::vector<Vec3>& bottom, const std::vector<Vec3>& top,
    std::optional<std::uint64_t> one_curve, const std::vector<Curve>& curves, double tolerance) {
    const double tau = tolerance * 0.001;
    // The outline goes along the bottom and back along the top, the same order add_side_wall uses
    // for the face's boundary.
    std::vector<Vec3> outline = bottom;
    outline.insert(outline.end(), top.rbegin(), top.rend());
    Vec3 A{0.0, 0.0, 0.0};
    Vec3 C{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const Vec3& p = outline[i];
        const Vec3& q = outline[(i + 1) % outline.size()];
        // Each edge adds its share of the area vector, which works for outlines that are not flat
        // or not convex. A unit square in the xy plane, taken counter-clockwise, sums to (0, 0,
        // 2): twice the area, pointing along the normal.
        A.x += (p.y - q.y) * (p.z + q.z);
        A.y += (p.z - q.z) * (p.x + q.x);
        A.z += (p.x - q.x) * (p.y + q.y);
        C += p;
    }
    // An outline enclosing no area has no normal to divide out, so the plane test is skipped and
    // the later forms are tried.
    if (length(A) > 1e-30) {
        C = C / static_cast<double>(outline.size());
        const Vec3 n = A / length(A);
        // Flat means that every outline point lies within a thousandth of the tolerance of the
        // plane through their mean.
        const bool flat = std::all_of(outline.begin(), outline.end(), [&](const Vec3& p) {
            return std::abs(dot(p - C, n)) <= tau;
        });
        if (flat) {
            // The helper axis must not be nearly parallel to n, or its part within the plane would
            // vanish. When n.x reaches 0.9 in size, the y axis is used instead.
            const Vec3 aux = std::abs(n.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
            const Vec3 x = normalize_or(aux - n * dot(aux, n));
            return std::pair{Surface{Surface::Plane{Frame{C, x, cross(n, x), n}}},
                             std::optional<std::vector<double>>{}};
        }
    }
    if (one_curve) {
        // The first pair sets the vector, and each other pair must repeat it within tau. Only then
        // does sweeping the skin's curve along M also give the wall's rim.
        const Vec3 M = top[0] - bottom[0];
        bool moved_alike = true;
        for (std::size_t i = 0; i < bottom.size() && moved_alike; ++i) {
            moved_alike = distance(top[i] - bottom[i], M) <= tau;
        }
        if (moved_alike) {
            if (*one_curve >= curves.size()) {
                throw InternalFault("thicken: a run names a curve the sheet lacks");
            }
            return std::pair{Surface{Surface::Extrusion{curves[*one_curve], M}},
                             std::optional<std::vector<double>>{}};
        }
    }
    std::vector<Vec3> b = bottom;
    std::vector<Vec3> u = top;
    std::vector<bool> rim(b.size(), true);
    // The cubic fit gets at least four points per rim, so midpoints are inserted until there are
    // enough: 2 points become 3 and then 5, and 3 become 5. The rim flags mark the original
    // points, because only those are corners of the face's outline.
    while (b.size() < 4) {
        std::vector<Vec3> b2, u2;
        std::vector<bool> r2;
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (i > 0) {
                b2.push_back(midpoint(b[i - 1], b[i]));
                u2.push_back(midpoint(u[i - 1], u[i]));
                r2.push_back(false);
            }
            b2.push_back(b[i]);
            u2.push_back(u[i]);
            r2.push_back(rim[i]);
        }
        b = std::move(b2);
        u = std::move(u2);
        rim = std::move(r2);
    }
    std::vector<double> t(b.size(), 0.0);
    for (std::size_t i = 1; i < b.size(); ++i) {
        // Both rims share one parameter list, so that equal parameters stand over each other.
        // Taking the longer of the two steps keeps the list advancing where one rim has coinciding
        // points but the other does not.
        t[i] = t[i - 1] + std::max(distance(b[i], b[i - 1]), distance(u[i], u[i - 1]));
    }
    // Written as a negated comparison so that a length that is not a number is refused too, before
    // the division by it.
    if (!(t.back() > 0.0)) return kernel_error(KernelError::Thicken{"an open edge has no length"});
    const double total = t.back();
    for (double& x : t) x /= total;
    const auto fb = fit_cubic_through_points(b, t);
    const auto fu = fit_cubic_through_points(u, t);
    if (!fb || !fu) return kernel_error(KernelError::Thicken{"a wall's rim cannot be fitted"});
    std::vector<Vec3> poles;
    // Poles alternate skin and wall, giving two per position along the run, joined linearly
    // across. The strip uses the skin fit's knots for both rims, which relies on both fits being
    // made at the same parameters t.
    for (std::size_t i = 0; i < fb->poles.size(); ++i) {
        poles.push_back(fb->poles[i]);
        poles.push_back(fu->poles[i]);
    }
    NurbsSurface strip = nurbs_surface_new(3, 1, fb->poles.size(), 2, std::move(poles),
                                           std::nullopt, fb->knots, {0.0, 0.0, 1.0, 1.0});
    std::vector<double> params;
    // Inserted midpoints are dropped, leaving one parameter per original rim point, the count
    // thicken_side_params needs to match the outline.
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (rim[i]) params.push_back(t[i]);
    }
    return std::pair{Surface{Surface::Nurbs{std::move(strip)}},
                     std::optional<std::vector<double>>{std::move(params)}};
}

}  // namespace offset_detail

using namespace offset_detail;

namespace {

tl::unexpected<KernelError> thicken_error(std::string_view text) {
    return kernel_error(KernelError::Thicken{text});
}

// Gives the same key for either direction of an edge: (7, 3) and (3, 7) both put 3 in the high
// half and 7 in the low half. Keys are distinct as long as ids stay below 2^32.
std::uint64_t pair_key(std::uint64_t a, std::uint64_t b) {
    return (std::min(a, b) << 32) ^ std::max(a, b);
}

// The unit direction, tangent to the surface, from the middle of loop edge e into the face.
std::optional<Vec3> inward_direction_at_edge(const Surface& surface,
                                             const std::vector<Vec3>& points, bool outer,
                                             std::size_t e) {
    const auto layout = lay_out_loop(surface, points);
    if (!layout || layout->uv.empty()) return std::nullopt;
    const auto& q = layout->uv;
    // The sign tells which way the loop winds in the parameter plane, and so on which side of an
    // edge the face lies.
    const double area = polygon_signed_area(q);
    const Point2 p = q[e % q.size()];
    const Point2 p2 = q[(e + 1) % q.size()];
    const Point2 mid = (p + p2) * 0.5;
    const Point2 delta = p2 - p;
    const SurfaceDomain dom = surface_domain(surface);
    // The derivative step is a small fraction of the surface's parameter span, with a floor on the
    // span so that the division below never sees zero.
    const double hu = std::max(std::abs(dom.u1 - dom.u0), 1e-9) * 1e-5;
    const double hv = std::max(std::abs(dom.v1 - dom.v0), 1e-9) * 1e-5;
    const Vec3 su =
        (surface_point(surface, mid.x + hu, mid.y) - surface_point(surface, mid.x - hu, mid.y)) /
        (2.0 * hu);
    const Vec3 sv =
        (surface_point(surface, mid.x, mid.y + hv) - surface_point(surface, mid.x, mid.y - hv)) /
        (2.0 * hv);
    // The edge direction turned a quarter left in parameters, (-delta.y, delta.x), carried into
    // space through the two derivatives. An edge with delta = (1, 0) gives sv.
    const Vec3 N = sv * delta.x - su * delta.y;
    const double len = length(N);
    if (!(len > 1e-30)) return std::nullopt;
    // The left side is inside a counter-clockwise loop, so an outer loop with positive area keeps
    // N. Either a clockwise winding or a hole, where the face lies outside the loop, flips it;
    // both together cancel.
    return outer != (area <= 0.0) ? N / len : -N / len;
}

// Lists the strip's boundary in outline order: along the skin at v = 0, then back along the wall
// at v = 1. For {0, 0.4, 1} the result is (0,0), (0.4,0), (1,0), (1,1), (0.4,1), (0,1).
std::vector<Point2> thicken_side_params(const std::vector<double>& r) {
    std::vector<Point2> out;
    for (const double x : r) out.push_back({x, 0.0});
    for (auto it = r.rbegin(); it != r.rend(); ++it) out.push_back({*it, 1.0});
    return out;
}

// One sheet's thickening state, filled by the stages of thicken_sheet in their order.
struct ThickenRun : OffsetRun {
    ThickenRun(const TrimmedBrep& sheet, double wall_thickness, double tolerance)
        : OffsetRun(sheet, wall_thickness, tolerance) {}

    // Offsetting: each face's wall.
    std::vector<Surface> offset;
    // Points into offset, so offset must not grow or be replaced once these are set.
    std::vector<const Surface*> walls;

    std::unordered_map<std::uint64_t, std::uint64_t> uses;  // of each edge, by pair_key
    // Builder indices of the faces on free-form surfaces, both walls and side strips. When it is
    // not empty, thicken_sheet finishes without merging and raises edge tolerances for these
    // faces.
    std::vector<std::uint64_t> free_form;

    // An edge from a vertex to itself is never open. A seam that one face uses twice has a count
    // of 2 and is closed, just like an edge between two faces.
    bool is_open_edge(std::uint64_t a, std::uint64_t b) const {
        if (a == b) return false;
        const auto it = uses.find(pair_key(a, b));
        return it != uses.end() && it->second == 1;
    }
    // Copies a sheet curve into the builder on first use and returns the same index afterwards, so
    // faces along one edge refer to one curve. The map is also handed to carry_face, which keeps
    // carried and rebuilt faces on the same copies.
    std::uint64_t map_curve(std::uint64_t c) {
        if (const auto it = curve_map.find(c); it != curve_map.end()) return it->second;
        if (c >= body.space_curves.size()) {
            throw InternalFault("thicken: an edge names a curve the sheet lacks");
        }
        const std::uint64_t copied = builder.add_curve(body.space_curves[c]);
        curve_map.emplace(c, copied);
        return copied;
    }
    std::optional<std::uint64_t> map_tag(const std::optional<std::uint64_t>& tag) {
        return tag ? std::optional<std::uint64_t>(map_curve(*tag)) : std::nullopt;
    }
};

KernelResult<void> check_thicken_request(const TrimmedBrep& body, double thickness,
                                         double tolerance) {
    // The sign of the thickness is allowed and chooses the side; only zero, infinities and values
    // that are not numbers are refused.
    if (thickness == 0.0 || !std::isfinite(thickness)) {
        return thicken_error("the thickness must be nonzero and finite");
    }
    if (!(tolerance > 0.0) || !std::isfinite(tolerance)) {
        return thicken_error("the tolerance must be positive and finite");
    }
    // A wall nearer its skin than a placed vertex may lie off a wall cannot be told from it.
    if (!(std::abs(thickness) > 0.01 * tolerance)) {
        return thicken_error("the thickness is too small for the tolerance");
    }
    if (body.faces.empty()) return thicken_error("the sheet has no faces");
    return {};
}

// Each face's wall: its surface offset by the thickness along its outside. A face that the
// thickness would swallow cannot be thickened.
KernelResult<void> offset_faces(ThickenRun& s, ProgressSink& progress) {
    const std::size_t n = s.n;
    s.dist.resize(n);
    s.input.reserve(n);
    s.offset.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        progress.report({"offsetting", j, n});
        const Surface* surface = brep_face_surface(s.body, s.body.faces[j]);
        if (surface == nullptr) return thicken_error("a face has no surface");
        s.input.push_back(*surface);
        // Offsets are measured along the surface's own normal, while the thickness is along the
        // face's outside. A reversed face with thickness 2 is therefore offset by -2.
        s.dist[j] = s.body.faces[j].reversed != 0 ? -s.thickness : s.thickness;
        auto wall = offset_walls(s.input[j], s.dist[j], s.T);
        if (!wall) {
            // Shell errors are reworded as thicken errors with their text kept, so the caller sees
            // the operation it asked for. Errors of other kinds pass through unchanged, apart from
            // the sum surface below.
            if (const auto* shell = std::get_if<KernelError::Shell>(&wall.error().kind)) {
                return thicken_error(shell->text);
            }
            if (const auto* u = std::get_if<KernelError::UnsupportedSurface>(&wall.error().kind);
                u && u->kind == "Sum") {
                return thicken_error("a sum surface has no offset yet");
            }
            return tl::unexpected(wall.error());
        }
        if (const auto* c = std::get_if<OffsetWall::Collapsed>(&wall->kind)) {
            return thicken_error(c->reason);
        }
        s.offset.push_back(std::get<Surface>(std::move(wall->kind)));
    }
    // Addresses are taken only after the last wall has been added, when offset no longer moves its
    // elements.
    s.walls.resize(n);
    for (std::size_t j = 0; j < n; ++j) s.walls[j] = &s.offset[j];
    return {};
}

// The sheet's loops over shared vertex ids, and how many loop sides run along each edge: an
// edge with one is open.
KernelResult<void> index_loops(ThickenRun& s) {
    std::optional<FaceLoops> fl = index_face_loops(s.body, s.weld);
    if (!fl) return thicken_error("a face's loop is not given as space edges");
    // Splitting must come before counting: an edge that is whole in one face and divided in its
    // neighbour would otherwise get different keys and look open on both sides.
    split_loops_at_vertices(*fl, s.weld);
    s.fl = std::move(*fl);
    // Gives every vertex id an entry, so later stages can index this list by id without a range
    // check.
    s.fl.faces_at_vertex.resize(s.origin().size());
    for (const auto& face : s.fl.loops) {
        for (const WallLoop& loop : face) {
            const std::size_t m = loop.points.size();
            for (std::size_t k = 0; k < m; ++k) {
                const std::uint64_t a = loop.ids[k];
                const std::uint64_t b = loop.ids[(k + 1) % m];
                // Edges whose two ends share a vertex id are left out, in line with is_open_edge.
                if (a != b) ++s.uses[pair_key(a, b)];
            }
        }
    }
    return {};
}

// Each vertex where the walls of its faces meet.
KernelResult<void> place_vertices(ThickenRun& s, ProgressSink& progress) {
    const std::size_t vertex_count = s.origin().size();
    const LocateOnWall locate = [&](std::uint64_t f, const Vec3& p) {
        return offset_point_onto_wall(s.input[f], s.offset[f], s.dist[f], p);
    };
    const auto nurbs_face = [&](std::uint64_t f) {
        return std::holds_alternative<Surface::Nurbs>(s.input[f].kind);
    };
    s.placed.resize(vertex_count);
    for (std::uint64_t v = 0; v < vertex_count; ++v) {
        progress.report({"snapping", v, vertex_count});
        const Vec3 O = s.origin()[v];
        const std::vector<std::uint64_t>& at = s.fl.faces_at_vertex[v];
        // Only walls that count as distinct enter the mean and the meeting step, but all faces at
        // the vertex are checked at the end.
        const std::vector<std::uint64_t> D =
            distinct_walls_at_vertex(at, nurbs_face, locate, O, s.T);
        Vec3 sum{0.0, 0.0, 0.0};
        std::size_t count = 0;
        for (const std::uint64_t f : D) {
            if (const auto p = locate(f, O)) {
                sum += *p;
                ++count;
            }
        }
        // The starting guess is the mean of the vertex's images on those walls, or the old
        // position when none can be found. With a single wall that image is already the answer.
        Vec3 S = count > 0 ? sum / static_cast<double>(count) : O;
        std::vector<const Surface*> dw;
        for (const std::uint64_t f : D) dw.push_back(s.walls[f]);
        // Several walls seldom meet at the mean, so it serves only as the start for meet_walls.
        // For two perpendicular planes each offset by 1, the images (1, 0) and (0, 1) average to
        // (0.5, 0.5), while the walls meet at (1, 1).
        if (!point_on_walls(dw, S, s.T) && D.size() >= 2) S = meet_walls(S, dw, s.T);
        const bool nurbs_there = std::any_of(at.begin(), at.end(), nurbs_face);
        // Wider slack applies where a free-form input face touches the vertex. With a tolerance of
        // 0.01 the limit is 0.006 there and 0.0001 elsewhere.
        const double accept = nurbs_there ? 0.6 * s.T : 0.01 * s.T;
        for (const std::uint64_t f : at) {
            const auto hit = invert_closure(s.offset[f], S, std::nullopt);
            if (!hit) return thicken_error("a face's surface cannot be inverted");
            // A placed point that is not a number lies on no wall.
            if (!(distance(hit->point, S) <= accept)) {
                return thicken_error(
                    "too thick: the faces' offsets no longer meet where an edge was");
            }
        }
        s.placed[v] = S;
    }
    return {};
}

// Each loop moved onto its wall; a wall loop that collapses, winds the other way or runs back
// along a straight edge means the face is narrower than the thickness.
KernelResult<void> move_loops(ThickenRun& s) {
    s.moved.resize(s.n);
    for (std::size_t f = 0; f < s.n; ++f) {
        for (std::size_t li = 0; li < s.fl.loops[f].size(); ++li) {
            const WallLoop& loop = s.fl.loops[f][li];
            std::vector<Vec3> pts;
            pts.reserve(loop.points.size());
            for (std::size_t k = 0; k < loop.points.size(); ++k) {
                const std::uint64_t id = loop.ids[k];
                // Moves the point by its vertex's displacement instead of replacing it, so any
                // small gap between a loop point and its shared vertex is kept.
                pts.push_back(loop.points[k] - s.origin()[id] + s.placed[id]);
            }
            if (count_distinct_points(pts, s.weld) < 3) {
                return thicken_error("too thick: a face is narrower than the thickness");
            }
            const auto own = lay_out_loop(s.input[f], loop.points);
            const auto wall = lay_out_loop(s.offset[f], pts);
            // A product of zero or less means that the moved loop has lost its area or changed its
            // winding against the input loop. If either layout is missing this test is skipped,
            // and the straight edge test below still runs.
            if (own && wall &&
                polygon_signed_area(own->uv) * polygon_signed_area(wall->uv) <= 0.0) {
                return thicken_error("too thick: a face is narrower than the thickness");
            }
            if (straight_edge_turns_back(loop, pts, s.body.space_curves,
                                         [](std::uint64_t) { return true; })) {
                return thicken_error("too thick: a face is narrower than the thickness");
            }
            s.moved[f].push_back(std::move(pts));
        }
    }
    return {};
}

void snap_walls(ThickenRun& s) {
    // Every face has a wall here, so the result holds a slot for each side of each loop, indexed
    // like fl.loops and moved. Later stages rely on that shared indexing.
    const std::vector<bool> has_wall(s.n, true);
    const auto is_open_edge = [&](std::uint64_t a, std::uint64_t b) {
        return s.is_open_edge(a, b);
    };
    const SnapInput snap{s.body.space_curves, s.input,  s.walls,  s.dist, has_wall,
                         s.fl.loops,          s.moved,  s.fl.faces_at_vertex,
                         is_open_edge,        s.weld,   s.T};
    s.snapped = snap_offset_walls(s.builder, snap);
}

// Open edges that no other face touches at either end and snapping left without a curve get
// their input curve offset along the face's normal.
void offset_open_edge_curves(ThickenRun& s) {
    // Keyed by face and input curve, so an input curve split over several edges is offset once per
    // face. An empty value records a failed attempt and stops it from being repeated.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::optional<std::uint64_t>> open_curves;
    for (std::size_t f = 0; f < s.n; ++f) {
        for (std::size_t li = 0; li < s.fl.loops[f].size(); ++li) {
            const WallLoop& loop = s.fl.loops[f][li];
            const std::size_t m = loop.points.size();
            for (std::size_t k = 0; k < m; ++k) {
                const std::uint64_t a = loop.ids[k];
                const std::uint64_t b = loop.ids[(k + 1) % m];
                const auto& tag = loop.tags[k];
                // Where another face touches an end, the moved vertex was placed for that face's
                // wall too, and need not lie straight along this face's normal. Such edges keep
                // whatever snapping gave them.
                if (!tag || s.snapped[f][li][k] || !s.is_open_edge(a, b) ||
                    s.fl.faces_at_vertex[a].size() != 1 || s.fl.faces_at_vertex[b].size() != 1) {
                    continue;
                }
                if (*tag >= s.body.space_curves.size()) {
                    throw InternalFault("thicken: an edge names a curve the sheet lacks");
                }
                auto [slot, fresh] = open_curves.try_emplace({f, *tag});
                if (fresh) {
                    const Curve& curve = s.body.space_curves[*tag];
                    const Surface& surface = s.input[f];
                    // The curve point is mapped to surface parameters on each call. A point that
                    // cannot be mapped yields a zero vector, which is not a valid direction.
                    const OffsetDirection normal = [&](double t) {
                        const Vec3 p = curve_point(curve, t);
                        const auto uv = surface_params(surface, p, std::nullopt);
                        return uv ? surface_normal(surface, uv->x, uv->y) : Vec3{0.0, 0.0, 0.0};
                    };
                    if (auto offset = offset_wall_curve(curve, s.dist[f], normal, s.T)) {
                        slot->second = s.builder.add_curve(std::move(*offset));
                    }
                }
                if (!slot->second) continue;
                const Curve& made = s.builder.body().space_curves[*slot->second];
                const auto dp = distance_to_curve(made, s.moved[f][li][k]);
                const auto dq = distance_to_curve(made, s.moved[f][li][(k + 1) % m]);
                // The curve is used only if both moved ends lie on it within the tolerance.
                // Otherwise the slot stays empty.
                if (dp && dq && *dp <= s.T && *dq <= s.T) s.snapped[f][li][k] = slot->second;
            }
        }
    }
}

// The face's skin, turned to face out of the thickened body: carried over where its loops are
// those of the sheet, else rebuilt from the split loops.
void add_skin(ThickenRun& s, std::size_t j) {
    const bool reversed = s.body.faces[j].reversed != 0;
    bool changed = false;
    const auto& loop_ids = s.body.faces[j].loops;
    for (std::size_t li = 0; li < loop_ids.size() && !changed; ++li) {
        const auto polygon = loop_polygon(s.body, loop_ids[li]);
        // A differing point count shows that splitting added vertices to this loop. The face must
        // then be rebuilt, or its edges would not match those of the neighbours and side walls.
        changed = !polygon || li >= s.fl.loops[j].size() ||
                  polygon->points.size() != s.fl.loops[j][li].points.size();
    }
    // With a positive thickness the material lies on the face's outer side, so the skin must turn
    // around; with a negative one it keeps its direction. An unreversed face with thickness 2
    // becomes reversed.
    const bool skin_reversed = reversed != (s.thickness > 0.0);
    if (!changed && carry_face(s.builder, s.body, j, skin_reversed, s.curve_map)) return;
    std::vector<std::vector<Vec3>> pts;
    std::vector<CurveSlots> curves;
    bool with_uv = true;
    for (std::size_t li = 0; li < s.fl.loops[j].size(); ++li) {
        const WallLoop& loop = s.fl.loops[j][li];
        pts.push_back(loop.points);
        CurveSlots cs;
        for (const auto& tag : loop.tags) cs.push_back(s.map_tag(tag));
        curves.push_back(std::move(cs));
        const auto& uv = s.fl.params[j][li];
        // The known parameters serve only if each loop has one for every point; a single gap sends
        // the whole face to add_face without them.
        with_uv = with_uv && uv && uv->size() == loop.points.size();
    }
    if (with_uv) {
        std::vector<std::vector<Point2>> params;
        for (const auto& uv : s.fl.params[j]) params.push_back(*uv);
        add_wall_face(s.builder, s.input[j], pts, curves, params, skin_reversed);
    } else {
        // The first loop is taken as the outer boundary and the rest as holes.
        std::vector<std::vector<Vec3>> holes(pts.begin() + 1, pts.end());
        std::vector<CurveSlots> hole_curves(curves.begin() + 1, curves.end());
        s.builder.add_face(s.input[j], pts[0], curves[0], holes, hole_curves, skin_reversed);
    }
}

void add_wall(ThickenRun& s, std::size_t j) {
    // The opposite rule to the skin: the wall keeps the face's direction for a positive thickness
    // and turns for a negative one, so skin and wall face away from each other.
    const bool wall_reversed = (s.body.faces[j].reversed != 0) != (s.thickness < 0.0);
    WallLoops wl{s.moved[j], s.snapped[j]};
    std::uint64_t face = 0;
    // Parameters known from the input face are carried to the wall when reuse_face_params accepts
    // them; otherwise the builder gets points and curves alone.
    if (auto params = reuse_face_params(s.input[j], s.fl.params[j], wl, s.offset[j], s.T)) {
        face = add_wall_face(s.builder, s.offset[j], wl.points, wl.curves, *params, wall_reversed);
    } else {
        std::vector<std::vector<Vec3>> holes(wl.points.begin() + 1, wl.points.end());
        std::vector<CurveSlots> hole_curves(wl.curves.begin() + 1, wl.curves.end());
        face = s.builder.add_face(s.offset[j], wl.points[0], wl.curves[0], holes, hole_curves,
                                  wall_reversed);
    }
    if (std::holds_alternative<Surface::Nurbs>(s.offset[j].kind)) s.free_form.push_back(face);
}

// The side wall along one run of open edges of a loop: the sheet's edges, a line up to the
// wall, the wall's edges back, a line down.
KernelResult<void> add_side_wall(ThickenRun& s, std::size_t f, std::size_t li, bool outer,
                                 const OpenRun& run) {
    const WallLoop& loop = s.fl.loops[f][li];
    const std::size_t m = loop.points.size();
    const std::size_t start = run.start;
    const std::size_t k = run.length;
    std::vector<Vec3> B, U;
    // A run of k edges has k + 1 points on each rim, wrapping past the loop's end where needed.
    for (std::size_t i = 0; i <= k; ++i) {
        B.push_back(loop.points[(start + i) % m]);
        U.push_back(s.moved[f][li][(start + i) % m]);
    }
    std::vector<Vec3> outline = B;
    outline.insert(outline.end(), U.rbegin(), U.rend());
    // One curve per outline side, in outline order. For k = 3 the outline has 8 points, and the
    // curves are 3 skin edges, the line up, 3 wall edges taken backwards and the line down.
    CurveSlots curves;
    for (std::size_t i = 0; i < k; ++i) curves.push_back(s.map_tag(loop.tags[(start + i) % m]));
    curves.push_back(s.builder.add_curve(Curve{Curve::Line{B[k], U[k]}}));
    for (std::size_t i = k; i >= 1; --i) curves.push_back(s.snapped[f][li][(start + i - 1) % m]);
    curves.push_back(s.builder.add_curve(Curve{Curve::Line{U[0], B[0]}}));
    const std::size_t h = k / 2;
    const auto inward = inward_direction_at_edge(s.input[f], loop.points, outer, (start + h) % m);
    if (!inward) {
        return thicken_error("a face's loop cannot be laid out in its surface's parameters");
    }
    // The index refers to the sheet's own curve list, not to the builder's copies, because
    // thicken_open_edge_walls receives the sheet's curves.
    std::optional<std::uint64_t> one;
    if (const auto& tag = loop.tags[start % m]) {
        bool same = true;
        for (std::size_t i = 0; i < k && same; ++i) same = loop.tags[(start + i) % m] == tag;
        if (same) one = *tag;
    }
    auto side = thicken_open_edge_walls(B, U, one, s.body.space_curves, s.T);
    if (!side) return tl::unexpected(side.error());
    // The same middle edge h serves here and for the inward direction, so both are compared at
    // about the same spot. Since h + 1 never exceeds k, a run of one edge works too.
    const Vec3 centre = (B[h] + B[h + 1] + U[h] + U[h + 1]) * 0.25;
    const auto projected = project_to_surface(side->first, centre);
    const auto uv =
        projected ? surface_params(side->first, *projected, std::nullopt) : std::nullopt;
    if (!uv) return thicken_error("a wall's surface cannot be inverted");
    // The side wall must face away from the sheet, so it is reversed when its surface normal
    // points into the face.
    const bool side_reversed = dot(surface_normal(side->first, uv->x, uv->y), *inward) > 0.0;
    if (!side->second) {
        s.builder.add_face(std::move(side->first), outline, curves, {}, std::nullopt,
                           side_reversed);
    } else {
        const ParamLoop pl{outline, curves, thicken_side_params(*side->second)};
        s.free_form.push_back(
            s.builder.face_with_curves_and_params(std::move(side->first), pl, {}, side_reversed));
    }
    return {};
}

KernelResult<void> add_side_walls(ThickenRun& s) {
    for (std::size_t f = 0; f < s.n; ++f) {
        for (std::size_t li = 0; li < s.fl.loops[f].size(); ++li) {
            const WallLoop& loop = s.fl.loops[f][li];
            const std::size_t m = loop.points.size();
            std::vector<bool> open(m);
            for (std::size_t k = 0; k < m; ++k)
                open[k] = s.is_open_edge(loop.ids[k], loop.ids[(k + 1) % m]);
            const auto& face_loops = s.body.faces[f].loops;
            const BrepLoop* record =
                li < face_loops.size() ? brep_loop(s.body, face_loops[li]) : nullptr;
            // Decides on which side of the loop the face lies. A loop without a record is treated
            // as a hole.
            const bool outer = record != nullptr && record->kind == LoopKind::Outer;
            for (const OpenRun& run : open_edge_runs(open, loop.tags, loop.ids)) {
                if (auto added = add_side_wall(s, f, li, outer, run); !added) return added;
            }
        }
    }
    return {};
}

}  // namespace

KernelResult<TrimmedBrep> thicken_sheet(const TrimmedBrep& body, double thickness, double tolerance,
                                        ProgressSink& progress) {
    if (auto request = check_thicken_request(body, thickness, tolerance); !request)
        return tl::unexpected(request.error());
    // The stages depend on one another in this order: placing needs the walls and ids, moving
    // needs the placed vertices, snapping needs the moved loops, and side walls need the final
    // curve slots.
    ThickenRun s(body, thickness, tolerance);
    if (auto done = offset_faces(s, progress); !done) return tl::unexpected(done.error());
    if (auto done = index_loops(s); !done) return tl::unexpected(done.error());
    if (auto done = place_vertices(s, progress); !done) return tl::unexpected(done.error());
    if (auto done = move_loops(s); !done) return tl::unexpected(done.error());
    snap_walls(s);
    // Must follow snapping, since it fills only slots that snapping left empty, and precede
    // add_wall, so that walls and side walls share the same curves.
    offset_open_edge_curves(s);
    for (std::size_t j = 0; j < s.n; ++j) {
        progress.report({"facing", j, s.n});
        add_skin(s, j);
        add_wall(s, j);
    }
    if (auto done = add_side_walls(s); !done) return tl::unexpected(done.error());

    // Free-form faces are known by their builder indices, which the tolerance step below uses, so
    // the merging finish is taken only when there are none.
    TrimmedBrep result = s.free_form.empty() ? std::move(s.builder).finish()
                                             : finish_unmerged(std::move(s.builder));
    raise_edge_tolerances(result, s.free_form, s.T * 0.5);
    return result;
}

}  // namespace quillmont::anvilcrest
