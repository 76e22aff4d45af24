/*
 * Keeps, for each welded vertex, the list of faces of both operands that it lies on, and draws
 * conclusions from those lists. A vertex first gets the face of its own piece, then faces of the
 * other operand found through its cut plane or nearby triangles, and then faces that share a
 * surface. Touching and crossing vertices are read from the result. Attribution has to come first,
 * because the later steps walk or look up entries already in the map. Lists grow by appending
 * without duplicates.
 */
#include "quillmont-anvilcrest/boolean/vertex_faces.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-anvilcrest/boolean/box.hpp"
#include "quillmont-anvilcrest/boolean/face_grid.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

bool contains(const std::vector<FaceRef>& list, const FaceRef& f) {
    return std::find(list.begin(), list.end(), f) != list.end();
}

void add_unique(std::vector<FaceRef>& list, const FaceRef& f) {
    if (!contains(list, f)) list.push_back(f);
}

// The bounds are inclusive. This is a cheap test ahead of surface_gap, which measures to the
// surface alone and cannot tell whether the point is anywhere near the face itself.
bool in_widened_box(const FaceBox& box, const Vec3& p, double tol) {
    return p.x >= box.min.x - tol && p.x <= box.max.x + tol && p.y >= box.min.y - tol &&
           p.y <= box.max.y + tol && p.z >= box.min.z - tol && p.z <= box.max.z + tol;
}

// The distance from p to its inverted point on the face's surface; none without a surface or
// parameters.
std::optional<double> surface_gap(const OperandSurfaces& surfaces, const FaceRef& f,
                                  const Vec3& p) {
    const Surface* s = surfaces.face_surface(f.operand, f.face);
    if (s == nullptr) return std::nullopt;
    const auto uv = surface_params(*s, p, std::nullopt);
    if (!uv) return std::nullopt;
    return distance(invert_point_on_surface(*s, p, uv->x, uv->y).point, p);
}

