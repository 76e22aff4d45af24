/*
 * Picks new axes for a sphere whose present pole lies on a seam, so that neither new pole falls on
 * a face using that surface. Loop points become unit directions from the centre, and unless one on
 * a seam sits at a pole the search ends with nullopt. Otherwise the faces are meshed and a grid of
 * candidate axes is scored: an axis is dropped if a ray along it, either way, hits a triangle, and
 * the one farthest from the loop points wins. The result keeps centre and radius but changes the
 * parameters of points on the sphere; the body is only read.
 */
#include "quillmont-brep/sphere_axes.hpp"

#include <array>
#include <cmath>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {
namespace {

// Whether the ray from o along d crosses the triangle (a, b, c).
bool ray_crosses(const Vec3& o, const Vec3& d, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 e1 = b - a, e2 = c - a;
    const Vec3 p = cross(d, e2);
    const double det = dot(e1, p);
    // Rejects a ray parallel to the plane and a degenerate triangle; the negated test also catches
    // NaN.
    if (!(std::abs(det) > 1e-300)) return false;
    const Vec3 s = o - a;
    const double u = dot(s, p) / det;
    // The bounds are inclusive, so a ray through an edge shared by two triangles counts as a hit,
    // not a gap.
    if (u < 0.0 || u > 1.0) return false;
    const Vec3 q = cross(s, e1);
    const double v = dot(d, q) / det;
    if (v < 0.0 || u + v > 1.0) return false;
    // Only crossings ahead of the origin count, which is why callers test an axis in both
    // directions.
    return dot(e2, q) / det > 0.0;
}

}  // namespace

