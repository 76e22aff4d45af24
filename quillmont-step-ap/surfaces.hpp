#pragma once
// The surface under a face into the core's surfaces, placed by the face's transform.

#include <optional>

#include <tl/expected.hpp>

#include "quillmont-step-ap/geometry_error.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::step {

using SurfaceResult = tl::expected<Surface, StepGeometryError>;

// Angles as written in the file.
SurfaceResult convert_step_surface(const EntityArena& arena, EntityRef surface,
                                   const Transform& transform);
// The cone's half-angle in radians, by the file's plane-angle unit or the given one.
SurfaceResult convert_face_surface(const EntityArena& arena, EntityRef surface,
                                   const Transform& transform);
SurfaceResult convert_face_surface(const EntityArena& arena, EntityRef surface,
                                   const Transform& transform, double angle_factor);
std::optional<Curve> read_swept_curve(const EntityArena& arena, EntityRef surface,
                                      double angle_factor);

// Whether a refusal is of the entity kind itself (not one whose data could not be read).
bool refuses_kind(const StepGeometryError& error);

}  // namespace quillmont::step
