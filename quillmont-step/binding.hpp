#pragma once
// Binding a parsed exchange file to its EXPRESS schema: the one its FILE_SCHEMA names (by exact
// name, then by base name without release tags), or else the registered schema that defines
// nearly all of its instances. Binding then expands the standard short entity names and stores
// per type the attribute names that access by name reads.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "quillmont-step/arena.hpp"
#include "quillmont-step/registry.hpp"
#include "quillmont-step/step_error.hpp"

namespace quillmont::step {

// Binds `arena`, or returns StepError::NoSchema with the FILE_SCHEMA names as stored; the arena
// is then left exactly as it was. May load schemas of the registry.
tl::expected<void, StepError> bind_schema(EntityArena& arena, const SchemaRegistry& registry);

// The schema a list of FILE_SCHEMA names selects: the chosen name and its model.
std::optional<std::pair<std::string, express::SharedModel>> resolve_file_schema(
    const SchemaRegistry& registry, std::span<const std::string> file_schema);

}  // namespace quillmont::step
