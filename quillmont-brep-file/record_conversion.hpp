#pragma once
// Curve and surface records into core curves and surfaces. Nothing fails: a record that cannot
// be represented gives nothing, and its name goes once into the caller's list of names (the
// body's list of skipped geometry).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmont-brep-file/records.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::brep_file {

using NameList = std::vector<std::string>;

// Appends a copy of `name` unless an equal text is in the list.
void push_name_once(NameList& names, std::string_view name);

// For every record (u, v), the core surface at (u_scale·u + u_offset, s·v_scale·v) is the same
// point, s = −1 when `mirrored`, else +1. A set `mirrored` also means the core surface's
// natural normal points against the record's.
struct SurfaceConversion {
    Surface surface;
    bool mirrored = false;
    double u_scale = 1.0;
    double v_scale = 1.0;
    double u_offset = 0.0;
};

// (u, v, z) ↦ (u_scale·u + u_offset, v_scale·v, z); vectors without the offset.
struct ParameterMap {
    double u_scale = 1.0;
    double v_scale = 1.0;
    double u_offset = 0.0;
};

// |u_scale| and |v_scale| each within 1e-12 of 1.
bool parameter_map_is_unit(const ParameterMap& map);

// `range` is the parameter range of the edge representation that uses the curve; none for the
// generating curve of a surface.
std::optional<Curve> convert_curve_record(const CurveRecord& record,
                                          std::optional<std::pair<double, double>> range,
                                          NameList& unsupported);
// The same for a record not needed again: a B-spline's lists move into the curve.
std::optional<Curve> convert_curve_record(CurveRecord&& record,
                                          std::optional<std::pair<double, double>> range,
                                          NameList& unsupported);
std::optional<SurfaceConversion> convert_surface_record(const SurfaceRecord& record,
                                                        NameList& unsupported);
// A two-dimensional record moved into the core surface's parameters.
std::optional<CurveRecord> map_pcurve_record(const CurveRecord& record, const ParameterMap& map,
                                             NameList& unsupported);

Frame frame_from_axis(const Vec3& origin, const Vec3& axis, const Vec3& x_direction);

// A periodic B-spline as the open B-spline over one period with the same points, ends
// clamped where the clamping succeeds; none when the poles and knots do not form a periodic
// curve of the degree.
std::optional<NurbsCurve> unroll_periodic_curve(const NurbsCurve& curve);
// The same along u or v of a surface.
std::optional<NurbsSurface> unroll_periodic_surface(const NurbsSurface& surface, bool along_u);

}  // namespace quillmont::brep_file
