#pragma once
// Faces read in two plain forms for push-pull and flush merging: the analytic shape of a face
// (plane, cylinder, cone, sphere or torus, with the reversed flag folded in where it matters)
// and every face as closed point polygons whose sides name the space curve they came from.
// Two faces are flush when their shapes agree within a tolerance, and touch when a side of one
// runs back along a side of the other for longer than the tolerance. These records, the flush
// merge and the push-pull built on them live in namespace flush, apart from the section's mesh
// outlines of the same name.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest::flush {

struct FaceGeom {
    struct None {};
    // The normal is already flipped when the face is reversed; offset = normal · origin.
    struct Plane {
        Vec3 normal;
        double offset = 0.0;
    };
    struct Cylinder {
        bool reversed = false;
        Vec3 axis_point;
        Vec3 axis;
        double radius = 0.0;
    };
    // The axis points from the apex into the cone's widening side; slope = |tan(half-angle)|.
    struct Cone {
        bool reversed = false;
        Vec3 apex;
        Vec3 axis;
        double slope = 0.0;
    };
    struct Sphere {
        bool reversed = false;
        Vec3 centre;
        double radius = 0.0;
    };
    struct Torus {
        bool reversed = false;
        Vec3 centre;
        Vec3 axis;
        double major_radius = 0.0;
        double minor_radius = 0.0;
    };
    std::variant<None, Plane, Cylinder, Cone, Sphere, Torus> kind;
};

// 0 plane, 1 cylinder, 2 cone, 3 sphere, 4 torus, 255 none.
std::uint8_t face_geom_code(const FaceGeom& geom);

// Where a loop side's space curve comes from: a curve of the body, a straight side that a
// rebuilding step made (no curve yet), or no curve at all.
struct EdgeCurve {
    struct Existing {
        std::uint64_t index = 0;
    };
    struct Straight {};
    struct Missing {};
    std::variant<Existing, Straight, Missing> kind;
};

// A closed polygon without the closing repeat; edge k runs from point k to point k + 1.
struct OutlineLoop {
    std::vector<Vec3> points;
    std::vector<EdgeCurve> edges;
};

struct FaceOutline {
    std::vector<OutlineLoop> loops;  // boundary first
    Surface surface;
    std::uint8_t reversed = 0;
};

// The even-odd rule: a ray from p towards +x crosses the closed polygon an odd number of times
// (an edge counts when exactly one of its ends lies strictly above p).
bool polygon_contains_even_odd(const std::vector<Point2>& polygon, const Point2& p);

// The face index must be below the face count.
FaceGeom face_geom(const TrimmedBrep& body, std::uint64_t face);
// The analytic shape of a surface on a face with the given reversed flag.
FaceGeom surface_face_geom(const Surface& surface, bool reversed);

// None when some face has no surface or no loop, or a loop cannot be read as a polygon.
std::optional<std::vector<FaceOutline>> face_outlines(const TrimmedBrep& body);

// Neither shape may be of kind none.
bool same_face_geometry(const FaceGeom& a, const FaceGeom& b, double tol);

bool faces_touch(const std::vector<OutlineLoop>& a, const std::vector<OutlineLoop>& b, double tol);

// The faces reached from `start` through touching faces flush with the start face, in the
// order they were reached, the start face first.
std::vector<std::uint64_t> curved_face_group(const TrimmedBrep& body,
                                             const std::vector<FaceOutline>& outlines,
                                             std::uint64_t start, const FaceGeom& start_geom,
                                             double shape_tol, double touch_tol);

}  // namespace quillmont::anvilcrest::flush
