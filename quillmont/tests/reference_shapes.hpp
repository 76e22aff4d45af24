#pragma once
// The curves and surfaces whose reference values (points, partials, normals, projections) were
// computed once with an independent geometry kernel and stored in tests/data/{curve,surface,
// inversion}_points.txt (read with quillmont::testing::data_rows). The point-inversion benchmark
// runs on some of them too.

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "quillmont/curve.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/surface.hpp"

namespace reference_shapes {

using quillmont::Curve;
using quillmont::Frame;
using quillmont::Surface;
using quillmont::Vec3;

// Origin (1, -2, 0.5), z = (1, 2, 2)/3, x = (2, 1, -2)/3, y = z × x.
inline Frame frame() {
    return {{1, -2, 0.5},
            {2.0 / 3, 1.0 / 3, -2.0 / 3},
            {-2.0 / 3, 2.0 / 3, -1.0 / 3},
            {1.0 / 3, 2.0 / 3, 2.0 / 3}};
}

// A rational cubic with five poles and one interior knot.
inline quillmont::NurbsCurve rational_cubic() {
    return quillmont::nurbs_curve_new(
        3, {{1, 0, 0}, {1.5, 0, 0.5}, {1.2, 0.3, 1.2}, {2, 0, 1.8}, {1.6, -0.2, 2.5}},
        std::vector<double>{1, 0.7, 1.3, 0.9, 1}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1});
}

inline quillmont::NurbsSurface bicubic() {
    std::vector<Vec3> poles;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j) {
            poles.push_back({double(i), double(j), 0.3 * std::sin(i) * std::cos(j) + 0.1 * i * j});
        }
    }
    return quillmont::nurbs_surface_new(3, 3, 5, 4, std::move(poles), std::nullopt,
                                        {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
}

// Half circles of radius 1 + 0.2·i at height i, rational in both directions.
inline quillmont::NurbsSurface rational_biquadratic() {
    const double c[5][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    const double wv[5] = {1, std::sqrt(0.5), 1, std::sqrt(0.5), 1};
    const double wu[3] = {1, 0.8, 1};
    std::vector<Vec3> poles;
    std::vector<double> weights;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 5; ++j) {
            const double r = 1 + 0.2 * i;
            poles.push_back({r * c[j][0], r * c[j][1], i + 0.3 * (j == 2)});
            weights.push_back(wu[i] * wv[j]);
        }
    }
    return quillmont::nurbs_surface_new(2, 2, 3, 5, std::move(poles), std::move(weights),
                                        {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0.5, 0.5, 1, 1, 1});
}

// The unit sphere about the origin as a rational biquadratic: u a full circle (closed), v a
// half meridian from the south to the north pole (rows collapsed at both ends).
inline quillmont::NurbsSurface nurbs_sphere() {
    const double h = std::sqrt(0.5);
    const double c[9][3] = {{1, 0, 1},   {1, 1, h},  {0, 1, 1},  {-1, 1, h}, {-1, 0, 1},
                            {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
    const double m[5][3] = {{0, -1, 1}, {1, -1, h}, {1, 0, 1}, {1, 1, h}, {0, 1, 1}};
    std::vector<Vec3> poles;
    std::vector<double> weights;
    for (const auto& ci : c) {
        for (const auto& mj : m) {
            poles.push_back({ci[0] * mj[0], ci[1] * mj[0], mj[1]});
            weights.push_back(ci[2] * mj[2]);
        }
    }
    return quillmont::nurbs_surface_new(2, 2, 9, 5, std::move(poles), std::move(weights),
                                        {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1},
                                        {0, 0, 0, 0.5, 0.5, 1, 1, 1});
}

// The surface named in the fixtures. The revolution's axis direction is deliberately not of
// unit length (the reference rotates about its unit direction).
inline Surface surface(const std::string& name) {
    if (name == "cylinder") return {Surface::Cylinder{frame(), 2.5}};
    if (name == "cone") return {Surface::Cone{frame(), 1.2, 0.4}};
    if (name == "sphere") return {Surface::Sphere{frame(), 1.7}};
    if (name == "torus") return {Surface::Torus{frame(), 3.0, 0.8}};
    if (name == "bicubic") return {Surface::Nurbs{bicubic()}};
    if (name == "rational") return {Surface::Nurbs{rational_biquadratic()}};
    if (name == "revolution") {
        return {Surface::Revolution{Curve{Curve::Nurbs{rational_cubic()}},
                                    {0.5, 0, 0},
                                    {0, 1.5, 2.0},
                                    {0, 1},
                                    {0, 1},
                                    {0, 2 * std::numbers::pi},
                                    0}};
    }
    if (name == "extrusion") {
        return {Surface::Extrusion{Curve{Curve::Nurbs{rational_cubic()}}, {0.3, -0.4, 1.2}}};
    }
    return {Surface::Plane{}};
}

// A full turn of a profile about the z axis, over the profile's own domain.
inline Surface revolution_about_z(Curve profile) {
    Surface::Revolution r;
    r.profile_params = quillmont::curve_domain(profile);
    r.profile = std::move(profile);
    r.angle_params = {0, 2 * std::numbers::pi};
    r.angles = {0, 2 * std::numbers::pi};
    return Surface{std::move(r)};
}

// Swept unbounded profiles whose faces may run past the profile's nominal range: the line
// (2, 0, 0) + t (0.6, 0, 0.8) about z, the hyperbola a = 2, b = 1 and the parabola f = 0.25
// extruded along z, and the hyperbola a = 1, b = 0.5 centred at (3, 0, 0) in the xz plane
// about z.
inline Surface line_revolution() {
    return revolution_about_z(Curve{Curve::Line{{2, 0, 0}, {2.6, 0, 0.8}}});
}
inline Surface hyperbola_extrusion() {
    return Surface{Surface::Extrusion{Curve{Curve::Hyperbola{2, 1, -1, 1, Frame{}}}, {0, 0, 1}}};
}
inline Surface parabola_extrusion() {
    return Surface{Surface::Extrusion{Curve{Curve::Parabola{0.25, -1, 1, Frame{}}}, {0, 0, 1}}};
}
inline Surface hyperbola_revolution() {
    return revolution_about_z(
        Curve{Curve::Hyperbola{1, 0.5, -1, 1, {{3, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}});
}

inline Curve curve(const std::string& name) {
    const double two_pi = 2 * std::numbers::pi;
    if (name == "circle") return {Curve::Circle{2.5, 0, two_pi, frame()}};
    if (name == "ellipse") return {Curve::Ellipse{3.0, 1.25, 0, two_pi, frame()}};
    if (name == "parabola") return {Curve::Parabola{0.75, -2, 2, frame()}};
    if (name == "hyperbola") return {Curve::Hyperbola{2.0, 1.5, -1, 1, frame()}};
    return {Curve::Nurbs{rational_cubic()}};
}

}  // namespace reference_shapes
