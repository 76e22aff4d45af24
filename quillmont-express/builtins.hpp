#pragma once
// The schemas compiled into the library as blobs, made at build time from the published
// EXPRESS texts. A build without those texts has no rows.

#include <cstdint>
#include <span>
#include <string_view>

namespace quillmont::express {

struct BuiltinSchema {
    std::string_view name;         // the name the registry lists it under
    std::string_view source_file;  // the EXPRESS file the blob was made from
    std::span<const std::uint8_t> blob;
};

// Constant data: nothing runs to build it.
extern const std::span<const BuiltinSchema> BUILTIN_SCHEMAS;

}  // namespace quillmont::express
