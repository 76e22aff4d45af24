/*
 * Measures the volume a body encloses and how far its corners stray from its faces. A triangle
 * adds the signed tetrahedron it spans with the origin, then the sliver between it and the curved
 * surface from lifted_volume. Both terms take their sign from the winding, so enclosed_volume
 * first turns the triangles it meshes to the face's outside, while operand_volume relies on
 * triangles that already face out. farthest_corner works apart from these, on the trims' points
 * rather than on a mesh.
 */
#include "quillmont-anvilcrest/boolean/result_check.hpp"

#include <array>
#include <cmath>
#include <unordered_set>

#include "quillmont-anvilcrest/boolean/keys.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

struct RulePoint {
    double a, b, c, w;
};

// The seven-point rule of degree 5 on a triangle (barycentric weights and point weights). The
// height of a curved face over a small triangle is a bubble of degree 2 plus terms of degree 4,
// which it integrates exactly.
constexpr double kA1 = 0.059715871789770, kB1 = 0.470142064105115;
constexpr double kA2 = 0.797426985353087, kB2 = 0.101286507323456;
// One point has weight kW0, three have kW1 and three kW2: 0.225 + 3 * 0.132394 + 3 * 0.125939 = 1,
// so a constant height h integrates to h times the area.
constexpr double kW0 = 0.225, kW1 = 0.132394152788506, kW2 = 0.125939180544827;
constexpr std::array<RulePoint, 7> kRule{{{1.0 / 3, 1.0 / 3, 1.0 / 3, kW0},
                                          {kA1, kB1, kB1, kW1},
                                          {kB1, kA1, kB1, kW1},
                                          {kB1, kB1, kA1, kW1},
                                          {kA2, kB2, kB2, kW2},
                                          {kB2, kA2, kB2, kW2},
                                          {kB2, kB2, kA2, kW2}}};

// Corners (1,0,0), (0,1,0), (0,0,1) give 1/6, and swapping two of them gives -1/6. The sum over a
// mesh does not depend on where the origin lies once the mesh is closed and wound one way.
double signed_tetra(const Triangle& t) {
    return dot(t[0], cross(t[1], t[2])) / 6.0;
}

// +1 when the triangle faces the face's outside at its middle, -1 against it, 0 unknown.
int facing_of(const Surface& surface, bool reversed, const Triangle& t) {
    const Vec3 n = cross(t[1] - t[0], t[2] - t[0]);
    const Vec3 c = (t[0] + t[1] + t[2]) / 3.0;
    const auto q = invert_closure(surface, c, std::nullopt);
    if (!q) return 0;
    const Vec3 sn = surface_normal(surface, q->u, q->v) * (reversed ? -1.0 : 1.0);
    const double d = dot(n, sn);
    // The negated comparison makes a NaN give 0 too, as does a triangle of no area, whose n and d
    // are both zero.
    if (!(std::fabs(d) > 1e-12 * length(n))) return 0;
    return d > 0 ? 1 : -1;
}

}  // namespace

double lifted_volume(const Surface& surface, const Triangle& t, double reach) {
    const Vec3 n = cross(t[1] - t[0], t[2] - t[0]);
    const double twice_area = length(n);
    if (!(twice_area > 0.0) || !std::isfinite(twice_area)) return 0.0;
    const Vec3 unit = n / twice_area;
    double sum = 0.0;
    for (const RulePoint& r : kRule) {
        const Vec3 p = t[0] * r.a + t[1] * r.b + t[2] * r.c;
        const auto q = project_to_surface(surface, p);
        // A point with no projection, or one beyond reach, counts as height 0; the weights of the
        // others are not rescaled.
        if (!q) continue;
        const double h = dot(*q - p, unit);
        if (std::fabs(h) <= reach) sum += r.w * h;
    }
    return 0.5 * twice_area * sum;
}

