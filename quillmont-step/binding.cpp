/*
 * Picks the schema for a parsed arena and writes what depends on it into the arena. bind_schema
 * first lets resolve_file_schema match the file's own schema names against the registry; when that
 * yields nothing, choose_by_coverage scores the registered schemas by how many instances they
 * define. The arena is written only once a model is chosen. After that, short entity names are
 * expanded before attribute names are filled in, because the second step looks each type up by the
 * name the first may have replaced.
 */
#include "quillmont-step/binding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quillmont-express/names.hpp"
#include "quillmont-step/model.hpp"

namespace quillmont::step {

using express::SharedModel;

namespace {

// Short names some writers use for common entities, tried in this order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 56> kShortNames = {{
    {"FBSR", "FACETED_BREP_SHAPE_REPRESENTATION"},
    {"ABSR", "ADVANCED_BREP_SHAPE_REPRESENTATION"},
    {"GBSSR", "GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION"},
    {"SHPRPR", "SHAPE_REPRESENTATION"},
    {"SHDFRP", "SHAPE_DEFINITION_REPRESENTATION"},
    {"SHRPRL", "SHAPE_REPRESENTATION_RELATIONSHIP"},
    {"PRDDFN", "PRODUCT_DEFINITION"},
    {"PRDFSH", "PRODUCT_DEFINITION_SHAPE"},
    {"PDFWSS", "PRODUCT_DEFINITION_FORMATION_WITH_SPECIFIED_SOURCE"},
    {"PRDCT", "PRODUCT"},
    {"PRDCTG", "PRODUCT_CATEGORY"},
    {"PRPC", "PRODUCT_RELATED_PRODUCT_CATEGORY"},
    {"MCHCNT", "MECHANICAL_CONTEXT"},
    {"DSGCNT", "DESIGN_CONTEXT"},
    {"APPCNT", "APPLICATION_CONTEXT"},
    {"APPRDF", "APPLICATION_PROTOCOL_DEFINITION"},
    {"FCTBR", "FACETED_BREP"},
    {"MNSLBR", "MANIFOLD_SOLID_BREP"},
    {"CLSSHL", "CLOSED_SHELL"},
    {"OPNSHL", "OPEN_SHELL"},
    {"SBSM", "SHELL_BASED_SURFACE_MODEL"},
    {"FCSRF", "FACE_SURFACE"},
    {"ADVFC", "ADVANCED_FACE"},
    {"FCOTBN", "FACE_OUTER_BOUND"},
    {"FCBND", "FACE_BOUND"},
    {"PLYLP", "POLY_LOOP"},
    {"EDGLP", "EDGE_LOOP"},
    {"ORNEDG", "ORIENTED_EDGE"},
    {"EDGCRV", "EDGE_CURVE"},
    {"VRTPNT", "VERTEX_POINT"},
    {"CRTPNT", "CARTESIAN_POINT"},
    {"DRCTN", "DIRECTION"},
    {"A2PL3D", "AXIS2_PLACEMENT_3D"},
    {"A2PL2D", "AXIS2_PLACEMENT_2D"},
    {"A1PLCM", "AXIS1_PLACEMENT"},
    {"TRMCRV", "TRIMMED_CURVE"},
    {"CMPCRV", "COMPOSITE_CURVE"},
    {"CMCRSG", "COMPOSITE_CURVE_SEGMENT"},
    {"BSCWK", "B_SPLINE_CURVE_WITH_KNOTS"},
    {"BSSWK", "B_SPLINE_SURFACE_WITH_KNOTS"},
    {"RCTRSR", "RECTANGULAR_TRIMMED_SURFACE"},
    {"CYLSRF", "CYLINDRICAL_SURFACE"},
    {"CNCSRF", "CONICAL_SURFACE"},
    {"SPHSRF", "SPHERICAL_SURFACE"},
    {"TRDSRF", "TOROIDAL_SURFACE"},
    {"GMTST", "GEOMETRIC_SET"},
    {"GMRPCX", "GEOMETRIC_REPRESENTATION_CONTEXT"},
    {"DMNEXP", "DIMENSIONAL_EXPONENTS"},
    {"NMDUNT", "NAMED_UNIT"},
    {"LNGUNT", "LENGTH_UNIT"},
    {"PLANUN", "PLANE_ANGLE_UNIT"},
    {"SLANUN", "SOLID_ANGLE_UNIT"},
    {"LMWU", "LENGTH_MEASURE_WITH_UNIT"},
    {"PAMWU", "PLANE_ANGLE_MEASURE_WITH_UNIT"},
    {"SAMWU", "SOLID_ANGLE_MEASURE_WITH_UNIT"},
    {"UMWU", "UNCERTAINTY_MEASURE_WITH_UNIT"},
}};

