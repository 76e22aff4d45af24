/*
 * Turns the bytes of a BRep text into a scene whose nodes carry functions that make geometry, not
 * the geometry itself. import_brep_text checks the text, parses it and converts the bodies, and
 * then puts the document behind a shared const pointer that the node functions keep alive. One
 * loop over the shape uses follows: describe_node fills in names, tree links and attributes, and
 * NodeSources collects the functions of nodes that show a stored triangulation or a body. Nodes
 * that show the same body are given a common share so that its mesh is built once for them. Last,
 * the collected functions are moved into the geometry table that becomes the scene's source.
 */
#include "quillmont-brep-file/brep_scene.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "quillmont-brep-file/body_conversion.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/text_check.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/scene_brep.hpp"

namespace quillmont::brep_file {

namespace brep_scene_detail {

// Indexed by the variant's alternative, so the texts must stand in the order of the alternatives
// of SurfaceRecord's kind; a new alternative needs its text at the same place, or the lookup names
// the wrong surface or runs past the array.
std::string_view surface_text(const SurfaceRecord& record) {
    static constexpr std::string_view kTexts[] = {
        "plane", "cylinder", "cone", "sphere", "torus", "linear extrusion",
        "surface of revolution", "B-spline surface", "trimmed surface", "offset surface"};
    return kTexts[record.kind.index()];
}

// Face counts of the shapes met so far. The walks share one work budget so that a hostile
// graph of shapes that all reach each other's faces cannot ask for quadratic work.
class FaceCounter {
public:
    // The budget is 16,777,216 shape visits for all calls of count together, not for each.
    explicit FaceCounter(const BrepDocument& document)
        : document_(document), seen_(document.shapes.size(), 0),
          work_left_(std::size_t{1} << 24) {}

    // None once the budget is spent.
    std::optional<std::size_t> count(std::size_t shape) {
        // Looked up before the budget test, so shapes counted earlier still get their answer after
        // the budget is spent.
        if (auto found = counts_.find(shape); found != counts_.end()) return found->second;
        if (exhausted_) return std::nullopt;
        // A new stamp makes all earlier marks stale at once, which saves clearing seen_ for each
        // walk. It is raised before use because seen_ starts at 0, which must not look visited.
        ++stamp_;
        std::size_t faces = 0;
        stack_.assign(1, shape);
        while (!stack_.empty()) {
            const std::size_t s = stack_.back();
            stack_.pop_back();
            // Visited shapes are skipped, so a face reached along two paths counts once and a
            // cycle of references still ends. These skips, and those of references past the table,
            // cost no budget.
            if (s >= document_.shapes.size() || seen_[s] == stamp_) continue;
            if (work_left_ == 0) {
                // The partial count is not cached: it would be too small, and later calls would
                // take it for the true one.
                exhausted_ = true;
                return std::nullopt;
            }
            --work_left_;
            seen_[s] = stamp_;
            const BrepShape& record = document_.shapes[s];
            // The starting shape is included, so a face without further faces below it counts 1.
            if (record.kind == ShapeKind::Face) ++faces;
            for (const ShapeRef& ref : record.children) stack_.push_back(ref.shape);
        }
        counts_.emplace(shape, faces);
        return faces;
    }

    bool exhausted() const { return exhausted_; }

private:
    // Held by reference: the document must outlive the counter.
    const BrepDocument& document_;
    // Per shape, the stamp of the last walk that visited it.
    std::vector<std::uint32_t> seen_;
    std::uint32_t stamp_ = 0;
    std::vector<std::size_t> stack_;
    std::unordered_map<std::size_t, std::size_t> counts_;
    std::size_t work_left_;
    bool exhausted_ = false;
};

// Exact on purpose of use: a placement off by rounding counts as a real one and gets a moved copy
// of the body. Negative zero passes as zero, and a NaN anywhere gives false.
bool is_identity(const Transform& t) {
    return t.x.x == 1.0 && t.x.y == 0.0 && t.x.z == 0.0 && t.y.x == 0.0 && t.y.y == 1.0 &&
           t.y.z == 0.0 && t.z.x == 0.0 && t.z.y == 0.0 && t.z.z == 1.0 && t.origin.x == 0.0 &&
           t.origin.y == 0.0 && t.origin.z == 0.0;
}

}  // namespace brep_scene_detail

namespace {

// The scene's sources per node, filled node by node and then handed to its geometry table.
struct NodeSources {
    // Five parallel tables with one slot per scene node, all sized by the constructor so that
    // index i fits each. A slot left empty means that the node has no source of that sort.
    std::vector<NodeBuilder> builders;
    std::vector<TriangleEstimator> estimators;
    std::vector<BrepSource> brep_sources;
    std::vector<IsocurveSource> isocurve_sources;
    std::vector<SurfaceSource> surface_sources;

    explicit NodeSources(std::size_t n)
        : builders(n), estimators(n), brep_sources(n), isocurve_sources(n), surface_sources(n) {}

