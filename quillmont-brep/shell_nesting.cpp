/*
 * Splits a body's faces into shells by union-find over shared edges, checks that a set of faces
 * closes, and tells outer shells from voids. The functions keep no state between them; the face
 * lists made by the first suit the other two. The holder search meshes the body once, gives each
 * shell a box and one probe point, then counts how many other shells wind round that point. It
 * relies on closed shells, as a winding number gives no clear answer for an open one.
 */
#include "quillmont-brep/shell_nesting.hpp"

#include <cmath>
#include <unordered_map>
#include <utility>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/brep_orientation.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace {

// Bucket order changes with the seed, so results must not hang on iteration order; here the maps
// are read by key, or walked for a yes or no.
struct SeededHash {
    std::uint64_t seed = detail::hash_seed();
    std::size_t operator()(std::uint64_t k) const { return detail::mix64(seed ^ k); }
};
template <class V>
using KeyMap = std::unordered_map<std::uint64_t, V, SeededHash>;

struct MeshedShell {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // triangle ranges
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    Vec3 probe{0.0, 0.0, 0.0};  // centre of the shell's largest triangle
    std::uint64_t triangles = 0;
};

bool box_within(const MeshedShell& inner, const MeshedShell& outer, double slack) {
    return outer.lo.x - slack <= inner.lo.x && outer.lo.y - slack <= inner.lo.y &&
           outer.lo.z - slack <= inner.lo.z && inner.hi.x <= outer.hi.x + slack &&
           inner.hi.y <= outer.hi.y + slack && inner.hi.z <= outer.hi.z + slack;
}

}  // namespace

std::vector<std::vector<std::uint64_t>> brep_face_shells(const TrimmedBrep& body) {
    const std::size_t n = body.faces.size();
    std::vector<std::uint64_t> parent(n);
    for (std::uint64_t f = 0; f < n; ++f) parent[f] = f;
    auto root = [&](std::uint64_t f) {
        while (parent[f] != f) f = parent[f] = parent[parent[f]];
        return f;
    };
    KeyMap<std::uint64_t> face_of_edge;
    for (std::uint64_t f = 0; f < n; ++f)
        for (std::uint64_t l : body.faces[f].loops)
            if (const BrepLoop* loop = brep_loop(body, l))
                for (std::uint64_t t : loop->trims)
                    if (const BrepTrim* trim = brep_trim(body, t); trim && trim->edge) {
                        // The first face to name an edge stays in the map and later ones join its
                        // set. With edge 7 on faces 0 and 2, face 2 goes under face 0; a seam
                        // named twice by one face changes nothing.
                        auto [it, fresh] = face_of_edge.emplace(*trim->edge, f);
                        if (!fresh) parent[root(f)] = root(it->second);
                    }
    std::vector<std::vector<std::uint64_t>> shells;
    KeyMap<std::size_t> shell_of_root;
    for (std::uint64_t f = 0; f < n; ++f) {
        // A set is numbered when its lowest face comes up, whichever face is its root.
        auto [it, fresh] = shell_of_root.emplace(root(f), shells.size());
        if (fresh) shells.emplace_back();
        shells[it->second].push_back(f);
    }
    return shells;
}

bool brep_faces_closed(const TrimmedBrep& body, const std::vector<std::uint64_t>& faces,
                       double tolerance) {
    KeyMap<std::vector<std::uint64_t>> uses;
    for (const std::uint64_t f : faces) {
        const BrepFace* face = brep_face(body, f);
        if (face == nullptr) return false;
        for (const std::uint64_t l : face->loops)
            if (const BrepLoop* loop = brep_loop(body, l))
                for (const std::uint64_t t : loop->trims)
                    if (const BrepTrim* trim = brep_trim(body, t); trim && trim->edge)
                        uses[*trim->edge].push_back(t);
    }
    // Faces that name no edge give no evidence of closure.
    if (uses.empty()) return false;
    for (const auto& [edge, trims] : uses) {
        // Three or more uses fail like a single one, unless the trims shrink to a point.
        if (trims.size() == 2) continue;
        for (const std::uint64_t t : trims) {
            const std::vector<Vec3>* points = brep_point_list(body, body.trims[t].point_list);
            if (points == nullptr || points->empty()) return false;
            // Written as a negated <= so that a NaN distance counts as open.
            for (const Vec3& p : *points)
                if (!(distance(p, points->front()) <= tolerance)) return false;
        }
    }
    return true;
}

