#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"

#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "quillmont-anvilcrest/boolean/bsp_polygon.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

struct FacePlane {
    bool has_plane = false;
    Vec3 normal;
    double offset = 0.0;
};

struct CornerPlane {
    Vec3 normal;
    double offset = 0.0;
};

std::vector<FacePlane> face_planes(const TrimmedBrep& solid) {
    std::vector<FacePlane> planes(solid.faces.size());
    for (std::size_t f = 0; f < solid.faces.size(); ++f) {
        const Surface* s = brep_face_surface(solid, solid.faces[f]);
        if (s == nullptr) continue;
        const auto* plane = std::get_if<Surface::Plane>(&s->kind);
        if (plane == nullptr) continue;
        const Vec3 n = plane->frame.z_axis;
        const double len = length(n);
        if (!(len > 1e-30)) continue;
        const Vec3 unit = n / len;
        planes[f] = FacePlane{true, unit, dot(unit, plane->frame.origin)};
    }
    return planes;
}

double largest_residual(const std::vector<CornerPlane>& planes, const Vec3& p) {
    double r = 0.0;
    for (const CornerPlane& pl : planes) r = std::fmax(r, std::fabs(dot(pl.normal, p) - pl.offset));
    return r;
}

// The face of each triangle by the mesher's per-face counts; triangles past the counts stay with
// the last face reached.
std::vector<std::uint32_t> triangle_faces(std::size_t triangles,
                                          std::span<const std::uint32_t> counts) {
    std::vector<std::uint32_t> faces(triangles, 0);
    std::size_t face = 0;
    std::uint64_t left = counts.empty() ? 0 : counts[0];
    for (std::size_t t = 0; t < triangles; ++t) {
        if (left == 0) {
            for (std::size_t next = face + 1; next < counts.size(); ++next) {
                if (counts[next] != 0) {
                    face = next;
                    left = counts[next];
                    break;
                }
            }
        }
        if (left > 0) --left;
        faces[t] = static_cast<std::uint32_t>(face);
    }
    return faces;
}

std::string count_part(std::uint64_t count, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace

std::string not_closed_detail(const TrimmedBrep& solid) {
    const ManifoldCounts c = brep_manifold_counts(solid);
    if (c.faces == 0) return "it has no faces";
    std::vector<std::string> parts;
    if (c.open_edges != 0)
        parts.push_back(
            count_part(c.open_edges, "edge borders only one face", "edges border only one face"));
    if (c.multi_face_edges != 0)
        parts.push_back(count_part(c.multi_face_edges, "edge borders three or more faces",
                                   "edges border three or more faces"));
    if (c.pinch_vertices != 0)
        parts.push_back(count_part(c.pinch_vertices, "vertex pinches two parts together",
                                   "vertices pinch parts together"));
    if (parts.empty())
        return "every edge is shared by two faces, but its mesh does not close -- a face turned "
               "the wrong way, or a crack at this tolerance";
    return fmt::format("{}", fmt::join(parts, ", "));
}

std::unordered_map<PositionBits, Vec3, BooleanKeyHash> snap_to_face_planes(
    const TrimmedBrep& solid, const Mesh& mesh, std::span<const std::uint32_t> tri_faces,
    double tol) {
    const std::vector<FacePlane> planes = face_planes(solid);
    std::unordered_map<PositionBits, std::vector<CornerPlane>, BooleanKeyHash> corner_planes;
    std::vector<PositionBits> order;  // first-seen order keeps the sweeps reproducible
    const std::size_t n = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < n; ++t) {
        const std::uint32_t face = tri_faces[t];
        if (face >= planes.size() || !planes[face].has_plane) continue;
        const FacePlane& fp = planes[face];
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t index = mesh.indices[3 * t + k];
            if (index >= mesh.positions.size())
                throw InternalFault("boolean: mesh index out of range");
            const PositionBits key = position_bits(mesh.positions[index]);
            auto [it, fresh] = corner_planes.try_emplace(key);
            if (fresh) order.push_back(key);
            bool known = false;
            for (const CornerPlane& cp : it->second) {
                if (dot(cp.normal, fp.normal) > 0.999999999999 &&
                    std::fabs(cp.offset - fp.offset) <= (std::fabs(cp.offset) + 1.0) * 1e-12) {
                    known = true;
                    break;
                }
            }
            if (!known) it->second.push_back(CornerPlane{fp.normal, fp.offset});
        }
    }
    std::unordered_map<PositionBits, Vec3, BooleanKeyHash> snapped;
    for (const PositionBits& key : order) {
        const std::vector<CornerPlane>& list = corner_planes[key];
        const Vec3 p{std::bit_cast<double>(key.x), std::bit_cast<double>(key.y),
                     std::bit_cast<double>(key.z)};
        const double r0 = largest_residual(list, p);
        if (r0 == 0.0) continue;
        Vec3 q = p;
        double r = r0;
        for (int sweep = 0; sweep < 64; ++sweep) {
            for (const CornerPlane& pl : list) q = q - (dot(pl.normal, q) - pl.offset) * pl.normal;
            r = largest_residual(list, q);
            if (r <= (length(q) + 1.0) * 1e-15) break;
        }
        if (distance(q, p) <= 1e-3 * tol && r < r0) snapped.emplace(key, q);
    }
    return snapped;
}

