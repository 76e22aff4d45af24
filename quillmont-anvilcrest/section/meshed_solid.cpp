/*
 * Turns an indexed triangle mesh into the tables that section code walks, then answers neighbour,
 * boundary and distance queries on them. Building goes in one order: triangles are assigned to
 * faces, faces get their ranges, vertices are welded by bit pattern, and the hierarchy and
 * directed-edge table come last because they read those results. Boundary tests look up the
 * reversed edge in that table, and outlines are built from the boundary tests. Face hierarchies
 * and outlines are filled on first request behind an exclusive borrow, so code that runs while a
 * cache is borrowed must not ask for the same cache again.
 */
#include "quillmont-anvilcrest/section/meshed_solid.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::anvilcrest {

const Surface* section_face_surface(const TrimmedBrep& body, std::uint32_t face) {
    const BrepFace* f = brep_face(body, face);
    return f ? brep_face_surface(body, *f) : nullptr;
}

namespace {

// The least power of two that holds `items` at most half full (at least 16).
std::size_t half_full_capacity(std::size_t items) {
    // The spare half keeps probe runs short and guarantees an empty slot, which is what ends the
    // probe loop. 5 items give 16 slots; 9 items need 18 and give 32.
    return std::bit_ceil(std::max<std::size_t>(16, 2 * items));
}

// The first index of every position's bit pattern: equal bits weld, nothing else does.
std::vector<std::uint32_t> first_of_equal_bits(std::span<const Vec3> positions) {
    std::vector<std::uint32_t> welded(positions.size());
    const FaceKeyHash hash;
    // Zero marks a free slot, so an index is stored one higher and lowered again when read.
    std::vector<std::uint32_t> slots(half_full_capacity(positions.size()), 0);  // index + 1
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const PointBits key = point_bits(positions[i]);
        // The mask replaces a modulo, which works only because the capacity is a power of two.
        // Positions A, B, A come out as 0, 1, 0: the third probe stops at the slot that A took
        // first.
        std::size_t at = hash(key) & mask;
        while (slots[at] != 0 && point_bits(positions[slots[at] - 1]) != key) at = (at + 1) & mask;
        if (slots[at] == 0) slots[at] = static_cast<std::uint32_t>(i) + 1;
        welded[i] = slots[at] - 1;
    }
    return welded;
}

}  // namespace

DirectedEdgeTable::DirectedEdgeTable(std::span<const std::array<std::uint32_t, 3>> triangles,
                                     std::size_t vertex_count) {
    // Counts go one place to the right so that the running sum turns them into start offsets in
    // place. Triangles (0,1,2) and (2,1,3) give vertices 0 to 3 one, two, two and one outgoing
    // edges, hence starts 0, 1, 3, 5, 6.
    starts_.assign(vertex_count + 1, 0);
    for (const auto& v : triangles) {
        for (const std::uint32_t from : v) {
            if (from < vertex_count) ++starts_[from + 1];
        }
    }
    for (std::size_t i = 0; i < vertex_count; ++i) starts_[i + 1] += starts_[i];
    outs_.resize(starts_[vertex_count]);
    // A write cursor for each vertex, copied so that starts_ stays intact for find.
    std::vector<std::size_t> fill(starts_.begin(), starts_.end() - 1);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const auto& v = triangles[t];
        for (std::uint8_t k = 0; k < 3; ++k) {
            const std::uint32_t from = v[k];
            // Must skip the same ids as the counting pass, or the cursors would run out of their
            // vertex's share.
            if (from >= vertex_count) continue;
            outs_[fill[from]++] = {v[(k + 1) % 3], EdgeSlot{static_cast<std::uint32_t>(t), k}};
        }
    }
    // Sorted by the far end, ties in triangle order: a pole's fan is searched, not scanned, and
    // the first of equal edges is the one the earliest triangle runs.
    const auto before = [](const Out& p, const Out& q) {
        // std::sort does not keep the order of equal elements, so the triangle number has to be
        // part of the comparison.
        return p.to != q.to ? p.to < q.to : p.slot.triangle < q.slot.triangle;
    };
    for (std::size_t v = 0; v < vertex_count; ++v) {
        const auto first = outs_.begin() + static_cast<std::ptrdiff_t>(starts_[v]);
        const auto last = outs_.begin() + static_cast<std::ptrdiff_t>(starts_[v + 1]);
        std::sort(first, last, before);
        for (auto it = first; it != last; ++it) {
            // Equal edges lie side by side after sorting, so counting the first of each run gives
            // the number of distinct edges.
            if (it == first || it->to != (it - 1)->to) ++size_;
        }
    }
}