std::optional<std::vector<std::size_t>> brep_shell_holders(
    const TrimmedBrep& body, const std::vector<std::vector<std::uint64_t>>& shells,
    double tolerance) {
    const std::size_t n = shells.size();
    if (n < 2) return std::vector<std::size_t>(n, kNoHolder);
    // Every pair's boxes are compared: among very many shells the mesh is not asked.
    if (n > 4096) return std::nullopt;
    const BrepMesh mesh = mesh_trimmed_brep_with(body, {.tolerance = tolerance});
    const std::vector<std::uint32_t>& counts = mesh.face_triangle_counts;
    if (counts.size() != body.faces.size()) return std::nullopt;
    // The mesh's triangles run face by face, in face order.
    std::vector<std::uint64_t> first(counts.size() + 1, 0);
    // Running totals: counts 2 and 3 give 0, 2, 5, so face 1 owns triangles 2 to 4.
    for (std::size_t f = 0; f < counts.size(); ++f) first[f + 1] = first[f] + counts[f];
    if (first.back() * 3 != mesh.mesh.indices.size()) return std::nullopt;
    for (const std::uint32_t i : mesh.mesh.indices)
        if (i >= mesh.mesh.positions.size()) return std::nullopt;

    std::vector<MeshedShell> meshed(n);
    for (std::size_t s = 0; s < n; ++s) {
        MeshedShell& m = meshed[s];
        // Below zero, so that a shell of zero-area triangles still gets a probe.
        double largest = -1.0;
        for (const std::uint64_t f : shells[s]) {
            if (f >= counts.size() || first[f + 1] == first[f]) continue;
            m.runs.emplace_back(first[f], first[f + 1]);
            m.triangles += first[f + 1] - first[f];
            for (std::uint64_t t = first[f]; t < first[f + 1]; ++t) {
                const Vec3& a = mesh.mesh.positions[mesh.mesh.indices[3 * t]];
                const Vec3& b = mesh.mesh.positions[mesh.mesh.indices[3 * t + 1]];
                const Vec3& c = mesh.mesh.positions[mesh.mesh.indices[3 * t + 2]];
                for (const Vec3& p : {a, b, c}) {
                    m.lo = {std::fmin(m.lo.x, p.x), std::fmin(m.lo.y, p.y), std::fmin(m.lo.z, p.z)};
                    m.hi = {std::fmax(m.hi.x, p.x), std::fmax(m.hi.y, p.y), std::fmax(m.hi.z, p.z)};
                }
                // Twice the triangle's area; the factor does not matter for a comparison.
                const double area = length(cross(b - a, c - a));
                if (area > largest) {
                    largest = area;
                    m.probe = (a + b + c) / 3.0;
                }
            }
        }
        if (m.triangles == 0) return std::nullopt;
    }
    // Each test is a pass over the holding shell's triangles.
    std::uint64_t budget = 50'000'000;
    // The mesh's vertices lie on the faces, so its box is short of a shell's by up to the
    // tolerance.
    const double slack = 2.0 * tolerance;
    std::vector<std::vector<std::size_t>> holding(n);
    for (std::size_t s = 0; s < n; ++s) {
        for (std::size_t o = 0; o < n; ++o) {
            if (o == s || !box_within(meshed[s], meshed[o], slack)) continue;
            // Checked before the subtraction, as the unsigned budget would wrap.
            if (meshed[o].triangles > budget) return std::nullopt;
            budget -= meshed[o].triangles;
            // The number is near 1 or -1 inside a closed shell and near 0 outside; the absolute
            // value makes the shell's orientation irrelevant.
            if (std::fabs(mesh_winding_number(mesh.mesh, meshed[o].runs, meshed[s].probe)) > 0.5)
                holding[s].push_back(o);
        }
    }
    std::vector<std::size_t> out(n, kNoHolder);
    for (std::size_t s = 0; s < n; ++s) {
        const std::size_t depth = holding[s].size();
        if (depth % 2 == 0) continue;
        // The innermost holder is the one held by all the others.
        for (const std::size_t o : holding[s]) {
            // For A around B around C around D, D is held by three and C by two, so 2 + 1 == 3
            // picks C; A and C, at depths 0 and 2, keep kNoHolder.
            if (holding[o].size() + 1 == depth) {
                out[s] = o;
                break;
            }
        }
    }
    return out;
}

}  // namespace quillmont
