#pragma once
// What can be told of a file's entities before anything is built: references that lead nowhere
// or back to the entity itself, counts that the entity's own record cannot hold, and surfaces
// that will give no geometry. Each finding is one sentence naming the entity by its directory
// pointer, for the scene's warnings.

#include <optional>
#include <string>
#include <vector>

#include "quillmont-iges/entity/iges_file.hpp"

namespace quillmont::iges {

// At most kMaxEntityFindings sentences, then one that says how many more there were.
inline constexpr std::size_t kMaxEntityFindings = 64;
std::vector<std::string> check_iges_entities(const IgesFile& file);

// `findings` cut to kMaxEntityFindings, with a last sentence that says how many more there were.
void limit_iges_findings(std::vector<std::string>& findings);

// Why a surface entity (128, 143, 144) that is a scene node will give no mesh or body, when
// that shows without meshing it: blanked, or a base surface that is missing, not a surface or
// unreadable. None when it may be built.
std::optional<std::string> iges_surface_refusal(const IgesFile& file, const IgesEntity& entity);

}  // namespace quillmont::iges