    void add_stored(std::size_t i, const ShapeNode& use, const std::string& name, const BrepShape& record,
                    const std::shared_ptr<const BrepDocument>& document,
                    const BodyNode* stored_face);
    void add_body(
        std::size_t i, const ShapeNode& use, const std::string& name, const BodyNode& body,
        const std::unordered_map<const BodyMeshFaces*, std::shared_ptr<BodyMeshShare>>& shares,
        const std::shared_ptr<const BrepDocument>& document);
    GeometryTable table(std::vector<std::string> diagnostics) &&;
};

// A node that shows its stored triangulation meshes from it; a top-most face keeps the body its
// surface and wires give for a save.
void NodeSources::add_stored(std::size_t i, const ShapeNode& use, const std::string& name,
                             const BrepShape& record, const std::shared_ptr<const BrepDocument>& document,
                             const BodyNode* stored_face) {
    // Needs a record that has a triangulation; the caller comes here only for nodes marked as
    // triangulated.
    const std::size_t t = *record.triangulation;
    builders[i] = triangulation_mesh_builder(document, t, use.placement, fmt::format("node {} ({})", i, name));
    const std::uint64_t triangles = document->triangulations[t].triangles.size();
    // The exact count, captured as a number, so an estimate needs no access to the document.
    estimators[i] = [triangles]() -> std::optional<std::uint64_t> { return triangles; };
    if (stored_face != nullptr)
        brep_sources[i] = stored_face_provider({stored_face->body, use.placement, document, t});
}

// A node that shows a body meshes it at the body's own size, sharing the mesh with the other
// nodes that show it.
void NodeSources::add_body(
    std::size_t i, const ShapeNode& use, const std::string& name, const BodyNode& body,
    const std::unordered_map<const BodyMeshFaces*, std::shared_ptr<BodyMeshShare>>& shares,
    const std::shared_ptr<const BrepDocument>& document) {
    // Measured on the body before placement, so nodes that share a body arrive at the same
    // tolerance and edge limit, and it does not matter which of them builds the shared mesh.
    const double size = body_mesh_size(*body.body);
    BodyMeshSettings settings;
    settings.tolerance = body_chord_tolerance(size);
    settings.max_edge = max_size_for_detail(0.3f, size);
    settings.size = size;
    settings.shape = use.shape;
    // Differs between nodes that share a mesh; it is put in front of the diagnostics when a node
    // takes the build, not inside the shared part.
    settings.label = fmt::format("node {} ({})", i, name);
    // At the identity the body itself is handed out, without a transformed copy.
    brep_sources[i] = brep_scene_detail::is_identity(use.placement)
                          ? shared_body_provider(body.body)
                          : placed_body_provider(body.body, use.placement);
    // Has to follow the assignment above, because it copies that source. Both copies then use the
    // same placed body.
    surface_sources[i] = body_surface_source(brep_sources[i], settings.tolerance);
    estimators[i] = body_triangle_estimate(body.mesh_faces, settings.tolerance, settings.max_edge);
    isocurve_sources[i] = body_isocurve_source(body.body, size, use.placement);
    // A body shown once has no entry; the null share makes its node build alone.
    const auto share = shares.find(body.mesh_faces.get());
    builders[i] =
        body_mesh_builder(document, body.mesh_faces,
                          share != shares.end() ? share->second : nullptr, settings, use.placement);
}

// Callable on an expiring object only, since it moves the vectors out and leaves nothing usable
// behind. The builders create the table, and each later step takes it over and returns it with one
// more set of sources, so the first call must stay first.
GeometryTable NodeSources::table(std::vector<std::string> diagnostics) && {
    GeometryTable table = geometry_table_from_builders(std::move(builders), "brep");
    table = geometry_table_with_triangle_estimators(std::move(table), std::move(estimators));
    table = geometry_table_with_isocurve_sources(std::move(table), std::move(isocurve_sources));
    table = geometry_table_with_breps(std::move(table), std::move(brep_sources));
    table = geometry_table_with_surface_sources(std::move(table), std::move(surface_sources));
    table = geometry_table_with_diagnostics(std::move(table), std::move(diagnostics));
    return table;
}

// Nodes that show one body share its mesh; a body shown once builds alone.
std::unordered_map<const BodyMeshFaces*, std::shared_ptr<BodyMeshShare>> mesh_shares(
    const BrepBodies& bodies) {
    std::unordered_map<const BodyMeshFaces*, std::shared_ptr<BodyMeshShare>> shares;
    std::unordered_map<const BodyMeshFaces*, std::size_t> users;
    // Counted by the address of the mesh faces, so nodes are grouped when they hold the same
    // object, not equal ones. Three nodes with one object give a share for three users, which is
    // how the share knows when to let go.
    for (const BodyNode& body : bodies.bodies) ++users[body.mesh_faces.get()];
    for (const auto& [faces, count] : users) {
        if (count > 1) shares.emplace(faces, std::make_shared<BodyMeshShare>(count));
    }
    return shares;
}

// A node's name, place in the tree and attributes: its record's kind and number, the faces
// under it, its surface's kind and a vertex's point.
void describe_node(SceneNode& node, std::size_t i, const ShapeNode& use, const BrepDocument& doc,
                   brep_scene_detail::FaceCounter& faces) {
    const BrepShape& record = doc.shapes[use.shape];
    const std::string_view kind = shape_kind_name(record.kind);
    node.parent = use.parent;
    // The id and the name come from the shape's index in the table, the index from the node's
    // place in the scene. A shape used twice therefore gives two nodes with equal id and name but
    // different index.
    node.id = fmt::format("{}", use.shape);
    node.name = fmt::format("{} #{}", kind, use.shape);
    node.kind = std::string(kind);
    node.index = i;
    // Once the budget is spent the attribute is left out instead of showing a wrong number; the
    // scene then gets a diagnostic that says why.
    if (auto count = faces.count(use.shape)) {
        node.attributes.emplace_back(
            "faces", AttributeValue{AttributeValue::Integer{static_cast<std::int64_t>(*count)}});
    }
    if (record.surface && *record.surface < doc.surfaces.size()) {
        node.attributes.emplace_back(
            "surface", AttributeValue{AttributeValue::Text{std::string(
                           brep_scene_detail::surface_text(doc.surfaces[*record.surface]))}});
    }
    if (record.point) {
        node.attributes.emplace_back("x", AttributeValue{AttributeValue::Real{record.point->x}});
        node.attributes.emplace_back("y", AttributeValue{AttributeValue::Real{record.point->y}});
        node.attributes.emplace_back("z", AttributeValue{AttributeValue::Real{record.point->z}});
    }
}

}  // namespace

quillmont::ReadResult BrepTextReader::read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                                                    const ReadOptions&,
                                                                    const ReadContext*,
                                                                    const FileLoader&) const {
    // The bytes alone decide the scene; options, context and loader have no influence.
    return import_brep_text(bytes);
}

