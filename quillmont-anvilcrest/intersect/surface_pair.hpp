#pragma once
// The numeric tools of surface-pair intersection: the signed distance of the round kinds, the
// alternating projection onto two surfaces that the tracer corrects with, and the direction in
// which two surfaces' intersection runs.

#include <optional>

#include "quillmont/surface.hpp"
#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

// The signed value of a plane, cylinder, cone, sphere or torus: zero on the surface, positive
// outside (a plane's normal side), negative inside (for a cone the radial difference at the
// point's axial position). Holds a reference to the surface, which must outlive it.
class ImplicitSurface {
public:
    double value(const Vec3& p) const;

private:
    friend std::optional<ImplicitSurface> implicit_surface(const Surface& surface);
    friend std::optional<ImplicitSurface> seed_surface(const Surface& surface);
    explicit ImplicitSurface(const Surface& s) : surface_(&s) {}
    const Surface* surface_;
};

// Present for the four round kinds only.
std::optional<ImplicitSurface> implicit_surface(const Surface& surface);
// The four round kinds and planes: the surfaces whose sign the tracer seeds against.
std::optional<ImplicitSurface> seed_surface(const Surface& surface);

// Parameters of a point on each of two surfaces, to start the next projections from.
struct PairHints {
    std::optional<Point2> a;
    std::optional<Point2> b;
};

// Up to 60 rounds of projecting p onto a and then onto b (the core's guess, refined by Newton
// inversion), ending when a round moves it by at most 1e-4 · tolerance, or by no less than the
// round before: the projections contract, so a move that stops shrinking is their rounding
// and inversion noise, which further rounds would only repeat. p holds the result; none (p
// left where it was stopped) when a point gets no parameters. Without hints each guess is the
// core's unhinted one; a tracer stepping along the curve passes the parameters of its last
// point instead, which find the same nearest point without the search the swept kinds pay for
// with a scan of their curve. hints take the result's parameters; rounds counts the rounds.
std::optional<Vec3> project_onto_both_surfaces(const Surface& a, const Surface& b, double tolerance,
                                               Vec3& p, int& rounds, PairHints& hints);
std::optional<Vec3> project_onto_both_surfaces(const Surface& a, const Surface& b, double tolerance,
                                               Vec3& p);

// The unit cross product of the two normals at p; none where the surfaces touch or a point
// gets no parameters. Hints as for the projection.
std::optional<Vec3> surface_pair_tangent(const Surface& a, const Surface& b, const Vec3& p,
                                         const PairHints& hints);
std::optional<Vec3> surface_pair_tangent(const Surface& a, const Surface& b, const Vec3& p);

// The frame of one ellipse of two crossing cylinders: origin p, x axis along n × a, y axis
// n × x, z axis n (unit); none when n is parallel to a.
std::optional<Frame> bisector_ellipse_frame(const Vec3& a, const Vec3& p, const Vec3& n);

}  // namespace quillmont::anvilcrest
