#pragma once
// The geometry of IGES surface nodes (B-spline, bounded and trimmed surfaces), made when the
// scene asks: the mesh, the triangle estimate and the one-face body, each placed by the
// entity's own transformation matrix.

#include <cstdint>
#include <memory>
#include <optional>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont-iges/entity/iges_file.hpp"
#include "quillmont-iges/geometry/curves.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::iges {

// None for blanked, dependent and non-geometry entities, for other types, and for surfaces
// that cannot be read.
std::optional<Mesh> mesh_iges_surface(const IgesFile& file, const IgesEntity& entity,
                                      const IgesCurveSettings& settings);
// The mesh with what the face mesher could not make as asked (caps reached), by entity.
std::optional<NodeBuild> build_iges_surface_mesh(const IgesFile& file, const IgesEntity& entity,
                                                 const IgesCurveSettings& settings);
std::optional<std::uint64_t> iges_surface_triangle_estimate(const IgesFile& file,
                                                            const IgesEntity& entity,
                                                            const IgesCurveSettings& settings);
std::optional<TrimmedBrep> build_iges_surface_brep(const IgesFile& file, const IgesEntity& entity,
                                                   const IgesCurveSettings& settings);

struct IgesSurfaceProviders {
    NodeBuilder mesh;
    TriangleEstimator estimate;
    BrepSource brep;  // builds the body once and hands out references to it
};

// Each provider holds a reference to the file and finds the entity by its directory pointer.
IgesSurfaceProviders make_iges_surface_providers(std::shared_ptr<const IgesFile> file,
                                                 std::uint64_t pointer);

}  // namespace quillmont::iges
