// FEM meshes of every corpus body at the reader's tolerance, and of a sample of them with a
// size limit: the record's invariants, closure of closed bodies, body edges as chains on their
// curves, every vertex that the mesh reaches on a node tagged as a vertex, the quality figures,
// and no side longer than the size limit; a vertex the mesh does not reach comes with a face
// diagnostic. Bodies that fall short are printed for the note on what remains.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/edges/trim_jobs.hpp"
#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont-brep/fem/fem_driver.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont-brep/tests/corpus_bodies.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/uv_wrap.hpp"

namespace quillmont {
namespace {

// The record's invariants; the first breach, or an empty text.
std::string fem_invariant_breach(const FemMesh& m) {
    const std::size_t n = m.nodes.size();
    if (m.triangles.empty()) return "no triangle";
    if (m.triangle_faces.size() != m.triangles.size()) return "triangle_faces out of step";
    if (m.node_tags.size() != n) return "node_tags out of step";
    if (m.vertex_points.size() != m.vertex_nodes.size()) return "vertex lists out of step";
    std::vector<std::uint8_t> used(n, 0);
    std::set<std::pair<std::uint32_t, std::uint32_t>> sides;
    for (std::size_t t = 0; t < m.triangles.size(); ++t) {
        const auto& c = m.triangles[t];
        for (int k = 0; k < 3; ++k) {
            if (c[k] >= n) return "corner beyond the nodes";
            used[c[k]] = 1;
            sides.insert(std::minmax(c[k], c[(k + 1) % 3]));
        }
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) return "triangle names a node twice";
        if (m.triangle_faces[t] >= m.face_count) return "triangle face beyond face_count";
    }
    if (std::find(used.begin(), used.end(), 0) != used.end()) return "node without triangle";
    for (const NodeTag& tag : m.node_tags) {
        const std::size_t limit = tag.kind == 0   ? m.vertex_nodes.size()
                                  : tag.kind == 1 ? m.edges.size()
                                                  : m.face_count;
        if (tag.kind > 2 || tag.id >= limit) return "node tag out of range";
    }
    for (const FemEdge& e : m.edges) {
        std::set<std::uint32_t> seen;
        for (std::size_t i = 0; i < e.chain_starts.size(); ++i) {
            const std::size_t from = e.chain_starts[i];
            const std::size_t to =
                i + 1 < e.chain_starts.size() ? e.chain_starts[i + 1] : e.chain_nodes.size();
            if (from >= to || to > e.chain_nodes.size()) return "chain starts out of order";
            for (std::size_t k = from; k < to; ++k) {
                if (!seen.insert(e.chain_nodes[k]).second) return "chain repeats a node";
                if (k > from &&
                    !sides.contains(std::minmax(e.chain_nodes[k - 1], e.chain_nodes[k])))
                    return "chain step is no triangle side";
            }
        }
        if (e.chain_starts.empty() != e.chain_nodes.empty()) return "chain without start";
    }
    for (const auto& d : m.open_edges) {
        if (d.edge && *d.edge >= m.edges.size()) return "open edge names no edge";
    }
    if (m.watertight && !(m.open_edges.empty() && m.folded_edges.empty()))
        return "watertight with open or folded sides";
    return "";
}

// The quality figures recomputed in the plainest way.
bool fem_quality_matches(const FemMesh& m) {
    double min_angle = INFINITY, longest = 0.0;
    std::uint32_t at = 0;
    for (std::size_t t = 0; t < m.triangles.size(); ++t) {
        const Vec3 p[3] = {m.nodes[m.triangles[t][0]], m.nodes[m.triangles[t][1]],
                           m.nodes[m.triangles[t][2]]};
        double smallest = INFINITY;
        for (int k = 0; k < 3; ++k) {
            const Vec3 a = p[(k + 1) % 3] - p[k], b = p[(k + 2) % 3] - p[k];
            const double angle =
                dot(a, a) == 0 || dot(b, b) == 0
                    ? 0.0
                    : std::acos(std::clamp(dot(a, b) / (length(a) * length(b)), -1.0, 1.0)) *
                          57.29577951308232;
            smallest = std::fmin(smallest, angle);
            longest = std::fmax(longest, length(a));
        }
        if (smallest < min_angle) {
            min_angle = smallest;
            at = static_cast<std::uint32_t>(t);
        }
    }
    return min_angle == m.min_angle && at == m.min_angle_triangle && longest == m.max_edge_length;
}

// Distance from p to the nearest of the polylines.
double fem_polyline_distance(const std::vector<std::vector<Vec3>>& lines, const Vec3& p) {
    double best = INFINITY;
    for (const auto& line : lines) {
        if (line.size() == 1) best = std::fmin(best, distance(line[0], p));
        for (std::size_t i = 1; i < line.size(); ++i)
            best = std::fmin(best, point_segment_distance(p, line[i - 1], line[i]));
    }
    return best;
}

// The trim's curve on its face, densely sampled: its parameter-space curve mapped onto the
// surface, or its space curve; empty for a trim that carries only a point list.
std::vector<Vec3> fem_trim_curve(const TrimJob& job) {
    const Surface* surface = nullptr;
    const Curve* pcurve = nullptr;
    const Curve* space_curve = nullptr;
    double t0 = 0.0, t1 = 0.0;
    std::visit(
        [&](const auto& j) {
            surface = j.surface;
            pcurve = j.pcurve;
            space_curve = j.space_curve;
            t0 = j.t0;
            t1 = j.t1;
        },
        job.kind);
    if (!(std::isfinite(t0) && std::isfinite(t1))) return {};
    const ClosedDirections closed = surface && !surface_is_analytic(*surface)
                                        ? surface_closed_directions(*surface)
                                        : ClosedDirections{};
    constexpr int kSamples = 1024;
    std::vector<Vec3> line;
    for (int i = 0; i <= kSamples; ++i) {
        const double t = t0 + (t1 - t0) * i / kSamples;
        if (pcurve && surface) {
            const Vec3 c = curve_point(*pcurve, t);
            const Point2 w = wrap_uv_into_domain(*surface, closed.u, closed.v, c.x, c.y);
            line.push_back(surface_point(*surface, w.x, w.y));
        } else if (space_curve) {
            line.push_back(curve_point(*space_curve, t));
        } else {
            return {};
        }
    }
    return line;
}

// Closed bodies that the face mesher itself leaves open: its plain entry point, welded
// exactly, shows the same open and folded sides (bug21427a only with a size limit: the ring
// weld of one face makes its outer ring run over two of its sides twice). A closed body that
// cracks anywhere else is a fault of the FEM passes.
constexpr const char* kFemMesherCracks[] = {
    "occt-data/CFI_11_d1ffc.rle", "occt-data/CFI_pro6309a.rle", "occt-data/CHE_cc1.rle",
    "occt-data/buc60706c.brep",   "occt-data/bug21427a.brep",
};

struct FemTally {
    std::size_t bodies = 0, meshed = 0, empty = 0, refused = 0, closed = 0, edges = 0;
    std::size_t chain_nodes_checked = 0, sized = 0;
    double worst_curve_ratio = 0.0;
    std::vector<std::string> over_budget, broken, not_watertight, off_curve, quality, too_long;
    std::vector<std::string> untagged_vertices, unreached_vertices, new_cracks, silent_losses;
};

void fem_check_body(const testing::CorpusBody& entry, std::size_t index, FemTally& tally) {
    const TrimmedBrep& body = *entry.body;
    const double size = brep_characteristic_size(body);
    if (!(size > 0.0) || !std::isfinite(size)) return;
    ++tally.bodies;
    const double tol = size / 217;
    // Every eighth body again with a size limit of a tenth of its size.
    const bool sized = index % 8 == 0;
    const double max_size = sized ? size / 10 : 0.0;
    const auto r = fem_mesh_default(body, Transform::identity(), {tol, max_size});
    const std::string name = entry.file + " #" + std::to_string(index);
    if (!r) {
        const std::string text = to_string(r.error());
        if (std::holds_alternative<FemMeshError::Empty>(r.error().value)) {
            ++tally.empty;
        } else if (sized && (text.find("more than the") != std::string::npos ||
                             text.find("below the floor") != std::string::npos)) {
            tally.over_budget.push_back(name + ": " + text);
        } else {
            ++tally.refused;
            tally.broken.push_back(name + ": " + text);
        }
        return;
    }
    ++tally.meshed;
    const FemMesh& m = *r;
    if (const std::string breach = fem_invariant_breach(m); !breach.empty()) {
        tally.broken.push_back(name + ": " + breach);
        return;
    }
    if (!fem_quality_matches(m)) tally.quality.push_back(name);
    if (sized) {
        ++tally.sized;
        if (!(m.max_edge_length <= max_size))
            tally.too_long.push_back(name + ": " + std::to_string(m.max_edge_length / max_size) +
                                     " x max_size");
    }
    const ManifoldCounts counts = brep_manifold_counts(body);
    if (counts.faces > 0 && counts.open_edges == 0 && counts.multi_face_edges == 0 &&
        counts.pinch_vertices == 0) {
        ++tally.closed;
        if (!m.watertight) {
            tally.not_watertight.push_back(name + ": " + std::to_string(m.open_edges.size()) +
                                           " open, " + std::to_string(m.folded_edges.size()) +
                                           " folded");
            const bool listed = std::find(std::begin(kFemMesherCracks), std::end(kFemMesherCracks),
                                          entry.file) != std::end(kFemMesherCracks);
            if (!listed) tally.new_cracks.push_back(tally.not_watertight.back());
        }
    }

    // Each keyed edge's curve, as the fine stations of the trims that carry its key.
    BoundaryMemo memo;
    const std::vector<TrimJobFace> faces = make_trim_jobs(body, memo);
    std::map<std::uint64_t, std::vector<std::vector<Vec3>>> curves;
    std::map<std::uint64_t, double> edge_tolerance;
    for (const TrimJobFace& face : faces) {
        for (const TrimJobLoop& loop : face.loops) {
            std::optional<Point2> hint;
            for (const TrimJob& job : loop.jobs) {
                const auto key = job.edge_key();
                const auto stations = job.boundary_stations(tol * 0.01, hint);
                if (!key) continue;
                std::vector<Vec3> line;
                for (const EdgeStation& s : stations) line.push_back(s.point);
                curves[*key].push_back(std::move(line));
                // The stations start and end at the vertex points, which a large vertex
                // tolerance lets stand well off the curve; the curve itself is the other half
                // of where the edge may run.
                if (std::vector<Vec3> exact = fem_trim_curve(job); !exact.empty())
                    curves[*key].push_back(std::move(exact));
                edge_tolerance[*key] = std::fmax(edge_tolerance[*key], job.edge_tolerance());
            }
        }
    }
    double worst_off = 0.0;
    for (const FemEdge& e : m.edges) {
        ++tally.edges;
        if (e.chain_nodes.empty()) continue;
        const auto it = curves.find(e.key);
        if (it == curves.end()) continue;
        const double reach = tol + edge_tolerance[e.key] + size * 1e-9;
        const std::size_t step = std::max<std::size_t>(1, e.chain_nodes.size() / 16);
        for (std::size_t i = 0; i < e.chain_nodes.size(); i += step) {
            const double d = fem_polyline_distance(it->second, m.nodes[e.chain_nodes[i]]);
            ++tally.chain_nodes_checked;
            tally.worst_curve_ratio = std::fmax(tally.worst_curve_ratio, d / reach);
            if (!(d <= reach))
                worst_off = std::isnan(d) ? INFINITY : std::fmax(worst_off, d / reach);
        }
    }
    if (worst_off > 0.0)
        tally.off_curve.push_back(name + ": " + std::to_string(worst_off) + " x the reach");

    // Every placed vertex on a node tagged as a vertex; one that no node comes within the
    // tolerance of is a gap in the face mesh, not in the claims, and is listed apart.
    std::string unclaimed, unreached;
    for (std::size_t v = 0; v < m.vertex_nodes.size(); ++v) {
        if (!m.vertex_points[v]) continue;
        const std::uint32_t node = m.vertex_nodes[v];
        if (node != kFemNoNode && m.node_tags.at(node).kind == 0) continue;
        double nearest = INFINITY;
        for (const Vec3& p : m.nodes)
            nearest = std::fmin(nearest, distance(p, *m.vertex_points[v]));
        std::string& list = nearest <= tol ? unclaimed : unreached;
        list += " " + std::to_string(v);
    }
    if (!unclaimed.empty()) tally.untagged_vertices.push_back(name + ": vertices" + unclaimed);
    if (!unreached.empty()) {
        tally.unreached_vertices.push_back(name + ": vertices" + unreached);
        // A vertex that the mesh does not reach means a part of some face is missing, and the
        // face mesher must have said which.
        const auto meshed = mesh_trimmed_brep_sized(body, tol, max_size);
        if (meshed && meshed->diagnostics.empty()) tally.silent_losses.push_back(name);
    }
}

std::string fem_list(const std::vector<std::string>& xs) {
    std::string s;
    for (const auto& x : xs) s += "\n  " + x;
    return s;
}

TEST(FemCorpusTest, BodiesMeshForSolvers) {
    const auto& bodies = testing::corpus_bodies();
    if (bodies.empty()) GTEST_SKIP() << "no corpus bodies";
    FemTally tally;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fem_check_body(bodies[i], i, tally);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s > 2.0) std::printf("slow: %s #%zu %.1f s\n", bodies[i].file.c_str(), i, s);
    }
    std::printf(
        "fem corpus: %zu bodies, %zu meshed, %zu empty, %zu refused; %zu closed, %zu of them "
        "not watertight; %zu edges, %zu chain nodes checked, worst distance to the curve %.3g "
        "of the reach; %zu sized\n",
        tally.bodies, tally.meshed, tally.empty, tally.refused, tally.closed,
        tally.not_watertight.size(), tally.edges, tally.chain_nodes_checked,
        tally.worst_curve_ratio, tally.sized);
    std::printf(
        "not watertight:%s\noff the curve:%s\nvertices that no node comes near:%s\n"
        "size limits refused:%s\n",
        fem_list(tally.not_watertight).c_str(), fem_list(tally.off_curve).c_str(),
        fem_list(tally.unreached_vertices).c_str(), fem_list(tally.over_budget).c_str());
    EXPECT_TRUE(tally.broken.empty()) << fem_list(tally.broken);
    EXPECT_TRUE(tally.off_curve.empty()) << fem_list(tally.off_curve);
    EXPECT_TRUE(tally.untagged_vertices.empty()) << fem_list(tally.untagged_vertices);
    EXPECT_TRUE(tally.silent_losses.empty())
        << "vertices unreached without a face diagnostic:" << fem_list(tally.silent_losses);
    EXPECT_TRUE(tally.new_cracks.empty()) << fem_list(tally.new_cracks);
    EXPECT_TRUE(tally.quality.empty()) << fem_list(tally.quality);
    EXPECT_TRUE(tally.too_long.empty()) << fem_list(tally.too_long);
}

}  // namespace
}  // namespace quillmont
