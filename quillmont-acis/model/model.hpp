#pragma once
// A SAT file parsed into tables indexed by record number: the header values, the entities,
// the geometry, each record's attribute link, and the warnings.

#include "quillmont-acis/entity/entity.hpp"
#include "quillmont-acis/geometry/analytic.hpp"

#include <unordered_set>

namespace quillmont::acis {

struct SatModel {
    std::uint32_t version = 0;
    std::string product;
    std::string acis_version;
    std::string date;
    std::optional<std::string> lead_text;
    double unit_scale = 1.0;
    double absolute_tolerance = 0.0;
    double normal_tolerance = 0.0;
    std::vector<std::optional<SatEntity>> entities;
    std::vector<SatGeometry> geometry;
    std::vector<SatPointer> attribute_links;
    std::vector<std::string> warnings;
};

// UTF-8 (a byte-order mark dropped) is parsed as it is; other bytes as Latin-1, their names and
// texts then decoded again in the encoding they best fit, with a warning.
tl::expected<SatModel, std::string> decode_sat_text(std::string_view bytes);

tl::expected<SatModel, std::string> parse_sat_model(std::string_view text, bool count_in_chars);

// The entity of kind T at `at`, or null for an absent pointer, a number past the table, an
// empty slot or another kind.
template <typename T>
const T* sat_entity_at(const SatModel& model, SatPointer at) {
    if (!at || *at >= model.entities.size() || !model.entities[*at]) return nullptr;
    return std::get_if<T>(&model.entities[*at]->kind);
}

// The records of a chain of T from `first` through `next`, each once: the walk stops at a
// record already passed, so a cycle from the file ends it.
template <typename T, typename Next>
std::vector<std::uint64_t> sat_walk_chain(const SatModel& model, SatPointer first, Next next) {
    std::vector<std::uint64_t> out;
    std::unordered_set<std::uint64_t> seen;
    for (SatPointer at = first; at;) {
        const T* e = sat_entity_at<T>(model, at);
        if (!e || !seen.insert(*at).second) break;
        out.push_back(*at);
        at = next(*e);
    }
    return out;
}

// The position of a vertex's point, when both records are there.
std::optional<Vec3> sat_vertex_point(const SatModel& model, SatPointer vertex);

}  // namespace quillmont::acis
