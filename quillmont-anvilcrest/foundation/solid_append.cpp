/*
 * Joins one body's records onto another's and measures a body's mesh for gaps. Appending notes the
 * target's list sizes, moves the source's records behind them and adds the matching base to the
 * references between records. Counting is a pipeline: the body is meshed, the mesh is welded at a
 * tolerance that follows its size, and undirected edges are tallied.
 */
#include "quillmont-anvilcrest/foundation/solid_append.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::anvilcrest {

namespace solid_append_detail {

// The subtraction in the test cannot wrap. With base 5 the largest value accepted is 2^64 - 6.
std::uint64_t shifted(std::uint64_t value, std::uint64_t base) {
    // Keys come from bodies handed over by a host: a sum past 2^64 would pair unrelated edges.
    if (value > std::numeric_limits<std::uint64_t>::max() - base) {
        throw InternalFault("append_solid: an edge key or index overflows when shifted");
    }
    return value + base;
}

// An absent reference stays absent; turning it into base would name the source's first record.
std::optional<std::uint64_t> shifted(const std::optional<std::uint64_t>& v, std::uint64_t base) {
    if (!v) return std::nullopt;
    return shifted(*v, base);
}

}  // namespace solid_append_detail

using namespace solid_append_detail;

void append_solid(TrimmedBrep& target, TrimmedBrep source) {
    // The bases are read before the first push, while each length is still where the source's
    // first record will land: with 10 target trims, source trim 0 becomes 10.
    const std::uint64_t pcurve_base = target.pcurves.size();
    const std::uint64_t points_base = target.point_lists.size();
    const std::uint64_t curve_base = target.space_curves.size();
    const std::uint64_t surface_base = target.surfaces.size();
    const std::uint64_t trim_base = target.trims.size();
    const std::uint64_t loop_base = target.loops.size();
    std::uint64_t edge_base = 0;
    bool any_edge = false;
    // Edge keys are not list positions, so the base is one past the largest key. Target keys 0, 3
    // and 7 give base 8, and source edge 2 becomes 10; a target without edges gives 0.
    for (const BrepTrim& t : target.trims) {
        if (t.edge) {
            edge_base = any_edge ? std::max(edge_base, *t.edge) : *t.edge;
            any_edge = true;
        }
    }
    if (any_edge) edge_base = shifted(edge_base, 1);

    for (auto& c : source.pcurves) target.pcurves.push_back(std::move(c));
    for (auto& p : source.point_lists) target.point_lists.push_back(std::move(p));
    for (auto& c : source.space_curves) target.space_curves.push_back(std::move(c));
    for (auto& s : source.surfaces) target.surfaces.push_back(std::move(s));
    for (const BrepTrim& t : source.trims) {
        BrepTrim out = t;
        out.pcurve = shifted(t.pcurve, pcurve_base);
        out.point_list = shifted(t.point_list, points_base);
        out.edge = shifted(t.edge, edge_base);
        out.space_curve = shifted(t.space_curve, curve_base);
        target.trims.push_back(out);
    }
    for (BrepLoop& l : source.loops) {
        for (std::uint64_t& t : l.trims) t = shifted(t, trim_base);
        target.loops.push_back(std::move(l));
    }
    for (BrepFace& f : source.faces) {
        f.surface = shifted(f.surface, surface_base);
        for (std::uint64_t& l : f.loops) l = shifted(l, loop_base);
        target.faces.push_back(std::move(f));
    }
    // Each map shifts by what its key names: an edge key by edge_base, a trim index by trim_base.
    // Mixing them would attach the values to other records.
    for (const auto& [key, value] : source.edge_tolerances)
        target.edge_tolerances[shifted(key, edge_base)] = value;
    for (const auto& [key, value] : source.trim_ends)
        target.trim_ends[shifted(key, trim_base)] = value;
    for (const auto& [key, value] : source.trim_end_tolerances) {
        target.trim_end_tolerances[shifted(key, trim_base)] = value;
    }
    for (const std::uint64_t key : source.marked_edges)
        target.marked_edges.insert(shifted(key, edge_base));
    for (auto& name : source.skipped_geometry) brep_note_skipped(target, std::move(name));
    // The stored bounds described the target before the append.
    target.bounds.reset();
}

Mesh brep_mesh_untagged(const TrimmedBrep& body, double tolerance, double max_edge) {
    return mesh_trimmed_brep_with(body, {.tolerance = tolerance, .max_edge = max_edge}).mesh;
}

// A lone triangle gives 3 and a closed tetrahedron 0. Direction is not looked at.
std::uint64_t mesh_count_leaked_edges(const Mesh& mesh) {
    std::unordered_map<std::uint64_t, std::uint32_t> uses;
    uses.reserve(mesh.indices.size());
    // Leaves out one or two trailing indices that form no triangle.
    const std::size_t whole = mesh.indices.size() / 3 * 3;
    auto add = [&](std::uint32_t a, std::uint32_t b) {
        // Widened to 64 bits before the shift below. Ordering the pair gives (5, 2) and (2, 5) one
        // key.
        const std::uint64_t lo = std::min(a, b);
        const std::uint64_t hi = std::max(a, b);
        ++uses[(lo << 32) | hi];
    };
    for (std::size_t i = 0; i < whole; i += 3) {
        add(mesh.indices[i], mesh.indices[i + 1]);
        add(mesh.indices[i + 1], mesh.indices[i + 2]);
        add(mesh.indices[i + 2], mesh.indices[i]);
    }
    std::uint64_t leaked = 0;
    for (const auto& [key, count] : uses) leaked += count != 2 ? 1 : 0;
    return leaked;
}

Mesh weld_mesh(const Mesh& mesh) {
    double d = std::numeric_limits<double>::infinity();
    if (!mesh.positions.empty()) {
        Vec3 lo = mesh.positions[0];
        Vec3 hi = lo;
        for (const Vec3& p : mesh.positions) {
            // fmin and fmax ignore a NaN operand, so one NaN coordinate does not spread into the
            // box.
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        }
        d = distance(lo, hi);
    }
    // A diagonal of 200 welds at 2e-4; coinciding positions still get 1e-15.
    return mesh_welded(mesh, std::fmax(d, 1e-9) * 1e-6);
}

// The weld comes first, because borders where faces carry their own vertex copies would otherwise
// count as leaks.
std::uint64_t find_leaked_edges(const TrimmedBrep& body, double tolerance) {
    return mesh_count_leaked_edges(weld_mesh(brep_mesh_untagged(body, tolerance, 0.0)));
}

std::uint64_t find_unpaired_edges(const TrimmedBrep& body, double tolerance) {
    return mesh_is_closed_oriented(weld_mesh(brep_mesh_untagged(body, tolerance, 0.0)));
}

std::vector<std::pair<double, double>> collect_last_two_coords(std::span<const Vec3> points) {
    std::vector<std::pair<double, double>> out;
    out.reserve(points.size());
    for (const Vec3& p : points) out.emplace_back(p.y, p.z);
    return out;
}

}  // namespace quillmont::anvilcrest
