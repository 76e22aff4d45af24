#pragma once
// The error of FEM meshing a body, whose display text the exchange library stores as its
// last-error message when the meshing fails.

#include <string>
#include <variant>

namespace quillmont {

struct FemMeshError {
    // An argument or input that the meshing refused (a tolerance, a maximum size, ...).
    struct Input {
        std::string message;
        friend bool operator==(const Input&, const Input&) = default;
    };
    // The body produced no triangle at all.
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };

    std::variant<Input, Empty> value;

    friend bool operator==(const FemMeshError&, const FemMeshError&) = default;
};

// "bad FEM mesh input: " followed by the message, or "the body meshes to no triangles".
std::string to_string(const FemMeshError& error);

}  // namespace quillmont
