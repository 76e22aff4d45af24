/*
 * Finds curved faces of two solids that lie on the same surface within a tolerance, and prepares
 * what is needed to treat them as one. match_coincident_faces pairs the faces, and its pairs feed
 * both record_surface_overrides, which picks the surface that stands for both, and
 * build_shared_surface_grids, which gathers each solid's paired faces into grids.
 * add_neighbour_planes runs last: it needs those grids and the face adjacency that edge_face_map
 * builds for each solid. Operand 0 is the first solid and 1 the second throughout, and that number
 * indexes the per-operand arrays.
 */
#include "quillmont-anvilcrest/boolean/shared_surfaces.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "quillmont-anvilcrest/boolean/box.hpp"
#include "quillmont-anvilcrest/boolean/face_grid.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

// The kinds same_round_surface can compare by their own parameters; a pair with any other kind in
// it has to be compared by sampling.
bool is_round(const Surface& s) {
    return std::holds_alternative<Surface::Cylinder>(s.kind) ||
           std::holds_alternative<Surface::Cone>(s.kind) ||
           std::holds_alternative<Surface::Sphere>(s.kind) ||
           std::holds_alternative<Surface::Torus>(s.kind);
}

// Null for a plane, for a face without a surface and for a face missing from the triangle map.
// That last test is what lets callers use at(face) on the map without a throw. The face index
// itself is not checked here.
const Surface* curved_surface(const TrimmedBrep& solid, std::uint32_t face,
                              const FaceTriangleMap& triangles) {
    const Surface* s = brep_face_surface(solid, solid.faces[face]);
    if (s == nullptr || std::holds_alternative<Surface::Plane>(s->kind)) return nullptr;
    if (!triangles.contains(face)) return nullptr;
    return s;
}

// A candidate face with the bounds of its triangles, not of its surface, which may reach far
// beyond the trimmed face. The surface pointer is not owned.
struct CurvedFaceBox {
    const Surface* surface;
    std::uint32_t face;
    Vec3 lo;
    Vec3 hi;
};

void box_of(std::span<const Triangle> triangles, Vec3& lo, Vec3& hi) {
    Box3 box;
    for (const Triangle& t : triangles) {
        for (const Vec3& p : t) box.add(p);
    }
    lo = box.lo;
    hi = box.hi;
}

std::optional<CurvedFaceBox> next_curved_face_box(const TrimmedBrep& solid, std::uint32_t face,
                                                  const FaceTriangleMap& triangles) {
    const Surface* s = curved_surface(solid, face, triangles);
    if (s == nullptr) return std::nullopt;
    CurvedFaceBox box{s, face, {}, {}};
    box_of(triangles.at(face), box.lo, box.hi);
    return box;
}

