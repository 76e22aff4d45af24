/*
 * Gives tests two ways in: bound() wraps bare DATA lines with ifc_file(), then parses and binds
 * them into an arena, while read_text() hands a complete file text to read_ifc(). Both use the one
 * registry from builtin_registry(). Tests that depend on the built-in schemas run the skip macro
 * first.
 */
#pragma once
// Small IFC files written in the tests: DATA lines wrapped in a header, parsed and bound to
// the built-in schemas, or read whole into a scene.

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "quillmont-express/builtins.hpp"
#include "quillmont-ifc/reader.hpp"
#include "quillmont-step/binding.hpp"
#include "quillmont-step/parser.hpp"
#include "quillmont-step/registry.hpp"

namespace quillmont::ifc::test {

inline const step::SchemaRegistry& builtin_registry() {
    // Built on the first call and then shared by reference, so the schemas are loaded once per
    // test process.
    static const step::SchemaRegistry registry = step::SchemaRegistry::with_builtins();
    return registry;
}

inline bool have_builtin_schemas() {
    return !express::BUILTIN_SCHEMAS.empty();
}

// The data's last instance must end with its own semicolon, since ENDSEC follows directly;
// header_name must come without one, as it is added here.
inline std::string ifc_file(
    std::string_view data, std::string_view schema = "IFC4",
    std::string_view header_name = "FILE_NAME('a.ifc','2026-12-19',(''),(''),'','','')") {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition "
           "[CoordinationView]'),'2;1');\n" +
           std::string(header_name) + ";\nFILE_SCHEMA(('" + std::string(schema) +
           "'));\nENDSEC;\nDATA;\n" + std::string(data) + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Failures are recorded with ADD_FAILURE, which does not stop the test and, unlike ASSERT macros,
// works in a function returning a value; callers must therefore check for null.
inline std::unique_ptr<step::EntityArena> bound(std::string_view data,
                                                std::string_view schema = "IFC4") {
    const std::string text = ifc_file(data, schema);
    auto arena = step::parse_step_bytes(text);
    if (!arena) {
        ADD_FAILURE() << step::to_string(arena.error());
        return nullptr;
    }
    if (auto b = step::bind_schema(*arena, builtin_registry()); !b) {
        ADD_FAILURE() << step::to_string(b.error());
        return nullptr;
    }
    return std::make_unique<step::EntityArena>(std::move(*arena));
}

inline ReadResult read_text(std::string_view text, const RealizeProgress& progress = {}) {
    return read_ifc(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                    builtin_registry(), 0, progress);
}

// The skip every test of the built-in schemas starts with.
#define QUILLMONT_NEED_SCHEMAS()                               \
    do {                                                       \
        if (!::quillmont::ifc::test::have_builtin_schemas())   \
            GTEST_SKIP() << "built without the EXPRESS texts"; \
    } while (0)

}  // namespace quillmont::ifc::test
