#include "quillmont-anvilcrest/section/solid_section.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>

#include "quillmont-anvilcrest/boolean/working_tolerance.hpp"
#include "quillmont-anvilcrest/section/chain_snapping.hpp"
#include "quillmont-anvilcrest/section/chain_tracing.hpp"
#include "quillmont-anvilcrest/section/face_pair_cull.hpp"
#include "quillmont-anvilcrest/section/section_curves.hpp"
#include "quillmont-platform/threads.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::anvilcrest {

namespace {

using FacePair = std::pair<std::uint32_t, std::uint32_t>;
using TrianglePairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

double root_diagonal(const MeshedSolid& m) {
    if (m.bvh.nodes.empty()) return 0.0;
    const BvhNode& root = m.bvh.nodes.front();
    if (root.min.x > root.max.x) return 0.0;
    return distance(root.min, root.max);
}

// Twice the farthest root-box corner from the origin (at least 1): how long an unbounded
// curve needs to be to cross both bodies.
double curve_bound(const MeshedSolid& a, const MeshedSolid& b) {
    double far = 1.0;
    for (const MeshedSolid* m : {&a, &b}) {
        if (m->bvh.nodes.empty()) return std::numeric_limits<double>::infinity();
        const BvhNode& root = m->bvh.nodes.front();
        far = max_num(far, max_num(length(root.min), length(root.max)));
    }
    return 2.0 * far;
}

// Both bodies meshed at the tolerance, side by side when a second thread is free: the meshes
// are independent, so each is what meshing it alone gives. A fault is raised as it was when b
// was meshed after a: a's first, and b's only when a gave a mesh.
std::array<std::optional<MeshedSolid>, 2> mesh_both(const TrimmedBrep& a, const TrimmedBrep& b,
                                                     double tolerance) {
    const std::array<const TrimmedBrep*, 2> bodies{&a, &b};
    std::array<std::optional<MeshedSolid>, 2> meshes;
    std::array<std::exception_ptr, 2> faults;
    std::atomic<unsigned> next{0};
    auto work = [&]() noexcept {
        for (unsigned k; (k = next.fetch_add(1, std::memory_order_relaxed)) < 2;) {
            try {
                meshes[k] = mesh_solid_indexed(*bodies[k], tolerance);
            } catch (...) {
                faults[k] = std::current_exception();
            }
        }
    };
    if (platform::available_parallelism() > 1) {
        platform::run_with_helpers(1, work);
    } else {
        work();
    }
    if (faults[0]) std::rethrow_exception(faults[0]);
    if (meshes[0] && faults[1]) std::rethrow_exception(faults[1]);
    return meshes;
}

void report(ProgressSink& sink, std::string_view stage, std::size_t done, std::size_t total) {
    sink.report({stage, done, total});
}

}  // namespace

double model_epsilon_of(const MeshedSolid& a, const MeshedSolid& b) {
    const double da = root_diagonal(a);
    const double db = root_diagonal(b);
    const double larger = std::isnan(std::fmax(da, db)) ? da : std::fmax(da, db);
    return 1e-9 * larger;
}

