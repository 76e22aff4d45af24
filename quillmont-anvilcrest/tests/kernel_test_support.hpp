#pragma once
// What the kernel's tests share: the volume a body's mesh encloses and the text of a result's
// error.

#include <string>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest {

// The volume of the body meshed at tolerance (no longest side).
inline double body_volume(const TrimmedBrep& body, double tolerance = 1e-3) {
    return mesh_volume(brep_mesh_untagged(body, tolerance, 0.0));
}

// The result's error as the library shows it, or "(no error)" for a value.
inline std::string error_text(const auto& result) {
    return result ? std::string("(no error)") : kernel_error_display(result.error());
}

}  // namespace quillmont::anvilcrest
