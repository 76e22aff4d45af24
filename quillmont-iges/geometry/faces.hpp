#pragma once
// IGES faces: trimmed (144) and bounded (143) surfaces read as loops in their base surface's
// parameter plane, and assembled into one-face bodies with the limits to mesh them at.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont-iges/entity/iges_file.hpp"
#include "quillmont-iges/geometry/curves.hpp"
#include "quillmont-iges/geometry/surfaces.hpp"

namespace quillmont::iges {

// Loops of at least three points, not closed.
struct IgesTrimmedFace {
    std::vector<Point2> outer;
    IgesBaseSurface base;
    std::vector<std::vector<Point2>> inner;
};

struct IgesFaceBrep {
    TrimmedBrep body;
    double tolerance = 0.0;
    double max_edge = 0.0;
};

std::optional<IgesTrimmedFace> read_iges_trimmed_surface(const IgesFile& file,
                                                         const IgesEntity& entity,
                                                         const IgesCurveSettings& settings);
// One boundary of a trimmed surface: a curve on a surface (142), its parameter-space curve
// first, or a plain curve in the parameter plane.
std::optional<std::vector<Point2>> read_iges_trim_boundary(const IgesFile& file,
                                                           std::uint64_t pointer,
                                                           const IgesBaseSurface& base,
                                                           const IgesCurveSettings& settings);
// The boundary of the largest area is the outer loop, the rest are holes.
std::optional<IgesTrimmedFace> read_iges_bounded_surface(const IgesFile& file,
                                                         const IgesEntity& entity,
                                                         const IgesCurveSettings& settings);

// The file's scale: its approximate maximum coordinate, at least 1.
double iges_file_scale(const IgesFile& file);

// The size a face is meshed against: the largest extent of its boundary points on the
// surface and of a 17 x 17 grid of points over the boundary's parameter box (a bulge inside
// the boundary counts), or `fallback` when that is not finite and positive. A file's claimed
// maximum coordinate says nothing about one face: an 18 mm part in a file claiming 10,000 would get
// a 10 mm chord, and a file claiming little would give small faces millions of triangles.
double iges_face_size(const IgesBaseSurface& base, const std::vector<Point2>& outer,
                      double fallback);

// Loops that reach past the base surface's parameter domain by more than `reach` times its
// width in a direction (a period on a closed surface is one width): where a point lies, or
// none when every point lies within. Planes have no domain to leave.
std::optional<Point2> iges_face_point_past_domain(const IgesTrimmedFace& face, double reach);

// The face's area on its surface, integrated over a 96 x 96 grid of its loops' parameter box
// (the cells whose centres lie inside the outer loop and outside the holes); 0 when the
// surface gives no finite points there.
double iges_face_area_estimate(const IgesTrimmedFace& face);

// The one-face body; tolerance = tolerance_factor x size, max edge the detail-0.3 length of
// that size.
IgesFaceBrep assemble_iges_face_brep(const IgesBaseSurface& base, const std::vector<Point2>& outer,
                                     const std::vector<std::vector<Point2>>& inner,
                                     double tolerance_factor, double size);

}  // namespace quillmont::iges