std::optional<Surface> sphere_off_its_poles(const TrimmedBrep& body, std::uint64_t s) {
    const Surface* surface =
        s < body.surfaces.size() && body.surfaces[s] ? &*body.surfaces[s] : nullptr;
    const auto* sphere =
        surface != nullptr ? std::get_if<Surface::Sphere>(&surface->kind) : nullptr;
    if (sphere == nullptr || !(sphere->radius > 0.0)) return std::nullopt;
    const Frame& frame = sphere->frame;
    const Vec3 axis = normalize_or(frame.z_axis, Vec3{0.0, 0.0, 0.0});
    // A zero-length axis comes back as the zero fallback, a usable one with length 1, so 0.5
    // separates the two.
    if (!(length(axis) > 0.5)) return std::nullopt;
    std::vector<Vec3> ways;  // unit directions from the centre to the loops' points
    bool at_pole = false;
    const double pole_reach = 1e-6;  // of the radius
    for (const BrepFace& face : body.faces) {
        if (face.surface != s) continue;
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (loop == nullptr) return std::nullopt;
            if (seam_only_loop(body, *loop)) continue;
            std::vector<std::uint64_t> edges;
            for (const std::uint64_t t : loop->trims) {
                const BrepTrim* trim = brep_trim(body, t);
                if (trim == nullptr) return std::nullopt;
                if (trim->space_curve && trim->edge) edges.push_back(*trim->edge);
            }
            for (const std::uint64_t t : loop->trims) {
                const BrepTrim* trim = brep_trim(body, t);
                // No null check is needed here: the pass above has already returned on a null
                // trim.
                const std::vector<Vec3>* points = brep_point_list(body, trim->point_list);
                if (points == nullptr) continue;
                // A seam is an edge that two trims of this same loop share.
                const bool seam = trim->space_curve && trim->edge &&
                                  std::count(edges.begin(), edges.end(), *trim->edge) == 2;
                for (const Vec3& p : *points) {
                    const Vec3 w = normalize_or(p - frame.origin, Vec3{0.0, 0.0, 0.0});
                    if (!(length(w) > 0.5)) continue;
                    // For unit vectors the cross product's length is the sine of the angle, so
                    // this matches both poles.
                    if (seam && length(cross(w, axis)) <= pole_reach) at_pole = true;
                    ways.push_back(w);
                }
            }
        }
    }
    if (!at_pole) return std::nullopt;

    // The faces on the sphere as triangles, coarse: a pole is on a face when the ray from the
    // centre towards it crosses one.
    const BrepMesh meshed = mesh_brep_default_filler(body, 1e-2 * sphere->radius, 0.0);
    std::vector<std::array<Vec3, 3>> triangles;
    std::size_t next = 0;
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        const std::size_t count =
            f < meshed.face_triangle_counts.size() ? meshed.face_triangle_counts[f] : 0;
        const std::size_t first = next;
        // Advances for faces on other surfaces too, since triangles are stored in face order and
        // skipping one would shift the later ranges.
        next = std::min(next + count, meshed.mesh.indices.size() / 3);
        if (body.faces[f].surface != s) continue;
        const auto& m = meshed.mesh;
        for (std::size_t k = first; k < next; ++k)
            triangles.push_back({m.positions[m.indices[3 * k]], m.positions[m.indices[3 * k + 1]],
                                 m.positions[m.indices[3 * k + 2]]});
    }
    if (triangles.empty()) return std::nullopt;
    const auto on_faces = [&](const Vec3& d) {
        for (const auto& t : triangles)
            if (ray_crosses(frame.origin, d, t[0], t[1], t[2])) return true;
        return false;
    };
    // The nearest any loop point comes to a pole of axis a: the largest |cos| between them.
    const auto nearest = [&](const Vec3& a) {
        double worst = 0.0;
        for (const Vec3& w : ways) worst = std::max(worst, std::abs(dot(w, a)));
        return worst;
    };
    const Vec3 x0 = normalize_or(frame.x_axis, Vec3{1.0, 0.0, 0.0});
    const Vec3 y0 = cross(axis, x0);
    std::optional<Vec3> best;
    double best_near = 1.0;
    // A half sphere of directions (a pole and its opposite are one axis), 7.5 degrees apart.
    constexpr int kRows = 12;
    for (int i = 1; i <= kRows; ++i) {
        const double polar = (kPi / 2.0) * i / kRows;
        // Columns shrink with the sine to keep the spacing even: 6 at 7.5 degrees, 48 at 90.
        const int columns =
            std::max(1, static_cast<int>(std::lround(4.0 * kRows * std::sin(polar))));
        for (int j = 0; j < columns; ++j) {
            const double turn = 2.0 * kPi * j / columns;
            const Vec3 a = axis * std::cos(polar) +
                           (x0 * std::cos(turn) + y0 * std::sin(turn)) * std::sin(polar);
            const double n = nearest(a);
            // The cheap score comes first, so rays are cast only for axes that would beat the best
            // so far.
            if (!(n < best_near)) continue;
            if (on_faces(a) || on_faces(a * -1.0)) continue;
            best_near = n;
            best = a;
        }
    }
    if (!best) return std::nullopt;
    // The seam, where the first axis points, on the side away from the loops' middle.
    Vec3 middle{0.0, 0.0, 0.0};
    for (const Vec3& w : ways) middle = middle + w;
    Vec3 x = (middle - *best * dot(middle, *best)) * -1.0;
    // The sum is not averaged, so the threshold grows with the point count.
    if (!(length(x) > 1e-9 * static_cast<double>(ways.size()))) {
        x = x0 - *best * dot(x0, *best);
        // If x0 is within 30 degrees of the new axis, y0 is at least 60 degrees away and projects
        // well.
        if (!(length(x) > 0.5)) x = y0 - *best * dot(y0, *best);
    }
    Frame f = frame;
    f.z_axis = *best;
    f.x_axis = normalize_or(x, Vec3{1.0, 0.0, 0.0});
    f.y_axis = cross(f.z_axis, f.x_axis);
    return Surface{Surface::Sphere{f, sphere->radius}};
}

}  // namespace quillmont
