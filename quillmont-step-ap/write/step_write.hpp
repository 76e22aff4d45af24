#pragma once
// The modelling library's STEP output: solids (one product holding one manifold solid per body,
// with colours as styled items) and assemblies of placed parts with their kinematic links and
// joints. All input is checked before the first instance is written; the result is the whole
// file text or the first problem, never a partial file.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont-express/model.hpp"
#include "quillmont-step/emit.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::step {

struct StepRgb {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

// faces by B-rep face index, edges by trim index; either list may be shorter than the body's.
struct StepColours {
    std::optional<StepRgb> solid;
    std::vector<std::optional<StepRgb>> faces;
    std::vector<std::optional<StepRgb>> edges;
};

struct StepSolid {
    const TrimmedBrep* body = nullptr;
    StepColours colours;
};

struct StepWriteError {
    struct SurfaceKind {
        std::uint64_t face;
        std::string kind;
    };
    struct CurveKind {
        std::uint64_t trim;
        std::string kind;
    };
    struct SweptGeneratrix {
        std::uint64_t face;
        std::string kind;
    };
    struct InexactTrim {
        std::uint64_t trim;
        double distance;
    };
    struct FaceWithoutSurface {
        std::uint64_t face;
    };
    struct TrimWithoutEdge {
        std::uint64_t trim;
    };
    struct DanglingIndex {
        std::string table;
        std::uint64_t index;
    };
    struct EmptyLoop {
        std::uint64_t loop;
        std::uint64_t face;
    };
    struct FaceWithoutBound {
        std::uint64_t face;
    };
    struct NoFace {};
    struct NoStyleEntities {};
    struct BadColour {
        std::optional<std::uint64_t> face;
    };
    struct BadEdgeColour {
        std::uint64_t trim;
    };
    struct BadPlacement {
        std::uint64_t placement;
        std::string problem;
    };
    struct EmptyAssembly {
        std::string assembly;
    };
    struct AssemblyCycle {
        std::string assembly;
    };
    struct AssemblyProblem {
        std::string assembly;
        std::string problem;
    };
    struct NoKinematicEntities {};
    // A count of a B-spline (poles, weights, knots) that disagrees with its degree: bodies from
    // files are not trusted to keep the NURBS invariants.
    struct MalformedSpline {
        std::string what;  // "face 3" or "trim 7"
    };
    struct Emit {
        StepEmitError error;
    };
    std::variant<SurfaceKind, CurveKind, SweptGeneratrix, InexactTrim, FaceWithoutSurface,
                 TrimWithoutEdge, DanglingIndex, EmptyLoop, FaceWithoutBound, NoFace,
                 NoStyleEntities, BadColour, BadEdgeColour, BadPlacement, EmptyAssembly,
                 AssemblyCycle, AssemblyProblem, NoKinematicEntities, MalformedSpline, Emit>
        kind;
};

std::string step_write_error_message(const StepWriteError& error);

template <class T>
using StepWriteResult = tl::expected<T, StepWriteError>;

// "CONFIG_CONTROL_DESIGN".
const char* default_step_schema_name();
// The first schema's name upper-cased, or the default for a model without schemas.
std::string step_file_schema_name(const express::ExpressModel& model);
bool schema_has_style_entities(const express::ExpressModel& model);
bool schema_has_kinematic_entities(const express::ExpressModel& model);
bool step_colours_empty(const StepColours& colours);
StepWriteResult<void> step_check_solid_colours(std::uint64_t trim_count, std::uint64_t face_count,
                                               const StepColours& colours,
                                               const express::ExpressModel& model);

// Unit codes: 0 metre, 1 millimetre, anything else inch.
StepWriteResult<std::string> step_write_solids(const std::vector<StepSolid>& solids,
                                               const std::string& product_name,
                                               const express::ExpressModel& model,
                                               std::uint8_t unit);
StepWriteResult<std::string> step_write_body(const std::vector<StepSolid>& solids,
                                             const express::ExpressModel& model, std::uint8_t unit);

struct StepPart {
    std::string name;
    const TrimmedBrep* body = nullptr;
    StepColours colours;
};

struct StepPlacement {
    enum class Kind : std::uint8_t { Part = 0, Assembly = 1 };
    Kind kind = Kind::Part;
    std::uint64_t index = 0;
    std::string name;
    Frame frame;
};

struct StepLink {
    std::string name;
    std::vector<std::uint64_t> placements;
};

struct StepJoint {
    std::string name;
    std::uint64_t link_a = 0;
    std::uint64_t link_b = 0;
};

struct StepAssembly {
    std::vector<StepPlacement> placements;
    std::vector<StepLink> links;
    std::vector<StepJoint> joints;
    std::string name;
};

// Assembly 0 is the root; only it and what it reaches are checked and written.
StepWriteResult<std::string> step_write_assembly(const std::vector<StepPart>& parts,
                                                 const std::vector<StepAssembly>& assemblies,
                                                 const express::ExpressModel& model,
                                                 std::uint8_t unit);
StepWriteResult<std::string> step_write_placed_solids(
    const std::vector<StepPart>& parts,
    const std::vector<std::pair<std::uint64_t, Frame>>& placements,
    const express::ExpressModel& model, std::uint8_t unit);

bool frame_is_right_handed_orthonormal(const Frame& frame);

}  // namespace quillmont::step
