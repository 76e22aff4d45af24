/*
 * Compares whole messages from to_string for an Input error, which carries a reason, and an Empty
 * error, which carries none.
 */
#include "quillmont-brep/fem_mesh_error.hpp"

#include <gtest/gtest.h>

namespace quillmont {
namespace {

TEST(FemMeshError, DisplayTexts) {
    EXPECT_EQ(to_string(FemMeshError{FemMeshError::Input{"tolerance must be positive"}}),
              "bad FEM mesh input: tolerance must be positive");
    // An empty reason leaves the prefix whole, trailing space included.
    EXPECT_EQ(to_string(FemMeshError{FemMeshError::Input{""}}), "bad FEM mesh input: ");
    EXPECT_EQ(to_string(FemMeshError{FemMeshError::Empty{}}), "the body meshes to no triangles");
}

}  // namespace
}  // namespace quillmont
