/*
 * Turns the bytes of a STEP file into a Scene. read_ifc parses them and binds the result to a
 * schema, the two steps that can return an error, and read_bound then draws units, spatial tree,
 * styles, products and the node table from the arena and runs the element jobs. Nodes, geometry
 * keys, collectors and colours are matched by index alone, so a change to the order or length of
 * one must be made to the others. Once the arena is gone, read_ifc cuts the leading entries
 * without geometry and hands the rest to a GeometryWindow, the scene's source.
 */
#include "quillmont-ifc/reader.hpp"

#include <cmath>

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "quillmont-ifc/element_jobs.hpp"
#include "quillmont-ifc/geometry_assembly.hpp"
#include "quillmont-ifc/geometry_window.hpp"
#include "quillmont-ifc/structure/hidden_layers.hpp"
#include "quillmont-ifc/structure/node_table.hpp"
#include "quillmont-ifc/structure/property_sets.hpp"
#include "quillmont-ifc/structure/reference_checks.hpp"
#include "quillmont-ifc/structure/units.hpp"
#include "quillmont-ifc/structure/values.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step/binding.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont-step/parser.hpp"

namespace quillmont::ifc {

namespace {

CoreError parsing_error(const step::StepError& error) {
    return CoreError{CoreError::ParsingError{step::to_string(error)}};
}

// The nine header entries, each trimmed; empty ones are left out.
void add_header_metadata(const EntityArena& arena, Scene& scene) {
    // The position is the zero-based place of the value inside the named header entity.
    struct Entry {
        std::string_view key;
        std::string_view entity;
        std::size_t position;
    };
    static constexpr std::array<Entry, 7> kEntries = {{
        {"Name", "FILE_NAME", 0},
        {"Timestamp", "FILE_NAME", 1},
        {"Author", "FILE_NAME", 2},
        {"Organization", "FILE_NAME", 3},
        {"Preprocessor", "FILE_NAME", 4},
        {"Originating system", "FILE_NAME", 5},
        {"Description", "FILE_DESCRIPTION", 0},
    }};
    const auto add = [&](std::string_view key, std::string_view text) {
        const std::string_view t = trimmed_text(text);
        if (!t.empty())
            scene.metadata.emplace_back(std::string(key),
                                        AttributeValue{AttributeValue::Text{std::string(t)}});
    };
    for (const Entry& e : kEntries) {
        const auto values = step::arena_header_values(arena, e.entity);
        // A header entity that is missing or too short skips its entry instead of failing the
        // read: a FILE_NAME of three values still gives Name, Timestamp and Author.
        if (!values || e.position >= values->size()) continue;
        add(e.key, value_texts_joined(arena, (*values)[e.position]));
    }
    std::string schemas;
    for (const std::string& s : step::file_schema_names(arena)) {
        if (!schemas.empty()) schemas += ", ";
        schemas += s;
    }
    add("Schema", schemas);
    // The entry above lists the schemas the file names, this one the schema name held by the
    // arena; with none, the empty text is dropped by add.
    add("Schema read", arena.schema_name.value_or(std::string()));
}

}  // namespace

// The context and the loader stay unnamed because nothing here consults them.
ReadResult IfcReader::read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                                    const ReadOptions& options, const ReadContext*,
                                                    const FileLoader&) const {
    return read_ifc(bytes, registry_, options.colors, RealizeProgress{});
}