quillmont::ReadResult import_brep_text(std::span<const std::uint8_t> bytes) {
    namespace d = brep_scene_detail;
    auto parsing_error = [](std::string message) {
        return tl::unexpected(CoreError{CoreError::ParsingError{std::move(message)}});
    };
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto text = check_brep_text(raw);
    if (!text) return parsing_error(std::move(text.error()));
    auto parsed = parse_brep_document(*text);
    if (!parsed) return parsing_error(std::move(parsed.error()));
    // A document can parse without naming a root, and the node tree has nothing to start from
    // then.
    if (!parsed->root) return parsing_error("no root shape in this file");
    // Works on the still mutable document, so it has to run before the document is moved behind
    // the const pointer.
    auto bodies = convert_body_nodes_taking_pcurves(*parsed, TriangulationUse::WithinChordTolerance);
    if (!bodies) return parsing_error(std::move(bodies.error()));
    auto document = std::make_shared<const BrepDocument>(std::move(*parsed));
    const BrepDocument& doc = *document;

    Scene scene;
    scene.metadata.emplace_back(
        "Schema", AttributeValue{AttributeValue::Text{fmt::format("CASCADE Topology V{}", doc.version)}});
    const std::size_t n = bodies->nodes.size();
    scene.nodes.resize(n);
    NodeSources sources(n);
    std::vector<std::string> diagnostics;
    // These tables point into the vectors of bodies, which must not grow or move while the loop
    // runs. Null means that the node has no such entry.
    std::vector<const BodyNode*> body_of(n, nullptr);
    for (const BodyNode& body : bodies->bodies) body_of[body.node] = &body;
    std::vector<const BodyNode*> stored_face_of_node(n, nullptr);
    for (const BodyNode& face : bodies->stored_faces) stored_face_of_node[face.node] = &face;
    const auto shares = mesh_shares(*bodies);

    d::FaceCounter faces(doc);
    for (std::size_t i = 0; i < n; ++i) {
        const ShapeNode& use = bodies->nodes[i];
        SceneNode& node = scene.nodes[i];
        describe_node(node, i, use, doc, faces);
        // All nodes exist already, so the parent can be addressed directly, and children are
        // listed in ascending node order.
        if (use.parent) scene.nodes[*use.parent].children.push_back(i);
        // A stored triangulation takes precedence over a body. A node with neither stays a plain
        // group without geometry.
        if (bodies->triangulated[i]) {
            sources.add_stored(i, use, node.name, doc.shapes[use.shape], document, stored_face_of_node[i]);
            node.has_geometry = 1;
        } else if (const BodyNode* body = body_of[i]) {
            sources.add_body(i, use, node.name, *body, shares, document);
            node.has_geometry = 1;
        }
    }
    if (n > 0) scene.roots.push_back(0);
    // Comes after the loop because the messages quote the node names set there.
    for (const SkippedBodyNode& skipped : bodies->skipped) {
        diagnostics.push_back(fmt::format("node {} ({}): no body: {}", skipped.node,
                                          scene.nodes[skipped.node].name, fmt::join(skipped.skipped, ", ")));
    }
    if (faces.exhausted()) {
        scene.diagnostics.push_back(
            "the shapes of this file share too much to count the faces under each: some nodes "
            "have no \"faces\" attribute");
    }
    scene.source = std::make_unique<GeometryTable>(std::move(sources).table(std::move(diagnostics)));
    scene.metres_per_unit = 1.0;
    return scene;
}

}  // namespace quillmont::brep_file
