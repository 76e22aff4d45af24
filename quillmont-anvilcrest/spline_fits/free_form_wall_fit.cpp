/*
 * Turns a grid of points into a bicubic surface by two passes of row fitting, first along v and
 * then along u over the control points of the first pass. Grid sides that are no real boundary are
 * averaged to one point beforehand, so the fit sees a true pole there. Both passes run on
 * parameters scaled to 0..1, and the knots are scaled back at the end.
 */
#include "quillmont-anvilcrest/spline_fits/free_form_wall_fit.hpp"

#include <utility>

#include "quillmont-anvilcrest/spline_fits/point_rows_fit.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr std::string_view kWallGridNotFitted = "a free-form wall's offset cannot be fitted";

bool grid_side_within(double x, double lo, double hi) {
    return lo <= x && x <= hi;
}

std::vector<double> grid_params_normalised(const std::vector<double>& q) {
    std::vector<double> out;
    out.reserve(q.size());
    const double span = q.back() - q.front();
    // Parameters 2, 3, 6 become 0, 0.25, 1; the first and last land exactly on the ends that the
    // clamped knots need.
    for (const double x : q) out.push_back((x - q.front()) / span);
    return out;
}

void collapse_grid_row(std::vector<Vec3>& row) {
    Vec3 sum{};
    for (const Vec3& p : row) sum += p;
    const Vec3 mean = sum / static_cast<double>(row.size());
    for (Vec3& p : row) p = mean;
}

void collapse_grid_column(std::vector<std::vector<Vec3>>& grid, std::size_t j) {
    Vec3 sum{};
    for (const auto& row : grid) sum += row[j];
    const Vec3 mean = sum / static_cast<double>(grid.size());
    for (auto& row : grid) row[j] = mean;
}

}  // namespace

KernelResult<NurbsSurface> fit_free_form_wall(const FreeFormWallDomain& domain,
                                              const std::vector<double>& u,
                                              const std::vector<double>& v,
                                              std::vector<std::vector<Vec3>> grid) {
    const std::size_t a = u.size();
    const std::size_t b = v.size();
    // Fewer than four parameters a way, or a grid of another shape, cannot be fitted.
    if (a < 4 || b < 4 || grid.size() != a)
        return kernel_error(KernelError::Shell{kWallGridNotFitted});
    for (const auto& row : grid) {
        if (row.size() != b) return kernel_error(KernelError::Shell{kWallGridNotFitted});
    }
    // A grid that reaches past the domain has its outer row beyond the pole, so that row keeps its
    // own points.
    if (!domain.sides[0] && grid_side_within(u.front(), domain.u_start, domain.u_end)) {
        collapse_grid_row(grid.front());
    }
    if (!domain.sides[1] && grid_side_within(u.back(), domain.u_start, domain.u_end)) {
        collapse_grid_row(grid.back());
    }
    // Columns come after rows, so a corner shared by two collapsed sides ends with the column's
    // mean.
    if (!domain.sides[2] && grid_side_within(v.front(), domain.v_start, domain.v_end)) {
        collapse_grid_column(grid, 0);
    }
    if (!domain.sides[3] && grid_side_within(v.back(), domain.v_start, domain.v_end)) {
        collapse_grid_column(grid, b - 1);
    }
    const auto along_v = fit_point_rows(grid, grid_params_normalised(v), 3);
    if (!along_v) return kernel_error(KernelError::Shell{kWallGridNotFitted});
    grid.clear();
    // Transposed, because fit_point_rows runs along the inner index: columns[j] holds the j-th
    // control point of each v row, in u order.
    std::vector<std::vector<Vec3>> columns(b, std::vector<Vec3>(a));
    for (std::size_t i = 0; i < a; ++i) {
        for (std::size_t j = 0; j < b; ++j) columns[j][i] = along_v->rows[i][j];
    }
    const auto along_u = fit_point_rows(columns, grid_params_normalised(u), 3);
    if (!along_u) return kernel_error(KernelError::Shell{kWallGridNotFitted});
    std::vector<Vec3> poles;
    poles.reserve(a * b);
    for (std::size_t l = 0; l < a; ++l) {
        // Pole (l, j) lands at index l * b + j, with v running fastest.
        for (std::size_t j = 0; j < b; ++j) poles.push_back(along_u->rows[j][l]);
    }
    std::vector<double> knots_u;
    std::vector<double> knots_v;
    // Undoes the scaling: a knot of 0.5 on a u range of 2 to 6 becomes 4.
    for (const double k : along_u->knots) knots_u.push_back(k * (u.back() - u.front()) + u.front());
    for (const double k : along_v->knots) knots_v.push_back(k * (v.back() - v.front()) + v.front());
    return nurbs_surface_new(3, 3, a, b, std::move(poles), std::nullopt, std::move(knots_u),
                             std::move(knots_v));
}

}  // namespace quillmont::anvilcrest
