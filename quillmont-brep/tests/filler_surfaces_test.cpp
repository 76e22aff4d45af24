// Filled faces on every analytic surface kind and on NURBS patches, against the exact area of
// the trimmed region: closed forms for the analytic kinds, Gauss quadrature of |Su × Sv| for a
// bicubic patch, the full side of a rational cylinder for a face that wraps round its seam.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "filler_fixtures.hpp"
#include "quillmont-brep/fill/edge_sag.hpp"
#include "quillmont/tests/reference_shapes.hpp"
#include "surface_fixtures.hpp"

namespace quillmont {
namespace {

using testing::FillInput;

struct ParamRect {
    double u0, v0, u1, v1;
};

// The exact area of a parameter rectangle.
using RectArea = std::function<double(const ParamRect&)>;

struct SurfaceCase {
    std::string name;
    Surface surface;
    ParamRect outer;
    std::optional<ParamRect> hole;
    RectArea area;
    // Smallest radius of curvature, for the area the chord error allows; 0 for a plane.
    double min_radius;
    std::size_t nu, nv;
};

// 8-point Gauss-Legendre nodes and weights on [-1, 1].
const double kGaussX[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                           -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                           0.7966664774136267,  0.9602898564975363};
const double kGaussW[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                           0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                           0.2223810344533745, 0.1012285362903763};

double area_element(const FaceSurface& s, double u, double v) {
    const auto d = s.partials(u, v);
    return length(cross(d->first, d->second));
}

double gauss_area(const FaceSurface& s, const ParamRect& r) {
    // On a 16 × 16 grid of cells.
    const double* x = kGaussX;
    const double* w = kGaussW;
    const int cells = 16;
    const double hu = (r.u1 - r.u0) / cells, hv = (r.v1 - r.v0) / cells;
    double sum = 0;
    for (int i = 0; i < cells; ++i) {
        for (int j = 0; j < cells; ++j) {
            for (int a = 0; a < 8; ++a) {
                for (int b = 0; b < 8; ++b) {
                    const double u = r.u0 + hu * (i + 0.5 + 0.5 * x[a]);
                    const double v = r.v0 + hv * (j + 0.5 + 0.5 * x[b]);
                    sum += w[a] * w[b] * area_element(s, u, v);
                }
            }
        }
    }
    return sum * hu * hv / 4;
}

// The surface area over a polygon in the parameters that is star-shaped about c: a fan of
// triangles, each by Gauss quadrature on the square collapsed onto it.
double gauss_polygon_area(const FaceSurface& s, const std::vector<Point2>& polygon, Point2 c) {
    double sum = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point2 p = polygon[i], q = polygon[(i + 1) % polygon.size()];
        const double jac = std::fabs(cross(p - c, q - c));
        for (int a = 0; a < 8; ++a) {
            for (int b = 0; b < 8; ++b) {
                const double sa = 0.5 * (kGaussX[a] + 1), tb = 0.5 * (kGaussX[b] + 1);
                const Point2 x = c + (p - c) * sa + (q - p) * (sa * tb);
                sum += kGaussW[a] * kGaussW[b] * 0.25 * sa * jac * area_element(s, x.x, x.y);
            }
        }
    }
    return sum;
}

std::vector<SurfaceCase> surface_cases() {
    const Frame f = reference_shapes::frame();
    const double r = 2.5, r0 = 1.2, a = 0.4, rs = 1.7, big = 3.0, small = 0.8;
    std::vector<SurfaceCase> cases;
    cases.push_back({"plane",
                     Surface{Surface::Plane{f}},
                     {-1, 0, 2, 1.5},
                     ParamRect{0, 0.5, 1, 1},
                     [](const ParamRect& p) { return (p.u1 - p.u0) * (p.v1 - p.v0); },
                     0,
                     13,
                     7});
    cases.push_back({"cylinder",
                     Surface{Surface::Cylinder{f, r}},
                     {-1, 0, 1.5, 2},
                     ParamRect{-0.2, 0.5, 0.6, 1.2},
                     [r](const ParamRect& p) { return r * (p.u1 - p.u0) * (p.v1 - p.v0); },
                     r,
                     60,
                     12});
    cases.push_back({"cone",
                     Surface{Surface::Cone{f, r0, a}},
                     {0, 0, 2, 1.5},
                     ParamRect{0.5, 0.4, 1.2, 0.9},
                     [=](const ParamRect& p) {
                         const auto g = [&](double v) { return r0 * v + std::tan(a) * v * v / 2; };
                         return (p.u1 - p.u0) * (g(p.v1) - g(p.v0)) / std::cos(a);
                     },
                     r0,
                     50,
                     12});
    cases.push_back({"sphere",
                     Surface{Surface::Sphere{f, rs}},
                     {-2, -1, 1, 1.2},
                     ParamRect{-1, -0.3, 0, 0.5},
                     [rs](const ParamRect& p) {
                         return rs * rs * (p.u1 - p.u0) * (std::sin(p.v1) - std::sin(p.v0));
                     },
                     rs,
                     60,
                     50});
    cases.push_back({"torus",
                     Surface{Surface::Torus{f, big, small}},
                     {0, -2, 2, 2.5},
                     ParamRect{0.5, -0.5, 1.2, 0.7},
                     [=](const ParamRect& p) {
                         return small * (p.u1 - p.u0) *
                                (big * (p.v1 - p.v0) + small * (std::sin(p.v1) - std::sin(p.v0)));
                     },
                     small,
                     70,
                     80});
    return cases;
}

struct FillCheck {
    double area = 0;
    double max_deviation = 0;
    std::vector<IndexTriangle> triangles;
};

// Fills and checks what every fill must hold: counter-clockwise in the parameters with a
// non-zero turn, facing the surface's side, every ring edge present, the same on a second run.
FillCheck fill_and_check(const FaceSurface& s, const FillInput& in) {
    FillCheck out;
    out.triangles = testing::fill(s, in);
    EXPECT_FALSE(out.triangles.empty());
    EXPECT_EQ(testing::fill(s, in), out.triangles) << "a second run differs";
    std::set<std::pair<std::uint64_t, std::uint64_t>> edges;
    int inverted = 0, backwards = 0;
    for (const auto& t : out.triangles) {
        const Point2 &a = in.uv[t[0]], &b = in.uv[t[1]], &c = in.uv[t[2]];
        if (!(cross(b - a, c - a) > 0)) ++inverted;
        const Vec3 n = cross(in.world[t[1]] - in.world[t[0]], in.world[t[2]] - in.world[t[0]]);
        const Point2 m = (a + b + c) * (1.0 / 3);
        // The side of the parameterisation: Su × Sv.
        const auto d = s.partials(m.x, m.y);
        const Vec3 side = d ? cross(d->first, d->second) : s.normal(m.x, m.y);
        if (!(dot(n, side) > 0)) ++backwards;
        for (int k = 0; k < 3; ++k) {
            edges.insert(std::minmax(t[k], t[(k + 1) % 3]));
            out.max_deviation =
                std::max(out.max_deviation,
                         edge_midpoint_deviation(in.uv, in.world, s, t[k], t[(k + 1) % 3]));
        }
    }
    EXPECT_EQ(inverted, 0) << "triangles not counter-clockwise in the parameters";
    EXPECT_EQ(backwards, 0) << "triangles facing away from the surface";
    int missing = 0;
    for (const auto& loop : in.loops) {
        for (std::size_t k = 0; k < loop.size(); ++k) {
            if (!edges.count(std::minmax(loop[k], loop[(k + 1) % loop.size()]))) ++missing;
        }
    }
    EXPECT_EQ(missing, 0) << "ring edges missing from the mesh";
    out.area = testing::mesh_area(in.world, out.triangles);
    return out;
}

TEST(FillerSurfaces, AnalyticKindsWithHolesMatchTheirArea) {
    for (const SurfaceCase& c : surface_cases()) {
        SCOPED_TRACE(c.name);
        const PlainFaceSurface s(c.surface);
        FillInput in;
        const ParamRect& o = c.outer;
        testing::add_ring(in, s,
                          testing::rectangle_ring(o.u0, o.v0, o.u1, o.v1, c.nu - 1, c.nv - 1));
        const ParamRect& h = *c.hole;
        testing::add_ring(in, s, testing::rectangle_ring(h.u0, h.v0, h.u1, h.v1, 10, 8, true));
        testing::add_stations(in, s, c.nu, c.nv, 1e-3);
        EXPECT_GT(in.uv.size(), in.boundary) << "no interior stations were kept";

        const FillCheck got = fill_and_check(s, in);
        const double exact = c.area(o) - c.area(h);
        // A chord that sags by s on a radius R loses about s / 3R of the area it spans.
        const double allowed =
            c.min_radius > 0 ? exact * 2 * got.max_deviation / c.min_radius : 1e-12 * exact;
        EXPECT_NEAR(got.area, exact, allowed) << "deviation " << got.max_deviation;
        if (c.min_radius > 0) {
            EXPECT_LT(got.max_deviation, 0.01 * c.min_radius);
        }
    }
}

TEST(FillerSurfaces, BoundaryOnlyFillsOfDevelopableFaces) {
    // No interior stations: a plane face with an elliptic hole is exact, and a cylinder face
    // loses only what its chords allow.
    const Frame f = reference_shapes::frame();
    {
        const Surface plane{Surface::Plane{f}};
        const PlainFaceSurface s(plane);
        FillInput in;
        testing::add_ring(in, s, testing::rectangle_ring(0, 0, 3, 2, 6, 4));
        testing::add_ring(in, s, testing::ellipse_ring(1.5, 1, 0.8, 0.5, 48, true));
        testing::add_stations(in, s, 7, 5, 1e-3, false);
        const FillCheck got = fill_and_check(s, in);
        const double hole = 24 * 0.8 * 0.5 * std::sin(2 * kPi / 48);
        EXPECT_NEAR(got.area, 6 - hole, 1e-9);
    }
    {
        const double r = 2.0;
        const Surface cyl{Surface::Cylinder{f, r}};
        const PlainFaceSurface s(cyl);
        FillInput in;
        testing::add_ring(in, s, testing::rectangle_ring(0, 0, 1.5, 3, 30, 3));
        testing::add_stations(in, s, 31, 4, 1e-3, false);
        const FillCheck got = fill_and_check(s, in);
        const double exact = r * 1.5 * 3;
        EXPECT_NEAR(got.area, exact, exact * 2 * got.max_deviation / r)
            << "deviation " << got.max_deviation;
    }
}

// The patch's areas from an independent kernel (tests/data/bicubic_patch_areas.txt) agree
// with the quadrature the fills are checked against.
TEST(FillerSurfaces, PatchQuadratureMatchesTheReferenceKernel) {
    const Surface patch{Surface::Nurbs{reference_shapes::bicubic()}};
    const PlainFaceSurface s(patch);
    std::ifstream in(std::string(QUILLMONT_TEST_DATA_DIR) + "/bicubic_patch_areas.txt");
    ASSERT_TRUE(in) << "missing tests/data/bicubic_patch_areas.txt";
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        ParamRect r{};
        double area = 0;
        row >> r.u0 >> r.v0 >> r.u1 >> r.v1 >> area;
        // The knot at u = 0.4 inside a quadrature cell limits the agreement to about 1e-7,
        // far below what the fills are allowed.
        EXPECT_NEAR(gauss_area(s, r), area, 1e-7 * area) << line;
        ++rows;
    }
    EXPECT_GT(rows, 0);
}

