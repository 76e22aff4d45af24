#pragma once
// A SAT file parsed into tables indexed by record number: the header values, the entities,
// the geometry, each record's attribute link, and the warnings.

#include "quillmont-acis/entity/entity.hpp"
#include "quillmont-acis/geometry/analytic.hpp"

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

}  // namespace quillmont::acis
