#pragma once
// The base surfaces of IGES faces: rational B-spline surfaces, planes and surfaces of
// revolution as core surfaces, their natural boundary in parameter space, and the inversion of
// a model-space point into it (planes and surfaces of revolution only).

#include <optional>
#include <variant>
#include <vector>

#include "quillmont-iges/entity/iges_file.hpp"
#include "quillmont-iges/geometry/curves.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::iges {

// A surface of revolution with its generatrix polyline kept beside it, for inverting points.
// Where the generatrix is a line, an arc or a B-spline curve, `exact` is the same surface over
// the file's own parameters, in which a face's parameter-space boundaries are written (as
// (generatrix parameter, angle); the surface runs u the angle, v the generatrix's parameter,
// so their points are swapped): a closed generatrix (a torus) or a seam leaves a model-space
// point two places in the polyline's parameters, and only the file's curves say which.
struct IgesRevolutionBase {
    std::vector<Vec3> points;
    std::vector<double> params;        // cumulative chord length, 0 .. 1
    std::vector<Point2> axial_radial;  // (along the axis, distance from it) per point
    Surface surface;                   // Surface::Revolution, u the angle
    Vec3 axis_origin;
    Vec3 axis_direction;
    std::optional<Surface> exact;
};

struct IgesBaseSurface {
    std::variant<Surface, IgesRevolutionBase> form;

    const Surface& surface() const {
        const auto* plain = std::get_if<Surface>(&form);
        return plain ? *plain : std::get<IgesRevolutionBase>(form).surface;
    }
    bool is_revolution() const { return form.index() == 1; }
};

// Type 128; none unless the counts fit the list and the net is consistent.
std::optional<NurbsSurface> read_iges_nurbs_surface(const IgesEntity& entity);

// Types 108, 120 and 128; none for every other type.
std::optional<IgesBaseSurface> read_iges_base_surface(const IgesFile& file,
                                                      const IgesEntity& entity,
                                                      const IgesCurveSettings& settings);

// 96 points counter-clockwise round the parameter rectangle, not closed; none for a plane.
std::optional<std::vector<Point2>> base_surface_domain_polygon(const IgesBaseSurface& base);

struct IgesMappedPoint {
    Point2 uv;
    bool on_axis = false;  // on a surface of revolution's axis, where no angle is its own
};

// (u, v) of a model-space point on a plane or a surface of revolution (the angle not brought
// into the surface's range; 0 on the axis); none on a B-spline surface.
std::optional<IgesMappedPoint> base_surface_point_uv(const IgesBaseSurface& base,
                                                     const Vec3& point);
std::optional<Point2> base_surface_uv(const IgesBaseSurface& base, const Vec3& point);

}  // namespace quillmont::iges
