#pragma once
// Text as the modelling library's profiles: the glyph layout (quillmont-text/glyph_layout.hpp)
// with each glyph shape's exact lines and cubics wound into a profile.

#include <string>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-text/glyph_layout.hpp"

namespace quillmont::anvilcrest {

using text::TextOptions;

// One profile per glyph shape, in layout order: outer loop counter-clockwise, holes clockwise,
// Line and Bezier segments only. `font` may be a path. Errors are InvalidSegment with a
// "text: " message: size or spacing not positive and finite, an unknown halign, valign or
// direction, font bytes that are not a font, or a resolved font file that does not parse.
KernelResult<std::vector<Profile>> profile_text(const std::string& text,
                                                const TextOptions& options);

}  // namespace quillmont::anvilcrest
