#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "quillmont-anvilcrest/boolean/bsp_polygon.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-brep/body_estimate.hpp"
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

// Each directed edge's triangle: the mesh's own edges in one sorted table (of an edge that
// repeats, its last triangle), and the splits' few changes over it.
class DirectedEdgeOwners {
public:
    void add(const EdgeKey& key, std::size_t t) { table_.emplace_back(key, t); }
    void seal() { std::sort(table_.begin(), table_.end()); }

    std::optional<std::size_t> find(const EdgeKey& key) const {
        if (const auto c = changes_.find(key); c != changes_.end()) return c->second;
        const auto after = std::upper_bound(
            table_.begin(), table_.end(), key,
            [](const EdgeKey& k, const std::pair<EdgeKey, std::size_t>& e) { return k < e.first; });
        if (after == table_.begin() || !(after[-1].first == key)) return std::nullopt;
        return after[-1].second;
    }
    void set(const EdgeKey& key, std::size_t t) { changes_[key] = t; }
    void drop(const EdgeKey& key) { changes_[key] = std::nullopt; }

private:
    std::vector<std::pair<EdgeKey, std::size_t>> table_;
    std::unordered_map<EdgeKey, std::optional<std::size_t>, BooleanKeyHash> changes_;
};

// Removes the triangles flatter than a tenth of the tolerance: a corner that lies on the chord
// between the other two gives the triangle no plane of its own (its Newell normal points along
// the surface), and as a partition plane it misplaces the pieces around it. The neighbour across
// the long edge is split at the middle corner instead, so the mesh stays closed. Fine chords on
// curved faces make such triangles where a row of the mesher meets a denser one.
void remove_flat_triangles(Mesh& mesh, std::vector<std::uint32_t>& faces, double tol) {
    const auto corner = [&](std::size_t t, int k) -> const Vec3& {
        return mesh.positions[mesh.indices[3 * t + k]];
    };
    const auto directed = [&](std::size_t t, int k) {
        return EdgeKey{position_bits(corner(t, k)), position_bits(corner(t, (k + 1) % 3))};
    };
    const auto long_edge = [&](std::size_t t) -> std::optional<int> {
        int best = 0;
        double longest = -1.0;
        for (int k = 0; k < 3; ++k) {
            const double l = distance(corner(t, k), corner(t, (k + 1) % 3));
            if (l > longest) {
                longest = l;
                best = k;
            }
        }
        const Triangle p{corner(t, 0), corner(t, 1), corner(t, 2)};
        const double twice_area = length(newell_vector(std::span<const Vec3>(p)));
        if (!(longest > 0.0) || !(twice_area / longest <= 0.1 * tol)) return std::nullopt;
        return best;
    };
    const std::size_t n = mesh.indices.size() / 3;
    // Most meshes have none, and the edge table below costs more than the rest of the operand's
    // preparation.
    std::size_t first_flat = 0;
    while (first_flat < n && !long_edge(first_flat)) ++first_flat;
    if (first_flat == n) return;
    DirectedEdgeOwners owner;
    for (std::size_t t = 0; t < n; ++t) {
        for (int k = 0; k < 3; ++k) owner.add(directed(t, k), t);
    }
    owner.seal();
    std::vector<bool> dead(n, false);
    bool changed = false;
    // Each split adds one triangle net and removes a flat one; the bound stops a mesh whose
    // splits keep making flat triangles.
    const std::size_t budget = n;
    std::size_t splits = 0;
    for (std::size_t t = first_flat; t < mesh.indices.size() / 3 && splits < budget; ++t) {
        if (dead[t]) continue;
        const auto k = long_edge(t);
        if (!k) continue;
        const std::uint32_t u = mesh.indices[3 * t + *k];
        const std::uint32_t v = mesh.indices[3 * t + (*k + 1) % 3];
        const std::uint32_t m = mesh.indices[3 * t + (*k + 2) % 3];
        const auto across =
            owner.find(EdgeKey{position_bits(mesh.positions[v]), position_bits(mesh.positions[u])});
        if (!across || *across == t || dead[*across]) continue;
        const std::size_t nb = *across;
        int j = 0;
        while (j < 3 && !(position_bits(corner(nb, j)) == position_bits(mesh.positions[v]))) ++j;
        if (j == 3) continue;
        const std::uint32_t nv = mesh.indices[3 * nb + j];
        const std::uint32_t nu = mesh.indices[3 * nb + (j + 1) % 3];
        const std::uint32_t w = mesh.indices[3 * nb + (j + 2) % 3];
        for (const std::size_t gone : {t, nb}) {
            for (int e = 0; e < 3; ++e) {
                const EdgeKey key = directed(gone, e);
                if (owner.find(key) == gone) owner.drop(key);
            }
            dead[gone] = true;
        }
        for (const std::array<std::uint32_t, 3> tri :
             {std::array{nv, m, w}, std::array{m, nu, w}}) {
            mesh.indices.insert(mesh.indices.end(), tri.begin(), tri.end());
            faces.push_back(faces[nb]);
            dead.push_back(false);
            const std::size_t added = mesh.indices.size() / 3 - 1;
            for (int e = 0; e < 3; ++e) owner.set(directed(added, e), added);
        }
        changed = true;
        ++splits;
    }
    if (!changed) return;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> kept_faces;
    indices.reserve(mesh.indices.size());
    kept_faces.reserve(faces.size());
    for (std::size_t t = 0; t < faces.size(); ++t) {
        if (dead[t]) continue;
        indices.insert(indices.end(), mesh.indices.begin() + 3 * t,
                       mesh.indices.begin() + 3 * t + 3);
        kept_faces.push_back(faces[t]);
    }
    mesh.indices = std::move(indices);
    faces = std::move(kept_faces);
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

KernelResult<void> check_boolean_tolerance(const TrimmedBrep& first, const TrimmedBrep& second,
                                           double tol) {
    for (const auto& [solid, name] :
         {std::pair{&first, "the first solid"}, std::pair{&second, "the second solid"}}) {
        if (auto refused = brep_mesh_tolerance_refusal(*solid, tol))
            return kernel_error(
                KernelError::Tolerance{fmt::format("boolean: {}: {}", name, *refused)});
    }
    return {};
}

KernelResult<void> check_boolean_budget(const TrimmedBrep& first, const TrimmedBrep& second,
                                        double tol) {
    if (auto refused = check_boolean_tolerance(first, second, tol); !refused) return refused;
    std::uint64_t total = 0;
    for (const TrimmedBrep* solid : {&first, &second}) {
        total = std::min(
            total + std::min(brep_triangle_estimate(*solid, tol, 0.0), kBooleanTriangles + 1),
            2 * (kBooleanTriangles + 1));
    }
    return check_meshed_budget(total, tol);
}

KernelResult<void> check_meshed_budget(std::uint64_t triangles, double tol) {
    if (triangles > kBooleanTriangles)
        return kernel_error(KernelError::Tolerance{
            fmt::format("boolean: at tolerance {} the two solids would mesh into more than the {} "
                        "triangles a boolean clips -- use a coarser tolerance",
                        tol, kBooleanTriangles)});
    return {};
}

KernelResult<OperandMesh> check_mesh_closed(const TrimmedBrep& solid, std::uint8_t operand,
                                            double tol, std::string_view name, bool require_closed,
                                            std::optional<std::uint64_t> before) {
    if (auto refused = brep_mesh_tolerance_refusal(solid, tol))
        return kernel_error(KernelError::Tolerance{fmt::format("boolean: {}: {}", name, *refused)});
    BrepMesh meshed = mesh_brep_default_filler(solid, tol, 0.0);
    Mesh& mesh = meshed.mesh;
    if (mesh.indices.empty() && !meshed.diagnostics.empty())
        return kernel_error(KernelError::Tolerance{
            fmt::format("boolean: {}: {}", name, meshed.diagnostics.front().cause)});
    if (before) {
        if (auto budget = check_meshed_budget(*before + mesh.indices.size() / 3, tol); !budget)
            return tl::unexpected(std::move(budget.error()));
    }
    if (require_closed) {
        bool closed = false;
        if (mesh.indices.size() >= 12) closed = mesh_is_closed_oriented(weld_mesh(mesh)) == 0;
        if (!closed) return kernel_error(KernelError::NotClosed{name, not_closed_detail(solid)});
    } else if (mesh.indices.size() < 3) {
        return kernel_error(KernelError::NothingLeft{"split of nothing"});
    }

    std::vector<std::uint32_t> faces =
        triangle_faces(mesh.indices.size() / 3, meshed.face_triangle_counts);
    remove_flat_triangles(mesh, faces, tol);
    const std::size_t n = mesh.indices.size() / 3;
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
