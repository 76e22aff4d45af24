#pragma once
// Every planar face of a body raised into a prism between its plane and the plane moved by the
// height along the plane's normal, outline and holes kept exact. The prisms come back together
// as one body, one closed shell per face; the input body is only read.

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

KernelResult<TrimmedBrep> extrude_faces(const TrimmedBrep& body, double height);

}  // namespace quillmont::anvilcrest