double axis(const Vec3& v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

// True when the boxes come within s of each other on all three axes. With s = 0.02, a box ending
// at x = 1 still meets one starting at x = 1.015. A NaN bound fails the negated comparison and
// gives false.
bool boxes_meet(const Vec3& a0, const Vec3& a1, const Vec3& b0, const Vec3& b1, double s) {
    for (int i = 0; i < 3; ++i) {
        if (!(axis(a0, i) <= axis(b1, i) + s) || !(axis(b0, i) <= axis(a1, i) + s)) return false;
    }
    return true;
}

// Asks for a real overlap on each axis: 2 * tol, or half the thinner box's extent if that is less.
// With tol = 0.01, boxes 1 wide must share 0.02, so two that merely touch fail, while an extent of
// 0.004 needs 0.002 and a flat one needs 0.
bool boxes_overlap_enough(const Vec3& a0, const Vec3& a1, const Vec3& b0, const Vec3& b1,
                          double tol) {
    for (int i = 0; i < 3; ++i) {
        const double o = std::fmin(axis(a1, i), axis(b1, i)) - std::fmax(axis(a0, i), axis(b0, i));
        const double need = std::fmin(
            2.0 * tol, 0.5 * std::fmin(axis(a1, i) - axis(a0, i), axis(b1, i) - axis(b0, i)));
        if (!(o >= need)) return false;
    }
    return true;
}

// Unseen means that no triangle gave evidence either way, Rejected that one spoke against the
// match. The caller pairs the faces on Seen alone.
enum class Direction { Rejected, Unseen, Seen };

// How the triangles of one face sit on the other face's surface: rejected as soon as a corner of
// a triangle near the other mesh is neither on the surface nor beyond its open edge.
Direction sample_direction(std::span<const Triangle> from, std::span<const Triangle> onto_mesh,
                           const Surface& onto, double tol, double& deviation,
                           const BooleanControl& control) {
    const SurfaceDomain d = surface_domain(onto);
    const ClosedDirections closed = surface_closed_directions(onto);
    // How close to an end of the domain a parameter must be to count as on the edge, scaled to the
    // domain: a u range of 0 to 2 gives 2e-6.
    const double eu = 1e-6 * std::fabs(d.u1 - d.u0);
    const double ev = 1e-6 * std::fabs(d.v1 - d.v0);
    bool seen = false;
    std::size_t ticks = 0;
    for (const Triangle& t : from) {
        control.tick(ticks);
        // The centroid is probed as well, since a large triangle can cover a small part of the
        // other mesh while its corners all lie away from it.
        const std::array<Vec3, 4> probes{t[0], t[1], t[2], (t[0] + t[1] + t[2]) / 3.0};
        bool near = false;
        for (const Vec3& p : probes) {
            for (const Triangle& o : onto_mesh) {
                if (point_triangle_distance(p, o[0], o[1], o[2]).distance <= 2.0 * tol) {
                    near = true;
                    break;
                }
            }
            if (near) break;
        }
        // The faces may overlap only in part, so a triangle away from the other mesh says nothing
        // about the match.
        if (!near) continue;
        bool off_edge = false;
        double worst = 0.0;
        for (const Vec3& c : t) {
            const auto uv = surface_params(onto, c, std::nullopt);
            if (!uv) return Direction::Rejected;
            const SurfacePoint s = invert_point_on_surface(onto, c, uv->x, uv->y);
            const double dist = distance(s.point, c);
            if (dist <= tol) {
                worst = std::fmax(worst, dist);
                continue;
            }
            // A corner off the surface is excused if its foot point lies on an open end of the
            // domain, which is where a point beyond the edge lands. In a closed direction the ends
            // are a seam with surface on both sides, so they excuse nothing.
            const auto uv2 = surface_params(onto, s.point, std::nullopt);
            if (!uv2) return Direction::Rejected;
            const bool off =
                (!closed.u && (std::fabs(uv2->x - d.u0) <= eu || std::fabs(uv2->x - d.u1) <= eu)) ||
                (!closed.v && (std::fabs(uv2->y - d.v0) <= ev || std::fabs(uv2->y - d.v1) <= ev));
            if (!off) return Direction::Rejected;
            off_edge = true;
        }
        // A triangle hanging over the edge counts neither for nor against, and the distances of
        // its other corners are dropped with it.
        if (off_edge) continue;
        deviation = std::fmax(deviation, worst);
        seen = true;
    }
    return seen ? Direction::Seen : Direction::Unseen;
}

}  // namespace

// Compares the surfaces as unbounded shapes, so where the faces lie on them plays no part.
// Surfaces of different kinds never match, and neither do planes or other kinds not handled here.
// Axes are taken to be unit vectors.
bool same_round_surface(const Surface& a, const Surface& b, double tol) {
    if (const auto* ca = std::get_if<Surface::Cylinder>(&a.kind)) {
        const auto* cb = std::get_if<Surface::Cylinder>(&b.kind);
        if (cb == nullptr) return false;
        if (!(std::fabs(ca->radius - cb->radius) <= tol)) return false;
        // The cross product is also zero for opposite axes, so two cylinders match whichever way
        // their frames point.
        if (!(length(cross(ca->frame.z_axis, cb->frame.z_axis)) <= 1e-9)) return false;
        const Vec3 l = cb->frame.origin - ca->frame.origin;
        // Only the part of the offset across the axis counts: with the axis along z, an offset of
        // (0.005, 0, 7) leaves 0.005.
        return length(l - dot(ca->frame.z_axis, l) * ca->frame.z_axis) <= tol;
    }
    if (const auto* ka = std::get_if<Surface::Cone>(&a.kind)) {
        const auto* kb = std::get_if<Surface::Cone>(&b.kind);
        if (kb == nullptr) return false;
        const double ta = std::tan(ka->half_angle);
        const double tb = std::tan(kb->half_angle);
        // The apex lies radius / tan along the axis from the origin, so a tangent near zero would
        // send it off to infinity.
        if (!(std::fabs(ta) > 1e-12) || !(std::fabs(tb) > 1e-12)) return false;
        if (!(std::fabs(std::fabs(ta) - std::fabs(tb)) <= std::fmax(std::fabs(ta), 1.0) * 1e-9))
            return false;
        // With radius 2 and tangent 0.5 the apex sits 4 behind the origin on the axis; with
        // tangent -0.5 it sits 4 ahead.
        const Vec3 apex_a = ka->frame.origin - (ka->radius / ta) * ka->frame.z_axis;
        const Vec3 apex_b = kb->frame.origin - (kb->radius / tb) * kb->frame.z_axis;
        if (!(distance(apex_a, apex_b) <= tol)) return false;
        // A negative half angle opens against the frame's axis. Turning both axes to the opening
        // side lets cones with opposite frames match, while two that share an apex but open
        // opposite ways fail the dot test.
        const Vec3 wa = ta > 0.0 ? ka->frame.z_axis : -ka->frame.z_axis;
        const Vec3 wb = tb > 0.0 ? kb->frame.z_axis : -kb->frame.z_axis;
        return dot(wa, wb) > 0.999999999;
    }
    if (const auto* sa = std::get_if<Surface::Sphere>(&a.kind)) {
        const auto* sb = std::get_if<Surface::Sphere>(&b.kind);
        if (sb == nullptr) return false;
        return std::fabs(sa->radius - sb->radius) <= tol &&
               distance(sa->frame.origin, sb->frame.origin) <= tol;
    }
    if (const auto* ta = std::get_if<Surface::Torus>(&a.kind)) {
        const auto* tb = std::get_if<Surface::Torus>(&b.kind);
        if (tb == nullptr) return false;
        return std::fabs(ta->major_radius - tb->major_radius) <= tol &&
               std::fabs(ta->minor_radius - tb->minor_radius) <= tol &&
               length(cross(ta->frame.z_axis, tb->frame.z_axis)) <= 1e-9 &&
               distance(ta->frame.origin, tb->frame.origin) <= tol;
    }
    return false;
}

