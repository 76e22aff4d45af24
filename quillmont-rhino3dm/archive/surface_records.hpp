#pragma once
// Surface records of a B-rep's surface table: NURBS surfaces, planes, surfaces of revolution and
// sum surfaces, as core surfaces.

#include <optional>
#include <utility>

#include "quillmont-rhino3dm/archive/curve_records.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::rhino3dm {

// None for a class outside the surface classes and for any failure inside the record.
std::optional<Surface> read_3dm_surface(const Uuid3dm& class_id, Cursor3dm data);

// The record's NURBS form when it has one, else its polyline as a sampled curve.
Curve curve3dm_to_curve(Curve3dm curve);

// A profile curve with the parameter range it is used over: an arc keeps its exact circle.
std::pair<Curve, std::pair<double, double>> curve3dm_profile(Curve3dm curve);

}  // namespace quillmont::rhino3dm
