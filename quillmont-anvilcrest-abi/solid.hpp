#pragma once
// The operation layer's solid: a shared body with its colours, name and the caches that the C
// interface hands out arrays from. Operations take solids by reference and return new ones;
// results of the kernel become solids here, and kernel messages get the export's name.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-brep/shared_brep.hpp"

namespace quillmont::anvilcrest {

struct Rgb {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

struct DisplayMesh;
struct EdgeEntry;
struct CurveDescription;

// Caches filled on first use and kept until the solid goes. Display meshes at every tolerance
// asked for are kept, so that no array handed out earlier is freed under the host.
struct SolidCaches {
    std::vector<std::unique_ptr<DisplayMesh>> meshes;
    std::optional<std::vector<EdgeEntry>> edges;
    std::optional<std::vector<std::optional<CurveDescription>>> edge_curves;
    SolidCaches();
    ~SolidCaches();
    SolidCaches(SolidCaches&&) noexcept;
    SolidCaches& operator=(SolidCaches&&) noexcept;
};

struct AbiSolid {
    std::optional<Rgb> colour;
    std::optional<Rgb> edge_colour;
    std::vector<std::optional<Rgb>> face_colours;  // may be shorter than the face list
    std::vector<std::optional<Rgb>> edge_colours;  // may be shorter than the edge list
    SharedBrep body;
    std::shared_ptr<const std::string> name;
    SolidCaches caches;
};

// A colour channel in 0..1, ends included; NaN is not.
inline bool colour_in_range(double v) {
    return v >= 0.0 && v <= 1.0;
}

template <class T>
using AbiResult = tl::expected<T, std::string>;

inline tl::unexpected<std::string> abi_error(std::string text) {
    return tl::unexpected(std::move(text));
}

// The kernel's display text with its own leading operation word replaced by op.
std::string kernel_error_message(const KernelError& error, std::string_view op);

// How far from the origin a solid's points may lie (its lengths squared and cubed stay finite),
// and the least size of a solid as a share of that distance (some hundreds of steps of a
// double there).
inline constexpr double kModelReach = 1e100;
inline constexpr double kModelResolution = 1e-13;
// Why a solid cannot stand in doubles: its points reach past kModelReach, all coincide, or lie
// closer together than kModelResolution of their distance from the origin. None when it can.
std::optional<std::string> unresolved_extent(const TrimmedBrep& body);
AbiResult<AbiSolid> solid_from_result(KernelResult<TrimmedBrep> result, std::string_view op);
// Takes over a reference the caller already counted; a body without faces is refused and the
// reference given back.
AbiResult<AbiSolid> solid_from_shared_brep(SharedBrep body);
// A new solid on the same body with copies of the colour tables and the same name.
AbiSolid share_solid(const AbiSolid& solid);
// The caller's identity text against the library's, byte for byte.
AbiResult<void> check_layout_id(std::string_view text);

}  // namespace quillmont::anvilcrest
