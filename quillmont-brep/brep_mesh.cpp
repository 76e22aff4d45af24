#include "quillmont-brep/brep_mesh.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "quillmont-brep/brep_orientation.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/sampling.hpp"

namespace quillmont {

std::optional<std::pair<double, double>> face_v_range(const TrimmedBrep& body,
                                                      const BrepFace& face) {
    const Surface* s = brep_surface(body, face.surface);
    if (!s) return std::nullopt;
    if (!std::holds_alternative<Surface::Cylinder>(s->kind) &&
        !std::holds_alternative<Surface::Cone>(s->kind))
        return std::nullopt;
    double lo = std::numeric_limits<double>::max(), hi = -lo;
    for (const std::uint64_t li : face.loops) {
        const BrepLoop* loop = brep_loop(body, li);
        if (!loop) continue;
        for (const std::uint64_t ti : loop->trims) {
            const BrepTrim* trim = brep_trim(body, ti);
            if (!trim) continue;
            const Curve* pc = brep_pcurve(body, trim->pcurve);
            if (!pc) continue;
            for (const Vec3& p : curve_polyline(*pc, trim->t0, trim->t1)) {
                if (p.y < lo) lo = p.y;
                if (p.y > hi) hi = p.y;
            }
        }
    }
    if (std::isfinite(lo) && std::isfinite(hi) && hi > lo) return std::pair{lo, hi};
    return std::nullopt;
}

std::unique_ptr<FaceJobSet> prepare_face_jobs(const TrimmedBrep& body) {
    auto set = std::make_unique<FaceJobSet>();
    set->jobs = make_trim_jobs(body, set->memo);
    set->views.reserve(set->jobs.size());
    set->faces.reserve(set->jobs.size());
    for (const TrimJobFace& jf : set->jobs) {
        const BrepFace& record = body.faces[jf.face];
        const Surface* surface = brep_surface(body, jf.surface_index);
        if (!surface) continue;
        set->views.push_back(std::make_unique<FaceSurfaceView>(
            *surface, face_v_range(body, record), body.curves_complete != 0));
        set->faces.push_back(mesh_face_of(jf, *set->views.back(), record.reversed));
        set->face_indices.push_back(jf.face);
        set->surface_indices.push_back(jf.surface_index);
    }
    return set;
}

bool brep_is_closed_body(const std::vector<BrepTrim>& trims) {
    std::unordered_map<std::uint64_t, std::uint64_t> uses;
    for (const BrepTrim& t : trims) {
        if (t.edge) ++uses[*t.edge];
    }
    if (uses.empty()) return false;
    for (const auto& [k, n] : uses) {
        if (n != 2) return false;
    }
    return true;
}

namespace brep_mesh_detail {

struct Meshed {
    FaceMeshResult result;
    std::vector<std::uint64_t> face_indices;
};

Meshed run(const TrimmedBrep& body, double tolerance, double max_edge, std::uint8_t simple,
           std::uint8_t filler_mode, const FaceMeshOptions& options) {
    const auto set = prepare_face_jobs(body);
    Meshed out;
    // A limit that is not a finite length limits nothing.
    if (!std::isfinite(max_edge)) max_edge = 0.0;
    out.result = face_mesher(set->faces, tolerance, max_edge, simple, filler_mode, options);
    out.face_indices = set->face_indices;
    for (FaceMeshDiagnostic& d : out.result.diagnostics) d.face = set->face_indices.at(d.face);
    orient_closed_brep_faces(body, out.result.mesh, out.result.face_triangles, out.face_indices);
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

BrepMesh mesh_trimmed_brep_with(const TrimmedBrep& body, double tolerance, double max_size,
                                std::uint8_t simple, std::uint8_t filler_mode) {
    using namespace brep_mesh_detail;
    Meshed m = run(body, tolerance, max_size, simple, filler_mode, {});
    turn_inside_out(body, m);
    BrepMesh out;
    out.face_triangle_counts = counts_per_face(body, m);
    out.mesh = std::move(m.result.mesh);
    out.refused_pieces = m.result.degenerate_pieces;
    out.diagnostics = std::move(m.result.diagnostics);
    return out;
}

BrepFacesMesh mesh_trimmed_brep_faces(const TrimmedBrep& body, double tolerance, double max_size,
                                      std::uint8_t simple, std::uint8_t filler_mode) {
    using namespace brep_mesh_detail;
    Meshed m = run(body, tolerance, max_size, simple, filler_mode, {});
    turn_inside_out(body, m);
    BrepFacesMesh out;
    out.face_triangle_counts = counts_per_face(body, m);
    for (const auto& [key, points] : m.result.edge_locks) {
        double longest = 0.0;
        for (std::size_t i = 1; i < points.size(); ++i) {
            const double d = length(points[i] - points[i - 1]);
            if (d > longest) longest = d;
        }
        out.edge_polylines.push_back(
            simplify_polyline(points, points.size() < 2 ? 0.0 : longest * 1e-7));
        out.edge_keys.push_back(key);
    }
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
    FaceMeshOptions options{1, max_size, &out.fem_table};
    Meshed m = run(body, tolerance, 0.0, 0, 3, options);
    turn_inside_out(body, m);
    out.face_triangle_counts = counts_per_face(body, m);
    out.mesh = std::move(m.result.mesh);
    out.diagnostics = std::move(m.result.diagnostics);
    return out;
}

BrepMesh mesh_brep_default_filler(const TrimmedBrep& body, double tolerance, double max_size) {
    return mesh_trimmed_brep_with(body, tolerance, max_size, 0, 3);
}

BrepMesh mesh_brep_filler3(const TrimmedBrep& body, double tolerance, double max_size,
                           std::uint8_t simple) {
    return mesh_trimmed_brep_with(body, tolerance, max_size, simple, 3);
}

BrepFacesMesh mesh_brep_faces_filler3(const TrimmedBrep& body, double tolerance, double max_size,
                                      std::uint8_t simple) {
    return mesh_trimmed_brep_faces(body, tolerance, max_size, simple, 3);
}

}  // namespace quillmont
