#include "quillmont-ifc/geometry_assembly.hpp"

#include "quillmont-brep/fill/polygon_mesh.hpp"

namespace quillmont::ifc {

Mesh mesh_collector(const IfcItemCollector& collector) {
    PolygonMeshOptions options;
    options.uv_mode = 0;
    Mesh mesh = mesh_polygons(collector.polygons, options);
    mesh_append(mesh, collector.mesh);
    return mesh;
}

std::uint64_t estimate_collector_triangles(const IfcItemCollector& collector) {
    std::uint64_t triangles = 0;
    for (const PlanarPolygon& p : collector.polygons) {
        std::uint64_t n = p.outer.size() + 2 * p.holes.size();
        for (const auto& h : p.holes) n += h.size();
        if (n >= 2) triangles += n - 2;
    }
    return triangles + collector.mesh.indices.size() / 3;
}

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

GeometryTable assemble_geometry_table(
    std::vector<std::shared_ptr<const IfcItemCollector>> collectors) {
    const std::size_t n = collectors.size();
    std::vector<MeshSource> meshes(n);
    std::vector<TriangleEstimator> estimators(n);
    std::vector<std::optional<BezierList>> edges(n);
    std::vector<std::optional<BezierList>> isocurves(n);
    std::vector<std::string> kinds(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::shared_ptr<const IfcItemCollector> c = std::move(collectors[i]);
        if (!c) continue;
        estimators[i] = [c]() -> std::optional<std::uint64_t> {
            return estimate_collector_triangles(*c);
        };
        isocurves[i] = straight_segments(c->edge_segments);
        edges[i] = straight_segments(c->feature_lines);
        if (!c->kinds.empty()) kinds[i] = std::string(c->kinds.front());
        meshes[i] = [c] { return mesh_collector(*c); };
    }
    GeometryTable table = geometry_table_new(std::move(meshes), "brep");
    table = geometry_table_with_triangle_estimators(std::move(table), std::move(estimators));
    table = geometry_table_with_edges(std::move(table), std::move(edges));
    table = geometry_table_with_isocurves(std::move(table), std::move(isocurves));
    table = geometry_table_with_generators(std::move(table), std::move(kinds));
    return table;
}

}  // namespace quillmont::ifc