namespace {

// The scene's nodes, metadata and warnings and the element jobs' collectors, everything that
// needs the bound file.
struct BoundRead {
    Scene scene;
    // One entry per node while read_bound runs, null where nothing was converted; read_ifc later
    // shortens the list to the geometry nodes.
    std::vector<std::shared_ptr<const IfcItemCollector>> collectors;
    std::vector<std::optional<IfcMeshColours>> colours;  // empty without per-item colours
};

// The order follows the data: products come before the element and space sets, the sets before the
// node table, and the table before the jobs, which take its voids and geometry keys.
BoundRead read_bound(const EntityArena& arena, std::uint8_t options,
                     const RealizeProgress& progress) {
    const IfcUnits units = read_ifc_units(arena);
    const IfcSpatialTree tree = read_ifc_spatial_tree(arena);
    const IfcStyleTables styles = read_ifc_styles_materials(arena);
    const HiddenItems hidden = read_hidden_layers(arena);

    ProductMap products;
    // If the products cannot be read the map stays empty; the tree nodes are still made, but none
    // gets geometry, since is_geometry_node asks for a product record.
    if (auto records = read_ifc_products(arena)) {
        products.reserve(records->size());
        for (IfcProductRecord& r : *records) products.insert_or_assign(r.instance, std::move(r));
    }
    InstanceSet elements;
    const auto add_elements = [&](const step::InstanceList& list) {
        for (const EntityRef e : list) {
            if (ifc_product_class(step::entity_type_name(e)) == IfcProductClass::Element)
                elements.insert(instance_name(e));
        }
    };
    add_elements(step::arena_instances_of_kind(arena, "IfcElement"));
    add_elements(step::arena_instances_of_type(arena, "IfcSite"));
    // Products outside IfcElement that still carry a body (proxies, virtual elements, referents,
    // structural members) are meshed as elements are; without a body they stay plain nodes.
    for (const std::string_view kind :
         {"IfcProxy", "IfcVirtualElement", "IfcStructuralItem", "IfcPositioningElement"}) {
        // Schemas differ in which of these kinds they define, so a kind unknown to the bound
        // schema is passed over before its instances are asked for.
        if (!arena.schema || !arena.schema->find_entity(0, kind)) continue;
        for (const EntityRef e : step::arena_instances_of_kind(arena, kind)) {
            const auto product = products.find(instance_name(e));
            const IfcProductClass c = ifc_product_class(step::entity_type_name(e));
            // The test against end() must stay first, because body_representation reads the record
            // behind the iterator.
            if (product != products.end() && body_representation(product->second) != nullptr &&
                (c == IfcProductClass::Element || c == IfcProductClass::Virtual))
                elements.insert(instance_name(e));
        }
    }
    // Spaces are kept apart from elements because both get geometry, but the node table makes the
    // geometry of spaces invisible.
    InstanceSet spaces;
    for (const auto& [name, record] : products) {
        if (step::same_name_ignoring_case(record.type_name, "IFCSPACE") ||
            step::same_name_ignoring_case(record.type_name, "IFCSPATIALZONE"))
            spaces.insert(name);
    }

    // The braced inputs live until the end of this statement, which is as long as the builder that
    // refers to them.
    IfcNodeTable table = build_ifc_node_table(
        {arena, tree, products, elements, spaces, styles, hidden}, read_ifc_property_sets(arena));

    IfcCurveSettings settings;
    settings.angle_factor = units.plane_angle_factor;
    // A factor that is zero, negative, infinite or NaN leaves the default of the settings in
    // place; 0.001, for millimetres, is taken over.
    if (std::isfinite(units.length_factor) && units.length_factor > 0.0)
        settings.metres_per_unit = units.length_factor;
    // As the element jobs do, a record without a done counter cancels nothing.
    settings.cancel = progress.done != nullptr ? progress.cancel : nullptr;
    BoundRead out;
    out.collectors =
        run_element_jobs({arena, products, table.voids, settings, table.geometry_keys, progress});

    if (options & 1u) {
        // Sized like the collectors, so that a node without a collector or key keeps an empty
        // entry and the later ones stay at their node's index.
        out.colours.resize(out.collectors.size());
        for (std::size_t i = 0; i < out.collectors.size(); ++i) {
            const auto& c = out.collectors[i];
            const auto& key = table.geometry_keys[i];
            if (!c || !key) continue;
            // For a prototype the key is the first member of its group, so that member's colour
            // stands for the whole group here.
            const std::vector<Rgba> element = element_colour(products, styles, arena, *key);
            out.colours[i] =
                item_colour_map(*c, styles, arena,
                                element.empty() ? std::nullopt : std::optional<Rgba>(element[0]));
        }
    }

    Scene& scene = out.scene;
    add_header_metadata(arena, scene);
    if (!units.length_unit_stated)
        scene.diagnostics.emplace_back(
            "no length unit stated in the file's IfcUnitAssignment; assumed metres");
    if (arena.decode_warning) scene.diagnostics.push_back(*arena.decode_warning);
    for (std::string& finding : check_ifc_references(arena))
        scene.diagnostics.push_back(std::move(finding));
    // The nodes are moved out last, after the jobs have used the other parts of the table.
    scene.nodes = std::move(table.nodes);
    scene.roots = std::move(table.roots);
    scene.metres_per_unit = units.length_factor;
    return out;
}

}  // namespace

ReadResult read_ifc(std::span<const std::uint8_t> bytes, const step::SchemaRegistry& registry,
                    std::uint8_t options, const RealizeProgress& progress) {
    auto parsed = step::parse_step_bytes(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed) return tl::unexpected(parsing_error(parsed.error()));
    // Binding works on the parsed arena in place and must come before read_bound, which looks up
    // entity kinds in arena.schema.
    if (auto bound = step::bind_schema(*parsed, registry); !bound)
        return tl::unexpected(parsing_error(bound.error()));
    // Declared outside the block so that it outlives the arena, which is moved into a local there
    // and freed at the closing brace.
    BoundRead read;
    {
        // Nothing of the scene points into the file, which is let go before the geometry table
        // is made: the two would otherwise be held at once at the read's peak.
        const EntityArena arena = std::move(*parsed);
        read = read_bound(arena, options, progress);
    }
    // Only prototypes and geometry nodes get geometry keys, and the node table puts them last.
    const std::vector<SceneNode>& nodes = read.scene.nodes;
    // Walks back over the trailing geometry nodes. With ten nodes of which 7, 8 and 9 have
    // geometry, first ends at 7 and seven leading entries are erased, so collectors[0] belongs to
    // node 7. Without geometry first stays at the node count and the lists become empty.
    std::size_t first = nodes.size();
    while (first > 0 && nodes[first - 1].has_geometry) --first;
    std::vector<std::shared_ptr<const IfcItemCollector>>& collectors = read.collectors;
    collectors.erase(collectors.begin(), collectors.begin() + static_cast<std::ptrdiff_t>(first));
    auto& colours = read.colours;
    // Without option bit 0 the list was never sized, and erasing up to first would run past its
    // end.
    if (!colours.empty())
        colours.erase(colours.begin(), colours.begin() + static_cast<std::ptrdiff_t>(first));
    // The geometry table and the window are given the same log, and shared ownership keeps it
    // alive for whichever lasts longer.
    auto body_failures = std::make_shared<BodyFailureLog>();
    read.scene.source = std::make_unique<GeometryWindow>(
        assemble_geometry_table(std::move(collectors), std::move(colours), body_failures), first,
        nodes.size(), body_failures);
    // A member of a local is not moved implicitly on return, so without std::move the scene would
    // be copied.
    return std::move(read.scene);
}

}  // namespace quillmont::ifc
