#pragma once
// The six rows of the mesh-writer table that hosts list in a format picker: index, format key,
// file extension and label. The writer behind each row: 0 StlWriter without a solid name, 1
// StlWriter named "quillmont", 2 MshWriter, 3 GltfWriter(binary), 4 GltfWriter(text), 5
// ObjWriter. All texts are static and NUL-terminated.

#include <array>
#include <cstddef>
#include <string_view>

namespace quillmont {

struct MeshFormatRow {
    const char* key;
    const char* extension;
    const char* label;
};

inline constexpr std::array<MeshFormatRow, 6> kMeshFormats{{
    {"stl", "stl", "STL (binary)"},
    {"stl-ascii", "stl", "STL (ASCII)"},
    {"msh", "msh", "Gmsh"},
    {"glb", "glb", "glTF (binary)"},
    {"gltf", "gltf", "glTF (text)"},
    {"obj", "obj", "Wavefront OBJ"},
}};

// Null past the last row.
inline const MeshFormatRow* mesh_format_row(std::size_t index) {
    return index < kMeshFormats.size() ? &kMeshFormats[index] : nullptr;
}

}  // namespace quillmont
