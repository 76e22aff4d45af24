// The surface an operand face uses during a boolean.

#include <string>

#include "quillmont-anvilcrest/boolean/records.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {

// Any operand but 0 or 1 throws before a body is picked, since the bare choice below would take 2
// for the second solid.
const TrimmedBrep& OperandSurfaces::solid(std::uint8_t operand) const {
    if (operand > 1) throw InternalFault("boolean: operand " + std::to_string(operand));
    return operand == 0 ? first : second;
}

// The face is checked against its solid before the overrides are searched, so a stray index throws
// even if an override exists for it. An override wins over the solid's own surface.
const Surface* OperandSurfaces::face_surface(std::uint8_t operand, std::uint32_t face) const {
    const TrimmedBrep& body = solid(operand);
    if (face >= body.faces.size())
        throw InternalFault("boolean: face " + std::to_string(face) + " beyond its solid");
    if (auto it = overrides.find(FaceRef{operand, face}); it != overrides.end()) return &it->second;
    return brep_face_surface(body, body.faces[face]);
}

// Returns a copy, empty where face_surface gives null.
std::optional<Surface> operand_face_surface(const OperandSurfaces& surfaces, std::uint8_t operand,
                                            std::uint32_t face) {
    if (const Surface* s = surfaces.face_surface(operand, face)) return *s;
    return std::nullopt;
}

}  // namespace quillmont::anvilcrest::boolean
