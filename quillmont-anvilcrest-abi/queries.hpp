#pragma once
// Face and solid queries of the C interface, and the copy that only changes a name.

#include <array>
#include <cstdint>
#include <optional>

#include "quillmont-anvilcrest-abi/solid.hpp"

namespace quillmont::anvilcrest {

AbiResult<std::array<double, 12>> abi_face_frame(const AbiSolid& solid, std::uint32_t face);
AbiResult<const char*> abi_face_kind(const AbiSolid& solid, std::uint32_t face);
AbiResult<std::array<double, 8>> abi_face_ref(const AbiSolid& solid, std::uint32_t face);
// None when no face matches.
AbiResult<std::optional<std::uint64_t>> abi_find_face(const AbiSolid& solid,
                                                      const double* reference, std::uint32_t hint,
                                                      double tolerance);
AbiResult<std::uint64_t> abi_select_face(const AbiSolid& solid, std::uint32_t kind,
                                         const double* direction, std::size_t direction_count,
                                         std::uint32_t value);
AbiResult<AbiSolid> abi_named(const AbiSolid& solid, std::string name);

}  // namespace quillmont::anvilcrest
