#pragma once
// Solids written out: STEP (one part, or parts placed as an assembly), ACIS SAT, OCCT BRep text
// and SVG line drawings. Each operation checks its arguments, makes the whole text in memory and
// returns it; messages carry the operation's name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-express/model.hpp"
#include "quillmont-step-ap/write/step_write.hpp"

namespace quillmont::anvilcrest {

// The colours of one solid as the STEP writer takes them: edge colours per trim, through the
// solid's edge numbering (empty when the solid has no edge colour at all).
step::StepColours edge_colours_for_step(const AbiSolid& solid);

// A non-empty run of ASCII letters, digits and "_" that does not start with a digit.
bool is_identifier(std::string_view text);

// A chosen schema kept alive for one write.
struct ChosenSchema {
    express::SharedModel model;
    std::string name;
};
// The schema named (an identifier of a built-in one, or EXPRESS source), or the default:
// config_control_design without colour or mechanism, else the AP242 schema.
AbiResult<ChosenSchema> choose_step_schema(const std::optional<std::string>& schema,
                                           bool needs_ap242, std::string_view op);

AbiResult<std::uint8_t> read_step_unit(std::uint32_t unit);

AbiResult<std::string> abi_step(const std::vector<const AbiSolid*>& solids,
                                const std::optional<std::string>& schema, std::uint32_t unit);

struct AbiStepPart {
    std::string name;
    const AbiSolid* solid = nullptr;
};
struct AbiStepPlacement {
    std::uint64_t part = 0;
    const double* frame = nullptr;  // 12 numbers
};
AbiResult<std::string> abi_step_assembly(const std::vector<AbiStepPart>& parts,
                                         const std::vector<AbiStepPlacement>& placements,
                                         const std::optional<std::string>& schema,
                                         std::uint32_t unit);

AbiResult<std::string> abi_sat(const std::vector<const AbiSolid*>& solids, std::uint32_t unit);

// The writer's refusals come back as "brep: " and its message.
AbiResult<std::string> abi_brep(const std::vector<const AbiSolid*>& solids);

struct AbiSvgOptions {
    double azimuth = -50.0;
    double elevation = 28.0;
    double fov = 0.0;
    double width = 0.0;
    double height = 0.0;
    double margin = 0.05;
    double tolerance = 0.1;
    double stroke_width = 1.0;
    std::uint32_t up = 0;
    std::uint32_t line_colour = 0;
    std::uint32_t background = 0xFFFFFFFFu;
    std::uint32_t flags = 1;
};
// A profile drawn beside the solids, in its own colour when it has one.
struct AbiSvgProfile {
    const Profile* profile = nullptr;
    std::optional<Rgb> colour;
};
// Groups "solid-{i}" by the solids' edges, then "profile-{j}" by the profiles' loops; an input
// that gives no line leaves a gap in the numbering.
AbiResult<std::string> abi_svg(const std::vector<const AbiSolid*>& solids,
                               const std::vector<AbiSvgProfile>& profiles,
                               const AbiSvgOptions& options);

}  // namespace quillmont::anvilcrest