// Largest distance from a triangle corner to the surface. Corners without parameters are passed
// over, so 0 can also mean that nothing was measured.
double max_surface_deviation(std::span<const Triangle> triangles, const Surface& surface) {
    double worst = 0.0;
    for (const Triangle& t : triangles) {
        for (const Vec3& c : t) {
            const auto uv = surface_params(surface, c, std::nullopt);
            if (!uv) continue;
            const SurfacePoint s = invert_point_on_surface(surface, c, uv->x, uv->y);
            worst = std::fmax(worst, distance(s.point, c));
        }
    }
    return worst;
}

std::vector<CoincidentFacePair> match_coincident_faces(const TrimmedBrep& first,
                                                       const TrimmedBrep& second,
                                                       const FaceTriangles& face_triangles,
                                                       double tol, const BooleanControl& control) {
    // The second solid's boxes are built once, as each face of the first is held against all of
    // them.
    std::vector<CurvedFaceBox> candidates;
    for (std::uint32_t j = 0; j < second.faces.size(); ++j) {
        if (auto box = next_curved_face_box(second, j, face_triangles[1]))
            candidates.push_back(*box);
    }
    std::vector<CoincidentFacePair> pairs;
    if (candidates.empty()) return pairs;
    for (std::uint32_t i = 0; i < first.faces.size(); ++i) {
        const auto a = next_curved_face_box(first, i, face_triangles[0]);
        if (!a) continue;
        control.poll();
        const std::vector<Triangle>& ta = face_triangles[0].at(i);
        for (const CurvedFaceBox& b : candidates) {
            if (!boxes_meet(a->lo, a->hi, b.lo, b.hi, 2.0 * tol)) continue;
            const std::vector<Triangle>& tb = face_triangles[1].at(b.face);
            double deviation = 0.0;
            // Two round surfaces are settled by their parameters, and the deviation is then
            // measured but rejects nothing. Faces that meet end to end on one cylinder therefore
            // still pair. A round face against another kind goes through the sampling below.
            if (is_round(*a->surface) && is_round(*b.surface)) {
                if (!same_round_surface(*a->surface, *b.surface, tol)) continue;
                deviation = std::fmax(max_surface_deviation(ta, *b.surface),
                                      max_surface_deviation(tb, *a->surface));
            } else {
                if (!boxes_overlap_enough(a->lo, a->hi, b.lo, b.hi, tol)) continue;
                double dev_ab = 0.0;
                double dev_ba = 0.0;
                // Both directions must be Seen, because one face can lie wholly on the other's
                // surface while the other curves away from it.
                if (sample_direction(ta, tb, *b.surface, tol, dev_ab, control) != Direction::Seen)
                    continue;
                if (sample_direction(tb, ta, *a->surface, tol, dev_ba, control) != Direction::Seen)
                    continue;
                deviation = std::fmax(dev_ab, dev_ba);
            }
            pairs.push_back(CoincidentFacePair{{0, i}, {1, b.face}, deviation});
        }
    }
    return pairs;
}

