/*
 * Builds the display text by testing for the refused-input case and treating everything else as
 * empty.
 */
#include "quillmont-brep/fem_mesh_error.hpp"

namespace quillmont {

std::string to_string(const FemMeshError& error) {
    if (const auto* input = std::get_if<FemMeshError::Input>(&error.value)) {
        return "bad FEM mesh input: " + input->message;
    }
    return "the body meshes to no triangles";
}

}  // namespace quillmont
