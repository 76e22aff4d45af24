#include "quillmont-brep/faces/face_mesher.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-brep/faces/face_estimate.hpp"
#include "quillmont-brep/faces/face_mesher_stages.hpp"
#include "quillmont-brep/faces/point_bits_index.hpp"
#include "quillmont-brep/faces/side_split.hpp"
#include "quillmont-brep/faces/slits.hpp"
#include "quillmont-brep/fill/constrained_filler.hpp"
#include "quillmont-brep/fill/filler_handoff.hpp"
#include "quillmont-brep/fill/filler_texture.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont-brep/fill/normal_agreement.hpp"
#include "quillmont-brep/fill/pole_repair.hpp"
#include "quillmont-brep/fill/triangulate_rings.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont-platform/memory.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace face_mesher_detail {

// The count in groups of three digits, as the mesher's texts write their caps (500,000).
std::string digit_groups(std::uint64_t n) {
    std::string s = fmt::format("{}", n);
    for (std::size_t k = s.size(); k > 3; k -= 3) s.insert(k - 3, 1, ',');
    return s;
}

bool point_bits_less(const PointBits& a, const PointBits& b) {
    return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
}

}  // namespace face_mesher_detail

std::uint64_t face_mesh_budget(std::uint64_t faces) {
    const std::uint64_t per =
        faces > std::numeric_limits<std::uint64_t>::max() / kFaceMeshBudgetPerFace
            ? std::numeric_limits<std::uint64_t>::max()
            : faces * kFaceMeshBudgetPerFace;
    return std::max(per, kFaceMeshBudgetFloor);
}

std::size_t mesh_bytes(const Mesh& m) {
    return m.positions.size() * sizeof(Vec3) + m.normals.size() * sizeof(Vec3) +
           m.uvs.size() * sizeof(Point2) + m.colors.size() * sizeof(Rgba) +
           m.indices.size() * sizeof(std::uint32_t);
}

namespace {

// Free heap pages are handed back for a body of kReleaseFrom or more, and during its join after
// every kReleaseStep freed: the joined lists fill fresh pages as fast as the parts free theirs,
// so that what is freed and not yet handed back adds to the join's peak. In a process that has
// held larger documents before, freed blocks lie among free pages already handed back and do
// not go to the top of the heap: what a body frees stays resident until handed back.
constexpr std::size_t kReleaseFrom = std::size_t{1} << 16;
constexpr std::size_t kReleaseStep = std::size_t{1} << 17;

}  // namespace

bool hands_heap_back(std::size_t bytes) {
    return bytes >= kReleaseFrom;
}

Mesh join_meshes(std::vector<Mesh>& parts) {
    // The joined lists are reserved whole and filled part by part, each part freed as copied:
    // room not yet written takes no pages. The parts lie scattered among the blocks that the
    // meshing freed, so their pages stay resident once free unless handed back; for a body of
    // some size that is done before the copy and after every eighth of a megabyte freed, else
    // the joined lists would come on top of them.
    std::size_t vertices = 0, normals = 0, uvs = 0, colour_room = 0, indices = 0, bytes = 0;
    bool coloured = false;
    for (const Mesh& m : parts) {
        mesh_check_vertex_room(vertices, m.positions.size());
        vertices += m.positions.size();
        normals += m.normals.size();
        uvs += m.uvs.size();
        colour_room += std::max(m.positions.size(), m.colors.size());
        indices += m.indices.size();
        coloured = coloured || !m.colors.empty();
        bytes += mesh_bytes(m);
    }
    Mesh out;
    out.positions.reserve(vertices);
    out.normals.reserve(normals);
    out.uvs.reserve(uvs);
    if (coloured) out.colors.reserve(colour_room);
    out.indices.reserve(indices);
    const bool release = hands_heap_back(bytes);
    if (release) platform::release_free_heap();
    std::size_t freed = 0;
    for (Mesh& m : parts) {
        mesh_append(out, m);
        freed += mesh_bytes(m);
        m = Mesh{};
        if (release && freed >= kReleaseStep) {
            platform::release_free_heap();
            freed = 0;
        }
    }
    return out;
}

