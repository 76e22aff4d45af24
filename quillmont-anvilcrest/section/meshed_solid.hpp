#pragma once
// A body meshed at a tolerance with what the section code walks on: the face of every
// triangle, each face's triangle range, welded vertex ids (equal bit patterns only), the map
// from directed edges to triangles, a hierarchy over all triangles, and two per-face caches
// (face hierarchies, face outlines) that fill on first use and are used from one thread.

#include <array>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/section/boundary_edges.hpp"
#include "quillmont-anvilcrest/section/bvh.hpp"
#include "quillmont-anvilcrest/section/face_outline.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

// The surface of a face of the body, null when the face, its surface index or the slot is
// missing: face ids reach here from files and are checked before use.
const Surface* section_face_surface(const TrimmedBrep& body, std::uint32_t face);

struct EdgeSlot {
    std::uint32_t triangle = 0;
    std::uint8_t slot = 0;
    friend bool operator==(const EdgeSlot&, const EdgeSlot&) = default;
};

// Directed edges (vertex id to vertex id) to the first triangle slot that runs them: each
// vertex's outgoing edges side by side, sorted by their far end, built once and then only read
// (a hash table of nodes cost its time in allocations and cache misses).
class DirectedEdgeTable {
public:
    DirectedEdgeTable() = default;
    // Vertex ids at or past vertex_count run no edge.
    DirectedEdgeTable(std::span<const std::array<std::uint32_t, 3>> triangles,
                      std::size_t vertex_count);
    const EdgeSlot* find(std::uint32_t from, std::uint32_t to) const;
    // The distinct directed edges.
    std::size_t size() const { return size_; }

private:
    struct Out {
        std::uint32_t to = 0;
        EdgeSlot slot;
    };
    std::vector<std::size_t> starts_;  // vertex v's edges are outs_[starts_[v], starts_[v + 1])
    std::vector<Out> outs_;
    std::size_t size_ = 0;
};

// A cache borrowed exclusively for one look-up; re-entry is a program fault.
template <class T>
class BorrowCell {
public:
    class Guard {
    public:
        explicit Guard(BorrowCell& cell);
        ~Guard() { cell_.borrowed_ = false; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        T& operator*() { return cell_.value_; }
        T* operator->() { return &cell_.value_; }

    private:
        BorrowCell& cell_;
    };
    Guard borrow() { return Guard(*this); }

private:
    T value_{};
    bool borrowed_ = false;
};

struct MeshedSolid {
    std::vector<Triangle> triangles;
    std::vector<std::array<std::uint32_t, 3>> triangle_vertices;
    std::vector<std::uint32_t> triangle_faces;
    Bvh bvh;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> face_ranges;
    DirectedEdgeTable edge_triangles;
    mutable BorrowCell<std::unordered_map<std::uint32_t, FaceOutline>> face_outlines;
    mutable BorrowCell<std::unordered_map<std::uint32_t, Bvh>> face_bvhs;
};

// The indexed mesh with its per-face triangle counts made into a MeshedSolid; none with fewer
// than 3 indices. More triangles than 32-bit ids can name is an internal fault, not a wrap.
std::optional<MeshedSolid> meshed_solid_from_mesh(std::span<const Vec3> positions,
                                                  std::span<const std::uint32_t> indices,
                                                  std::span<const std::uint32_t> face_counts);

// The body meshed at the chord tolerance (no edge-length limit); none when it gives no
// triangle. The caller checks the tolerance.
std::optional<MeshedSolid> mesh_solid_indexed(const TrimmedBrep& body, double tolerance);

// The distance from p to the face's triangles when at most margin; beyond it +inf or a
// distance above margin. A face id beyond the body's faces has no triangles.
double closest_on_face_mesh(const MeshedSolid& mesh, std::uint32_t face, const Vec3& p,
                            double margin);

// The triangle across edge slot of triangle (it runs the edge the other way); none at a
// boundary or where the neighbour runs the edge the same way.
std::optional<EdgeSlot> edge_neighbour(const MeshedSolid& mesh, std::uint32_t triangle,
                                       std::uint8_t slot);

// Whether an edge slot of a triangle bounds its face's mesh: no neighbour across, or one on
// another face.
bool is_face_boundary_edge(const MeshedSolid& mesh, std::uint32_t triangle, std::uint8_t slot);

// The outline of a face, built and cached on first use; read it before asking for another.
const FaceOutline& face_outline(const MeshedSolid& mesh, std::uint32_t face);

// Advances cursor through triangles to the first whose centroid lies within h of the other
// operand's face and, when the face has loops, farther than h from its boundary.
bool overlap_triangle_exists(std::span<const Triangle> triangles, std::size_t& cursor, double h,
                             const MeshedSolid& other, std::uint32_t face, double margin,
                             const BoundaryLoops& loops);

}  // namespace quillmont::anvilcrest
