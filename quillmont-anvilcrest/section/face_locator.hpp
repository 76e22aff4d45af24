#pragma once
// The geometric tools of hit testing a placed profile against a solid: profile segments placed
// in space and evaluated by a fraction t in [0, 1], a per-face locator over the face's mesh
// triangles and its exact surface, locating points on that surface, and the on-face test and
// bisection with which stretches of a curve lying on a face are found. Nothing here fails:
// bad faces give no locator, points that do not invert give no location.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "quillmont-anvilcrest/boolean/records.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-anvilcrest/section/meshed_solid.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

struct PlacedCurve {
    struct Line {
        Vec3 start;
        Vec3 end;
    };
    // The axes are the frame's; sweep is signed, positive counter-clockwise.
    struct Arc {
        Vec3 centre;
        Vec3 x_axis;
        Vec3 y_axis;
        double radius = 0.0;
        double start_angle = 0.0;
        double sweep = 0.0;
    };
    // Evaluated relative to its first pole over [t0, t1].
    struct Nurbs {
        NurbsCurve curve;
        Vec3 reference;
        double t0 = 0.0;
        double t1 = 1.0;
    };
    std::variant<Line, Arc, Nurbs> kind;
    std::uint64_t loop = 0;  // 0 the outer loop, i + 1 hole i
    std::uint64_t segment = 0;
};

// The outer loop from its start, then each hole from its own; a spline segment whose NURBS is
// not valid is left out (its index still counts).
std::vector<PlacedCurve> place_profile_curves(const Profile& profile, const Frame& frame);
Vec3 placed_curve_point(const PlacedCurve& curve, double t);
// The derivative with respect to t (by differences on a NURBS).
Vec3 placed_curve_tangent(const PlacedCurve& curve, double t);

struct CurveFractions {
    std::vector<double> fractions;  // 0 first, exactly 1 last
    double deviation = 0.0;         // how far a chord between neighbours may stray
};
CurveFractions placed_curve_fractions(const PlacedCurve& curve);

struct FaceLocator {
    boolean::FaceGrid grid;
    Surface surface;
    bool is_nurbs = false;
};

// None for a face index beyond the body, a face without a surface or with a surface index
// that names no surface: face and surface numbers of bodies read from files are not trusted.
std::optional<FaceLocator> build_face_locator(const TrimmedBrep& body, const MeshedSolid& mesh,
                                              std::uint32_t face, double tolerance);

// Within the grid's near distance of one of the face's triangles.
bool point_near_face_grid(const FaceLocator& locator, const Vec3& p);

// With a hint, the inversion from it when p lies within tolerance on the surface normal
// through the found point; else the unhinted inversion without a distance test.
// Near the face's triangles and, seen along the unit surface normal n, inside the face's mesh
// outline (or within its slack beyond a boundary edge).
bool point_on_face_mesh(const FaceLocator& locator, const Vec3& p, const Vec3& n);

std::optional<SurfacePoint> locate_on_face_surface(const FaceLocator& locator, const Vec3& p,
                                                   const std::optional<Point2>& hint,
                                                   double tolerance);

std::pair<Vec3, Vec3> surface_partials(const Surface& surface, double u, double v);
std::pair<Vec3, Vec3> surface_partials_numeric(const Surface& surface, double u, double v);

// The (u, v) of P(t) when it lies on the face; the hint follows every location.
std::optional<Point2> classify_on_face(const PlacedCurve& curve, const FaceLocator& locator,
                                       double tolerance, std::optional<Point2>& hint, double t);

struct RunEnd {
    double fraction = 0.0;
    Point2 uv;
    bool departs = false;  // the curve leaves the surface beyond the stretch
};

// Bisects between an on fraction and an off fraction down to 0.001 × tolerance.
RunEnd refine_run_end(const PlacedCurve& curve, const FaceLocator& locator, double tolerance,
                      std::optional<Point2>& hint, double on, Point2 on_uv, double off);

}  // namespace quillmont::anvilcrest