TEST(FillerSurfaces, NurbsPatchWithHoleMatchesQuadrature) {
    const Surface patch{Surface::Nurbs{reference_shapes::bicubic()}};
    const PlainFaceSurface s(patch);
    for (const bool ellipse : {false, true}) {
        SCOPED_TRACE(ellipse ? "elliptic hole" : "rectangular hole");
        FillInput in;
        testing::add_ring(in, s, testing::rectangle_ring(0, 0, 1, 1, 40, 40));
        const std::vector<Point2> hole = testing::ellipse_ring(0.5, 0.5, 0.2, 0.15, 64, true);
        if (ellipse) {
            testing::add_ring(in, s, hole);
        } else {
            testing::add_ring(in, s, testing::rectangle_ring(0.3, 0.4, 0.7, 0.6, 16, 8, true));
        }
        testing::add_stations(in, s, 41, 41, 1e-3);
        const FillCheck got = fill_and_check(s, in);
        double exact = gauss_area(s, {0, 0, 1, 1});
        if (!ellipse) exact -= gauss_area(s, {0.3, 0.4, 0.7, 0.6});
        if (ellipse) exact -= gauss_polygon_area(s, hole, {0.5, 0.5});
        EXPECT_NEAR(got.area, exact, 1e-3 * exact);
        EXPECT_LT(got.max_deviation, 2e-3);
    }
}

TEST(FillerSurfaces, RationalCylinderAroundItsSeam) {
    // The face spans the whole closed u range: the ring's u = 0 and u = 1 sides meet in space,
    // and the seam filter runs without dropping a triangle of the band.
    const double r = 1.5, h = 2.0;
    const Surface cyl = testing::nurbs_cylinder(r, h);
    const PlainFaceSurface s(cyl);
    ASSERT_TRUE(s.closed_directions().u);
    FillInput in;
    testing::add_ring(in, s, testing::rectangle_ring(0, 0, 1, 1, 80, 8));
    testing::add_stations(in, s, 81, 9, 1e-3);
    const FillCheck got = fill_and_check(s, in);
    const double exact = 2 * kPi * r * h;
    EXPECT_NEAR(got.area, exact, exact * 2 * got.max_deviation / r);
    EXPECT_LT(got.max_deviation, 0.01 * r);
}

}  // namespace
}  // namespace quillmont