namespace face_mesher_detail {

// The face's ring points that no corner of its triangles (from triangle `first` on) comes
// within reach of: a part of the face that the pieces' meshes left out.
std::size_t ring_points_unmeshed(const FacePiece& rings, const Mesh& body, std::size_t first,
                                 double reach) {
    if (!(reach > 0.0) || !std::isfinite(reach)) return 0;
    // Ring points are mostly triangle corners bit for bit; only the rest are looked up by
    // distance, and the corner grid is built only when some are left.
    PointBitsIndex ring(rings.outer_points.size());
    const auto add = [&ring](const Vec3& p) {
        bool fresh = false;
        ring.insert(point_bits(p), fresh);
    };
    for (const Vec3& p : rings.outer_points) add(p);
    for (const auto& hole : rings.hole_points) {
        for (const Vec3& p : hole) add(p);
    }
    std::vector<std::uint8_t> met(ring.size(), 0);  // by a triangle corner
    std::size_t open = ring.size();
    for (std::size_t i = 3 * first; i < body.indices.size() && open != 0; ++i) {
        const std::uint32_t id = ring.find(point_bits(body.positions.at(body.indices[i])));
        if (id != PointBitsIndex::kNone && !met[id]) {
            met[id] = 1;
            --open;
        }
    }
    if (open == 0) return 0;
    std::vector<Vec3> corner_points;
    corner_points.reserve(body.indices.size() - std::min(body.indices.size(), 3 * first));
    for (std::size_t i = 3 * first; i < body.indices.size(); ++i)
        corner_points.push_back(body.positions.at(body.indices[i]));
    const PointCellGrid corners(reach, corner_points);
    const auto reached = [&](const Vec3& p) {
        const CellKey c = corners.key_of(p);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const std::uint32_t cell =
                        corners.find({cell_step(c.x, dx), cell_step(c.y, dy), cell_step(c.z, dz)});
                    if (cell == PointCellGrid::kNone) continue;
                    for (const Vec3& q : corners.points(cell)) {
                        if (length(q - p) <= reach) return true;
                    }
                }
            }
        }
        return false;
    };
    const auto lost = [&](const Vec3& p) {
        return met[ring.find(point_bits(p))] || reached(p) ? 0 : 1;
    };
    std::size_t n = 0;
    for (const Vec3& p : rings.outer_points) n += lost(p);
    for (const auto& hole : rings.hole_points) {
        for (const Vec3& p : hole) n += lost(p);
    }
    return n;
}

}  // namespace face_mesher_detail

namespace face_mesher_detail {
namespace {

// What a face's pieces add up to: the pieces the cut at slits left empty and those refused as
// degenerate, their area over the domain's, and the caps their routes met.
struct FaceTally {
    std::uint64_t dropped = 0;
    std::uint64_t refused = 0;
    double face_area = 0.0;
    std::uint64_t capped_nodes = 0;
    bool capped_stations = false;
};

// The state that the stages of one face_mesher call share, in the order they fill it.
struct BodyMeshing {
    const std::vector<MeshFace>& faces;
    double tolerance;
    bool filler_only;
    std::uint8_t filler_mode;
    const FaceMeshOptions& options;
    FaceMeshResult result;
    std::size_t nf;
    StraightSegments straight;
    PointEdgeKeys keys;
    double size;
    double w;
    double filler_tol;
    double edge;
    std::uint64_t budget;
    bool exporting;
    std::vector<std::optional<FacePiece>> rings;
    std::vector<std::uint8_t> trimmed;
    // The station grid node cap of the face being meshed.
    std::uint64_t node_cap = kGridNodeCap;
    double node_cap_span = 0.0;  // the face's span in tolerances, which set node_cap
    std::vector<WeldedPoints> welded;
    std::vector<std::pair<Vec3, std::uint64_t>> log;
    // Ring points that two or more faces hold: the points a piece weld must not lose. Held
    // through all the faces' meshing, so as one sorted list rather than a node per point.
    std::vector<PointBits> shared_ring_points;
    // Each face keeps its own mesh until the body's can be built once at its size: growing the
    // body face by face holds old and new lists at once and touches about three times its size
    // in fresh pages.
    std::vector<Mesh> face_meshes;
    std::uint64_t triangles = 0;
    std::size_t meshed_bytes = 0;
    bool budget_reported = false;