EnclosedVolume enclosed_volume(const TrimmedBrep& body, double chord, bool lift) {
    EnclosedVolume out;
    BrepMesh meshed = mesh_brep_default_filler(body, chord, 0.0);
    Mesh& mesh = meshed.mesh;
    const double reach = 50.0 * chord;
    std::size_t next = 0;
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        const std::size_t count =
            f < meshed.face_triangle_counts.size() ? meshed.face_triangle_counts[f] : 0;
        const std::size_t first = next;
        // Triangles lie in the index list face after face, so a running offset finds each face's
        // share. The clamp keeps counts that sum too high from reading past the end.
        next = std::min(next + count, mesh.indices.size() / 3);
        const BrepFace& face = body.faces[f];
        if (count == 0 && !face.loops.empty()) ++out.unmeshed_faces;
        const Surface* surface = brep_face_surface(body, face);
        const auto triangle = [&](std::size_t k) {
            return Triangle{mesh.positions[mesh.indices[3 * k]],
                            mesh.positions[mesh.indices[3 * k + 1]],
                            mesh.positions[mesh.indices[3 * k + 2]]};
        };
        // The mesher turns whole shells that enclose a negative volume; the faces' own flags
        // say which side is out, so each face's triangles are turned back to them first. A
        // few triangles spread over the face tell how it was meshed.
        int vote = 0;
        if (surface != nullptr && next > first) {
            // 100 triangles give a step of 14 and 8 samples; fewer than 14 give a step of 1, so
            // all of them vote.
            const std::size_t step = std::max<std::size_t>(1, (next - first) / 7);
            for (std::size_t k = first; k < next; k += step)
                vote += facing_of(*surface, face.reversed != 0, triangle(k));
        }
        // A tie keeps the mesher's winding. The swap is made in the index list itself, so it
        // reaches both the sums below and the weld at the end and must come before them.
        if (vote < 0) {
            for (std::size_t k = first; k < next; ++k)
                std::swap(mesh.indices[3 * k + 1], mesh.indices[3 * k + 2]);
        }
        for (std::size_t k = first; k < next; ++k) {
            const Triangle t = triangle(k);
            out.volume += signed_tetra(t);
            out.area += 0.5 * length(cross(t[1] - t[0], t[2] - t[0]));
            if (lift && surface != nullptr) out.volume += lifted_volume(*surface, t, reach);
        }
    }
    // Fewer than 12 indices means fewer than four triangles, too few to bound a solid, so 1 is
    // reported without welding.
    out.unpaired_edges = mesh.indices.size() < 12 ? 1 : mesh_is_closed_oriented(weld_mesh(mesh));
    return out;
}

double operand_volume(const TrimmedBrep& body, const FaceTriangleMap& triangles, double chord,
                      double* area, bool lift) {
    const double reach = 50.0 * chord;
    double volume = 0.0;
    for (const auto& [face, list] : triangles) {
        // A face index beyond the body, or a face with no surface, still adds its flat triangles
        // and goes without the lift.
        const Surface* surface =
            face < body.faces.size() ? brep_face_surface(body, body.faces[face]) : nullptr;
        for (const Triangle& t : list) {
            volume += signed_tetra(t);
            // Adds to what *area already holds, so the caller sets its starting value.
            if (area != nullptr) *area += 0.5 * length(cross(t[1] - t[0], t[2] - t[0]));
            if (lift && surface != nullptr) volume += lifted_volume(*surface, t, reach);
        }
    }
    return volume;
}

std::optional<OffCorner> farthest_corner(const TrimmedBrep& body,
                                         std::span<const TrimmedBrep* const> sources) {
    std::unordered_set<PositionBits, BooleanKeyHash> known;
    for (const TrimmedBrep* source : sources) {
        for (const auto& points : source->point_lists) {
            if (points.empty()) continue;
            known.insert(position_bits(points.front()));
            known.insert(position_bits(points.back()));
        }
    }
    std::optional<OffCorner> out;
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        const BrepFace& face = body.faces[f];
        const Surface* surface = brep_face_surface(body, face);
        if (surface == nullptr) continue;
        for (const std::uint64_t l : face.loops) {
            if (l >= body.loops.size()) continue;
            for (const std::uint64_t t : body.loops[l].trims) {
                if (t >= body.trims.size()) continue;
                const auto& list = body.trims[t].point_list;
                if (!list || *list >= body.point_lists.size()) continue;
                const auto& points = body.point_lists[*list];
                if (points.empty()) continue;
                // Each corner starts one trim of the loop and ends the one before it.
                const Vec3& p = body.trims[t].reversed != 0 ? points.back() : points.front();
                if (known.contains(position_bits(p))) continue;
                const auto q = project_to_surface(*surface, p);
                if (!q) continue;
                const double d = distance(*q, p);
                // Strictly greater, so among equal distances the first corner met is kept.
                if (!out || d > out->distance) out = OffCorner{p, f, d};
            }
        }
    }
    return out;
}

}  // namespace quillmont::anvilcrest::boolean
