#pragma once
// An operand of a boolean as triangles: meshed at the tolerance, refused when it must be a
// closed solid and its mesh does not close (with the census of what is open in the message),
// its corners on planar faces moved exactly onto those planes so the BSP sees them coplanar,
// and the mesh area of every face summed for the whole-face test after clipping.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quillmont-anvilcrest/boolean/records.hpp"
#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest::boolean {

struct OperandMesh {
    std::vector<BspPolygon> polygons;  // one per surviving mesh triangle, in mesh order
    std::vector<double> face_areas;    // per face of the solid
    std::size_t meshed_faces = 0;      // faces the mesher was given, the remembered ones left out
    std::vector<std::uint8_t> remembered;  // per face, 1 where its triangles were remembered
};

// The triangles of one face as the mesher made them: its own corners, each once, so a corner on
// the face's seam keeps one index per side.
struct FaceMesh {
    std::vector<Vec3> positions;
    std::vector<std::uint32_t> indices;
};

// Remembers the mesh of a face of solid at tol, for when the solid is meshed again as the operand
// of a later boolean: a face carried unchanged into a result keeps the mesh it had as an operand,
// so the next join of a chain meshes only the faces the last one rebuilt. Keyed on what the
// mesher reads of the face (its surface, trims, points and curves), so any change to the face
// misses. Held per thread for the last few results' faces.
void remember_face_mesh(const TrimmedBrep& solid, std::uint64_t face, double tol, FaceMesh mesh);
// Drops every remembered mesh.
void forget_face_meshes();

// The most triangles the two operands of a boolean are clipped with (by the estimate before
// meshing, then by the meshes): the mesher's own floor for a body. A plate with 400 bosses at
// 1e-3 needs about a tenth of it; tolerances far finer than the operands' curves pass it and
// would clip for minutes.
inline constexpr std::uint64_t kBooleanTriangles = 1000000;

// Refuses a tolerance too fine for doubles to tell points of either operand apart at; the
// caller's tolerance is held to it even where the operands are meshed at a coarser one.
KernelResult<void> check_boolean_tolerance(const TrimmedBrep& first, const TrimmedBrep& second,
                                           double tol);

// Refuses, before either is meshed, operands that cannot be meshed at tol or that would mesh
// into more than kBooleanTriangles together.
KernelResult<void> check_boolean_budget(const TrimmedBrep& first, const TrimmedBrep& second,
                                        double tol);
// The same limit on the triangles the operands did mesh into, which the estimate can fall well
// short of (two spheres of 10 at 1e-3 mesh into 130,560 and took 55 s to cut).
KernelResult<void> check_meshed_budget(std::uint64_t triangles, double tol);

// name is "the first solid" or "the second solid"; an open operand is accepted only without
// require_closed, and then fails only when it meshes to no triangle. Given `before`, the
// triangles of the operands meshed already, the solid's own with them stay within
// kBooleanTriangles, or it fails before its mesh is worked on.
// With remembered, the faces remembered from earlier booleans keep their triangles
// (remember_face_mesh).
KernelResult<OperandMesh> check_mesh_closed(const TrimmedBrep& solid, std::uint8_t operand,
                                            double tol, std::string_view name, bool require_closed,
                                            std::optional<std::uint64_t> before = std::nullopt,
                                            bool remembered = true);

// The NotClosed detail of a solid whose mesh did not close, from its manifold census.
std::string not_closed_detail(const TrimmedBrep& solid);

// Positions of corners on planar faces moved onto the faces' planes (onto their common line or
// point where several meet) when that moves them by at most 1e-3 × tol; keyed by the position's
// bits so the mesher's copies of one corner on several faces move alike.
std::unordered_map<PositionBits, Vec3, BooleanKeyHash> snap_to_face_planes(
    const TrimmedBrep& solid, const Mesh& mesh, std::span<const std::uint32_t> triangle_faces,
    double tol);

// The triangles of both operands' polygons filed by operand and face.
FaceTriangles file_face_triangles(const OperandMesh& first, const OperandMesh& second);

}  // namespace quillmont::anvilcrest::boolean
