#pragma once
// The schema blob: the declarations an EXPRESS schema keeps, in a compact binary form with
// every name stored once in a string table. The built-in schemas are compiled in this form, and
// models read every schema from it.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-express/model.hpp"

namespace quillmont::express {

inline constexpr std::string_view kBlobMagic = "XEXP";
inline constexpr std::uint8_t kBlobVersion = 1;

// The schemas of a blob, or the Blob error naming the first fault. Never reads past the end.
tl::expected<std::vector<SchemaDecl>, ExpressError> read_schema_blob(
    std::span<const std::uint8_t> blob);

// The model over a blob that outlives it: ExpressModel::read.
tl::expected<ExpressModel, ExpressError> schema_from_blob(std::span<const std::uint8_t> blob);

// Every distinct string once, in the order of first use when the blob is read front to back.
std::vector<std::uint8_t> write_schema_blob(const std::vector<SchemaDecl>& schemas);

// The model of declarations (the text parser's), through their blob; fails as reading the
// blob does (names that are not UTF-8, types nested too deep).
tl::expected<ExpressModel, ExpressError> index_express_model(
    const std::vector<SchemaDecl>& schemas);

}  // namespace quillmont::express
