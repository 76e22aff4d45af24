#include "quillmont-iges/lib/reader.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "quillmont-iges/entity/entity_types.hpp"
#include "quillmont-iges/entity/iges_file.hpp"
#include "quillmont-iges/geometry/curves.hpp"
#include "quillmont-iges/lib/entity_checks.hpp"
#include "quillmont-iges/lib/providers.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::iges {

namespace {

using namespace entity_type;

bool is_curve_class(std::uint32_t type) {
    return type == 100 || type == 102 || type == 106 || type == 110 || type == 126;
}

bool is_surface_class(std::uint32_t type) {
    return type == 128 || type == 143 || type == 144;
}

std::optional<Rgba> node_colour(const IgesFile& file, std::int64_t colour) {
    static constexpr Rgba kColours[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                                        {1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}};
    if (colour >= 1 && colour <= 8) return kColours[colour - 1];
    if (colour >= 0) return std::nullopt;
    // -n names the colour definition with directory pointer n, in percent.
    const std::uint64_t pointer =
        colour == INT64_MIN ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(-colour);
    const IgesEntity* definition = file.find(pointer);
    if (definition == nullptr || definition->type != kColourDefinition) return std::nullopt;
    const auto p = definition->params();
    if (p.size() < 3 || !p[0].is_number() || !p[1].is_number() || !p[2].is_number())
        return std::nullopt;
    return Rgba{static_cast<float>(p[0].number() / 100.0),
                static_cast<float>(p[1].number() / 100.0),
                static_cast<float>(p[2].number() / 100.0), 1.0f};
}

AttributeValue integer(std::int64_t v) {
    return AttributeValue{AttributeValue::Integer{v}};
}

SceneNode entity_node(const IgesFile& file, const IgesEntity& e, std::uint64_t index) {
    SceneNode node;
    node.id = fmt::format("{}", e.sequence);
    node.kind = std::string(iges_entity_type_name(e.type));
    node.name = e.label.empty() ? node.kind : e.label;
    if (const auto colour = node_colour(file, e.colour)) node.colors.push_back(*colour);
    node.attributes = {{"entity type", integer(e.type)},
                       {"form", integer(e.form)},
                       {"level", integer(e.level)},
                       {"colour", integer(e.colour)}};
    node.index = index;
    node.visible = e.blanked ? 0 : 1;
    return node;
}

// The solid primitives, boolean trees and solid assemblies and instances of constructive
// solid geometry: no node builds them, nor the primitives and trees they are made of.
bool is_solid_model(std::uint32_t type) {
    switch (type) {
        case 150:
        case 152:
        case 154:
        case 156:
        case 158:
        case 160:
        case 162:
        case 164:
        case 168:
        case 180:
        case 184:
        case 430:
            return true;
        default:
            return false;
    }
}

// Geometry kinds that make a node but that this reader builds nothing from.
bool is_unbuilt_geometry(std::uint32_t type) {
    if (is_solid_model(type)) return true;
    switch (type) {
        case 104:  // conic arc
        case 108:  // plane
        case 112:  // parametric spline curve
        case 114:  // parametric spline surface
        case 116:  // point
        case 118:  // ruled surface
        case 120:  // surface of revolution
        case 122:  // tabulated cylinder
        case 130:  // offset curve
        case 140:  // offset surface
        case 186:  // manifold solid B-rep object
        case 190:
        case 192:
        case 194:
        case 196:
        case 198:  // the analytic surfaces of B-rep faces
        case 408:  // singular subfigure instance
        case 502:
        case 504:
        case 508:
        case 510:
        case 512:
        case 514:  // B-rep topology
            return true;
        default:
            return false;
    }
}

// One sentence per kind of node that gives no geometry because this reader does not build it.
std::vector<std::string> unbuilt_sentences(
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint64_t>>>& unbuilt) {
    std::vector<std::string> out;
    for (const auto& [type, sequences] : unbuilt) {
        const std::string_view name = iges_entity_type_name(type);
        if (is_solid_model(type)) {
            // Nodes and parts alike: a tree's primitives are no nodes but are lost with it.
            out.push_back(
                sequences.size() == 1
                    ? fmt::format("entity {} ({}) gives no geometry: this reader does not build "
                                  "constructive solids (type {})",
                                  sequences[0], name, type)
                    : fmt::format("{} entities of type {} ({}), the first entity {}, give no "
                                  "geometry: this reader does not build constructive solids",
                                  sequences.size(), type, name, sequences[0]));
            continue;
        }
        if (sequences.size() == 1) {
            out.push_back(fmt::format(
                "entity {} ({}) is kept without geometry: this reader does not build entities of "
                "type {}",
                sequences[0], name, type));
        } else {
            out.push_back(fmt::format(
                "{} entities of type {} ({}), the first entity {}, are kept without geometry: "
                "this reader does not build them",
                sequences.size(), type, name, sequences[0]));
        }
    }
    return out;
}

// Why no node of a file with entries gives geometry, when no other sentence says: its entries
// are parts that no node builds, or are marked as other than geometry.
std::string no_geometry_sentence(const IgesFile& file, std::size_t nodes) {
    std::size_t parts = 0, other = 0;
    // The entry to name: a geometric one marked as other than geometry, else a geometric part.
    const IgesEntity* marked = nullptr;
    const IgesEntity* part_example = nullptr;
    for (const IgesEntity& e : file.entities) {
        const bool part = e.subordinate == 1 || e.subordinate == 3;
        if (part) {
            ++parts;
        } else if (e.use != 0) {
            ++other;
        }
        const bool geometry = (e.type == 128 || e.type == 143 || e.type == 144 ||
                               is_unbuilt_geometry(e.type) || is_curve_class(e.type)) &&
                              e.type != 502 && e.type != 504 && e.type != 508;
        if (!geometry) continue;
        if (!part && e.use != 0 && marked == nullptr) marked = &e;
        if (part && part_example == nullptr) part_example = &e;
    }
    const IgesEntity* example = marked != nullptr ? marked : part_example;
    std::string text = fmt::format(
        "no node of the file gives geometry: of its {} entries, {} are parts of other entries "
        "that no node builds, {} are marked as other than geometry (entity use flag not 0) and {} "
        "are nodes",
        file.entities.size(), parts, other, nodes);
    if (example != nullptr)
        text += fmt::format(
            "; among them entity {} ({}, {})", example->sequence,
            iges_entity_type_name(example->type),
            example == marked ? fmt::format("use flag {}", example->use) : std::string("a part"));
    return text;
}

}  // namespace