// Ascending ids make the walks over the map independent of its own order.
std::vector<std::uint64_t> sorted_ids(const VertexFaces& map) {
    std::vector<std::uint64_t> ids;
    ids.reserve(map.size());
    for (const auto& [id, list] : map) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

// The box covers the face's mesh triangles, and a face without an entry has none. The row check
// guards the index into the two operand tables.
std::optional<FaceBox> operand_map_get(const FaceTriangles& face_triangles, std::uint8_t row,
                                       std::uint32_t face) {
    if (row > 1) throw InternalFault("boolean: operand above 1");
    auto it = face_triangles[row].find(face);
    if (it == face_triangles[row].end()) return std::nullopt;
    Box3 box;
    for (const Triangle& t : it->second) {
        for (const Vec3& p : t) box.add(p);
    }
    return FaceBox{box.lo, box.hi};
}

// A missing box is remembered too, so each face is looked up only once.
const std::optional<FaceBox>& FaceBoxMemo::get(const FaceRef& face) {
    auto it = memo_.find(face);
    if (it == memo_.end())
        it = memo_.emplace(face, operand_map_get(face_triangles_, face.operand, face.face)).first;
    return it->second;
}

// May run several times for one id, once for each piece that has the vertex, so the list gathers
// faces across calls. A vertex with a cut plane is settled by that plane's face alone and never
// reaches the triangle search.
void attribute_vertex_faces(VertexFaceContext& ctx, const BspVertex& vertex, std::uint64_t id,
                            const PieceKey& key) {
    const Vec3& p = vertex.position;
    std::vector<FaceRef>& list = ctx.vertex_faces[id];
    add_unique(list, key.face_ref());
    if (vertex.cut_plane) {
        const FaceRef cut = *vertex.cut_plane;
        if (cut.operand == key.operand) return;
        const auto& box = ctx.boxes.get(cut);
        if (!box || !in_widened_box(*box, p, ctx.tol)) return;
        const auto gap = surface_gap(ctx.surfaces, cut, p);
        if (!gap) return;
        // A vertex that did not come from the mesh gets twice the room. With tol = 0.01, a gap of
        // 0.015 is accepted for it but refused for a mesh vertex.
        const double limit = vertex.origin.is_mesh() ? ctx.tol : 2.0 * ctx.tol;
        if (*gap <= limit) add_unique(list, cut);
        return;
    }
    if (!vertex.origin.is_mesh()) return;
    const std::uint8_t other = key.operand == 0 ? 1 : 0;
    const TriangleGrid* grid = ctx.grids[other];
    if (grid == nullptr) return;
    // Only the cell holding p is searched, so a near triangle is found only if the grid lists it
    // in that cell.
    const std::span<const std::uint32_t> cell = grid->cells.at(cell_of(p, grid->cell));
    if (cell.empty()) return;
    std::vector<std::uint32_t> faces;
    for (std::uint32_t t : cell) {
        if (t >= grid->triangles.size()) throw InternalFault("triangle grid: index out of range");
        const Triangle& tri = grid->triangles[t];
        if (point_triangle_distance(p, tri[0], tri[1], tri[2]).distance <= ctx.tol)
            faces.push_back(grid->faces[t]);
    }
    // Several triangles of one face may be near. Sorting and removing repeats tests each face once
    // and appends in face order, whatever the order in the cell.
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    // Being within tol of a triangle only makes a face a candidate; its exact surface must then
    // pass within a far tighter limit, 1e-6 for a tol of 0.01.
    const double r = 1e-4 * ctx.tol;
    for (std::uint32_t g : faces) {
        const FaceRef ref{other, g};
        if (contains(list, ref)) continue;
        const auto gap = surface_gap(ctx.surfaces, ref, p);
        if (gap && *gap <= r) list.push_back(ref);
    }
}

// Where a vertex lies on a grid's face, all faces listed for that grid are added together. Only
// ids already in the map are visited.
void attach_shared_surface_faces(VertexFaces& vertex_faces, const WeldedPoints& points,
                                 std::span<const FaceGrid> grids, double tol) {
    if (grids.empty()) return;
    for (std::uint64_t id : sorted_ids(vertex_faces)) {
        if (id >= points.points.size()) throw InternalFault("boolean: vertex id beyond the pool");
        std::vector<FaceRef>& list = vertex_faces[id];
        const Vec3& p = points.points[id];
        for (const FaceGrid& grid : grids) {
            // Skips the costly location when it could add nothing, which includes a grid with no
            // ids.
            if (std::all_of(grid.ids.begin(), grid.ids.end(),
                            [&](const FaceRef& f) { return contains(list, f); }))
                continue;
            const auto hit = locate_on_face(grid, p);
            // The grid's own deviation widens the small margin. The negated comparison treats a
            // NaN distance as a miss.
            if (!hit || !(distance(hit->point, p) <= 0.001 * tol + grid.deviation)) continue;
            for (const FaceRef& f : grid.ids) add_unique(list, f);
        }
    }
}

// Finds vertices that are mesh corners of both operands and whose listed faces are all in
// whole_faces. An empty list qualifies as well, and with whole_faces empty it is the only kind
// that does. The result is in ascending order, which touches_run_along_edge needs for its binary
// search.
std::vector<std::uint64_t> whole_face_touches(const std::array<IdSet, 2>& mesh_corner_sets,
                                              const VertexFaces& vertex_faces,
                                              const FaceRefSet& whole_faces) {
    std::vector<std::uint64_t> touches;
    if (mesh_corner_sets[1].empty()) return touches;
    std::vector<std::uint64_t> shared;
    for (std::uint64_t id : mesh_corner_sets[0]) {
        if (mesh_corner_sets[1].contains(id)) shared.push_back(id);
    }
    std::sort(shared.begin(), shared.end());
    for (std::uint64_t id : shared) {
        auto it = vertex_faces.find(id);
        if (it == vertex_faces.end()) throw InternalFault("no entry found for key");
        const std::vector<FaceRef>& list = it->second;
        if (list.empty() ||
            (!whole_faces.empty() && std::all_of(list.begin(), list.end(), [&](const FaceRef& f) {
                return whole_faces.contains(f);
            })))
            touches.push_back(id);
    }
    return touches;
}

// Looks for two touching ids next to each other in a loop, including the closing pair of last and
// first. The touches must be sorted.
bool touches_run_along_edge(std::span<const std::uint64_t> touches, const PieceLoops& loops) {
    if (touches.size() < 2) return false;
    const auto touching = [&](std::uint64_t id) {
        return std::binary_search(touches.begin(), touches.end(), id);
    };
    for (const auto& [key, group] : loops) {
        for (const IdLoop& loop : group) {
            for (std::size_t i = 0; i < loop.size(); ++i) {
                if (touching(loop[i]) && touching(loop[(i + 1) % loop.size()])) return true;
            }
        }
    }
    return false;
}

// Copies the lists of vertices on both operands and extends them with adjacent faces whose box and
// surface are within tol of the point. Vertices on one operand get no entry, and the input map
// stays unchanged.
VertexFaces collect_crossing_faces(const VertexFaces& vertex_faces, const WeldedPoints& points,
                                   const std::array<FaceAdjacency, 2>& adjacency,
                                   FaceBoxMemo& boxes, const OperandSurfaces& surfaces,
                                   double tol) {
    VertexFaces crossing;
    for (std::uint64_t id : sorted_ids(vertex_faces)) {
        const std::vector<FaceRef>& list = vertex_faces.at(id);
        const bool has0 =
            std::any_of(list.begin(), list.end(), [](const FaceRef& f) { return f.operand == 0; });
        const bool has1 =
            std::any_of(list.begin(), list.end(), [](const FaceRef& f) { return f.operand == 1; });
        if (!has0 || !has1) continue;
        if (id >= points.points.size()) throw InternalFault("boolean: vertex id beyond the pool");
        const Vec3& p = points.points[id];
        std::vector<FaceRef> ext = list;
        // The walk is over list, not ext, so neighbours are taken one step out and an added face
        // does not bring in its own neighbours.
        for (const FaceRef& f : list) {
            if (f.operand > 1 || f.face >= adjacency[f.operand].size())
                throw InternalFault("boolean: face beyond the adjacency table");
            for (std::uint64_t g : adjacency[f.operand][f.face]) {
                const FaceRef ref{f.operand, static_cast<std::uint32_t>(g)};
                if (contains(ext, ref)) continue;
                const auto& box = boxes.get(ref);
                if (!box || !in_widened_box(*box, p, tol)) continue;
                const auto gap = surface_gap(surfaces, ref, p);
                if (gap && *gap <= tol) ext.push_back(ref);
            }
        }
        crossing.emplace(id, std::move(ext));
    }
    return crossing;
}

}  // namespace quillmont::anvilcrest::boolean
