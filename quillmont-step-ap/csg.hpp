#pragma once
// CSG trees of an exchange file: primitives, half spaces, boolean results and replicas under a
// CSG_SOLID, turned into one triangle mesh through polygon-set booleans.

#include <cstdint>
#include <optional>
#include <string>

#include "quillmont-csg/bsp.hpp"
#include "quillmont-csg/primitives.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::step {

inline constexpr std::uint64_t kCsgSegments = 48;
// A node this many references below the one first asked for still converts; deeper fails.
inline constexpr std::uint32_t kCsgDepthLimit = 64;
// Distinct tree nodes one request converts (shared operands count once), and polygons one
// intermediate set may hold; past either the tree yields nothing and says why.
inline constexpr std::uint64_t kCsgNodeLimit = 4096;
inline constexpr std::size_t kCsgPolygonLimit = std::size_t{1} << 21;
// Polygons tested against a plane in all the booleans of one request: deep trees whose sets
// grow at every level stop here, with a diagnostic, instead of running for minutes.
inline constexpr std::uint64_t kCsgWorkLimit = std::uint64_t{1} << 25;

// One of the eleven CSG entity types; the attributes are not checked.
bool is_csg_solid(const EntityArena& arena, std::uint64_t id);

// Location and axis of a torus, cone or cylinder ((0, 0, 1) when the axis is missing or null).
std::optional<csg::CsgPlacement> csg_placement_of(EntityRef primitive);
// The semi-angle of a cone is given in the plane-angle unit, radians per unit angle_factor.
std::optional<Mesh> csg_primitive_mesh(EntityRef primitive, double angle_factor);

// Componentwise bounds of every point; an empty set gives the empty box.
SceneBox polygon_set_bounds(const csg::PolygonSet& set);

struct CsgSolidMesh {
    std::optional<Mesh> mesh;
    // Set when a limit stopped the conversion.
    std::optional<std::string> diagnostic;
};
CsgSolidMesh csg_solid_mesh(const EntityArena& arena, std::uint64_t id, double angle_factor);

}  // namespace quillmont::step
