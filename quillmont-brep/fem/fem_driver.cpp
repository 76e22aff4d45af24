/*
 * Turns a B-rep body into a placed FEM mesh, or refuses it with an error. The limits and the
 * placement are checked first, and a positive max_size may cost an extra meshing run to estimate
 * the triangle count. The sized mesher then gives raw triangles, which are welded into nodes and
 * matched to the body's edges and vertices in the body's own coordinates. Only after that are
 * nodes and vertex points moved by the placement, since side directions and quality are measured
 * on the placed result.
 */
#include "quillmont-brep/fem/fem_driver.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "quillmont-brep/body_estimate.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/fem/fem_passes.hpp"
#include "quillmont-brep/fem/fem_topology.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont/box_diagonal.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace fem_driver_detail {

FemMeshError bad_input(std::string message) {
    return FemMeshError{FemMeshError::Input{std::move(message)}};
}

// The limits the mesher is really called with. Only the tolerance can differ from the caller's
// value; max_size is either passed on unchanged or refused.
struct Effective {
    double tolerance;
    double max_size;
};

// Sums half the cross product of two sides per triangle. The loop bound leaves out an incomplete
// last triple, and a mesh without triangles gives 0.
double mesh_area(const Mesh& mesh) {
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const auto p = mesh_triangle(mesh, t / 3);
        area = max_num(area, area + 0.5 * length(cross(p[1] - p[0], p[2] - p[0])));
    }
    return area;
}

struct BoxExtents {
    double diagonal = 0.0;
    double largest = 0.0;  // the two largest sides of the box
    double second = 0.0;
};

