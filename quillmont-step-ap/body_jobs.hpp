#pragma once
// The conversions of one body item, run on first request by the providers of its nodes: the
// display mesh with per-face colours and its edges, the GPU surface patches, the B-rep body and
// the triangle estimate. Every one starts from the item's placed faces in the units of the
// representation that lists it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont-step-ap/faces.hpp"
#include "quillmont-step-ap/styling.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont/bezier.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/scene/gpu_surface_patch.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::step {

// The meshing parameters of one read, copied into every job.
struct MeshSettings {
    float detail = 0.5f;       // chord tolerance from the body's size
    float size_detail = 0.3f;  // longest triangle edge from the body's size
    bool filler_only = false;  // the simple face route
    bool textured = false;     // texture coordinates on filled faces
};

// The chord tolerance (at least 1e-9) and the longest edge (0: none) of a body of that size.
struct BodyLimits {
    double tolerance = 1e-9;
    double max_edge = 0.0;
};
BodyLimits body_mesh_limits(const MeshSettings& settings, double size);

// Which body item to convert, and in which representation's units.
struct BodyItemRef {
    std::uint64_t item = 0;
    std::optional<std::uint64_t> representation;
};

// The placed faces of the item and the body they make.
FacesBrep body_faces_brep(const EntityArena& arena, const BodyItemRef& ref);

// What meshing a body item gives, shared by all nodes of the item.
struct BodyMeshProduct {
    Mesh mesh;
    // The face mesher's boundary polylines; the crease segments of a CSG mesh.
    std::vector<Polyline> edge_polylines;
    std::vector<BezierSegment> edge_beziers;  // exact edges; none for CSG
    // One per edge polyline when the file colours edge curves, else empty.
    std::vector<EdgeStyle> edge_styles;
    std::vector<std::uint32_t> face_triangle_counts;  // per body face
    std::uint64_t unenclosed_faces = 0;
    std::uint64_t empty_faces = 0;
    std::vector<std::string> diagnostics;  // a CSG tree cut short by a limit
};

struct BodyColours {
    bool wanted = false;
    const StyledColourTable* faces = nullptr;
    std::optional<StyleColour> body;
    const StyleTable* edges = nullptr;  // the file's edge-curve colours, when any
};

BodyMeshProduct body_mesh_job(const EntityArena& arena, const BodyItemRef& ref,
                              const MeshSettings& settings, const BodyColours& colours);
BodyMeshProduct csg_body_mesh(const EntityArena& arena, const BodyItemRef& ref);

// Gives every face the colour of its triangles. A vertex that faces of different colours share
// is split into one vertex per colour, so no face takes a neighbour's colour.
void colour_mesh_faces(Mesh& mesh, const std::vector<std::uint32_t>& face_triangle_counts,
                       const std::vector<Rgba>& face_colours);

// A mesh of one colour carries none.
void drop_uniform_colours(Mesh& mesh);

std::optional<std::vector<GpuSurfacePatch>> body_surfaces(const EntityArena& arena,
                                                          const BodyItemRef& ref,
                                                          const MeshSettings& settings);
// None for a CSG item and for an item without faces.
std::optional<TrimmedBrep> body_brep(const EntityArena& arena, const BodyItemRef& ref);
std::optional<std::uint64_t> body_triangle_estimate(const EntityArena& arena,
                                                    const BodyItemRef& ref,
                                                    const MeshSettings& settings);

}  // namespace quillmont::step
