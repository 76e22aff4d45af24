#pragma once
// A read archive into the scene: layer, definition, group and object nodes in one tree, with
// the scene source that derives each node's geometry on demand.

#include "quillmont-rhino3dm/archive/archive.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::rhino3dm {

// Cannot fail: every inconsistency of the archive is settled by a fixed rule.
Scene build_3dm_scene(Archive3dm archive, float detail);

}  // namespace quillmont::rhino3dm
