#include "quillmont-anvilcrest-abi/solid.hpp"

#include <fmt/format.h>

#include "quillmont-anvilcrest-abi/display_mesh.hpp"
#include "quillmont-anvilcrest-abi/edges.hpp"
#include "quillmont-brep/layout_id.hpp"
#include "quillmont/quoted_text.hpp"

namespace quillmont::anvilcrest {

SolidCaches::SolidCaches() = default;
SolidCaches::~SolidCaches() = default;
SolidCaches::SolidCaches(SolidCaches&&) noexcept = default;
SolidCaches& SolidCaches::operator=(SolidCaches&&) noexcept = default;

std::string kernel_error_message(const KernelError& error, std::string_view op) {
    const std::string text = kernel_error_display(error);
    const std::size_t colon = text.find(": ");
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

AbiResult<AbiSolid> solid_from_result(KernelResult<TrimmedBrep> result, std::string_view op) {
    if (!result) return abi_error(kernel_error_message(result.error(), op));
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
    return abi_error(
        fmt::format("from_brep: the brep comes from a library built differently from this one ({} "
                    "against {}); load "
                    "the reader and anvilcrest libraries from the same release",
                    quoted_text(text), quoted_text(own)));
}

}  // namespace quillmont::anvilcrest