// A type that has instances, with their number (a complex instance counts once per part).
struct UsedType {
    // Index of the type in the arena's per-type tables, such as type_names and instances_by_type.
    std::uint32_t id;
    std::uint64_t count;
};

// Returns a snapshot by value in ascending id order, so callers may change the arena while they
// loop over it. Types without instances are left out, which lets callers take the first instance
// of a listed type unchecked.
std::vector<UsedType> used_types(const EntityArena& arena) {
    std::vector<UsedType> used;
    for (std::uint32_t t = 0; t < arena.instances_by_type.size(); ++t) {
        const std::size_t n = arena.instances_by_type.of(t).size();
        if (n > 0) used.push_back({t, n});
    }
    return used;
}

// A null model defines nothing, so callers can pass schemas that failed to load.
bool defines(const SharedModel& model, std::string_view type_name) {
    return model && model->find_entity(0, type_name).has_value();
}

// The registered schema that covers at least 99% of the instances, not counting (when they
// are at most 2% of them) instances of types that no registered schema defines.
std::optional<std::pair<std::string, SharedModel>> choose_by_coverage(
    const EntityArena& arena, const SchemaRegistry& registry) {
    const std::vector<UsedType> used = used_types(arena);
    // Without this exit, zero instances would meet the 99% test below with a score of zero, and
    // the first schema that loads would be chosen.
    if (used.empty()) return std::nullopt;
    std::uint64_t total = 0;
    for (const UsedType& u : used) total += u.count;

    std::vector<const SchemaRegistry::Entry*> entries = registry.entries();
    // Sorting by name makes ties independent of the registry's own order.
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->registered_name < b->registered_name; });
    std::vector<SharedModel> models;
    models.reserve(entries.size());
    // Null results are kept so that models[i] still belongs to entries[i]. Every registered schema
    // is requested here, which makes this route costlier than a match by name.
    for (const auto* e : entries) models.push_back(registry.get(e->registered_name));

    std::optional<std::size_t> best;
    std::uint64_t best_score = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!models[i]) continue;
        std::uint64_t score = 0;
        for (const UsedType& u : used) {
            if (defines(models[i], arena.type_names[u.id])) score += u.count;
        }
        // The strict comparison keeps the earlier name on a tie. The first loaded schema is taken
        // even with score 0, so best stays empty only if none loaded.
        if (!best || score > best_score) best = i, best_score = score;
    }
    if (!best) return std::nullopt;

    std::uint64_t unknown = 0;
    for (const UsedType& u : used) {
        const bool known = std::any_of(models.begin(), models.end(), [&](const SharedModel& m) {
            return defines(m, arena.type_names[u.id]);
        });
        if (!known) unknown += u.count;
    }
    // Integer products avoid rounding. Of 1000 instances with 20 unknown, 980 are considered and
    // the best schema needs 971, since 97100 >= 97020 while 97000 is too few. With 21 unknown all
    // 1000 count, and no schema can reach 990 because at most 979 are defined anywhere.
    const std::uint64_t considered = unknown * 100 <= total * 2 ? total - unknown : total;
    if (best_score * 100 < considered * 99) return std::nullopt;

    const SharedModel& model = models[*best];
    // The model's own schema name is preferred to the name it was registered under, so the result
    // can differ from the registry key.
    std::string name = model->schema_count() == 0 ? entries[*best]->registered_name
                                                  : std::string(model->schema_name(0));
    return std::pair{std::move(name), model};
}

// A short name the schema does not know becomes the entity it abbreviates, when the first
// instance has exactly that entity's number of attributes.
void expand_short_names(EntityArena& arena, const express::ExpressModel& model) {
    for (const UsedType& u : used_types(arena)) {
        // A copy, because the rename below changes the arena this name comes from.
        const std::string name = arena.type_names[u.id];
        if (model.find_entity(0, name)) continue;
        const auto row = std::find_if(kShortNames.begin(), kShortNames.end(), [&](const auto& r) {
            return express::ascii_iequals(r.first, name);
        });
        if (row == kShortNames.end() || !model.find_entity(0, row->second)) continue;
        const std::size_t k = express::entity_attributes_flat(model, 0, row->second).size();
        const InstanceRecord& first = arena.instances[arena.instances_by_type.of(u.id).front()];
        // The attribute count guards against a private type that merely shares the abbreviation.
        // CRTPNT('',(0.,0.,0.)) holds two values, which fits a CARTESIAN_POINT with a name and
        // coordinates. Only the first instance is examined, and if it is complex the type keeps
        // its short name.
        if (!first.complex && first.value_count == k) rename_type_name(arena, u.id, row->second);
    }
}