    BodyMeshing(const std::vector<MeshFace>& faces_, const FaceMeshRequest& request,
                const FaceMeshOptions& options_)
        : faces(faces_),
          tolerance(request.tolerance),
          filler_only(request.filler_only),
          filler_mode(request.textured ? 0 : kFillerModeNoTexture),
          options(options_),
          nf(faces_.size()) {
        size = options.size;
        w = 0.11 * tolerance;
        filler_tol = std::max(tolerance, 1e-9);
        edge = request.max_edge;
        if (size > 0.0) {
            const double s = size * 0.7071067811865476;
            edge = request.max_edge > 0.0 ? std::min(request.max_edge, s) : s;
        }
        budget = face_mesh_budget(nf);
        exporting = options.export_map != nullptr;
    }

    void read_loops();
    std::size_t ring_bytes() const;
    void hand_loops_back(bool hand_back);
    void weld_rings(bool hand_back);
    void gather_shared_ring_points();
    void mesh_face(std::size_t f);
    void finish_body();

private:
    void face_done(std::size_t f) const {
        if (options.release_face) options.release_face(f);
    }
    bool face_named(std::size_t f) const {
        return std::any_of(result.diagnostics.begin(), result.diagnostics.end(),
                           [&](const FaceMeshDiagnostic& d) { return d.face == f; });
    }
    PieceMesh route_piece(std::size_t f, const FacePiece& piece, bool traced,
                          std::uint64_t& capped_nodes, bool& capped_stations) const;
    void finish_face_piece(std::size_t f, const FacePiece& piece, PieceMesh& pm, Mesh& face_mesh,
                           bool& first_piece);
    bool passed_over(std::size_t f, bool traced);
    bool too_large_for_tolerance(std::size_t f, bool traced);
    void mesh_pieces(std::size_t f, const std::vector<FacePiece>& pieces, bool traced,
                     FaceTally& tally, Mesh& face_mesh);
    void tell_face_outcome(std::size_t f, std::size_t made, std::size_t pieces,
                           const FaceTally& tally, const Mesh& face_mesh);
    void keep_face_mesh(Mesh& face_mesh);
};

// Every face's loops read into rings, the faces' diagnostics kept.
void BodyMeshing::read_loops() {
    const LoopReadingState state{&result.edge_locks, &straight, &keys};
    rings.resize(nf);
    trimmed.assign(nf, 0);
    for (std::size_t f = 0; f < nf; ++f) {
        set_meshing_face(f);
        trimmed[f] = std::any_of(faces[f].loops.begin(), faces[f].loops.end(),
                                 [](const MeshLoop& l) { return !l.trims.empty(); });
        if (!faces[f].surface) continue;
        auto read = read_face_loops(faces[f], *faces[f].surface, tolerance, state, size);
        if (!read) {
            result.diagnostics.push_back({f, read.error()});
            continue;
        }
        if (!*read) continue;
        FaceRings& fr = **read;
        for (std::string& d : fr.diagnostics) result.diagnostics.push_back({f, std::move(d)});
        rings[f] = FacePiece{std::move(fr.outer_uv), std::move(fr.outer_world),
                             std::move(fr.holes_uv), std::move(fr.holes_world)};
        // Every face's rings are held until the welds, which the reading's room to spare would
        // only add to.
        FacePiece& held = *rings[f];
        held.outer.shrink_to_fit();
        held.outer_points.shrink_to_fit();
        for (auto& h : held.holes) h.shrink_to_fit();
        for (auto& h : held.hole_points) h.shrink_to_fit();
    }
    set_meshing_face(std::nullopt);
}

std::size_t BodyMeshing::ring_bytes() const {
    std::size_t bytes = 0;
    for (const auto& r : rings) {
        if (!r) continue;
        bytes += r->outer_points.size() * (sizeof(Vec3) + sizeof(Point2));
        for (const auto& h : r->hole_points) bytes += h.size() * (sizeof(Vec3) + sizeof(Point2));
    }
    return bytes;
}

// The faces' loops are not read from here on: the caller takes back the trims and the edge
// locks.
void BodyMeshing::hand_loops_back(bool hand_back) {
    if (options.release_trims) options.release_trims();
    if (options.take_edge_locks) {
        options.take_edge_locks(std::move(result.edge_locks));
        result.edge_locks.clear();
    }
    // The trim jobs and their samples went just now, in blocks among the rings; the ring
    // preparation's grid and cells would come on top of their pages. The rings were read among
    // those blocks and would keep many of their pages resident: copied into the freed blocks
    // first, they leave their old places free with the trims' and more whole pages go back.
    if (hand_back) {
        for (auto& r : rings) {
            if (r) *r = FacePiece{r->outer, r->outer_points, r->holes, r->hole_points};
        }
        platform::release_free_heap();
    }
}

void BodyMeshing::weld_rings(bool hand_back) {
    welded.resize(nf);
    prepare_rings(rings, faces, w, straight, keys, welded, exporting ? &log : nullptr, hand_back);
    // Only the loop reading and the ring preparation read these; the keys go on to the export.
    StraightSegments().swap(straight);
    if (!exporting) keys = PointEdgeKeys();
    // So do the grid, the cells and the keys, where the table of the shared ring points would
    // not fit.
    if (hand_back) platform::release_free_heap();
}

void BodyMeshing::gather_shared_ring_points() {
    // Each distinct ring point once, where the rings hold it (they stay put here), with the
    // first face that holds it.
    struct FirstFace {
        const Vec3* point;
        std::size_t face;  // kShared once a second face holds it
    };
    constexpr std::size_t kShared = std::numeric_limits<std::size_t>::max();
    std::size_t count = 0;
    for_each_ring_point(rings, [&](Vec3&) { ++count; });
    std::vector<FirstFace> first_face;
    first_face.reserve(count);
    detail::IdTable table(count);
    const FaceKeyHash hash;
    std::size_t shared = 0;
    for (std::size_t f = 0; f < nf; ++f) {
        if (!rings[f]) continue;
        const auto note = [&](const Vec3& p) {
            const PointBits bits = point_bits(p);
            const std::uint64_t h = hash(bits);
            const std::uint32_t id = table.find(
                h, [&](std::uint32_t i) { return point_bits(*first_face[i].point) == bits; });
            if (id == detail::IdTable::kNone) {
                table.insert(h, first_face.size());
                first_face.push_back({&p, f});
            } else if (first_face[id].face != f && first_face[id].face != kShared) {
                first_face[id].face = kShared;
                ++shared;
            }
        };
        for (const Vec3& p : rings[f]->outer_points) note(p);
        for (const auto& h : rings[f]->hole_points) {
            for (const Vec3& p : h) note(p);
        }
    }
    shared_ring_points.reserve(shared);
    for (const FirstFace& e : first_face) {
        if (e.face == kShared) shared_ring_points.push_back(point_bits(*e.point));
    }
    std::sort(shared_ring_points.begin(), shared_ring_points.end(), point_bits_less);
}

// A piece on its route: the filler for a flat piece or when every piece goes there, else the
// station grid where the surface wants one, the constrained filler when the grid gives nothing
// or the surface is not grid-meshable.
PieceMesh BodyMeshing::route_piece(std::size_t f, const FacePiece& piece, bool traced,
                                   std::uint64_t& capped_nodes, bool& capped_stations) const {
    const FaceSurface& surface = *faces[f].surface;
    std::vector<std::vector<Point2>> uv_rings{piece.outer};
    std::vector<FillerRing> holes;
    for (std::size_t h = 0; h < hole_pairs(piece); ++h) {
        uv_rings.push_back(piece.holes[h]);
        holes.push_back({piece.holes[h], piece.hole_points[h]});
    }
    const bool flat = face_normals_agree(surface, uv_rings, 0.9993);
    const FillerRing outer{piece.outer, piece.outer_points};
    PieceMesh pm;
    if (filler_only || flat) {
        pm = filler_handoff(surface, outer, holes, filler_tol, flat, false, filler_mode, size,
                            node_cap);
        if (traced)
            meshdbg_write(fmt::format(
                "[meshdbg face {}] route: {} filler, {} vertices {} triangles", f,
                flat ? "flat" : "simple", pm.mesh.positions.size(), pm.mesh.indices.size() / 3));
    } else if (surface.wants_grid()) {
        GridRouteResult g = grid_route(surface, piece, tolerance, edge, filler_mode, node_cap);
        capped_nodes = std::max(capped_nodes, g.capped_grid_nodes);
        capped_stations = capped_stations || g.capped_stations;
        if (!g.piece.mesh.indices.empty()) {
            pm = std::move(g.piece);
            if (traced)
                meshdbg_write(fmt::format(
                    "[meshdbg face {}] route: grid, {} x {} stations, {} vertices {} "
                    "triangles, covered {:.4f} of the trim's parametric area, {:.4f} of "
                    "its box",
                    f, g.nu, g.nv, pm.mesh.positions.size(), pm.mesh.indices.size() / 3,
                    g.covered_trim, g.covered_box));
        } else {
            pm = filler_handoff(surface, outer, holes, filler_tol, false, true, filler_mode, size,
                                node_cap);
            if (traced)
                meshdbg_write(
                    fmt::format("[meshdbg face {}] route: grid came back empty, simple filler: {} "
                                "vertices {} triangles",
                                f, pm.mesh.positions.size(), pm.mesh.indices.size() / 3));
        }
    } else {
        pm = filler_handoff(surface, outer, holes, filler_tol, false, true, filler_mode, size,
                            node_cap);
        if (traced)
            meshdbg_write(
                fmt::format("[meshdbg face {}] route: constrained filler (not grid-meshable), {} "
                            "vertices {} triangles",
                            f, pm.mesh.positions.size(), pm.mesh.indices.size() / 3));
    }
    capped_nodes = std::max(capped_nodes, pm.capped_grid_nodes);
    capped_stations = capped_stations || pm.capped_stations;
    return pm;
}

// A routed piece split at long sides, finished with the shared ring points it holds kept, and
// added to the face's mesh.
void BodyMeshing::finish_face_piece(std::size_t f, const FacePiece& piece, PieceMesh& pm,
                                    Mesh& face_mesh, bool& first_piece) {
    if (size > 0.0) split_long_piece_sides(*faces[f].surface, pm, size);
    // The (u, v) of the points serve the side splits alone; the weld renumbers them.
    std::vector<Point2>().swap(pm.params);
    WeldedPoints ring_points;
    const auto hold = [&](const Vec3& p) {
        const PointBits b = point_bits(p);
        if (std::binary_search(shared_ring_points.begin(), shared_ring_points.end(), b,
                               point_bits_less))
            ring_points.insert(b);
    };
    for (const Vec3& p : piece.outer_points) hold(p);
    for (const auto& h : piece.hole_points) {
        for (const Vec3& p : h) hold(p);
    }
    finish_piece(pm.mesh, faces[f].reversed != 0, &ring_points);
    if (pm.textured) result.textured = true;
    if (first_piece)
        face_mesh = std::move(pm.mesh);
    else
        mesh_append(face_mesh, pm.mesh);
    first_piece = false;
}

// What a meshed face tells: the caps it met, ring points its triangles do not reach, and why it
// gave no triangles.
void BodyMeshing::tell_face_outcome(std::size_t f, std::size_t made, std::size_t pieces,
                                    const FaceTally& tally, const Mesh& face_mesh) {
    const std::uint64_t refused = tally.refused, dropped = tally.dropped;
    const double face_area = tally.face_area;
    const std::uint64_t capped_nodes = tally.capped_nodes;
    const bool capped_stations = tally.capped_stations;
    if (capped_nodes != 0) {
        result.diagnostics.push_back(
            {f, node_cap < kGridNodeCap
                    ? fmt::format("station grid of {} nodes thinned to about {} (the node cap "
                                  "of a face that spans {:.3g} tolerances: its surface runs far "
                                  "off its boundary)",
                                  capped_nodes, digit_groups(node_cap), node_cap_span)
                    : fmt::format("station grid of {} nodes thinned to about {} (the grid node "
                                  "cap)",
                                  capped_nodes, digit_groups(kGridNodeCap))});
    }
    if (capped_stations) {
        // One line per face, also when its loop reading met the same caps.
        const std::string cause = kStationCapsCause;
        const bool told = std::any_of(
            result.diagnostics.begin(), result.diagnostics.end(),
            [&](const FaceMeshDiagnostic& d) { return d.face == f && d.cause == cause; });
        if (!told) result.diagnostics.push_back({f, cause});
    }
    if (made != 0 && refused == 0 && dropped == 0) {
        // Rings that cross or fold within the tolerance can leave the filler's parity a
        // region short; the triangles then end before the face's boundary does.
        std::size_t ring_points = rings[f]->outer_points.size();
        for (const auto& h : rings[f]->hole_points) ring_points += h.size();
        if (const std::size_t lost = ring_points_unmeshed(*rings[f], face_mesh, 0, tolerance);
            lost != 0) {
            result.diagnostics.push_back(
                {f, fmt::format("{} of the face's {} ring points lie farther than the "
                                "tolerance from every triangle: part of the face is not "
                                "meshed",
                                lost, ring_points)});
        }
    }
    if (made == 0 && face_area > 0.0 && refused < pieces) {
        result.diagnostics.push_back({f, "no route gave triangles for the face's rings"});
    } else if (made == 0 && refused != 0 && refused == pieces) {
        result.diagnostics.push_back(
            {f, fmt::format("every piece ({}) was refused as degenerate: its rings enclose "
                            "no area in the parameters or in space",
                            refused)});
    }
    if (made == 0 && !face_named(f))
        result.diagnostics.push_back(
            {f, fmt::format("the face's rings gave {} piece(s) to mesh and no triangles", pieces)});
}

void BodyMeshing::keep_face_mesh(Mesh& face_mesh) {
    if (face_mesh == Mesh{}) return;
    // The welds and passes leave the lists with room to spare; held until the join, the room
    // of every face would add up.
    face_mesh.positions.shrink_to_fit();
    face_mesh.normals.shrink_to_fit();
    face_mesh.uvs.shrink_to_fit();
    face_mesh.colors.shrink_to_fit();
    face_mesh.indices.shrink_to_fit();
    face_meshes.push_back(std::move(face_mesh));
    // A face of some size leaves its working set (the filler's and the grid's lists) free
    // among the blocks still held, where the next faces' would not all fit; it is handed back
    // once the faces meshed since the last time make a body of some size.
    meshed_bytes += mesh_bytes(face_meshes.back());
    if (hands_heap_back(meshed_bytes)) {
        platform::release_free_heap();
        meshed_bytes = 0;
    }
}

// One face: cut into pieces, each piece routed and finished into the face's mesh, which is
// kept for the join.
// A face without rings is passed over; a trimmed one is told as a hole in the mesh.
bool BodyMeshing::passed_over(std::size_t f, bool traced) {
    if (!rings[f]) {
        if (traced)
            meshdbg_write(fmt::format("[meshdbg face {}] route: no rings -- nothing meshed", f));
        result.face_triangles.push_back(0);
        // Loops that give no ring leave a hole where the face should be.
        const bool named = face_named(f);
        if (trimmed[f] && faces[f].surface && !named)
            result.diagnostics.push_back({f, "the face's loops gave no rings: nothing meshed"});
        face_done(f);
        return true;
    }
    return false;
}

// A curved face far larger than the tolerance allows is told and passed over, and the station
// grids of the others are held to the face's node cap: meshed at the body's tolerance, a
// surface that runs far off its boundary would take the body's triangle budget, and the time
// for it, for one face.
bool BodyMeshing::too_large_for_tolerance(std::size_t f, bool traced) {
    node_cap = kGridNodeCap;
    const FaceSurface* surface = faces[f].surface;
    if (surface == nullptr || surface->is_plane() || !(tolerance > 0.0)) return false;
    const FacePiece& r = *rings[f];
    Vec3 lo{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
            std::numeric_limits<double>::max()};
    Vec3 hi = -lo;
    std::uint64_t points = 0;
    const auto add = [&](std::span<const Vec3> ring) {
        points += ring.size();
        for (const Vec3& p : ring) {
            if (!is_finite(p)) continue;
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    };
    add(r.outer_points);
    for (const auto& h : r.hole_points) add(h);
    const double span = lo.x <= hi.x ? std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) : 0.0;
    const double over = span / tolerance;
    double allowed = kFaceTrianglesPerSpan * over + 4.0 * static_cast<double>(points) +
                     static_cast<double>(kFaceTriangleFloor);
    if (edge > 0.0) allowed += 16.0 * (span / edge) * (span / edge);
    // Two triangles per grid node.
    if (allowed < 2.0 * static_cast<double>(kGridNodeCap)) {
        node_cap = static_cast<std::uint64_t>(allowed / 2.0);
        node_cap_span = over;
    }
    if (traced)
        meshdbg_write(fmt::format("[meshdbg face {}] size: spans {} ({} tolerances), node cap {}",
                                  f, fmt_debug(span), fmt_debug(over), node_cap));
    const double stored = options.stored_size;
    std::string cause;
    if (over > kCurvedSizeOverTolerance) {
        cause = fmt::format(
            "the face spans {:.3g}, more than {:g} times the tolerance {:.3g}: "
            "its boundary runs far off the body; not meshed",
            span, kCurvedSizeOverTolerance, tolerance);
    } else if (stored > 0.0 && span > kFaceSpanOverStoredSize * stored) {
        cause = fmt::format(
            "the face spans {:.3g}, more than {:g} times the body's box in the "
            "file ({:.3g}): its boundary runs far off the body; not meshed",
            span, kFaceSpanOverStoredSize, stored);
    } else {
        return false;
    }
    result.face_triangles.push_back(0);
    result.diagnostics.push_back({f, std::move(cause)});
    rings[f].reset();
    WeldedPoints().swap(welded[f]);
    face_done(f);
    return true;
}

// The pieces meshed in turn into the face's mesh, until the budget is met; a piece whose rings
// enclose no area is refused.
void BodyMeshing::mesh_pieces(std::size_t f, const std::vector<FacePiece>& pieces, bool traced,
                              FaceTally& tally, Mesh& face_mesh) {
    const FaceSurface& surface = *faces[f].surface;
    bool first_piece = true;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const FacePiece& piece = pieces[k];
        // A face cut into thousands of pieces (a ring over many periods) meets the budget
        // within itself; the faces after it are told by the check in mesh_face.
        if (triangles + face_mesh.indices.size() / 3 >= budget) {
            result.diagnostics.push_back(
                {f, fmt::format("triangle budget of {} reached within the face: {} of its {} "
                                "pieces are not meshed",
                                budget, pieces.size() - k, pieces.size())});
            break;
        }
        const auto [area_ratio, thick] = piece_ratios(surface, piece.outer);
        tally.face_area += area_ratio;
        if (traced) {
            meshdbg_write(
                fmt::format("[meshdbg face {}] piece: outer {} pts, {} holes, area / domain {} "
                            "(degenerate under {}), thick / long {} (degenerate under {})",
                            f, piece.outer.size(), piece.holes.size(), fmt_debug(area_ratio),
                            fmt_debug(1e-10), fmt_debug(thick), fmt_debug(1e-6)));
        }
        // Thin in the parameters is not thin in space on every surface: a nearly flat cone
        // spans its annulus within a v range of a few millionths.
        if (area_ratio < 1e-10 && thick < 1e-6 && !ring_encloses_area(piece.outer_points)) {
            if (traced)
                meshdbg_write(fmt::format("[meshdbg face {}] route: refused as degenerate", f));
            ++result.degenerate_pieces;
            ++tally.refused;
            continue;
        }
        PieceMesh pm = route_piece(f, piece, traced, tally.capped_nodes, tally.capped_stations);
        finish_face_piece(f, piece, pm, face_mesh, first_piece);
    }
}

// One face: cut into pieces, each piece routed and finished into the face's mesh, which is
// kept for the join.
void BodyMeshing::mesh_face(std::size_t f) {
    if (triangles >= budget) {
        result.face_triangles.push_back(0);
        // A silently short mesh would pass for a whole one.
        if (!budget_reported) {
            result.diagnostics.push_back(
                {f, fmt::format("triangle budget of {} reached: this face and the {} after "
                                "it are not meshed",
                                budget, nf - f - 1)});
            budget_reported = true;
        }
        face_done(f);
        return;
    }
    set_meshing_face(f);
    const bool traced = meshdbg_face_selected();
    if (passed_over(f, traced) || too_large_for_tolerance(f, traced)) return;
    FaceTally tally;
    const std::vector<FacePiece> pieces =
        face_pieces(*faces[f].surface, *rings[f], f, welded[f], tally.dropped);
    if (tally.dropped != 0) {
        result.diagnostics.push_back(
            {f, fmt::format("{} piece(s) left nothing after the cut at slits: every cut ring "
                            "turns against the outer ring",
                            tally.dropped)});
    }
    Mesh face_mesh;
    mesh_pieces(f, pieces, traced, tally, face_mesh);
    const std::size_t made = face_mesh.indices.size() / 3;
    triangles += made;
    result.face_triangles.push_back(static_cast<std::uint32_t>(made));
    tell_face_outcome(f, made, pieces.size(), tally, face_mesh);
    keep_face_mesh(face_mesh);
    rings[f].reset();
    WeldedPoints().swap(welded[f]);
    face_done(f);
}

// The faces' meshes joined into the body's, folds taken out at the poles, and the export map
// handed over.
void BodyMeshing::finish_body() {
    std::vector<std::optional<FacePiece>>().swap(rings);
    std::vector<WeldedPoints>().swap(welded);
    std::vector<PointBits>().swap(shared_ring_points);
    // `faces` is not read from here on.
    if (options.release_faces) options.release_faces();
    result.mesh = join_meshes(face_meshes);
    std::vector<Mesh>().swap(face_meshes);
    Mesh& body = result.mesh;
    const std::vector<std::uint32_t> before_poles = result.face_triangles;
    pole_mesh_pass(body, result.face_triangles);
    for (std::size_t f = 0; f < result.face_triangles.size(); ++f) {
        if (before_poles[f] != 0 && result.face_triangles[f] == 0)
            result.diagnostics.push_back(
                {f, fmt::format("all {} triangles of the face lay back to back in pairs and were "
                                "taken out as folds",
                                before_poles[f])});
    }
    // The pass may leave its triangles with room to spare; the body's mesh is kept as long as
    // its document.
    body.indices.shrink_to_fit();
    // The pass's working set and the room of the last parts joined go back before the
    // orientation pass, which works on top of the body's mesh.
    if (hands_heap_back(mesh_bytes(body))) platform::release_free_heap();

    if (exporting) {
        *options.export_map = std::move(keys);
        for (const auto& [p, k] : log) options.export_map->add(point_bits(p), k);
    }
}

}  // namespace
}  // namespace face_mesher_detail

FaceMeshResult face_mesher(const std::vector<MeshFace>& faces, const FaceMeshRequest& request,
                           const FaceMeshOptions& options) {
    using namespace face_mesher_detail;
    const double tolerance = request.tolerance;
    BodyMeshing m(faces, request, options);
    m.read_loops();
    const std::size_t ring_bytes = m.ring_bytes();
    // A tolerance far finer than the body's curves meshes into more triangles, and welds rings
    // whose steps cross more weld cells, than any call can hold: refused here, before the welds
    // and grids, with what it would take.
    if (const auto refused =
            refuse_fine_tolerance(m.rings, faces, tolerance, m.edge, m.w, m.budget)) {
        m.result.diagnostics.push_back({0, *refused});
        m.result.face_triangles.assign(m.nf, 0);
        return std::move(m.result);
    }
    const bool hand_back = hands_heap_back(ring_bytes);
    m.hand_loops_back(hand_back);
    m.weld_rings(hand_back);
    m.gather_shared_ring_points();
    if (options.rings_welded) options.rings_welded();
    for (std::size_t f = 0; f < m.nf; ++f) m.mesh_face(f);
    set_meshing_face(std::nullopt);
    m.finish_body();
    return std::move(m.result);
}

}  // namespace quillmont
