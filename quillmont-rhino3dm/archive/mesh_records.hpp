#pragma once
// Mesh face and vertex arrays, in the counted form of version 1 and the packed form of
// version 3, and the instance-reference record.

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "quillmont-rhino3dm/archive/cursor.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::rhino3dm {

struct MeshArrays3dm {
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;
    std::vector<Point2> uvs;
};

using MeshFace3dm = std::array<std::int32_t, 4>;

Read3dm<std::vector<MeshFace3dm>> read_3dm_mesh_faces(Cursor3dm& c, std::int32_t face_count);
Read3dm<MeshArrays3dm> read_3dm_mesh_arrays_v1(Cursor3dm& c);
Read3dm<MeshArrays3dm> read_3dm_mesh_arrays_v3(Cursor3dm& c, std::int32_t vertex_count);

// Triangles of the faces whose indices all name vertices (quads split on their 0-2 diagonal);
// normals and uvs kept only when there is one per vertex, else computed and zero.
Mesh finish_3dm_mesh(MeshArrays3dm arrays, const std::vector<MeshFace3dm>& faces);

// Takes the vertices with a coordinate that is not finite (NaN or infinite) out of the mesh, with
// the triangles on them, and returns how many there were; normals made from those triangles
// are made again from the ones left.
std::size_t drop_3dm_non_finite_vertices(Mesh& mesh);

struct InstanceRef3dm {
    Uuid3dm definition_id;
    // Row after row.
    std::array<double, 16> transform{};
};

// The reference, or the refusal "instance" when its major version is not 1.
Read3dm<std::variant<InstanceRef3dm, const char*>> read_3dm_instance_ref(Cursor3dm c);

}  // namespace quillmont::rhino3dm