// The round surface stands for the pair when just one is round; otherwise the first solid's
// surface replaces the second's. try_emplace keeps an existing entry, so for a face in several
// pairs the earliest one in the list decides.
SurfaceOverrides record_surface_overrides(std::span<const CoincidentFacePair> pairs,
                                          const TrimmedBrep& first, const TrimmedBrep& second) {
    SurfaceOverrides overrides;
    for (const CoincidentFacePair& pair : pairs) {
        if (pair.first.face >= first.faces.size() || pair.second.face >= second.faces.size())
            throw InternalFault("boolean: shared-surface pair names a face beyond its solid");
        const Surface* sa = brep_face_surface(first, first.faces[pair.first.face]);
        const Surface* sb = brep_face_surface(second, second.faces[pair.second.face]);
        if (sa == nullptr || sb == nullptr) continue;
        if (!is_round(*sa) && is_round(*sb))
            overrides.try_emplace(pair.first, *sb);
        else
            overrides.try_emplace(pair.second, *sa);
    }
    return overrides;
}

// Lists for each face the other faces that share an edge with it, sorted and without repeats.
// Trims without an edge are left out, and a loop or trim index out of range throws.
FaceAdjacency edge_face_map(const TrimmedBrep& solid) {
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>, BooleanKeyHash> by_edge;
    std::vector<std::uint64_t> edge_order;
    for (std::uint64_t f = 0; f < solid.faces.size(); ++f) {
        for (std::uint64_t l : solid.faces[f].loops) {
            const BrepLoop* loop = brep_loop(solid, l);
            if (loop == nullptr) throw InternalFault("boolean: loop index out of range");
            for (std::uint64_t t : loop->trims) {
                const BrepTrim* trim = brep_trim(solid, t);
                if (trim == nullptr) throw InternalFault("boolean: trim index out of range");
                if (!trim->edge) continue;
                auto [it, fresh] = by_edge.try_emplace(*trim->edge);
                if (fresh) edge_order.push_back(*trim->edge);
                it->second.push_back(f);
            }
        }
    }
    FaceAdjacency adjacency(solid.faces.size());
    for (std::uint64_t edge : edge_order) {
        const std::vector<std::uint64_t>& faces = by_edge[edge];
        for (std::uint64_t p : faces) {
            for (std::uint64_t q : faces) {
                // A seam edge used twice by one face links it to nothing. An edge used by faces 2,
                // 2 and 5 files 5 twice under face 2, which the unique pass below reduces to one.
                if (p != q) adjacency[p].push_back(q);
            }
        }
    }
    for (auto& list : adjacency) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return adjacency;
}

// Makes one grid for each paired face, then joins those of the same operand and orientation that
// lie on the same round surface. Other surfaces keep a grid per face, as same_round_surface is
// false for them.
std::vector<FaceGrid> build_shared_surface_grids(std::span<const CoincidentFacePair> pairs,
                                                 const OperandSurfaces& surfaces,
                                                 const FaceTriangles& face_triangles, double tol) {
    std::vector<FaceRef> keys;
    for (const CoincidentFacePair& p : pairs) {
        keys.push_back(p.first);
        keys.push_back(p.second);
    }
    // A face can stand in several pairs; sorting and dropping repeats gives it one grid and fixes
    // the order in which grids are joined.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    std::vector<FaceGrid> merged;
    for (const FaceRef& key : keys) {
        const Surface* s = surfaces.face_surface(key.operand, key.face);
        if (s == nullptr) continue;
        std::vector<Triangle> triangles;
        if (auto it = face_triangles[key.operand].find(key.face);
            it != face_triangles[key.operand].end())
            triangles = it->second;
        double b = 0.0;
        for (const CoincidentFacePair& p : pairs) {
            if (p.first == key || p.second == key) b = std::fmax(b, p.deviation);
        }
        // The last argument grows with the worst deviation of the face's pairs: tol = 0.01 and b =
        // 0.005 give 4 * 0.025 = 0.1.
        FaceGrid g =
            build_face_grid({key}, *s, std::move(triangles), tol, b, 4.0 * (2.0 * tol + b));
        bool joined = false;
        for (FaceGrid& h : merged) {
            if (h.ids[0].operand != g.ids[0].operand || h.orientation != g.orientation ||
                !same_round_surface(h.surface, g.surface, tol))
                continue;
            std::vector<FaceRef> ids = h.ids;
            ids.insert(ids.end(), g.ids.begin(), g.ids.end());
            std::vector<Triangle> tris = h.triangles;
            tris.insert(tris.end(), g.triangles.begin(), g.triangles.end());
            const double b2 = std::fmax(h.deviation, g.deviation);
            // The joined grid keeps the surface of the one already there and is built anew from
            // both triangle lists, with the larger deviation setting its width.
            h = build_face_grid(std::move(ids), h.surface, std::move(tris), tol, b2,
                                4.0 * (2.0 * tol + b2));
            joined = true;
            break;
        }
        if (!joined) merged.push_back(std::move(g));
    }
    return merged;
}

