#pragma once
// The parsed IGES file: the start text, the kept global parameters with the model unit, the
// entities with the pointer map that finds them by directory pointer, and the file's warnings.
// Bytes that are not UTF-8 are read one character per byte and their texts decoded again in
// the encoding they best fit.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-iges/entity/entities.hpp"

namespace quillmont::iges {

struct IgesGlobal {
    std::string product_id;
    std::string file_name;
    std::string native_system_id;
    std::string preprocessor_version;
    std::string unit_name = "INCH";
    std::string author;
    std::string organization;
    double maximum_coordinate = 0.0;
    std::int64_t version = 0;
    char32_t parameter_delimiter = ',';
    char32_t record_delimiter = ';';
};

struct IgesFile {
    std::string start_text;
    IgesGlobal global;
    std::vector<IgesEntity> entities;
    std::vector<std::string> warnings;
    std::unordered_map<std::uint64_t, std::size_t> pointers;

    // The entity a directory pointer names, or null.
    const IgesEntity* find(std::uint64_t pointer) const {
        const auto it = pointers.find(pointer);
        return it != pointers.end() && it->second < entities.size() ? &entities[it->second]
                                                                    : nullptr;
    }
};

tl::expected<IgesFile, std::string> decode_iges_text(std::span<const std::uint8_t> bytes);
// `text` is UTF-8.
tl::expected<IgesFile, std::string> parse_iges_file(std::string_view text);
double iges_metres_per_unit(const IgesGlobal& global);

}  // namespace quillmont::iges
