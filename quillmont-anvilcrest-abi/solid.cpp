/*
 * Turns kernel results and shared breps into solids, and words kernel errors for the operation
 * that was called. A kernel result becomes a shared body only after unresolved_extent has accepted
 * its position and size, while a brep that is already shared is checked just for having faces.
 * Solids made by share_solid refer to the same body as their source.
 */
#include "quillmont-anvilcrest-abi/solid.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quillmont-anvilcrest-abi/display_mesh.hpp"
#include "quillmont-anvilcrest-abi/edges.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/layout_id.hpp"
#include "quillmont/quoted_text.hpp"

namespace quillmont::anvilcrest {

// Defaulted here and not in the header, which only declares the cached types: destroying or moving
// the members needs their full definitions.
SolidCaches::SolidCaches() = default;
SolidCaches::~SolidCaches() = default;
SolidCaches::SolidCaches(SolidCaches&&) noexcept = default;
SolidCaches& SolidCaches::operator=(SolidCaches&&) noexcept = default;

std::string kernel_error_message(const KernelError& error, std::string_view op) {
    const std::string text = kernel_error_display(error);
    const std::size_t colon = text.find(": ");
    // With op "refillet", "fillet: too large" becomes "refillet: too large", while "Face 3: open"
    // keeps its prefix because of the capital, space and digit. A text starting with the colon has
    // no word to replace, and the loop would wrongly accept it.
    if (colon != std::string::npos && colon > 0) {
        bool word = true;
        for (std::size_t i = 0; i < colon; ++i) {
            const char c = text[i];
            if (!((c >= 'a' && c <= 'z') || c == '_')) word = false;
        }
        if (word) return fmt::format("{}: {}", op, std::string_view(text).substr(colon + 2));
    }
    return fmt::format("{}: {}", op, text);
}

std::optional<std::string> unresolved_extent(const TrimmedBrep& body) {
    // Starting from reversed infinities lets the first point set both corners of the box.
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    bool any = false;
    for (const BrepTrim& t : body.trims) {
        const std::vector<Vec3>* points = brep_point_list(body, t.point_list);
        if (points == nullptr) continue;
        for (const Vec3& p : *points) {
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
            any = true;
        }
    }
    // Without points or faces there is nothing to measure, so no objection is raised.
    if (!any || body.faces.empty()) return std::nullopt;
    // The largest absolute coordinate: a box from -3 to 2 on one axis reaches 3.
    const double reach = std::fmax(std::fmax(std::fmax(std::fabs(lo.x), std::fabs(hi.x)),
                                             std::fmax(std::fabs(lo.y), std::fabs(hi.y))),
                                   std::fmax(std::fabs(lo.z), std::fabs(hi.z)));
    if (!(reach <= kModelReach))
        return fmt::format(
            "the solid reaches {:g} from the origin, past the {:g} within which "
            "its lengths, areas and volumes are numbers",
            reach, kModelReach);
    double size = std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    // Trims without points (edges given by their curves alone) leave the box short: the
    // body's own size then has the last word.
    if (!(size >= kModelResolution * reach)) size = std::fmax(size, brep_characteristic_size(body));
    // Zero needs its own test: with all points on the origin the reach is 0, and 0 >= 0 would pass
    // the check below.
    if (!(size > 0.0)) return std::string("the solid has no size: all its points coincide");
    // At 1000 from the origin the least size is 1000 * 1e-13 = 1e-10, so a body 1e-11 across is
    // refused there.
    if (!(size >= kModelResolution * reach))
        return fmt::format(
            "the solid is {:g} across at {:g} from the origin, too small there "
            "for doubles to tell its points apart",
            size, reach);
    return std::nullopt;
}

AbiResult<AbiSolid> solid_from_result(KernelResult<TrimmedBrep> result, std::string_view op) {
    if (!result) return abi_error(kernel_error_message(result.error(), op));
    // Measured before the body is moved out of the result below.
    if (auto bad = unresolved_extent(*result)) return abi_error(fmt::format("{}: {}", op, *bad));
    AbiSolid solid;
    solid.body = SharedBrep::make(std::move(*result));
    return solid;
}

AbiResult<AbiSolid> solid_from_shared_brep(SharedBrep body) {
    if (!body || body->faces.empty()) return abi_error("from_brep: the brep has no faces");
    AbiSolid solid;
    solid.body = std::move(body);
    return solid;
}

// Copied field by field because the caches can only be moved. The new solid starts with empty ones
// and fills its own; a field added to AbiSolid must be added here too.
AbiSolid share_solid(const AbiSolid& s) {
    AbiSolid out;
    out.colour = s.colour;
    out.edge_colour = s.edge_colour;
    out.face_colours = s.face_colours;
    out.edge_colours = s.edge_colours;
    out.body = s.body;
    out.name = s.name;
    return out;
}

AbiResult<void> check_layout_id(std::string_view text) {
    const std::string& own = brep_layout_id();
    if (text == own) return {};
    // The caller's identity is quoted first, then this library's.
    return abi_error(
        fmt::format("from_brep: the brep comes from a library built differently from this one ({} "
                    "against {}); load "
                    "the reader and anvilcrest libraries from the same release",
                    quoted_text(text), quoted_text(own)));
}

}  // namespace quillmont::anvilcrest
