#pragma once
// Small exchange files written in the tests, bound to the built-in AP214 schema.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "quillmont-express/builtins.hpp"
#include "quillmont-step/binding.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont-step/parser.hpp"
#include "quillmont-step/registry.hpp"

namespace quillmont::step::test {

inline constexpr double kFullTurn = 6.283185307179586;

inline const SchemaRegistry& builtin_registry() {
    static const SchemaRegistry registry = SchemaRegistry::with_builtins();
    return registry;
}

inline bool have_builtin_schemas() {
    return !express::BUILTIN_SCHEMAS.empty();
}

// The DATA lines in a file of the given schema, parsed and bound; null (with a test failure)
// when either step fails.
inline std::unique_ptr<EntityArena> bound_file(std::string_view data,
                                               std::string_view schema = "AUTOMOTIVE_DESIGN") {
    const std::string text =
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','')"
        ";\n"
        "FILE_SCHEMA(('" +
        std::string(schema) + "'));\nENDSEC;\nDATA;\n" + std::string(data) +
        "ENDSEC;\nEND-ISO-10303-21;\n";
    auto arena = parse_exchange_file(text);
    if (!arena) {
        ADD_FAILURE() << to_string(arena.error());
        return nullptr;
    }
    auto owned = std::make_unique<EntityArena>(std::move(*arena));
    if (auto b = bind_schema(*owned, builtin_registry()); !b) {
        ADD_FAILURE() << to_string(b.error());
        return nullptr;
    }
    return owned;
}

inline EntityRef entity(const EntityArena& arena, std::uint64_t id) {
    const auto ref = arena_resolve_id(arena, id);
    if (!ref) throw std::runtime_error("no instance #" + std::to_string(id));
    return *ref;
}

// Millimetre, radian or degree and steradian units in one unit-assigned context #90 (with the
// instances #80 to #89).
inline std::string units_context(bool degrees = false,
                                 std::string_view length = "SI_UNIT(.MILLI.,.METRE.)") {
    std::string s =
        "#80=(LENGTH_UNIT()NAMED_UNIT(*)" + std::string(length) +
        ");\n"
        "#81=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
        "#82=DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);\n"
        "#83=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#81);\n"
        "#84=(CONVERSION_BASED_UNIT('DEGREE',#83)NAMED_UNIT(#82)PLANE_ANGLE_UNIT());\n"
        "#85=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
        "#86=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#80,'','');\n";
    s += degrees
             ? "#90=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#86))"
               "GLOBAL_UNIT_ASSIGNED_CONTEXT((#80,#84,#85))REPRESENTATION_CONTEXT('',''));\n"
             : "#90=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#86))"
               "GLOBAL_UNIT_ASSIGNED_CONTEXT((#80,#81,#85))REPRESENTATION_CONTEXT('',''));\n";
    return s;
}

}  // namespace quillmont::step::test
