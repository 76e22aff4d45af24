#pragma once
// Texture coordinates of a filled face in surface length: U grows with the distance along the
// surface in u from the low u side of the points' box, V likewise in v. A nearly uniform
// parameterisation is scaled linearly; otherwise the coordinates come from tables of
// cumulative arc length over the box.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-brep/fill/filler_grids.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// The filler mode that switches texture coordinates off.
inline constexpr std::uint8_t kFillerModeNoTexture = 3;

// 33 × 33 arc lengths, row r, column c at 33 r + c.
using ArcLengthTable = std::array<double, 33 * 33>;

// One (U, V) per point; empty in mode 3 or for no points.
std::vector<Point2> filler_texture_coords(const FaceSurface& surface,
                                          std::span<const Point2> points, std::uint8_t filler_mode);

// (mean iso-line length, non-uniformity) of direction u (along_u) or v over the box.
std::pair<double, double> parameter_uniformity(const FaceSurface& surface, const FillerBox& box,
                                               bool along_u);

// Row r is the iso-line at fraction r/32 of the other direction, column c the arc length
// from the box's low side to fraction c/32 along the direction.
ArcLengthTable arc_length_table(const FaceSurface& surface, const FillerBox& box, bool along_u);

double table_bilinear(const ArcLengthTable& table, double a, double b);

}  // namespace quillmont
