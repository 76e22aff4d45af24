#pragma once
// Nodes of the hand-made scenes the export tests open as documents.

#include <cstdint>
#include <string>

#include "quillmont/scene/scene.hpp"

namespace quillmont::capi::test_scenes {

// Node `index` of kind "part", named "node <index>", with or without geometry of its own.
inline SceneNode test_scene_node(std::uint64_t index, bool geometry) {
    SceneNode n;
    n.index = index;
    n.id = std::to_string(index);
    n.name = "node " + std::to_string(index);
    n.kind = "part";
    n.has_geometry = geometry ? 1 : 0;
    return n;
}

}  // namespace quillmont::capi::test_scenes
