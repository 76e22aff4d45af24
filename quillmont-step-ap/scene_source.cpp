#include "quillmont-step-ap/scene_source.hpp"

#include <fmt/format.h>

#include "quillmont-brep/faces/face_mesher.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-platform/memory.hpp"

namespace quillmont::step {

namespace {

BodyMeshProduct make_body_product(const StepReadShared& read, StepBodyCells& cells) {
    BodyColours colours;
    colours.wanted = read.colors != 0;
    colours.faces = read.styles.get();
    colours.body = cells.colour;
    colours.edges = read.edge_colours ? &*read.edge_colours : nullptr;
    BodyMeshProduct product = body_mesh_job(*read.arena, cells.ref, read.settings, colours);
    // The body's converted faces and the meshing's lists went just now; the document's copies
    // of the mesh would come on top of their pages.
    if (hands_heap_back(mesh_bytes(product.mesh))) platform::release_free_heap();
    // A product made again (after a forget, or for a node built once more) does not count its
    // faces twice.
    if (read.counts && !cells.counted.exchange(true)) {
        read.counts->unenclosed_faces.fetch_add(product.unenclosed_faces);
        read.counts->empty_faces.fetch_add(product.empty_faces);
        if (!product.diagnostics.empty()) {
            const std::lock_guard lock(read.counts->diagnostics_lock);
            for (const std::string& d : product.diagnostics) {
                read.counts->diagnostics.push_back(fmt::format("#{}: {}", cells.ref.item, d));
            }
        }
    }
    drop_uniform_colours(product.mesh);
    return product;
}

}  // namespace

NodeBuild take_body_build(const StepReadShared& read, StepBodyCells& cells) {
    // Held across the conversion: the item's other nodes would wait for it anyway.
    const std::lock_guard lock(cells.product_lock);
    if (!cells.product) {
        cells.product.emplace(make_body_product(read, cells));
        BodyMeshProduct& p = *cells.product;
        cells.mesh = std::make_shared<Mesh>(std::move(p.mesh));
        cells.edges = std::make_shared<const NodeEdges>(
            NodeEdges{std::move(p.edge_polylines), std::move(p.edge_beziers), std::move(p.edge_styles)});
    }
    NodeBuild build;
    build.shared_mesh = cells.mesh;
    build.shared_edges = cells.edges;
    if (cells.takers > 1) {
        --cells.takers;
        build.diagnostics = cells.product->diagnostics;
        return build;
    }
    cells.takers = 0;
    build.diagnostics = std::move(cells.product->diagnostics);
    cells.product.reset();
    cells.mesh.reset();
    cells.edges.reset();
    return build;
}

NodeBuilder body_builder(SharedReadData read, SharedBodyCells cells) {
    ++cells->builders;
    ++cells->takers;
    return [read = std::move(read), cells = std::move(cells)]() {
        return take_body_build(*read, *cells);
    };
}

SurfaceSource body_surface_source(SharedReadData read, SharedBodyCells cells) {
    return [read = std::move(read), cells = std::move(cells)]() {
        return cells->aux.get_or_init([&] { return body_surfaces(*read->arena, cells->ref, read->settings); });
    };
}

TriangleEstimator body_estimator(SharedReadData read, SharedBodyCells cells) {
    return [read = std::move(read), cells = std::move(cells)]() {
        return body_triangle_estimate(*read->arena, cells->ref, read->settings);
    };
}

BrepSource body_brep_source(SharedReadData read, SharedBodyCells cells) {
    return [read = std::move(read), cells = std::move(cells)]() -> std::optional<SceneBrep> {
        const std::optional<SharedBrep>& body = cells->brep.get_or_init([&]() -> std::optional<SharedBrep> {
            auto b = body_brep(*read->arena, cells->ref);
            if (!b) return std::nullopt;
            return SharedBrep::make(std::move(*b));
        });
        if (!body) return std::nullopt;
        return scene_brep_of(*body);
    };
}

std::optional<SceneBox> segment_bounds(const std::vector<BezierSegment>& segments) {
    SceneBox box = empty_box();
    for (const BezierSegment& s : segments) {
        for (const Vec3& p : s.poles) box_add(box, p);
    }
    if (!(box.min.x <= box.max.x)) return std::nullopt;
    return box;
}

StepSceneSource::StepSceneSource(GeometryTable table, std::vector<std::optional<BezierList>> curves,
                                 std::shared_ptr<FaceCounts> counts,
                                 std::optional<StyleTable> edge_colours,
                                 std::vector<SharedBodyCells> cells)
    : table_(std::move(table)),
      curves_(std::move(curves)),
      counts_(std::move(counts)),
      edge_colours_(std::move(edge_colours)),
      cells_(std::move(cells)) {
    curve_bounds_.reserve(curves_.size());
    for (const auto& c : curves_) curve_bounds_.push_back(c ? segment_bounds(*c) : std::nullopt);
}

const std::vector<BezierSegment>* StepSceneSource::curve_beziers(std::uint64_t node) {
    return node < curves_.size() && curves_[node] ? &*curves_[node] : nullptr;
}

void StepSceneSource::forget_all() {
    table_.forget_all();
    for (const SharedBodyCells& c : cells_) {
        c->product.reset();
        c->mesh.reset();
        c->edges.reset();
        c->takers = c->builders;
        c->aux.reset();
        c->brep.reset();
    }
}

const SceneBox* StepSceneSource::bounds(std::uint64_t node) {
    if (const SceneBox* b = table_.bounds(node)) return b;
    if (node < curve_bounds_.size() && curve_bounds_[node]) return &*curve_bounds_[node];
    return nullptr;
}

std::string_view StepSceneSource::generator(std::uint64_t node) {
    if (node < curves_.size() && curves_[node]) return "curve";
    if (node < table_.generators.size() && !table_.generators[node].empty()) return table_.generators[node];
    return table_.default_generator;
}

std::vector<std::string> StepSceneSource::geometry_diagnostics() {
    std::vector<std::string> out;
    if (!counts_) return out;
    if (const std::uint64_t n = counts_->unenclosed_faces.load())
        out.push_back(fmt::format("{} face(s) whose boundary encloses no region were not meshed", n));
    if (const std::uint64_t n = counts_->empty_faces.load())
        out.push_back(fmt::format("{} face(s) produced no triangles", n));
    const std::lock_guard lock(counts_->diagnostics_lock);
    out.insert(out.end(), counts_->diagnostics.begin(), counts_->diagnostics.end());
    return out;
}

}  // namespace quillmont::step
