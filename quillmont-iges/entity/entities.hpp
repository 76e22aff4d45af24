#pragma once
// Directory entries paired with their parameter records: one IgesEntity per entry, in
// directory order, and the names of entity types.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-iges/value/cards.hpp"
#include "quillmont-iges/value/values.hpp"

namespace quillmont::iges {

using IgesParameters = std::shared_ptr<const std::vector<IgesValue>>;

struct IgesEntity {
    std::uint32_t type = 0;
    std::int64_t level = 0;
    std::optional<std::uint64_t> transform;  // directory pointer of the matrix, when above 0
    bool blanked = false;
    std::uint8_t subordinate = 0;
    std::uint8_t use = 0;
    std::uint64_t sequence = 0;  // the entity's directory pointer
    std::int64_t colour = 0;
    std::uint32_t form = 0;
    std::string label;
    // The directory's pointer to the first parameter card; 0 when it gives none.
    std::uint64_t parameter_pointer = 0;
    // Entries that name one record share its values. Position 0 is the value after the
    // record's leading type number.
    IgesParameters parameters;

    std::span<const IgesValue> params() const {
        return parameters ? std::span<const IgesValue>(*parameters) : std::span<const IgesValue>();
    }
};

tl::expected<std::vector<IgesEntity>, std::string> parse_iges_entities(
    std::span<const IgesCard> cards, char32_t parameter_delimiter, char32_t record_delimiter);

// Lower-case names; "unknown" for a type not listed.
std::string_view iges_entity_type_name(std::uint32_t type);

}  // namespace quillmont::iges
