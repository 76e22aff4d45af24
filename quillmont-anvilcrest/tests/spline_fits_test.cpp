/*
 * Checks spline interpolation at three levels: rows of points fitted on a shared knot vector, wall
 * curves offset along a direction function, and whole free-form walls fitted to a grid. Inputs are
 * chosen so that the right answer is known beforehand, such as straight lines, arcs and points
 * that the fit must pass through. even_params and nurbs_line supply parameters and curves of a
 * chosen size. Refusals are checked as well, for the offset and wall functions by their exact
 * error text.
 */
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/spline_fits/free_form_wall_fit.hpp"
#include "quillmont-anvilcrest/spline_fits/point_rows_fit.hpp"
#include "quillmont-anvilcrest/spline_fits/wall_curve_offset.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::anvilcrest {
namespace {

// Spreads n values over 0 to 1, with the last exactly 1. n must be at least 2, because the step
// divides by n - 1.
std::vector<double> even_params(std::size_t n) {
    std::vector<double> t;
    for (std::size_t j = 0; j < n; ++j)
        t.push_back(static_cast<double>(j) / static_cast<double>(n - 1));
    return t;
}

// Builds a clamped cubic along the x axis with poles at x = 0, 1, 2 and so on. It needs at least 4
// poles.
Curve nurbs_line(std::size_t poles) {
    std::vector<Vec3> p;
    for (std::size_t i = 0; i < poles; ++i) p.push_back({static_cast<double>(i), 0.0, 0.0});
    std::vector<double> knots(4, 0.0);
    // A cubic needs poles + 4 knots. With 10 poles the inner knots are 1 to 6, giving 4 + 6 + 4 =
    // 14; with 4 poles there are none and the curve is a single span from 0 to 1.
    for (std::size_t i = 1; i + 3 < poles; ++i) knots.push_back(static_cast<double>(i));
    knots.insert(knots.end(), 4, static_cast<double>(poles - 3));
    return Curve{Curve::Nurbs{nurbs_curve_new(3, std::move(p), std::nullopt, std::move(knots))}};
}

TEST(PointRowsFit, PassesThroughEveryRowOnOneKnotVector) {
    // A wavy row and a straight one at uneven parameters: both fits meet their points.
    const std::vector<double> t{0.0, 0.1, 0.35, 0.5, 0.8, 0.9, 1.0};
    std::vector<std::vector<Vec3>> rows(2);
    for (const double s : t) {
        rows[0].push_back({s, std::sin(6.0 * s), s * s});
        rows[1].push_back({1.0, 2.0 * s, 0.0});
    }
    for (const std::uint64_t p : {1u, 2u, 3u, 5u}) {
        const auto fit = fit_point_rows(rows, t, p);
        ASSERT_TRUE(fit) << p;
        // Interpolation gives one pole per point, so 7 points at degree 3 need 7 + 3 + 1 = 11
        // knots.
        ASSERT_EQ(fit->knots.size(), t.size() + p + 1);
        for (const auto& row : fit->rows) ASSERT_EQ(row.size(), t.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Each row is rebuilt with the same knots, which shows that the shared vector serves
            // the wavy and the straight row alike.
            const NurbsCurve c = nurbs_curve_new(p, fit->rows[r], std::nullopt, fit->knots);
            for (std::size_t j = 0; j < t.size(); ++j) {
                EXPECT_LT(distance(nurbs_curve_point(c, t[j]), rows[r][j]), 1e-12) << p << " " << j;
            }
        }
    }
    // degree + 1 points: one Bezier span, clamped at both ends only.
    const auto bezier = fit_point_rows({{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}}, {0.0, 0.5, 1.0}, 2);
    ASSERT_TRUE(bezier);
    EXPECT_EQ(bezier->knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    // At t = 0.5 the middle pole of a quadratic Bezier span has weight 0.5 and the end poles have
    // y = 0, so the pole must sit at y = 2 for the curve to reach 1.
    EXPECT_NEAR(bezier->rows[0][1].y, 2.0, 1e-15);
}

TEST(PointRowsFit, RefusesWhatCannotBeInterpolated) {
    const std::vector<Vec3> four{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 0}};
    const std::vector<double> t4{0.0, 0.3, 0.6, 1.0};
    EXPECT_FALSE(fit_point_rows({four}, t4, 0));                    // degree 0
    EXPECT_FALSE(fit_point_rows({four}, t4, 4));                    // fewer than p + 1
    EXPECT_FALSE(fit_point_rows({}, t4, 3));                        // no rows
    EXPECT_FALSE(fit_point_rows({four, {{0, 0, 0}}}, t4, 3));       // a short row
    // Two different points at one parameter would ask the curve to be in two places at once.
    EXPECT_FALSE(fit_point_rows({four}, {0.0, 0.3, 0.3, 1.0}, 2));  // equal parameters
    // A cubic needs four points: the first three are refused, and the full set on the next line is
    // accepted.
    EXPECT_FALSE(fit_cubic_through_points({four[0], four[1], four[2]}, {0.0, 0.5, 1.0}));
    EXPECT_TRUE(fit_cubic_through_points(four, t4));
}

TEST(PointRowsFit, LongRowsAreSolvedWithoutASquareMatrix) {
    // 8001 parameters (a curve of 1000 poles offset at eight samples a pole): a dense system
    // would ask half a gigabyte.
    const std::size_t n = 8001;
    std::vector<Vec3> row;
    const std::vector<double> t = even_params(n);
    for (const double s : t) row.push_back({std::cos(40.0 * s), std::sin(40.0 * s), s});
    const auto fit = fit_cubic_through_points(row, t);
    ASSERT_TRUE(fit);
    // The stride of 397 checks 21 points, from j = 0 to 7940, instead of evaluating the curve 8001
    // times.
    for (std::size_t j = 0; j < n; j += 397) {
        EXPECT_LT(distance(nurbs_curve_point(*fit, t[j]), row[j]), 1e-10) << j;
    }
}

TEST(WallCurveOffset, LinesAndCirclesStayExact) {
    const Curve line{Curve::Line{{0, 0, 0}, {2, 0, 0}}};
    const auto up = offset_wall_curve(
        line, 0.5,
        [](double) {
            return Vec3{0, 1, 0};
        },
        1e-6);
    ASSERT_TRUE(up);
    const auto& l = std::get<Curve::Line>(up->kind);
    // The comparison has no tolerance: a line must come back as a Line with its ends moved, not as
    // a fitted curve.
    EXPECT_EQ(l.start, (Vec3{0, 0.5, 0}));
    EXPECT_EQ(l.end, (Vec3{2, 0.5, 0}));
    const auto fan = offset_wall_curve(
        line, 1.0,
        [](double t) {
            return Vec3{0, 1.0 + t, 0};
        },
        1e-6);
    ASSERT_TRUE(fan);
    // The direction is used at its own length, not normalised. At t = 1 it is (0, 2, 0), so
    // distance 1 lifts the end to y = 2.
    EXPECT_EQ(std::get<Curve::Line>(fan->kind).end, (Vec3{2, 2, 0}));

    const Curve circle{Curve::Circle{5.0, 0.0, 1.0, Frame{}}};
    // Points straight out from the centre, so the offset adds to the radius: 5 - 5 leaves no arc,
    // while 5 - 4.9 leaves one of radius 0.1.
    const auto radial = [](double t) { return Vec3{std::cos(t), std::sin(t), 0}; };
    EXPECT_EQ(error_text(offset_wall_curve(circle, -5.0, radial, 1e-6)),
              "shell: too thick: a wall's arc is gone");
    const auto thin = offset_wall_curve(circle, -4.9, radial, 1e-6);
    ASSERT_TRUE(thin);
    const auto& c = std::get<Curve::Circle>(thin->kind);
    EXPECT_NEAR(c.radius, 0.1, 1e-12);
    // Only the radius may change; the angular range and the frame have to survive the offset
    // exactly.
    EXPECT_EQ(c.t0, 0.0);
    EXPECT_EQ(c.t1, 1.0);
    EXPECT_EQ(c.frame.origin, (Vec3{0, 0, 0}));
    // A direction that is not a number loses the arc rather than making a NaN radius.
    EXPECT_FALSE(offset_wall_curve(
        circle, 1.0,
        [](double) {
            return Vec3{NAN, 0, 0};
        },
        1e-6));
}

TEST(WallCurveOffset, RefusesKindsWithoutAnOffsetByName) {
    const auto dir = [](double) { return Vec3{0, 0, 1}; };
    // Each name is the word expected in the error text. Unsupported has no fixed name and is
    // reported by the text it carries.
    const std::vector<std::pair<Curve, std::string>> cases{
        {Curve{Curve::Ellipse{2, 1, 0, 1, Frame{}}}, "Ellipse"},
        {Curve{Curve::Parabola{1, 0, 1, Frame{}}}, "Parabola"},
        {Curve{Curve::Hyperbola{1, 1, 0, 1, Frame{}}}, "Hyperbola"},
        {Curve{Curve::Sampled{{{0, 0, 0}, {1, 0, 0}}, {0, 1}}}, "Sampled"},
        {Curve{Curve::Trimmed{1, CurveBox(Curve{Curve::Line{}})}}, "Trimmed"},
        {Curve{Curve::Unsupported{"complex curve"}}, "complex curve"},
    };
    for (const auto& [curve, name] : cases) {
        EXPECT_EQ(error_text(offset_wall_curve(curve, 1.0, dir, 1e-6)),
                  "no transform recipe for a " + name + " profile curve");
    }
}

TEST(WallCurveOffset, FreeFormCurvesAreFittedAndChecked) {
    const auto side = [](double) { return Vec3{0, 1, 0}; };
    // Eight samples a pole, never fewer than 24 intervals: the fit has one pole per sample.
    for (const auto& [poles, samples] :
         std::vector<std::pair<std::size_t, std::size_t>>{{4, 33}, {10, 81}, {1000, 8001}}) {
        const auto out = offset_wall_curve(nurbs_line(poles), 0.25, side, 1e-4);
        ASSERT_TRUE(out) << poles << " " << error_text(out);
        const NurbsCurve& fit = std::get<Curve::Nurbs>(out->kind).curve;
        EXPECT_EQ(fit.poles.size(), samples);
        // The offset of a straight line is a parallel line, so the fit must hold y = 0.25 to
        // rounding, far closer than the 1e-4 it was asked for.
        EXPECT_NEAR(nurbs_curve_point(fit, 0.5).y, 0.25, 1e-12);  // a line stays on its offset
        // The fit ends at parameter 1 whatever the source's range was: with 10 poles the source
        // runs from 0 to 7, yet x = 9 is reached at 1.0.
        EXPECT_NEAR(nurbs_curve_point(fit, 1.0).x, static_cast<double>(poles - 1), 1e-9);
    }
    std::vector<double> k3{0, 0, 0, 1, 1, 1};
    const Curve short_curve{
        Curve::Nurbs{nurbs_curve_new(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, std::nullopt, k3)}};
    const auto three = offset_wall_curve(short_curve, 0.1, side, 1e-3);
    ASSERT_TRUE(three);
    // Three poles at eight samples each give 24 intervals, just the minimum, and so 25 samples and
    // poles.
    EXPECT_EQ(std::get<Curve::Nurbs>(three->kind).curve.poles.size(), 25u);
    // A curve too long to be a wall's is refused before anything is sampled.
    EXPECT_EQ(error_text(offset_wall_curve(nurbs_line(kOffsetCurveMaxPoles), 0.1, side, 1e-3)),
              "shell: a free-form wall's curve has too many poles to offset");
    // A direction that wobbles between the samples cannot be matched.
    const auto wobble = [](double t) {
        // This makes 500 full waves between t = 0 and 1, while a curve of 4 poles gets only 33
        // samples. A fit can meet each sample and still be far off in between, which only a check
        // between the samples reveals.
        return Vec3{0, std::sin(t * 1000.0 * std::numbers::pi), 0};
    };
    EXPECT_EQ(error_text(offset_wall_curve(nurbs_line(4), 1.0, wobble, 1e-6)),
              "shell: a free-form wall's offset cannot be matched within the tolerance");
}

TEST(FreeFormWallFit, FitsTheGridAndCollapsesPoleSides) {
    std::vector<double> u{0.0, 0.5, 1.0, 1.5, 2.0};
    std::vector<double> v{1.0, 2.0, 3.0, 4.0};
    std::vector<std::vector<Vec3>> grid;
    for (const double a : u) {
        grid.emplace_back();
        // The outer index follows u and the inner one v, so grid[i][j] belongs to (u[i], v[j]).
        for (const double b : v) grid.back().push_back({a, b, a * b * 0.1});
    }
    // The four flags mark the sides as real edges; the numbers are the u range 0 to 2 and the v
    // range 1 to 4, matching the ends of the parameter lists.
    FreeFormWallDomain all_real{{true, true, true, true}, 0.0, 2.0, 1.0, 4.0};
    const auto s = fit_free_form_wall(all_real, u, v, grid);
    ASSERT_TRUE(s) << error_text(s);
    EXPECT_EQ(s->count_u, 5u);
    EXPECT_EQ(s->count_v, 4u);
    // The knots keep the wall's own ranges instead of being scaled to 0 to 1, so the surface can
    // be evaluated at the same u and v as the grid.
    EXPECT_EQ(s->knots_u.front(), 0.0);
    EXPECT_EQ(s->knots_u.back(), 2.0);
    EXPECT_EQ(s->knots_v.front(), 1.0);
    EXPECT_EQ(s->knots_v.back(), 4.0);
    for (std::size_t i = 0; i < u.size(); ++i) {
        for (std::size_t j = 0; j < v.size(); ++j) {
            EXPECT_LT(distance(nurbs_surface_point(*s, u[i], v[j]), grid[i][j]), 1e-12);
        }
    }
    // The first row on a pole: every point of it becomes the row's mean.
    FreeFormWallDomain pole = all_real;
    // Clearing the first flag marks the side at the lowest u as a pole.
    pole.sides[0] = false;
    const auto p = fit_free_form_wall(pole, u, v, grid);
    ASSERT_TRUE(p);
    // The row at u = 0 holds (0, v, 0) for v = 1 to 4, so its mean is y = 10 / 4 = 2.5. The side
    // must then give this one point at whatever v it is evaluated.
    const Vec3 mean{0.0, 2.5, 0.0};
    for (const double b : v) EXPECT_LT(distance(nurbs_surface_point(*p, 0.0, b), mean), 1e-12);
    // Three rows in u are too few, although the four values in v were enough in the fits above.
    EXPECT_EQ(error_text(fit_free_form_wall(all_real, {0, 1, 2}, v, {grid[0], grid[1], grid[2]})),
              "shell: a free-form wall's offset cannot be fitted");
}

}  // namespace
}  // namespace quillmont::anvilcrest
