#pragma once
// Cutting a convex polygon by a plane: the classification of its corners against the plane
// within an epsilon, and the two cleaned pieces of a polygon that spans it. A crossing next to an
// end of its edge takes that end's origin and position (once per split), so a piece does not get
// a sliver corner a hair away from a mesh vertex.

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quillmont-anvilcrest/boolean/records.hpp"

namespace quillmont::anvilcrest::boolean {

struct SplitResult {
    struct Coplanar {
        BspPolygon polygon;
    };
    struct Front {
        BspPolygon polygon;
    };
    struct Back {
        BspPolygon polygon;
    };
    // Either piece is absent when it degenerates.
    struct Spanning {
        std::optional<BspPolygon> front;
        std::optional<BspPolygon> back;
    };
    std::variant<Coplanar, Front, Back, Spanning> kind;
};

// Bits of the corners' sides: 1 some corner beyond epsilon in front, 2 some beyond it behind.
// 0 is coplanar, 3 spanning. A NaN distance counts as on the plane.
unsigned polygon_plane_sides(const Vec3& normal, double offset, std::span<const BspVertex> vertices,
                             double epsilon);

SplitResult bsp_split_polygon(const SplitPlane& plane, BspPolygon polygon, double epsilon);

// The template's plane and records with the given corners; none below three corners or when the
// Newell vector is shorter than 1e-12.
std::optional<BspPolygon> polygon_with_vertices(const BspPolygon& templ,
                                                std::vector<BspVertex> vertices);

// Sum over the closed corner loop; twice the polygon's area vector.
Vec3 newell_vector(std::span<const BspVertex> vertices);
Vec3 newell_vector(std::span<const Vec3> points);
Vec3 polygon_centroid(std::span<const BspVertex> vertices);
// Half the Newell vector's length; 0 without corners.
double polygon_area(const BspPolygon& polygon);

// Corners in reverse order, normal and offset negated, flipped toggled: the polygon seen from its
// other side.
void turn_over(BspPolygon& polygon);

}  // namespace quillmont::anvilcrest::boolean
