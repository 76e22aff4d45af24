#include "quillmont-brep/brep_mesh.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quillmont-brep/body_queries.hpp"
#include "quillmont-brep/brep_orientation.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont-platform/memory.hpp"

namespace quillmont {

std::unique_ptr<FaceJobSet> prepare_face_jobs(const TrimmedBrep& body) {
    auto set = std::make_unique<FaceJobSet>();
    set->size = brep_characteristic_size(body);
    set->jobs = make_trim_jobs(body, set->memo, set->size);
    set->views.reserve(set->jobs.size());
    set->faces.reserve(set->jobs.size());
    for (const TrimJobFace& jf : set->jobs) {
        const BrepFace& record = body.faces[jf.face];
        const Surface* surface = brep_surface(body, jf.surface_index);
        if (!surface) continue;
        set->views.push_back(std::make_unique<FaceSurfaceView>(*surface, face_v_range(body, record),
                                                               body.curves_complete != 0));
        set->faces.push_back(mesh_face_of(jf, *set->views.back(), record.reversed));
        set->face_indices.push_back(jf.face);
        set->surface_indices.push_back(jf.surface_index);
    }
    return set;
}

namespace brep_mesh_detail {

std::optional<std::string> refusal_at_size(const TrimmedBrep& body, double size, double tolerance) {
    if (body.faces.empty()) return std::nullopt;
    // The edges are what is sampled at the tolerance, and their points are what a double must
    // tell apart: they give the gauge when there are any. A surface reaching far past its
    // trims (a pole a billion sizes away) costs the grid, which is bounded on its own.
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    bool pointed = false;
    bool finite = true;
    for (const BrepTrim& t : body.trims) {
        const std::vector<Vec3>* points = brep_point_list(body, t.point_list);
        if (points == nullptr || points->empty()) continue;
        pointed = true;
        for (const Vec3& p : *points) {
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        }
    }
    if (pointed) {
        const double edges = std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
        if (!finite || !std::isfinite(edges))
            return std::string("the body is too large to mesh: its size is not a finite number");
        // The size is 0 when no extent is finite: the edges then stand for it alone.
        size = !(size > 0.0) || edges < size ? edges : size;
    }
    if (!std::isfinite(size) || !(size < 1e300))
        return std::string("the body is too large to mesh: its size is not a finite number");
    const bool curved = std::any_of(body.faces.begin(), body.faces.end(), [&](const BrepFace& f) {
        const Surface* s = brep_face_surface(body, f);
        return s != nullptr && !face_surface_is_plane(*s);
    });
    const double ratio = curved ? kCurvedSizeOverTolerance : kFlatSizeOverTolerance;
    if (!(size <= ratio * tolerance))
        return fmt::format(
            "the tolerance {} is too fine for a body of size {:.6g}: meshing asks "
            "for a tolerance of at least {:.3g} ({:g} of its size)",
            tolerance, size, size / ratio, 1.0 / ratio);
    return std::nullopt;
}

}  // namespace brep_mesh_detail

std::optional<std::string> brep_mesh_tolerance_refusal(const TrimmedBrep& body, double tolerance) {
    if (body.faces.empty()) return std::nullopt;
    return brep_mesh_detail::refusal_at_size(body, brep_characteristic_size(body), tolerance);
}

namespace brep_mesh_detail {

struct Meshed {
    FaceMeshResult result;
    std::vector<std::uint64_t> face_indices;
};

Meshed run(const TrimmedBrep& body, FaceMeshRequest request, const FaceMeshOptions& options) {
    auto set = prepare_face_jobs(body);
    Meshed out;
    // A limit that is not a finite length limits nothing.
    if (!std::isfinite(request.max_edge)) request.max_edge = 0.0;
    // The trim jobs and what they sampled go once the loops are read, before the rings are
    // welded; each face's surface view once that face is meshed; the rest of the set before
    // the faces' meshes are joined into the body's: the orientation pass reads the body and
    // its mesh only.
    FaceMeshOptions with_release = options;
    if (body.bounds) {
        const Vec3 e = body.bounds->max - body.bounds->min;
        const double stored = std::max({e.x, e.y, e.z});
        if (std::isfinite(stored) && stored > 0.0) with_release.stored_size = stored;
    }
    with_release.release_trims = [&] {
        for (MeshFace& face : set->faces) std::vector<MeshLoop>().swap(face.loops);
        std::vector<TrimJobFace>().swap(set->jobs);
        set->memo.clear();
    };
    with_release.release_face = [&](std::size_t f) {
        set->faces[f].surface = nullptr;
        set->views[f].reset();
    };
    with_release.release_faces = [&] {
        out.face_indices = std::move(set->face_indices);
        set.reset();
    };
    // A chord tolerance past the body's size asks for its coarsest mesh, which the size gives;
    // far past it, the welds would take every point for one.
    const double size = set->faces.empty() ? 0.0 : set->size;
    if (size > 0.0 && request.tolerance > size) request.tolerance = size;
    if (auto refused = refusal_at_size(body, size, request.tolerance);
        refused && !set->faces.empty()) {
        out.result.face_triangles.assign(set->faces.size(), 0);
        out.result.diagnostics.push_back({0, std::move(*refused)});
    } else {
        out.result = face_mesher(set->faces, request, with_release);
    }
    if (set) {
        out.face_indices = std::move(set->face_indices);
        set.reset();
    }
    for (FaceMeshDiagnostic& d : out.result.diagnostics) d.face = out.face_indices.at(d.face);
    orient_closed_brep_faces(body, out.result.mesh, out.result.face_triangles, out.face_indices);
    // The orientation's working set goes back before the document takes its copies.
    if (hands_heap_back(mesh_bytes(out.result.mesh))) platform::release_free_heap();
    return out;
}

// A closed body whose shells enclose a negative volume is inside out; a void's shell encloses
// a negative one.
void turn_inside_out(const TrimmedBrep& body, Meshed& m) {
    orient_closed_brep_shells(body, m.result.mesh, m.result.face_triangles, m.face_indices);
}

std::vector<std::uint32_t> counts_per_face(const TrimmedBrep& body, const Meshed& m) {
    std::vector<std::uint32_t> counts(body.faces.size(), 0);
    for (std::size_t i = 0; i < m.face_indices.size(); ++i)
        counts.at(m.face_indices[i]) = m.result.face_triangles.at(i);
    return counts;
}

}  // namespace brep_mesh_detail

BrepMesh mesh_trimmed_brep_with(const TrimmedBrep& body, const FaceMeshRequest& request) {
    using namespace brep_mesh_detail;
    Meshed m = run(body, request, {});
    turn_inside_out(body, m);
    BrepMesh out;
    out.face_triangle_counts = counts_per_face(body, m);
    out.mesh = std::move(m.result.mesh);
    out.refused_pieces = m.result.degenerate_pieces;
    out.diagnostics = std::move(m.result.diagnostics);
    return out;
}

std::vector<std::uint64_t> brep_faces_of_turned_shells(const TrimmedBrep& body, double tolerance) {
    using namespace brep_mesh_detail;
    std::vector<std::uint64_t> out;
    if (!brep_is_closed_body(body)) return out;
    Meshed m = run(body, {.tolerance = tolerance}, {});
    const std::vector<std::uint32_t> before = m.result.mesh.indices;
    orient_closed_brep_shells(body, m.result.mesh, m.result.face_triangles, m.face_indices);
    if (m.result.mesh.indices.size() != before.size()) return out;
    // A shell is turned whole: a face whose triangles changed winding was turned.
    std::uint64_t start = 0;
    for (std::size_t k = 0; k < m.result.face_triangles.size() && k < m.face_indices.size(); ++k) {
        const std::uint64_t end =
            std::min<std::uint64_t>(start + m.result.face_triangles[k], before.size() / 3);
        for (std::uint64_t t = start; t < end; ++t) {
            if (m.result.mesh.indices[3 * t + 1] != before[3 * t + 1]) {
                out.push_back(m.face_indices[k]);
                break;
            }
        }
        start = end;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

BrepFacesMesh mesh_trimmed_brep_faces(const TrimmedBrep& body, const FaceMeshRequest& request) {
    using namespace brep_mesh_detail;
    BrepFacesMesh out;
    // The locked edges give the body's edge lines; taken as soon as the loops are read, the
    // locks do not stay through the welds and the meshing. Made then, the lines lie among the
    // trims' blocks; once the rings are welded they move into one list (each line's end in
    // `ends`), so that they do not keep the pages of those blocks resident through the
    // meshing and the join, and are cut apart again at the end. A few lines stay as they are.
    std::vector<Vec3> lines;
    std::vector<std::size_t> ends;
    FaceMeshOptions options;
    options.take_edge_locks = [&](EdgeLocks locks) {
        out.edge_polylines.reserve(locks.size());
        out.edge_keys.reserve(locks.size());
        // The table's order follows its per-process seed: the lines go out by edge key, so a
        // body gives the same lines in the same order on every run.
        std::vector<std::pair<std::uint64_t, std::vector<Vec3>*>> by_key;
        by_key.reserve(locks.size());
        for (auto& [key, points] : locks) by_key.emplace_back(key, &points);
        std::sort(by_key.begin(), by_key.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [key, line] : by_key) {
            std::vector<Vec3>& points = *line;
            double longest = 0.0;
            for (std::size_t i = 1; i < points.size(); ++i) {
                const double d = length(points[i] - points[i - 1]);
                if (d > longest) longest = d;
            }
            out.edge_polylines.push_back(
                simplify_polyline(points, points.size() < 2 ? 0.0 : longest * 1e-7));
            out.edge_keys.push_back(key);
            std::vector<Vec3>().swap(points);
        }
    };
    options.rings_welded = [&] {
        std::size_t total = 0;
        for (const std::vector<Vec3>& line : out.edge_polylines) total += line.size();
        if (!hands_heap_back(total * sizeof(Vec3))) return;
        lines.reserve(total);
        ends.reserve(out.edge_polylines.size());
        for (const std::vector<Vec3>& line : out.edge_polylines) {
            lines.insert(lines.end(), line.begin(), line.end());
            ends.push_back(lines.size());
        }
        std::vector<std::vector<Vec3>>().swap(out.edge_polylines);
    };
    Meshed m = run(body, request, options);
    turn_inside_out(body, m);
    if (!ends.empty()) {
        out.edge_polylines.reserve(ends.size());
        for (std::size_t k = 0, from = 0; k < ends.size(); from = ends[k++])
            out.edge_polylines.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(from),
                                            lines.begin() + static_cast<std::ptrdiff_t>(ends[k]));
        std::vector<Vec3>().swap(lines);
        std::vector<std::size_t>().swap(ends);
    }
    out.face_triangle_counts = counts_per_face(body, m);
    out.mesh = std::move(m.result.mesh);
    out.refused_pieces = m.result.degenerate_pieces;
    out.diagnostics = std::move(m.result.diagnostics);
    return out;
}

tl::expected<BrepFemMesh, std::string> mesh_trimmed_brep_sized(const TrimmedBrep& body,
                                                               double tolerance, double max_size) {
    using namespace brep_mesh_detail;
    if (!(std::isfinite(max_size) && max_size >= 0.0))
        return tl::unexpected(
            fmt::format("max_size must be finite and >= 0, got {}", fmt_plain(max_size)));
    BrepFemMesh out;
    FaceMeshOptions options;
    options.size = max_size;
    options.export_map = &out.fem_table;
    Meshed m = run(body, {.tolerance = tolerance}, options);
    turn_inside_out(body, m);
    out.face_triangle_counts = counts_per_face(body, m);
    out.mesh = std::move(m.result.mesh);
    out.diagnostics = std::move(m.result.diagnostics);
    return out;
}

BrepMesh mesh_brep_default_filler(const TrimmedBrep& body, double tolerance, double max_size) {
    return mesh_trimmed_brep_with(body, {.tolerance = tolerance, .max_edge = max_size});
}

}  // namespace quillmont
