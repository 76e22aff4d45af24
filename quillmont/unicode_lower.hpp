#pragma once
// Full Unicode lower-casing in the root locale, which covers what a per-character table misses:
// İ (U+0130) becomes i followed by a combining dot, and a capital sigma at the end of a word
// becomes the final ς.

#include <string>
#include <string_view>

namespace quillmont {

// Text that is not valid UTF-8 is returned as it is.
std::string unicode_lower(std::string_view text);

}  // namespace quillmont
