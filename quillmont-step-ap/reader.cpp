/*
 * Turns the bytes of an exchange file into a scene whose body geometry is worked out later, on
 * request. read_step parses the file and binds it to a schema, collects the placed occurrences,
 * builds item and style tables from them and lays out the scene nodes. Each distinct body item
 * gets one set of cells, which the per-node geometry functions and the scene's source share. A
 * parsing or binding failure ends the read with an error; lesser findings go into the scene's
 * diagnostics. The last steps move the tables and nodes into the scene, so whatever still reads
 * them has to run earlier.
 */
#include "quillmont-step-ap/reader.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-platform/env.hpp"
#include "quillmont-step-ap/kinematics.hpp"
#include "quillmont-step-ap/products.hpp"
#include "quillmont-step-ap/scene_nodes.hpp"
#include "quillmont-step-ap/scene_source.hpp"
#include "quillmont-step-ap/skipped_content.hpp"
#include "quillmont-step-resources/units.hpp"
#include "quillmont-step/binding.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont-step/parser.hpp"

namespace quillmont::step {

namespace reader_detail {

CoreError parsing_error(const StepError& error) {
    return CoreError{CoreError::ParsingError{to_string(error)}};
}

// The separator goes in only once there is text before it, so an empty list gives an empty string
// and {"A", "B"} gives "A, B".
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// One set of cells per body item, converted in the units of the first representation
// (ascending) that lists it; all of them in that order as well.
struct BodyCellSet {
    // Points to the same cell objects as `all`: this map serves the lookup by item, the vector
    // keeps the order.
    std::unordered_map<std::uint64_t, SharedBodyCells> by_item;
    std::vector<SharedBodyCells> all;
};

BodyCellSet body_cells(const StepItemTables& tables) {
    BodyCellSet out;
    for (const std::uint64_t rep : tables.solid_representations) {
        const auto named = tables.named_items.find(rep);
        if (named == tables.named_items.end()) continue;
        for (const BodyItem& item : named->second) {
            // The representations are sorted, so the lowest one wins: item 50 listed by #10 and
            // #20 gets the reference {50, 10}, and its second listing is passed over.
            if (out.by_item.contains(item.item)) continue;
            auto c = std::make_shared<StepBodyCells>();
            c->ref = BodyItemRef{item.item, rep};
            // An item without a colour still has an entry in the table, with an empty list, so
            // finding the entry is not enough before taking the front.
            if (const auto colours = tables.item_colours.find(item.item);
                colours != tables.item_colours.end() && !colours->second.empty())
                c->colour = colours->second.front();
            // The map takes its copy of the pointer first; the next line moves `c` away.
            out.by_item.emplace(item.item, c);
            out.all.push_back(std::move(c));
        }
    }
    return out;
}

// The scene's unit, and what the file held that was read loosely or not at all.
void file_diagnostics(const EntityArena& arena, const std::vector<std::string>& schema_names,
                      const ShapeInstances& solids, const ShapeInstances& wires,
                      const StepSceneNodes& nodes, Scene& scene) {
    // Without a resolved factor the scene still gets a usable scale of 1.0, and the diagnostic
    // tells the user that it was assumed.
    if (const auto factor = file_length_factor(arena)) {
        scene.metres_per_unit = *factor;
    } else {
        scene.metres_per_unit = 1.0;
        scene.diagnostics.emplace_back(
            "no length unit resolved from GLOBAL_UNIT_ASSIGNED_CONTEXT or LENGTH_UNIT; assumed "
            "metres");
    }
    if (arena.schema_fallback) {
        scene.diagnostics.push_back(
            fmt::format("no schema registered for {}; read against {}, which defines almost "
                        "everything this file contains",
                        joined(schema_names), *arena.schema_fallback));
    }
    if (arena.decode_warning) scene.diagnostics.push_back(*arena.decode_warning);
    if (arena.scopes != 0) {
        scene.diagnostics.push_back(fmt::format(
            "{} SCOPE section(s) skipped: their instances were read as the file's own and their "
            "export lists ignored",
            arena.scopes));
    }
    // Pointers let the loop visit the three optionals without copying them; only those that hold a
    // message add one.
    for (const std::optional<std::string>* cut :
         {&solids.diagnostic, &wires.diagnostic, &nodes.diagnostic}) {
        if (*cut) scene.diagnostics.push_back(**cut);
    }
    // Only the solids are asked about: their walk is the one that read_step runs with external
    // parts switched on.
    if (!solids.external_files.empty()) {
        scene.diagnostics.push_back(fmt::format(
            "the product structure places parts kept in other files, which were not read: {}",
            joined(solids.external_files)));
    }
}

// What every node's geometry reads from: the arena, styles and settings, and the counts the
// meshing keeps.
SharedReadData read_data(const std::shared_ptr<const EntityArena>& arena,
                         const StepItemTables& tables, const std::shared_ptr<FaceCounts>& counts,
                         const MeshSettings& settings, std::uint8_t colors) {
    auto shared = std::make_shared<StepReadShared>();
    shared->arena = arena;
    shared->styles = tables.styled_colours;
    // A copy, because read_step later moves the tables' own edge colours into the scene's source.
    shared->edge_colours = tables.edge_colours;
    shared->counts = counts;
    shared->settings = settings;
    shared->colors = colors;
    return shared;
}

// A builder, surface source, estimator and B-rep source for each node that draws a body item.
GeometryTable node_geometry(const SharedReadData& read, const BodyCellSet& cells,
                            const StepSceneNodes& nodes) {
    // All four lists are indexed by node, so they are made at full length and nodes that draw no
    // body item keep default-constructed entries.
    const std::size_t n = nodes.nodes.size();
    std::vector<NodeBuilder> builders(n);
    std::vector<SurfaceSource> surfaces(n);
    std::vector<TriangleEstimator> estimators(n);
    std::vector<BrepSource> breps(n);
    for (std::size_t i = 0; i < n && i < nodes.body_item.size(); ++i) {
        if (!nodes.body_item[i]) continue;
        const auto c = cells.by_item.find(*nodes.body_item[i]);
        if (c == cells.by_item.end()) continue;
        // The four functions of a node get the same cells, and so do other nodes of the same item:
        // a bolt placed three times has three builders but one cell set.
        builders[i] = body_builder(read, c->second);
        surfaces[i] = body_surface_source(read, c->second);
        estimators[i] = body_estimator(read, c->second);
        breps[i] = body_brep_source(read, c->second);
    }
    // Each call takes over the table of the one before and adds one more per-node list to it.
    GeometryTable table = geometry_table_from_builders(std::move(builders), "brep");
    table = geometry_table_with_surface_sources(std::move(table), std::move(surfaces));
    table = geometry_table_with_triangle_estimators(std::move(table), std::move(estimators));
    return geometry_table_with_breps(std::move(table), std::move(breps));
}

}  // namespace reader_detail

// Only the uvs and colors options are used; the read context and the file loader are ignored, so
// parts in other files are not loaded here.
ReadResult StepReader::read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                                     const ReadOptions& options, const ReadContext*,
                                                     const FileLoader&) const {
    return read_step(*this, bytes, options.uvs, options.colors, nullptr);
}