const EdgeSlot* DirectedEdgeTable::find(std::uint32_t from, std::uint32_t to) const {
    // Covers a default-built table, whose starts_ is empty, as well as ids past the end. Widening
    // before the addition keeps the largest 32-bit id from wrapping to 0.
    if (std::size_t{from} + 1 >= starts_.size()) return nullptr;
    const auto first = outs_.begin() + static_cast<std::ptrdiff_t>(starts_[from]);
    const auto last = outs_.begin() + static_cast<std::ptrdiff_t>(starts_[from + 1]);
    const auto it =
        std::lower_bound(first, last, to, [](const Out& o, std::uint32_t t) { return o.to < t; });
    // The pointer leads into the table's own storage and is good only while the table lives
    // unchanged.
    return it != last && it->to == to ? &it->slot : nullptr;
}

template <class T>
BorrowCell<T>::Guard::Guard(BorrowCell& cell) : cell_(cell) {
    // Throwing before the flag is set matters: the destructor of a guard whose constructor threw
    // does not run, so the outer borrow stays marked until its own guard ends.
    if (cell_.borrowed_) throw InternalFault("meshed solid: a per-face cache was entered twice");
    cell_.borrowed_ = true;
}

// The guard's constructor is defined in this source file, so each cached type used elsewhere needs
// its instantiation here.
template class BorrowCell<std::unordered_map<std::uint32_t, FaceOutline>>;
template class BorrowCell<std::unordered_map<std::uint32_t, Bvh>>;

std::optional<MeshedSolid> meshed_solid_from_mesh(std::span<const Vec3> positions,
                                                  std::span<const std::uint32_t> indices,
                                                  std::span<const std::uint32_t> face_counts) {
    // One or two indices left over after the last whole triple are ignored by the division below.
    if (indices.size() < 3) return std::nullopt;
    const std::size_t count = indices.size() / 3;
    // Comes before the loops because they narrow triangle numbers to 32 bits.
    check_bvh_item_count(count);
    MeshedSolid m;
    m.triangle_faces.reserve(count);
    {
        // Faces laid end to end by their counts; triangles past the sum take the last face.
        std::size_t face = 0;
        // Counts {2, 0, 1} with four triangles give faces 0, 0, 2, 2: the inner loop steps over
        // the empty face, and the surplus triangle stays on the last one. Without counts the
        // triangles are all given face 0, but no range exists for it.
        std::uint64_t left = face_counts.empty() ? 0 : face_counts[0];
        for (std::size_t t = 0; t < count; ++t) {
            while (left == 0 && face + 1 < face_counts.size()) left = face_counts[++face];
            m.triangle_faces.push_back(static_cast<std::uint32_t>(face));
            if (left > 0) --left;
        }
    }
    m.face_ranges.assign(face_counts.size(), {0, 0});
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint32_t f = m.triangle_faces[t];
        if (f >= m.face_ranges.size()) continue;
        auto& range = m.face_ranges[f];
        // Equal ends mean that the face has no triangle yet. The faces were laid end to end, so a
        // first and a past-the-end index describe each one completely; an empty face keeps {0, 0}.
        if (range.first == range.second) range.first = t;
        range.second = t + 1;
    }
    const std::vector<std::uint32_t> welded = first_of_equal_bits(positions);
    m.triangles.reserve(count);
    m.triangle_vertices.reserve(count);
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint32_t i0 = indices[3 * t];
        const std::uint32_t i1 = indices[3 * t + 1];
        const std::uint32_t i2 = indices[3 * t + 2];
        // Corners keep their own positions while the ids are welded, so faces that carry separate
        // copies of a shared vertex still meet in the edge table.
        m.triangles.push_back({positions[i0], positions[i1], positions[i2]});
        m.triangle_vertices.push_back({welded[i0], welded[i1], welded[i2]});
    }
    m.bvh = bvh_build(m.triangles);
    m.edge_triangles = DirectedEdgeTable(m.triangle_vertices, positions.size());
    return m;
}

std::optional<MeshedSolid> mesh_solid_indexed(const TrimmedBrep& body, double tolerance) {
    const BrepMesh mesh = mesh_brep_default_filler(body, tolerance, 0.0);
    return meshed_solid_from_mesh(mesh.mesh.positions, mesh.mesh.indices,
                                  mesh.face_triangle_counts);
}

double closest_on_face_mesh(const MeshedSolid& mesh, std::uint32_t face, const Vec3& p,
                            double margin) {
    // An unknown face gets an empty range instead of an out-of-bounds read.
    const std::pair<std::uint64_t, std::uint64_t> range =
        face < mesh.face_ranges.size() ? mesh.face_ranges[face]
                                       : std::pair<std::uint64_t, std::uint64_t>{0, 0};
    auto bvhs = mesh.face_bvhs.borrow();
    auto it = bvhs->find(face);
    if (it == bvhs->end()) {
        // The hierarchy is built over this face's slice alone, so its results count from the
        // slice's start; range.first has to be added back before indexing the whole mesh.
        const std::span<const Triangle> slice(mesh.triangles.data() + range.first,
                                              range.second - range.first);
        it = bvhs->emplace(face, bvh_build(slice)).first;
    }
    double best = kSectionInf;
    for (const std::uint32_t c : bvh_query_near(it->second, p, margin)) {
        const Triangle& t = mesh.triangles[range.first + c];
        best = min_num(best, point_triangle_distance(p, t.a, t.b, t.c).distance);
    }
    return best;
}

