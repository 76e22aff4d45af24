#pragma once
// Shared bodies in a scene: the type identity under which a scene source hands out a
// TrimmedBrep, and the conversions between the scene's type-erased handle and SharedBrep.

#include "quillmont-brep/shared_brep.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont {

// The one SceneBrepType of TrimmedBrep; consumers compare a handle's type with its address.
const SceneBrepType* trimmed_brep_scene_type() noexcept;

// One more reference on the body, as a scene handle; an empty body gives an empty handle.
SceneBrep scene_brep_of(const SharedBrep& body);

// The body behind a handle, with a reference of its own; empty when the handle holds no body
// or a body of another type.
SharedBrep shared_brep_of(const SceneBrep& handle);

}  // namespace quillmont