void fill_attribute_names(EntityArena& arena, const express::ExpressModel& model) {
    for (const UsedType& u : used_types(arena)) {
        const std::string& name = arena.type_names[u.id];
        // The flat list serves lookups on a whole instance, while the entity's own declared
        // attributes, stored further down, serve a single part of a complex one. A type the schema
        // doesn't define gets neither.
        const auto flat = express::entity_attributes_flat(model, 0, name);
        if (!flat.empty()) {
            std::vector<std::string> names;
            names.reserve(flat.size());
            for (const express::FlatAttribute& f : flat) names.push_back(f.attribute->name);
            arena.attribute_names[u.id] = std::move(names);
        }
        const express::EntityDecl* e = express::schema_entity(model, 0, name);
        if (e && !e->attributes.empty()) {
            std::vector<std::string> own;
            own.reserve(e->attributes.size());
            for (const express::AttributeDecl& a : e->attributes) own.push_back(a.name);
            arena.part_attribute_names[u.id] = std::move(own);
        }
    }
}

}  // namespace

std::optional<std::pair<std::string, SharedModel>> resolve_file_schema(
    const SchemaRegistry& registry, std::span<const std::string> file_schema) {
    if (file_schema.empty() || registry.empty()) return std::nullopt;

    // Exact names: the first registered one decides, whether or not it loads.
    for (const std::string& entry : file_schema) {
        // All names are tried exactly before any base name, so an exact match on the second name
        // beats a base match on the first.
        std::string name = trim_schema_name(entry);
        if (const SchemaRegistry::Entry* e = registry.find(name)) {
            SharedModel model = e->schema->load();
            // Base names are not tried after a failed load; bind_schema goes on to coverage
            // instead.
            if (!model) return std::nullopt;
            return std::pair{std::move(name), std::move(model)};
        }
    }

    // Base names: the registered schemas of the same base, releases before candidates.
    const std::vector<const SchemaRegistry::Entry*> entries = registry.entries();
    for (const std::string& entry : file_schema) {
        const std::string base = schema_name_base(trim_schema_name(entry));
        // An empty base would match every registered name whose base is also empty.
        if (base.empty()) continue;
        std::vector<const SchemaRegistry::Entry*> candidates;
        for (const auto* e : entries) {
            if (express::ascii_iequals(schema_name_base(e->registered_name), base))
                candidates.push_back(e);
        }
        std::sort(candidates.begin(), candidates.end(), [](const auto* a, const auto* b) {
            return compare_schema_candidates(a->registered_name, b->registered_name);
        });
        for (const auto* c : candidates) {
            // Unlike an exact match, a candidate that fails to load gives way to the next one, and
            // then to the file's next name.
            if (SharedModel model = c->schema->load())
                return std::pair{c->registered_name, std::move(model)};
        }
    }
    return std::nullopt;
}

tl::expected<void, StepError> bind_schema(EntityArena& arena, const SchemaRegistry& registry) {
    std::vector<std::string> file_schema = file_schema_names(arena);
    auto chosen = resolve_file_schema(registry, file_schema);
    if (!chosen) chosen = choose_by_coverage(arena, registry);
    if (!chosen) return tl::unexpected(StepError{StepError::NoSchema{std::move(file_schema)}});

    std::string& name = chosen->first;
    const SharedModel& model = chosen->second;
    // Compares names, not the route taken: a schema found by coverage is not reported as a
    // fallback if its name is one the file lists.
    const bool named_in_file = std::any_of(
        file_schema.begin(), file_schema.end(),
        [&](const std::string& f) { return express::ascii_iequals(trim_schema_name(f), name); });
    // Must come before the name is moved into the arena two lines below, as it copies it.
    arena.schema_fallback = named_in_file ? std::nullopt : std::optional<std::string>(name);
    arena.schema = model;
    arena.schema_name = std::move(name);
    expand_short_names(arena, *model);
    fill_attribute_names(arena, *model);
    return {};
}

}  // namespace quillmont::step