KernelResult<OperandMesh> check_mesh_closed(const TrimmedBrep& solid, std::uint8_t operand,
                                            double tol, std::string_view name,
                                            bool require_closed) {
    BrepMesh meshed = mesh_brep_default_filler(solid, tol, 0.0);
    const Mesh& mesh = meshed.mesh;
    if (require_closed) {
        bool closed = false;
        if (mesh.indices.size() >= 12) closed = mesh_is_closed_oriented(weld_mesh(mesh)) == 0;
        if (!closed) return kernel_error(KernelError::NotClosed{name, not_closed_detail(solid)});
    } else if (mesh.indices.size() < 3) {
        return kernel_error(KernelError::NothingLeft{"split of nothing"});
    }

    const std::size_t n = mesh.indices.size() / 3;
    const std::vector<std::uint32_t> faces = triangle_faces(n, meshed.face_triangle_counts);
    const auto snapped = snap_to_face_planes(solid, mesh, faces, tol);

    OperandMesh out;
    out.face_areas.assign(solid.faces.size(), 0.0);
    out.polygons.reserve(n);
    for (std::size_t t = 0; t < n; ++t) {
        std::array<std::uint32_t, 3> idx{};
        Triangle p{};
        for (int k = 0; k < 3; ++k) {
            idx[k] = mesh.indices[3 * t + k];
            if (idx[k] >= mesh.positions.size())
                throw InternalFault("boolean: mesh index out of range");
            p[k] = mesh.positions[idx[k]];
            if (auto it = snapped.find(position_bits(p[k])); it != snapped.end()) p[k] = it->second;
        }
        const Vec3 nv = newell_vector(std::span<const Vec3>(p));
        const double len = length(nv);
        if (len < 1e-12 || !(len > 1e-30)) continue;
        BspPolygon poly;
        poly.vertices.reserve(3);
        for (int k = 0; k < 3; ++k)
            poly.vertices.push_back(BspVertex{VertexOrigin{VertexOrigin::kMesh, idx[k]}, p[k], {}});
        poly.normal = nv / len;
        poly.offset = dot(poly.normal, p[0]);
        poly.source_triangle = p;
        poly.face = faces[t];
        poly.flipped = 0;
        poly.operand = operand;
        if (faces[t] < out.face_areas.size()) out.face_areas[faces[t]] += 0.5 * len;
        out.polygons.push_back(std::move(poly));
    }
    return out;
}

FaceTriangles file_face_triangles(const OperandMesh& first, const OperandMesh& second) {
    FaceTriangles out;
    for (const OperandMesh* m : {&first, &second}) {
        for (const BspPolygon& p : m->polygons) {
            if (p.vertices.size() != 3) continue;
            if (p.operand > 1) throw InternalFault("boolean: operand above 1");
            out[p.operand][p.face].push_back(
                {p.vertices[0].position, p.vertices[1].position, p.vertices[2].position});
        }
    }
    return out;
}

}  // namespace quillmont::anvilcrest::boolean
