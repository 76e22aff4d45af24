#pragma once
// Kinematic links and joints of an exchange file as scene links (the nodes that show a link's
// shape) and joints between them; pairs, ranges and motions are only noticed.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmont-step-ap/scene_nodes.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::step {

// Appends the text unless the same text is there already.
void push_warning_once(std::vector<std::string>& warnings, std::string text);

struct StepKinematics {
    std::vector<SceneLink> links;
    std::vector<SceneJoint> joints;
};
StepKinematics read_step_kinematics(const EntityArena& arena, std::span<const SceneNode> nodes,
                                    std::span<const NodePlacement> placements,
                                    std::vector<std::string>& warnings);

}  // namespace quillmont::step
