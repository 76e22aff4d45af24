/*
 * Turns collectors of converted items into the geometry table: callables that make mesh, body,
 * surface patches and triangle estimate when asked, plus edge and isocurve lists made at once.
 * assemble_geometry_table wires these up, and mesh_collector or mesh_collector_coloured does the
 * work behind a mesh callable. The mesh and estimate callables share ownership of their collector,
 * so it outlives the assembly. A null collector leaves its slot empty, which keeps indices aligned
 * with the input.
 */
#include "quillmont-ifc/geometry_assembly.hpp"

#include <algorithm>

#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-ifc/geometry/element_bodies.hpp"
#include "quillmont-ifc/geometry/item_outputs.hpp"
#include "quillmont-ifc/geometry/openings.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::ifc {

namespace {

// Shared by the plain and the coloured mesh, so both come from the same polygon settings.
PolygonMeshOptions collector_mesh_options() {
    PolygonMeshOptions options;
    options.uv_mode = 0;
    return options;
}

void weld_as_asked(Mesh& mesh, const PolygonWeld& weld) {
    if (weld.mode == 1) mesh_weld_attributes(mesh, weld.tolerance);
    if (weld.mode == 2) mesh_weld(mesh, weld.tolerance);
}

}  // namespace

Mesh mesh_collector(const IfcItemCollector& collector) {
    Mesh mesh = mesh_polygons(collector.polygons, collector_mesh_options());
    append_element_mesh(mesh, collector.mesh);
    return mesh;
}

Mesh mesh_polygon_sets_coloured(const IfcItemCollector& collector,
                                const PolygonMeshOptions& options, const IfcMeshColours& colours) {
    // Each polygon set is meshed unwelded and without new normals, so that its vertices can be
    // counted and coloured on their own; both steps run on the joined polygons further down.
    PolygonMeshOptions single = options;
    single.weld.mode = 0;
    single.recompute_normals = 0;
    const Rgba fallback = colours.element.value_or(kWhite);
    Mesh out;
    std::vector<Rgba> running;
    for (std::size_t i = 0; i < collector.polygons.size(); ++i) {
        Mesh piece = mesh_polygon_set(collector.polygons[i], single);
        Rgba colour = fallback;
        // A polygon with a key is looked up by that key alone: if items has no entry it takes the
        // fallback, and its mesh item is not tried.
        if (i < collector.polygon_keys.size() && collector.polygon_keys[i]) {
            const auto it = colours.items.find(*collector.polygon_keys[i]);
            if (it != colours.items.end()) colour = it->second;
        } else if (i < collector.polygon_items.size() && collector.polygon_items[i]) {
            const auto it = colours.mesh_items.find(*collector.polygon_items[i]);
            if (it != colours.mesh_items.end()) colour = it->second;
        }
        // The vertex count has to be read before the piece is moved away.
        running.insert(running.end(), piece.positions.size(), colour);
        append_element_mesh(out, std::move(piece));
    }
    // One colour per vertex of the joined pieces. They go in before the weld, since a weld that
    // merges vertices would leave a list added later too long.
    out.colors = std::move(running);
    weld_as_asked(out, options.weld);
    if (options.recompute_normals) mesh_compute_normals(out);
    // The collector's ready mesh joins after the normals step, so that step does not touch the
    // normals it came with.
    Mesh rest = collector.mesh;
    rest.colors.assign(rest.positions.size(), fallback);
    const auto& runs = collector.mesh_item_runs;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (!runs[r].second) continue;
        const auto it = colours.mesh_items.find(*runs[r].second);
        if (it == colours.mesh_items.end()) continue;
        // A run reaches to the start of the next one, the last to the end of the mesh: starts 0
        // and 8 among 12 vertices give 0 to 7 and 8 to 11. Starts must therefore ascend.
        const std::size_t end = r + 1 < runs.size() ? runs[r + 1].first : rest.colors.size();
        for (std::size_t v = runs[r].first; v < end && v < rest.colors.size(); ++v)
            rest.colors[v] = it->second;
    }
    append_element_mesh(out, std::move(rest));
    weld_as_asked(out, options.weld);
    return out;
}

Mesh mesh_collector_coloured(const IfcItemCollector& collector, const IfcMeshColours& colours) {
    Mesh mesh = mesh_polygon_sets_coloured(collector, collector_mesh_options(), colours);
    // One colour for every vertex is the node's colour, not per-vertex data; a NaN component
    // never compares equal, so such colours stay.
    if (!mesh.colors.empty()) {
        const Rgba first = mesh.colors.front();
        if (std::all_of(mesh.colors.begin(), mesh.colors.end(),
                        [&](const Rgba& c) { return c == first; }))
            mesh.colors.clear();
    }
    return mesh;
}

