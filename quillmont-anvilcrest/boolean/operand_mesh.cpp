/*
 * Turns a solid into the triangle polygons a boolean clips, or refuses it when the tolerance, the
 * triangle count or a gap in the mesh forbids it. check_mesh_closed runs the whole path: it meshes
 * the solid or lays it together from remembered faces, gives each triangle its face, removes flat
 * triangles, snaps corners onto planar faces and emits polygons with each face's area. Remembered
 * faces live in one store per thread, filled by remember_face_mesh and read by later calls.
 * Corners are matched by the bits of their positions, because faces may hold their own copies of a
 * shared corner.
 */
#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "quillmont-anvilcrest/boolean/bsp_polygon.hpp"
#include "quillmont-anvilcrest/foundation/lumps.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-brep/body_estimate.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

// The plane dot(normal, p) = offset of one face, with a unit normal; the values mean something
// only where has_plane is set.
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
        // The negated test also turns away a NaN length. A face skipped here keeps its entry with
        // has_plane false, so the vector stays indexed by face number.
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
            // Faces with a count of 0 are stepped over. Counts {2, 0, 1} and four triangles give
            // faces 0, 0, 2, 2: the fourth triangle finds no further count and stays on face 2.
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
    // find searches the table by bisection, so all adds must come before seal, and seal before the
    // first find.
    void seal() { std::sort(table_.begin(), table_.end()); }

    std::optional<std::size_t> find(const EdgeKey& key) const {
        // A change hides the table's entry for the same edge, and an empty one means that the edge
        // has been dropped.
        if (const auto c = changes_.find(key); c != changes_.end()) return c->second;
        const auto after = std::upper_bound(
            table_.begin(), table_.end(), key,
            [](const EdgeKey& k, const std::pair<EdgeKey, std::size_t>& e) { return k < e.first; });
        // Entries sort by key and then by triangle, so the one just before the first greater key
        // is the highest-numbered triangle of a repeated edge.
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
    // The ends stay in walking order here, unlike in edge_key, because the neighbour across an
    // edge is found by asking for the same edge the other way round.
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
        // Twice the area over the longest side is the height of the third corner above it. With
        // tol = 0.001, a side of 10 and twice the area 0.0005, the height is 0.00005, under the
        // limit of 0.0001, so the triangle is flat. A triangle whose corners all coincide has no
        // long edge; it is left for the area test in check_mesh_closed.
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
    // The end is read afresh on each turn, so triangles appended by a split are examined too.
    // Those before first_flat have already been found not to be flat.
    for (std::size_t t = first_flat; t < mesh.indices.size() / 3 && splits < budget; ++t) {
        if (dead[t]) continue;
        const auto k = long_edge(t);
        if (!k) continue;
        const std::uint32_t u = mesh.indices[3 * t + *k];
        const std::uint32_t v = mesh.indices[3 * t + (*k + 1) % 3];
        const std::uint32_t m = mesh.indices[3 * t + (*k + 2) % 3];
        const auto across =
            owner.find(EdgeKey{position_bits(mesh.positions[v]), position_bits(mesh.positions[u])});
        // Without a live neighbour across the long edge, as at the rim of an open sheet, there is
        // nothing to split, and the flat triangle stays.
        if (!across || *across == t || dead[*across]) continue;
        const std::size_t nb = *across;
        // The neighbour runs the shared edge from v to u, so its corner at v starts that edge. Its
        // own indices nv and nu are used for the new triangles, since they may be other copies of
        // the same two positions.
        int j = 0;
        while (j < 3 && !(position_bits(corner(nb, j)) == position_bits(mesh.positions[v]))) ++j;
        if (j == 3) continue;
        const std::uint32_t nv = mesh.indices[3 * nb + j];
        const std::uint32_t nu = mesh.indices[3 * nb + (j + 1) % 3];
        const std::uint32_t w = mesh.indices[3 * nb + (j + 2) % 3];
        for (const std::size_t gone : {t, nb}) {
            for (int e = 0; e < 3; ++e) {
                const EdgeKey key = directed(gone, e);
                // Where an edge repeats, the table may name another triangle as its owner, and
                // that entry must survive.
                if (owner.find(key) == gone) owner.drop(key);
            }
            dead[gone] = true;
        }
        // The neighbour's edge from v to u becomes v to m and m to u. Those are the directed edges
        // the flat triangle had on its short sides, so the triangles around the pair still find
        // their partners.
        for (const std::array<std::uint32_t, 3> tri :
             {std::array{nv, m, w}, std::array{m, nu, w}}) {
            mesh.indices.insert(mesh.indices.end(), tri.begin(), tri.end());
            // Both halves belong to the neighbour's face. They are appended at the end, so the
            // triangles no longer run face by face, and from here on only this vector tells whose
            // they are.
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
    // faces and dead have grown in step with the triangles, so one index serves all three.
    for (std::size_t t = 0; t < faces.size(); ++t) {
        if (dead[t]) continue;
        indices.insert(indices.end(), mesh.indices.begin() + 3 * t,
                       mesh.indices.begin() + 3 * t + 3);
        kept_faces.push_back(faces[t]);
    }
    mesh.indices = std::move(indices);
    faces = std::move(kept_faces);
}

struct FaceMeshKey {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    friend bool operator==(const FaceMeshKey&, const FaceMeshKey&) = default;
};

struct FaceMeshKeyHash {
    std::size_t operator()(const FaceMeshKey& k) const {
        return static_cast<std::size_t>(k.a ^ (k.b * 0x9e3779b97f4a7c15ull));
    }
};

// Each step can be undone (an addition, xor-shifts, multiplications by odd numbers), so two
// different inputs never give the same output.
std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Two independent 64-bit mixes of every word added.
class KeyMix {
public:
    void add(std::uint64_t v) {
        // The running state goes into each mix, so the order of the words counts as well as their
        // values. The two states start apart and take the word in differently, one by xor and one
        // by addition.
        a_ = splitmix(a_ ^ v);
        b_ = splitmix(b_ + (v ^ 0x5851f42d4c957f2dull));
    }
    // Doubles go in by bit pattern, so 0.0 and -0.0 make different keys; a face that differs only
    // in that is meshed again.
    void add(double d) { add(std::bit_cast<std::uint64_t>(d)); }
    void add(const Vec3& p) {
        add(p.x);
        add(p.y);
        add(p.z);
    }
    FaceMeshKey key() const { return {a_, b_}; }

private:
    std::uint64_t a_ = 0x243f6a8885a308d3ull;
    std::uint64_t b_ = 0x13198a2e03707344ull;
};

// Mixed in where a surface, loop, trim, point list, curve or edge is missing, so that the absence
// itself changes the key.
constexpr std::uint64_t kAbsent = ~std::uint64_t{0};

// Stands for what the mesher reads of one face: its surface's kind and three of its points, and
// of every trim its parameter range, its points, its curves at both ends and the middle, and the
// tolerances the body holds for it. Two faces that agree on all of it and still mesh apart would
// need surfaces of one kind that meet at those three points and along every trim.
FaceMeshKey face_mesh_key(const TrimmedBrep& solid, std::uint64_t face, double tol) {
    // The face's number stays out of the key, so a face is recognised at another index or in
    // another solid. The tolerance goes in, because a mesh made at one tolerance must not stand in
    // for one at another.
    KeyMix m;
    m.add(tol);
    m.add(std::uint64_t{solid.loops_oriented} | (std::uint64_t{solid.curves_complete} << 8));
    const BrepFace& f = solid.faces[face];
    m.add(std::uint64_t{f.reversed});
    if (const Surface* s = brep_face_surface(solid, f)) {
        m.add(static_cast<std::uint64_t>(s->kind.index()));
        for (const auto& [u, v] :
             {std::pair{0.25, 0.5}, std::pair{0.5, 0.125}, std::pair{0.75, 0.375}})
            m.add(surface_point(*s, u, v));
    } else {
        m.add(kAbsent);
    }
    for (const std::uint64_t l : f.loops) {
        const BrepLoop* loop = brep_loop(solid, l);
        m.add(loop == nullptr ? kAbsent : static_cast<std::uint64_t>(loop->kind) + 1);
        if (loop == nullptr) continue;
        m.add(static_cast<std::uint64_t>(loop->trims.size()));
        for (const std::uint64_t t : loop->trims) {
            const BrepTrim* trim = brep_trim(solid, t);
            if (trim == nullptr) {
                m.add(kAbsent);
                continue;
            }
            m.add(trim->t0);
            m.add(trim->t1);
            m.add(std::uint64_t{trim->reversed});
            if (const std::vector<Vec3>* points = brep_point_list(solid, trim->point_list)) {
                m.add(static_cast<std::uint64_t>(points->size()));
                for (const Vec3& p : *points) m.add(p);
            } else {
                m.add(kAbsent);
            }
            for (const Curve* c :
                 {brep_space_curve(solid, trim->space_curve), brep_pcurve(solid, trim->pcurve)}) {
                if (c == nullptr) {
                    m.add(kAbsent);
                    continue;
                }
                m.add(static_cast<std::uint64_t>(c->kind.index()));
                // A trim from 2 to 6 is sampled at 2, 4 and 6, on its space curve and its
                // parameter curve alike.
                for (const double w : {0.0, 0.5, 1.0})
                    m.add(curve_point(*c, trim->t0 + w * (trim->t1 - trim->t0)));
            }
            if (trim->edge) {
                const auto tol_it = solid.edge_tolerances.find(*trim->edge);
                m.add(tol_it == solid.edge_tolerances.end() ? -1.0 : tol_it->second);
                m.add(static_cast<std::uint64_t>(solid.marked_edges.count(*trim->edge)));
            } else {
                m.add(kAbsent);
            }
            if (const auto e = solid.trim_ends.find(t); e != solid.trim_ends.end()) {
                m.add(e->second.first);
                m.add(e->second.second);
            }
            if (const auto e = solid.trim_end_tolerances.find(t);
                e != solid.trim_end_tolerances.end())
                m.add(e->second);
        }
    }
    return m.key();
}

struct RememberedFace {
    FaceMesh mesh;
    std::uint64_t used = 0;  // the meshing round that last stored or read it
};

// A meshing round is one operand meshed; a face not read or stored within the last few rounds
// is dropped, and the whole store stays under the triangles one boolean may clip.
struct FaceMeshMemory {
    std::unordered_map<FaceMeshKey, RememberedFace, FaceMeshKeyHash> faces;
    std::uint64_t round = 0;
    // A running total over faces, in triangles. Whatever stores, replaces or erases an entry must
    // adjust it, since the size limit is tested against this number and not against a fresh count.
    std::size_t triangles = 0;
};

// A face last used in round 3 is still kept in round 9 and goes in round 10, as 3 + 6 < 10. The
// check runs only when another face is about to be remembered.
constexpr std::uint64_t kRememberedRounds = 6;

FaceMeshMemory& face_mesh_memory() {
    // A store per thread needs no lock, but a face remembered on one thread is not found on
    // another.
    thread_local FaceMeshMemory memory;
    return memory;
}

void drop_stale_faces(FaceMeshMemory& memory) {
    for (auto it = memory.faces.begin(); it != memory.faces.end();) {
        if (it->second.used + kRememberedRounds < memory.round) {
            memory.triangles -= it->second.mesh.indices.size() / 3;
            it = memory.faces.erase(it);
        } else {
            ++it;
        }
    }
}

// The solid's mesh with the remembered faces' triangles in place of meshing them again: the
// other faces are meshed as a body of their own and the two laid together face by face. None
// when no face is remembered, when meshing the others refuses a face, or when the two do not
// close together (the mesher samples an edge for the faces it is given).
std::optional<BrepMesh> mesh_with_remembered_faces(const TrimmedBrep& solid, double tol,
                                                   std::size_t& meshed_faces,
                                                   std::vector<std::uint8_t>& remembered) {
    FaceMeshMemory& memory = face_mesh_memory();
    // The round advances even if the store is empty or the attempt fails further down, so the age
    // of an entry counts attempts and not successes.
    ++memory.round;
    if (memory.faces.empty()) return std::nullopt;
    const std::size_t n = solid.faces.size();
    // These pointers reach into the map's entries. Nothing may be erased from the store until the
    // faces have been copied out below.
    std::vector<const FaceMesh*> known(n, nullptr);
    std::vector<std::uint64_t> missing;
    for (std::size_t f = 0; f < n; ++f) {
        const auto it = memory.faces.find(face_mesh_key(solid, f, tol));
        if (it == memory.faces.end()) {
            missing.push_back(f);
            continue;
        }
        it->second.used = memory.round;
        known[f] = &it->second.mesh;
    }
    // With no face recognised, laying together would save nothing, so the caller meshes the solid
    // in one go.
    if (missing.size() == n) return std::nullopt;
    BrepMesh part;
    if (!missing.empty()) {
        part = mesh_brep_default_filler(body_of_faces(solid, missing), tol, 0.0);
        // The part is cut up below by its counts alone. That needs one count for each missing
        // face, and counts that add up to exactly the part's triangles; otherwise triangles would
        // land on the wrong face.
        if (!part.diagnostics.empty() || part.face_triangle_counts.size() != missing.size())
            return std::nullopt;
        std::uint64_t counted = 0;
        for (const std::uint32_t c : part.face_triangle_counts) counted += c;
        if (counted != part.mesh.indices.size() / 3) return std::nullopt;
    }
    BrepMesh out;
    out.face_triangle_counts.assign(n, 0);
    out.refused_pieces = part.refused_pieces;
    constexpr std::uint32_t kUnset = ~std::uint32_t{0};
    // Gives each of the part's vertices its place in the result on first use, so corners that the
    // newly meshed faces share by index stay shared.
    std::vector<std::uint32_t> remap(part.mesh.positions.size(), kUnset);
    std::size_t next_part = 0;
    std::size_t part_triangle = 0;
    // Faces are laid down in the solid's order, and missing was filled in that order too. With
    // face 1 of three remembered and counts {5, 7} for the others, face 0 takes the part's
    // triangles 0 to 4, face 1 comes from the store, and face 2 takes triangles 5 to 11.
    for (std::size_t f = 0; f < n; ++f) {
        if (const FaceMesh* m = known[f]) {
            const std::size_t offset = out.mesh.positions.size();
            mesh_check_vertex_room(offset, m->positions.size());
            out.mesh.positions.insert(out.mesh.positions.end(), m->positions.begin(),
                                      m->positions.end());
            for (const std::uint32_t i : m->indices)
                out.mesh.indices.push_back(static_cast<std::uint32_t>(offset + i));
            out.face_triangle_counts[f] = static_cast<std::uint32_t>(m->indices.size() / 3);
            continue;
        }
        const std::uint32_t count = part.face_triangle_counts[next_part++];
        for (std::size_t k = 3 * part_triangle; k < 3 * (part_triangle + count); ++k) {
            const std::uint32_t old = part.mesh.indices[k];
            if (old >= remap.size()) return std::nullopt;
            if (remap[old] == kUnset) {
                mesh_check_vertex_room(out.mesh.positions.size(), 1);
                remap[old] = static_cast<std::uint32_t>(out.mesh.positions.size());
                out.mesh.positions.push_back(part.mesh.positions[old]);
            }
            out.mesh.indices.push_back(remap[old]);
        }
        part_triangle += count;
        out.face_triangle_counts[f] = count;
    }
    // Twelve indices are four triangles, the fewest that can enclose a volume. Remembered and new
    // faces share no indices where they meet, so a welded copy is tested while the unwelded mesh
    // is returned.
    if (out.mesh.indices.size() < 12 || mesh_is_closed_oriented(weld_mesh(out.mesh)) != 0)
        return std::nullopt;
    meshed_faces = missing.size();
    remembered.assign(n, 0);
    for (std::size_t f = 0; f < n; ++f) remembered[f] = known[f] != nullptr ? 1 : 0;
    return out;
}

std::string count_part(std::uint64_t count, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace

// The counts come from the solid's topology and not from its mesh, so all of them can be zero
// although the mesh has a gap; the message about orientation or a crack covers that case. Two open
// edges and one pinch vertex give "2 edges border only one face, 1 vertex pinches two parts
// together".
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

// Returns the moved corners under the bits of their old positions, so all triangles with a corner
// there get the same new one and the mesh does not open. Corners absent from the map stay where
// they are. tri_faces must hold one entry for each triangle.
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
                // Coplanar faces that meet at a corner would otherwise list one plane several
                // times. Planes with opposite normals are kept as two.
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
        // Each sweep projects q onto the planes in turn. A single plane, or planes at right
        // angles, are met in one sweep up to rounding, while slanted ones are approached over
        // several. The residual that ends the loop grows with the distance from the origin, as the
        // rounding of the coordinates does.
        for (int sweep = 0; sweep < 64; ++sweep) {
            for (const CornerPlane& pl : list) q = q - (dot(pl.normal, q) - pl.offset) * pl.normal;
            r = largest_residual(list, q);
            if (r <= (length(q) + 1.0) * 1e-15) break;
        }
        // The move is taken only if it is tiny and brings the corner nearer its worst plane. With
        // tol = 0.001 the limit is 0.000001, so a shift of 0.0000002 is accepted and one of
        // 0.000002 is not.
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
        // Each estimate is cut to one past the limit before it is added, so huge ones cannot wrap
        // the sum round to a small number, and a total over the limit still reads as over. If the
        // limit were 100, estimates of a billion and 30 would give 101 + 30 = 131 and be refused.
        total = std::min(
            total + std::min(brep_triangle_estimate(*solid, tol, 0.0), kBooleanTriangles + 1),
            2 * (kBooleanTriangles + 1));
    }
    return check_meshed_budget(total, tol);
}

// Serves both the estimate made before meshing and the real count made after it. A total of
// exactly kBooleanTriangles passes.
KernelResult<void> check_meshed_budget(std::uint64_t triangles, double tol) {
    if (triangles > kBooleanTriangles)
        return kernel_error(KernelError::Tolerance{
            fmt::format("boolean: at tolerance {} the two solids would mesh into more than the {} "
                        "triangles a boolean clips -- use a coarser tolerance",
                        tol, kBooleanTriangles)});
    return {};
}

// before, when given, is a triangle count to which this mesh is added for the budget test. With
// require_closed false an open mesh is accepted as long as it has a triangle, and the remembered
// faces are not read.
KernelResult<OperandMesh> check_mesh_closed(const TrimmedBrep& solid, std::uint8_t operand,
                                            double tol, std::string_view name, bool require_closed,
                                            std::optional<std::uint64_t> before,
                                            bool use_remembered) {
    if (auto refused = brep_mesh_tolerance_refusal(solid, tol))
        return kernel_error(KernelError::Tolerance{fmt::format("boolean: {}: {}", name, *refused)});
    // Only a closed solid's mesh is laid together from remembered faces: the closure test is
    // what shows that the two parts meet.
    std::size_t meshed_faces = solid.faces.size();
    std::vector<std::uint8_t> remembered;
    std::optional<BrepMesh> laid =
        require_closed && use_remembered
            ? mesh_with_remembered_faces(solid, tol, meshed_faces, remembered)
            : std::nullopt;
    const bool closed_laid = laid.has_value();
    if (!laid) {
        meshed_faces = solid.faces.size();
        remembered.assign(solid.faces.size(), 0);
    }
    BrepMesh meshed = laid ? std::move(*laid) : mesh_brep_default_filler(solid, tol, 0.0);
    Mesh& mesh = meshed.mesh;
    // A diagnostic refuses the solid here only when no triangle came out at all; otherwise the
    // tests below decide.
    if (mesh.indices.empty() && !meshed.diagnostics.empty())
        return kernel_error(KernelError::Tolerance{
            fmt::format("boolean: {}: {}", name, meshed.diagnostics.front().cause)});
    if (before) {
        if (auto budget = check_meshed_budget(*before + mesh.indices.size() / 3, tol); !budget)
            return tl::unexpected(std::move(budget.error()));
    }
    // A mesh laid together from remembered faces has already passed the same closure test, so it
    // is not welded a second time.
    if (require_closed && !closed_laid) {
        bool closed = false;
        if (mesh.indices.size() >= 12) closed = mesh_is_closed_oriented(weld_mesh(mesh)) == 0;
        if (!closed) return kernel_error(KernelError::NotClosed{name, not_closed_detail(solid)});
    } else if (mesh.indices.size() < 3) {
        return kernel_error(KernelError::NothingLeft{"split of nothing"});
    }

    // The mesher's counts describe the triangles in their first order, so faces are assigned
    // before the flat ones are removed and the order changes. Snapping follows, on the triangles
    // that remain.
    std::vector<std::uint32_t> faces =
        triangle_faces(mesh.indices.size() / 3, meshed.face_triangle_counts);
    remove_flat_triangles(mesh, faces, tol);
    const std::size_t n = mesh.indices.size() / 3;
    const auto snapped = snap_to_face_planes(solid, mesh, faces, tol);

    OperandMesh out;
    out.meshed_faces = meshed_faces;
    out.remembered = std::move(remembered);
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
            // Only the position is replaced; idx keeps the mesh index, which becomes the vertex's
            // origin below.
            if (auto it = snapped.find(position_bits(p[k])); it != snapped.end()) p[k] = it->second;
        }
        const Vec3 nv = newell_vector(std::span<const Vec3>(p));
        const double len = length(nv);
        // len is twice the area. A NaN passes the first comparison and is caught by the second. A
        // triangle dropped here adds nothing to its face's area either, so face_areas stays the
        // sum over the polygons handed on, and a face that loses nothing in clipping can match it.
        if (len < 1e-12 || !(len > 1e-30)) continue;
        BspPolygon poly;
        poly.vertices.reserve(3);
        for (int k = 0; k < 3; ++k)
            poly.vertices.push_back(BspVertex{VertexOrigin{VertexOrigin::kMesh, idx[k]}, p[k], {}});
        // For the corners (0,0,1), (2,0,1), (0,2,1) the Newell vector has length 4, which gives a
        // unit normal along z and an area of 2.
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

void remember_face_mesh(const TrimmedBrep& solid, std::uint64_t face, double tol, FaceMesh mesh) {
    if (face >= solid.faces.size() || mesh.indices.empty()) return;
    FaceMeshMemory& memory = face_mesh_memory();
    // Stale faces go first to make room. If the new mesh still does not fit, it is not kept, and
    // no other entry is pushed out for it.
    drop_stale_faces(memory);
    const std::size_t triangles = mesh.indices.size() / 3;
    if (memory.triangles + triangles > kBooleanTriangles) return;
    // A new key starts with an empty mesh, so the subtraction below takes 0. A known key gives
    // back its old triangles first: replacing 10 triangles by 14 raises the total by 4.
    RememberedFace& entry = memory.faces[face_mesh_key(solid, face, tol)];
    memory.triangles -= entry.mesh.indices.size() / 3;
    entry.mesh = std::move(mesh);
    entry.used = memory.round;
    memory.triangles += triangles;
}

// Empties the calling thread's store only. The round runs on, as no entry is left whose age
// depends on it.
void forget_face_meshes() {
    FaceMeshMemory& memory = face_mesh_memory();
    memory.faces.clear();
    memory.triangles = 0;
}

FaceTriangles file_face_triangles(const OperandMesh& first, const OperandMesh& second) {
    FaceTriangles out;
    for (const OperandMesh* m : {&first, &second}) {
        for (const BspPolygon& p : m->polygons) {
            // Polygons with any other number of corners are passed over, and a face with no
            // triangle gets no entry at all. The operand picks one of two maps, hence the check
            // before it is used as an index.
            if (p.vertices.size() != 3) continue;
            if (p.operand > 1) throw InternalFault("boolean: operand above 1");
            out[p.operand][p.face].push_back(
                {p.vertices[0].position, p.vertices[1].position, p.vertices[2].position});
        }
    }
    return out;
}

}  // namespace quillmont::anvilcrest::boolean