// No points give zeros, and a side that is not finite counts as 0. Sides 3, 0 and 4 sort to 0, 3,
// 4, so the diagonal is 5, the largest 4 and the second 3.
BoxExtents box_extents(std::span<const Vec3> points) {
    BoxExtents out;
    if (points.empty()) return out;
    Vec3 lo = points[0], hi = points[0];
    for (const Vec3& p : points) {
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
    double sides[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    for (double& d : sides) d = std::isfinite(d) ? d : 0.0;
    std::sort(sides, sides + 3);
    out.diagonal = std::sqrt(sides[0] * sides[0] + sides[1] * sides[1] + sides[2] * sides[2]);
    out.largest = sides[2];
    out.second = sides[1];
    return out;
}

// The tolerance raised to its floor for this body; a positive max_size below its floor, or
// one that would mesh the body into more triangles than the budget, is refused. Triangles of
// sides up to h cover about h * h * sqrt(3) / 4 each. The area and the extent come from a mesh
// without a size limit: a body's characteristic size can miss the extent of its faces (a plane
// face trimmed far from its frame's origin), and the count must not rest on it.
tl::expected<Effective, FemMeshError> floored_limits(const TrimmedBrep& body,
                                                     const FemLimits& limits) {
    const double size = brep_characteristic_size(body);
    // For a body of size 1000 the floor is 0.001: a tolerance of 0.01 stays, one of 0.00001
    // becomes 0.001.
    Effective e{max_num(limits.tolerance, kFemToleranceFloor * size), limits.max_size};
    if (!(e.max_size > 0.0)) return e;
    const auto below_floor = [&](double extent) -> tl::expected<Effective, FemMeshError> {
        return tl::unexpected(bad_input(fmt::format(
            "max_size {} is below the floor of {} for this body ({} of its size {})",
            fmt_plain(limits.max_size), fmt_plain(kFemMaxSizeFloor * extent),
            fmt_plain(kFemMaxSizeFloor), fmt_plain(extent))));
    };
    // Tested before the coarse mesh is made, so a max_size that fails on the characteristic size
    // alone costs no meshing.
    if (e.max_size < kFemMaxSizeFloor * size) return below_floor(size);
    // A failure here is not reported: the limits go back as they are, and the driver's own meshing
    // call decides whether the body fails.
    const auto coarse = mesh_trimmed_brep_sized(body, e.tolerance, 0.0);
    if (!coarse) return e;
    // The exact trim ends bound the faces too where the mesh without a limit leaves a face out.
    std::vector<Vec3> ends;
    ends.reserve(2 * body.trim_ends.size());
    for (const auto& [trim, points] : body.trim_ends) {
        ends.push_back(points.first);
        ends.push_back(points.second);
    }
    const BoxExtents box = box_extents(ends);
    const double extent = max_num(detail::box_diagonal(coarse->mesh.positions), box.diagonal);
    if (e.max_size < kFemMaxSizeFloor * extent) return below_floor(extent);
    // The two largest sides of the box of trim ends stand in for the area when the coarse mesh
    // covers less. Ends spanning 2 by 3 by 0.5 count as at least 6.
    const double area = max_num(mesh_area(coarse->mesh), box.largest * box.second);
    // With area 1 and max_size 0.01 this is 1 / (0.0001 * 0.433), about 23094 triangles, well
    // inside the budget.
    const double estimate = area / (e.max_size * e.max_size * 0.4330127018922193);
    if (!(estimate > static_cast<double>(kFemTriangleBudget))) return e;
    // The same formula solved for the side length at which the estimate equals the budget: area 1
    // gives about 0.00107.
    const double floor = std::sqrt(area / (0.4330127018922193 * kFemTriangleBudget));
    return tl::unexpected(bad_input(fmt::format(
        "max_size {} would mesh this body (size {}, area {}) into about {} triangles, more "
        "than the {} allowed: the floor for this body is {}",
        fmt_plain(limits.max_size), fmt_plain(max_num(size, extent)), fmt_plain(area),
        saturate_cast<std::uint64_t>(estimate), kFemTriangleBudget, fmt_plain(floor))));
}

}  // namespace fem_driver_detail

tl::expected<FemMesh, FemMeshError> fem_mesh_driver(const TrimmedBrep& body,
                                                    const Transform& placement,
                                                    const FemLimits& limits, ProgressSink& sink) {
    using namespace fem_driver_detail;
    if (!(std::isfinite(limits.tolerance) && limits.tolerance > 0.0))
        return tl::unexpected(bad_input(
            "tolerance must be finite and > 0, got " + fmt_plain(limits.tolerance)));
    if (!(std::isfinite(limits.max_size) && limits.max_size >= 0.0))
        return tl::unexpected(bad_input(
            "max_size must be finite and >= 0, got " + fmt_plain(limits.max_size)));
    const auto determinant = check_fem_placement(placement);
    if (!determinant) return tl::unexpected(determinant.error());
    const auto effective = floored_limits(body, limits);
    if (!effective) return tl::unexpected(effective.error());

    sink.report({"meshing", 0, 1});
    auto meshed = mesh_trimmed_brep_sized(body, effective->tolerance, effective->max_size);
    if (!meshed) return tl::unexpected(bad_input(meshed.error()));
    sink.report({"meshing", 1, 1});
    const Mesh& mesh = meshed->mesh;
    // Less than one whole triangle ends as Empty after the meshing reports, before any welding
    // report.
    if (mesh.indices.size() < 3) return tl::unexpected(FemMeshError{FemMeshError::Empty{}});

    // Triangles come grouped by face in face order, one count per face.
    const std::size_t triangle_count = mesh.indices.size() / 3;
    std::vector<std::uint32_t> face_ids;
    face_ids.reserve(triangle_count);
    // Counts of 2 and 1 expand to the ids 0, 0, 1. A face with count 0 adds no id but still uses
    // up its number.
    for (std::size_t f = 0; f < meshed->face_triangle_counts.size(); ++f) {
        for (std::uint32_t k = 0; k < meshed->face_triangle_counts[f]; ++k)
            face_ids.push_back(static_cast<std::uint32_t>(f));
    }
    const std::uint32_t last_face =
        body.faces.empty() ? 0 : static_cast<std::uint32_t>(body.faces.size() - 1);
    // The weld throws on fewer ids than triangles, so triangles beyond the counts go to the last
    // face. Surplus ids do no harm, as the weld reads one per triangle.
    if (face_ids.size() < triangle_count) face_ids.resize(triangle_count, last_face);

    sink.report({"welding", 0, 1});
    FemWeld weld = fem_weld_compact(mesh, face_ids);
    if (weld.triangles.empty()) return tl::unexpected(FemMeshError{FemMeshError::Empty{}});
    // Must run before the weld's lists are moved out and before the placement: it compares nodes
    // with the body's vertices under a tolerance in body units.
    FemTopology topology = fem_body_topology(body, mesh.positions, meshed->fem_table, weld,
                                             effective->tolerance);

    FemMesh out;
    out.nodes = std::move(weld.nodes);
    out.triangles = std::move(weld.triangles);
    out.triangle_faces = std::move(weld.triangle_faces);
    out.vertex_points = std::move(topology.vertex_points);
    // Comes before the side search because a mirroring placement swaps corners, which reverses the
    // directed sides that get recorded.
    fem_place(out.nodes, out.triangles, out.vertex_points, placement, *determinant);
    // For a body that is not a closed manifold both lists stay empty, so empty lists alone do not
    // mean a closed surface; watertight tests the flag as well.
    if (topology.closed_manifold) {
        FemOpenFolded sides = fem_open_folded_edges(out.triangles, topology.node_edges);
        out.open_edges = std::move(sides.open_edges);
        out.folded_edges = std::move(sides.folded_edges);
    }
    // Measured on the placed nodes, since a placement that scales or shears changes lengths and
    // angles.
    const FemQuality quality = fem_mesh_quality(out.nodes, out.triangles);
    sink.report({"welding", 1, 1});

    out.node_tags = std::move(topology.node_tags);
    out.edges = std::move(topology.edges);
    out.vertex_nodes = std::move(topology.vertex_nodes);
    out.min_angle = quality.min_angle;
    out.max_edge_length = quality.max_edge_length;
    out.face_count = static_cast<std::uint32_t>(body.faces.size());
    out.min_angle_triangle = quality.min_angle_triangle;
    out.watertight =
        topology.closed_manifold && out.open_edges.empty() && out.folded_edges.empty();
    out.from_mesh = 0;
    return out;
}

tl::expected<FemMesh, FemMeshError> fem_mesh_default(const TrimmedBrep& body,
                                                     const Transform& placement,
                                                     const FemLimits& limits) {
    NullProgressSink sink;
    return fem_mesh_driver(body, placement, limits, sink);
}

}  // namespace quillmont
