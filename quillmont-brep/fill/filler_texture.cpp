/*
 * Turns the (u, v) points of a filled face into coordinates measured along the surface. The
 * points' box is sampled in both directions first, and the evenness of those samples picks one of
 * two routes: a single scale factor per direction, or two tables of running arc length
 * interpolated for each point. Both routes read the surface through one helper that maps fractions
 * of the box to parameters, so the along_u flag alone swaps the roles of u and v. A degenerate box
 * never touches the surface.
 */
#include "quillmont-brep/fill/filler_texture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

// The surface point at fraction s along the direction and t across it.
Vec3 texture_point(const FaceSurface& surface, const FillerBox& box, bool along_u, double s,
                   double t) {
    const double du = box.umax - box.umin, dv = box.vmax - box.vmin;
    return along_u ? surface.point(box.umin + s * du, box.vmin + t * dv)
                   : surface.point(box.umin + t * du, box.vmin + s * dv);
}

// The cell stops at 31 so that cell + 1 is still a valid row or column of the 33-wide table: x = 1
// gives 32, cut to 31, and the caller's fraction then becomes 1. The negated test sends NaN to
// cell 0 as well.
std::size_t texture_cell(double x) {
    if (!(x > 0)) return 0;
    return std::min<std::size_t>(saturate_cast<std::size_t>(std::floor(32 * x)), 31);
}

}  // namespace

std::pair<double, double> parameter_uniformity(const FaceSurface& surface, const FillerBox& box,
                                               bool along_u) {
    double lines[3];
    double shortest = std::numeric_limits<double>::infinity();
    double longest = -std::numeric_limits<double>::infinity();
    const double across[3] = {0.0, 0.5, 1.0};
    // Three lines, at both borders and the middle of the other direction, are each measured as 8
    // chords. The extremes run over all 24 chords, so unevenness along a line and between lines
    // both show.
    for (int l = 0; l < 3; ++l) {
        double sum = 0;
        Vec3 prev = texture_point(surface, box, along_u, 0.0, across[l]);
        for (int i = 1; i <= 8; ++i) {
            const Vec3 p = texture_point(surface, box, along_u, i / 8.0, across[l]);
            const double seg = distance(p, prev);
            shortest = min_num(shortest, seg);
            longest = max_num(longest, seg);
            sum += seg;
            prev = p;
        }
        lines[l] = sum;
    }
    const double mean = (lines[0] + lines[1] + lines[2]) / 3;
    const double lmax = max_num(max_num(lines[0], lines[1]), lines[2]);
    const double lmin = min_num(min_num(lines[0], lines[1]), lines[2]);
    const double line_spread = mean > 1e-12 ? (lmax - lmin) / mean : 0.0;
    // mean / 8 is the length of a chord on an even line, which makes the spread relative: a mean
    // of 8 with chords from 0.9 to 1.1 gives 0.2. A direction of almost no length counts as
    // uniform, which avoids dividing by nearly zero.
    const double segment_spread = mean / 8 > 1e-12 ? (longest - shortest) / (mean / 8) : 0.0;
    return {mean, max_num(line_spread, segment_spread)};
}

ArcLengthTable arc_length_table(const FaceSurface& surface, const FillerBox& box, bool along_u) {
    ArcLengthTable table{};
    for (int r = 0; r <= 32; ++r) {
        Vec3 prev = texture_point(surface, box, along_u, 0.0, r / 32.0);
        double sum = 0;
        table[33 * r] = 0;
        for (int c = 1; c <= 32; ++c) {
            const Vec3 p = texture_point(surface, box, along_u, c / 32.0, r / 32.0);
            sum += distance(p, prev);
            table[33 * r + c] = sum;
            prev = p;
        }
    }
    return table;
}

// a selects the column and b the row: a = 0.51 is 16.32 cells, so column 16 with weight 0.32 on
// column 17. Arguments outside 0..1 would extrapolate from the border cell, hence the clamping in
// the caller.
double table_bilinear(const ArcLengthTable& table, double a, double b) {
    const std::size_t c = texture_cell(a);
    const std::size_t r = texture_cell(b);
    const double fa = 32 * a - static_cast<double>(c);
    const double fb = 32 * b - static_cast<double>(r);
    const auto at = [&](std::size_t row, std::size_t col) { return table[33 * row + col]; };
    return (1 - fb) * ((1 - fa) * at(r, c) + fa * at(r, c + 1)) +
           fb * ((1 - fa) * at(r + 1, c) + fa * at(r + 1, c + 1));
}

std::vector<Point2> filler_texture_coords(const FaceSurface& surface,
                                          std::span<const Point2> points,
                                          std::uint8_t filler_mode) {
    if (filler_mode == kFillerModeNoTexture || points.empty()) return {};
    FillerBox box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
    for (const Point2& p : points) {
        box.umin = min_num(box.umin, p.x);
        box.umax = max_num(box.umax, p.x);
        box.vmin = min_num(box.vmin, p.y);
        box.vmax = max_num(box.vmax, p.y);
    }
    const double du = box.umax - box.umin, dv = box.vmax - box.vmin;
    std::vector<Point2> out;
    out.reserve(points.size());
    const auto linear = [&](double su, double sv) {
        for (const Point2& p : points)
            out.push_back({(p.x - box.umin) * su, (p.y - box.vmin) * sv});
    };
    // Both routes below divide by du and dv, so a box that is flat or not finite in either
    // direction gets plain parameter offsets in both.
    if (!std::isfinite(du) || !std::isfinite(dv) || std::fabs(du) < 1e-12 ||
        std::fabs(dv) < 1e-12) {
        linear(1, 1);
        return out;
    }
    const auto [lu, nonuniform_u] = parameter_uniformity(surface, box, true);
    const auto [lv, nonuniform_v] = parameter_uniformity(surface, box, false);
    // Both directions must be within two percent; one uneven direction sends U and V alike to the
    // tables.
    if (nonuniform_u <= 0.02 && nonuniform_v <= 0.02) {
        const auto usable = [](double s) { return std::isfinite(s) && s > 1e-12 ? s : 1.0; };
        linear(usable(lu / std::fabs(du)), usable(lv / std::fabs(dv)));
        return out;
    }
    const ArcLengthTable tu = arc_length_table(surface, box, true);
    const ArcLengthTable tv = arc_length_table(surface, box, false);
    for (const Point2& p : points) {
        const double su = clamp_num((p.x - box.umin) / du, 0, 1);
        const double sv = clamp_num((p.y - box.vmin) / dv, 0, 1);
        // The arguments swap for V because the columns of tv run along v and its rows across u.
        out.push_back({table_bilinear(tu, su, sv), table_bilinear(tv, sv, su)});
    }
    return out;
}

}  // namespace quillmont
