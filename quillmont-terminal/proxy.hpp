#pragma once
// The simplified copy of a large scene for coarse frames: vertices clustered on a grid per
// mesh and rough normal direction, collapsed triangles dropped.

#include <memory>

#include "quillmont-terminal/scene.hpp"

namespace quillmont::viewer {

// The proxy for cell size cell, or null when it would keep more than half the triangles.
std::unique_ptr<ViewerScene> build_proxy_scene(const ViewerScene& scene, float cell);

// The scene's cached proxy, built on the first call after a change (concurrent callers wait);
// null when no useful proxy exists.
const ViewerScene* scene_proxy(const ViewerScene& scene, float cell);

}  // namespace quillmont::viewer