ReadResult read_step(const StepReader& reader, std::span<const std::uint8_t> bytes,
                     std::uint8_t uvs, std::uint8_t colors, const ReadProgress* progress) {
    using namespace reader_detail;
    auto parsed = parse_step_bytes(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed) return tl::unexpected(parsing_error(parsed.error()));
    // Binding works on the parsed arena in place, so it has to happen before the arena becomes
    // const and shared on the next line.
    if (auto bound = bind_schema(*parsed, reader.registry()); !bound)
        return tl::unexpected(parsing_error(bound.error()));
    const auto arena = std::make_shared<const EntityArena>(std::move(*parsed));

    const ShapeInstances solids = collect_shape_instances(*arena, kSolidRepresentationTypes, true);
    const ShapeInstances wires = collect_shape_instances(*arena, kWireframeRepresentationTypes);

    MeshSettings settings;
    settings.detail = reader.detail();
    settings.size_detail = 0.3f;
    settings.filler_only = platform::env_flag("QUILLMONT_SIMPLE_MESH");
    settings.textured = uvs != 0;

    StepItemTables tables = build_item_tables(*arena, solids.instances, wires.instances);
    // Progress is optional. The total is written only when there is a done counter too, and it
    // counts distinct items, not placed nodes.
    if (progress != nullptr && progress->done != nullptr) {
        *progress->done = 0;
        if (progress->total != nullptr) *progress->total = tables.body_items.size();
    }
    BodyCellSet cells = body_cells(tables);
    StepSceneNodes nodes = build_scene_nodes(tables, solids.instances, wires.instances);

    Scene scene;
    const std::vector<std::string> schema_names = file_schema_names(*arena);
    file_diagnostics(*arena, schema_names, solids, wires, nodes, scene);
    // Needs the finished nodes and placements, so it runs before the nodes are moved into the
    // scene.
    StepKinematics kinematics =
        read_step_kinematics(*arena, nodes.nodes, nodes.placements, scene.diagnostics);

    // One object shared by the geometry functions and the scene's source, so counts made while
    // meshing are seen by both.
    auto counts = std::make_shared<FaceCounts>();
    counts->diagnostics = skipped_content_diagnostics(*arena);
    const SharedReadData read = read_data(arena, tables, counts, settings, colors);
    GeometryTable table = node_geometry(read, cells, nodes);

    scene.metadata.emplace_back("Schema", AttributeValue{AttributeValue::Text{joined(schema_names)}});
    if (arena->schema_name)
        scene.metadata.emplace_back("Schema read", AttributeValue{AttributeValue::Text{*arena->schema_name}});
    // Gives the source exactly one curve entry per node; it has to read the node count before the
    // nodes are moved out below.
    nodes.curves.resize(nodes.nodes.size());
    // The cells can be moved here because node_geometry has already taken its own shared pointers
    // to them.
    scene.source =
        std::make_unique<StepSceneSource>(std::move(table), std::move(nodes.curves), counts,
                                          std::move(tables.edge_colours), std::move(cells.all));
    scene.nodes = std::move(nodes.nodes);
    scene.roots = std::move(nodes.roots);
    scene.links = std::move(kinematics.links);
    scene.joints = std::move(kinematics.joints);
    return scene;
}

}  // namespace quillmont::step
