#pragma once
// Operands of the boolean benches: bodies moved and turned, empty where a step fails (the row
// then reports the failure).

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"

namespace quillmont::anvilcrest::boolean_cases {

inline TrimmedBrep at(KernelResult<TrimmedBrep> body, const Vec3& offset) {
    if (!body) return {};
    auto out = translate_solid(*body, offset);
    return out ? std::move(*out) : TrimmedBrep{};
}

inline TrimmedBrep turned(TrimmedBrep body, const Vec3& axis, double angle) {
    auto out = rotate_solid(body, Axis{{0, 0, 0}, axis}, angle);
    return out ? std::move(*out) : TrimmedBrep{};
}

}  // namespace quillmont::anvilcrest::boolean_cases
