/*
 * Holds the fixed texts for item types that give no geometry, and records warnings in the
 * collector. When no converter matches a type, the dispatch asks unsupported_item_reason for the
 * text and hands it to push_item_warning, which adds the entity's type and instance name.
 */
#include "quillmont-ifc/geometry/item_context.hpp"

#include <array>
#include <string>

#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

struct UnsupportedType {
    std::string_view type;
    std::string_view text;
};

constexpr std::string_view kCurvesText =
    "curves, not surfaces: an Axis or FootPrint representation with nothing to tessellate into a "
    "solid";
constexpr std::string_view kNurbsText =
    "B-spline surfaces outside a B-rep are not read";
constexpr std::string_view kHalfSpaceText =
    "a half space is unbounded, and means nothing except as the thing a boolean subtracts";
constexpr std::string_view kDirectrixText =
    "solids swept along a directrix curve are not read";
constexpr std::string_view kRevolutionText =
    "revolved solids are not read";

// The dispatch has a branch of its own for IFCFACETEDBREPWITHVOIDS, so it does not look up that
// row.
constexpr std::array<UnsupportedType, 20> kUnsupported = {{
    {"IFCPOLYLINE", kCurvesText},
    {"IFCCIRCLE", kCurvesText},
    {"IFCTRIMMEDCURVE", kCurvesText},
    {"IFCCOMPOSITECURVE", kCurvesText},
    {"IFCINDEXEDPOLYCURVE", kCurvesText},
    {"IFCGEOMETRICSET", kCurvesText},
    {"IFCGEOMETRICCURVESET", kCurvesText},
    {"IFCVERTEXLOOP", "degenerate: a single-vertex loop has no area"},
    {"IFCBOUNDINGBOX",
     "bounding boxes are not drawn"},
    {"IFCFACETEDBREPWITHVOIDS", kBrepVoidsText},
    {"IFCBSPLINESURFACEWITHKNOTS", kNurbsText},
    {"IFCRATIONALBSPLINESURFACEWITHKNOTS", kNurbsText},
    {"IFCHALFSPACESOLID", kHalfSpaceText},
    {"IFCBOXEDHALFSPACE", kHalfSpaceText},
    {"IFCPOLYGONALBOUNDEDHALFSPACE", kHalfSpaceText},
    {"IFCSECTIONEDSPINE", kDirectrixText},
    {"IFCSWEPTDISKSOLID", kDirectrixText},
    {"IFCDIRECTRIXCURVESWEPTAREASOLID", kDirectrixText},
    {"IFCREVOLVEDAREASOLID", kRevolutionText},
    {"", ""},
}};

}  // namespace

// The type name is copied but the message is kept as a view, so it must be a literal or other text
// that outlives the collector.
void push_item_warning(IfcItemCollector& collector, EntityRef entity, std::string_view message) {
    collector.warnings.push_back(
        {std::string(step::entity_type_name(entity)), message, instance_name(entity)});
}

std::string_view unsupported_item_reason(std::string_view type_name) {
    for (const UnsupportedType& u : kUnsupported) {
        // Without the empty test, an empty type name would match the filler row and give an empty
        // message instead of the fallback below.
        if (!u.type.empty() && u.type == type_name) return u.text;
    }
    return "not a supported geometry item";
}

}  // namespace quillmont::ifc
