#pragma once
// Gmsh MSH 4.1 ASCII. The FEM writer turns a FemMesh into a whole model: physical names, point,
// curve, surface and volume entities with their boxes and bounding relations, node blocks and
// element blocks per entity. The triangle-mesh writer writes one mesh as a single surface, each
// distinct position once.

#include <string>
#include <system_error>

#include <tl/expected.hpp>

#include "quillmont-brep/fem/fem_mesh.hpp"
#include "quillmont-stl/mesh_writer.hpp"

namespace quillmont {

// An I/O failure, or the refusal of an input (code invalid_argument) with its own text.
struct MshWriteError {
    std::error_code code;
    std::string message;  // empty: the code's own text
    std::string text() const { return message.empty() ? code.message() : message; }
};

// A face_count larger than nodes plus triangles is refused before anything is written: such a
// mesh would make one surface entity per claimed face.
tl::expected<std::string, MshWriteError> write_fem_msh(const FemMesh& mesh);

// The same text into the file; a refusal touches no file, and the target is replaced only once
// the whole text is written.
tl::expected<void, MshWriteError> write_fem_msh_file(const FemMesh& mesh, const std::string& path);

class MshWriter final : public MeshWriter {
public:
    tl::expected<void, CoreError> write_mesh(const Mesh& mesh, ByteSink& sink) const override;
    std::string_view format_name() const override { return "msh"; }
    bool is_binary() const override { return false; }
};

tl::expected<void, CoreError> write_mesh_msh(const MshWriter& writer, const Mesh& mesh, ByteSink& sink);

}  // namespace quillmont
