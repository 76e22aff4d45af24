#pragma once
// Writes schema declarations in the blob form the library reads. Only the build (and the
// tests) write blobs; the library itself never does.

#include <cstdint>
#include <vector>

#include "quillmont-express/model.hpp"

namespace quillmont::express::tools {

// Every distinct string once, in the order of first use when the blob is read front to back.
std::vector<std::uint8_t> write_schema_blob(const std::vector<SchemaDecl>& schemas);

}  // namespace quillmont::express::tools
