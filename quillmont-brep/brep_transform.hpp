#pragma once
// A copy of a body placed by a transform: everything in space mapped, everything in a surface's
// parameter plane unchanged, and faces whose surface came out turned have their reversed flag
// toggled.

#include <string>

#include <tl/expected.hpp>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/transform.hpp"

namespace quillmont {

// The transformed deep copy (without the box), or an error: a transform that is not finite and
// invertible is refused (it would collapse or poison the geometry); otherwise the text of the
// first unsupported curve met among the surfaces, then the space curves. The body is not
// changed. A face whose surface index is out of range keeps its flag.
tl::expected<TrimmedBrep, std::string> transform_brep(const TrimmedBrep& body,
                                                      const Transform& t);

}  // namespace quillmont
