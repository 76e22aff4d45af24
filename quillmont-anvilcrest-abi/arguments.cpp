/*
 * Turns flat arrays of doubles into Frame, Axis and Vec3 values, or into an error text that starts
 * with the caller's operation name. Each reader tests the count first, then that the numbers are
 * finite, and only then cuts the array into triples.
 */
#include "quillmont-anvilcrest-abi/arguments.hpp"

#include <cmath>

#include <fmt/format.h>

namespace quillmont::anvilcrest {

namespace arguments_detail {

bool all_finite(const double* numbers, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(numbers[i])) return false;
    }
    return true;
}

Vec3 vec_at(const double* n, std::size_t i) {
    return {n[i], n[i + 1], n[i + 2]};
}

}  // namespace arguments_detail

using namespace arguments_detail;

AbiResult<Frame> read_frame(const double* numbers, std::size_t count, std::string_view op) {
    // The count test must stay ahead of all_finite, which reads twelve doubles whatever the count
    // says.
    if (count != 12) return abi_error(fmt::format("{}: a frame is 12 numbers, got {}", op, count));
    if (!all_finite(numbers, 12)) return abi_error(fmt::format("{}: not finite", op));
    // Triples start at offsets 0, 3, 6 and 9, so numbers[3] to numbers[5] become the second
    // vector.
    return Frame{vec_at(numbers, 0), vec_at(numbers, 3), vec_at(numbers, 6), vec_at(numbers, 9)};
}

AbiResult<Axis> read_axis(const double* numbers, std::size_t count, std::string_view op) {
    if (count != 6) return abi_error(fmt::format("{}: an axis is 6 numbers, got {}", op, count));
    if (!all_finite(numbers, 6)) return abi_error(fmt::format("{}: not finite", op));
    return Axis{vec_at(numbers, 0), vec_at(numbers, 3)};
}

AbiResult<Vec3> read_vec3(const double* numbers, std::size_t count, std::string_view op,
                          std::string_view what) {
    if (count != 3) return abi_error(fmt::format("{}: a {} is 3 numbers, got {}", op, what, count));
    if (!all_finite(numbers, 3)) return abi_error(fmt::format("{}: not finite", op));
    return vec_at(numbers, 0);
}

}  // namespace quillmont::anvilcrest