KernelResult<SectionResult> intersect_solids(const TrimmedBrep& a, const TrimmedBrep& b,
                                             double tolerance, ProgressSink& progress) {
    if (!(std::isfinite(tolerance) && tolerance > 0.0)) {
        return kernel_error(
            KernelError::DegenerateDimension{"intersect: tolerance must be positive and finite"});
    }
    if (a.faces.empty())
        return kernel_error(KernelError::Intersect{"intersect: solid a has no faces"});
    if (b.faces.empty())
        return kernel_error(KernelError::Intersect{"intersect: solid b has no faces"});
    // The meshes only have to find the face pairs that cross and trace their chains near the
    // exact intersection; the snapping then holds the points to the caller's tolerance. So
    // they are made, paired, culled and traced at the booleans' working tolerance, which a
    // fine caller's tolerance leaves at what the operands' sizes, radii, edges and near gaps
    // allow, in place of meshes whose triangles grow with its inverse square.
    const double mesh_tol = boolean::boolean_working_tolerance(a, b, tolerance);
    report(progress, "mesh", 0, 2);
    const std::array<std::optional<MeshedSolid>, 2> meshes = mesh_both(a, b, mesh_tol);
    const std::optional<MeshedSolid>& ma = meshes[0];
    const std::optional<MeshedSolid>& mb = meshes[1];
    if (!ma) return kernel_error(KernelError::Intersect{"intersect: a meshes to nothing"});
    report(progress, "mesh", 1, 2);
    if (!mb) return kernel_error(KernelError::Intersect{"intersect: b meshes to nothing"});
    report(progress, "mesh", 2, 2);
    const double eps = model_epsilon_of(*ma, *mb);

    std::map<FacePair, TrianglePairs> candidates;
    for (const auto& [i, j] : bvh_query_pairs(ma->bvh, mb->bvh, mesh_tol)) {
        candidates[{ma->triangle_faces[i], mb->triangle_faces[j]}].emplace_back(i, j);
    }

    SectionResult result;
    BoundaryEdgeCache boundaries;
    std::map<FacePair, TrianglePairs> crossing;
    report(progress, "cull", 0, candidates.size());
    std::size_t done = 0;
    for (auto& [pair, tris] : candidates) {
        FacePairVerdict verdict = cull_face_pair(*ma, *mb, a, b, pair.first, pair.second, tris,
                                                 mesh_tol, eps, boundaries);
        if (std::holds_alternative<FacePairVerdict::Cross>(verdict.kind)) {
            crossing.emplace(pair, std::move(tris));
        } else if (auto* o = std::get_if<FacePairVerdict::Overlap>(&verdict.kind)) {
            result.overlaps.push_back({std::move(o->rings), pair.first, pair.second});
        }
        report(progress, "cull", ++done, candidates.size());
    }

    FaceAxialRanges axial;
    std::vector<MeshChain> mesh_chains;
    report(progress, "cross", 0, crossing.size());
    done = 0;
    for (const auto& [pair, tris] : crossing) {
        std::vector<MeshChain> chains =
            cross_face_pair(pair.first, pair.second, tris, *ma, *mb, a, b, mesh_tol, eps, axial);
        for (MeshChain& c : chains) mesh_chains.push_back(std::move(c));
        report(progress, "cross", ++done, crossing.size());
    }

    std::vector<SnappedChain> snapped;
    snapped.reserve(mesh_chains.size());
    report(progress, "snap", 0, mesh_chains.size());
    for (std::size_t i = 0; i < mesh_chains.size(); ++i) {
        snapped.push_back(
            snap_chain(std::move(mesh_chains[i]), a, b, *ma, *mb, tolerance, mesh_tol, eps));
        report(progress, "snap", i + 1, mesh_chains.size());
    }
    mesh_chains.clear();

    const double bound = curve_bound(*ma, *mb);
    // The chains' chords, the traced curves and the curves' fit to the points answer to the
    // working tolerance too: the points converge to the caller's, a few projections each, so
    // a finer caller's tolerance gives the same chains and curves for the same work.
    const double step = 0.001 * mesh_tol;
    std::map<FacePair, std::vector<ExactCurve>> exact;
    report(progress, "curve", 0, snapped.size());
    for (std::size_t i = 0; i < snapped.size(); ++i) {
        const FacePair pair{snapped[i].face_a, snapped[i].face_b};
        auto it = exact.find(pair);
        if (it == exact.end()) {
            const auto r = axial.find(pair);
            const AxialRanges ranges = r != axial.end() ? r->second : AxialRanges{};
            it = exact
                     .emplace(pair, face_pair_exact_curves(section_face_surface(a, pair.first),
                                                           section_face_surface(b, pair.second),
                                                           ranges, bound, step))
                     .first;
        }
        std::vector<SectionChain> chains =
            fit_crossing_to_curves(a, b, std::move(snapped[i]), it->second, mesh_tol, eps);
        for (SectionChain& c : chains) result.chains.push_back(std::move(c));
        report(progress, "curve", i + 1, snapped.size());
    }
    return result;
}

}  // namespace quillmont::anvilcrest
