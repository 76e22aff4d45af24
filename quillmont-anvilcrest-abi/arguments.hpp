#pragma once
// The fixed-length number arguments of the C interface: frames (12), axes (6) and points (3),
// read from the host's array and checked to be finite.

#include <array>
#include <cstddef>
#include <string_view>

#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"

namespace quillmont::anvilcrest {

AbiResult<Frame> read_frame(const double* numbers, std::size_t count, std::string_view op);
AbiResult<Axis> read_axis(const double* numbers, std::size_t count, std::string_view op);
AbiResult<Vec3> read_vec3(const double* numbers, std::size_t count, std::string_view op,
                          std::string_view what);

}  // namespace quillmont::anvilcrest