ReadResult IgesReader::read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                                     const ReadOptions&, const ReadContext*,
                                                     const FileLoader&) const {
    return import_iges(bytes);
}

ReadResult import_iges(std::span<const std::uint8_t> bytes) {
    auto parsed = decode_iges_text(bytes);
    if (!parsed)
        return tl::unexpected(CoreError{CoreError::ParsingError{std::move(parsed.error())}});
    const auto file = std::make_shared<const IgesFile>(std::move(*parsed));

    Scene scene;
    scene.diagnostics = file->warnings;
    std::vector<std::string> findings = check_iges_entities(*file);
    const bool found_faults = !findings.empty();
    for (std::string& finding : findings) scene.diagnostics.push_back(std::move(finding));
    std::vector<std::optional<BezierList>> curves;
    std::vector<NodeBuilder> meshes;
    std::vector<TriangleEstimator> estimates;
    std::vector<BrepSource> breps;
    const IgesCurveSettings settings;
    std::size_t curve_budget = kMaxReadCurvePoints;
    std::vector<std::string> refusals;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint64_t>>> unbuilt;
    const auto count_unbuilt = [&](const IgesEntity& e) {
        auto kind = std::find_if(unbuilt.begin(), unbuilt.end(),
                                 [&](const auto& k) { return k.first == e.type; });
        if (kind == unbuilt.end()) kind = unbuilt.insert(unbuilt.end(), {e.type, {}});
        kind->second.push_back(e.sequence);
    };
    for (const IgesEntity& e : file->entities) {
        // Physically dependent entities (switch 1 or 3) and non-geometry uses are parts of
        // other entities, not nodes. The parts of a solid model are built by nothing, and
        // are counted with the kinds no node builds.
        if (e.subordinate == 1 || e.subordinate == 3 || e.use != 0) {
            if (is_solid_model(e.type)) count_unbuilt(e);
            continue;
        }
        SceneNode node = entity_node(*file, e, scene.nodes.size());
        std::optional<BezierList> segments;
        if (is_curve_class(e.type)) {
            BezierList list = iges_curve_beziers(*file, e, settings, curve_budget);
            if (!list.empty()) segments = std::move(list);
        }
        IgesSurfaceProviders providers;
        if (is_surface_class(e.type)) {
            // A surface that will give nothing says why, and does not claim geometry.
            if (auto refusal = iges_surface_refusal(*file, e)) {
                refusals.push_back(std::move(*refusal));
            } else {
                providers = make_iges_surface_providers(file, e.sequence);
            }
        }
        node.has_geometry = segments || providers.mesh ? 1 : 0;
        if (!node.has_geometry && is_unbuilt_geometry(e.type)) count_unbuilt(e);
        scene.nodes.push_back(std::move(node));
        curves.push_back(std::move(segments));
        meshes.push_back(std::move(providers.mesh));
        estimates.push_back(std::move(providers.estimate));
        breps.push_back(std::move(providers.brep));
    }
    for (std::string& text : unbuilt_sentences(unbuilt)) refusals.push_back(std::move(text));
    const bool any_geometry = std::any_of(scene.nodes.begin(), scene.nodes.end(),
                                          [](const SceneNode& n) { return n.has_geometry != 0; });
    if (!any_geometry && refusals.empty() && !found_faults && !file->entities.empty())
        refusals.push_back(no_geometry_sentence(*file, scene.nodes.size()));
    limit_iges_findings(refusals);
    for (std::string& text : refusals) scene.diagnostics.push_back(std::move(text));
    const std::size_t n = scene.nodes.size();
    for (std::size_t i = 0; i < n; ++i) scene.roots.push_back(i);
    scene.metadata.emplace_back(
        "Schema", AttributeValue{AttributeValue::Text{
                      fmt::format("IGES {} ({})", file->global.version, file->global.unit_name)}});
    scene.metres_per_unit = iges_metres_per_unit(file->global);
    GeometryTable table = geometry_table_with_curves(
        geometry_table_from_builders(std::move(meshes), "brep"), std::move(curves));
    table = geometry_table_with_triangle_estimators(std::move(table), std::move(estimates));
    table = geometry_table_with_breps(std::move(table), std::move(breps));
    scene.source = std::make_unique<GeometryTable>(std::move(table));
    return scene;
}

}  // namespace quillmont::iges