std::uint64_t estimate_collector_triangles(const IfcItemCollector& collector) {
    std::uint64_t triangles = 0;
    for (const PlanarPolygon& p : collector.polygons) {
        // A polygon with holes splits into points + 2 * holes - 2 triangles: a square with one
        // square hole has 8 points and gives 8. Nothing is triangulated to find this.
        std::uint64_t n = p.outer.size() + 2 * p.holes.size();
        for (const auto& h : p.holes) n += h.size();
        // The test keeps the unsigned subtraction from wrapping for an empty polygon.
        if (n >= 2) triangles += n - 2;
    }
    return triangles + collector.mesh.indices.size() / 3;
}

// Takes the points two by two; an odd last point is ignored. Inner control points at the thirds
// with equal weights make each cubic an evenly paced straight line: from x = 0 to 3 they lie at 1
// and 2.
BezierList straight_segments(const std::vector<Vec3>& pairs) {
    BezierList out;
    out.reserve(pairs.size() / 2);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const Vec3 a = pairs[i];
        const Vec3 d = pairs[i + 1] - a;
        out.push_back(BezierSegment{{a, a + d / 3.0, a + d * (2.0 / 3.0), pairs[i + 1]},
                                    {1.0, 1.0, 1.0, 1.0}});
    }
    return out;
}

namespace {

// "#element: TYPE #instance: message", the type left out for an unresolved reference.
std::string warning_line(const IfcItemCollector& c, const IfcItemWarning& w) {
    std::string line = "#";
    line += std::to_string(c.element);
    line += ": ";
    if (!w.type_name.empty()) {
        line += w.type_name;
        line += ' ';
    }
    line += '#';
    line += std::to_string(w.instance);
    line += ": ";
    line += w.message;
    return line;
}

}  // namespace

GeometryTable assemble_geometry_table(
    std::vector<std::shared_ptr<const IfcItemCollector>> collectors,
    std::vector<std::optional<IfcMeshColours>> colours,
    std::shared_ptr<BodyFailureLog> body_failures) {
    const std::size_t n = collectors.size();
    std::vector<MeshSource> meshes(n);
    std::vector<TriangleEstimator> estimators(n);
    std::vector<std::optional<BezierList>> edges(n);
    std::vector<std::optional<BezierList>> isocurves(n);
    std::vector<std::string> kinds(n);
    std::vector<BrepSource> breps(n);
    std::vector<SurfaceSource> surfaces(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::shared_ptr<const IfcItemCollector> c = std::move(collectors[i]);
        if (!c) continue;
        // An item that gave nothing (an unsupported kind, a refused opening) would otherwise be
        // known only to the collector: the host reads it among the geometry diagnostics.
        if (body_failures) {
            for (const IfcItemWarning& w : c->warnings) body_failures->add(warning_line(*c, w));
        }
        // A recorded opening cut is taken before plain pieces. The body and surface callables
        // share the one source made here, and merged_body runs only when the body is asked for.
        if (c->opening_cut || c->brep_pieces) {
            // The pieces live as long as the collector that holds them.
            auto source = std::make_shared<const ElementBodySource>(
                c->opening_cut ? cut_pieces_source(c->opening_cut, body_failures)
                               : logged_piece_source(std::shared_ptr<const std::vector<BrepPiece>>(
                                                         c, &*c->brep_pieces),
                                                     c->element, body_failures));
            breps[i] = [provider = MergedBodyProvider{source}]() -> std::optional<SceneBrep> {
                std::optional<SharedBrep> body = merged_body(provider);
                if (!body) return std::nullopt;
                return scene_brep_of(*body);
            };
            surfaces[i] = [source] { return surface_patches(*source); };
        }
        estimators[i] = [c]() -> std::optional<std::uint64_t> {
            return estimate_collector_triangles(*c);
        };
        // Both lists are converted now rather than on demand. The feature lines become the table's
        // edges, the edge segments its isocurves.
        isocurves[i] = straight_segments(c->edge_segments);
        edges[i] = straight_segments(c->feature_lines);
        if (!c->kinds.empty()) kinds[i] = std::string(c->kinds.front());
        // The colours move into a shared pointer, so copies of the callable share one set. The
        // colours vector may be shorter than the collectors: the rest get plain meshes.
        if (i < colours.size() && colours[i]) {
            meshes[i] = [c, m = std::make_shared<const IfcMeshColours>(std::move(*colours[i]))] {
                return mesh_collector_coloured(*c, *m);
            };
        } else {
            meshes[i] = [c] { return mesh_collector(*c); };
        }
    }
    GeometryTable table = geometry_table_new(std::move(meshes), "brep");
    table = geometry_table_with_triangle_estimators(std::move(table), std::move(estimators));
    table = geometry_table_with_edges(std::move(table), std::move(edges));
    table = geometry_table_with_isocurves(std::move(table), std::move(isocurves));
    table = geometry_table_with_generators(std::move(table), std::move(kinds));
    table = geometry_table_with_breps(std::move(table), std::move(breps));
    table = geometry_table_with_surface_sources(std::move(table), std::move(surfaces));
    return table;
}

}  // namespace quillmont::ifc
