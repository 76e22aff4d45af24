#pragma once
// What an exchange file holds that the reader does not turn into geometry (tessellated shapes,
// finite-element analysis models, annotations, representations without a list of items, shells
// and sets that list themselves), told once per read as geometry diagnostics so that a scene
// without them does not look complete.

#include <string>
#include <vector>

#include "quillmont-step/model.hpp"

namespace quillmont::step {

// One text per kind of content present, none for a file without any.
std::vector<std::string> skipped_content_diagnostics(const EntityArena& arena);

}  // namespace quillmont::step
