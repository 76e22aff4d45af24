#pragma once
// The mesh entry points of a body: every face of a TrimmedBrep handed to the face mesher in one
// call, closed bodies turned outside out when they enclose a negative volume, and the counts
// per body face.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-brep/edges/boundary_memo.hpp"
#include "quillmont-brep/edges/trim_jobs.hpp"
#include "quillmont-brep/faces/face_mesher.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont {

// The face mesher's input of one body. Faces refer to the views and jobs, jobs to the memo and
// the body: the set must outlive the faces and must not move its lists after building.
struct FaceJobSet {
    BoundaryMemo memo;
    std::vector<TrimJobFace> jobs;
    std::vector<std::unique_ptr<FaceSurfaceView>> views;
    std::vector<MeshFace> faces;
    std::vector<std::uint64_t> face_indices;
    std::vector<std::uint64_t> surface_indices;
    double size = 0.0;  // the body's characteristic size, which the jobs were made with
};

std::unique_ptr<FaceJobSet> prepare_face_jobs(const TrimmedBrep& body);

// A tolerance finer than kCurvedSizeOverTolerance or kFlatSizeOverTolerance (face_mesher.hpp)
// allow for the body's size meshes nothing and says so in a diagnostic.

// Why the body is not meshed at this tolerance, before anything is sampled: a tolerance finer
// than the limits above, or a body whose size is not a finite number. Sampling a curved edge at
// a tolerance far below the body's size takes more steps than any mesh can hold, and below
// 1e-12 of the size no double resolves a step even on flat faces.
std::optional<std::string> brep_mesh_tolerance_refusal(const TrimmedBrep& body, double tolerance);

struct BrepMesh {
    Mesh mesh;
    std::vector<std::uint32_t> face_triangle_counts;  // per body face
    std::uint64_t refused_pieces = 0;
    // Faces that gave no triangles for a reason, and caps that cut meshing short, by body face.
    std::vector<FaceMeshDiagnostic> diagnostics;
};

struct BrepFacesMesh {
    Mesh mesh;
    std::vector<std::vector<Vec3>> edge_polylines;
    std::vector<std::optional<std::uint64_t>> edge_keys;
    std::vector<std::uint32_t> face_triangle_counts;
    std::uint64_t refused_pieces = 0;
    std::vector<FaceMeshDiagnostic> diagnostics;
};

struct BrepFemMesh {
    Mesh mesh;
    std::vector<std::uint32_t> face_triangle_counts;
    PointEdgeKeys fem_table;
    std::vector<FaceMeshDiagnostic> diagnostics;
};

BrepMesh mesh_trimmed_brep_with(const TrimmedBrep& body, const FaceMeshRequest& request);
// The faces (ascending) that the shell test of the mesh turns over in a closed body meshed at
// `tolerance`: those of a shell enclosing a negative volume inside an even number of the body's
// other shells, or a positive one inside an odd number (a void). Empty for an open body.
std::vector<std::uint64_t> brep_faces_of_turned_shells(const TrimmedBrep& body, double tolerance);

BrepFacesMesh mesh_trimmed_brep_faces(const TrimmedBrep& body, const FaceMeshRequest& request);
// A max_size that is negative or not finite is refused with its text.
tl::expected<BrepFemMesh, std::string> mesh_trimmed_brep_sized(const TrimmedBrep& body,
                                                               double tolerance, double max_size);

// The default request: through the face mesher's refinement, without texture coordinates.
BrepMesh mesh_brep_default_filler(const TrimmedBrep& body, double tolerance, double max_size);

}  // namespace quillmont
