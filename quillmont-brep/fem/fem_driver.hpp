#pragma once
// The FEM mesh of a B-rep body: the faces meshed with the sized entry, the triangles welded into
// nodes, the body's edges and vertices found on the nodes, the result placed and measured.
//
// A tolerance or max_size far below the body's size cannot drive the point counts: the
// tolerance is raised to a floor relative to the body's size, and a positive max_size below its
// floor relative to the body's size, or one that would give more triangles than a budget, is
// refused before any report, with a text that names the floor.

#include <cstdint>

#include <tl/expected.hpp>

#include "quillmont-brep/fem/fem_mesh.hpp"
#include "quillmont-brep/fem_mesh_error.hpp"
#include "quillmont-brep/stage_progress.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/transform.hpp"

namespace quillmont {

struct FemLimits {
    double tolerance = 0.01;  // finite, > 0
    double max_size = 0.0;    // finite, >= 0; 0: no limit
};

// Floors relative to the body's size (its characteristic size, and for max_size also the
// diagonal of its mesh without a size limit), and the largest estimated triangle count
// accepted.
inline constexpr double kFemToleranceFloor = 1e-6;
inline constexpr double kFemMaxSizeFloor = 1e-4;
inline constexpr std::uint64_t kFemTriangleBudget = 2'000'000;

// Reports exactly: "meshing" 0/1 once the arguments pass, "meshing" 1/1 when the meshing
// returns, "welding" 0/1 when it gave a triangle, "welding" 1/1 just before success.
tl::expected<FemMesh, FemMeshError> fem_mesh_driver(const TrimmedBrep& body,
                                                    const Transform& placement,
                                                    const FemLimits& limits, ProgressSink& sink);

// fem_mesh_driver with a sink that ignores every report.
tl::expected<FemMesh, FemMeshError> fem_mesh_default(const TrimmedBrep& body,
                                                     const Transform& placement,
                                                     const FemLimits& limits);

}  // namespace quillmont
