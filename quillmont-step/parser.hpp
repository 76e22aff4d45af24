#pragma once
// Exchange files (ISO 10303-21) read in one pass into an entity arena.

#include <cstddef>
#include <string_view>

#include <tl/expected.hpp>

#include "quillmont-step/arena.hpp"
#include "quillmont-step/step_error.hpp"

namespace quillmont::step {

// Parameter lists nested deeper than this end the parse with a syntax error.
inline constexpr std::size_t kMaxListNesting = 256;

// The whole file's bytes: decoded to UTF-8 (UTF-16 with a byte-order mark, UTF-8, or a
// detected legacy code page, which sets the arena's decode_warning), then parsed.
tl::expected<EntityArena, StepError> parse_step_bytes(std::string_view bytes);

// UTF-8 text parsed into a finalised arena; the first fault stops the parse.
tl::expected<EntityArena, StepError> parse_exchange_file(std::string_view text);

}  // namespace quillmont::step
