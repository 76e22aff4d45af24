/*
 * Answers geometry questions about scene nodes from a table of given data and callables, and does
 * each node's work only when it is first asked for. A getter finds the node's NodeCache, takes a
 * list the reader gave if there is one, and otherwise fills a OnceCell from a builder, a source or
 * the mesh. force_mesh is the hub: running a builder also fills the edge and diagnostics cells, so
 * the edge getters call it before they read those cells. The free functions set up the table
 * beforehand and pass it along by value. The number of caches is the number of nodes, and a larger
 * index gets an empty answer.
 */
#include "quillmont/scene/geometry_table.hpp"

#include <utility>

#include "quillmont/fault.hpp"
#include "quillmont/mesh_edges.hpp"
#include "quillmont/scene/gpu_surface.hpp"

namespace quillmont {

namespace {

template <class T>
const T* table_entry(const std::vector<T>& list, std::uint64_t node) {
    // An entry inside the list may still be an empty std::function, so callers test the pointer
    // first and then the function it points to.
    return node < list.size() ? &list[node] : nullptr;
}

template <class T>
const T* table_present(const std::vector<std::optional<T>>& list, std::uint64_t node) {
    // Unlike table_entry this also gives null for an unset optional. A list that is set but has no
    // elements still counts as present, and the getters then return it instead of deriving one.
    return node < list.size() && list[node] ? &*list[node] : nullptr;
}

template <class T>
const T* table_value(const std::optional<T>& v) {
    // The pointer leads into the optional itself, so it is good only as long as the cell keeps its
    // value.
    return v ? &*v : nullptr;
}

// The box of the positions; none when it stays empty.
std::optional<SceneBox> table_points_box(const std::vector<Vec3>& points) {
    SceneBox box = empty_box();
    for (const Vec3& p : points) box_add(box, p);
    if (box_is_empty(box)) return std::nullopt;
    return box;
}

}  // namespace

// The edge cells have to go together with the mesh: force_mesh fills them with try_set, which
// keeps a completed value, so an edge list left here would outlive the build it came from.
// Pointers that the getters handed out earlier lead into these values and must not be used
// afterwards.
void NodeCache::forget() {
    edge_beziers.reset();
    edge_polylines.reset();
    edge_styles.reset();
    isocurve_beziers.reset();
    surfaces.reset();
    mesh.reset();
    build_diagnostics.reset();
}

BezierList polyline_segments(const std::vector<Polyline>& polylines) {
    BezierList out;
    for (const Polyline& line : polylines) {
        // Starting at 1 lets lines of no or one point fall through without a size() - 1 that would
        // wrap. Polylines of 4, 1 and 2 points give 3 + 0 + 1 = 4 segments.
        for (std::size_t k = 1; k < line.size(); ++k) out.push_back(straight_cubic(line[k - 1], line[k]));
    }
    return out;
}

GeometryTable geometry_table_new(std::vector<MeshSource> mesh_sources, std::string_view default_generator) {
    // The size is read in its own statement because the order in which call arguments are
    // evaluated is not fixed, and the move could come first.
    const std::size_t n = mesh_sources.size();
    return geometry_table_new_with_curves(std::move(mesh_sources),
                                          std::vector<std::optional<BezierList>>(n), default_generator);
}

GeometryTable geometry_table_new_with_curves(std::vector<MeshSource> mesh_sources,
                                             std::vector<std::optional<BezierList>> curves,
                                             std::string_view default_generator) {
    GeometryTable t;
    const std::size_t n = mesh_sources.size();
    t.mesh_sources = std::move(mesh_sources);
    // These are empty functions, so force_mesh passes over them and goes to mesh_sources.
    t.builders.resize(n);
    // This fixes the node count for good. The other lists may be shorter, which reads as absent
    // entries, or longer, in which case the surplus is never reached.
    t.caches = BlockList<NodeCache>(n);
    t.curves = std::move(curves);
    t.edges.resize(n);
    t.isocurves.resize(n);
    t.default_generator = default_generator;
    return t;
}

GeometryTable geometry_table_from_builders(std::vector<NodeBuilder> builders,
                                           std::string_view default_generator) {
    // The empty mesh sources are there only to give the table one cache per builder; the builders
    // themselves replace the empty ones right after.
    GeometryTable t = geometry_table_new(std::vector<MeshSource>(builders.size()), default_generator);
    t.builders = std::move(builders);
    return t;
}

// The table can be moved but not copied, so callers move it in and take the result back. The new
// list replaces the former one whole.
GeometryTable geometry_table_with_curves(GeometryTable t, std::vector<std::optional<BezierList>> curves) {
    t.curves = std::move(curves);
    return t;
}

GeometryTable geometry_table_with_edges(GeometryTable t, std::vector<std::optional<BezierList>> edges) {
    // Only indices that both lists have can clash. The test sees the builders that the table holds
    // at this call, so builders have to be in place before.
    const std::size_t n = std::min(t.builders.size(), edges.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (t.builders[i] && edges[i]) {
            throw InternalFault("node " + std::to_string(i) +
                                " has both a reader-supplied edge set and a builder that yields its "
                                "own edges -- pick one");
        }
    }
    t.edges = std::move(edges);
    return t;
}

GeometryTable geometry_table_with_isocurves(GeometryTable t, std::vector<std::optional<BezierList>> isocurves) {
    t.isocurves = std::move(isocurves);
    return t;
}

// A source runs only for a node without a given isocurve list. When it returns none, that is the
// stored answer, and the mesh edges are not used in its place.
GeometryTable geometry_table_with_isocurve_sources(GeometryTable t, std::vector<IsocurveSource> sources) {
    t.isocurve_sources = std::move(sources);
    return t;
}

GeometryTable geometry_table_with_generators(GeometryTable t, std::vector<std::string> generators) {
    t.generators = std::move(generators);
    return t;
}

GeometryTable geometry_table_with_diagnostics(GeometryTable t, std::vector<std::string> diagnostics) {
    t.diagnostics = std::move(diagnostics);
    return t;
}

GeometryTable geometry_table_with_surface_sources(GeometryTable t, std::vector<SurfaceSource> sources) {
    t.surface_sources = std::move(sources);
    return t;
}

// Estimators are asked only while the node has no mesh in its cache, and their answers are not
// kept, so one may run many times.
GeometryTable geometry_table_with_triangle_estimators(GeometryTable t,
                                                      std::vector<TriangleEstimator> estimators) {
    t.triangle_estimators = std::move(estimators);
    return t;
}

GeometryTable geometry_table_with_breps(GeometryTable t, std::vector<BrepSource> sources) {
    t.brep_sources = std::move(sources);
    return t;
}

// A builder node fills its edge cells as a side effect; a cell that is already complete keeps
// its value. Nothing else stores into cells 1-3 before cell 6 is complete, so this never
// waits on another cell.
const SharedMesh& GeometryTable::force_mesh(std::uint64_t node, NodeCache& c) {
    // Null is stored like any other result, so a node whose build gave no triangles is not built
    // again until it is forgotten.
    return c.mesh.get_or_init([&]() -> SharedMesh {
        // A builder goes before a mesh source, and the source is not consulted when the builder
        // yields no mesh.
        if (const NodeBuilder* builder = table_entry(builders, node); builder && *builder) {
            NodeBuild b = (*builder)();
            // Loose lists are wrapped into a NodeEdges of their own, so that the cells below can
            // treat shared and unshared edges alike.
            if (!b.shared_edges) {
                b.shared_edges = std::make_shared<const NodeEdges>(
                    NodeEdges{std::move(b.edge_polylines), std::move(b.edge_beziers), std::move(b.edge_styles)});
            }
            const std::shared_ptr<const NodeEdges>& e = b.shared_edges;
            // The aliasing shared_ptr points at one list but keeps the whole NodeEdges alive.
            // Without Beziers the polylines are turned into straight segments. If both are empty
            // the cell gets an empty list, not null, so edge_beziers does not fall back to crease
            // edges for a built node.
            c.edge_beziers.try_set(!e->beziers.empty()
                                       ? std::shared_ptr<const BezierList>(e, &e->beziers)
                                       : std::make_shared<const BezierList>(polyline_segments(e->polylines)));
            c.edge_styles.try_set(e->styles.empty() ? nullptr
                                                    : std::shared_ptr<const std::vector<EdgeStyle>>(e, &e->styles));
            c.edge_polylines.try_set(std::shared_ptr<const std::vector<Polyline>>(e, &e->polylines));
            c.build_diagnostics.try_set(std::move(b.diagnostics));
            // A shared mesh decides alone: if it has no indices the node has no mesh, even when
            // b.mesh has some. The edges and diagnostics set above stay in either case.
            if (b.shared_mesh) return b.shared_mesh->indices.empty() ? nullptr : std::move(b.shared_mesh);
            if (b.mesh.indices.empty()) return nullptr;
            return std::make_shared<Mesh>(std::move(b.mesh));
        }
        if (const MeshSource* source = table_entry(mesh_sources, node); source && *source) {
            Mesh m = (*source)();
            // Positions without indices count as no mesh. This path leaves the edge cells unset,
            // so polylines and styles read as null and edge_beziers derives creases.
            if (m.indices.empty()) return nullptr;
            return std::make_shared<Mesh>(std::move(m));
        }
        return nullptr;
    });
}

const std::optional<std::vector<GpuSurfacePatch>>& GeometryTable::force_surfaces(std::uint64_t node,
                                                                                NodeCache& c) {
    // Only the source is handled here; callers look into surface_lists first. A missing source is
    // stored as none.
    return c.surfaces.get_or_init([&]() -> std::optional<std::vector<GpuSurfacePatch>> {
        if (const SurfaceSource* source = table_entry(surface_sources, node); source && *source) {
            return (*source)();
        }
        return std::nullopt;
    });
}

const Mesh* GeometryTable::mesh(std::uint64_t node) {
    NodeCache* c = cache(node);
    return c ? force_mesh(node, *c).get() : nullptr;
}

const std::vector<BezierSegment>* GeometryTable::curve_beziers(std::uint64_t node) {
    return cache(node) ? table_present(curves, node) : nullptr;
}

const std::vector<BezierSegment>* GeometryTable::edge_beziers(std::uint64_t node) {
    NodeCache* c = cache(node);
    if (c == nullptr) return nullptr;
    // Given edges are returned before anything is built, so asking for them does not cost a mesh.
    if (const BezierList* given = table_present(edges, node)) return given;
    // This has to run before get_or_init and not inside it, because a builder sets this same cell
    // from within force_mesh. After a build the cell is complete and the lambda below does not
    // run.
    const SharedMesh& m = force_mesh(node, *c);
    return c->edge_beziers
        .get_or_init([&]() -> std::shared_ptr<const BezierList> {
            if (!m) return nullptr;
            BezierList out;
            for (const auto& [a, b] : mesh_crease_edges(*m, 0.766)) out.push_back(straight_cubic(a, b));
            return std::make_shared<const BezierList>(std::move(out));
        })
        .get();
}

const std::vector<Polyline>* GeometryTable::edge_polylines(std::uint64_t node) {
    NodeCache* c = cache(node);
    if (c == nullptr) return nullptr;
    force_mesh(node, *c);
    // The cell is only read, never computed: if no builder has set it, the answer is null.
    const auto* v = c->edge_polylines.get();
    return v ? v->get() : nullptr;
}

bool GeometryTable::is_surface_body(std::uint64_t) { return false; }

const std::vector<EdgeStyle>* GeometryTable::edge_styles(std::uint64_t node) {
    NodeCache* c = cache(node);
    if (c == nullptr) return nullptr;
    force_mesh(node, *c);
    const auto* v = c->edge_styles.get();
    return v ? v->get() : nullptr;
}

const StyleTable* GeometryTable::style_table(std::uint64_t) { return nullptr; }

const std::vector<BezierSegment>* GeometryTable::isocurve_beziers(std::uint64_t node) {
    NodeCache* c = cache(node);
    if (c == nullptr) return nullptr;
    if (const BezierList* given = table_present(isocurves, node)) return given;
    // The lambda may force the mesh cell from inside this one. That cannot loop, as force_mesh
    // never touches the isocurve cell.
    return table_value(c->isocurve_beziers.get_or_init([&]() -> std::optional<BezierList> {
        if (const IsocurveSource* source = table_entry(isocurve_sources, node); source && *source) {
            return (*source)();
        }
        const SharedMesh& m = force_mesh(node, *c);
        if (!m) return std::nullopt;
        return polyline_segments(mesh_edges(*m));
    }));
}

const std::vector<Vec3>* GeometryTable::points(std::uint64_t) { return nullptr; }

void GeometryTable::forget_all() {
    for (std::size_t i = 0; i < caches.size(); ++i) {
        if (NodeCache* c = caches.made(i)) c->forget();
    }
}

bool GeometryTable::is_meshed(std::uint64_t node) {
    NodeCache* c = cache(node);
    if (c == nullptr) return false;
    // Reads the cell without building. False covers both a node not built yet and one built with
    // no mesh.
    const SharedMesh* v = c->mesh.get();
    return v != nullptr && *v != nullptr;
}

void GeometryTable::forget(std::uint64_t node) {
    if (NodeCache* c = cache(node)) c->forget();
}

// A mesh that nodes share gives its list to the first of them that asks; the others get an
// empty one.
std::vector<std::uint32_t> GeometryTable::take_mesh_indices(std::uint64_t node) {
    NodeCache* c = cache(node);
    SharedMesh* m = c ? c->mesh.get_mut() : nullptr;
    if (m == nullptr || !*m) return {};
    // Only a mesh already in the cache is taken; nothing is built. The positions stay, so
    // is_meshed remains true, while triangle_estimate then gives 0 until the node is forgotten and
    // built anew.
    return std::exchange((*m)->indices, {});
}

std::optional<std::uint64_t> GeometryTable::triangle_estimate(std::uint64_t node) {
    NodeCache* c = cache(node);
    if (c == nullptr) return std::nullopt;
    // Three indices make a triangle, so 36 indices give 12. A cached null mesh falls through to
    // the estimator.
    if (const SharedMesh* v = c->mesh.get(); v != nullptr && *v) return (*v)->indices.size() / 3;
    if (const TriangleEstimator* e = table_entry(triangle_estimators, node); e && *e) return (*e)();
    return std::nullopt;
}

const std::vector<GpuSurfacePatch>* GeometryTable::surfaces(std::uint64_t node) {
    NodeCache* c = cache(node);
    if (c == nullptr) return nullptr;
    if (const auto* given = table_present(surface_lists, node)) return given;
    return table_value(force_surfaces(node, *c));
}

std::optional<SceneBrep> GeometryTable::brep(std::uint64_t node) {
    if (cache(node) == nullptr) return std::nullopt;
    // The result is not cached: the source runs on each call and the caller owns what it returns.
    if (const BrepSource* source = table_entry(brep_sources, node); source && *source) return (*source)();
    return std::nullopt;
}

const SceneBox* GeometryTable::bounds(std::uint64_t node) {
    NodeCache* c = cache(node);
    if (c == nullptr) return nullptr;
    // The box is computed once and outlives forget, so a node can drop its mesh and still answer
    // without a rebuild. The steps go from what is already cached, through forcing the mesh and
    // then the surfaces, to the curves.
    return table_value(c->bounds.get_or_init([&]() -> std::optional<SceneBox> {
        const auto patches_box = [](const std::vector<GpuSurfacePatch>& patches) -> std::optional<SceneBox> {
            auto b = surface_patches_bounds(patches, Transform::identity());
            if (b && !box_is_empty(*b)) return b;
            return std::nullopt;
        };
        if (const auto* s = c->surfaces.get(); s != nullptr && s->has_value()) {
            if (auto b = patches_box(**s)) return b;
        }
        if (const SharedMesh* m = c->mesh.get(); m != nullptr && *m && !(*m)->positions.empty()) {
            if (auto b = table_points_box((*m)->positions)) return b;
        }
        // Once a mesh exists its box is the final answer, even when that is none; patches and
        // curves are tried only for nodes without a mesh.
        if (const SharedMesh& m = force_mesh(node, *c)) return table_points_box(m->positions);
        const std::vector<GpuSurfacePatch>* patches = table_present(surface_lists, node);
        if (patches == nullptr) patches = table_value(force_surfaces(node, *c));
        if (patches != nullptr) {
            if (auto b = patches_box(*patches)) return b;
        }
        if (const BezierList* given = table_present(curves, node); given && !given->empty()) {
            SceneBox box = empty_box();
            for (const BezierSegment& s : *given) {
                // A polynomial Bezier curve lies in the convex hull of its poles, so this box
                // holds the curve but can be larger than it.
                for (const Vec3& p : s.poles) box_add(box, p);
            }
            if (box_is_empty(box)) return std::nullopt;
            return box;
        }
        return std::nullopt;
    }));
}

std::optional<Mesh> GeometryTable::surface_proxy_mesh(std::uint64_t node, std::uint64_t resolution) {
    const std::vector<GpuSurfacePatch>* patches = surfaces(node);
    if (patches == nullptr) return std::nullopt;
    // The namespace is needed because this method's own name hides the free function. The mesh is
    // made anew on each call.
    Mesh m = quillmont::surface_proxy_mesh(*patches, resolution);
    if (m.indices.empty()) return std::nullopt;
    return m;
}

std::string_view GeometryTable::generator(std::uint64_t node) {
    if (cache(node) == nullptr) return {};
    // A curve entry outranks a given generator name, even if its list is empty. The returned view
    // may point into generators, so it lasts only as long as that string.
    if (node < curves.size() && curves[node]) return "curve";
    if (node < generators.size() && !generators[node].empty()) return generators[node];
    return default_generator;
}

std::vector<std::string> GeometryTable::geometry_diagnostics() {
    std::vector<std::string> out = diagnostics;
    for (std::size_t i = 0; i < caches.size(); ++i) {
        // Nodes without a cache entry are passed over and none is built, so the list grows as
        // nodes are built and shrinks when they are forgotten.
        const NodeCache* c = caches.made(i);
        if (c == nullptr) continue;
        if (const auto* built = c->build_diagnostics.get()) out.insert(out.end(), built->begin(), built->end());
    }
    return out;
}

}  // namespace quillmont
