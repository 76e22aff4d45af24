#pragma once
// The host's options record in and out: a record is versioned by its size field, so an
// older, shorter one leaves the later fields at their defaults and a longer one is read up to
// the fields this library knows. Only whole fields move: a size that ends inside a field (the
// graphics pointer above all) leaves that field alone.

#include "quillmont-terminal/options.hpp"

namespace quillmont::viewer {

inline constexpr std::uint32_t kOptionsRecordSize = 56;

// size 56, y_up 0, azimuth, elevation and zoom NaN, width, height and hide_edges 0, no
// graphics.
ViewerOptions default_viewer_options();

// The defaults overwritten by the fields that the caller's record (may be null) holds whole;
// size is 56 in the result.
ViewerOptions copy_options_in(const ViewerOptions* options);

// Writes the whole fields of result that fit in min(out->size, 56) bytes and sets out->size
// to that count; nothing when out is null or out->size is below 4.
void copy_options_out(const ViewerOptions& result, ViewerOptions* out);

}  // namespace quillmont::viewer