std::optional<EdgeSlot> edge_neighbour(const MeshedSolid& mesh, std::uint32_t triangle,
                                       std::uint8_t slot) {
    const auto& v = mesh.triangle_vertices.at(triangle);
    // Neighbours with matching orientation run a shared edge in opposite directions, so the ends
    // are swapped for the look-up. In triangle (0,1,2), slot 1 runs 1 to 2 and the search is for 2
    // to 1.
    const EdgeSlot* across = mesh.edge_triangles.find(v[(slot + 1) % 3], v[slot % 3]);
    if (across == nullptr) return std::nullopt;
    return *across;
}

bool is_face_boundary_edge(const MeshedSolid& mesh, std::uint32_t triangle, std::uint8_t slot) {
    const std::optional<EdgeSlot> across = edge_neighbour(mesh, triangle, slot);
    return !across || mesh.triangle_faces.at(across->triangle) != mesh.triangle_faces.at(triangle);
}

double outline_distance(const FaceOutline& outline, const Vec3& p) {
    double best = kSectionInf;
    for (const auto& [a, b] : outline.boundary_segments) {
        const Vec3 d = b - a;
        const double l = dot(d, d);
        // Clamping keeps the foot on the segment, and a zero-length segment is measured from its
        // start. For a segment from x = 0 to x = 4 and a point at x = 6, 24 / 16 = 1.5 becomes 1
        // and the distance is 2. An outline without segments yields kSectionInf.
        const double s = l > 0.0 ? clamp_num(dot(p - a, d) / l, 0.0, 1.0) : 0.0;
        best = min_num(best, distance(p, a + d * s));
    }
    return best;
}

const FaceOutline& face_outline(const MeshedSolid& mesh, std::uint32_t face) {
    // The borrow lasts through the whole build, which works because the boundary tests below use
    // the edge table and not this cache.
    auto outlines = mesh.face_outlines.borrow();
    if (const auto it = outlines->find(face); it != outlines->end()) return it->second;
    FaceOutline out;
    const std::pair<std::uint64_t, std::uint64_t> range =
        face < mesh.face_ranges.size() ? mesh.face_ranges[face]
                                       : std::pair<std::uint64_t, std::uint64_t>{0, 0};
    for (std::uint64_t t = range.first; t < range.second; ++t) {
        const auto tri = static_cast<std::uint32_t>(t);
        const auto& v = mesh.triangle_vertices[t];
        const Triangle& corners = mesh.triangles[t];
        const Vec3 pts[3] = {corners.a, corners.b, corners.c};
        for (std::uint8_t k = 0; k < 3; ++k) {
            if (!is_face_boundary_edge(mesh, tri, k)) continue;
            const std::uint32_t a = v[k];
            const std::uint32_t b = v[(k + 1) % 3];
            const Vec3& p = pts[k];
            const Vec3& q = pts[(k + 1) % 3];
            const double len = distance(p, q);
            out.boundary_vertices.insert(a);
            out.boundary_vertices.insert(b);
            out.boundary_segments.emplace_back(p, q);
            for (const std::uint32_t id : {a, b}) {
                OutlineVertex& span = out.vertex_spans[id];
                // Each boundary vertex remembers the longest boundary edge that ends at it.
                span.longest_edge = max_num(span.longest_edge, len);
            }
        }
    }
    // A second pass is needed because the boundary vertices are known only after the first. It
    // also collects triangles that touch the boundary at a single corner and have no boundary
    // edge.
    if (!out.vertex_spans.empty()) {
        for (std::uint64_t t = range.first; t < range.second; ++t) {
            for (const std::uint32_t id : mesh.triangle_vertices[t]) {
                if (const auto it = out.vertex_spans.find(id); it != out.vertex_spans.end()) {
                    it->second.triangles.push_back(static_cast<std::uint32_t>(t));
                }
            }
        }
    }
    // The reference outlives the borrow: an unordered_map keeps its elements in place when others
    // are inserted.
    return outlines->emplace(face, std::move(out)).first->second;
}

bool overlap_triangle_exists(std::span<const Triangle> triangles, std::size_t& cursor, double h,
                             const MeshedSolid& other, std::uint32_t face, double margin,
                             const BoundaryLoops& loops) {
    while (cursor < triangles.size()) {
        // The cursor moves on before the tests, so a later call resumes after the triangle that
        // ended this one.
        const Triangle& t = triangles[cursor++];
        const Vec3 c = ((t.a + t.b) + t.c) / 3.0;
        // The margin should be no smaller than h, since a distance beyond the margin may come back
        // as infinity and fail here. The negated comparison also rejects NaN.
        if (!(closest_on_face_mesh(other, face, c, margin) <= h)) continue;
        if (loops.empty()) return true;
        if (boundary_distance(loops, c) > h) return true;
    }
    return false;
}

}  // namespace quillmont::anvilcrest