// Records for each grid the planar faces next to it that lie wholly to one side of its surface
// near the place where they touch. The adjacency tables and meshes are indexed by operand and must
// belong to the same solids as the grids.
void add_neighbour_planes(std::vector<FaceGrid>& grids,
                          const std::array<FaceAdjacency, 2>& adjacency,
                          const OperandSurfaces& surfaces,
                          const std::array<const OperandMesh*, 2>& meshes, double tol) {
    for (FaceGrid& g : grids) {
        if (g.ids.empty()) throw InternalFault("boolean: shared-surface grid without faces");
        const std::uint8_t o = g.ids[0].operand;
        if (o > 1) throw InternalFault("boolean: operand above 1");
        const TrimmedBrep& solid = surfaces.solid(o);
        std::vector<NeighbourPlane> planes;
        for (const FaceRef& id : g.ids) {
            if (id.face >= adjacency[o].size())
                throw InternalFault("boolean: face beyond the adjacency table");
            for (std::uint64_t h : adjacency[o][id.face]) {
                const FaceRef href{o, static_cast<std::uint32_t>(h)};
                // A neighbour that is part of the same grid is no boundary of it, and one already
                // recorded through another of the grid's faces is not added twice.
                if (std::find(g.ids.begin(), g.ids.end(), href) != g.ids.end()) continue;
                if (std::any_of(planes.begin(), planes.end(),
                                [&](const NeighbourPlane& p) { return p.face == href; }))
                    continue;
                const Surface* s = brep_face_surface(solid, solid.faces.at(h));
                const auto* plane = s ? std::get_if<Surface::Plane>(&s->kind) : nullptr;
                if (plane == nullptr) continue;
                Vec3 n = plane->frame.z_axis;
                // The normal is turned to the face's outside before the offset is taken, so the
                // two agree: an origin at z = 3 with the normal along -z gives an offset of -3.
                if (solid.faces[h].reversed != 0) n = -n;
                const double len = length(n);
                if (!(len > 1e-30)) continue;
                const Vec3 unit = n / len;
                const double offset = dot(unit, plane->frame.origin);
                double hi = 0.0;
                double lo = 0.0;
                for (const BspPolygon& poly : meshes[o]->polygons) {
                    if (poly.face != h) continue;
                    bool touches = false;
                    // Only triangles with a corner on the grid are measured, since farther away
                    // the plane may cross the surface again and blur the side.
                    for (const Vec3& c : poly.source_triangle) {
                        if (locate_on_face(g, c)) {
                            touches = true;
                            break;
                        }
                    }
                    if (!touches) continue;
                    const Triangle& t = poly.source_triangle;
                    for (const Vec3& p : {t[0], t[1], t[2], (t[0] + t[1] + t[2]) / 3.0}) {
                        const auto uv = surface_params(g.surface, p, std::nullopt);
                        if (!uv) continue;
                        const SurfacePoint sp = invert_point_on_surface(g.surface, p, uv->x, uv->y);
                        // Sides are told by the surface's own normal, without regard to the grid's
                        // orientation.
                        const Vec3 normal = surface_normal(g.surface, sp.u, sp.v);
                        const double t_side = dot(p - sp.point, normal);
                        // hi and lo hold the greatest heights above and below the surface, both as
                        // positive numbers.
                        hi = std::fmax(hi, t_side);
                        lo = std::fmax(lo, -t_side);
                    }
                }
                // The plane is kept when it leaves the surface by more than tol on one side alone.
                // With tol = 0.01, heights from -0.004 to 0.3 give 1.0, while -0.2 to 0.3 crosses
                // the surface and is dropped, as is a plane within tol on both sides.
                if (hi > tol && lo <= tol)
                    planes.push_back({href, unit, offset, 1.0});
                else if (hi <= tol && lo > tol)
                    planes.push_back({href, unit, offset, -1.0});
            }
        }
        // Replaces the earlier list, so a second call does not pile up planes.
        g.neighbour_planes = std::move(planes);
    }
}

}  // namespace quillmont::anvilcrest::boolean
