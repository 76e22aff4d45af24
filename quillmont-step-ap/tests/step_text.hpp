/*
 * Wraps DATA lines in a whole ISO 10303-21 file and gives tests either the text or an arena that
 * is already parsed and bound. A test joins its own instances with units_context or kFacetedCube,
 * passes them to bound_file, checks the pointer and looks instances up by id. The cube's
 * representation #72 refers to context #90, which the cube text leaves to units_context. Ids must
 * stay distinct across the joined pieces, so #80 to #86 and #90 are taken once the units are in.
 * The registry and the reader are each built once and shared.
 */
#pragma once
// Small exchange files written in the tests, bound to the built-in AP214 schema.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "quillmont-express/builtins.hpp"
#include "quillmont-step-ap/reader.hpp"
#include "quillmont-step/binding.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont-step/parser.hpp"
#include "quillmont-step/registry.hpp"

namespace quillmont::step::test {

// Two pi to enough digits to give the nearest double, because the surface tests compare against it
// with exact equality.
inline constexpr double kFullTurn = 6.283185307179586;

// A 10 mm faceted cube #71 with its six faces #61..#66, outward.
inline const std::string kFacetedCube =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(10.,0.,0.));"
    "#3=CARTESIAN_POINT('',(10.,10.,0.));#4=CARTESIAN_POINT('',(0.,10.,0.));\n"
    "#5=CARTESIAN_POINT('',(0.,0.,10.));#6=CARTESIAN_POINT('',(10.,0.,10.));"
    "#7=CARTESIAN_POINT('',(10.,10.,10.));#8=CARTESIAN_POINT('',(0.,10.,10.));\n"
    "#11=DIRECTION('',(0.,0.,1.));#12=DIRECTION('',(0.,0.,-1.));#13=DIRECTION('',(1.,0.,0.));"
    "#14=DIRECTION('',(-1.,0.,0.));#15=DIRECTION('',(0.,1.,0.));#16=DIRECTION('',(0.,-1.,0.));\n"
    "#21=AXIS2_PLACEMENT_3D('',#1,#12,$);#22=AXIS2_PLACEMENT_3D('',#5,#11,$);"
    "#23=AXIS2_PLACEMENT_3D('',#1,#16,$);#24=AXIS2_PLACEMENT_3D('',#4,#15,$);"
    "#25=AXIS2_PLACEMENT_3D('',#1,#14,$);#26=AXIS2_PLACEMENT_3D('',#2,#13,$);\n"
    "#31=PLANE('',#21);#32=PLANE('',#22);#33=PLANE('',#23);#34=PLANE('',#24);#35=PLANE('',#25);"
    "#36=PLANE('',#26);\n"
    "#41=POLY_LOOP('',(#1,#4,#3,#2));#42=POLY_LOOP('',(#5,#6,#7,#8));#43=POLY_LOOP('',(#1,#2,#6,#5)"
    ");"
    "#44=POLY_LOOP('',(#4,#8,#7,#3));#45=POLY_LOOP('',(#1,#5,#8,#4));#46=POLY_LOOP('',(#2,#3,#7,#6)"
    ");\n"
    "#51=FACE_OUTER_BOUND('',#41,.T.);#52=FACE_OUTER_BOUND('',#42,.T.);#53=FACE_OUTER_BOUND('',#43,"
    ".T.);"
    "#54=FACE_OUTER_BOUND('',#44,.T.);#55=FACE_OUTER_BOUND('',#45,.T.);#56=FACE_OUTER_BOUND('',#46,"
    ".T.);\n"
    "#61=FACE_SURFACE('',(#51),#31,.T.);#62=FACE_SURFACE('',(#52),#32,.T.);"
    "#63=FACE_SURFACE('',(#53),#33,.T.);#64=FACE_SURFACE('',(#54),#34,.T.);"
    "#65=FACE_SURFACE('',(#55),#35,.T.);#66=FACE_SURFACE('',(#56),#36,.T.);\n"
    "#70=CLOSED_SHELL('',(#61,#62,#63,#64,#65,#66));#71=FACETED_BREP('cube',#70);\n"
    "#72=FACETED_BREP_SHAPE_REPRESENTATION('Cube',(#71,#21),#90);\n";

inline const SchemaRegistry& builtin_registry() {
    static const SchemaRegistry registry = SchemaRegistry::with_builtins();
    return registry;
}

// A whole exchange file of the schema around the DATA lines.
inline std::string file_text(const std::string& data,
                             const std::string& schema = "AUTOMOTIVE_DESIGN") {
    // ENDSEC follows the data directly, so the last instance must bring its own semicolon. The
    // schema name goes between quotes unescaped.
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','',"
           "'');\n"
           "FILE_SCHEMA(('" +
           schema + "'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// One reader over the built-in schemas at the tests' detail.
inline const StepReader& reader() {
    // The registry's static is completed while this one is being initialised, so it is destroyed
    // after the reader that was built from it.
    static const StepReader r(builtin_registry(), 0.5f);
    return r;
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
        // ADD_FAILURE marks the test failed without leaving the function, which the fatal
        // assertions cannot do here as they need a void return. Callers must therefore check for
        // null before using the arena.
        ADD_FAILURE() << to_string(arena.error());
        return nullptr;
    }
    // Binding works on the heap object that the caller will own, so the bound arena is not moved
    // again afterwards.
    auto owned = std::make_unique<EntityArena>(std::move(*arena));
    if (auto b = bind_schema(*owned, builtin_registry()); !b) {
        ADD_FAILURE() << to_string(b.error());
        return nullptr;
    }
    return owned;
}

inline EntityRef entity(const EntityArena& arena, std::uint64_t id) {
    const auto ref = arena_resolve_id(arena, id);
    // An id absent from the data ends the test with this message instead of dereferencing an empty
    // result.
    if (!ref) throw std::runtime_error("no instance #" + std::to_string(id));
    return *ref;
}

// Millimetre, radian or degree and steradian units in one unit-assigned context #90 (with the
// instances #80 to #89).
inline std::string units_context(bool degrees = false,
                                 std::string_view length = "SI_UNIT(.MILLI.,.METRE.)") {
    // The length text becomes the last part of complex instance #80, which by default reads
    // LENGTH_UNIT, NAMED_UNIT, then SI_UNIT with MILLI and METRE.
    std::string s =
        "#80=(LENGTH_UNIT()NAMED_UNIT(*)" + std::string(length) +
        ");\n"
        "#81=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
        "#82=DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);\n"
        "#83=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#81);\n"
        "#84=(CONVERSION_BASED_UNIT('DEGREE',#83)NAMED_UNIT(#82)PLANE_ANGLE_UNIT());\n"
        "#85=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
        "#86=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#80,'','');\n";
    // Both angle units are defined either way; the flag only decides whether #90 lists #84
    // (degree, 0.01745 radian) or #81 (radian).
    s += degrees
             ? "#90=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#86))"
               "GLOBAL_UNIT_ASSIGNED_CONTEXT((#80,#84,#85))REPRESENTATION_CONTEXT('',''));\n"
             : "#90=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#86))"
               "GLOBAL_UNIT_ASSIGNED_CONTEXT((#80,#81,#85))REPRESENTATION_CONTEXT('',''));\n";
    return s;
}

}  // namespace quillmont::step::test
